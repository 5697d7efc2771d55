#include "data/modDatabase.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/SecretMask.h"
#include "common/Services.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseFolder.h"
#include "data/OdbcRoute.h"
#include "data/ReadConnection.h"
#include "data/Recordset.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "data/modSQL.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

DbConnectionPtr gcnDatabase;
QString gstrDBConnect;
int glngProviderIndex = -1;
QString gstrDBVersion;
QString gstrDBLocation;
QString gstrNetworkDir;
QString gstrSourceDir;

std::shared_ptr<Recordset> grsTickets;
std::shared_ptr<Recordset> grsStatus;
std::shared_ptr<Recordset> grsUserNames;
std::shared_ptr<Recordset> grsEmployees;
std::shared_ptr<Recordset> grsDepartments;
std::shared_ptr<Recordset> grsRequestType;
std::shared_ptr<Recordset> grsSpecialNumbers;
std::shared_ptr<Recordset> grsProducts;
std::shared_ptr<Recordset> grsReleases;
std::shared_ptr<Recordset> grsPOs;
std::shared_ptr<Recordset> grsContacts;

namespace {

struct State
{
    modDatabase::Hooks hooks;
    QString labels[2];
    modDatabase::FileSystemTypeOf fileSystemType; // empty: fstatfs's own
    modDatabase::AccessCheck accessCheck;
    std::unique_ptr<ConnectionRoster> roster;
};

State& st()
{
    static State s;
    return s;
}

int defaultAccessCheck(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    return ::access(p.constData(), R_OK | W_OK) == 0 ? 0 : errno;
}

// Quotes a value that could otherwise be read as more than one item or as a quoted value.
QString quoted(const QString& value, QChar open, QChar close)
{
    const bool needs = value.contains(';') || value.contains('=') || value.contains('{') ||
                       value.contains('}') || value.contains('"') || value.startsWith('\'') ||
                       value.startsWith(' ') || value.endsWith(' ');
    if (!needs)
        return value;
    QString inner = value;
    inner.replace(QString(close), QString(close) + close);
    return open + inner + close;
}

QString odbcValue(const QString& value)
{
    return quoted(value, '{', '}');
}
QString providerValue(const QString& value)
{
    return quoted(value, '"', '"');
}

void replaceRecordsets()
{
    for (auto* rs : {&grsTickets, &grsStatus, &grsUserNames, &grsEmployees, &grsDepartments, &grsRequestType,
                     &grsSpecialNumbers, &grsProducts, &grsReleases, &grsPOs, &grsContacts})
        *rs = std::make_shared<Recordset>();
}

QString userName()
{
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    // A program started without a login shell's environment still names its account.
    if (user.isEmpty())
        if (const passwd* account = ::getpwuid(::geteuid()))
            user = QString::fromLocal8Bit(account->pw_name);
    return user;
}

// Opens a file database: it must exist as a file this copy may read and write; a mistyped path never
// creates an empty database.
void checkDatabaseFile(const QString& file)
{
    const QFileInfo fi(file);
    if (!fi.exists())
        throw AppError(3024, QStringLiteral("Could not find file '%1'.").arg(file));
    if (fi.isDir())
        throw AppError(3044, QStringLiteral("'%1' is not a valid path.").arg(file));
    const auto& check = st().accessCheck ? st().accessCheck : modDatabase::AccessCheck(defaultAccessCheck);
    if (check(file) != 0)
        throw AppError(3051,
                       QStringLiteral("The database '%1' cannot be opened: permission denied.").arg(file));
}

// A file that opens as a database but holds no incidents table belongs to some other program.
void checkProgramDatabase(DbConnection& conn, const QString& file)
{
    bool hasTickets = false;
    try {
        hasTickets = conn.scalar("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ? "
                                 "COLLATE NOCASE",
                                 {QStringLiteral("Tickets")})
                         .toInt() > 0;
    } catch (const AppError&) {
    }
    if (!hasTickets)
        throw AppError(3044, QStringLiteral("The file '%1' is not a database of this program.").arg(file));
}

// The copy's place among the connected copies, taken before the journal is chosen. A copy that cannot
// take it is invisible to the server update's exclusive hold and to the other-machine check: it does not
// go on writing.
void joinRoster(const DatabaseFolder& folder)
{
    const QString& file = folder.path();
    ConnectionRoster::Result result = ConnectionRoster::Result::Failed;
    QString why;
    auto roster = ConnectionRoster::join(folder, QSysInfo::machineHostName(), userName(),
                                         ConnectionRoster::thisMachineId(), &result, &why);
    if (result == ConnectionRoster::Result::HeldExclusively)
        throw AppError(3051,
                       QStringLiteral("The database '%1' is opened exclusively by another user.").arg(file));
    if (!roster) {
        WriteLog("Connected-users roster not available: " + why);
        throw AppError(3051,
                       QStringLiteral("The database '%1' cannot be opened: the list of connected copies "
                                      "beside it cannot be used (%2). Without it other copies and the "
                                      "server update cannot see this one.")
                           .arg(file, why));
    }
    st().roster = std::move(roster);
}

// Nothing is left of a connection that did not open.
void dropRoster()
{
    st().roster.reset();
}

} // namespace

