#include "common/Services.h"
#include "common/AppGlobals.h"
#include "common/InputHold.h"

#include "platform/MailLayer.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

class SystemClock : public Clock
{
public:
    SystemClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 monotonicMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

class EventLoopPauser : public Pauser
{
public:
    void sleep(int ms) override
    {
        if (ms > 0)
            QThread::msleep(static_cast<unsigned long>(ms));
    }
    void processEvents() override { processEventsHoldingInput(); }
};

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

bool isPointerInput(QEvent::Type type)
{
    return isUserInput(type) && type != QEvent::KeyPress && type != QEvent::KeyRelease;
}

bool isPress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick ||
           type == QEvent::NonClientAreaMouseButtonPress ||
           type == QEvent::NonClientAreaMouseButtonDblClick || type == QEvent::TouchBegin ||
           type == QEvent::TabletPress;
}

// A click is for the window as the user saw it: one whose window has closed, hidden or given the activation
// to another window while the click was held (a window opened on the first click of a double-click) would
// run a command nobody sees. While no window is active (the activation on its way back) it still counts.
// The widget's own properties are read, as this layer has no widgets.
bool stillTakesClicks(QObject* receiver)
{
    if (!receiver)
        return false;
    const bool otherActive = QGuiApplication::focusWindow() != nullptr;
    if (receiver->isWidgetType())
        return receiver->property("visible").toBool() &&
               (receiver->property("isActiveWindow").toBool() || !otherActive);
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return window->isVisible() && (window->isActive() || !otherActive);
    return true;
}

// A copy of an event to post later. A mouse event shares its point with its device's current point, which
// the device's next mouse event overwrites: a held click would come back where a later event was. Making
// one more event of the same values moves the device on to a point of its own, away from the held one.
QEvent* heldCopy(const QEvent* event)
{
    QEvent* copy = event->clone();
    if (const auto* mouse = dynamic_cast<const QMouseEvent*>(event)) {
        const QMouseEvent moveOn(mouse->type(), mouse->position(), mouse->scenePosition(),
                                 mouse->globalPosition(), mouse->button(), mouse->buttons(),
                                 mouse->modifiers(), mouse->pointingDevice());
    }
    return copy;
}

// Takes the user input that reaches the application during an event pass and keeps it for later. The
// window system keeps its own input back (ExcludeUserInputEvents); this catches what comes by the
// posted-event queue or is sent directly while the pass runs.
class InputHold : public QObject
{
public:
    // Input for what takesInput accepts goes through during the passes begun with it.
    std::function<bool(QObject*)> takesInput;

    void begin()
    {
        if (m_depth++ > 0)
            return;
        m_loopLevel = QThread::currentThread()->loopLevel();
        QCoreApplication::instance()->installEventFilter(this);
    }
    void end(const std::function<QObject*(QObject*, int)>& redirect = {})
    {
        if (--m_depth > 0)
            return;
        QCoreApplication::instance()->removeEventFilter(this);
        m_nestedLoops = false;
        const auto held = std::move(m_held);
        m_held.clear();
        bool clickDropped = false;
        for (const auto& [receiver, event] : held) {
            if (isPointerInput(event->type()) && !stillTakesClicks(receiver)) {
                clickDropped = clickDropped || isPress(event->type());
                delete event;
                continue;
            }
            QObject* to = receiver && redirect ? redirect(receiver, int(event->type())) : receiver.data();
            // Ahead of whatever was queued meanwhile: all of that came after the held input.
            if (to)
                QCoreApplication::postEvent(to, event, Qt::HighEventPriority);
            else
                delete event;
        }
        if (clickDropped)
            services().feedback->beep();
    }

    bool holding() const { return m_depth > 0; }
    void holdNestedLoops() { m_nestedLoops = m_depth > 0; }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if ((QThread::currentThread()->loopLevel() > m_loopLevel && !m_nestedLoops) ||
            (takesInput && takesInput(receiver)))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // A key that is a shortcut would start its command inside the pass, ahead of the keys typed
            // before it: the focus object is told it takes the key itself, so that it comes as a plain key
            // press, which is held with the rest.
            event->accept();
            return true;
        }
        if (!isUserInput(event->type()))
            return false;
        m_held.push_back({receiver, heldCopy(event)});
        return true;
    }

