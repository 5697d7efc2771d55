// Runs one path of the main database connection that ends the program, with the program's own
// terminator, so that a test can check the exit code and the files left behind.
//   connection_driver maintenance DIR   database marked "0.0": notice, log-off, end
//   connection_driver unavailable DIR   connection gone at the status test: notice, end
//   connection_driver nolocation DIR    no database chosen at start-up, Cancel: end
//   connection_driver maintenance DIR   with the main database held exclusively by the test: the open is
//                                       refused, Cancel: end
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "support/CancellingMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 64;
    const QString mode = args[1];
    gstrAppPath = QDir(args[2]).absolutePath() + "/";
    gstrEXEName = "Marvolan";
    gstrAppTitle = "Marvolan";
    services().messages = std::make_unique<CancellingMessages>(Mb::OKCancel);
    const QString mainDb = gstrAppPath + DatabaseSetup::kMainDatabaseFile;
    try {
        if (mode == "nolocation") {
            DatabaseSetup::createControlDatabase(gstrAppPath + "Marvolan.CFG");
            OpenControlDatabase();
            rtnOpenNetworkDatabase();
            return 0;
        }
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 2;
        options.dbConnect = DatabaseSetup::sqliteConnectString(mainDb);
        // The test may have made the databases already (and hold the main one).
        if (!QFile::exists(gstrAppPath + "Marvolan.CFG"))
            DatabaseSetup::createControlDatabase(gstrAppPath + "Marvolan.CFG", options);
        if (!QFile::exists(mainDb))
            DatabaseSetup::createMainDatabase(options.dbConnect);
        OpenControlDatabase();
        rtnOpenNetworkDatabase();
        modDatabaseStatus::hooks().showLogoff = [] {
            CloseAll();
            CloseMainDatabase();
            gintAnswer = 0;
        };
        if (mode == "maintenance")
            gcnDatabase->execute("UPDATE INIFile SET Version = '0.0'");
        else if (mode == "unavailable")
            CloseMainDatabase();
        else
            return 64;
        TestDatabaseStatus();
        return 0;
    } catch (const AppError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number, qPrintable(e.text));
        return 70;
    }
}
