/*
 * Keeps a run's pages, holding them in memory until a byte budget is used up and then writing each
 * further page to a scratch-file spool as a length-prefixed record, sent to the file in batches.
 * RecordWriter packs a page's items into one flat byte record in the machine's own layout, and
 * RecordReader unpacks it, marking itself failed rather than reading past the end. Fonts are
 * written as numbers into a table the spool keeps in memory, so records can be read back only
 * through the same Spool. page() returns held pages directly and spooled ones through a small
 * cache of recent reads. Page-count texts are filled only after finish(): held pages at finish,
 * spooled pages as they are read.
 */
#include "reports/ReportDocument.h"

#include "common/CommonRoutines.h"
#include "reports/ReportScratchFile.h"
#include "reports/ReportText.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <cstring>

namespace {

// A page's record in the spool: plain values in the machine's own order (the file never leaves the run).
// The record's room is made once per page and the values copied in, not appended one by one.
class RecordWriter
{
public:
    explicit RecordWriter(QByteArray& out) : m_out(out) {}
    // Room for bytes more at the end.
    void reserve(qsizetype bytes)
    {
        // m_p is null before the first reserve and after finish, so writing then starts at the
        // array's current end; resize may move the data, so both pointers are taken again from the
        // new data().
        const qsizetype at = m_p ? m_p - m_out.data() : m_out.size();
        m_out.resize(at + bytes);
        m_p = m_out.data() + at;
        m_end = m_out.data() + m_out.size();
    }
    template <typename T> void put(T v)
    {
        // A value that does not fit adds 4096 spare bytes as well, so the small values after it do
        // not each resize the array.
        if (m_end - m_p < qsizetype(sizeof v))
            reserve(qsizetype(sizeof v) + 4096);
        std::memcpy(m_p, &v, sizeof v);
        m_p += sizeof v;
    }
    void put(const QString& s)
    {
        // A string is a qint32 count of UTF-16 units followed by the raw units at two bytes each;
        // "abc" takes 4 + 6 = 10 bytes.
        put(qint32(s.size()));
        putBytes(reinterpret_cast<const char*>(s.constData()), s.size() * qsizetype(sizeof(QChar)));
    }
    void putBytes(const char* data, qsizetype n)
    {
        if (m_end - m_p < n)
            reserve(n + 4096);
        std::memcpy(m_p, data, size_t(n));
        m_p += n;
    }
    // The record ends here: what was made room for and not written goes.
    void finish()
    {
        // Cutting the array back to the write position drops the spare room that reserve added, so
        // the record's size is exactly the bytes written.
        if (m_p)
            m_out.resize(m_p - m_out.data());
        m_p = m_end = nullptr;
    }

private:
    QByteArray& m_out;
    char* m_p = nullptr;
    char* m_end = nullptr;
};

class RecordReader
{
public:
    explicit RecordReader(const QByteArray& in) : m_p(in.constData()), m_end(in.constData() + in.size()) {}
    bool ok() const { return m_ok; }
    template <typename T> T get()
    {
        T v{};
        // A short read sets m_ok to false and returns a value-initialised T; m_ok never turns true
        // again, so one ok() check after a run of reads covers them all.
        if (m_end - m_p < qsizetype(sizeof v)) {
            m_ok = false;
            return v;
        }
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return v;
    }
    QString string()
    {
        const qint32 n = get<qint32>();
        const qsizetype bytes = qsizetype(n) * qsizetype(sizeof(QChar));
        // A negative count, or one longer than what remains, stops the read before QString copies
        // anything.
        if (n < 0 || m_end - m_p < bytes) {
            m_ok = false;
            return {};
        }
        QString s(reinterpret_cast<const QChar*>(m_p), n);
        m_p += bytes;
        return s;
    }
    QByteArray bytes()
    {
        const qint32 n = get<qint32>();
        if (n < 0 || m_end - m_p < n) {
            m_ok = false;
            return {};
        }
        QByteArray b(m_p, n);
        m_p += n;
        return b;
    }

private:
    const char* m_p;
    const char* m_end;
    bool m_ok = true;
};

// What a page held in memory costs, roughly.
qsizetype pageBytes(const ReportPage& page)
{
    // Each UTF-16 unit counts 2 bytes and each item a flat 32 more; the total is only compared
    // with the budget in addPage.
    qsizetype bytes = qsizetype(sizeof(ReportPage));
    for (const ReportItem& item : page.items)
        bytes += qsizetype(sizeof(ReportItem)) + item.text.size() * 2 + 32 + item.image.sizeInBytes();
    return bytes;
}

} // namespace

