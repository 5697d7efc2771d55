/*
 * Runs the server window's two installations, new and update, each as a fixed chain of checks and
 * steps that stops at the first refusal or failure and always leaves through finish, which clears
 * the busy state and stores the code in gintAnswer. Both runs first check what the server
 * directory holds, ask for confirmation, fire runStarted, and let the SetupMediaCopy member count
 * and check the medium. They then copy the medium under the share's Setup folder together with the
 * program files, and repoint the control database. The update also compares the versions of the
 * server's program file and this program's, and upgrades the network database before anything is
 * copied. gstrNetworkDir, gstrMsgTitle and gintAnswer are globals shared with the copy and the
 * database code.
 */
#include "server/ServerInstallation.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "common/ShareFiles.h"
#include "data/modDatabase.h"
#include "framework/HelpFile.h"
#include "framework/modHelpDocs.h"
#include "server/ControlDatabaseRepoint.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Index of the product version text in gvarVersionInfo, which ReadVersionInfo fills.
constexpr int ProductVersionItem = 7;
// The help topic of the client installation instructions.
constexpr long ClientInstallationHelp = 101;
const QString crlf = QStringLiteral("\r\n");

// Runs a step that may retitle the program's boxes (a window's load, the control database's reopening);
// the run's later boxes keep the run's title.
template <typename Step> auto keepingTitle(Step&& step)
{
    // The title is copied before the step runs, and the guard puts it back on a normal return and
    // also when the step throws, so an AppError still leaves the run's title in place.
    const QString title = gstrMsgTitle;
    const auto restore = qScopeGuard([&title] { gstrMsgTitle = title; });
    return step();
}

QString withSlash(QString dir)
{
    // Paths below are joined straight onto the result, so they rely on the trailing slash; an
    // empty name comes back as "/".
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

// The database's version marker keeps the program's own form, "1.00.0001" (not "1.0.1").
QString versionMarker(qint32 number)
{
    // The major part is the millions, the minor part the next two digits, and the build the last
    // four: 1000001 gives 1, then 0 padded to "00", then 1 padded to "0001".
    return QStringLiteral("%1.%2.%3")
        .arg(number / 1000000)
        .arg(number / 10000 % 100, 2, 10, QChar('0'))
        .arg(number % 10000, 4, 10, QChar('0'));
}

} // namespace

// m_media reads the member m_hooks.status, not the moved-from parameter; this works because
// m_hooks is declared before m_media and so is already set.
ServerInstallation::ServerInstallation(Hooks hooks)
    : m_hooks(std::move(hooks)), m_media(SetupMediaCopy::Hooks{m_hooks.status, {}, {}})
{
    // When the window supplies a connected-users box, that box is wrapped so any title it sets is
    // put back before the run's next box.
    if (auto show = m_hooks.showConnectedUsers)
        m_hooks.showConnectedUsers = [show](std::function<LoggedUsers::Result()> source) {
            keepingTitle([&] { show(std::move(source)); });
        };
}

bool ServerInstallation::serverHoldsFiles() const
{
    // Folders do not count: a share holding only folders is empty. A link (to a folder, or dangling) does:
    // nothing is ever written through one.
    const QFileInfoList entries =
        QDir(m_serverDirectory)
            .entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // Hidden and system entries are listed too, so a share holding only a dot file still counts as
    // holding data; the first file or link found ends the scan.
    for (const QFileInfo& e : entries)
        if (e.isSymLink() || !e.isDir())
            return true;
    return false;
}

