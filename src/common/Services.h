#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Button, icon and answer codes of the program's message boxes (the values the error traps and
// windows compare against).
namespace Mb {
constexpr int OKOnly = 0, OKCancel = 1, AbortRetryIgnore = 2, YesNoCancel = 3, YesNo = 4, RetryCancel = 5;
constexpr int Critical = 16, Question = 32, Exclamation = 48, Information = 64;
constexpr int DefaultButton1 = 0, DefaultButton2 = 256, DefaultButton3 = 512;
constexpr int OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7;
} // namespace Mb

// Message and input boxes. The real one shows QMessageBox/QInputDialog; the test fake scripts answers.
class MessageService
{
public:
    virtual ~MessageService() = default;
    // buttons: Mb button set + icon + default button, as the program writes them. Returns an Mb answer.
    virtual int msgBox(const QString& text, int buttons, const QString& title) = 0;
    // The same box with a Help button besides its own: Help runs `help` (opens the help file at the
    // box's topic) and the box stays until one of its own buttons answers it.
    virtual int msgBoxWithHelp(const QString& text, int buttons, const QString& title,
                               const std::function<void()>& help)
    {
        Q_UNUSED(help);
        return msgBox(text, buttons, title);
    }
    // The same box with one more button, labelled label: it runs action and the box stays until one of
    // its own buttons answers it. A service that cannot add the button shows the box without it.
    virtual int msgBoxWithAction(const QString& text, int buttons, const QString& title, const QString& label,
                                 const std::function<void()>& action)
    {
        Q_UNUSED(label);
        Q_UNUSED(action);
        return msgBox(text, buttons, title);
    }
    // Returns the typed text; ok=false on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                             bool* ok) = 0;
    // An input box whose typed characters are masked (passwords); ok=false on Cancel. A service that
    // cannot mask answers Cancel.
    virtual QString passwordBox(const QString& prompt, const QString& title, bool* ok)
    {
        Q_UNUSED(prompt);
        Q_UNUSED(title);
        if (ok)
            *ok = false;
        return {};
    }
};

// Why the program ends; each cause has its own exit code.
enum class ExitCause : int {
    Normal = 0,
    UnexpectedError = 2,
    UserCancel = 3,
    Logoff = 4,
    SecondCopy = 5,
    UpdateHandOff = 6,
    LoginLimit = 7,
    DatabaseUnavailable = 8,
    SecurityProblem = 9,
};

// Ends the program: runs the orderly close-down steps, flushes the log, exits the process.
class Terminator
{
public:
    virtual ~Terminator() = default;
    [[noreturn]] virtual void end(ExitCause cause) = 0;
};

// Wall clock and monotonic clock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    virtual qint64 monotonicMs() const = 0;
};

// Pauses and event passes (the program's DoEvents and Sleep).
class Pauser
{
public:
    virtual ~Pauser() = default;
    virtual void sleep(int ms) = 0;
    virtual void processEvents() = 0;
};

// Starting programs and opening documents and links. Arguments are a list; nothing runs through a shell.
class ProcessService
{
public:
    virtual ~ProcessService() = default;
    virtual bool start(const QString& program, const QStringList& args) = 0;
    // Runs to the end and returns the exit code; -1 when it could not start.
    virtual int startAndWait(const QString& program, const QStringList& args, int timeoutMs) = 0;
    virtual bool openDocument(const QString& path) = 0;
    virtual bool openUrl(const QString& url) = 0;
    // Starts without waiting and returns the process id (0 when nothing started). The default serves
    // services that do not track ids.
    virtual qint64 startDetached(const QString& program, const QStringList& args)
    {
        return start(program, args) ? 1 : 0;
    }
    // Waits until the process with that id has ended (the default does not wait).
    virtual void waitForExit(qint64 pid) { Q_UNUSED(pid); }
};

// One composed mail: the recipient's address, subject, plain-text body and an optional attachment.
struct MailMessage
{
    QString address;
    QString subject;
    QString body;
    QString attachment;
};

// The user's mail program. signOn tells whether one can be used; send hands it one composed message,
// which the user sends from there. false: nothing was handed over.
class MailService
{
public:
    virtual ~MailService() = default;
    virtual bool signOn() = 0;
    virtual bool send(const MailMessage& message) = 0;
};

// Beeps, busy pointer.
class UiFeedback
{
public:
    virtual ~UiFeedback() = default;
    virtual void beep() = 0;
    virtual void setBusy(bool busy) = 0;
};

// The program's service set. Real services are installed by the program at start, fakes by the tests.
struct ServiceSet
{
    std::unique_ptr<MessageService> messages;
    std::unique_ptr<Terminator> terminator;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Pauser> pauser;
    std::unique_ptr<ProcessService> processes;
    std::unique_ptr<UiFeedback> feedback;
    std::unique_ptr<MailService> mail;
};

ServiceSet& services();

// Short forms used throughout the program.
inline MessageService& msgService()
{
    return *services().messages;
}
inline Clock& clockService()
{
    return *services().clock;
}

// Steps of the orderly close-down, run by the terminator in the order added (the program adds
// CloseAll, CloseMainDatabase and the unloading of windows).
namespace Shutdown {
void addStep(const QString& name, std::function<void()> step);
void runSteps();
void clearSteps();
} // namespace Shutdown

// Plain implementations without widgets (clock, pauses, processes). The windowed ones live in marvolan_ui.
std::unique_ptr<Clock> makeSystemClock();
std::unique_ptr<Pauser> makeEventLoopPauser();
std::unique_ptr<ProcessService> makeSystemProcessService();
std::unique_ptr<Terminator> makeProcessTerminator();
