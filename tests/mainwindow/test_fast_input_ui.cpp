// Keys typed with no delay after Tab in every record window and the incident window, queued as the window
// system queues them, with the program's real pauses; and a second request for a window still loading.

#include "common/InputHold.h"
#include "data/ui/DataWindowHooks.h"
#include "mainwindow/FastInputSession.h"
#include "server/ui/frmServer.h"

#include <QDialog>
#include <QKeyEvent>
#include <QThread>

using namespace FastInput;

// Sends one key to a window's handle, as the window system does, with the first event an event loop nested
// deeper than the given level handles while the window is up.
class KeyInNestedLoop : public QObject
{
public:
    KeyInNestedLoop(int level, std::function<QWidget*()> window) : m_level(level), m_window(std::move(window))
    {
        qApp->installEventFilter(this);
    }
    ~KeyInNestedLoop() override { qApp->removeEventFilter(this); }
    std::function<void()> onSend;

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        if (m_sent || QThread::currentThread()->loopLevel() <= m_level)
            return false;
        QWidget* window = m_window();
        if (!window || !window->windowHandle())
            return false;
        m_sent = true;
        onSend();
        for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_E, Qt::NoModifier, "e");
            QSpontaneKeyEvent::setSpontaneous(&key);
            QCoreApplication::sendEvent(window->windowHandle(), &key);
        }
        return false;
    }

private:
    int m_level;
    std::function<QWidget*()> m_window;
    bool m_sent = false;
};