QString ConnectionString(int provider, const QString& dataSource, const QString& password,
                         const QString& server, const QString& loginId, const QString& providerName)
{
    switch (provider) {
    case ProviderIndex::Jet351:
    case ProviderIndex::Jet40: {
        QString s = provider == ProviderIndex::Jet351
                        ? QStringLiteral("Provider=Microsoft.Jet.OLEDB.3.51;Persist Security Info=False;")
                        : QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;");
        s += "Data Source=" + providerValue(dataSource);
        if (!password.isEmpty())
            s += ";JET OLEDB:Database Password=" + providerValue(password);
        return s + ";Mode=ReadWrite";
    }
    case ProviderIndex::SqlServer:
        return "UID=" + odbcValue(loginId) + ";PWD=" + odbcValue(password) +
               ";DRIVER={SQL Server};SERVER=" + odbcValue(server) + ";DATABASE=" + odbcValue(dataSource) +
               ";";
    case ProviderIndex::Oracle:
        return "Provider=MSDAORA.1;Password=" + providerValue(password) +
               ";User ID=" + providerValue(loginId) + ";Data Source=" + providerValue(server) +
               ";Persist Security Info=True";
    case ProviderIndex::MySQL:
        return "DRIVER=" + odbcValue(providerName) + ";SERVER=" + odbcValue(server) +
               ";DATABASE=" + odbcValue(dataSource) + ";UID=" + odbcValue(loginId) +
               ";PWD=" + odbcValue(password) + ";OPTION=165932";
    default:
        return {};
    }
}

namespace {

struct ConnectParts
{
    QString dataSource, password, server, loginId, providerName;
};

ConnectParts partsOf(int provider, const QString& connect)
{
    ConnectParts p;
    switch (provider) {
    case ProviderIndex::Jet351:
    case ProviderIndex::Jet40:
        p.dataSource = ParseDBConnect(connect, "Data Source=");
        p.password = ParseDBConnect(connect, "Database Password=");
        break;
    case ProviderIndex::SqlServer:
    case ProviderIndex::MySQL:
        p.dataSource = ParseDBConnect(connect, "DATABASE=");
        p.password = ParseDBConnect(connect, "PWD=");
        p.server = ParseDBConnect(connect, "SERVER=");
        p.loginId = ParseDBConnect(connect, "UID=");
        p.providerName = ParseDBConnect(connect, "DRIVER=");
        break;
    case ProviderIndex::Oracle:
        p.password = ParseDBConnect(connect, "Password=");
        p.server = ParseDBConnect(connect, "Data Source=");
        p.loginId = ParseDBConnect(connect, "User ID=");
        break;
    default:
        break;
    }
    return p;
}

} // namespace

QString modDatabase::connectionPassword(int provider, const QString& connect)
{
    return partsOf(provider, connect).password;
}

