#include "server/ControlDatabaseRepoint.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/DatabaseFileCopy.h"

#include <QFileInfo>

namespace {

struct Parts
{
    QString dataSource, password, server, loginId;
};

Parts connectionParts(const QString& serverDir)
{
    Parts p;
    switch (glngProviderIndex) {
    case ProviderIndex::Jet351:
    case ProviderIndex::Jet40: {
        // Only a file database moves: to the server directory, under its own file name.
        const QString ds = ParseDBConnect(gstrDBConnect, QStringLiteral("Data Source="));
        p.dataSource = serverDir + ds.mid(ds.lastIndexOf('/') + 1);
        p.password = gstrDBPassword;
        break;
    }
    case ProviderIndex::SqlServer:
    case ProviderIndex::MySQL:
        // A server database is rebuilt from its own server (MariaDB's with its port), database and account.
        p.dataSource = ParseDBConnect(gstrDBConnect, QStringLiteral("Database="));
        p.password = ParseDBConnect(gstrDBConnect, QStringLiteral("PWD="));
        p.server = ParseDBConnect(gstrDBConnect, QStringLiteral("Server="));
        p.loginId = ParseDBConnect(gstrDBConnect, QStringLiteral("UID="));
        break;
    case ProviderIndex::Oracle:
        p.password = ParseDBConnect(gstrDBConnect, QStringLiteral("Password="));
        p.server = ParseDBConnect(gstrDBConnect, QStringLiteral("Data Source="));
        p.loginId = ParseDBConnect(gstrDBConnect, QStringLiteral("User ID="));
        break;
    default:
        break;
    }
    return p;
}

} // namespace

QString ControlDatabaseCopyName(const QString& serverDirectory)
{
    QString dir = serverDirectory;
    if (!dir.endsWith('/'))
        dir += '/';
    const QString file = QFileInfo(gstrControlDBFile).fileName();
    return dir + gstrEXEName + "." + file.mid(file.lastIndexOf('.') + 1);
}

int UpdateControlDB(const QString& serverDirectory)
{
    try {
        QString dir = serverDirectory;
        if (!dir.endsWith('/'))
            dir += '/';
        Parts p = connectionParts(dir);
        const int provider = glngProviderIndex;
        if (BuildConnection(provider, p.dataSource, p.password, p.server, p.loginId) != 0) {
            services().feedback->setBusy(false);
            gstrMessage = QStringLiteral("Server Installation Process was not successful\r\n");
            msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Exclamation, gstrAppTitle);
            return -1;
        }
        ShowActiveStatus(QStringLiteral("Updating Control Database with Server Database location..."));
        SaveINIValues();
        services().pauser->sleep(500);

        ShowActiveStatus(QStringLiteral("Copying updated Control Database to Server..."));
        // The share's copy carries the connection without its password: the stored settings row is
        // switched for the copy and switched back at once.
        const QString fullConnect = gstrDBConnect;
        const QString sharedConnect =
            ConnectionString(provider, p.dataSource, QString(), p.server, p.loginId,
                             provider == ProviderIndex::MySQL ? GetProviderName(provider) : QString());
        modDatabase::saveConnectionSettings(provider, sharedConnect);
        try {
            DatabaseFileCopy::copy(gstrControlDBFile, ControlDatabaseCopyName(dir),
                                   DatabaseFileCopy::Existing::Replace);
        } catch (const AppError&) {
            modDatabase::saveConnectionSettings(provider, fullConnect);
            throw;
        }
        modDatabase::saveConnectionSettings(provider, fullConnect);

        // Paths keep their letter case: an upper-cased path names another file here.
        modDatabase::setDatabaseLabel(1, p.server.isEmpty() ? p.dataSource
                                                            : modDatabase::locationCaption(gstrDBConnect));
        gintAnswer = OpenControlDatabase();
        return 0;
    } catch (const AppError& e) {
        ReportUnexpectedError(QStringLiteral("frmServer:UpdateControlDB"), e);
    }
}
