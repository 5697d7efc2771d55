#include "server/modUpdate.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "common/ShareFiles.h"
#include "common/modShellUtl.h"
#include "data/ConnectionRoster.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "server/ClientDataFiles.h"
#include "server/UpdateFolderRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::function<int(const QString&, int)> s_accessCheck;

int accessResult(const QString& path, int mode)
{
    if (s_accessCheck)
        return s_accessCheck(path, mode);
    return ::access(QFile::encodeName(path).constData(), mode) == 0 ? 0 : errno;
}

// A path under folder whose parts may differ in letter case from the names on disk.
QString findPathIgnoringCase(const QString& folder, const QStringList& parts)
{
    QString path = folder;
    for (const QString& part : parts) {
        const QString found = modUpdate::findIgnoringCase(path, part);
        if (found.isEmpty())
            return {};
        path = found + "/";
    }
    path.chop(1);
    return QFileInfo(path).isFile() ? path : QString();
}

// The live database with the files that travel with it, when it lies in the network directory.
QStringList liveDatabaseFiles(const QString& networkDir)
{
    const QString db = QDir::cleanPath(modDatabase::databaseFile(gstrDBConnect));
    if (modDatabase::databaseFile(gstrDBConnect).isEmpty() ||
        QDir::cleanPath(QFileInfo(db).absolutePath()) != QDir::cleanPath(networkDir))
        return {};
    return {db, db + "-journal", ConnectionRoster::rosterFile(db)};
}

void writeFileList(const QString& path, const QStringList& lines)
{
    QSaveFile out(path);
    const QByteArray text = (lines.join("\r\n") + "\r\n").toUtf8();
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw AppError(75, "Path/File access error: " + path);
}

// Where this copy takes its update from: the folder of a shared database file (one outside the copy's own
// folder); on a server database the folder its control database records (every member writes the
// database's UpdateAppDir: it is recorded only when none is, from the first installation the copy meets,
// and a different one is refused, *refused naming both); else the user's NDIR. A setting left from another
// installation never wins over what the database in use says.
QString updateSource(QString* refused)
{
    const QString db = modDatabase::databaseFile(gstrDBConnect);
    if (QDir::isAbsolutePath(db)) {
        const QString folder = QFileInfo(db).absolutePath();
        if (QDir::cleanPath(folder) != QDir::cleanPath(gstrAppPath))
            return folder;
        if (QDir::isAbsolutePath(gstrUpdateAppDir))
            return gstrUpdateAppDir;
    } else {
        const QString control = UpdateFolderRecord::controlFile();
        QString why;
        const QString recorded = UpdateFolderRecord::read(control, &why);
        const QString named = QDir::isAbsolutePath(gstrUpdateAppDir) ? gstrUpdateAppDir : QString();
        if (!recorded.isEmpty() && !named.isEmpty() && QDir::cleanPath(recorded) != QDir::cleanPath(named)) {
            WriteLog("Update folder refused: the database names " + named + ", this copy updates from " +
                     recorded);
            *refused =
                "the database names " + named +
                " as the folder of the shared installation, but this copy takes its updates only from " +
                recorded + ", the folder recorded in its control database " + control + ".";
            return {};
        }
        if (!recorded.isEmpty())
            return recorded;
        if (!named.isEmpty()) {
            // The first installation this copy meets: from now on the only one it updates from.
            if (why.isEmpty())
                why = UpdateFolderRecord::write(control, named);
            if (!why.isEmpty()) {
                WriteLog("Update folder not recorded: " + why);
                *refused = "the folder " + named +
                           " that the database names as the shared installation's cannot be recorded as "
                           "this copy's own (" +
                           why + ").";
                return {};
            }
            WriteLog("Update folder recorded: " + named + " in " + control);
            return named;
        }
    }
    if (!gstrNetworkDir.isEmpty())
        return gstrNetworkDir; // the start-up's: the server installation's folder on a server database
    const QString stored = GetSetting(gstrEXEName, "Directories", "NDIR");
    return stored.isEmpty() ? GetSetting(gstrEXEName, "Directories", "NDir") : stored;
}