QString modDatabase::withConnectionPassword(int provider, const QString& connect, const QString& password)
{
    ConnectParts p = partsOf(provider, connect);
    if (p.password == password)
        return connect;
    p.password = password;
    const QString rebuilt =
        ConnectionString(provider, p.dataSource, p.password, p.server, p.loginId, p.providerName);
    return rebuilt.isEmpty() ? connect : rebuilt;
}

QString ParseDBConnect(const QString& connect, const QString& key)
{
    if (key.isEmpty())
        return {};
    // A plain search for the key, passing over quoted values so that a value can never supply an item.
    int found = -1;
    for (int i = 0; i < connect.size();) {
        if (connect.mid(i, key.size()).compare(key, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
        const QChar c = connect.at(i);
        const bool valueStart = i > 0 && connect.at(i - 1) == '=';
        if (valueStart && (c == '{' || c == '"' || c == '\'')) {
            const QChar close = c == '{' ? QChar('}') : c;
            int j = i + 1;
            while (j < connect.size()) {
                if (connect.at(j) == close) {
                    if (j + 1 < connect.size() && connect.at(j + 1) == close) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            continue;
        }
        ++i;
    }
    if (found < 0)
        return {};
    const int start = found + key.size();
    QString value;
    const QChar first = start < connect.size() ? connect.at(start) : QChar();
    if (first == '{' || first == '"' || first == '\'') {
        const QChar close = first == '{' ? QChar('}') : first;
        int j = start + 1;
        for (; j < connect.size(); ++j) {
            if (connect.at(j) == close) {
                if (j + 1 < connect.size() && connect.at(j + 1) == close) {
                    value += close;
                    ++j;
                    continue;
                }
                break;
            }
            value += connect.at(j);
        }
    } else {
        const int end = connect.indexOf(';', start);
        value = end < 0 ? connect.mid(start) : connect.mid(start, end - start);
    }
    // The network form of a data source is the path itself (see GetUNCName).
    return value;
}

QString GetProviderName(int provider)
{
    try {
        if (!gdbControl)
            return {};
        const QVariant v =
            gdbControl->scalar("SELECT ProviderName FROM DataProviders WHERE ID = ?", {provider});
        return v.isNull() ? QString() : v.toString();
    } catch (const AppError& e) {
        if (e.number == ErrNo::NoCurrentRecord)
            return {};
        ReportUnexpectedError("GetProviderName", e);
    }
}

int BuildConnection(int provider, QString& dataSource, QString& password, QString& server, QString& loginId)
{
    gstrDBConnect =
        ConnectionString(provider, dataSource, password, server, loginId,
                         provider == ProviderIndex::MySQL ? GetProviderName(provider) : QString());
    if (provider == ProviderIndex::Oracle)
        dataSource = server;
    // Stored before the open: every caller saves again once a connection is open.
    modDatabase::saveConnectionSettings(provider, gstrDBConnect);
    return OpenMainDatabase();
}

int OpenMainDatabase()
{
    try {
        modDatabase::setDialect();
        CloseMainDatabase();
        const QString file = modDatabase::databaseFile(gstrDBConnect);
        if (!file.isEmpty())
            checkDatabaseFile(file);
        ConnectionAdapter::setLockWaitSeconds(
            GetSetting(gstrEXEName, "Database", "LockWaitSeconds",
                       QString::number(ConnectionAdapter::DefaultLockWaitSeconds))
                .toInt());
        ConnectionAdapter::setServerWaitSeconds(
            GetSetting(gstrEXEName, "Database", "ServerWaitSeconds",
                       QString::number(ConnectionAdapter::DefaultServerWaitSeconds))
                .toInt());
        // On a file database the copy joins the roster inside the open: after the file proved to be the
        // program's, before the journal is chosen.
        DbConnectionPtr conn;
        try {
            conn = file.isEmpty() ? DbConnection::open(gstrDBConnect, 30)
                                  : DbConnection::open(gstrDBConnect, 30, joinRoster);
        } catch (const AppError&) {
            dropRoster();
            throw;
        }
        if (!file.isEmpty()) {
            try {
                checkProgramDatabase(*conn, file);
            } catch (const AppError&) {
                dropRoster();
                throw;
            }
        } else if (conn->engine() == DbEngine::MySQL)
            modDatabase::joinServerRoster(*conn);
        gcnDatabase = std::move(conn);
        ReadMainDatabaseInfo();
        replaceRecordsets();
        return 0;
    } catch (const AppError& e) {
        gstrMessage =
            SecretMask::mask(e.text) + "\n" + "Respond 'OK' to try again, or 'CANCEL' to exit program";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKCancel | Mb::Exclamation, gstrMsgTitle);
        if (gintAnswer == Mb::Cancel)
            TerminatedByUser(2);
        return e.number != 0 ? e.number : ErrNo::Generic;
    }
}

void CloseMainDatabase()
{
    try {
        if (gcnDatabase)
            gcnDatabase->close();
    } catch (const std::exception&) { // closing ignores every error
    }
    gcnDatabase.reset();
    st().roster.reset();
    // The list-fill connection reads the same database: it goes with the main one.
    ReadConnection::instance().close();
}

void ReadMainDatabaseInfo()
{
    try {
        Recordset rs;
        rs.open("SELECT * FROM INIFile", gcnDatabase, Recordset::Static, Recordset::ReadOnly);
        rs.moveFirst();
        const QVariant v = rs.value("Version");
        if (!v.isNull())
            gstrDBVersion = v.toString();
        rs.close();
    } catch (const std::exception&) { // the version stays as it was
    }
    modDatabase::setDatabaseLabel(0, "Server Database Location:");
    modDatabase::setDatabaseLabel(1, ParseDBConnect(gstrDBConnect, "Server=").isEmpty()
                                         ? gstrDBLocation
                                         : modDatabase::locationCaption(gstrDBConnect));
}

void rtnOpenNetworkDatabase()
{
    try {
        WriteLog("Opening Network Database...");
        for (;;) {
            bool opened = false;
            if (!gstrDBLocation.isEmpty()) {
                opened = OpenMainDatabase() == 0;
                if (!opened && !gstrDBConnect.isEmpty()) {
                    gstrMessage = "Network Database is not available\nPlease supply the database connection "
                                  "information";
                    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
                }
            }
            if (opened)
                break;
            if (modDatabase::hooks().showDatabaseWindow)
                modDatabase::hooks().showDatabaseWindow();
            if (gstrDBLocation.isEmpty()) {
                gstrMessage = "You have not selected a database location\nRespond 'OK' to try again or "
                              "'CANCEL' to exit program";
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKCancel | Mb::Question, gstrMsgTitle);
                if (gintAnswer == Mb::Cancel)
                    TerminatedByUser(2);
            }
        }
        SaveINIValues();
        if (QString::compare(gstrDBLocation, gstrAppPath, Qt::CaseInsensitive) != 0)
            TestDatabaseStatus();
    } catch (const AppError& e) {
        ReportUnexpectedError("modOpenControlDB:rtnOpenNetworkDatabase", e);
    }
}

namespace {

// A database in the installation's shared folder is a network database wherever it is opened from.
bool inUpdateFolder(const QString& file)
{
    QStringList folders;
    if (gcnDatabase && gcnDatabase->engine() == DbEngine::SQLite &&
        modDatabase::databaseFile(gcnDatabase->connectString()) == file)
        folders = ConnectionAdapter::updateFolders(gcnDatabase->database());
    else
        folders << gstrUpdateAppDir;
    return std::any_of(folders.cbegin(), folders.cend(),
                       [&](const QString& f) { return modDatabase::isInUpdateFolder(file, f); });
}

// The data source of the main connection and its database: the string's, else the one the open
// connection is in (a data source may hold it).
QString dataSourceCaption()
{
    QString connect = gstrDBConnect;
    if (ParseDBConnect(connect, "Database=").isEmpty() && gcnDatabase && gcnDatabase->isOpen()) {
        const QString database = OdbcRoute::ask(gcnDatabase->database()).databaseName;
        if (!database.isEmpty())
            connect += ";Database=" + database;
    }
    return modDatabase::locationCaption(connect);
}

} // namespace

void SaveINIValues()
{
    try {
        modDatabase::saveConnectionSettings(glngProviderIndex, gstrDBConnect);
        modDatabase::setDialect();
        QString v = ParseDBConnect(gstrDBConnect, "Server=");
        const bool fileDatabase = v.isEmpty();
        if (!fileDatabase) {
            // The server's name stays in the connection: the network directory remains the server
            // installation's shared folder, which installation, update and hand-off work in.
            if (!QDir::isAbsolutePath(gstrNetworkDir)) {
                const QString stored = GetSetting(gstrEXEName, "Directories", "NDIR");
                if (!stored.isEmpty() && !QDir::isAbsolutePath(stored))
                    SaveSetting(gstrEXEName, "Directories", "NDIR", {}); // a server name, no folder
                gstrNetworkDir = QDir::isAbsolutePath(stored) ? stored : QString();
            }
            v = modDatabase::locationCaption(gstrDBConnect);
            modDatabase::setDatabaseLabel(0, "Using Network Database");
        } else if (ParseDBConnect(gstrDBConnect, "Data Source=").isEmpty() &&
                   !ParseDBConnect(gstrDBConnect, "DSN=").isEmpty()) {
            // A data source holds its server in the ODBC settings: the data source and its database are
            // named, as a server's are.
            gstrNetworkDir.clear();
            v = dataSourceCaption();
            modDatabase::setDatabaseLabel(0, "Using Network Database");
        } else {
            v = ParseDBConnect(gstrDBConnect, "Data Source=");
            const QString folder = v.left(v.lastIndexOf('/') + 1);
            if (QDir::isAbsolutePath(v) && !modDatabase::isOnNetworkFileSystem(v) && !inUpdateFolder(v)) {
                gstrDBLocation = folder;
                modDatabase::setDatabaseLabel(0, "Using Local Database");
            } else if (QDir::isAbsolutePath(v)) {
                gstrNetworkDir = folder;
                modDatabase::setDatabaseLabel(0, "Using Network Database");
            } else {
                gstrNetworkDir = v;
                modDatabase::setDatabaseLabel(0, "Using Network Database");
            }
        }
        // Paths keep their letter case: on this file system an upper-cased path names another file.
        modDatabase::setDatabaseLabel(1, v);
        // The settings are the account's, read by every copy of it, earlier versions too, which take their
        // update from NDIR: a file database's folder stays this copy's (this copy takes its update from the
        // database's folder), so no other installation copies its files from there.
        WriteRegistryKeys(gstrEXEName, "Directories", !fileDatabase);
    } catch (const AppError& e) {
        ReportUnexpectedError("SaveINIValues", e);
    }
}

void WriteRegistryKeys(const QString& appName, const QString& section, bool withNetworkDir)
{
    const std::pair<const char*, const QString*> values[] = {{"ADIR", &gstrDBLocation},
                                                             {"DDIR", &gstrAppPath},
                                                             {"NDIR", &gstrNetworkDir},
                                                             {"SDIR", &gstrSourceDir}};
    for (const auto& [key, value] : values) {
        if (!withNetworkDir && value == &gstrNetworkDir)
            continue;
        const QString stored = GetSetting(appName, section, key);
        if (!value->isEmpty() && *value != stored)
            SaveSetting(appName, section, key, *value);
    }
}

modDatabase::Hooks& modDatabase::hooks()
{
    return st().hooks;
}

QString modDatabase::databaseLabel(int index)
{
    return index == 0 || index == 1 ? st().labels[index] : QString();
}

void modDatabase::setDatabaseLabel(int index, const QString& caption)
{
    if (index != 0 && index != 1)
        return;
    st().labels[index] = caption;
    if (st().hooks.setDatabaseLabel)
        st().hooks.setDatabaseLabel(index, caption);
}

QString modDatabase::locationCaption(const QString& connect)
{
    QString server = ParseDBConnect(connect, "Server=");
    if (server.isEmpty()) {
        const QString file = ParseDBConnect(connect, "Data Source=");
        const QString dsn = ParseDBConnect(connect, "DSN=");
        // A data source names its server in the ODBC settings: it is named itself.
        if (!file.isEmpty() || dsn.isEmpty())
            return file;
        server = "data source " + dsn;
    }
    // Two databases on one server are told apart by name.
    const QString database = ParseDBConnect(connect, "Database=");
    return database.isEmpty() ? server : database + " on " + server;
}

QString modDatabase::databaseFile(const QString& connect)
{
    const QString provider = ParseDBConnect(connect, "Provider=");
    if (provider.startsWith("Microsoft.Jet", Qt::CaseInsensitive))
        return ParseDBConnect(connect, "Data Source=");
    return {};
}

QString modDatabase::fileSystemType(int fd, const QString& realPath)
{
    if (st().fileSystemType)
        if (const QString planted = st().fileSystemType(realPath); !planted.isEmpty())
            return planted;
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) != 0)
        return {};
    return fileSystemTypeName(static_cast<quint64>(fs.f_type));
}

