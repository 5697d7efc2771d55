#include "reports/ReportScratchFile.h"

#include "common/CommonRoutines.h"

#include <QDir>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The names a scratch file has for a moment where the system cannot make one without a name.
constexpr char Prefix[] = "marvolan-report-";
constexpr char Suffix[] = ".scratch";

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool s_namedOnly = false;

bool isStaleName(const char* name)
{
    const size_t n = std::strlen(name);
    const size_t prefix = sizeof Prefix - 1;
    // The names of earlier versions too, which kept their files named while open.
    for (const char* end : {Suffix, ".rows", ".pages"}) {
        const size_t e = std::strlen(end);
        if (n == prefix + 6 + e && std::strncmp(name, Prefix, prefix) == 0 &&
            std::strcmp(name + n - e, end) == 0)
            return true;
    }
    return false;
}

} // namespace

ReportScratchFile::~ReportScratchFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString ReportScratchFile::folder()
{
    return QDir::tempPath();
}

bool ReportScratchFile::open()
{
    const QByteArray dir = QFile::encodeName(folder());
    m_fd = s_namedOnly ? -1 : ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        // A file system without files that never had a name: the name goes as soon as the file is open.
        QByteArray name = dir + '/' + Prefix + "XXXXXX" + Suffix;
        m_fd = ::mkostemps(name.data(), int(sizeof Suffix - 1), O_CLOEXEC);
        if (m_fd < 0) {
            m_failure = reason(errno);
            return false;
        }
        ::unlink(name.constData());
    }
    m_size = 0;
    m_broken = false;
    return true;
}

bool ReportScratchFile::append(const QByteArray& bytes)
{
    if (m_fd < 0 || m_broken)
        return false;
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(m_fd, p, size_t(left), m_size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write cut short by a full folder says why only when tried again from where it stopped.
            m_failure = reason(n < 0 ? errno : ENOSPC);
            m_broken = true;
            return false;
        }
        p += n;
        left -= n;
        m_size += n;
    }
    return true;
}

bool ReportScratchFile::readAt(qint64 offset, char* to, qint64 size) const
{
    if (m_fd < 0 || offset < 0 || offset + size > m_size)
        return false;
    while (size > 0) {
        const ssize_t n = ::pread(m_fd, to, size_t(size), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        offset += n;
        size -= n;
    }
    return true;
}

bool ReportScratchFile::openReader(QFile& reader)
{
    if (m_fd < 0)
        return false;
    // The file's own entry under /proc: a second open file with its own position, never a name.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    const int fd = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_failure = reason(errno);
        return false;
    }
    if (!reader.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_failure = reader.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

int ReportScratchFile::removeStale()
{
    const QByteArray path = QFile::encodeName(folder());
    const int dirFd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isStaleName(entry->d_name))
            continue;
        struct stat st
        {
        };
        // The entry itself, never what a link points to; only this user's own plain files.
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(dir);
    if (removed > 0)
        WriteLog(QString("Report scratch files left by an earlier run removed from %1: %2")
                     .arg(QDir::toNativeSeparators(QString::fromLocal8Bit(path)))
                     .arg(removed));
    return removed;
}

void ReportScratchFile::setNamedFilesOnly(bool namedOnly)
{
    s_namedOnly = namedOnly;
}