[[noreturn]] void handOff(const QString& program, int windowStyle)
{
    CloseAll();
    CloseMainDatabase();
    ShellAndWait(program, {}, windowStyle, 1);
    services().terminator->end(ExitCause::UpdateHandOff);
    std::abort(); // the terminator never returns
}

// A regular file of one name, opened as the updater will open it.
bool isPlainFile(const QString& path)
{
    QString why;
    const int fd = ShareFiles::openRegular(path, &why, true);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Why the updater would refuse a program file of the share ("" when it would not): its folder reached from
// / as the updater reaches it. The updater checks again, on the file it copies: this is to tell the user,
// not to guard.
QString shareFileRefusal(const QString& path)
{
    const QFileInfo info(path);
    QString why;
    const int folder = ShareFiles::openStart(info.absolutePath(), &why);
    if (folder < 0)
        return why;
    const int fd = ShareFiles::openRegularAt(folder, info.fileName(), &why, true);
    if (fd >= 0) {
        why = ShareFiles::programFileRefusal(fd, folder);
        ::close(fd);
    }
    ::close(folder);
    return why;
}

// Why the set-up program at setup may not be run ("" when it may): it is checked as a program file of the
// installation (root's or the installation folder's owner's, written by no one else), and its folder,
// reached from / by handles, and every folder on the way may be written by none but root and their owners.
QString setupRefusal(const QString& setup, const QString& networkDir)
{
    QString why;
    const int share = ShareFiles::openStart(networkDir, &why);
    if (share < 0)
        return why;
    const QFileInfo info(setup);
    const int folder = ShareFiles::openStart(info.absolutePath(), &why);
    struct stat dir
    {
    };
    if (folder >= 0 && ::fstat(folder, &dir) != 0)
        why = QString::fromLocal8Bit(std::strerror(errno));
    else if (folder >= 0 && (dir.st_mode & (S_IWGRP | S_IWOTH)))
        why = "'" + info.absolutePath() + "' may be written by others than root and its owner";
    const int fd =
        folder < 0 || !why.isEmpty() ? -1 : ShareFiles::openRegularAt(folder, info.fileName(), &why, true);
    if (fd >= 0) {
        // The owner the file is held to is the installation folder's.
        why = ShareFiles::programFileRefusal(fd, share);
        ::close(fd);
    }
    if (folder >= 0)
        ::close(folder);
    ::close(share);
    return why;
}

} // namespace

QString modUpdate::findIgnoringCase(const QString& folder, const QString& name)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return {};
    const QString exact = QDir(folder).filePath(name);
    if (QFileInfo::exists(exact))
        return exact;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& f : entries) {
        if (f.fileName().compare(name, Qt::CaseInsensitive) == 0)
            return f.absoluteFilePath();
    }
    return {};
}

QStringList modUpdate::updaterFileList(const QString& networkDir, const QString& networkProgram,
                                       const QString& appPath, const QString& exeName,
                                       const QStringList& excluded)
{
    if (accessResult(networkDir, R_OK | X_OK) != 0)
        throw AppError(75, "Path/File access error: " + networkDir);
    QStringList lines{networkProgram + ", " + appPath + exeName};
    // Only program files, each a regular file with no other name: a link or a hard link planted in the
    // share could hand any file (the share's database, the system's password files) to every client.
    const QFileInfoList files = QDir(networkDir).entryInfoList(QDir::Files | QDir::System, QDir::Name);
    for (const QFileInfo& f : files) {
        const QString name = f.fileName();
        if (name.compare(exeName, Qt::CaseInsensitive) == 0 ||
            excluded.contains(QDir::cleanPath(f.absoluteFilePath())) ||
            !ShareFiles::isProgramFile(name, exeName, false) || !isPlainFile(f.absoluteFilePath()) ||
            ClientDataFiles::isDataFile(f.absoluteFilePath(), exeName))
            continue;
        // The updater splits a line at ", ": such names cannot be listed.
        if (name.contains(", ") || name.contains('\n') || name.contains('\r'))
            continue;
        lines << networkDir + name + ", " + appPath + name;
    }
    return lines;
}

void modUpdate::setAccessCheck(std::function<int(const QString&, int)> check)
{
    s_accessCheck = std::move(check);
}

void modUpdate::reset()
{
    s_accessCheck = nullptr;
}

