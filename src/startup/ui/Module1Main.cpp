/*
 * Starts the program in a fixed order. Close-down steps and a control-database closer are
 * registered first, then the globals, single-instance wiring and hooks. The splash window is then
 * shown and painted before the blocking work of opening the control and main databases and logging
 * in. The splash is held in a guarded pointer used only in this file, and it is hidden and deleted
 * once the main menu is up. Any AppError or std::exception that escapes this sequence goes to
 * ReportUnexpectedError.
 */
#include "startup/ui/Module1Main.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/ui/DataWindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/ShowLogin.h"
#include "platform/SingleInstance.h"
#include "reports/ReportScratchFile.h"
#include "reports/ui/ReportWindows.h"
#include "reports/ui/frmReports.h"
#include "reports/ui/frmSelectRequestor.h"
#include "server/CompactJournal.h"
#include "server/modUpdate.h"
#include "server/ui/TransferProgress.h"
#include "startup/Module1.h"
#include "startup/ui/SplashScreen.h"

#include <QApplication>
#include <QPointer>

namespace {
// A guarded pointer reads as null once the window has been deleted, so the check before hiding it
// never touches a freed widget.
QPointer<SplashScreen> s_splash;
}

void RegisterCloseDownSteps()
{
    // Clearing first means a second call replaces the steps instead of adding each one twice. The
    // steps are registered in the order CloseAll, main database, forms.
    Shutdown::clearSteps();
    Shutdown::addStep("CloseAll", [] { CloseAll(); });
    Shutdown::addStep("CloseMainDatabase", [] { CloseMainDatabase(); });
    Shutdown::addStep("UnloadAllForms", [] { UnloadAllForms(); });
}

void BringToFront()
{
    // A modal dialog wins outright. Otherwise the first visible ordinary top-level window is
    // taken, and a window named "MainMenu" replaces it whenever one is found, so the main menu is
    // preferred over any other window.
    QWidget* target = QApplication::activeModalWidget();
    if (!target) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible() || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
                continue;
            if (!target || w->objectName() == "MainMenu")
                target = w;
        }
    }
    if (!target)
        return;
    // A minimised window is restored first, because raising it alone would leave it iconified.
    if (target->isMinimized())
        target->showNormal();
    target->raise();
    target->activateWindow();
}

void InstallProgramHooks()
{
    InstallDataWindowHooks();
    MainMenu::installHooks();
    frmReports::installHooks();
    InstallUpdateHook();
    InstallTransferProgress();
    InstallReportWindowHooks();
    frmSelectRequestor::install();
}

void Main()
{
    try {
        gstrMsgTitle = "Program Login";
        RegisterCloseDownSteps();
        // The closer checks gdbControl because it is registered before the control database is
        // opened and may run when a second copy ends inside SetAppGlobals.
        AddLocalDatabaseCloser("control database", [] {
            if (gdbControl)
                gdbControl->close();
        });
        SetAppGlobals();                  // a second copy ends in here
        ReportScratchFile::removeStale(); // what a report left when the program last ended mid-way
        // This is wired only when a running-instance object exists. Using that object as the
        // connection's context drops the connection along with it.
        if (SingleInstance* me = RunningInstance())
            QObject::connect(me, &SingleInstance::activationRequested, me, [] { BringToFront(); });
        InstallActiveStatusSink();
        InstallProgramHooks();

        s_splash = new SplashScreen();
        s_splash->setSubTitle(gstrAppTitle + " ");
        services().feedback->setBusy(true);
        s_splash->show();
        // Lets the splash paint before the database work below blocks the event loop.
        services().pauser->processEvents();

        SetFieldColours();
        gstrDBPassword = DBPasswordSetting();

        // A non-zero code is reported as an unexpected error, which ends the program instead of
        // returning.
        if (const int result = OpenControlDatabase(); result != 0)
            ReportUnexpectedError("MAIN", AppError(result, "The control database could not be opened"));
        // An upgrade of the database cut short is undone first.
        CompactJournal::recoverAtStart();
        rtnOpenNetworkDatabase(); // returns only with the main database open
        ShowLogin();              // returns only after a successful login

        MainMenu* mainMenu = MainMenu::instance();
        mainMenu->show();
        services().pauser->processEvents();
        // Busy feedback spans the database opening and the login, and is switched off only once
        // the main menu is showing.
        services().feedback->setBusy(false);
        if (s_splash) {
            s_splash->hide();
            s_splash->deleteLater();
        }
    } catch (const AppError& e) {
        ReportUnexpectedError("Module1:Main", e);
    } catch (const std::exception& e) {
        ReportUnexpectedError("Module1:Main", e);
    }
}
