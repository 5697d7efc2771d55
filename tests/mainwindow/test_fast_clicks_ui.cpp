// Clicks without delay, queued as the window system queues them, with the program's real pauses: keys typed
// right after a click on a box, and single clicks on a check box, an option button and command buttons
// without the focus.

#include "common/InputHold.h"
#include "data/ui/DataWindowHooks.h"
#include "mainwindow/FastInputSession.h"
#include "server/ui/frmServer.h"

using namespace FastInput;

class TestFastClicksUi : public QObject, FastInputSession
{
    Q_OBJECT

private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Keys typed with no delay after a click on another box land whole in the clicked box.
    void keysRightAfterClick_data() { windowRows(); }
    void keysRightAfterClick()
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
        QVERIFY(focusOn(control(from)));
        QWidget* box = control(to);
        if (auto* e = qobject_cast<QLineEdit*>(box))
            e->clear();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(box))
            p->clear();

        TypedInput::Typist typist;
        typist.click(box).text(w, typed);
        QVERIFY(typist.run());
        QCOMPARE(nameOf(QApplication::focusWidget()), to);
        QCOMPARE(textOf(box), typed);
    }

    // One click on a check box or an option button without the focus sets it.
    void clickOnUnfocusedChoiceActs_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::newRow("status check box") << "frmStatus"
                                          << "mnuStatus"
                                          << "txtDescription"
                                          << "chkType";
        QTest::newRow("product check box") << "frmProducts"
                                           << "mnuProducts"
                                           << "txtDescription"
                                           << "chkIsActive";
        QTest::newRow("contact option button") << "frmContacts"
                                               << ""
                                               << "txtCompanyName"
                                               << "optReqType_1";
    }
    void clickOnUnfocusedChoiceActs()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, from);
        QFETCH(QString, button);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, "new");
        auto* b = control<QAbstractButton>(button);
        QVERIFY(b->isEnabled() && b->isVisible());
        const bool before = b->isChecked();
        useRealPauses();
        QVERIFY(focusOn(control(from)));
        QVERIFY(QApplication::focusWidget() != b);

        TypedInput::Typist typist;
        typist.click(b);
        QVERIFY(typist.run());
        QCOMPARE(QApplication::focusWidget(), b);
        QCOMPARE(b->isChecked(), !before);
    }

    // One click on a main-window button without the focus runs its command.
    void clickOnUnfocusedButtonActs()
    {
        MainMenu* main = MainMenu::instance();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QApplication::setActiveWindow(main);
        useRealPauses();
        auto* status = main->findChild<QToolButton*>("cmdStatus");
        QVERIFY(status->focusPolicy() & Qt::ClickFocus);
        status->setFocus(Qt::OtherFocusReason);
        QVERIFY(TypedInput::settle());

        TypedInput::Typist typist;
        typist.click(main->findChild<QToolButton*>("cmdDepartment"));
        QVERIFY(typist.run());
        w = RecordWindowDriver::shown("frmDept");
        QVERIFY(w);
    }

    // A double-click on a main-window button runs its command once: the second click comes while the
    // window opens and is for a window that has hidden or is no longer active by then.
    void doubleClickOnButtonRunsOnce_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("window");
        QTest::newRow("departments") << "cmdDepartment"
                                     << "mnuDepartments"
                                     << "frmDept";
        QTest::newRow("server") << "cmdServer"
                                << "mnuServer"
                                << "frmServer";
        QTest::newRow("incidents") << "cmdMarvolan"
                                   << "mnuMarvolan"
                                   << "frmMarvolan";
    }
    void doubleClickOnButtonRunsOnce()
    {
        QFETCH(QString, button);
        QFETCH(QString, menuItem);
        QFETCH(QString, window);
        InstallDataWindowHooks();
        MainMenu::installHooks();
        MainMenu* main = MainMenu::instance();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QApplication::setActiveWindow(main);
        useRealPauses();
        for (int i = 0; i < 4; ++i)
            fx.fakes.messages->answers.enqueue(Mb::Yes); // the server's question, as often as it is asked
        int runs = 0;
        connect(main->findChild<QAction*>(menuItem), &QAction::triggered, this, [&runs] { ++runs; });
        const int beepsBefore = fx.fakes.feedback->beeps;

        // The second click comes from the window system while the first one's window opens.
        auto* b = main->findChild<QToolButton*>(button);
        QWindow* handle = main->windowHandle();
        const QPoint at = b->mapTo(main, b->rect().center());
        auto pauser = std::make_unique<RequestInsidePass>(std::move(services().pauser));
        RequestInsidePass* requests = pauser.get();
        services().pauser = std::move(pauser);
        // Sent in the first pause of the opening (the click's own focus hint pauses before it).
        std::function<void()> secondClick = [&, global = QPointF(b->mapToGlobal(b->rect().center()))] {
            if (!inputIsHeld()) {
                requests->request = secondClick;
                return;
            }
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                const Qt::MouseButtons down =
                    type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
                QMouseEvent click(type, QPointF(at), QPointF(at), global, Qt::LeftButton, down,
                                  Qt::NoModifier);
                QSpontaneKeyEvent::setSpontaneous(&click);
                QCoreApplication::sendEvent(handle, &click);
            }
        };
        requests->request = secondClick;
        QTest::mouseClick(handle, Qt::LeftButton, {}, at);
        QVERIFY(!requests->request);
        QVERIFY(TypedInput::settle());
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                w = top;
        QVERIFY(w);
        QCOMPARE(runs, 1);
        QVERIFY(fx.fakes.feedback->beeps > beepsBefore);
        if (window == "frmServer") {
            QCOMPARE(fx.fakes.messages->shown.size(), 1);
            frmServer::unload();
            w = nullptr;
        }
    }

    // A click held while a step runs goes to the window as the user saw it: while no window is active (the
    // activation on its way back) a click on a window still shown counts; one on a window hidden meanwhile,
    // or with another window active by then, is dropped with a beep.
    void heldClickGoesWhereTheUserSawIt_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("its window still active") << "nothing" << true;
        QTest::newRow("no window active") << "deactivated" << true;
        QTest::newRow("hidden, no window active") << "hidden" << false;
        QTest::newRow("another window active") << "other" << false;
    }
    void heldClickGoesWhereTheUserSawIt()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, clicked);
        QWidget window, other;
        auto* button = new QPushButton("Go", &window);
        int clicks = 0;
        connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
        const auto activate = [](QWidget* w) {
            w->show();
            w->activateWindow();
            return QTest::qWaitForWindowActive(w);
        };
        QVERIFY(activate(&other));
        QVERIFY(activate(&window));
        const int beepsBefore = fx.fakes.feedback->beeps;
        {
            InputHoldScope hold({});
            const QPointF at = QRectF(button->rect()).center();
            for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent click(type, at, button->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                  Qt::NoModifier);
                QCoreApplication::sendEvent(button, &click);
            }
            QCOMPARE(clicks, 0); // held
            if (meanwhile == "hidden")
                window.hide();
            if (meanwhile == "hidden" || meanwhile == "deactivated") {
                // The activation goes to a window that closes: none is active, as while it comes back.
                auto passing = std::make_unique<QWidget>();
                QVERIFY(activate(passing.get()));
                passing.reset();
                QCOMPARE(QGuiApplication::focusWindow(), nullptr);
            } else if (meanwhile == "other") {
                QVERIFY(activate(&other));
            }
        }
        QCoreApplication::sendPostedEvents();
        QCOMPARE(clicks, clicked ? 1 : 0);
        QCOMPARE(fx.fakes.feedback->beeps > beepsBefore, !clicked);
    }

    // In the search dialog, text typed at once and then one click on an option searches with that text.
    void clickOnSearchOptionActs()
    {
        QVERIFY(open("frmEmployees", "mnuEmployees"));
        useRealPauses();
        QCOMPARE(control<QLineEdit>("txtLastName")->text(), QString("Adams"));
        bool typed = false;
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [&typed, poll] {
            auto* s = qobject_cast<SearchScreen*>(QApplication::activeModalWidget());
            if (!s || !s->isVisible() || typed)
                return;
            typed = true;
            poll->stop();
            auto* typist = new TypedInput::Typist(s);
            typist->text(s, "Ba").click(s->optionButton(0));
            typist->start();
            // Never leave the test waiting on the dialog.
            QTimer::singleShot(8000, s, [s] {
                if (s->isVisible())
                    s->cancelButton()->click();
            });
        });
        poll->start();
        RecordWindowDriver::press(w, "search");
        QVERIFY(typed);
        QCOMPARE(control<QLineEdit>("txtLastName")->text(), QString("Baker"));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFastClicksUi)
#include "test_fast_clicks_ui.moc"