QString modDatabase::fileSystemTypeName(quint64 magic)
{
    switch (magic & 0xFFFFFFFFull) {
    case 0xEF53ull:
        return QStringLiteral("ext4");
    case 0x58465342ull:
        return QStringLiteral("xfs");
    case 0x9123683Eull:
        return QStringLiteral("btrfs");
    case 0xF2F52010ull:
        return QStringLiteral("f2fs");
    case 0x2FC12FC1ull:
        return QStringLiteral("zfs");
    case 0x01021994ull:
        return QStringLiteral("tmpfs");
    case 0x794C7630ull:
        return QStringLiteral("overlay");
    case 0x65735546ull:
        return QStringLiteral("fuse");
    case 0x6969ull:
        return QStringLiteral("nfs");
    case 0xFF534D42ull:
        return QStringLiteral("cifs");
    case 0xFE534D42ull:
        return QStringLiteral("smb3");
    default:
        return QStringLiteral("0x%1").arg(magic, 0, 16);
    }
}

bool modDatabase::isLocalFileSystemType(const QString& type)
{
    // A short list on purpose: a type missing here costs the log, a wrong entry costs the data.
    static const QStringList local = {"ext2", "ext3", "ext4",  "xfs",    "btrfs",
                                      "f2fs", "zfs",  "tmpfs", "overlay"};
    return local.contains(type);
}

