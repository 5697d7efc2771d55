// The outside updater. Started by the program as it ends, with no arguments: it waits until the program's
// copy in this folder has ended (its single-instance lock is free), then replaces each file named in
// <program>.dat ("source, target" per line) and logs each copy to UpdApp.log. Only program files travel
// (by name, as the server installation chooses them), each opened without following a link or blocking,
// required to be a regular file of one name, of root or of its folder's owner and written by no one else
// (checked on the open file); a file refused stops the whole update before anything is written. The sizes
// of the open files, together, are checked against the free space before anything is copied, and no more
// than those sizes is ever read. Every new file is written whole beside its target first; only once all
// are written are they renamed into place under a journal (UpdateJournal), so an update is all or nothing
// even when the updater is killed: the next run, or the program's next start, finishes or undoes it and
// removes what it left. No data file (database, backup, journal, roster, log, control database, report) is
// ever written. The whole run is bounded: it never holds the folder's lock for ever. It does not start the
// program again.
#include "common/ShareFiles.h"
#include "platform/SingleInstance.h"
#include "server/ClientDataFiles.h"
#include "server/UpdateJournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

enum Exit { Done = 0, CopyFailed = 1, NoList = 2, StillRunning = 3, NoRoom = 4 };

// Copying a few program files takes seconds; a share that stops answering must not keep the lock.
constexpr unsigned CopyBoundSeconds = 600;

QString s_dir;
// Tests only: see installStepHook.
UpdateJournal::StepHook s_step = [](const QString&) { return true; };

void log(const QString& text)
{
    UpdateJournal::appendToLog(s_dir, text);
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
};

qint64 optionValue(const QStringList& args, const QString& name, qint64 otherwise)
{
    const qsizetype at = args.indexOf(name);
    return at > 0 && at + 1 < args.size() ? args[at + 1].toLongLong() : otherwise;
}

// Writes every new file beside its target; any failure removes what was written. Then the journal's
// rename phase: all files placed, or every file put back.
bool replaceAll(int dir, std::vector<Copy>& copies)
{
    std::vector<UpdateJournal::File> files;
    UpdateJournal journal(dir, QStringLiteral(MARVOLAN_PROGRAM_FILE), [](const QString& t) { log(t); });
    for (const Copy& c : copies) {
        UpdateJournal::File f;
        f.name = c.name;
        f.source = c.source;
        f.target = c.target;
        errno = EIO;
        const QString why = s_step("write " + c.name)
                                ? ShareFiles::writeBeside(dir, c.name, c.fd, c.size, c.mode, &f.made)
                                : QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty()) {
            log("Unable to copy " + c.source + " to " + c.target + ": " + why + "; nothing was replaced");
            journal.discard(files);
            return false;
        }
        files.push_back(f);
    }
    return journal.replace(files);
}

