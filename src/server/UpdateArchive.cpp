#include "server/UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <zlib.h>

namespace {

constexpr quint32 kEndOfDirectory = 0x06054b50;
constexpr quint32 kDirectoryEntry = 0x02014b50;
constexpr quint32 kLocalHeader = 0x04034b50;
constexpr int kUnixHost = 3;
constexpr quint32 kTypeMask = 0170000, kRegular = 0100000, kFolder = 0040000;
// Larger entries are no program update; the limit keeps a crafted archive from filling memory.
constexpr quint32 kMaxEntrySize = 1u << 30;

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

struct Refused
{
    QString why;
};

quint16 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        throw Refused{QStringLiteral("the archive is damaged")};
    return static_cast<quint16>(uchar(b[at]) | uchar(b[at + 1]) << 8);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

void checkName(const QString& name)
{
    if (name.isEmpty() || name.startsWith('/') || (name.size() > 1 && name[1] == ':'))
        throw Refused{"the entry '" + name + "' is an absolute path"};
    for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
        if (part == "..")
            throw Refused{"the entry '" + name + "' leaves its folder"};
    }
}

QList<Entry> readDirectory(const QByteArray& zip)
{
    // The end record sits within the last 64 KiB (its comment) plus its own 22 bytes.
    qsizetype end = -1;
    for (qsizetype at = zip.size() - 22; at >= 0 && at >= zip.size() - 22 - 65535; --at) {
        if (u32(zip, at) == kEndOfDirectory) {
            end = at;
            break;
        }
    }
    if (end < 0)
        throw Refused{QStringLiteral("the file is no zip archive")};
    const int count = u16(zip, end + 10);
    qsizetype at = u32(zip, end + 16);
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        if (u32(zip, at) != kDirectoryEntry)
            throw Refused{QStringLiteral("the archive is damaged")};
        Entry e;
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
        e.name = QString::fromUtf8(zip.mid(at + 46, nameLength)).replace('\\', '/');
        checkName(e.name);
        e.folder = e.name.endsWith('/');
        const quint32 type = external >> 16 & kTypeMask;
        if (host == kUnixHost && type != 0 && type != kRegular && type != kFolder)
            throw Refused{"the entry '" + e.name + "' is a link or a device"};
        if (flags & 1)
            throw Refused{"the entry '" + e.name + "' is encrypted"};
        if (e.method != 0 && e.method != 8)
            throw Refused{"the entry '" + e.name + "' uses an unknown compression"};
        if (e.size > kMaxEntrySize || e.packedSize > kMaxEntrySize)
            throw Refused{"the entry '" + e.name + "' is too large"};
        entries << e;
        at += 46 + nameLength + extraLength + commentLength;
    }
    return entries;
}

QByteArray inflateEntry(const QByteArray& packed, const Entry& e)
{
    if (e.method == 0)
        return packed;
    QByteArray out(qsizetype(e.size), Qt::Uninitialized);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        throw Refused{QStringLiteral("the unpacker cannot start")};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    z.avail_in = static_cast<uInt>(packed.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    const uLong produced = z.total_out;
    inflateEnd(&z);
    if (rc != Z_STREAM_END || produced != e.size)
        throw Refused{"the entry '" + e.name + "' is damaged"};
    return out;
}

QByteArray entryData(const QByteArray& zip, const Entry& e)
{
    const qsizetype at = e.headerOffset;
    if (u32(zip, at) != kLocalHeader)
        throw Refused{QStringLiteral("the archive is damaged")};
    const qsizetype start = at + 30 + u16(zip, at + 26) + u16(zip, at + 28);
    if (start + qsizetype(e.packedSize) > zip.size())
        throw Refused{"the entry '" + e.name + "' is cut short"};
    const QByteArray data = inflateEntry(zip.mid(start, e.packedSize), e);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size()));
    if (crc != e.crc)
        throw Refused{"the entry '" + e.name + "' is damaged"};
    return data;
}

// The folders on the way to an entry must be real folders inside the target, never links out of it.
void makeFolders(const QString& root, const QString& relative, const QString& name)
{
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

} // namespace

bool UpdateArchive::extract(const QString& zipFile, const QString& folder, QString* why)
{
    try {
        QFile f(zipFile);
        if (!f.open(QIODevice::ReadOnly))
            throw Refused{QStringLiteral("the archive cannot be read")};
        const QByteArray zip = f.readAll();
        const QList<Entry> entries = readDirectory(zip);
        // Every entry is read and checked before the first one is written.
        QList<QByteArray> contents;
        for (const Entry& e : entries)
            contents << (e.folder ? QByteArray() : entryData(zip, e));
        const QString root = QDir::cleanPath(folder);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.folder) {
                makeFolders(root, e.name, e.name);
                continue;
            }
            const qsizetype slash = e.name.lastIndexOf('/');
            makeFolders(root, slash < 0 ? QString() : e.name.left(slash), e.name);
            const QString target = root + "/" + e.name;
            if (QFileInfo(target).isSymLink() && !QFile::remove(target))
                throw Refused{"the link '" + e.name + "' cannot be replaced"};
            QSaveFile out(target);
            if (!out.open(QIODevice::WriteOnly) || out.write(contents[i]) != contents[i].size() ||
                !out.commit())
                throw Refused{"the entry '" + e.name + "' cannot be written"};
        }
        return true;
    } catch (const Refused& r) {
        if (why)
            *why = r.why;
        return false;
    }
}
