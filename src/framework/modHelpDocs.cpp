/*
 * Opens help files, the user manual, other documents of the program directory and web links
 * through the process service, telling the user by message box whenever nothing can be shown. Help
 * always goes through showHelpFile, which opens the whole file: no context or topic reaches the
 * viewer. Each message is also left in gstrMessage, and the box's answer in gintAnswer.
 */
#include "framework/modHelpDocs.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modShellUtl.h"
#include "framework/HelpFile.h"
#include "framework/modPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {
// Help asked for where none can be shown says why, rather than nothing at all.
void noHelpFile()
{
    gstrMessage =
        "Help is not available: no help file (" + gstrEXEName + ".chm) was found in the program folder.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
}

void showHelpFile()
{
    if (gstrHelpFile.isEmpty()) {
        noHelpFile();
        return;
    }
    // A .hlp ending stops here with its own message; any other file, .chm included, goes to the
    // desktop's default program.
    if (gstrHelpFile.endsWith(".hlp", Qt::CaseInsensitive)) {
        gstrMessage =
            "The help file '" + gstrHelpFile + "' is a WinHelp file, which cannot be shown on this system.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        return;
    }
    if (!services().processes->openDocument(gstrHelpFile)) {
        gstrMessage = "The help file '" + gstrHelpFile +
                      "' could not be opened.\nNo program to show it is installed on this system.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    }
}
} // namespace

void rtnHelpContents(const QString&)
{
    showHelpFile();
}

void ShowHelpContext(long lngContextID)
{
    if (lngContextID == 0)
        return;
    // Beyond 0, the context id only gates: a help file whose name contains neither .hlp nor .chm
    // leads to nothing at all, with no message.
    if (gstrHelpFile.isEmpty())
        noHelpFile();
    else if (gstrHelpFile.contains(".hlp", Qt::CaseInsensitive) ||
             gstrHelpFile.contains(".chm", Qt::CaseInsensitive))
        showHelpFile();
}

void OpenLink(const QString& strTarget)
{
    const QString target = strTarget.trimmed();
    if (target.isEmpty()) {
        // The second web item shows whatever the settings hold: without an address it says so.
        gstrMessage = "No web address is set for this link.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        return;
    }
    const QUrl url(target);
    bool opened = false;
    // A one-letter scheme is read as a drive: "C:\docs\a.pdf" parses with scheme "c" and goes on
    // to the file check.
    if (!url.scheme().isEmpty() && url.scheme().size() > 1) {
        opened = services().processes->openUrl(target);
    } else if (QFileInfo::exists(target)) {
        opened = services().processes->openDocument(target);
    } else {
        // A web address written without its scheme ("www.example.com").
        opened = services().processes->openUrl(QUrl::fromUserInput(target).toString());
    }
    // A failed open shows this message whichever branch was taken.
    if (!opened) {
        gstrMessage =
            "The link '" + target +
            "' could not be opened.\nNo web browser or program to open it is installed on this system.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    }
}

QString userManualPath()
{
    return findFileAnyCase(gstrAppPath, gstrEXEName, ".PDF");
}

void OpenDocument(const QString& strFile)
{
    // strFile is appended to gstrAppPath as it is, with no separator added.
    QString path = gstrAppPath + strFile;
    // Only documents of the program directory are opened.
    const QString dir = QDir(gstrAppPath).absolutePath();
    const QFileInfo wanted(path);
    // The file counts as inside when its folder's absolute path starts with the program folder and
    // strFile has no ".."; otherwise the not-found message appears.
    const bool inside = QDir(wanted.absolutePath()).absolutePath().startsWith(dir) && !strFile.contains("..");
    QString found;
    if (inside) {
        const QFileInfo fi(path);
        const QString ext = fi.suffix().isEmpty() ? QString() : "." + fi.suffix();
        // "docs/Guide.pdf" is looked up as stem "Guide" with ".pdf" in the docs folder, the
        // extension in any case.
        found = findFileAnyCase(fi.absolutePath(), fi.completeBaseName(), ext);
    }
    if (found.isEmpty()) {
        gstrMessage = "Unable to find doucment file '" + path + "'\nRequest canceled";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return;
    }
    // Every found document is opened through the PDF association, whatever its extension; false
    // from it brings the reader message.
    if (OpenWithAssociation("PDF", found, 1))
        return;
    gstrMessage = "Adobe Acrobat Reader, or another PDF reader, is required to view these document files.\n"
                  "The latest version of Adobe Acrobat Reader can be downloaded from the Adobe web site.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
}
