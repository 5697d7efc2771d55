// Runs the shared database's upgrade with the program's own terminator, answering Cancel to the question,
// so that a test can check the exit code and the database left behind.
//   upgrade_driver DIR    the control and main databases in DIR (made when missing), DIR as the share
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/NetworkDatabaseUpgrade.h"
#include "support/CancellingMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 64;
    gstrAppPath = QDir(args[1]).absolutePath() + "/";
    gstrEXEName = "Marvolan";
    gstrAppTitle = "Marvolan";
    services().messages = std::make_unique<CancellingMessages>(Mb::YesNoCancel);
    const QString mainDb = gstrAppPath + DatabaseSetup::kMainDatabaseFile;
    try {
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 2;
        options.dbConnect = DatabaseSetup::sqliteConnectString(mainDb);
        if (!QFile::exists(gstrAppPath + "Marvolan.CFG"))
            DatabaseSetup::createControlDatabase(gstrAppPath + "Marvolan.CFG", options);
        if (!QFile::exists(mainDb))
            DatabaseSetup::createMainDatabase(options.dbConnect);
        OpenControlDatabase();
        rtnOpenNetworkDatabase();
        gstrNetworkDir = gstrAppPath;
        NetworkDatabaseUpgrade::setTickInterval(20);
        NetworkDatabaseUpgrade upgrade({});
        upgrade.UpdateNetworkDatabase(QStringLiteral("9.9.9"));
        return 0;
    } catch (const AppError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number, qPrintable(e.text));
        return 70;
    }
}