private:
    int m_depth = 0;
    int m_loopLevel = 0;
    bool m_nestedLoops = false;
    std::vector<std::pair<QPointer<QObject>, QEvent*>> m_held;
};

class SystemProcessService : public ProcessService
{
public:
    bool start(const QString& program, const QStringList& args) override
    {
        return QProcess::startDetached(program, args);
    }
    int startAndWait(const QString& program, const QStringList& args, int timeoutMs) override
    {
        QProcess p;
        p.start(program, args);
        if (!p.waitForStarted())
            return -1;
        if (!p.waitForFinished(timeoutMs))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    bool openDocument(const QString& path) override { return openWithDesktop(QUrl::fromLocalFile(path)); }
    bool openUrl(const QString& url) override { return openWithDesktop(QUrl(url)); }
    qint64 startDetached(const QString& program, const QStringList& args) override
    {
        qint64 pid = 0;
        return QProcess::startDetached(program, args, QString(), &pid) ? pid : 0;
    }
    void waitForExit(qint64 pid) override
    {
        // A detached program is not our child: watch its id until it is gone.
        while (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
            QThread::msleep(100);
    }

private:
    // How long the opener's answer is waited for before the call returns, and how long after that a
    // failure is still its answer rather than the end of the program it started.
    static constexpr int kAnswerWaitMs = 1000;
    static constexpr int kLateAnswerMs = 60000;

    // The desktop's opener says whether anything could open the target only when it ends (xdg-open: 3 when
    // no program for it is installed). Its answer is waited for with the windows repainting and the user's
    // input held; an opener still running then has started a program, or answers later: a failure that
    // comes later is told to the user by itself.
    static bool openWithDesktop(const QUrl& target)
    {
        const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        if (opener.isEmpty() || !QCoreApplication::instance())
            return QDesktopServices::openUrl(target);
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(opener);
        process->setArguments({target.isLocalFile() ? target.toLocalFile() : target.toString()});
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start();
        if (!process->waitForStarted()) {
            delete process;
            return false;
        }
        QElapsedTimer since;
        since.start();
        while (process->state() != QProcess::NotRunning && since.elapsed() < kAnswerWaitMs) {
            processEventsHoldingInput();
            process->waitForFinished(20);
        }
        if (process->state() == QProcess::NotRunning) {
            const bool opened = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
            delete process;
            return opened;
        }
        const bool local = target.isLocalFile();
        const QString shown = local ? target.toLocalFile() : target.toString();
        QObject::connect(
            process, &QProcess::finished, process,
            [process, shown, local, since](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                if (status != QProcess::NormalExit || code == 0 || since.elapsed() > kLateAnswerMs)
                    return;
                msgService().msgBox(
                    local ? "The file '" + shown +
                                "' could not be opened.\nNo program to show it is installed on "
                                "this system."
                          : "The link '" + shown +
                                "' could not be opened.\nNo web browser or program to open it is "
                                "installed on this system.",
                    Mb::OKOnly | Mb::Information, gstrAppTitle);
            });
        return true;
    }
};

// Without a window system there is nobody to ask: every box takes its default answer.
class DefaultAnswerMessages : public MessageService
{
public:
    int msgBox(const QString& text, int buttons, const QString& title) override
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
        const int set = buttons & 7;
        const int def = (buttons & 768) >> 8;
        static const int answers[6][3] = {
            {Mb::OK, Mb::OK, Mb::OK},           {Mb::OK, Mb::Cancel, Mb::Cancel},
            {Mb::Abort, Mb::Retry, Mb::Ignore}, {Mb::Yes, Mb::No, Mb::Cancel},
            {Mb::Yes, Mb::No, Mb::No},          {Mb::Retry, Mb::Cancel, Mb::Cancel}};
        return set < 6 ? answers[set][def] : Mb::OK;
    }
    QString inputBox(const QString&, const QString&, const QString& defaultText, bool* ok) override
    {
        if (ok)
            *ok = false;
        return defaultText;
    }
};

class QuietFeedback : public UiFeedback
{
public:
    void beep() override {}
    void setBusy(bool) override {}
};

class ProcessTerminator : public Terminator
{
public:
    [[noreturn]] void end(ExitCause cause) override
    {
        Shutdown::runSteps();
        std::fflush(stdout);
        std::fflush(stderr);
        // Exit at once: static destructors after a half-torn-down window system are not worth the risk.
        ::_exit(static_cast<int>(cause));
    }
};

struct Step
{
    QString name;
    std::function<void()> fn;
};
std::vector<Step>& steps()
{
    static std::vector<Step> list;
    return list;
}

} // namespace

