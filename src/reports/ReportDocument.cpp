#include "reports/ReportDocument.h"

#include "common/CommonRoutines.h"
#include "reports/ReportText.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QTemporaryFile>

// Pages past the held ones, each written as one record; offsets[i] is where page i starts.
struct ReportDocument::Spool
{
    QTemporaryFile file;
    std::vector<qint64> offsets;
    std::vector<ReportFont> fonts; // the faces the pages use, stored by number
    QByteArray buffer;
    bool failed = false;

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
        buffer.clear();
        {
            QDataStream out(&buffer, QIODevice::WriteOnly);
            out << quint32(page.items.size());
            for (const ReportItem& item : page.items) {
                out << quint8(item.kind) << fontNumber(item.font) << quint8(item.align)
                    << quint8((item.checked ? 1 : 0) | (item.pageCount ? 2 : 0));
                out << float(item.rect.x()) << float(item.rect.y()) << float(item.rect.width())
                    << float(item.rect.height());
                switch (item.kind) {
                case ReportItem::Text:
                    out << float(item.x) << float(item.baseline) << item.text;
                    if (item.pageCount)
                        out << item.pageCountFormat;
                    break;
                case ReportItem::Line:
                    out << float(item.line.x1()) << float(item.line.y1()) << float(item.line.x2())
                        << float(item.line.y2());
                    break;
                case ReportItem::CheckBox:
                    break;
                case ReportItem::Image:
                    out << item.image;
                    break;
                }
            }
        }
        offsets.push_back(file.pos());
        const qint32 size = qint32(buffer.size());
        if (file.write(reinterpret_cast<const char*>(&size), sizeof size) != sizeof size ||
            file.write(buffer) != buffer.size())
            failed = true;
    }

    ReportPage read(int i)
    {
        ReportPage page;
        // The next page is written at the end; the file's position goes back there after a read.
        const qint64 end = file.pos();
        qint32 size = 0;
        if (!file.seek(offsets[size_t(i)]) ||
            file.read(reinterpret_cast<char*>(&size), sizeof size) != sizeof size || size < 0) {
            file.seek(end);
            return page;
        }
        buffer = file.read(size);
        file.seek(end);
        QDataStream in(buffer);
        quint32 n = 0;
        in >> n;
        page.items.reserve(n);
        for (quint32 k = 0; k < n && in.status() == QDataStream::Ok; ++k) {
            ReportItem item;
            quint8 kind = 0, align = 0, flags = 0;
            quint16 font = 0;
            float x = 0, y = 0, w = 0, h = 0;
            in >> kind >> font >> align >> flags >> x >> y >> w >> h;
            item.kind = ReportItem::Kind(kind);
            item.font = font < fonts.size() ? fonts[font] : ReportFont{};
            item.align = ReportAlign(align);
            item.checked = flags & 1;
            item.pageCount = flags & 2;
            item.rect = QRectF(x, y, w, h);
            switch (item.kind) {
            case ReportItem::Text: {
                float tx = 0, baseline = 0;
                in >> tx >> baseline >> item.text;
                item.x = tx;
                item.baseline = baseline;
                if (item.pageCount)
                    in >> item.pageCountFormat;
                break;
            }
            case ReportItem::Line: {
                float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
                in >> x1 >> y1 >> x2 >> y2;
                item.line = QLineF(x1, y1, x2, y2);
                break;
            }
            case ReportItem::CheckBox:
                break;
            case ReportItem::Image:
                in >> item.image;
                break;
            }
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
    return int(m_held.size()) + (m_spool ? int(m_spool->offsets.size()) : 0);
}

void ReportDocument::addPage(ReportPage page)
{
    if (!m_spool && (m_noSpool || int(m_held.size()) < HeldPages)) {
        m_held.push_back(std::move(page));
        return;
    }
    if (!m_spool) {
        m_spool = std::make_unique<Spool>();
        m_spool->file.setFileTemplate(QDir::tempPath() + "/marvolan-report-XXXXXX.pages");
        if (!m_spool->file.open()) {
            WriteLog("Report pages: no spool file (" + m_spool->file.errorString() +
                     "); pages kept in memory");
            m_spool.reset();
            m_noSpool = true;
            m_held.push_back(std::move(page));
            return;
        }
    }
    m_spool->write(page);
}

const ReportPage& ReportDocument::page(int i) const
{
    static const ReportPage none;
    if (i >= 0 && i < int(m_held.size()))
        return m_held[size_t(i)];
    if (!m_spool || i < int(m_held.size()) || i >= pageCount())
        return none;
    for (auto& [number, page] : m_read)
        if (number == i)
            return page;
    if (int(m_read.size()) >= ReadPages)
        m_read.erase(m_read.begin());
    m_read.emplace_back(i, m_spool->read(i - int(m_held.size())));
    fillPageCounts(m_read.back().second);
    return m_read.back().second;
}

void ReportDocument::finish()
{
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
            item.text = ReportText::formatValue(qlonglong(pageCount()), item.pageCountFormat);
            ReportText::align(item);
        }
}
