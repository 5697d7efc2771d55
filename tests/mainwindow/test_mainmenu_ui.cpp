// The main window, the login dialog and the about box, offscreen against real main databases.

#include "MainDb.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/ui/frmDatabase.h"
#include "framework/HelpFile.h"
#include "framework/SetToolBar.h"
#include "incidents/ui/frmMarvolan.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/ShowLogin.h"
#include "mainwindow/ui/frmAbout.h"
#include "mainwindow/ui/frmLogin.h"
#include "server/ui/frmServer.h"
#include "startup/ui/SplashScreen.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// Drives the real windows offscreen against a main database of three users: admin of type 2, pat
// of type 4 and dev of type 3. Each window is a singleton loaded by instance(), so cleanup unloads
// every one before dropping the database.
class TestMainMenuUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

    // Finds a control by its object name and logs any name it cannot find, so a renamed control
    // shows up in the output before the test fails on the null pointer.
    template <class T> static T* child(QWidget* w, const QString& name)
    {
        T* c = w->findChild<T*>(name);
        if (!c)
            qWarning() << "missing" << name;
        return c;
    }
    // Uses the widget's own hidden flag instead of isVisible, so a control's state can be read
    // while its window is still hidden.
    static bool shown(QWidget* w) { return !w->isHidden(); }

    // True when open() showed the about box modally; the box is closed again once it shows.
    static bool aboutShownModally(const std::function<void()>& open)
    {
        // A modal box blocks inside open() until it is closed, and the 10 ms timer fires within
        // that event loop to read isModal and close the box. For a modeless box open() returns
        // first, the timer is destroyed unfired, and false comes back.
        bool modal = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (!frmAbout::isLoaded() || !frmAbout::instance()->isVisible())
                return;
            poll.stop();
            modal = frmAbout::instance()->isModal();
            frmAbout::instance()->close();
        });
        poll.start(10);
        open();
        return modal;
    }

    // SQLite unless a test passes another engine; the three users cover an administrator, an
    // ordinary user and a developer.
    void createDatabase(int engine = MainDb::SQLite)
    {
        db.create(engine, fx);
        db.addUser(1, "admin", 2, PasswordHash::hashPassword("s3cret"), "Ada", "Admin");
        db.addUser(2, "pat", 4, PasswordHash::hashPassword("pw"), "Pat", "Smith");
        db.addUser(3, "dev", 3, PasswordHash::hashPassword("pw"));
    }

    frmLogin* loginWith(const QString& name, const QString& password)
    {
        // instance() loads the dialog if it is not loaded yet, so calling this again after a
        // failure reuses the same dialog and its failure count.
        frmLogin* dlg = frmLogin::instance();
        child<QLineEdit>(dlg, "txtUserName")->setText(name);
        child<QLineEdit>(dlg, "txtPassword")->setText(password);
        return dlg;
    }