// The steps of a run, numbered from 1, for tests: one can be made to fail, to stop the updater (SIGSTOP)
// or to kill it (SIGKILL) just before it is taken.
void installStepHook(const QList<qint64>& failAt, qint64 stopAt, qint64 killAt)
{
    if (failAt.isEmpty() && stopAt < 0 && killAt < 0)
        return;
    s_step = [failAt, stopAt, killAt](const QString& step) {
        static qint64 count = 0;
        ++count;
        std::fprintf(stderr, "step %lld: %s\n", static_cast<long long>(count), qPrintable(step));
        std::fflush(stderr);
        if (count == killAt)
            std::raise(SIGKILL);
        if (count == stopAt)
            std::raise(SIGSTOP);
        return !failAt.contains(count);
    };
    UpdateJournal::setStepHook(s_step);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    s_dir = QCoreApplication::applicationDirPath() + "/";
    // The program never passes these; tests shorten the wait and the bound, make the free space smaller,
    // and fail, stop or kill the updater at a step.
    const QStringList args = app.arguments();
    const int waitMs = int(optionValue(args, "--wait-ms", 60000));
    const unsigned bound = unsigned(optionValue(args, "--bound-s", CopyBoundSeconds));
    const qint64 freeAtMost = optionValue(args, "--free-bytes", -1);
    QList<qint64> failAt;
    if (const qsizetype at = args.indexOf("--fail-at"); at > 0 && at + 1 < args.size())
        for (const QString& n : args[at + 1].split(','))
            failAt << n.toLongLong();
    installStepHook(failAt, optionValue(args, "--stop-at", -1), optionValue(args, "--kill-at", -1));

    // A bound on the whole run: the lock ends with the process, so the program can start again.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(unsigned(waitMs / 1000) + bound);
    SingleInstance lock(s_dir);
    if (!waitForProgramEnd(lock, waitMs)) {
        log("The program is still running: nothing was replaced");
        return StillRunning;
    }
    const int dirFd = ::open(encoded(s_dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        log("Cannot open " + s_dir + ": " + QString::fromLocal8Bit(std::strerror(errno)));
        return CopyFailed;
    }
    const QString program = QStringLiteral(MARVOLAN_PROGRAM_FILE);
    // An update cut short is finished or undone before anything else: never a second update over a mix.
    if (!UpdateJournal(dirFd, program, [](const QString& t) { log(t); }).recover()) {
        log("An earlier update could not be finished or undone: nothing was replaced");
        ::close(dirFd);
        return CopyFailed;
    }
    const QString listPath = s_dir + MARVOLAN_PROGRAM_FILE + ".dat";
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly)) {
        log("No file list at " + listPath);
        ::close(dirFd);
        return NoList;
    }
    const QString dir = QDir::cleanPath(s_dir);
    int failures = 0;
    bool refused = false;
    std::vector<Copy> copies;
    // The folders the files come from, open: a file's owner is checked against its folder's.
    std::map<QString, int> folders;
    const auto closeAll = [&copies, &folders, dirFd] {
        for (const Copy& c : copies)
            ::close(c.fd);
        copies.clear();
        for (const auto& [path, fd] : folders)
            ::close(fd);
        folders.clear();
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
        if (source.isEmpty() || QDir::isRelativePath(target) || QDir::isRelativePath(source) ||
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
        const QString from = QFileInfo(source).absolutePath();
        QString why;
        // Reached from / by handles: a folder above it swapped for a link cannot hand over another folder,
        // whose owner would then vouch for its own files.
        int folder = -1;
        if (const auto known = folders.find(from); known != folders.end())
            folder = known->second;
        else if ((folder = ShareFiles::openStart(from, &why)) >= 0)
            folders.emplace(from, folder);
        const int fd =
            folder < 0 ? -1 : ShareFiles::openRegularAt(folder, QFileInfo(source).fileName(), &why, true);
        // Whatever is refused stops the whole update: a part of one is a program nobody made.
        if (fd < 0) {
            log("Refused " + source + ": " + why);
            refused = true;
            continue;
        }
        // Data never travels with an update, whatever name it has in the share.
        if (ClientDataFiles::isDataFile(source, program) || holdsDatabase(fd)) {
            log("A data file of the share, left out: " + source);
            ::close(fd);
            continue;
        }
        errno = EIO;
        // The owner and the mode of the file that is copied, not of what the name holds now: anyone who can
        // write the folder can rename another file over it at any time.
        why = s_step("check " + name) ? ShareFiles::programFileRefusal(fd, folder)
                                      : QString::fromLocal8Bit(std::strerror(errno));
        // The size of the open file: what is checked against the free space is what is copied.
        struct stat st
        {
        };
        if (why.isEmpty() && ::fstat(fd, &st) != 0)
            why = QString::fromLocal8Bit(std::strerror(errno));
        if (!why.isEmpty()) {
            log("Refused " + source + ": " + why);
            ::close(fd);
            refused = true;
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
    if (refused) {
        log("A file of the update was refused: nothing was replaced, this copy keeps its own program");
        closeAll();
        return CopyFailed;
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