ServiceSet& services()
{
    static ServiceSet set = [] {
        ServiceSet s;
        s.messages = std::make_unique<DefaultAnswerMessages>();
        s.terminator = makeProcessTerminator();
        s.clock = makeSystemClock();
        s.pauser = makeEventLoopPauser();
        s.processes = makeSystemProcessService();
        s.feedback = std::make_unique<QuietFeedback>();
        s.mail = makeXdgMailService();
        return s;
    }();
    return set;
}

void Shutdown::addStep(const QString& name, std::function<void()> step)
{
    steps().push_back({name, std::move(step)});
}

void Shutdown::runSteps()
{
    // Copy first: a step may end up adding or clearing steps.
    const auto list = steps();
    for (const auto& s : list) {
        try {
            s.fn();
        } catch (const std::exception&) {
            // The close-down goes on whatever one step fails with.
        }
    }
}

void Shutdown::clearSteps()
{
    steps().clear();
}

namespace {
InputHold& inputHold()
{
    static InputHold hold;
    return hold;
}
} // namespace

bool inputIsHeld()
{
    return inputHold().holding();
}

void processEventsHoldingInput()
{
    processEventsHoldingInput({});
}

void processEventsHoldingInput(const std::function<bool(QObject* receiver)>& takesInput)
{
    if (!QCoreApplication::instance())
        return;
    struct Pass
    {
        explicit Pass(const std::function<bool(QObject*)>& takes) : previous(inputHold().takesInput)
        {
            inputHold().takesInput = takes;
            inputHold().begin();
        }
        ~Pass()
        {
            inputHold().end();
            inputHold().takesInput = previous;
        }
        std::function<bool(QObject*)> previous;
    } pass(takesInput);
    // With a window of its own the window system's input is let in, and what is not for that window held
    // by the filter; otherwise the window system keeps its input back itself.
    QCoreApplication::processEvents(takesInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

InputHoldScope::InputHoldScope(std::function<QObject*(QObject*, int)> redirect,
                               std::function<bool(QObject*)> takesInput)
    : m_redirect(std::move(redirect))
{
    if (!QCoreApplication::instance())
        return;
    m_previousTakesInput = inputHold().takesInput;
    inputHold().takesInput = std::move(takesInput);
    inputHold().begin();
}

void InputHoldScope::holdNestedLoops()
{
    if (QCoreApplication::instance())
        inputHold().holdNestedLoops();
}

InputHoldScope::~InputHoldScope()
{
    if (!QCoreApplication::instance())
        return;
    // What the window system still has for us is taken into the hold first, so none of it reaches a
    // window that has just hidden.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    inputHold().end(m_redirect);
    inputHold().takesInput = m_previousTakesInput;
}

std::unique_ptr<Clock> makeSystemClock()
{
    return std::make_unique<SystemClock>();
}
std::unique_ptr<Pauser> makeEventLoopPauser()
{
    return std::make_unique<EventLoopPauser>();
}
std::unique_ptr<ProcessService> makeSystemProcessService()
{
    return std::make_unique<SystemProcessService>();
}
std::unique_ptr<Terminator> makeProcessTerminator()
{
    return std::make_unique<ProcessTerminator>();
}