bool ServerInstallation::refuseLinkedFolders()
{
    // Every folder the copy will make is checked: Setup itself and, for each folder listed from
    // the medium, its place under Setup, found by cutting off the source directory's prefix; with
    // the medium at /media/cd/, the folder /media/cd/Docs maps to <share>Setup/Docs. The medium
    // must already have been listed.
    const QString share = withSlash(m_serverDirectory);
    QStringList folders{share + "Setup"};
    for (const QString& d : m_media.lstDirectories())
        folders << share + "Setup/" + d.mid(withSlash(gstrSourceDir).size());
    for (const QString& folder : folders) {
        const QString link = ShareFiles::linkBelow(share, folder);
        if (link.isEmpty())
            continue;
        // Only the first link found is named, and the busy state is cleared before the box
        // appears.
        services().feedback->setBusy(false);
        msgService().msgBox("The server directory holds a link where a folder of the installation goes:\r\n" +
                                link +
                                "\r\n\r\nA link is never followed. Nothing on the server was changed; remove "
                                "the link and run the installation again.",
                            Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
        return true;
    }
    return false;
}

int ServerInstallation::finish(int result)
{
    // Every exit of both runs comes through here, so the busy state is cleared and gintAnswer
    // always matches the returned code.
    services().feedback->setBusy(false);
    return gintAnswer = result;
}

void ServerInstallation::showFinalBox(const QString& text)
{
    // The status line gets the short completion text in gstrMessage, while the box shows the
    // longer text.
    if (m_hooks.status)
        m_hooks.status(gstrMessage);
    services().feedback->setBusy(false);
    // Help is offered where there is a help file to open, as the windows' Help menus are.
    if (gstrHelpFile.isEmpty())
        msgService().msgBox(text, Mb::OKOnly + Mb::Information, gstrMsgTitle);
    else
        msgService().msgBoxWithHelp(text, Mb::OKOnly + Mb::Information, gstrMsgTitle,
                                    [] { ShowHelpContext(ClientInstallationHelp); });
}

void ServerInstallation::readVersion(const QString& programFile, int slot)
{
    // The server's file (slot 0) is opened as every file of the share is: a link, a pipe or anything but a
    // regular file is read as no program (never followed, never waited on), and the copy replaces that entry
    // itself.
    QString why;
    // Only slot 0 is opened here; slot 1 goes to ReadVersionInfo with no handle (-1).
    const int fd = slot == 0 ? ShareFiles::openRegular(programFile, &why) : -1;
    if (slot == 0 && fd < 0) {
        struct stat st
        {
        };
        // lstat succeeds only when something exists at the path, so a missing server program
        // passes silently while a link or a special file is reported. In both cases the slot keeps
        // its earlier value (0 until a version is read), and a local version then compares as
        // newer.
        if (::lstat(QFile::encodeName(programFile).constData(), &st) == 0 && m_hooks.status)
            m_hooks.status("The program file '" + programFile + "' is not read (" + why +
                           "): it is replaced by this version's");
        return;
    }
    // The handle is closed here, after ReadVersionInfo has used it.
    ReadVersionInfo(programFile, 1, fd);
    if (fd >= 0)
        ::close(fd);
    const QString v = gvarVersionInfo[ProductVersionItem];
    // The item keeps its name when the file has no version block: the slot keeps its value.
    if (v.startsWith(QStringLiteral("ProductVersion")))
        return;
    // The text and the number are stored together, so the boxes and the comparisons always
    // describe the same version.
    mastrVersion[slot] = v;
    malngVersion[slot] = VersionToNumber(v);
}

int ServerInstallation::rtnNewInstallation()
{
    try {
        // A new installation needs a directory with no files; a share holding only empty folders
        // passes. On refusal the focus goes back to the directory field so it can be corrected.
        if (serverHoldsFiles()) {
            msgService().msgBox(
                "Server Directory contains data" + crlf +
                    "If you have already done a server installation, select the Server UPDATE "
                    "option." +
                    crlf + "If this is a new installation, either:" + crlf +
                    "     1) remove all data and folders; " + crlf +
                    "     2) specify another network location; -or-" + crlf +
                    "     3) contact Information Services to create a new directory",
                Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
            if (m_hooks.focusServerDirectory)
                m_hooks.focusServerDirectory();
            return finish(-1);
        }
        // DefaultButton1 makes Yes the default; any other answer ends the run as declined (-2).
        if (msgService().msgBox("You are about to create a new Server Installation for the " + gstrAppTitle +
                                    crlf + "Do you want to continue",
                                Mb::YesNo + Mb::Question + Mb::DefaultButton1, gstrMsgTitle) != Mb::Yes)
            return finish(-2);
        // runStarted fires only after the operator agreed. DetermineDiskCount and
        // refuseLinkedFolders show their own boxes, so the run just returns -1 when either
        // refuses.
        if (m_hooks.runStarted)
            m_hooks.runStarted();
        // The medium is checked before anything on the server changes.
        if (m_media.DetermineDiskCount() < 1 || refuseLinkedFolders())
            return finish(-1);
        // gstrNetworkDir is set only after the checks have passed, because the copy and
        // UpdateControlDB read it.
        gstrNetworkDir = withSlash(m_serverDirectory);
        // makeFolder returns an empty text on success and the reason otherwise; Setup is made
        // before the copy writes below it.
        const QString why = ShareFiles::makeFolder(gstrNetworkDir, gstrNetworkDir + "Setup");
        if (!why.isEmpty()) {
            services().feedback->setBusy(false);
            msgService().msgBox("The server directory cannot be used: " + why +
                                    ".\r\nNothing was copied to the server.",
                                Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
            return finish(-1);
        }
        // CopyDiskFiles returns 0, -1 or Mb::Yes when the operator gives up at a disk prompt, and
        // the run passes that code on unchanged.
        const int copied = m_media.CopyDiskFiles(false);
        if (copied != 0)
            return finish(copied);
        // UpdateControlDB may retitle the boxes, so it runs under keepingTitle; any nonzero result
        // ends the run with that code.
        const int repointed = keepingTitle([] { return UpdateControlDB(gstrNetworkDir); });
        if (repointed != 0)
            return finish(repointed);
        gstrMessage = QStringLiteral("Server Installation is complete!");
        showFinalBox(gstrMessage + crlf + "Please refer to HELP for Client Installation Instructions" + crlf);
        return finish(0);
    } catch (const AppError& e) {
        // An AppError thrown by any step is reported under this run's name.
        ReportUnexpectedError(QStringLiteral("rtnNewInstallation"), e);
    }
}

int ServerInstallation::rtnUpdateInstallation()
{
    try {
        // The update refuses an empty directory, the mirror image of the new run's check.
        if (!serverHoldsFiles()) {
            msgService().msgBox("Server Directory contains no data!" + crlf +
                                    "Please specify the correct Network Location" + crlf + "-or-" + crlf +
                                    "Select the New Server installation option." + crlf,
                                Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
            if (m_hooks.focusServerDirectory)
                m_hooks.focusServerDirectory();
            return finish(-1);
        }
        // Slot 0 holds the server's copy and slot 1 the copy this program runs from; their numbers
        // choose one of the three branches below.
        readVersion(withSlash(m_serverDirectory) + gstrEXEName, 0);
        readVersion(gstrAppPath + gstrEXEName, 1);
        // Equal versions ask before re-installing, with No as the default (DefaultButton2). A
        // server version higher than ours is refused, e.g. 2000000 on the server against 1990000
        // here. A lower server version goes on.
        if (malngVersion[0] == malngVersion[1]) {
            if (msgService().msgBox("Version " + versionMarker(malngVersion[0]) +
                                        " has already been installed on the Server!" + crlf +
                                        "Do you wish to re-install the software anyway?",
                                    Mb::YesNo + Mb::Question + Mb::DefaultButton2, gstrMsgTitle) != Mb::Yes)
                return finish(-2);
        } else if (malngVersion[0] > malngVersion[1]) {
            msgService().msgBox(
                "Version " + versionMarker(malngVersion[0]) + " is been installed on the Server" + crlf +
                    "You are attempting to update the Server with version " + versionMarker(malngVersion[1]) +
                    crlf +
                    "You must update the application on your system before attempting a Server "
                    "Installation!",
                Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
            return finish(-2);
        }
        const QString newVersion = versionMarker(malngVersion[1]);
        if (msgService().msgBox("You are about to update your Server Installation for the " + gstrAppTitle +
                                    " to version " + newVersion + crlf + "Do you want to continue",
                                Mb::YesNo + Mb::Question + Mb::DefaultButton1, gstrMsgTitle) != Mb::Yes)
            return finish(-2);
        if (m_hooks.runStarted)
            m_hooks.runStarted();
        // The update works on the directory it checked, and reads the medium before the database changes.
        gstrNetworkDir = withSlash(m_serverDirectory);
        // fitsOnServer(true) measures the medium and the update's program files against the
        // server's free space before the database is touched.
        if (m_media.DetermineDiskCount() < 1 || refuseLinkedFolders() || !m_media.fitsOnServer(true))
            return finish(-1);

        // The upgrade gets the status and connected-users hooks and reads the server directory
        // through the lambda each time it needs it.
        NetworkDatabaseUpgrade upgrade(NetworkDatabaseUpgrade::Hooks{
            m_hooks.status, m_hooks.showConnectedUsers, [this] { return m_serverDirectory; }});
        upgrade.UpdateNetworkDatabase(versionMarker(malngVersion[1]));
        // UpdateNetworkDatabase reports through gintAnswer rather than a return value; any nonzero
        // answer stops the run before any file is copied.
        if (gintAnswer != 0)
            return finish(-1);
        // true selects the update's set of program files, the same set that fitsOnServer measured.
        const int copied = m_media.CopyDiskFiles(true);
        if (copied != 0)
            return finish(copied);
        const int repointed = keepingTitle([] { return UpdateControlDB(gstrNetworkDir); });
        if (repointed != 0)
            return finish(repointed);
        gstrMessage = QStringLiteral("Server Installation Update is complete!");
        showFinalBox(
            gstrMessage + crlf + "Please refer to HELP for Client Installation Instructions" + crlf +
            "Be sure to select 'Use Network Database' from the 'Database' pull-down menu to make use of the "
            "Network database");
        return finish(0);
    } catch (const AppError& e) {
        ReportUnexpectedError(QStringLiteral("rtnUpdateInstallation"), e);
    }
}
