/*
 * Unpacks a zip archive into a folder in two passes. readDirectory reads and checks the whole
 * central directory against the limits and the name rules. unpackEntry then inflates each file
 * into a stage folder beside the target, counting bytes and the CRC. Last, MoveIn renames the
 * staged entries into the target. Every refusal is a thrown Refused carrying its message, caught
 * only in extract, so a refusal before MoveIn starts touches only the stage. MoveIn's destructor
 * reverses its own renames and folder creations unless done() was called.
 */
#include "server/UpdateArchive.h"

#include "common/ShareFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

#include <zlib.h>

namespace {

// Signatures of the zip records, compared as little-endian 32-bit words read by u32.
constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr quint32 kZip64Locator = 0x07064b50, kZip64EndOfDirectory = 0x06064b50;
// The host value in the high byte of "version made by" for which the upper 16 bits of the external
// attributes hold a Unix file mode; kTypeMask picks the file-type bits of that mode.
constexpr int kUnixHost = 3;
constexpr quint32 kTypeMask = 0170000, kRegular = 0100000, kFolder = 0040000;
// The end record's comment is at most this long.
constexpr qint64 kMaxComment = 65535;
// Unpacking reads at most this many packed bytes at a time and inflates into a buffer of this
// size.
constexpr qint64 kChunk = 64 * 1024;

// What readDirectory keeps of one central directory record; sizes and offset are the 32-bit fields
// as stored.
struct Entry
{
    QString name;
    bool folder = false;
    quint16 method = 0;
    quint32 crc = 0;
    quint32 packedSize = 0;
    quint32 size = 0;
    quint32 headerOffset = 0;
};

// Set by setMoveHook; while empty, MoveIn::move uses std::rename.
std::function<bool(const QString&, const QString&)> s_moveHook;

// The one exception type of this file; why is the text extract hands back to its caller.
struct Refused
{
    QString why;
};

// Reads a little-endian 16-bit value; any read outside b throws, so a truncated or inconsistent
// record becomes "damaged" instead of a read past the buffer.
quint16 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        throw Refused{QStringLiteral("the archive is damaged")};
    return static_cast<quint16>(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

// Two bounds-checked 16-bit reads, low half first: bytes 01 02 03 04 give 0x04030201.
quint32 u32(const QByteArray& b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// Refuses an empty name, a leading slash, a drive letter such as "C:x" and any ".." component;
// empty components from "//" are skipped, so "a//b" passes.
void checkName(const QString& name)
{
    if (name.isEmpty() || name.startsWith('/') || (name.size() > 1 && name[1] == ':'))
        throw Refused{"the entry '" + name + "' is an absolute path"};
    for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
        if (part == "..")
            throw Refused{"the entry '" + name + "' leaves its folder"};
    }
}

// Reads exactly length bytes at at, refusing a range past the end of the file before seeking and a
// short read afterwards.
QByteArray readAt(QFile& f, qint64 at, qint64 length)
{
    if (at < 0 || length < 0 || at + length > f.size() || !f.seek(at))
        throw Refused{QStringLiteral("the archive is damaged")};
    const QByteArray data = f.read(length);
    if (data.size() != length)
        throw Refused{QStringLiteral("the archive cannot be read")};
    return data;
}

// The directory at the end of the archive, checked against the limits before anything is unpacked.
QList<Entry> readDirectory(QFile& f, const UpdateArchive::Limits& limits)
{
    // The end record is 22 fixed bytes plus a comment of up to kMaxComment bytes, so it starts
    // within the last 22 + 65,535 bytes; a smaller file is read whole.
    const qint64 tailAt = qMax<qint64>(0, f.size() - 22 - kMaxComment);
    const QByteArray tail = readAt(f, tailAt, f.size() - tailAt);
    qsizetype end = -1;
    // Scans from the last possible start backwards, so the record nearest the end is taken.
    for (qsizetype at = tail.size() - 22; at >= 0; --at) {
        if (u32(tail, at) == kEndOfDirectory) {
            end = at;
            break;
        }
    }
    if (end < 0)
        throw Refused{QStringLiteral("the file is no zip archive")};
    // Offsets 10 and 16 of the end record hold the total entry count and the directory's start;
    // the directory ends where the end record begins.
    qint64 count = u16(tail, end + 10);
    qint64 directoryAt = u32(tail, end + 16);
    qint64 directoryEnd = tailAt + end;
    // Past 65,535 entries (or 4 GB) the end record holds markers and the ZIP64 record the true values.
    if ((count == 0xffff || directoryAt == 0xffffffff) && end >= 20 && u32(tail, end - 20) == kZip64Locator) {
        // The locator sits 20 bytes before the end record; the ZIP64 record's 64-bit offset is
        // assembled from the two 32-bit halves at locator offsets 8 and 12.
        const qint64 recordAt = qint64(u32(tail, end - 12)) | qint64(u32(tail, end - 8)) << 32;
        const QByteArray record = readAt(f, recordAt, 56);
        if (u32(record, 0) != kZip64EndOfDirectory)
            throw Refused{QStringLiteral("the archive is damaged")};
        // Refuses any value whose high half has its top bit set, so the result always fits a
        // positive qint64.
        auto u64 = [&record](qsizetype at) {
            const quint64 high = u32(record, at + 4);
            if (high >> 31)
                throw Refused{QStringLiteral("the archive is damaged")};
            return qint64(u32(record, at)) | qint64(high) << 32;
        };
        // Offsets 32 and 48 of the ZIP64 record hold the total entry count and the directory's
        // start; the directory then ends where the ZIP64 record begins.
        count = u64(32);
        directoryAt = u64(48);
        directoryEnd = recordAt;
    }
    // The count is checked before the directory bytes are read.
    if (count > limits.entries)
        throw Refused{"the archive holds " + QString::number(count) + " entries, more than the " +
                      QString::number(limits.entries) + " allowed"};
    // A directoryAt past directoryEnd gives a negative length, which readAt refuses, as it does a
    // range past the file.
    const QByteArray zip = readAt(f, directoryAt, directoryEnd - directoryAt);
    qsizetype at = 0;
    qint64 total = 0;
    QSet<QString> names;
    QList<Entry> entries;
    // Each record is 46 fixed bytes followed by the name, the extra field and the comment; at
    // advances past all four, and u16 bounds-checks every field read.
    for (qint64 i = 0; i < count; ++i) {
        if (u32(zip, at) != kDirectoryEntry)
            throw Refused{QStringLiteral("the archive is damaged")};
        Entry e;
        // The high byte of "version made by" names the host system; bit 0 of the flags marks
        // encryption.
        const int host = u16(zip, at + 4) >> 8;
        const quint16 flags = u16(zip, at + 8);
        e.method = u16(zip, at + 10);
        e.crc = u32(zip, at + 16);
        e.packedSize = u32(zip, at + 20);
        e.size = u32(zip, at + 24);
        const int nameLength = u16(zip, at + 28);
        const int extraLength = u16(zip, at + 30);
        const int commentLength = u16(zip, at + 32);
        const quint32 external = u32(zip, at + 38);
        e.headerOffset = u32(zip, at + 42);
        if (at + 46 + nameLength > zip.size())
            throw Refused{QStringLiteral("the archive is damaged")};
        // Backslashes become separators before checkName, so a Windows-made "a\..\b" is caught as
        // a climb.
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLength)).replace('\\', '/');
        checkName(e.name);
        // Only a trailing slash marks a folder entry; the external attributes play no part in
        // that.
        e.folder = e.name.endsWith('/');
        // Only Unix-made entries have their mode checked; a type of 0 (no mode recorded) passes,
        // as do regular files and folders.
        const quint32 type = external >> 16 & kTypeMask;
        if (host == kUnixHost && type != 0 && type != kRegular && type != kFolder)
            throw Refused{"the entry '" + e.name + "' is a link or a device"};
        if (flags & 1)
            throw Refused{"the entry '" + e.name + "' is encrypted"};
        // Method 0 is stored and 8 is deflate, the only two unpackEntry handles.
        if (e.method != 0 && e.method != 8)
            throw Refused{"the entry '" + e.name + "' uses an unknown compression"};
        // The caps use the declared unpacked size; unpackEntry refuses any stream that yields more
        // than it declares, so the caps also bound what is written.
        if (qint64(e.size) > limits.entryBytes)
            throw Refused{"the entry '" + e.name + "' is too large: it unpacks to " +
                          QString::number(e.size) + " bytes, more than the " +
                          QString::number(limits.entryBytes) + " allowed"};
        total += e.size;
        if (total > limits.totalBytes)
            throw Refused{"the archive unpacks to more than the " + QString::number(limits.totalBytes) +
                          " bytes allowed"};
        // A second entry of a name would silently replace the first.
        const QString key = QDir::cleanPath(e.name);
        if (names.contains(key))
            throw Refused{"the entry '" + e.name + "' comes twice"};
        names.insert(key);
        entries << e;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

// The folders on the way to an entry must be real folders inside the target, never links out of it.
void makeFolders(const QString& root, const QString& relative, const QString& name)
{
    // Walks relative one component at a time below root, creating what is missing; an existing
    // component must be a real folder, not a link to one.
    QString path = root;
    for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
        path += "/" + part;
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir()))
            throw Refused{"the entry '" + name + "' passes through '" + part + "', which is no folder"};
        if (!info.exists() && !QDir().mkdir(path))
            throw Refused{"the folder '" + part + "' cannot be made"};
    }
}

