// The outside updater. Started by the program as it ends, with no arguments: it waits until the program's
// copy in this folder has ended (its single-instance lock is free), then replaces each file named in
// <program>.dat ("source, target" per line) and logs each copy to UpdApp.log. Only program files travel
// (by name, as the server installation chooses them), each opened without following a link or blocking and
// required to be a regular file of one name; their total size is checked against the free space before
// anything is copied. Every file is written beside its target and renamed into place, so a crash leaves the
// old file or the new one, never half of one. No data file (database, backup, journal, roster, log, control
// database, report) is ever written. The whole run is bounded: it never holds the folder's lock for ever.
// It does not start the program again.
#include "common/ShareFiles.h"
#include "platform/SingleInstance.h"
#include "server/ClientDataFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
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

// Copies the open source over target through a file beside it; the target keeps its mode (a new one takes
// the source's).
bool replaceFile(int source, const QString& target, QString* why)
{
    struct stat st
    {
    };
    unsigned mode = ::fstat(source, &st) == 0 ? unsigned(st.st_mode) : 0755u;
    struct stat old
    {
    };
    if (::lstat(QFile::encodeName(target).constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = unsigned(old.st_mode);
    *why = ShareFiles::replaceFrom(source, target, mode | S_IRUSR | S_IWUSR);
    return why->isEmpty();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    s_dir = QCoreApplication::applicationDirPath() + "/";
    // The program never passes the wait; tests shorten it.
    int waitMs = 60000;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--wait-ms");
    if (at > 0 && at + 1 < args.size())
        waitMs = args[at + 1].toInt();

    // A bound on the whole run: the lock ends with the process, so the program can start again.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(unsigned(waitMs / 1000) + CopyBoundSeconds);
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
    const QString dir = QDir::cleanPath(s_dir);
    const QString program = QStringLiteral(MARVOLAN_PROGRAM_FILE);
    int failures = 0;
    struct Copy
    {
        QString source;
        QString target;
        int fd;
    };
    std::vector<Copy> copies;
    const auto closeAll = [&copies] {
        for (const Copy& c : copies)
            ::close(c.fd);
        copies.clear();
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
        QString why;
        const int fd = ShareFiles::openRegular(source, &why, true);
        if (fd < 0) {
            log("Unable to copy " + source + " to " + target + ": " + why);
            ++failures;
            continue;
        }
        // Data never travels with an update, whatever name it has in the share.
        if (ClientDataFiles::isDataFile(source, program)) {
            log("A data file of the share, left out: " + source);
            ::close(fd);
            continue;
        }
        total += ShareFiles::sizeOf(source);
        copies.push_back({source, target, fd});
    }
    // Each new file is written whole beside the old one: all of them must fit before one is copied.
    const qint64 free = ShareFiles::freeSpace(s_dir);
    if (free >= 0 && total > free) {
        log(QStringLiteral("The update needs %1 bytes but %2 are free in %3: nothing was replaced")
                .arg(total)
                .arg(free)
                .arg(s_dir));
        closeAll();
        return NoRoom;
    }
    for (const Copy& c : copies) {
        QString why;
        if (replaceFile(c.fd, c.target, &why)) {
            log("Copied " + c.source + " to " + c.target);
        } else {
            log("Unable to copy " + c.source + " to " + c.target + ": " + why);
            ++failures;
        }
    }
    closeAll();
    return failures ? CopyFailed : Done;
}
