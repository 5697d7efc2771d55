/*
 * Starts external programs from a name and an argument list, logging each start and end, and opens
 * documents with the program registered for their extension. OpenWithAssociation finds the open
 * command, ProgramFromOpenCommand strips its placeholder and splits it, and ShellAndWait starts
 * the first word with the rest plus the document, waiting through WaitForTerm1 unless told not to.
 */
#include "common/modShellUtl.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "platform/DesktopAssociation.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace {
// Log text only, never run. Example: /opt/my app/run with the argument a b logs as "/opt/my
// app/run" "a b".
QString commandText(const QString& program, const QStringList& arguments)
{
    // How the command reads in the log: a program name with blanks is quoted.
    QString p = program;
    if (p.contains(' ') && !p.contains('"'))
        p = '"' + p + '"';
    QStringList shown;
    for (const QString& a : arguments)
        shown << (a.contains(' ') && !a.contains('"') ? '"' + a + '"' : a);
    return p + " " + shown.join(' ');
}
} // namespace

qint64 ShellAndWait(const QString& program, const QStringList& arguments, int windowStyle, int noWait)
{
    Q_UNUSED(windowStyle); // the desktop places the new program's window itself
    // An empty name returns 0 with no log entry and no message.
    if (program.isEmpty())
        return 0;
    WriteLog(program + " Process Started");
    WriteLog(commandText(program, arguments));
    const qint64 pid = services().processes->startDetached(program, arguments);
    // A pid of 0 means nothing started: the user gets a critical message and 0 comes back.
    if (pid == 0) {
        gstrMessage = "Error trying to launch application " + program;
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
        WriteLog(program + " Process Complete");
        return 0;
    }
    if (noWait == 0)
        WaitForTerm1(pid);
    WriteLog(program + " Process Complete");
    return pid;
}

void WaitForTerm1(qint64 processId)
{
    // Ids of 0 or below, as from a failed start, wait for nothing.
    if (processId <= 0)
        return;
    try {
        ShowActiveStatus("Processing...");
        services().processes->waitForExit(processId);
    } catch (const std::exception& e) {
        ReportUnexpectedError("WaitForTerm1", e);
    }
}

QStringList ProgramFromOpenCommand(const QString& command)
{
    QString c = command;
    static const QRegularExpression quoted(R"("%1")", QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dde(R"((^|\s)[-/]DDE(?=\s|$))",
                                        QRegularExpression::CaseInsensitiveOption);
    // Only the first of these that matches applies: a quoted "%1", then a bare %1, then a -DDE or
    // /DDE switch. Example: app --view "%1" splits into app and --view.
    if (c.contains(quoted))
        c.remove(quoted);
    else if (c.contains("%1"))
        c.remove("%1");
    else
        c.replace(dde, "\\1");
    c = c.trimmed();
    // The command is split into its words as the desktop would (quotes group, a doubled quote is one).
    return QProcess::splitCommand(c);
}

bool OpenWithAssociation(const QString& extension, const QString& file, int noWait)
{
    QString typeName, command;
    // The extension names a type, and that type's open command is its shell\open\command value.
    GetRegistryValue(RegRoot::ClassesRoot, "." + extension, QString(), typeName);
    if (!typeName.isEmpty())
        GetRegistryValue(RegRoot::ClassesRoot, typeName + "\\shell\\open\\command", QString(), command);
    if (command.isEmpty()) {
        // No entry of our own: the desktop's association for the type stands in.
        command = DesktopAssociation::openCommand(DesktopAssociation::typeForExtension(extension));
    }
    if (command.isEmpty())
        return false;
    // With no file this only reports that a command exists.
    if (file.isEmpty())
        return true;
    QStringList words = ProgramFromOpenCommand(command);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    // The document is one argument of its own, blanks and quotes included.
    words << file;
    if (ShellAndWait(program, words, WindowStyle::MaximizedFocus, noWait) != 0)
        return true;
    gstrMessage = "Error trying to launch application " + program;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
    return false;
}

QString GetShortFilePath(const QString& path)
{
    QFile f(path);
    if (!f.exists()) {
        // A missing file is created empty; a failure is reported, and the path comes back
        // unchanged either way.
        if (!f.open(QIODevice::WriteOnly)) {
            ReportUnexpectedError("GetShortFilePath:'" + path + "'",
                                  AppError(ErrNo::PathNotFound, "Path not found: " + f.errorString()));
        }
        f.close();
    }
    return path;
}
