#include "server/CarriedCompanions.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "server/UpdateJournal.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each start's check ends with a line holding this: what an update copied in before it is dealt with.
const QLatin1String kChecked("before any database was opened");
// An updater's log grows by a few lines per update; a larger one is read from its end.
constexpr qint64 kMaxLogBytes = 4 << 20;

bool isCompanionName(const QString& name)
{
    for (const char* suffix : {"-wal", "-shm", "-journal", "-writers"})
        if (name.size() > qsizetype(std::strlen(suffix)) && name.endsWith(QLatin1String(suffix)))
            return true;
    return false;
}

// The name in folder of the target of an updater's "Copied <source> to <target>" line ("" for another
// line or a target elsewhere). A source may hold " to " itself: the target is what follows one of them.
QString copiedName(const QString& text, const QString& folder)
{
    static const QLatin1String kCopied("Copied ");
    if (!text.startsWith(kCopied))
        return {};
    for (qsizetype at = text.indexOf(" to ", kCopied.size()); at >= 0; at = text.indexOf(" to ", at + 1)) {
        const QString target = text.mid(at + 4);
        const QFileInfo info(target);
        if (QDir::isAbsolutePath(target) && !target.endsWith('/') &&
            QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(folder))
            return info.fileName();
    }
    return {};
}

// The names of the files UpdApp.log in folder lists as copied into it since the last start's check.
QStringList copiedIn(const QString& folder)
{
    QFile log(folder + "UpdApp.log");
    if (!log.open(QIODevice::ReadOnly))
        return {};
    if (log.size() > kMaxLogBytes)
        log.seek(log.size() - kMaxLogBytes);
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    QStringList names;
    for (const QString& line : lines) {
        // "MM/dd/yyyy hh:mm:ss  text"
        const qsizetype text = line.indexOf(QLatin1String("  "));
        if (text < 0)
            continue;
        const QString said = line.mid(text + 2).trimmed();
        if (said.contains(kChecked)) {
            names.clear();
            continue;
        }
        const QString name = copiedName(said, folder);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

} // namespace

void CarriedCompanions::moveAside(const QString& folder)
{
    const QStringList copied = copiedIn(folder);
    // Nothing copied in since the last check: nothing to check now.
    if (copied.isEmpty())
        return;
    QStringList listed;
    for (const QString& name : copied)
        if (isCompanionName(name))
            listed << name;
    const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QStringList moved;
    QStringList stuck;
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    for (const QString& name : listed) {
        struct stat st
        {
        };
        if (dir >= 0 && ::fstatat(dir, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT)
            continue; // gone since: nothing to replay
        // The entry itself, a link included, under a new name that replaces nothing.
        int error = dir < 0 ? errno : EEXIST;
        QString aside;
        for (int n = 0; error == EEXIST && n < 100; ++n) {
            aside = name + ".carried-in-" + stamp + (n ? QStringLiteral("-%1").arg(n) : QString());
            error = ::renameat2(dir, QFile::encodeName(name).constData(), dir,
                                QFile::encodeName(aside).constData(), RENAME_NOREPLACE) == 0
                        ? 0
                        : errno;
        }
        if (error != 0)
            stuck << folder + name + " (" + QString::fromLocal8Bit(std::strerror(error)) + ")";
        else
            moved << folder + name + " as " + aside;
    }
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    if (!stuck.isEmpty()) {
        // No check line: the next start tries again, before a database is opened.
        const QString text =
            "Files of another database that the update copied in could not be moved aside: " +
            stuck.join(", ") + ". Remove them, then start " + gstrEXEName + " again.";
        UpdateJournal::appendToLog(folder, text);
        WriteLog(text);
        msgService().msgBox(text, Mb::OKOnly | Mb::Critical, gstrAppTitle);
        services().terminator->end(ExitCause::DatabaseUnavailable);
    }
    if (moved.isEmpty()) {
        UpdateJournal::appendToLog(folder, "No file of a database was copied in by the update, checked " +
                                               QString(kChecked));
        return;
    }
    const QString text = "Files of another database that the update copied in were moved aside " +
                         QString(kChecked) + ": " + moved.join(", ");
    UpdateJournal::appendToLog(folder, text);
    WriteLog(text);
    msgService().msgBox(text + ".\n\nThey belong to the database they were copied from; this copy's own "
                               "databases are opened without them.",
                        Mb::OKOnly | Mb::Information, gstrAppTitle);
}
