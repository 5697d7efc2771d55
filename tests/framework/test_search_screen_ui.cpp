/*
 * Drives the modal search dialog through real Qt events and checks what it hands back in the
 * globals gstrSearchText and gintSearchOption. Most tests go through run(), which sets the three
 * option captions and then polls every 5 ms until the dialog is shown, active, holds the focus and
 * no input is held. It then runs the test's actions once and cancels the dialog if they left it
 * open. cleanup() deletes any loaded instance, so each test starts with a fresh dialog; tests that
 * check what survives a cancel run the dialog twice within one test. One test instead clicks an
 * option from inside the dialog's own Show event, nested in an outer event loop.
 */
#include "common/InputHold.h"
#include "framework/modSearch.h"
#include "framework/ui/SearchScreen.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <functional>

// Each private slot is one QtTest case, and init and cleanup bracket every case with the shared
// fixture.
class TestSearchScreenUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Shows the dialog modally and acts on it once it is on screen.
    void run(const QStringList& captions, std::function<void(SearchScreen*)> act)
    {
        SearchScreen* s = SearchScreen::instance();
        // value() yields an empty string past the list's end, so a one-caption list leaves options
        // 1 and 2 uncaptioned, which showsOnlyCaptionedOptions expects to be hidden.
        for (int i = 0; i < 3; ++i)
            s->setOptionCaption(i, captions.value(i));
        // The timer is parented to the dialog, so deleting the dialog in cleanup deletes the timer
        // too.
        auto* timer = new QTimer(s);
        timer->setInterval(5);
        // Polling is needed because exec() blocks until the dialog ends; the checks hold the
        // actions back until keyboard input would actually reach a widget inside the dialog.
        connect(timer, &QTimer::timeout, s, [s, timer, act] {
            QWidget* focus = QApplication::focusWidget();
            // Keys typed during the dialog's status pause would wait for it; the script waits as well.
            if (!s->isVisible() || !s->isActiveWindow() || !focus || !s->isAncestorOf(focus) || inputIsHeld())
                return;
            // Stopped before act runs, so the actions run once even if they spin the event loop
            // themselves.
            timer->stop();
            act(s);
            if (s->isVisible())
                s->cancelButton()->click(); // never leave the test waiting on the dialog
        });
        timer->start();
        // Blocks in the dialog's own loop, inside which the timer's handler fires; run returns
        // only after the dialog has ended.
        s->exec();
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        // isLoaded is checked first so that cleanup does not create a dialog just to delete it.
        if (SearchScreen::isLoaded())
            delete SearchScreen::instance();
        fx.tearDown();
    }

    // A click that runs while the dialog is still being shown (queued input during its status pause) ends
    // the dialog once its loop runs, instead of hiding it and leaving the loop waiting for ever.
    void pressedWhileBeingShown()
    {
        SearchScreen* s = SearchScreen::instance();
        s->setOptionCaption(0, "Name");
        s->setTypedText("Jones");
        // Intercepts the dialog's Show event so the click happens while show() is still running,
        // before the loop in exec() starts.
        struct ClickOnShow : QObject
        {
            SearchScreen* s;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() != QEvent::Show)
                    return false;
                // The dialog's own showing first, then the click, all still inside show().
                s->removeEventFilter(this);
                // Calling event() through a QObject pointer reaches the dialog's protected handler
                // by virtual dispatch; returning true then keeps Qt from delivering the same Show
                // a second time.
                static_cast<QObject*>(s)->event(e);
                s->optionButton(0)->click();
                return true;
            }
        } clicker;
        clicker.s = s;
        s->installEventFilter(&clicker);
        // As in the program, the dialog runs from inside an event loop.
        bool rescued = false;
        // The QPointer turns null if the dialog is deleted, so the fallback timer does not touch a
        // freed dialog.
        QPointer<SearchScreen> guard(s);
        // A fallback after 3 s: if the dialog is stuck hidden with its loop running, it is reshown
        // and ended, so the test fails on rescued instead of hanging.
        QTimer::singleShot(3000, this, [guard, &rescued] {
            rescued = true;
            if (guard) { // a dialog hidden before its loop ran: show it again so that ending it ends the loop
                guard->setVisible(true);
                // The qualified call runs QDialog's own done(), skipping any override in
                // SearchScreen.
                guard->QDialog::done(0);
            }
        });
        QEventLoop outer;
        // Queued so that exec() starts only once outer.exec() is running; outer quits as soon as
        // the dialog's loop returns.
        QTimer::singleShot(0, this, [s, &outer] {
            s->exec();
            outer.quit();
        });
        outer.exec();
        // rescued stays false only if the dialog's loop ended on its own within the 3 s.
        QVERIFY(!rescued);
        // The click made before the loop started still hands back the typed text and option 0.
        QCOMPARE(gstrSearchText, QString("Jones"));
        QCOMPARE(int(gintSearchOption), 0);
    }

    void handsBackTheTextUpToItsFirstApostrophe_data()
    {
        // Each row gives the text typed into the focused box, the option button clicked and the
        // text expected back; everything from the first apostrophe on is dropped, so "'quoted"
        // yields an empty string.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("handed");
        QTest::newRow("plain") << "Smith" << 1 << "Smith";
        QTest::newRow("apostrophe after the first letter") << "O'Brien" << 0 << "O";
        QTest::newRow("apostrophe first") << "'quoted" << 2 << "";
        QTest::newRow("blanks kept") << "  two words " << 0 << "  two words ";
        QTest::newRow("empty") << "" << 0 << "";
    }
    void handsBackTheTextUpToItsFirstApostrophe()
    {
        QFETCH(QString, typed);
        QFETCH(int, option);
        QFETCH(QString, handed);
        // A stale value lets the action check that the dialog cleared the global on becoming
        // active.
        gstrSearchText = "stale";
        run({"Name", "Code", "City"}, [&](SearchScreen* s) {
            QCOMPARE(gstrSearchText, QString()); // emptied when the dialog became active
            // Typed into whatever holds the focus, which run() has already checked lies inside the
            // dialog.
            QTest::keyClicks(QApplication::focusWidget(), typed);
            s->optionButton(option)->click();
        });
        QCOMPARE(gstrSearchText, handed);
        QCOMPARE(int(gintSearchOption), option);
        // An option unloads the dialog: the next one starts with an empty box.
        QTRY_VERIFY(!SearchScreen::isLoaded());
        // instance() builds a fresh dialog here, which cleanup then deletes.
        QCOMPARE(SearchScreen::instance()->typedText(), QString());
    }

    void showsOnlyCaptionedOptions()
    {
        // Only option 0 is captioned; run() gives options 1 and 2 empty captions.
        run({"Name"}, [](SearchScreen* s) {
            QVERIFY(s->optionButton(0)->isVisible());
            QVERIFY(!s->optionButton(1)->isVisible());
            QVERIFY(!s->optionButton(2)->isVisible());
            QCOMPARE(s->findChild<QLabel*>("SearchLabel_0")->text(), QString("Name"));
            QVERIFY(!s->findChild<QLabel*>("SearchLabel_2")->isVisible());
            auto* panel = s->findChild<QStatusBar*>("StatusBar1")->findChild<QLabel*>("Panel1");
            QCOMPARE(panel->text(), QString("Enter search argument described under 'Search Option'"));
        });
    }

    // The windows' longest option captions show whole beside their buttons, inside the dialog.
    void optionCaptionsShowWhole()
    {
        const QStringList captions = {"Search for Employee Last Name", "Search for Purchase Order Number",
                                      "Search for Name/Location"};
        QStringList cut;
        run(captions, [&](SearchScreen* s) {
            for (int i = 0; i < 3; ++i) {
                auto* label = s->findChild<QLabel*>(QString("SearchLabel_%1").arg(i));
                // Label and button rectangles are mapped into dialog coordinates so they can be
                // compared with each other and with the dialog's rect.
                const QRect area(label->mapTo(s, QPoint(0, 0)), label->size());
                const QRect button(s->optionButton(i)->mapTo(s, QPoint(0, 0)), s->optionButton(i)->size());
                // A wrapped label fits if the height it needs at its width is no more than its
                // height; an unwrapped one fits if the text's pixel width fits its contents rect.
                const bool whole = label->wordWrap()
                                       ? label->heightForWidth(label->width()) <= label->height()
                                       : label->fontMetrics().horizontalAdvance(label->text()) <=
                                             label->contentsRect().width();
                // A caption counts as cut if it is hidden, clipped, outside the dialog, or reaches
                // above or below its button's vertical span.
                if (!label->isVisible() || !whole || !s->rect().contains(area) || area.top() < button.top() ||
                    area.bottom() > button.bottom())
                    cut << label->text();
            }
            // Setting the screenshot variable saves an image of the dialog into that directory for
            // visual checking.
            if (const QString dir = qEnvironmentVariable("MARVOLAN_SEARCH_SHOT"); !dir.isEmpty())
                s->grab().save(dir + "/SearchScreenCaptions.png");
        });
        // Comparing with an empty list prints the offending captions on failure.
        QCOMPARE(cut, QStringList());
    }

    void cancelKeepsTheTypedTextForTheNextShowing()
    {
        // Preset to 2 to show that a cancelled search leaves it untouched.
        gintSearchOption = 2;
        // The action only types, so run() cancels the dialog afterwards.
        run({"Name", "Code"}, [](SearchScreen*) { QTest::keyClicks(QApplication::focusWidget(), "Jones"); });
        QCOMPARE(gstrSearchText, QString());
        QCOMPARE(int(gintSearchOption), 2); // kept across a cancelled search
        // Cancel leaves the dialog loaded, so the second run shows the same instance with its
        // text.
        QVERIFY(SearchScreen::isLoaded());
        run({"Name", "Code"}, [](SearchScreen* s) {
            QCOMPARE(s->typedText(), QString("Jones"));
            auto* box = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(box);
            // On reshowing, the kept text is fully selected, so typing replaces it.
            QCOMPARE(box->selectedText(), QString("Jones"));
        });
    }

    void closingTheWindowCancelsAndUnloads()
    {
        run({"Name"}, [](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "abc");
            // Closing the window counts as a cancel but, unlike the Cancel button, also unloads
            // the dialog.
            s->close();
        });
        QCOMPARE(gstrSearchText, QString());
        QTRY_VERIFY(!SearchScreen::isLoaded());
    }

    void enterMovesOnLikeTab()
    {
        run({"Name"}, [](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "abc");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QVERIFY(s->isVisible()); // Enter does not press a button
            // Focus moves from the text box to the first option button.
            QCOMPARE(QApplication::focusWidget(), s->optionButton(0));
        });
    }

    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<int>("tabs"); // Enter in the text box, then Tab this often, then Enter
        QTest::addColumn<QString>("handed");
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("loaded");
        // Zero tabs land on option 0 and one tab on option 1; two land on Cancel, which hands back
        // nothing, keeps the preset option 2 and leaves the dialog loaded.
        QTest::newRow("first option") << 0 << "abc" << 0 << false;
        QTest::newRow("second option") << 1 << "abc" << 1 << false;
        QTest::newRow("cancel") << 2 << "" << 2 << true;
    }
    void enterPressesTheFocusedButton()
    {
        QFETCH(int, tabs);
        QFETCH(QString, handed);
        QFETCH(int, option);
        QFETCH(bool, loaded);
        // Preset to 2 so the cancel row can show it stays unchanged; the option rows overwrite it
        // with 0 or 1.
        gintSearchOption = 2;
        run({"Name", "Code"}, [tabs](SearchScreen*) {
            QTest::keyClicks(QApplication::focusWidget(), "abc");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            for (int i = 0; i < tabs; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(gstrSearchText, handed);
        QCOMPARE(int(gintSearchOption), option);
        // An option button unloads the dialog after its loop returns, so that case is polled,
        // while Cancel keeps it loaded at once.
        if (!loaded)
            QTRY_VERIFY(!SearchScreen::isLoaded());
        else
            QVERIFY(SearchScreen::isLoaded());
    }

    // Each status text of the dialog fits its status panel whole.
    void statusTextsFitTheirPanel()
    {
        // shown collects each status text in order, and clipped collects those wider than the
        // panel.
        QStringList shown;
        QStringList clipped;
        run({"Name"}, [&](SearchScreen* s) {
            QLabel* panel = s->findChild<QStatusBar*>("StatusBar1")->findChild<QLabel*>("Panel1");
            // processEvents lets the focus change reach the dialog and update the panel before it
            // is read.
            const auto look = [&] {
                QCoreApplication::processEvents();
                shown << panel->text();
                if (panel->fontMetrics().horizontalAdvance(panel->text()) > panel->contentsRect().width())
                    clipped << panel->text();
            };
            look(); // the search text has the focus
            // TabFocusReason makes the focus change look like tabbing; the panel text follows the
            // focused control.
            s->optionButton(0)->setFocus(Qt::TabFocusReason);
            look();
            s->cancelButton()->setFocus(Qt::TabFocusReason);
            look();
            if (const QString dir = qEnvironmentVariable("MARVOLAN_SEARCH_SHOT"); !dir.isEmpty()) {
                // The shot is taken with the text box focused again, so it shows the dialog as it
                // first appears.
                s->findChild<QLineEdit*>("SearchText")->setFocus(Qt::TabFocusReason);
                QCoreApplication::processEvents();
                s->grab().save(dir + "/SearchScreen.png");
            }
        });
        // Expected texts in focus order: text box, first option, Cancel.
        QCOMPARE(shown, QStringList({"Enter search argument described under 'Search Option'",
                                     "Locate the specified record", "Cancel Search"}));
        QCOMPARE(clipped, QStringList());
    }
};

MARVOLAN_TEST_GUI_MAIN(TestSearchScreenUi)
#include "test_search_screen_ui.moc"