bool modDatabase::locksReachEveryCopy(const QString& type)
{
    // NFS and SMB pass byte-range locks to the server; a FUSE file system may keep them in the kernel of
    // the machine that mounted it, where copies on the other machines never see them.
    static const QStringList shared = {"nfs", "nfs4", "cifs", "smb3"};
    return isLocalFileSystemType(type) || shared.contains(type);
}

bool modDatabase::isOnNetworkFileSystem(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    // The file itself where it exists; else the nearest folder above it (a path typed for a file to come),
    // the missing part kept for the test seam.
    QString at = QDir::cleanPath(path);
    QString rest;
    for (;;) {
        const QString real = QFileInfo(at).canonicalFilePath();
        if (!real.isEmpty()) {
            const QString whole = rest.isEmpty() ? real : QDir::cleanPath(real + u'/' + rest);
            if (st().fileSystemType)
                if (const QString planted = st().fileSystemType(whole); !planted.isEmpty())
                    return !isLocalFileSystemType(planted);
            // A path descriptor: closing one opened for reading would drop SQLite's locks on an open
            // database of this process.
            const int fd = ::open(QFile::encodeName(real).constData(), O_PATH | O_CLOEXEC);
            if (fd >= 0) {
                const QString type = fileSystemType(fd, whole);
                ::close(fd);
                return !isLocalFileSystemType(type);
            }
        }
        if (at == QStringLiteral("/"))
            return true; // nothing to ask: not known to be local
        const qsizetype slash = at.lastIndexOf(u'/');
        rest = rest.isEmpty() ? at.mid(slash + 1) : at.mid(slash + 1) + u'/' + rest;
        at = slash <= 0 ? QStringLiteral("/") : at.left(slash);
    }
}

