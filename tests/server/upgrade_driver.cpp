// Runs the shared database's upgrade with the program's own terminator, answering Cancel to the question,
// so that a test can check the exit code and the database left behind.
//   upgrade_driver DIR [STEP]    the control and main databases in DIR (made when missing), DIR as the
//                                share; with STEP, the process is killed (SIGKILL) when the upgrade or its
//                                copy reaches that step, as a crash or a power cut would end it
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/DatabaseFileCopy.h"
#include "server/NetworkDatabaseUpgrade.h"
#include "support/CancellingMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 && args.size() != 3)
        return 64;
    const QString killAt = args.value(2);
    const auto reached = [killAt](const QString& step) {
        if (step == killAt)
            std::raise(SIGKILL);
    };
    NetworkDatabaseUpgrade::setStepHook(reached);
    DatabaseFileCopy::setStepHook([reached](DatabaseFileCopy::Step step) {
        reached(step == DatabaseFileCopy::Step::FolderReady ? QStringLiteral("folder ready")
                                                            : QStringLiteral("renamed in"));
    });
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
        // Closed while the application stands: nothing of the engine is left to the exit handlers.
        gdbControl->close();
        gdbControl.reset();
        return 0;
    } catch (const AppError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number, qPrintable(e.text));
        return 70;
    }
}