// Pages past the held ones, each written as one record; offsets[i] is where page i starts. Records go to
// the file a batch at a time.
struct ReportDocument::Spool
{
    // pending is flushed once it reaches this size, so the file is written about 256 KiB at a time
    // rather than once per page.
    static constexpr qsizetype BatchBytes = 256 * 1024;
    ReportScratchFile file;
    QByteArray pending; // records not in the file yet, from file.size() on
    std::vector<qint64> offsets;
    std::vector<ReportFont> fonts; // the faces the pages use, stored by number
    QByteArray buffer;
    bool failed = false;
    QString failure;

    void fail()
    {
        if (failed)
            return;
        failed = true;
        failure = "The report's pages could not be written to the temporary folder " +
                  QDir::toNativeSeparators(ReportScratchFile::folder()) + ": " + file.failure() +
                  ".\nA large report needs room there for its rows and pages (see the README).";
        WriteLog(failure);
    }

    // Equal faces (by operator==) share one number; read() turns the number back into a face
    // through this same vector.
    quint16 fontNumber(const ReportFont& font)
    {
        for (size_t i = 0; i < fonts.size(); ++i)
            if (fonts[i] == font)
                return quint16(i);
        fonts.push_back(font);
        return quint16(fonts.size() - 1);
    }

    void write(const ReportPage& page)
    {
        buffer.resize(0);
        RecordWriter out(buffer);
        // Most of a page's record is fixed per item; its texts come on top.
        qsizetype bytes = 4 + page.items.size() * 40;
        for (const ReportItem& item : page.items)
            bytes += item.text.size() * qsizetype(sizeof(QChar));
        out.reserve(bytes);
        out.put(quint32(page.items.size()));
        for (const ReportItem& item : page.items) {
            out.put(quint8(item.kind));
            out.put(fontNumber(item.font));
            out.put(quint8(item.align));
            // Bit 0 holds checked and bit 1 pageCount; read() tests the same two bits.
            out.put(quint8((item.checked ? 1 : 0) | (item.pageCount ? 2 : 0)));
            out.put(float(item.rect.x()));
            out.put(float(item.rect.y()));
            out.put(float(item.rect.width()));
            out.put(float(item.rect.height()));
            switch (item.kind) {
            case ReportItem::Text:
                out.put(float(item.x));
                out.put(float(item.baseline));
                out.put(item.text);
                if (item.pageCount)
                    out.put(item.pageCountFormat);
                break;
            case ReportItem::Line:
                out.put(float(item.line.x1()));
                out.put(float(item.line.y1()));
                out.put(float(item.line.x2()));
                out.put(float(item.line.y2()));
                break;
            case ReportItem::CheckBox:
                break;
            case ReportItem::Image: {
                QByteArray png;
                QBuffer device(&png);
                device.open(QIODevice::WriteOnly);
                item.image.save(&device, "PNG");
                out.put(qint32(png.size()));
                out.putBytes(png.constData(), png.size());
                break;
            }
            }
        }
        out.finish();
        // A record written in part would move every page after it: the first failure ends the spool.
        if (failed)
            return;
        // pending always continues the file from file.size(), so a record's offset counts as if
        // pending were already written.
        const qint64 at = file.size() + pending.size();
        const qint32 size = qint32(buffer.size());
        // Each record is a qint32 length in the machine's byte order, followed by its bytes.
        pending.append(reinterpret_cast<const char*>(&size), sizeof size);
        pending.append(buffer);
        offsets.push_back(at);
        if (pending.size() >= BatchBytes)
            flush();
    }

    // What is pending goes to the file; false (the spool failed) when it cannot all be written.
    bool flush()
    {
        if (failed)
            return false;
        if (pending.isEmpty())
            return true;
        if (!file.append(pending)) {
            fail();
            return false;
        }
        pending.resize(0); // its room is kept for the next batch
        return true;
    }