void UpdateApplication(int fullInstall)
{
    try {
        const QString exe = gstrEXEName;
        const QString closing = "Contact Information Services if " + exe + " fails to start properly" + "\n" +
                                exe + " is terminating";
        QString refused;
        gstrNetworkDir = updateSource(&refused);
        if (!refused.isEmpty()) {
            gstrMessage = exe + " cannot be updated: " + refused + "\n\n" +
                          "This copy keeps its own program. When the administrator moved the installation, "
                          "point this copy at the new folder with marvolan-setup --update-dir." +
                          "\n\n" + closing;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return;
        }
        // An unknown directory stays empty rather than becoming the root folder.
        if (!gstrNetworkDir.isEmpty() && !gstrNetworkDir.endsWith('/'))
            gstrNetworkDir += '/';
        const QString networkProgram = modUpdate::findIgnoringCase(gstrNetworkDir, exe);
        const QString updater = gstrAppPath + "UpdApp.exe";
        if (fullInstall == 0 && isPlainFile(networkProgram) && QFileInfo(updater).isFile()) {
            const QStringList lines = modUpdate::updaterFileList(gstrNetworkDir, networkProgram, gstrAppPath,
                                                                 exe, liveDatabaseFiles(gstrNetworkDir));
            // A program file the updater would refuse stops the update: the copy keeps its own program.
            for (const QString& line : lines) {
                const QString source = line.left(line.indexOf(", "));
                const QString why = shareFileRefusal(source);
                if (why.isEmpty())
                    continue;
                WriteLog("Update refused: " + source + ": " + why);
                gstrMessage = exe + " cannot be updated: the program file " + source +
                              " of the shared installation is not installed (" + why + ")." + "\n\n" +
                              "This copy keeps its own program. Ask the administrator to run the server "
                              "update again." +
                              "\n\n" + closing;
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
                return;
            }
            gstrMessage = exe + " will be updated to the current version automatically." + "\n" +
                          "Re-run the application to use the new program version." + "\n\n" + closing;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
            writeFileList(gstrAppPath + exe + ".dat", lines);
            handOff(updater, WindowStyle::NormalFocus);
        }
        if (fullInstall == 0 && !isPlainFile(networkProgram)) {
            // A revision takes the share's program: one missing (or hidden) is told, never a set-up offered.
            gstrMessage = exe + " cannot be updated: the program file " + gstrNetworkDir + exe +
                          " of the shared installation is missing or is not a file." + "\n\n" +
                          "This copy keeps its own program. Ask the administrator to run the server update "
                          "again." +
                          "\n\n" + closing;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return;
        }
        QString setup = findPathIgnoringCase(gstrNetworkDir, {"Setup", "Disk1", "Setup.exe"});
        if (setup.isEmpty())
            setup = findPathIgnoringCase(gstrNetworkDir, {"Setup", "Setup.exe"});
        if (setup.isEmpty()) {
            gstrMessage = "Unable to locate the Setup Installation file at '" + gstrNetworkDir +
                          "Setup/Setup.exe" + "'." + "\n" + "A full installation must be done manually.";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
            return;
        }
        if (const QString why = setupRefusal(setup, gstrNetworkDir); !why.isEmpty()) {
            WriteLog("Set-up refused: " + setup + ": " + why);
            gstrMessage = "The set-up program " + setup + " of the shared installation is not run (" + why +
                          ")." + "\n" + "A full installation must be done manually." + "\n\n" + closing;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return;
        }
        gstrMessage = QString("Respond 'YES' to run Install Shield to re-install the application for you.") +
                      "\n" + "-or-" + "\n" + "Respond 'NO' to skip the installation process" + "\n\n" +
                      "You may re-run " + exe + " after the new installation is complete." + "\n\n" + closing;
        gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::DefaultButton1, gstrMsgTitle);
        if (gintAnswer == Mb::Yes)
            handOff(setup, WindowStyle::MinimizedFocus);
    } catch (const AppError& e) {
        ReportUnexpectedError("UpdateApplication", e);
    }
}

void InstallUpdateHook()
{
    modDatabaseStatus::hooks().updateApplication = UpdateApplication;
}

MARVOLAN_REGISTER_RESET(modUpdate::reset)