// "a/b/c" gives "a/b"; a name without a slash gives an empty string, for which the folder walk
// makes nothing.
QString parentOf(const QString& name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QString() : name.left(slash);
}

// Unpacks one entry into target piece by piece, never past the size it declares, and checks its sum.
void unpackEntry(QFile& zip, const Entry& e, const QString& target)
{
    // The data start is computed from the local header's own name and extra lengths at offsets 26
    // and 28, which may differ from the directory's.
    const QByteArray header = readAt(zip, e.headerOffset, 30);
    if (u32(header, 0) != kLocalHeader)
        throw Refused{QStringLiteral("the archive is damaged")};
    const qint64 start = qint64(e.headerOffset) + 30 + u16(header, 26) + u16(header, 28);
    // The whole declared packed range must lie within the file before any of it is read.
    if (start + qint64(e.packedSize) > zip.size() || !zip.seek(start))
        throw Refused{"the entry '" + e.name + "' is cut short"};
    const QString damaged = "the entry '" + e.name + "' is damaged";
    QFile out(target);
    // NewOnly fails when the file exists, so no entry overwrites one already unpacked.
    if (!out.open(QIODevice::NewOnly | QIODevice::WriteOnly))
        throw Refused{"the entry '" + e.name + "' cannot be written"};
    z_stream z{};
    // Negative window bits select raw deflate without a zlib header, as zip stores it; a stored
    // entry starts no stream.
    if (e.method == 8 && inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw Refused{QStringLiteral("the unpacker cannot start")};
    // Ends the inflate stream on every way out, thrown ones included; on is false for stored
    // entries, whose stream was never initialised.
    struct InflateEnd
    {
        z_stream* z;
        bool on;
        ~InflateEnd()
        {
            if (on)
                inflateEnd(z);
        }
    } endInflate{&z, e.method == 8};
    // The running CRC-32 of everything written, compared with the directory's crc at the end.
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 written = 0;
    auto put = [&](const char* data, qint64 length) {
        // A stream that unpacks to more than it declares is refused before it writes the excess.
        if (written + length > qint64(e.size))
            throw Refused{damaged};
        // A short write is refused, so written always counts exactly the bytes on disk.
        if (out.write(data, length) != length)
            throw Refused{"the entry '" + e.name + "' cannot be written"};
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(length));
        written += length;
    };
    qint64 left = e.packedSize;
    // A stored entry has no stream end to find, so it counts as ended from the start; for deflate,
    // packed bytes still left after the stream ended are refused below.
    bool ended = e.method == 0;
    QByteArray unpacked(kChunk, Qt::Uninitialized);
    while (left > 0) {
        const QByteArray piece = zip.read(qMin(left, kChunk));
        if (piece.isEmpty())
            throw Refused{"the entry '" + e.name + "' is cut short"};
        left -= piece.size();
        if (e.method == 0) {
            put(piece.constData(), piece.size());
            continue;
        }
        if (ended)
            throw Refused{damaged};
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.constData()));
        z.avail_in = static_cast<uInt>(piece.size());
        // Inflates while the output buffer fills or input remains; Z_BUF_ERROR means no progress
        // is possible with this input, so the loop waits for the next piece.
        do {
            z.next_out = reinterpret_cast<Bytef*>(unpacked.data());
            z.avail_out = static_cast<uInt>(unpacked.size());
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Any other zlib result, such as a data or memory error, refuses the entry.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                throw Refused{damaged};
            put(unpacked.constData(), unpacked.size() - z.avail_out);
            if (rc == Z_STREAM_END) {
                ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR)
                break;
        } while (z.avail_out == 0 || z.avail_in > 0);
    }
    // Good only when the stream ended, the byte count equals the declared size and the CRC agrees;
    // e.g. a stream that ends after 90 of 100 declared bytes is refused here.
    if (!ended || written != qint64(e.size) || crc != e.crc)
        throw Refused{damaged};
    // flush pushes out QFile's buffered bytes, so a full disk can show here.
    if (!out.flush())
        throw Refused{"the entry '" + e.name + "' cannot be written"};
}

} // namespace

