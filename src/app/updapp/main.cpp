// The outside updater. Started by the program as it ends, with no arguments: it waits until the program's
// copy in this folder has ended (its single-instance lock is free), then replaces each file named in
// <program>.dat ("source, target" per line) and logs each copy to UpdApp.log. Every file is written
// beside its target and renamed into place, so a crash leaves the old file or the new one, never half of
// one. No data file (database, backup, journal, roster, log, control database, report) is ever written. It
// does not start the program again.
#include "platform/SingleInstance.h"
#include "server/ClientDataFiles.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

enum Exit { Done = 0, CopyFailed = 1, NoList = 2, StillRunning = 3 };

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

// Copies source over target through a file beside it; the target keeps its mode (a new one takes the
// source's).
bool replaceFile(const QString& source, const QString& target, QString* why)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = in.errorString();
        return false;
    }
    const QFileInfo old(target);
    const QFileDevice::Permissions mode = old.exists() ? old.permissions() : in.permissions();
    const QString temporary = target + ".updapp-new";
    QFile::remove(temporary);
    QFile out(temporary);
    bool ok = out.open(QIODevice::WriteOnly | QIODevice::NewOnly);
    while (ok && !in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        ok = !block.isEmpty() && out.write(block) == block.size();
    }
    ok = ok && out.flush() && ::fsync(out.handle()) == 0 && out.setPermissions(mode);
    if (ok && in.error() != QFileDevice::NoError)
        ok = false;
    *why = ok ? QString() : (out.error() != QFileDevice::NoError ? out.errorString() : in.errorString());
    out.close();
    if (ok &&
        std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
        *why = QStringLiteral("the new file cannot take the old one's name");
        ok = false;
    }
    if (!ok)
        QFile::remove(temporary);
    return ok;
}

// Data never travels with an update: neither a data file of the share nor one of this copy's, whatever the
// list says.
bool isDataFile(const QString& source, const QString& target)
{
    const QString program = QStringLiteral(MARVOLAN_PROGRAM_FILE);
    return ClientDataFiles::isDataFile(target, program) || ClientDataFiles::isDataFile(source, program);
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
    int failures = 0;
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
        if (isDataFile(source, target)) {
            log("Kept this copy's own data: " + target + " (not replaced by " + source + ")");
            continue;
        }
        QString why;
        if (replaceFile(source, target, &why)) {
            log("Copied " + source + " to " + target);
        } else {
            log("Unable to copy " + source + " to " + target + ": " + why);
            ++failures;
        }
    }
    return failures ? CopyFailed : Done;
}
