// The outside updater. Started by the program as it ends, with no arguments: it waits until the program's
// copy in this folder has ended (its single-instance lock is free), then replaces each file named in
// <program>.dat ("source, target" per line) and logs each copy to UpdApp.log. Only program files travel
// (by name, as the server installation chooses them), each opened without following a link or blocking and
// required to be a regular file of one name; the sizes of the open files, together, are checked against
// the free space before anything is copied, and no more than those sizes is ever read. Every new file is
// written whole beside its target first; only once all are written are they renamed into place, each
// replaced file kept aside until the last one is in, so a failed copy or rename puts every file back and a
// crash leaves the old file or the new one, never half of one. No data file (database, backup, journal,
// roster, log, control database, report) is ever written. The whole run is bounded: it never holds the
// folder's lock for ever. It does not start the program again.
#include "common/ShareFiles.h"
#include "platform/SingleInstance.h"
#include "server/ClientDataFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum Exit { Done = 0, CopyFailed = 1, NoList = 2, StillRunning = 3, NoRoom = 4 };

// Copying a few program files takes seconds; a share that stops answering must not keep the lock.
constexpr unsigned CopyBoundSeconds = 600;

QString s_dir;

void log(const QString& text)
{
    QFile f(s_dir + "UpdApp.log");
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((QDateTime::currentDateTime().toString("MM/dd/yyyy hh:mm:ss") + "  " + text + "\n").toUtf8());
}

bool waitForProgramEnd(SingleInstance& lock, int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!lock.claim()) {
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

// An SQLite file is a database whatever its name: looked at through the descriptor that will be copied.
bool holdsDatabase(int fd)
{
    static const char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                    'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[16] = {};
    return ::pread(fd, head, sizeof head, 0) == sizeof head && std::memcmp(head, kMagic, 16) == 0;
}

struct Copy
{
    QString source;
    QString target;
    QString name;    // the target's name in the folder
    int fd = -1;     // the source, open
    qint64 size = 0; // the source's size when it was opened and checked
    unsigned mode = 0;
    QString made;  // the new file, written beside the target
    QString aside; // the replaced file, kept until the whole update is in ("" when there was none)
    bool placed = false;
};

// A second name for the file at name, in the same folder, so that it can be put back.
QString keepAside(int dir, const QString& name, QString* why)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString aside = "." + name + ".updapp-old-";
        for (int i = 0; i < 6; ++i)
            aside += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        // linkat without AT_SYMLINK_FOLLOW names the entry itself, a link included.
        if (::linkat(dir, encoded(name).constData(), dir, encoded(aside).constData(), 0) == 0)
            return aside;
        if (errno == ENOENT)
            return {};
        if (errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
    }
    *why = QStringLiteral("no free name to keep the old file");
    return {};
}

// Every placed file goes back to what it was; files written and not placed are removed.
void putBack(int dir, std::vector<Copy>& copies)
{
    for (auto c = copies.rbegin(); c != copies.rend(); ++c) {
        if (c->placed) {
            if (!c->aside.isEmpty()) {
                if (::renameat(dir, encoded(c->aside).constData(), dir, encoded(c->name).constData()) != 0)
                    log("Unable to put back " + c->target + ": " +
                        QString::fromLocal8Bit(std::strerror(errno)) + " (the old file is kept as " + s_dir +
                        c->aside + ")");
                else
                    c->aside.clear();
            } else {
                ::unlinkat(dir, encoded(c->name).constData(), 0);
            }
            c->placed = false;
        } else if (!c->made.isEmpty()) {
            ::unlinkat(dir, encoded(c->made).constData(), 0);
        }
        c->made.clear();
        if (!c->aside.isEmpty())
            ::unlinkat(dir, encoded(c->aside).constData(), 0);
        c->aside.clear();
    }
}

// Writes every new file beside its target, then renames them all into place; any failure puts every file
// back as it was. False when nothing was replaced.
bool replaceAll(int dir, std::vector<Copy>& copies)
{
    for (Copy& c : copies) {
        const QString why = ShareFiles::writeBeside(dir, c.name, c.fd, c.size, c.mode, &c.made);
        if (!why.isEmpty()) {
            log("Unable to copy " + c.source + " to " + c.target + ": " + why + "; nothing was replaced");
            putBack(dir, copies);
            return false;
        }
    }
    for (Copy& c : copies) {
        QString why;
        c.aside = keepAside(dir, c.name, &why);
        // rename replaces the entry in the target's place (a link too), never what it points to.
        if (why.isEmpty() &&
            ::renameat(dir, encoded(c.made).constData(), dir, encoded(c.name).constData()) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty()) {
            log("Unable to copy " + c.source + " to " + c.target + ": " + why + "; every file was put back");
            putBack(dir, copies);
            return false;
        }
        c.made.clear();
        c.placed = true;
    }
    for (Copy& c : copies) {
        if (!c.aside.isEmpty())
            ::unlinkat(dir, encoded(c.aside).constData(), 0);
        log("Copied " + c.source + " to " + c.target);
    }
    return true;
}

