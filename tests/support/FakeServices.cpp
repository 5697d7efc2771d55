#include "support/FakeServices.h"

#include "common/InputHold.h"

#include <QCoreApplication>
#include <QTest>

int FakeMessages::defaultAnswer(int buttons)
{
    const int set = buttons & 7;
    // The low three bits pick the table's row and bits 8 and 9 its column. So buttons 3 | 256
    // gives row 3, column 1. Sets past the table answer OK.
    const int def = (buttons & 768) >> 8;
    static const int table[6][3] = {{Mb::OK, Mb::OK, Mb::OK},           {Mb::OK, Mb::Cancel, Mb::Cancel},
                                    {Mb::Abort, Mb::Retry, Mb::Ignore}, {Mb::Yes, Mb::No, Mb::Cancel},
                                    {Mb::Yes, Mb::No, Mb::No},          {Mb::Retry, Mb::Cancel, Mb::Cancel}};
    return set < 6 ? table[set][def] : Mb::OK;
}

int FakeMessages::escapeAnswer(int buttons)
{
    switch (buttons & 7) {
    case Mb::OKCancel:
    case Mb::YesNoCancel:
    case Mb::RetryCancel:
        return Mb::Cancel;
    case Mb::YesNo:
        return Mb::No;
    case Mb::AbortRetryIgnore:
        return Mb::Abort;
    default:
        return Mb::OK;
    }
}

int FakeMessages::msgBox(const QString& text, int buttons, const QString& title)
{
    // The label and action set by msgBoxWithAction are taken out here, so they belong to this box
    // only and never carry over to the next one.
    ShownBox box{text,
                 buttons,
                 title,
                 0,
                 {},
                 std::exchange(m_actionLabel, QString()),
                 std::exchange(m_action, std::function<void()>())};
    // The handler runs before the answer is set, so it sees answer still at 0.
    if (onShow)
        onShow(box);
    if (!answers.isEmpty()) {
        m_unscriptedRepeats = 0;
        box.answer = answers.dequeue();
    } else {
        // Repeats count only while no scripted answer is used; any scripted answer resets the
        // count.
        const bool same = !shown.isEmpty() && shown.last().text == text && shown.last().buttons == buttons &&
                          shown.last().title == title;
        m_unscriptedRepeats = same ? m_unscriptedRepeats + 1 : 1;
        box.answer = defaultAnswer(buttons);
        if (m_unscriptedRepeats >= kRepeatLimit) {
            const QString message =
                QString("the unscripted box \"%1\" was shown %2 times in a row").arg(text).arg(kRepeatLimit);
            // The failure is recorded but msgBox still returns, with the escape answer, so the
            // looping code can leave and the count starts over.
            QTest::qFail(qPrintable(message), __FILE__, __LINE__);
            box.answer = escapeAnswer(buttons);
            m_unscriptedRepeats = 0;
        }
    }
    shown.append(box);
    return box.answer;
}

int FakeMessages::msgBoxWithHelp(const QString& text, int buttons, const QString& title,
                                 const std::function<void()>& help)
{
    const int answer = msgBox(text, buttons, title);
    // The help action is attached after msgBox has appended the box, so onShow never sees it.
    shown.last().help = help;
    return answer;
}

int FakeMessages::msgBoxWithAction(const QString& text, int buttons, const QString& title,
                                   const QString& label, const std::function<void()>& action)
{
    m_actionLabel = label;
    m_action = action;
    return msgBox(text, buttons, title);
}

QString FakeMessages::inputBox(const QString& prompt, const QString&, const QString& defaultText, bool* ok)
{
    prompts.append(prompt);
    // An empty queue acts as a cancel: ok is set false, when given, and the default text is
    // returned.
    if (inputs.isEmpty()) {
        if (ok)
            *ok = false;
        return defaultText;
    }
    if (ok)
        *ok = true;
    return inputs.dequeue();
}

QString FakeMessages::passwordBox(const QString& prompt, const QString& title, bool* ok)
{
    passwordPrompts.append(title + ": " + prompt);
    // Through inputBox the prompt also lands in prompts, and the same inputs queue answers it.
    return inputBox(prompt, title, {}, ok);
}

bool FakeMessages::anyContains(const QString& part) const
{
    for (const auto& b : shown)
        if (b.text.contains(part))
            return true;
    return false;
}

void FakeTerminator::end(ExitCause cause)
{
    ends.append(cause);
    // With runShutdownSteps set, which is the default, the shutdown steps run before ProgramEnded
    // unwinds the caller.
    if (runShutdownSteps)
        Shutdown::runSteps();
    throw ProgramEnded{cause};
}

void FakePauser::sleep(int ms)
{
    ++sleeps;
    if (clock)
        clock->advance(ms);
}

void FakePauser::processEvents()
{
    processEventsHoldingInput();
}

bool FakeProcesses::start(const QString& program, const QStringList& args)
{
    calls.append({"start", program, args});
    return succeed;
}

int FakeProcesses::startAndWait(const QString& program, const QStringList& args, int)
{
    calls.append({"wait", program, args});
    return succeed ? exitCode : -1;
}

bool FakeProcesses::openDocument(const QString& path)
{
    calls.append({"document", path, {}});
    return succeed;
}

bool FakeProcesses::openUrl(const QString& url)
{
    calls.append({"url", url, {}});
    return succeed;
}

Fakes installFakeServices()
{
    Fakes f;
    auto messages = std::make_unique<FakeMessages>();
    auto terminator = std::make_unique<FakeTerminator>();
    auto clock = std::make_unique<FakeClock>();
    auto pauser = std::make_unique<FakePauser>();
    auto processes = std::make_unique<FakeProcesses>();
    auto feedback = std::make_unique<FakeFeedback>();
    auto mail = std::make_unique<FakeMail>();
    f.messages = messages.get();
    f.terminator = terminator.get();
    f.clock = clock.get();
    f.pauser = pauser.get();
    // Linking the pauser to the clock makes every sleep advance the fake time by its milliseconds.
    f.pauser->clock = f.clock;
    f.processes = processes.get();
    f.feedback = feedback.get();
    f.mail = mail.get();
    // The plain pointers are taken before ownership moves into services().
    auto& s = services();
    s.messages = std::move(messages);
    s.terminator = std::move(terminator);
    s.clock = std::move(clock);
    s.pauser = std::move(pauser);
    s.processes = std::move(processes);
    s.feedback = std::move(feedback);
    s.mail = std::move(mail);
    return f;
}
