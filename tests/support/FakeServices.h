#pragma once

#include "common/Services.h"

#include <QList>
#include <QQueue>
#include <functional>

// Thrown by the fake terminator where the real one would end the process.
struct ProgramEnded
{
    ExitCause cause;
};

// A message box as it was shown.
struct ShownBox
{
    QString text;
    int buttons = 0;
    QString title;
    int answer = 0;
    std::function<void()> help;   // the Help button's action of a box that has one
    QString actionLabel;          // the box's own action button, when it has one...
    std::function<void()> action; // ...and what it runs (a handler may press it while the box is open)
};

// Message boxes with scripted answers. Unscripted boxes take their default button. A handler, when
// set, is called for each box before its answer is taken (a test can act while the box "is open").
// The same unscripted box shown kRepeatLimit times in a row is a loop nobody scripted (a Retry answered
// for ever): the test fails there and the box gets its way out (Cancel, No, Abort) so the loop ends.
class FakeMessages : public MessageService
{
public:
    int msgBox(const QString& text, int buttons, const QString& title) override;
    // Recorded as msgBox, with the Help button's action kept in the shown box.
    int msgBoxWithHelp(const QString& text, int buttons, const QString& title,
                       const std::function<void()>& help) override;
    // Recorded as msgBox, with the action button's label and action in the shown box.
    int msgBoxWithAction(const QString& text, int buttons, const QString& title, const QString& label,
                         const std::function<void()>& action) override;
    QString inputBox(const QString& prompt, const QString& title, const QString& defaultText,
                     bool* ok) override;
    // Takes its answers from `inputs` as inputBox does and records the prompt in passwordPrompts.
    QString passwordBox(const QString& prompt, const QString& title, bool* ok) override;

    QQueue<int> answers;         // answers for the next boxes, in order
    QQueue<QString> inputs;      // texts for the next input boxes; an empty queue cancels
    QList<ShownBox> shown;       // every box shown
    QStringList prompts;         // every input-box prompt
    QStringList passwordPrompts; // the prompts of the masked ones, with their titles ("title: prompt")
    std::function<void(const ShownBox&)> onShow;

    static constexpr int kRepeatLimit = 10;
    static int defaultAnswer(int buttons);
    // The answer that leaves a box's loop; OK for a box with nothing else.
    static int escapeAnswer(int buttons);
    bool anyContains(const QString& part) const;

private:
    int m_unscriptedRepeats = 0;
    QString m_actionLabel;          // of the box msgBoxWithAction shows next
    std::function<void()> m_action; // the same
};

class FakeTerminator : public Terminator
{
public:
    [[noreturn]] void end(ExitCause cause) override;
    QList<ExitCause> ends;
    bool runShutdownSteps = true;
};

class FakeClock : public Clock
{
public:
    QDateTime now() const override { return current; }
    qint64 monotonicMs() const override { return mono; }
    void advance(qint64 ms)
    {
        current = current.addMSecs(ms);
        mono += ms;
    }
    QDateTime current{QDate(2026, 3, 2), QTime(9, 0, 0)};
    qint64 mono = 1000;
};

// Sleeps advance the fake clock (when one is installed) instead of waiting.
class FakePauser : public Pauser
{
public:
    void sleep(int ms) override;
    void processEvents() override;
    FakeClock* clock = nullptr;
    int sleeps = 0;
};

class FakeProcesses : public ProcessService
{
public:
    struct Call
    {
        QString what; // "start", "wait", "document", "url"
        QString target;
        QStringList args;
    };
    bool start(const QString& program, const QStringList& args) override;
    int startAndWait(const QString& program, const QStringList& args, int timeoutMs) override;
    bool openDocument(const QString& path) override;
    bool openUrl(const QString& url) override;
    QList<Call> calls;
    bool succeed = true;
    int exitCode = 0;
};

class FakeFeedback : public UiFeedback
{
public:
    void beep() override { ++beeps; }
    void setBusy(bool b) override
    {
        busy = b;
        busyChanges << b;
        if (onBusy)
            onBusy(b);
    }
    int beeps = 0;
    bool busy = false;
    QList<bool> busyChanges; // every setBusy, in order
    // Run at every setBusy: a save's run is over when the pointer goes back (what another copy does then
    // lands between its commit and what the window reads next).
    std::function<void(bool)> onBusy;
};

// Records what would go to the mail program.
class FakeMail : public MailService
{
public:
    bool signOn() override
    {
        ++signOns;
        return canSignOn;
    }
    bool send(const MailMessage& m) override
    {
        sent.append(m);
        return canSend;
    }
    bool canSignOn = true;
    bool canSend = true;
    int signOns = 0;
    QList<MailMessage> sent;
};

// Pointers to the installed fakes, for assertions.
struct Fakes
{
    FakeMessages* messages = nullptr;
    FakeTerminator* terminator = nullptr;
    FakeClock* clock = nullptr;
    FakePauser* pauser = nullptr;
    FakeProcesses* processes = nullptr;
    FakeFeedback* feedback = nullptr;
    FakeMail* mail = nullptr;
};

Fakes installFakeServices();