namespace {

// The accepted archive goes into the folder entry by entry; a step that fails puts back everything done
// before it, so the folder is left as it was.
class MoveIn
{
public:
    // stage is the QTemporaryDir path whose files/ subfolder holds the unpacked tree; root is the
    // cleaned target folder.
    MoveIn(QString stage, QString root) : m_stage(std::move(stage)), m_root(std::move(root)) {}
    ~MoveIn()
    {
        if (!m_done)
            undo();
    }
    // Same checks as makeFolders but in the target; only folders made here go into m_made, so undo
    // never removes a folder that was there before.
    void folders(const QString& relative, const QString& name)
    {
        QString path = m_root;
        for (const QString& part : relative.split('/', Qt::SkipEmptyParts)) {
            path += "/" + part;
            const QFileInfo info(path);
            if (info.isSymLink() || (info.exists() && !info.isDir()))
                throw Refused{"the entry '" + name + "' passes through '" + part + "', which is no folder"};
            if (info.exists())
                continue;
            if (!QDir().mkdir(path))
                throw Refused{"the folder '" + part + "' cannot be made"};
            m_made << path;
        }
    }
    // A real folder in the way is refused; a link to a folder is not taken as a folder here and is
    // moved aside like a file.
    void file(const QString& name)
    {
        const QString target = m_root + "/" + name;
        const QFileInfo old(target);
        if (old.isDir() && !old.isSymLink())
            throw Refused{"the entry '" + name + "' cannot be written: a folder of that name is in the way"};
        QString kept;
        // An older file (or a link) of the name is kept aside until the archive is wholly in.
        if (old.exists() || old.isSymLink()) {
            // Aside names are numbered by the moves done so far and live in the stage, so after
            // done() they go with the stage when it is removed.
            kept = m_stage + "/.replaced-" + QString::number(m_moved.size());
            if (!move(target, kept))
                throw Refused{"the entry '" + name + "' cannot be written"};
        }
        // The older file is put back at once here, because it is not yet in m_moved for undo to
        // restore.
        if (!move(m_stage + "/files/" + name, target)) {
            if (!kept.isEmpty())
                move(kept, target);
            throw Refused{"the entry '" + name + "' cannot be written"};
        }
        m_moved.append({target, kept});
    }
    void done() { m_done = true; }

private:
    // std::rename replaces any entry at to, a link included, without following it; 0 means
    // success.
    static bool move(const QString& from, const QString& to)
    {
        if (s_moveHook)
            return s_moveHook(from, to);
        return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    }
    // Reverses in the opposite order: each placed file is removed and its kept older file renamed
    // back, then the folders made are removed newest first; rmdir leaves any folder that is not
    // empty.
    void undo()
    {
        for (auto it = m_moved.crbegin(); it != m_moved.crend(); ++it) {
            QFile::remove(it->first);
            if (!it->second.isEmpty())
                move(it->second, it->first);
        }
        for (auto it = m_made.crbegin(); it != m_made.crend(); ++it)
            QDir().rmdir(*it);
    }