    ReportPage read(int i)
    {
        ReportPage page;
        const qint64 at = offsets[size_t(i)];
        qint32 size = 0;
        // A record still in pending is flushed first so that readAt can find it; a failed flush, a
        // short read or a negative size gives an empty page.
        if ((at >= file.size() && !flush()) ||
            !file.readAt(at, reinterpret_cast<char*>(&size), sizeof size) || size < 0)
            return page;
        buffer.resize(size);
        if (!file.readAt(at + qint64(sizeof size), buffer.data(), size))
            return page;
        RecordReader in(buffer);
        const quint32 n = in.get<quint32>();
        // The count comes from the record itself, so the reservation is capped; the loop ends
        // anyway once the reader runs out of bytes.
        page.items.reserve(std::min<quint32>(n, 100000));
        for (quint32 k = 0; k < n && in.ok(); ++k) {
            ReportItem item;
            item.kind = ReportItem::Kind(in.get<quint8>());
            const quint16 font = in.get<quint16>();
            // A font number outside the table gives the default face.
            item.font = font < fonts.size() ? fonts[font] : ReportFont{};
            item.align = ReportAlign(in.get<quint8>());
            const quint8 flags = in.get<quint8>();
            item.checked = flags & 1;
            item.pageCount = flags & 2;
            const float x = in.get<float>(), y = in.get<float>(), w = in.get<float>(), h = in.get<float>();
            item.rect = QRectF(x, y, w, h);
            switch (item.kind) {
            case ReportItem::Text:
                item.x = in.get<float>();
                item.baseline = in.get<float>();
                item.text = in.string();
                if (item.pageCount)
                    item.pageCountFormat = in.string();
                break;
            case ReportItem::Line: {
                const float x1 = in.get<float>(), y1 = in.get<float>(), x2 = in.get<float>(),
                            y2 = in.get<float>();
                item.line = QLineF(x1, y1, x2, y2);
                break;
            }
            case ReportItem::CheckBox:
                break;
            case ReportItem::Image:
                item.image = QImage::fromData(in.bytes(), "PNG");
                break;
            }
            // An item whose fields ran past the record's end is dropped, and the loop's ok() test
            // then ends the page.
            if (in.ok())
                page.items.push_back(std::move(item));
        }
        return page;
    }
};

ReportDocument::ReportDocument() = default;
ReportDocument::~ReportDocument() = default;
ReportDocument::ReportDocument(ReportDocument&&) noexcept = default;
ReportDocument& ReportDocument::operator=(ReportDocument&&) noexcept = default;

int ReportDocument::pageCount() const
{
    // Held pages come first and spooled pages follow in the order of offsets, so spooled page k is
    // document page k + m_held.size().
    return int(m_held.size()) + (m_spool ? int(m_spool->offsets.size()) : 0);
}

void ReportDocument::addPage(ReportPage page)
{
    // Pages are held until m_heldBytes reaches the budget taken from s_heldBytes when the document
    // was made. Once a spool exists every later page goes to it, so the held pages always form a
    // prefix. m_noSpool, set after a failed open, keeps all later pages in memory.
    if (!m_spool && (m_noSpool || m_heldBytes < m_budget)) {
        m_heldBytes += pageBytes(page);
        m_held.push_back(std::move(page));
        return;
    }
    if (!m_spool) {
        m_spool = std::make_unique<Spool>();
        if (!m_spool->file.open()) {
            WriteLog("Report pages: no spool file (" + m_spool->file.failure() + "); pages kept in memory");
            m_spool.reset();
            m_noSpool = true;
            m_held.push_back(std::move(page));
            return;
        }
    }
    m_spool->write(page);
}

bool ReportDocument::failed() const
{
    return m_spool && m_spool->failed;
}

QString ReportDocument::failure() const
{
    return m_spool ? m_spool->failure : QString();
}

const ReportPage& ReportDocument::page(int i) const
{
    // One shared empty page is returned by reference for indexes out of range and for unreadable
    // records.
    static const ReportPage none;
    if (i >= 0 && i < int(m_held.size()))
        return m_held[size_t(i)];
    // Negative indexes fail the first test and are turned away here by i < m_held.size().
    if (!m_spool || i < int(m_held.size()) || i >= pageCount())
        return none;
    // The oldest entry sits at the front and is the one dropped: with ReadPages = 4, reading a
    // fifth different spooled page drops the first one read.
    for (auto& [number, page] : m_read)
        if (number == i)
            return page;
    if (int(m_read.size()) >= ReadPages)
        m_read.erase(m_read.begin());
    m_read.emplace_back(i, m_spool->read(i - int(m_held.size())));
    // Counts are filled when a page is read, not when it is written, because the total is known
    // only after finish().
    fillPageCounts(m_read.back().second);
    return m_read.back().second;
}

void ReportDocument::finish()
{
    // What is still pending is written now: a full folder shows here, not as blank pages later.
    if (m_spool)
        m_spool->flush();
    // m_finished is set before the held pages are filled, because fillPageCounts does nothing
    // until then; clearing m_read makes pages read earlier, whose counts were left unfilled, be
    // read again with them.
    m_finished = true;
    m_read.clear();
    for (ReportPage& p : m_held)
        fillPageCounts(p);
}

void ReportDocument::fillPageCounts(ReportPage& page) const
{
    if (!m_finished)
        return;
    for (ReportItem& item : page.items)
        if (item.pageCount) {
            // A 12-page document puts 12, formatted with pageCountFormat, into each such item;
            // align places the text again because its width has changed.
            item.text = ReportText::formatValue(qlonglong(pageCount()), item.pageCountFormat);
            ReportText::align(item);
        }
}
