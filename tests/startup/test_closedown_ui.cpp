/*
 * Checks the wiring at the program's end and start. The terminator's end throws ProgramEnded with
 * its cause after the log is closed, the registered local database closers have run and the
 * windows are hidden. BringToFront restores the minimized MainMenu window. InstallProgramHooks
 * fills in every hook that the lower layers call.
 */
#include "common/CommonRoutines.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "framework/ui/WindowHooks.h"
#include "startup/ui/Module1Main.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QMainWindow>

class TestCloseDown : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void endingClosesFilesDatabasesAndWindows()
    {
        // Registered first, so that end runs the closing steps checked below.
        RegisterCloseDownSteps();
        int localClosed = 0;
        AddLocalDatabaseCloser("control database", [&] { ++localClosed; });
        WriteLog("running");
        QMainWindow window;
        window.setObjectName("frmEmployees");
        window.show();
        try {
            // End must not return; it leaves by throwing ProgramEnded, and a return is reported as
            // a failure.
            services().terminator->end(ExitCause::Logoff);
            QFAIL("the terminator returned");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::Logoff);
        }
        QVERIFY(!IsLogOpen());
        QCOMPARE(localClosed, 1);
        QVERIFY(!window.isVisible());
    }

    void laterCopyBringsTheMainWindowForward()
    {
        // A second visible window means BringToFront has to find the window named MainMenu rather
        // than take any top-level window.
        QMainWindow other;
        other.setObjectName("frmEmployees");
        other.show();
        QMainWindow main;
        main.setObjectName("MainMenu");
        main.show();
        main.setWindowState(Qt::WindowMinimized);
        QVERIFY(main.isMinimized());
        BringToFront();
        QVERIFY(!main.isMinimized());
        QVERIFY(main.isVisible());
    }

    void theStartInstallsWhatLowerLayersCallUpwards()
    {
        // Each hook must be set after the call, or the lower layers would have nothing to call
        // upwards.
        InstallProgramHooks();
        QVERIFY(modDatabase::hooks().showDatabaseWindow);
        QVERIFY(modDatabase::hooks().setDatabaseLabel);
        QVERIFY(modDatabaseStatus::hooks().showLogoff);
        QVERIFY(modDatabaseStatus::hooks().showMainWindow);
        QVERIFY(modDatabaseStatus::hooks().updateApplication);
        QVERIFY(WindowHooks::hooks().mainWindow);
        QVERIFY(WindowHooks::hooks().mainWindowLoaded);
        QVERIFY(WindowHooks::hooks().showAbout);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestCloseDown)
#include "test_closedown_ui.moc"