    QString m_stage, m_root;
    QList<std::pair<QString, QString>> m_moved; // target, the older file kept aside ("" none)
    QStringList m_made;
    bool m_done = false;
};

} // namespace

// Kept for every later extract; an empty function brings back std::rename.
void UpdateArchive::setMoveHook(std::function<bool(const QString&, const QString&)> move)
{
    s_moveHook = std::move(move);
}

// why is written only on a refusal and only when it is not null.
bool UpdateArchive::extract(const QString& zipFile, const QString& folder, QString* why, const Limits& limits)
{
    try {
        QFile f(zipFile);
        if (!f.open(QIODevice::ReadOnly))
            throw Refused{QStringLiteral("the archive cannot be read")};
        const QList<Entry> entries = readDirectory(f, limits);
        const QString root = QDir::cleanPath(folder);
        // Unpacked and checked in a private folder beside the target, never in it; the folder goes, with
        // whatever it holds, on a refusal.
        const QFileInfo rootInfo(root);
        // One copy per folder unpacks at a time: a stage folder found now was left by a crash, and could
        // hold up to the unpack cap.
        const QString stagePrefix = "." + rootInfo.fileName() + "-unpacking-";
        const QDir parent(rootInfo.absolutePath());
        // Leftover stage folders of this target are removed before a new one is made; Hidden and
        // System are needed to list dot names and broken links.
        for (const QString& left : parent.entryList(
                 {stagePrefix + "*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
            ShareFiles::removeTree(parent.filePath(left));
        // The XXXXXX suffix is filled in to make the name unique; QTemporaryDir removes the stage
        // and its contents when it goes out of scope, on success and refusal alike.
        QTemporaryDir stage(rootInfo.absolutePath() + "/." + rootInfo.fileName() + "-unpacking-XXXXXX");
        if (!stage.isValid() || !QDir().mkdir(stage.path() + "/files"))
            throw Refused{"the folder '" + rootInfo.absolutePath() + "' cannot be written"};
        const QString files = stage.path() + "/files";
        // First pass: every entry is unpacked into the stage, so a damaged entry late in the
        // archive is refused before the target is touched.
        for (const Entry& e : entries) {
            makeFolders(files, e.folder ? e.name : parentOf(e.name), e.name);
            if (!e.folder)
                unpackEntry(f, e, files + "/" + e.name);
        }
        // in is declared after stage and destroyed before it, so on a refusal undo brings kept
        // files back out of the stage before the stage is removed.
        MoveIn in(stage.path(), root);
        // Second pass in directory order; each entry's folders are made first so its parent exists
        // in the target.
        for (const Entry& e : entries) {
            in.folders(e.folder ? e.name : parentOf(e.name), e.name);
            if (!e.folder)
                in.file(e.name);
        }
        // Without this call the destructor undoes every move.
        in.done();
        return true;
    } catch (const Refused& r) {
        if (why)
            *why = r.why;
        return false;
    }
}