void modDatabase::setFileSystemType(FileSystemTypeOf typeOf)
{
    st().fileSystemType = std::move(typeOf);
}

bool modDatabase::isInUpdateFolder(const QString& file, const QString& updateFolder)
{
    if (updateFolder.trimmed().isEmpty())
        return false;
    // Folders are compared as themselves (device and inode): a bind mount or a link is a second path to
    // the same one. A folder that cannot be looked at here (recorded on another machine, or not a path of
    // this system) cannot be told apart from the file's, so it counts as the file's.
    const auto folderOf = [](const QString& path, struct stat* st) {
        return QDir::isAbsolutePath(path) && ::stat(QFile::encodeName(path).constData(), st) == 0 &&
               S_ISDIR(st->st_mode);
    };
    struct stat recorded
    {
    };
    struct stat holding
    {
    };
    if (!folderOf(updateFolder, &recorded) ||
        !folderOf(QFileInfo(ConnectionRoster::realFile(file)).absolutePath(), &holding))
        return true;
    return recorded.st_dev == holding.st_dev && recorded.st_ino == holding.st_ino;
}

bool modDatabase::providerSupported(int provider)
{
    switch (provider) {
    case ProviderIndex::Jet351:
    case ProviderIndex::Jet40:
        return QSqlDatabase::isDriverAvailable("QSQLITE");
    case ProviderIndex::MySQL:
        return QSqlDatabase::isDriverAvailable("QMYSQL");
    default:
        // SQL Server and Oracle have no driver and no SQL dialect here.
        return false;
    }
}

