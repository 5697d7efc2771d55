// Runs the main window or the login dialog in a process of its own, with the program's real way of
// ending: "closebox <dir>" closes the shown main window by its close box, "logincancel <dir>" closes
// the login dialog by its close box, "screenshot <dir> <userType> <png>" saves a picture of the main
// window as that user type sees it, "loginshot" and "aboutshot" (same arguments) of the login dialog and
// the about box. The main database is created in <dir>.
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "mainwindow/LoginCheck.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/frmAbout.h"
#include "mainwindow/ui/frmLogin.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 64;
    const QString mode = args[1];
    gstrAppPath = QDir(args[2]).absolutePath() + "/";
    gstrEXEName = "Marvolan";
    gstrAppTitle = "Marvolan";
    PasswordHash::setFastHashing(true);
    try {
        const QString connect = DatabaseSetup::sqliteConnectString(gstrAppPath + "MarvolanDB.mdb");
        DatabaseSetup::createMainDatabase(connect, "Marvolan");
        gstrDBConnect = connect;
        gcnDatabase = DbConnection::open(connect);
        const int type = args.size() > 3 ? args[3].toInt() : 2;
        gcnDatabase->execute("INSERT INTO UserNames (ID, UserName, UserType, Password, FirstName, LastName) "
                             "VALUES (1, 'someone', ?, ?, 'Some', 'One')",
                             {type, PasswordHash::hashPassword("pw")});
    } catch (const AppError& e) {
        qWarning("%s", qPrintable(e.text));
        return 65;
    }
    MainMenu::installHooks();
    gstrDBLocation = gstrAppPath;
    modDatabase::setDatabaseLabel(0, "Using Local Database");
    modDatabase::setDatabaseLabel(1, gstrDBLocation.toUpper());
    // Whatever happens, the driver does not hang.
    QTimer::singleShot(20000, [] { ::_exit(99); });

    if (mode == "logincancel") {
        frmLogin* dlg = frmLogin::instance();
        dlg->show();
        QTimer::singleShot(50, dlg, [dlg] { dlg->close(); });
        app.exec();
        return 98; // the close box did not end the program
    }

    if (mode == "loginshot" && args.size() > 4) {
        frmLogin* dlg = frmLogin::instance();
        dlg->show();
        QApplication::processEvents();
        const bool saved = dlg->grab().save(args[4]);
        CloseMainDatabase();
        return saved ? 0 : 67;
    }

    if (LoginCheck::ValidateLogin(gcnDatabase, "someone", "pw") != LoginCheck::Result::LoggedIn)
        return 66;
    MainMenu* w = MainMenu::instance();
    w->applyLoginRules(gintUserType);
    w->show();
    w->Form_Activate();
    if (mode == "closebox") {
        WriteLog("main window shown");
        QTimer::singleShot(50, w, [w] { w->close(); });
        app.exec();
        return 98;
    }
    if (mode == "aboutshot" && args.size() > 4) {
        w->mnuAbout_Click();
        QApplication::processEvents();
        const bool saved = frmAbout::instance()->grab().save(args[4]);
        CloseMainDatabase();
        return saved ? 0 : 67;
    }
    if (mode == "screenshot" && args.size() > 4) {
        QApplication::processEvents();
        const bool saved = w->grab().save(args[4]);
        CloseMainDatabase();
        return saved ? 0 : 67;
    }
    return 64;
}
