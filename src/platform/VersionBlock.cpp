#include "platform/VersionBlock.h"

#include "BuildInfo.h"

#include <QByteArrayMatcher>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define MARVOLAN_VERSION_TEXT                                                                                \
    MARVOLAN_STR(MARVOLAN_VERSION_MAJOR)                                                                     \
    "." MARVOLAN_STR(MARVOLAN_VERSION_MINOR) "." MARVOLAN_STR(MARVOLAN_VERSION_PATCH)
#define MARVOLAN_STR2(x) #x
#define MARVOLAN_STR(x) MARVOLAN_STR2(x)

namespace {

// Layout: marker, then name NUL value NUL pairs, then an empty name (a second NUL) and the end marker.
// The marker is kept in the file only by the block itself: the reader builds its search key at run time.
// clang-format off
__attribute__((used, section(".marvolan_version"))) const char s_block[] =
    "\x01MVL-VERSION-BLOCK\x02"
    "CompanyName\0" MARVOLAN_COMPANY "\0"
    "FileDescription\0" MARVOLAN_DESCRIPTION "\0"
    "FileVersion\0" MARVOLAN_VERSION_TEXT "\0"
    "InternalName\0" MARVOLAN_TITLE "\0"
    "LegalCopyright\0" MARVOLAN_COPYRIGHT "\0"
    "OriginalFileName\0" MARVOLAN_TITLE "\0"
    "ProductName\0" MARVOLAN_TITLE "\0"
    "ProductVersion\0" MARVOLAN_VERSION_TEXT "\0"
    "\0\x03MVL-END\x04";
// clang-format on

QByteArray shifted(const char* text)
{
    // Stored one step off so that the search key itself never appears in the file.
    QByteArray out(text);
    for (auto& c : out)
        c = static_cast<char>(c - 1);
    return out;
}

QByteArray startMarker()
{
    return "\x01" + shifted("NWM.WFSTJPO.CMPDL") + "\x02";
}
QByteArray endMarker()
{
    return "\x03" + shifted("NWM.FOE") + "\x04";
}

} // namespace

QByteArray VersionBlock::compiledBlock()
{
    return QByteArray(s_block, sizeof(s_block) - 1);
}

VersionBlock::ReadResult VersionBlock::read(const QString& path, QMap<QString, QString>* items)
{
    // Opened without waiting: a pipe in a program file's place is never read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ReadResult::NoBlock;
    struct stat st
    {
    };
    const ReadResult result =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? read(fd, items) : ReadResult::NoBlock;
    ::close(fd);
    return result;
}

VersionBlock::ReadResult VersionBlock::read(int fd, QMap<QString, QString>* items)
{
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return ReadResult::NoBlock;
    const qint64 size = f.size();
    if (size <= 0)
        return ReadResult::NoBlock;
    uchar* mapped = f.map(0, size);
    QByteArray data;
    if (mapped) {
        data = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), static_cast<qsizetype>(size));
    } else {
        data = f.readAll();
        if (data.size() != size)
            return ReadResult::Unreadable;
    }
    const QByteArray start = startMarker();
    const qsizetype at = QByteArrayMatcher(start).indexIn(data);
    if (at < 0)
        return ReadResult::NoBlock;
    const qsizetype end = data.indexOf(endMarker(), at);
    if (end < 0)
        return ReadResult::Unreadable;
    const QByteArray body = data.mid(at + start.size(), end - at - start.size());
    const QList<QByteArray> parts = body.split('\0');
    QMap<QString, QString> found;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        found.insert(QString::fromUtf8(parts[i]), QString::fromUtf8(parts[i + 1]));
    }
    if (found.isEmpty())
        return ReadResult::Unreadable;
    if (items)
        *items = found;
    return ReadResult::Found;
}