class TestFastInputUi : public QObject, FastInputSession
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Keys typed with no delay after Tab land whole in the box Tab goes to, whatever it held before.
    void keysRightAfterTab_data() { windowRows(); }
    void keysRightAfterTab()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, command);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, typed);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, command);
        useRealPauses();
        QVERIFY2(focusOn(control(from)), qPrintable(nameOf(QApplication::focusWidget())));

        TypedInput::Typist typist;
        typist.tab(w).text(w, typed);
        QVERIFY(typist.run());
        QCOMPARE(nameOf(QApplication::focusWidget()), to);
        QCOMPARE(textOf(control(to)), typed);
    }

    // A second request for a single-instance window while its first is still loading neither shows the
    // half-loaded window nor unloads it: the window comes up once, whole.
    void secondRequestWhileLoading_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        const char* rows[][2] = {
            {"frmCloseCodes", "mnuCloseCodes"}, {"frmRequest", "mnuRequests"},
            {"frmStatus", "mnuStatus"},         {"frmDept", "mnuDepartments"},
            {"frmSpecial", "mnuSpecial"},       {"frmPOs", "mnuPOs"},
            {"frmEmployees", "mnuEmployees"},   {"frmProducts", "mnuProducts"},
            {"frmReleases", "mnuReleases"},     {"frmContacts", ""},
            {"frmUsers", "mnuUsers"},           {"frmPassword", "mnuPassword"},
            {"frmMarvolan", "mnuMarvolan"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void secondRequestWhileLoading()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        QCoreApplication::processEvents();
        auto pauser = std::make_unique<RequestInsidePass>(std::move(services().pauser));
        RequestInsidePass* requests = pauser.get();
        services().pauser = std::move(pauser);
        // Whether the window was on screen when the second request came and once it was answered.
        QList<bool> shownAround;
        auto request = [&] {
            if (window == "frmContacts")
                frmContacts::showWindow(main);
            else
                main->findChild<QAction*>(menuItem)->trigger();
        };
        auto loadingWindow = [&]() -> QWidget* {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == window)
                    return top;
            return nullptr;
        };
        requests->request = [&] {
            QPointer<QWidget> loading = loadingWindow();
            QVERIFY(loading);
            shownAround << loading->isVisible();
            request();
            QVERIFY(loading);
            shownAround << loading->isVisible();
        };
        request();
        QVERIFY(!requests->request); // the second request came while the window loaded
        QCOMPARE(shownAround, (QList<bool>{false, false}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = loadingWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        if (qobject_cast<RecordWindow*>(w.data()))
            QVERIFY(!main->isVisible()); // a record window's load hides the main window
        // At most the empty table's notice, once; never "Products must be defined".
        QVERIFY2(fx.fakes.messages->shown.size() <= 1, qPrintable(RecordWindowDriver::lastMessage(fx.fakes)));
        QVERIFY(!fx.fakes.messages->anyContains("must be defined"));
        if (window == "frmReleases")
            QVERIFY(w->findChild<QComboBox*>("cboProduct")->count() > 0);
        int copies = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            copies += top->objectName() == window ? 1 : 0;
        QCOMPARE(copies, 1);
    }

    // Keys typed while a window opens from the main window, queued for the main window as it hides or
    // sent to it during the opening's first pause, reach the opened window's focused field in order and
    // nothing else: the modal database window and the server window (after its question) as the others.
    void keysTypedWhileTheWindowOpens_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        const char* rows[][2] = {
            {"frmCloseCodes", "mnuCloseCodes"}, {"frmRequest", "mnuRequests"},
            {"frmStatus", "mnuStatus"},         {"frmDept", "mnuDepartments"},
            {"frmSpecial", "mnuSpecial"},       {"frmPOs", "mnuPOs"},
            {"frmEmployees", "mnuEmployees"},   {"frmProducts", "mnuProducts"},
            {"frmReleases", "mnuReleases"},     {"frmContacts", "mnuContacts"},
            {"frmUsers", "mnuUsers"},           {"frmPassword", "mnuPassword"},
            {"frmMarvolan", "mnuMarvolan"},     {"frmImport", "mnuImport"},
            {"frmServer", "mnuServer"},         {"frmDatabase", "mnuDatabaseOption_3"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void keysTypedWhileTheWindowOpens()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        InstallDataWindowHooks();
        MainMenu::installHooks();
        if (window == "frmServer")
            fx.fakes.messages->answers.enqueue(Mb::Yes); // its question before it shows
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        auto key = [](QEvent::Type type, QChar ch) {
            return new QKeyEvent(type, Qt::Key_A + (ch.unicode() - 'a'), Qt::NoModifier, QString(ch));
        };
        QString typed;
        auto type = [&](QChar ch, bool post) {
            typed += ch;
            for (QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent* e = key(t, ch);
                if (post) {
                    QCoreApplication::postEvent(main, e);
                } else {
                    QCoreApplication::sendEvent(main, e);
                    delete e;
                }
            }
        };
        type('a', true);
        type('b', true);
        auto pauser = std::make_unique<RequestInsidePass>(std::move(services().pauser));
        // In the opening's first pause: one more queued, and once the queue is through, one sent directly.
        pauser->request = [&] {
            type('c', true);
            QCoreApplication::sendPostedEvents();
            type('d', false);
        };
        services().pauser = std::move(pauser);

        // A modal window's own loop: one key more, from the window system, with the loop's first event
        // (before the keys held meanwhile are on their way).
        const int loopLevel = QThread::currentThread()->loopLevel();
        KeyInNestedLoop later(loopLevel, [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == window && top->isVisible() && top->isModal())
                    return top;
            return static_cast<QWidget*>(nullptr);
        });
        later.onSend = [&] { typed += 'e'; };

        // Where each key press goes from the click on.
        TypedInput::KeyPressRecorder recorder;

        // Read once the window is up and its opening over (the keys held meanwhile then on their way): a
        // modal one from inside its own loop, then closed.
        bool seen = false;
        QString arrived;
        QStringList elsewhere;
        auto look = [&] {
            QWidget* opened = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == window && top->isVisible())
                    opened = top;
            if (!opened || seen || inputIsHeld())
                return;
            seen = true;
            QCoreApplication::processEvents();
            for (const auto& [receiver, text] : recorder.presses) {
                if (receiver && receiver->isWindowType())
                    continue; // a window hands its key on to its widget, where it is looked at
                auto* widget = qobject_cast<QWidget*>(receiver.data());
                if (!widget || widget->window() != opened)
                    elsewhere << (receiver ? receiver->objectName() : QString("(gone)")) + ":" + text;
                // Each press reaches the focused field first (it may then travel up to its parents), or
                // the window itself where no field takes the focus (a record window's in browse).
                else if (widget == (opened->focusWidget() ? opened->focusWidget() : opened))
                    arrived += text;
            }
            if (auto* dialog = qobject_cast<QDialog*>(opened); dialog && dialog->isModal())
                dialog->close();
            else
                w = opened;
        };
        QTimer poll;
        connect(&poll, &QTimer::timeout, look);
        poll.start(20);
        main->findChild<QAction*>(menuItem)->trigger();
        QTRY_VERIFY(seen);
        QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere.join(", ")));
        QCOMPARE(arrived, typed);
        if (window == "frmDatabase")
            QVERIFY(typed.endsWith('e')); // the key in the window's own loop came
        if (window == "frmServer")
            frmServer::unload();
        else if (window == "frmImport")
            delete w;
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFastInputUi)
#include "test_fast_input_ui.moc"
