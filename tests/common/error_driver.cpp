// Runs one of the program's ends in a process of its own: "report <ok|cancel> <dir>" reports an unexpected
// error, "terminated <ok|cancel> <dir>" ends by the user's cancel. The boxes take the given answer; started
// documents are written to <dir>/calls.txt and the close-down steps to <dir>/closed.txt.
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QCoreApplication>
#include <QFile>

namespace {
QString s_dir;

void note(const QString& file, const QString& line)
{
    QFile f(s_dir + file);
    if (f.open(QIODevice::Append))
        f.write((line + "\n").toUtf8());
}

class AnsweringMessages : public MessageService
{
public:
    explicit AnsweringMessages(int answer) : m_answer(answer) {}
    int msgBox(const QString&, int buttons, const QString&) override
    {
        return (buttons & 7) == Mb::OKOnly ? Mb::OK : m_answer;
    }
    QString inputBox(const QString&, const QString&, const QString& d, bool* ok) override
    {
        *ok = false;
        return d;
    }

private:
    int m_answer;
};

class RecordingProcesses : public ProcessService
{
public:
    bool start(const QString& program, const QStringList& args) override
    {
        note("calls.txt", "start " + program + " " + args.join(' '));
        return true;
    }
    int startAndWait(const QString& program, const QStringList& args, int) override
    {
        note("calls.txt", "wait " + program + " " + args.join(' '));
        return 0;
    }
    bool openDocument(const QString& path) override
    {
        note("calls.txt", "document " + path);
        return true;
    }
    bool openUrl(const QString& url) override
    {
        note("calls.txt", "url " + url);
        return true;
    }
};
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    s_dir = args[3];
    gstrAppPath = s_dir;
    gstrEXEName = "Driver";
    gstrAppTitle = "Marvolan";
    gstrMsgTitle = "Driver";
    services().messages = std::make_unique<AnsweringMessages>(args[2] == "ok" ? Mb::OK : Mb::Cancel);
    services().processes = std::make_unique<RecordingProcesses>();
    Shutdown::addStep("CloseAll", [] {
        CloseAll();
        note("closed.txt", "CloseAll");
    });
    WriteLog("driver running");
    if (args[1] == "report")
        ReportUnexpectedError("Driver:Run", AppError(ErrNo::Generic, "driver failure"));
    if (args[1] == "terminated")
        TerminatedByUser(2);
    return 0;
}
