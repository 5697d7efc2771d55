// Runs the interactive update check in a process of its own with the program's real services: boxes take
// their default answers, programs start for real and the end is the real one.
// Arguments: <program directory ending in "/"> <update site> <public key, base64>.
#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/modUpdates.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 64;
    gstrAppPath = args[1];
    gstrEXEName = "Marvolan";
    gstrAppTitle = "Marvolan";
    gstrVersion = DatabaseSetup::programVersion();
    DatabaseSetup::createControlDatabase(gstrAppPath + "Marvolan.CFG");
    OpenControlDatabase();
    gstrDBConnect = DatabaseSetup::sqliteConnectString(gstrAppPath + DatabaseSetup::kMainDatabaseFile);
    DatabaseSetup::createMainDatabase(gstrDBConnect);
    gstrDBLocation = gstrAppPath;
    glngProviderIndex = 2;
    if (OpenMainDatabase() != 0)
        return 65;
    gstrWebsite2 = args[2];
    SaveSetting(gstrEXEName, "Updates", "PublicKey", args[3]);
    mnuUpdateCheck_Click(0);
    // The check came back: nothing was handed over. The end is the program's own, as after its last window.
    services().terminator->end(ExitCause::Normal);
}
