/*
 * Runs the log-off warning window offscreen: its text and buttons for each user type, its
 * countdown of thirty one-second ticks that ends in log-off, and its buttons and close box.
 * openDatabases creates and opens the control and main databases, so the log-off has connections
 * to close. The last two tests go through the database status check with a database version of
 * "0.0". They expect a ProgramEnded exception whose cause is Logoff, rather than a normal return.
 * init sets the application title and the user type that the message and button checks depend on.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "data/ui/DataWindowHooks.h"
#include "data/ui/frmDatabase.h"
#include "data/ui/frmLogoff.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QWindow>

// The log-off countdown, offscreen, with the status test that shows it.
class TestFrmLogoff : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }

    // A non-empty version overwrites the one the created database records; when empty, the created
    // value is kept.
    void openDatabases(const QString& version = {})
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = DatabaseSetup::sqliteConnectString(mainDb());
        DatabaseSetup::createMainDatabase(gstrDBConnect);
        gstrDBLocation = fx.programDir();
        glngProviderIndex = 2;
        QCOMPARE(OpenMainDatabase(), 0);
        if (!version.isEmpty())
            gcnDatabase->execute("UPDATE INIFile SET Version = ?", {version});
    }

private slots:
    void init()
    {
        fx.setUp();
        gstrAppTitle = "Marvolan";
        gintUserType = 0;
    }
    void cleanup()
    {
        frmLogoff::unload();
        frmDatabase::unload();
        QApplication::processEvents();
        fx.tearDown();
    }

    // Only user type 2 gets the local database button; types 0 and 1 do not.
    void noticeAndButtons_data()
    {
        QTest::addColumn<int>("userType");
        QTest::addColumn<bool>("localDb");
        QTest::newRow("before any login") << 0 << false;
        QTest::newRow("user") << 1 << false;
        QTest::newRow("administrator") << 2 << true;
    }
    void noticeAndButtons()
    {
        QFETCH(int, userType);
        QFETCH(bool, localDb);
        gintUserType = userType;
        gstrMessage = "Maintenance notice.\n\n";
        frmLogoff* frm = frmLogoff::instance();
        frm->show();
        QCOMPARE(frm->windowTitle(), QString("Logoff Warning"));
        // The window adds its fixed closing sentence after gstrMessage, so the notice's own blank
        // line separates the two.
        QCOMPARE(frm->findChild<QLabel*>("lblMessage")->text(),
                 QString("Maintenance notice.\n\nMarvolan will terminate automatically in 30 seconds."));
        QCOMPARE(frm->findChild<QPushButton*>("cmdLocalDB")->isVisible(), localDb);
        QCOMPARE(frm->findChild<QPushButton*>("cmdLogoff")->text(), QString("LOGOFF"));
        auto* bar = frm->findChild<QProgressBar*>("ProgressBar1");
        QCOMPARE(bar->minimum(), 0);
        // The bar runs from 0 to 30000 and the timer ticks every 1000 ms, so each tick adds 1000
        // and thirty ticks fill it.
        QCOMPARE(bar->maximum(), 30000);
        QCOMPARE(bar->value(), 0);
        QCOMPARE(frm->Timer1()->interval(), 1000);
    }

    void countdownLogsOffAfterThirtyTicks()
    {
        openDatabases();
        gstrMessage = "Notice.\n\n";
        frmLogoff* frm = frmLogoff::instance();
        frm->show();
        auto* bar = frm->findChild<QProgressBar*>("ProgressBar1");
        // After 29 ticks the bar reads 29000 and everything is still open; the thirtieth tick logs
        // off.
        for (int i = 0; i < 29; ++i)
            frm->Timer1_Timer();
        QCOMPARE(bar->value(), 29000);
        QVERIFY(frmLogoff::isLoaded());
        QVERIFY(gcnDatabase);
        // A nonzero answer set before the last tick is back at 0 afterwards, so the log-off resets
        // it.
        gintAnswer = 5;
        frm->Timer1_Timer();
        QVERIFY(!frmLogoff::isLoaded());
        QVERIFY(!gcnDatabase);
        QVERIFY(!IsLogOpen());
        QCOMPARE(gintAnswer, 0);
    }

    void logoffAndCloseBoxLogOff_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("LOGOFF") << false;
        QTest::newRow("close box") << true;
    }
    void logoffAndCloseBoxLogOff()
    {
        QFETCH(bool, closeBox);
        openDatabases();
        frmLogoff* frm = frmLogoff::instance();
        frm->show();
        if (closeBox)
            frm->close();
        else
            QTest::mouseClick(frm->findChild<QPushButton*>("cmdLogoff"), Qt::LeftButton);
        QVERIFY(!frmLogoff::isLoaded());
        QVERIFY(!gcnDatabase);
    }

    // The local database button sets gintAnswer to -1, keeps the control database open and hides
    // the window.
    void useLocalDbReopensTheControlDatabase()
    {
        openDatabases();
        gintUserType = 2;
        frmLogoff* frm = frmLogoff::instance();
        frm->show();
        QTest::mouseClick(frm->findChild<QPushButton*>("cmdLocalDB"), Qt::LeftButton);
        QCOMPARE(gintAnswer, -1);
        QVERIFY(gdbControl && gdbControl->isOpen());
        QVERIFY(!frm->isVisible());
        QVERIFY(gcnDatabase); // the main connection is left to the database switch
    }

    // The whole path: a database marked "0.0" shows the maintenance notice in the real window, which
    // logs off when its countdown ends.
    void maintenanceLockLogsOff()
    {
        openDatabases("0.0");
        InstallDataWindowHooks();
        modDatabaseStatus::setProgramVersion({8, 1, 12});
        QString shown;
        // The timer runs while the status test waits on the shown window; it reads the notice and
        // then ticks until the window unloads, at most thirty times.
        QTimer::singleShot(0, [&] {
            frmLogoff* frm = frmLogoff::instance();
            shown = frm->findChild<QLabel*>("lblMessage")->text();
            for (int i = 0; i < 30 && frmLogoff::isLoaded(); ++i)
                frm->Timer1_Timer();
        });
        // A normal return means the program did not end, which fails the test.
        try {
            TestDatabaseStatus();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::Logoff));
        }
        QVERIFY(shown.startsWith("Maintenance is currently being performed on the Network Database."));
        QVERIFY(shown.endsWith("Marvolan will terminate automatically in 30 seconds."));
        QVERIFY(!gcnDatabase);
    }

    // A question left open does not hold the timed test back: the countdown shows above the box and
    // logs off all the same.
    void maintenanceLogsOffAboveAnOpenBox()
    {
        openDatabases("0.0");
        InstallDataWindowHooks();
        modDatabaseStatus::setProgramVersion({8, 1, 12});
        // An application-modal question is left open, as a user might leave one.
        QMessageBox box(QMessageBox::Question, "Marvolan", "Save the changes?",
                        QMessageBox::Yes | QMessageBox::No);
        box.setWindowModality(Qt::ApplicationModal);
        box.show();
        QCOMPARE(QApplication::activeModalWidget(), &box);
        bool aboveBox = false;
        QTimer::singleShot(0, [&] {
            frmLogoff* frm = frmLogoff::instance();
            // The log-off window counts as above the box only if it is the active modal widget,
            // its native window is transient for the box's, and the box is still showing.
            aboveBox = box.isVisible() && QApplication::activeModalWidget() == frm &&
                       frm->windowHandle()->transientParent() == box.windowHandle();
            for (int i = 0; i < 30 && frmLogoff::isLoaded(); ++i)
                frm->Timer1_Timer();
        });
        try {
            // The timed test must not wait on the open box; it too ends with ProgramEnded.
            modDatabaseStatus::runTimedTest();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::Logoff));
        }
        QVERIFY(aboveBox);
        QVERIFY(!gcnDatabase);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmLogoff)
#include "test_frmlogoff_ui.moc"