qint64 optionValue(const QStringList& args, const QString& name, qint64 otherwise)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : otherwise;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    s_dir = QCoreApplication::applicationDirPath() + "/";
    // The program never passes these; tests shorten the wait and the bound, and make the free space smaller.
    const QStringList args = app.arguments();
    const int waitMs = int(optionValue(args, "--wait-ms", 60000));
    const unsigned bound = unsigned(optionValue(args, "--bound-s", CopyBoundSeconds));
    const qint64 freeAtMost = optionValue(args, "--free-bytes", -1);

    // A bound on the whole run: the lock ends with the process, so the program can start again.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(unsigned(waitMs / 1000) + bound);
    SingleInstance lock(s_dir);
    if (!waitForProgramEnd(lock, waitMs)) {
        log("The program is still running: nothing was replaced");
        return StillRunning;
    }
    const QString listPath = s_dir + MARVOLAN_PROGRAM_FILE + ".dat";
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        log("No file list at " + listPath);
        return NoList;
    }
    const int dirFd = ::open(encoded(s_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        log("Cannot open " + s_dir + ": " + QString::fromLocal8Bit(std::strerror(errno)));
        return CopyFailed;
    }
    const QString dir = QDir::cleanPath(s_dir);
    const QString program = QStringLiteral(MARVOLAN_PROGRAM_FILE);
    int failures = 0;
    std::vector<Copy> copies;
    const auto closeAll = [&copies, dirFd] {
        for (const Copy& c : copies)
            ::close(c.fd);
        copies.clear();
        ::close(dirFd);
    };
    qint64 total = 0;
    const QStringList lines = QString::fromUtf8(list.readAll()).split('\n', Qt::SkipEmptyParts);
    for (QString line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype comma = line.indexOf(", ");
        const QString source = comma < 0 ? QString() : line.left(comma);
        const QString target = comma < 0 ? QString() : line.mid(comma + 2);
        // Only files of this folder are replaced, whatever the list says.
        if (source.isEmpty() || QDir::isRelativePath(target) ||
            QDir::cleanPath(QFileInfo(target).absolutePath()) != dir || QFileInfo(target).isDir()) {
            log("Skipped: " + line);
            ++failures;
            continue;
        }
        if (ClientDataFiles::isDataFile(target, program)) {
            log("Kept this copy's own data: " + target + " (not replaced by " + source + ")");
            continue;
        }
        const QString name = QFileInfo(target).fileName();
        if (!ShareFiles::isProgramFile(name, program, false) ||
            QFileInfo(source).fileName().compare(name, Qt::CaseInsensitive) != 0) {
            log("Not a program file, left out: " + line);
            continue;
        }
        bool listed = false;
        for (const Copy& c : copies)
            listed = listed || c.name == name;
        if (listed) {
            log("Listed twice, left out: " + line);
            ++failures;
            continue;
        }
        QString why;
        const int fd = ShareFiles::openRegular(source, &why, true);
        if (fd < 0) {
            log("Unable to copy " + source + " to " + target + ": " + why);
            ++failures;
            continue;
        }
        // Data never travels with an update, whatever name it has in the share.
        if (ClientDataFiles::isDataFile(source, program) || holdsDatabase(fd)) {
            log("A data file of the share, left out: " + source);
            ::close(fd);
            continue;
        }
        // The size of the open file: what is checked against the free space is what is copied.
        struct stat st
        {
        };
        if (::fstat(fd, &st) != 0) {
            log("Unable to copy " + source + " to " + target + ": " +
                QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            ++failures;
            continue;
        }
        // The target keeps its mode; a new one takes the source's (never a set-user or set-group bit).
        unsigned mode = unsigned(st.st_mode);
        struct stat old
        {
        };
        if (::fstatat(dirFd, encoded(name).constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode))
            mode = unsigned(old.st_mode);
        Copy c;
        c.source = source;
        c.target = target;
        c.name = name;
        c.fd = fd;
        c.size = qint64(st.st_size);
        c.mode = (mode | S_IRUSR | S_IWUSR) & 0777;
        total += c.size;
        copies.push_back(c);
    }
    // Each new file is written whole beside the old one: all of them must fit before one is copied.
    qint64 free = ShareFiles::freeSpace(s_dir);
    if (freeAtMost >= 0 && (free < 0 || freeAtMost < free))
        free = freeAtMost;
    if (free >= 0 && total > free) {
        log(QStringLiteral("The update needs %1 bytes but %2 are free in %3: nothing was replaced")
                .arg(total)
                .arg(free)
                .arg(s_dir));
        closeAll();
        return NoRoom;
    }
    if (!copies.empty() && !replaceAll(dirFd, copies))
        ++failures;
    closeAll();
    return failures ? CopyFailed : Done;
}