private slots:
    void init()
    {
        fx.setUp();
        MainMenu::installHooks();
    }
    void cleanup()
    {
        frmLogin::unload();
        frmAbout::unload();
        frmDatabase::unload();
        MainMenu::unload();
        // Runs pending deferred deletions so the unloaded windows are destroyed before the
        // database they used is dropped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.drop();
        fx.tearDown();
    }

    // Loaded hidden by its first use, with the members other parts of the program read.
    void loadsHiddenWithItsMembers()
    {
        createDatabase();
        modDatabase::setDatabaseLabel(0, "Server Database Location:");
        QVERIFY(MainMenu::isLoaded());
        MainMenu* w = MainMenu::instance();
        QVERIFY(!w->isVisible());
        QCOMPARE(w->lblDatabase(0)->text(), QString("Server Database Location:"));
        QVERIFY(w->lblDatabase(1));
        QCOMPARE(w->windowTitle(), QString("Marvolan - Main Menu"));
        // Exactly 24 picture labels, indexes 0 to 23, each holding a 32 by 32 image; index 24
        // returns null.
        for (int i = 0; i < 24; ++i) {
            QLabel* pic = w->imgPicture(i);
            QVERIFY2(pic, qPrintable(QString::number(i)));
            QCOMPARE(pic->pixmap().size(), QSize(32, 32));
            QVERIFY(!pic->pixmap().toImage().isNull());
        }
        QVERIFY(!w->imgPicture(24));
        // Option 1 starts checked but hidden, while option 3 is the visible one.
        QVERIFY(w->mnuDatabaseOption(1)->isChecked());
        QVERIFY(!w->mnuDatabaseOption(1)->isVisible());
        QVERIFY(w->mnuDatabaseOption(3)->isVisible());
        // The timer is neither set nor running until the window is first activated.
        QCOMPARE(w->Timer1()->interval(), 0);
        QVERIFY(!w->Timer1()->isActive());
        // The load captions the automatic-updates item by the saved setting.
        QCOMPARE(w->mnuAutoUpdate()->text(),
                 QString(gudtINI.Opt3 ? "&Disable Automatic Updates" : "&Enable Automatic Updates"));
        // Nobody is logged in while it loads: neither frame shows.
        QVERIFY(!shown(child<QGroupBox>(w, "fraAdministration")));
        QVERIFY(!shown(child<QGroupBox>(w, "fraDeveloper")));
        QVERIFY(!child<QMenu>(w, "mnuAdmin")->isEnabled());
        QCOMPARE(child<QToolButton>(w, "cmdExit")->toolTip(), QString("Exit Marvolan"));
        // The manual's menu item shows only when the manual exists.
        QVERIFY(!w->mnuDocuments()->isVisible());
    }

    // Help > Check for updates without an update site says that none is set; the automatic-updates
    // item switches its caption and keeps the setting.
    void updateCommands()
    {
        createDatabase();
        // Opens the control database so the setting saved below is written to it.
        QCOMPARE(TestDatabase::openControl(fx, 2, db.connectString()), 0);
        gudtINI.Opt3 = 0;
        // Saving the setting as off before the window loads, so the load captions the item
        // "Enable".
        QCOMPARE(rtnSaveINIData(INISaveGroup::Flag, 3), 0);
        MainMenu* w = MainMenu::instance();
        QCOMPARE(w->mnuAutoUpdate()->text(), QString("&Enable Automatic Updates"));
        child<QAction>(w, "mnuUpdateCheck")->trigger();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith(
            "No update site is set, so the program cannot look for updates."));
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Marvolan - Checking for Updates"));
        // With no update site set, nothing is started.
        QVERIFY(fx.fakes.processes->calls.isEmpty());

        // Switched on, the check is due at once (never run) and silent.
        w->mnuAutoUpdate()->trigger();
        QCOMPARE(w->mnuAutoUpdate()->text(), QString("&Disable Automatic Updates"));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        // Reopening the control database loads gudtINI again, so the checks below see what the
        // item saved rather than what it only held in memory. On is stored as -1, and the
        // last-check date is the fake clock's date.
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gudtINI.Opt3, -1);
        QCOMPARE(gudtINI.LastDate.date(), fx.fakes.clock->current.date());
        w->mnuAutoUpdate()->trigger();
        QCOMPARE(w->mnuAutoUpdate()->text(), QString("&Enable Automatic Updates"));
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gudtINI.Opt3, 0);
    }

    void documentsMenuWithManual()
    {
        // An empty file named as the manual is enough for the Documents item to show; no database
        // is needed.
        QFile manual(fx.path("Marvolan.PDF"));
        QVERIFY(manual.open(QIODevice::WriteOnly));
        manual.close();
        QVERIFY(MainMenu::instance()->mnuDocuments()->isVisible());
    }

    void visibilityByUserType_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("incident");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("tools");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: type 0", n) << e << 0 << false << false << false << false;
            QTest::addRow("%s: type 1", n) << e << 1 << false << false << false << false;
            QTest::addRow("%s: type 2, no incident", n) << e << 2 << false << true << false << true;
            QTest::addRow("%s: type 2, an incident", n) << e << 2 << true << true << false << false;
            QTest::addRow("%s: type 3", n) << e << 3 << false << false << true << false;
            QTest::addRow("%s: type 4", n) << e << 4 << false << false << false << false;
        }
    }
    // Same access table as the rules test, now through the real window on both engines; a Tickets
    // row is inserted first wherever the expected tools menu depends on it.
    void visibilityByUserType()
    {
        QFETCH(int, engine);
        QFETCH(int, type);
        QFETCH(bool, incident);
        QFETCH(bool, admin);
        QFETCH(bool, developer);
        QFETCH(bool, tools);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        if (incident)
            gcnDatabase->execute("INSERT INTO Tickets (TicketID, Status) VALUES (1, 1)");
        MainMenu* w = MainMenu::instance();
        // Sets the global as well as passing the type, then runs the activation, before reading
        // any of the controls.
        gintUserType = type;
        w->applyLoginRules(type);
        w->Form_Activate();
        // Frame2 shows for every type.
        QCOMPARE(shown(child<QGroupBox>(w, "Frame2")), true);
        QCOMPARE(shown(child<QGroupBox>(w, "fraAdministration")), admin);
        QCOMPARE(shown(child<QGroupBox>(w, "fraDeveloper")), developer);
        // A menu on the menu bar is enabled or shown through its menuAction, so the action is what
        // is checked.
        QCOMPARE(child<QMenu>(w, "mnuAdmin")->menuAction()->isEnabled(), admin);
        QCOMPARE(child<QMenu>(w, "mnuDatabase")->menuAction()->isEnabled(), admin);
        QCOMPARE(child<QAction>(w, "mnuServer")->isEnabled(), admin);
        QCOMPARE(child<QToolButton>(w, "cmdServer")->isEnabled(), admin);
        QCOMPARE(child<QMenu>(w, "mnuTools")->menuAction()->isVisible(), tools);
        // Customers and the time sheet never show, for any type.
        QVERIFY(!shown(child<QToolButton>(w, "cmdContacts")));
        QVERIFY(!shown(child<QToolButton>(w, "cmdTimeSheet")));
        QVERIFY(!child<QAction>(w, "mnuContacts")->isVisible());
        QVERIFY(!child<QAction>(w, "mnuSupport")->isVisible());
    }

    void activationSetsTimerPromptAndFilters()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        w->Form_Activate();
        QCOMPARE(gstrMsgTitle, QString("Main Menu"));
        QCOMPARE(gstrStatusPrompt,
                 QString("Please press a command button or select an function from the menu bar"));
        // Activation starts the timer with an interval of 65535.
        QCOMPARE(w->Timer1()->interval(), 65535);
        QVERIFY(w->Timer1()->isActive());
        // Built from the Status table: status 3 is the closed code in a new database, so the
        // closed filter selects it and the open filter excludes it.
        QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 "));
        QCOMPARE(gstrOpenFilter, QString(" WHERE  Status <> 3 "));

        // A status marked closed meanwhile counts from the next activation on.
        gcnDatabase->execute("UPDATE Status SET IsClosedCode = 0");
        QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 "));
        // Set to 1000 first to show that a later activation keeps an interval that is already set
        // instead of resetting it to 65535.
        w->Timer1()->setInterval(1000);
        w->Form_Activate();
        // With no status marked closed, both filters shrink to a single space and select every
        // row.
        QCOMPARE(gstrClosedFilter, QString(" "));
        QCOMPARE(gstrOpenFilter, QString(" "));
        QCOMPARE(w->Timer1()->interval(), 1000);
    }

    // Showing the window runs its activation, with or without a window manager handing it the focus.
    void showingTheWindowActivatesIt()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        QCOMPARE(w->Timer1()->interval(), 0);
        w->show();
        // QTRY_COMPARE waits, because the activation after show can arrive through the event loop
        // rather than inside show().
        QTRY_COMPARE(w->Timer1()->interval(), 65535);
        QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 "));
    }

    void exitClosesEverythingAndEnds()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        w->show();
        // Writes a log line first so the log is open and its closing by the exit can be seen.
        WriteLog("before exit");
        QVERIFY(IsLogOpen());
        try {
            // Ending the program is seen as a ProgramEnded exception carrying the cause.
            w->mnuExit_Click();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::Normal);
        }
        QVERIFY(!w->isVisible());
        QVERIFY(!IsLogOpen());
        // The connection may be gone or only closed; either counts.
        QVERIFY(!gcnDatabase || !gcnDatabase->isOpen());
    }

    void theTimerSkipsTheTestWhileAnEditIsPending()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        // The database file is removed and the connection closed, which would otherwise end the
        // program at this tick.
        QFile::remove(db.file());
        gcnDatabase->close();
        gblnDataChanged = true;
        w->Timer1_Timer();
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        // Cleared again so later tests do not start with an edit pending.
        gblnDataChanged = false;
    }

    // The database goes away under the open main window: the status test ends the program with its notice.
    void aDatabaseThatDisappearsEndsTheProgramAtTheNextTick()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        w->show();
        w->Form_Activate();
        gcnDatabase->close();
        // Unlike the pending-edit test, nothing is held back here, so the missing file ends the
        // program at this tick with a notice.
        QVERIFY(QFile::remove(db.file()));
        try {
            w->Timer1_Timer();
            QFAIL("the program did not end");
        } catch (const ProgramEnded&) {
        }
        QVERIFY(!fx.fakes.messages->shown.isEmpty());
    }

    // The database change acts only while the window is shown; the window comes back with the new database.
    void databaseChange()
    {
        createDatabase();
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        MainMenu* w = MainMenu::instance();
        int shownSelections = 0;
        bool hiddenMeanwhile = false;
        // Replaces the database window with a counter that records whether the main window was
        // hidden at that moment.
        modDatabase::hooks().showDatabaseWindow = [&] {
            ++shownSelections;
            hiddenMeanwhile = !w->isVisible();
        };
        w->mnuDatabaseOption(3)->trigger();
        // Triggered while the window is hidden, the item does nothing.
        QCOMPARE(shownSelections, 0);
        w->show();
        w->mnuDatabaseOption(3)->trigger();
        QCOMPARE(shownSelections, 1);
        QVERIFY(hiddenMeanwhile);
        QVERIFY(w->isVisible());
        // Once the window is back, the first label names the database in use.
        QVERIFY(w->lblDatabase(0)->text().startsWith("Using "));
    }

    // A folder typed without a trailing slash gains one after the question; an empty folder stays
    // empty.
    void serverQuestionAnsweredNo_data()
    {
        QTest::addColumn<QString>("networkDir");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("part");
        QTest::newRow("new installation") << ""
                                          << ""
                                          << "This appears to be a new installation";
        QTest::newRow("update") << "/mnt/share/mv"
                                << "/mnt/share/mv/"
                                << "The Network Database located at '/mnt/share/mv' will be updated";
    }
    void serverQuestionAnsweredNo()
    {
        QFETCH(QString, networkDir);
        QFETCH(QString, after);
        QFETCH(QString, part);
        createDatabase();
        // Opens the control database with the connect string of the main database just created.
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, gstrDBConnect), 0);
        MainMenu* w = MainMenu::instance();
        w->show();
        w->Form_Activate();
        gstrNetworkDir = networkDir;
        // The server window is loaded, hidden, before the question, and has hidden the main window.
        bool loadedWhileAsked = false;
        // Runs while the question is showing. At that moment the server window must be loaded but
        // hidden, the main window hidden, its timer stopped, and the box titled "Server
        // Installation".
        fx.fakes.messages->onShow = [&](const ShownBox& box) {
            loadedWhileAsked = frmServer::isLoaded() && !frmServer::instance()->isVisible() &&
                               !w->isVisible() && !w->Timer1()->isActive() &&
                               box.title == "Server Installation";
        };
        fx.fakes.messages->answers.enqueue(Mb::No);
        w->mnuServer_Click();
        fx.fakes.messages->onShow = nullptr;
        QVERIFY(loadedWhileAsked);
        // After No, the server window is unloaded and the main window, its timer and the database
        // connection are all back.
        QVERIFY(!frmServer::isLoaded());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown.first().text.contains(part));
        QCOMPARE(fx.fakes.messages->shown.first().buttons, Mb::YesNo | Mb::Question);
        QCOMPARE(gstrNetworkDir, after);
        QVERIFY(w->isVisible());
        QVERIFY(w->Timer1()->isActive());
        QVERIFY(gcnDatabase->isOpen());
        // Asked again: a new installation stays a new installation.
        fx.fakes.messages->answers.enqueue(Mb::No);
        w->mnuServer_Click();
        // Asked again: the new-installation text is unchanged, and the update text now quotes the
        // folder with its trailing slash.
        if (networkDir.isEmpty())
            QCOMPARE(fx.fakes.messages->shown.at(1).text, fx.fakes.messages->shown.at(0).text);
        else
            QVERIFY(fx.fakes.messages->shown.at(1).text.contains("'" + after + "'"));
    }

    // Yes opens the server window with the update preset; its Return brings the main window back.
    void serverQuestionAnsweredYes()
    {
        createDatabase();
        // The server window reads its field rules from the control database.
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, gstrDBConnect), 0);
        MainMenu* w = MainMenu::instance();
        w->show();
        w->Form_Activate();
        gstrNetworkDir = "/mnt/share/mv/";
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        w->mnuServer_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        frmServer* server = frmServer::instance();
        QVERIFY(server && server->isVisible());
        // Yes preselects the update option and shows the folder without its trailing slash.
        QVERIFY(server->findChild<QRadioButton*>("optType_1")->isChecked());
        QCOMPARE(server->findChild<QLineEdit*>("txtServerDirectory")->text(), QString("/mnt/share/mv"));
        QVERIFY(!w->isVisible());
        QVERIFY(!w->Timer1()->isActive());
        // Return unloads the server window and brings the main window and its timer back.
        server->Return();
        QVERIFY(!frmServer::isLoaded());
        QVERIFY(w->isVisible());
        QVERIFY(w->Timer1()->isActive());
        QVERIFY(gcnDatabase->isOpen());
    }

    // The hidden Customers item, triggered, shows the contacts window over the hidden main window.
    void hiddenCustomersItemShowsTheContacts()
    {
        createDatabase();
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, gstrDBConnect), 0);
        MainMenu* w = MainMenu::instance();
        w->show();
        QVERIFY(!child<QAction>(w, "mnuContacts")->isVisible());
        // The item is hidden, but triggering its action still runs it.
        child<QAction>(w, "mnuContacts")->trigger();
        QWidget* contacts = nullptr;
        // The contacts window is not one of the singletons the test unloads, so it is found among
        // the top-level widgets by its object name.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "frmContacts" && top->isVisible())
                contacts = top;
        QVERIFY(contacts);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(!w->isVisible());
        contacts->findChild<QAction*>("mnuReturn")->trigger();
        QVERIFY(w->isVisible());
        // Runs the deferred deletion of the contacts window after its Return, because cleanup does
        // not unload it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Help Topics opens the help file, the two web links their addresses, as in every other window.
    void helpTopicsAndWebLinksOpen()
    {
        createDatabase();
        gstrHelpFile = fx.path("Marvolan.chm");
        gstrWebsite = "https://desk.example.org/";
        gstrWebsite2 = "www.example.com";
        MainMenu* w = MainMenu::instance();
        for (const char* item : {"mnuContents", "mnuWeb1", "mnuWeb2"})
            child<QAction>(w, item)->trigger();
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        // The process fake records what kind of thing was opened and its target, in call order.
        const auto& calls = fx.fakes.processes->calls;
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.at(0).what, QString("document"));
        QCOMPARE(calls.at(0).target, gstrHelpFile);
        QCOMPARE(calls.at(1).what, QString("url"));
        QCOMPARE(calls.at(1).target, QString("https://desk.example.org/"));
        QCOMPARE(calls.at(2).what, QString("url"));
        QCOMPARE(calls.at(2).target, QString("http://www.example.com"));
    }

    // The second web link shows whatever the settings hold; with no address set (as by default) it says so
    // rather than doing nothing.
    void webLinkWithoutAnAddressSaysSo()
    {
        createDatabase();
        gstrWebsite2.clear();
        MainMenu* w = MainMenu::instance();
        child<QAction>(w, "mnuWeb2")->trigger();
        // With the address cleared, nothing is started and a notice says why.
        QVERIFY(fx.fakes.processes->calls.isEmpty());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("No web address is set for this link."));
    }

    void theIncidentButtonOpensTheIncidentWindow()
    {
        createDatabase();
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        // Logs in as pat, type 4, before the incident window is opened.
        loginWith("pat", "pw")->ValidateLogin();
        MainMenu* w = MainMenu::instance();
        w->show();
        // The button loads and shows the incident window and hides the main window.
        child<QToolButton>(w, "cmdMarvolan")->click();
        QVERIFY(frmMarvolan::isLoaded());
        QVERIFY(frmMarvolan::instance()->isVisible());
        QVERIFY(!w->isVisible());
        // The incident window reaches the about box and, on Return, the main window through its hooks.
        QVERIFY(aboutShownModally([] { frmMarvolan::instance()->mnuAbout_Click(); }));
        frmMarvolan::instance()->mnuReturn_Click();
        QVERIFY(w->isVisible());
        // The incident window is unloaded here because cleanup does not unload it.
        frmMarvolan::unload();
    }

    // A fixed single border: title bar, system menu and close box only, and a size nobody can change.
    void windowsHaveAFixedSingleBorder_data()
    {
        QTest::addColumn<QString>("window");
        for (const char* name : {"SplashScreen", "frmLogin", "frmAbout", "frmDatabase", "frmMarvolan"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void windowsHaveAFixedSingleBorder()
    {
        QFETCH(QString, window);
        createDatabase();
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        // The splash screen is no singleton, so the test owns it and it is destroyed when the test
        // ends.
        std::unique_ptr<SplashScreen> splash;
        QWidget* w = nullptr;
        if (window == "SplashScreen") {
            splash = std::make_unique<SplashScreen>();
            w = splash.get();
        } else if (window == "frmLogin") {
            w = frmLogin::instance();
        } else if (window == "frmAbout") {
            w = frmAbout::instance();
        } else if (window == "frmDatabase") {
            w = frmDatabase::instance();
        } else {
            // The incident window is opened only after a login, as in the incident-button test.
            loginWith("pat", "pw")->ValidateLogin();
            w = frmMarvolan::instance();
        }
        w->show();
        QVERIFY(w->isWindow());
        const Qt::WindowFlags wanted = Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        // All four wanted flags must be set, and neither the minimise/maximise buttons nor the
        // context-help button may be.
        QCOMPARE(w->windowFlags() & wanted, wanted);
        QCOMPARE(w->windowFlags() & (Qt::WindowMinMaxButtonsHint | Qt::WindowContextHelpButtonHint),
                 Qt::WindowFlags());
        // Minimum and maximum size both equal the current size, so the window cannot be resized.
        QCOMPARE(w->minimumSize(), w->size());
        QCOMPARE(w->maximumSize(), w->size());
        // Unloaded by hand, since cleanup does not unload these two windows.
        if (window == "frmDatabase")
            frmDatabase::unload();
        else if (window == "frmMarvolan")
            frmMarvolan::unload();
    }

    void theDatabaseWindowShowsTheAboutBox()
    {
        createDatabase();
        QCOMPARE(TestDatabase::openControl(fx), 0);
        frmDatabase* frm = frmDatabase::instance();
        frm->show();
        // From the database window the about box is modal, unlike from the main window.
        QVERIFY(aboutShownModally([frm] { child<QAction>(frm, "mnuAbout")->trigger(); }));
    }

    // Failure messages end with the attempt number. Focus goes back to the name after a wrong
    // password or a missing name, and to the password when the password is missing. buttons is 0
    // where no message is expected.
    void loginOutcomes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("focus");
        QTest::newRow("good") << "admin"
                              << "s3cret" << true << "" << 0 << "";
        QTest::newRow("wrong password")
            << "admin"
            << "nope" << false << "Login Error!\nUnable to locate a User with a matching password (1)"
            << (Mb::OKOnly | Mb::Exclamation) << "txtUserName";
        QTest::newRow("empty name") << ""
                                    << "s3cret" << false << "A Login Name is required" << Mb::OKOnly
                                    << "txtUserName";
        QTest::newRow("empty password")
            << "admin"
            << "" << false << "A password is required" << Mb::OKOnly << "txtPassword";
    }
    void loginOutcomes()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, loggedIn);
        QFETCH(QString, message);
        QFETCH(int, buttons);
        QFETCH(QString, focus);
        createDatabase();
        frmLogin* dlg = loginWith(name, password);
        dlg->show();
        // Waits until the dialog is on screen so the focus read at the end reflects the dialog
        // itself.
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        dlg->ValidateLogin();
        // The dialog unloads only after a good login; after a failure it stays loaded for another
        // try.
        QCOMPARE(frmLogin::isLoaded(), !loggedIn);
        if (loggedIn) {
            QCOMPARE(glngUserID, 1L);
            QVERIFY(fx.fakes.messages->shown.isEmpty());
            return;
        }
        QCOMPARE(glngUserID, 0L);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown.first().text, message);
        QCOMPARE(fx.fakes.messages->shown.first().buttons, buttons);
        QCOMPARE(fx.fakes.messages->shown.first().title, QString("Login Screen"));
        // Each failure beeps once, and the name typed is kept.
        QCOMPARE(fx.fakes.feedback->beeps, 1);
        QCOMPARE(child<QLineEdit>(dlg, "txtUserName")->text(), name);
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    }

    void failureEmptiesThePasswordOnly()
    {
        createDatabase();
        frmLogin* dlg = loginWith("admin", "nope");
        dlg->ValidateLogin();
        QCOMPARE(child<QLineEdit>(dlg, "txtPassword")->text(), QString());
        QCOMPARE(child<QLineEdit>(dlg, "txtUserName")->text(), QString("admin"));
        // The first failure brings the count to 1.
        QCOMPARE(dlg->failureCount(), 1);
    }

    void threeFailuresThenASuccess()
    {
        createDatabase();
        // Three failures leave the program running, and the fourth attempt here succeeds with the
        // user's type set.
        for (int i = 0; i < 3; ++i)
            loginWith("admin", "nope")->ValidateLogin();
        loginWith("admin", "s3cret")->ValidateLogin();
        QVERIFY(!frmLogin::isLoaded());
        QCOMPARE(gintUserType, 2);
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
    }

    // The fourth failure ends the program after closing the log and the database, even with a user logged in.
    void theFourthFailureEndsTheProgram()
    {
        createDatabase();
        // pat logs in first, to show that an earlier good login does not protect against the
        // limit.
        loginWith("pat", "pw")->ValidateLogin();
        QCOMPARE(glngUserID, 2L);
        WriteLog("logged in");
        for (int i = 0; i < 3; ++i)
            loginWith("admin", "nope")->ValidateLogin();
        try {
            loginWith("admin", "nope")->ValidateLogin();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::LoginLimit);
        }
        const auto& shown = fx.fakes.messages->shown;
        // Four failure notices plus the final limit notice.
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown.at(3).text,
                 QString("Login Error!\nUnable to locate a User with a matching password (4)"));
        QCOMPARE(shown.at(4).text, QString("Login limit exceeded.  Terminating"));
        QCOMPARE(shown.at(4).buttons, Mb::OKOnly | Mb::Critical);
        QVERIFY(!IsLogOpen());
        QVERIFY(!gcnDatabase || !gcnDatabase->isOpen());
    }

    void failuresCountPerShowing()
    {
        createDatabase();
        for (int i = 0; i < 3; ++i)
            loginWith("admin", "nope")->ValidateLogin();
        // Unloading discards the count, so the next failure on a new dialog counts as the first.
        frmLogin::unload();
        loginWith("admin", "nope")->ValidateLogin();
        QCOMPARE(frmLogin::instance()->failureCount(), 1);
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
    }

    void aDatabaseErrorDuringTheCheckIsUnexpected()
    {
        createDatabase();
        frmLogin* dlg = loginWith("admin", "s3cret");
        // With the connection closed the check cannot run; the dialog ends the program with
        // UnexpectedError and a message that names ValidateLogin.
        gcnDatabase->close();
        try {
            dlg->ValidateLogin();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->anyContains("ValidateLogin"));
    }

    void cancelAndCloseBoxEndTheProgram()
    {
        createDatabase();
        try {
            frmLogin::instance()->cmdCancel_Click();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UserCancel);
        }
        // Cancel unloads the dialog as the program ends.
        QVERIFY(!frmLogin::isLoaded());
    }

    void dialogSetUp()
    {
        createDatabase();
        // The main window is unloaded first, so its loading by the dialog's own load can be seen.
        MainMenu::unload();
        frmLogin* dlg = frmLogin::instance();
        QVERIFY(MainMenu::isLoaded()); // the dialog's load loads the main window
        QCOMPARE(gstrMsgTitle, QString("Login Screen"));
        QCOMPARE(dlg->windowTitle(), QString("Marvolan - Login Screen"));
        QCOMPARE(child<QLineEdit>(dlg, "txtPassword")->echoMode(), QLineEdit::Password);
        // OK is not the default button, so Return does not press it from the text fields; see
        // enterMovesToTheNextControl.
        QVERIFY(!child<QPushButton>(dlg, "cmdOkay")->isDefault());
        QCOMPARE(child<QPushButton>(dlg, "cmdHelp")->text(), QString("HELP"));
        // Tab order: name, password, OK, Cancel, HELP.
        const QStringList order = {"txtUserName", "txtPassword", "cmdOkay", "cmdCancel", "cmdHelp"};
        QWidget* w = child<QWidget>(dlg, order.first());
        for (int i = 1; i < order.size(); ++i) {
            // Widgets that take no focus, such as labels, are skipped, so only the five controls
            // are compared.
            w = w->nextInFocusChain();
            while (w && w->focusPolicy() == Qt::NoFocus)
                w = w->nextInFocusChain();
            QCOMPARE(w->objectName(), order.at(i));
        }
    }

    void enterMovesToTheNextControl()
    {
        createDatabase();
        frmLogin* dlg = loginWith("admin", "s3cret");
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        auto* name = child<QLineEdit>(dlg, "txtUserName");
        name->setFocus();
        // Return in the name moves focus to the password, Return there moves to OK, and Return on
        // OK logs in as user 1.
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(dlg, "txtPassword"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), child<QWidget>(dlg, "cmdOkay"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!frmLogin::isLoaded());
        QCOMPARE(glngUserID, 1L);
    }

    // Escape has no button meaning in the login dialog; F1 shows its help from any of its controls.
    void loginDialogKeys_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("help");
        QTest::newRow("Escape in the name") << "txtUserName" << int(Qt::Key_Escape) << false;
        QTest::newRow("Escape on Cancel") << "cmdCancel" << int(Qt::Key_Escape) << false;
        QTest::newRow("F1 in the password") << "txtPassword" << int(Qt::Key_F1) << true;
        QTest::newRow("F1 on OK") << "cmdOkay" << int(Qt::Key_F1) << true;
    }
    void loginDialogKeys()
    {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(bool, help);
        createDatabase();
        // An empty help file is enough for F1 to start it through the process fake.
        QFile helpFile(fx.path("Marvolan.chm"));
        QVERIFY(helpFile.open(QIODevice::WriteOnly));
        helpFile.close();
        gstrHelpFile = helpFile.fileName();
        frmLogin* dlg = loginWith("admin", "s3cret");
        dlg->setHelpContextId(1000);
        dlg->show();
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg));
        QWidget* target = child<QWidget>(dlg, focus);
        target->setFocus();
        // Escape never closes, cancels or logs in. F1 starts the help, so a process call shows up
        // only in the F1 rows.
        QTest::keyClick(target, Qt::Key(key));
        QVERIFY(frmLogin::isLoaded());
        QVERIFY(dlg->isVisible());
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        QCOMPARE(glngUserID, 0L);
        QCOMPARE(!fx.fakes.processes->calls.isEmpty(), help);
    }

    // ShowLogin waits for a login, then applies the user's type to the administration items.
    void showLoginAppliesTheUserType_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("admin");
        QTest::newRow("administrator") << "admin"
                                       << "s3cret" << true;
        QTest::newRow("ordinary user") << "pat"
                                       << "pw" << false;
    }
    void showLoginAppliesTheUserType()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(bool, admin);
        createDatabase();
        // The dialog shows once the main window's load has run; answer it then.
        int helpContext = -1;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (!frmLogin::isLoaded() || !frmLogin::instance()->isVisible())
                return;
            poll.stop();
            helpContext = frmLogin::instance()->helpContextId();
            loginWith(name, password);
            child<QPushButton>(frmLogin::instance(), "cmdOkay")->click();
        });
        poll.start(10);
        ShowLogin();
        QVERIFY(!frmLogin::isLoaded());
        QCOMPARE(helpContext, 1000);
        MainMenu* w = MainMenu::instance();
        // After ShowLogin the administration items follow the type of the user who logged in.
        QCOMPARE(shown(child<QGroupBox>(w, "fraAdministration")), admin);
        QCOMPARE(child<QToolButton>(w, "cmdServer")->isEnabled(), admin);
        QCOMPARE(child<QMenu>(w, "mnuDatabase")->menuAction()->isEnabled(), admin);
        QCOMPARE(child<QMenu>(w, "mnuAdmin")->menuAction()->isEnabled(), admin);
    }

    void aboutBoxTexts()
    {
        createDatabase();
        // Both the folder and the connect string are set, so the location line shows which one the
        // box uses.
        gstrDBLocation = "/srv/Data/";
        gstrDBConnect = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/Data/MarvolanDB.mdb";
        gstrDBVersion = "1.00.0001";
        gstrExeDate = "03/02/2026";
        frmAbout* box = frmAbout::instance();
        QCOMPARE(box->windowTitle(), QString("About Marvolan"));
        const QString about = child<QPlainTextEdit>(box, "txtAbout")->toPlainText();
        QVERIFY(about.startsWith("Marvolan - Marvolan\nVersion "));
        QVERIFY(about.contains(" (03/02/2026)\nDatabase last updated: (v1.00.0001) \n"));
        // The file, as the main window names it.
        QVERIFY2(about.endsWith("Database location:     /srv/Data/MarvolanDB.mdb"), qPrintable(about));
        const QString copyright = child<QPlainTextEdit>(box, "txtCopyright")->toPlainText();
        QVERIFY(copyright.contains("\n\nMarvolan Software\nSupport Desk Tools\nLinux Edition\n"));
        QVERIFY(!child<QLabel>(box, "lblWarning")->text().isEmpty());
        // Without a License.txt the agreement button stays hidden.
        QVERIFY(!shown(child<QPushButton>(box, "cmdEULA")));
        QVERIFY(shown(child<QPushButton>(box, "cmdSystem")));
        QCOMPARE(child<QPushButton>(box, "cmdOkay")->text(), QString("O K"));
        box->cmdOkay_Click();
        // O K unloads the box.
        QVERIFY(!frmAbout::isLoaded());
    }

    void aboutBoxEnterKey_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("closes");
        QTest::newRow("on O K") << "cmdOkay" << true;
        QTest::newRow("in the program text") << "txtAbout" << true;
        QTest::newRow("in the copyright text") << "txtCopyright" << true;
        QTest::newRow("on SYSTEM") << "cmdSystem" << false;
    }
    void aboutBoxEnterKey()
    {
        QFETCH(QString, focus);
        QFETCH(bool, closes);
        createDatabase();
        // Shown modeless so the test is not blocked while it sends keys.
        frmAbout::showModeless();
        frmAbout* box = frmAbout::instance();
        QVERIFY(QTest::qWaitForWindowActive(box));
        QWidget* target = child<QWidget>(box, focus);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        // Return closes the box from O K and from both text boxes. On SYSTEM it runs the
        // system-information tool instead, which either starts the tool or shows its notice.
        QCOMPARE(!frmAbout::isLoaded(), closes);
        if (!closes) // SYSTEM ran: a tool was started or its absence was told
            QVERIFY(!fx.fakes.processes->calls.isEmpty() || !fx.fakes.messages->shown.isEmpty());
    }

    void aboutBoxOffersTheAgreementWhenInstalled()
    {
        // A License.txt in the fixture folder is enough for the agreement button to show; no
        // database is needed.
        QFile eula(fx.path("License.txt"));
        QVERIFY(eula.open(QIODevice::WriteOnly));
        eula.write("Terms\n");
        eula.close();
        frmAbout* box = frmAbout::instance();
        QVERIFY(shown(child<QPushButton>(box, "cmdEULA")));
    }

    void aboutBoxFromTheMainWindowIsModeless()
    {
        createDatabase();
        MainMenu* w = MainMenu::instance();
        w->show();
        // From the main window the box opens modeless, and closing it unloads the singleton.
        w->mnuAbout_Click();
        QVERIFY(frmAbout::isLoaded());
        QVERIFY(frmAbout::instance()->isVisible());
        QVERIFY(!frmAbout::instance()->isModal());
        frmAbout::instance()->close();
        QVERIFY(!frmAbout::isLoaded());
    }
};

MARVOLAN_TEST_GUI_MAIN(TestMainMenuUi)
#include "test_mainmenu_ui.moc"