void modDatabase::setDialect()
{
    SetSQLGlobals();
}

void modDatabase::saveConnectionSettings(int provider, const QString& connect)
{
    gudtINI.ProviderIndex = qint16(provider);
    gudtINI.dbConnect = connect;
    gintAnswer = rtnSaveINIData(INISaveGroup::Connection, 0);
}

void modDatabase::joinServerRoster(DbConnection& conn)
{
    // Engine SQL on the session itself: the Jet translator has nothing to say about it.
    QSqlQuery q(conn.database());
    const bool ok =
        q.exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ConnectedCopies (SessionID BIGINT NOT NULL PRIMARY KEY, "
            "Machine VARCHAR(64) NULL, UserName VARCHAR(64) NULL, ProcessID INT NULL, Since DATETIME NULL) "
            "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci")) &&
        q.prepare(QStringLiteral("REPLACE INTO ConnectedCopies (SessionID, Machine, UserName, ProcessID, "
                                 "Since) VALUES (CONNECTION_ID(), ?, ?, ?, NOW())"));
    if (ok) {
        q.addBindValue(QSysInfo::machineHostName().left(64));
        q.addBindValue(userName().left(64));
        q.addBindValue(qint64(QCoreApplication::applicationPid()));
    }
    // The database itself is usable without it; the connected-users list then names the account only.
    if (!ok || !q.exec())
        WriteLog("Connected-users roster not available: " + q.lastError().text());
    // A connection made again (a server restart, a dropped link) is a session of its own: its row too.
    conn.whenReconnected([](DbConnection& again) { joinServerRoster(again); });
}

void modDatabase::setAccessCheck(AccessCheck check)
{
    st().accessCheck = std::move(check);
}

void modDatabase::reset()
{
    CloseMainDatabase();
    gstrDBConnect.clear();
    glngProviderIndex = -1;
    gstrDBVersion.clear();
    gstrDBLocation.clear();
    gstrNetworkDir.clear();
    gstrSourceDir.clear();
    replaceRecordsets();
    st().hooks = {};
    st().labels[0].clear();
    st().labels[1].clear();
    st().fileSystemType = {};
    st().accessCheck = {};
    ConnectionAdapter::setLockWaitSeconds(ConnectionAdapter::DefaultLockWaitSeconds);
    ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
}

MARVOLAN_REGISTER_RESET(modDatabase::reset)
