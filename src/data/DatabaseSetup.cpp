/*
 * Creates and checks the program's databases. New SQLite files are filled in a scratch file and
 * then renamed into place. MySQL/MariaDB databases are made on the server and taken away again
 * when filling fails. Program directories are pointed at a database through their control file.
 * parseTarget turns a stored connection string into a Target, and createMainDatabase and
 * withMainDatabase use it to choose the SQLite or QMYSQL path. Every connection here is a
 * ScopedDb, and SQL runs through exec, scalar or runScript, which splits the compiled-in :/db/
 * scripts with splitStatements.
 */
#include "data/DatabaseSetup.h"

#include "BuildInfo.h"
#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/PasswordHash.h"
#include "common/ScrambleText.h"
#include "common/ShareFiles.h"
#include "data/ConnectionAdapter.h"
#include "data/FileLayout.h"
#include "data/JetFunctions.h"
#include "data/SqliteOwnFiles.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every failure here uses the generic error number with "DatabaseSetup" as its source; the message
// text carries the detail the user sees.
AppError setupError(const QString& text)
{
    return AppError(ErrNo::Generic, text, "DatabaseSetup");
}

// A QSqlDatabase connection of our own that is removed when it goes out of scope.
class ScopedDb
{
public:
    // The name gets a fresh UUID, so nested connections do not clash in Qt's global connection
    // list, for example the server and database connections that createMainDatabase holds at once.
    explicit ScopedDb(const QString& driver) : m_name("setup-" + QUuid::createUuid().toString(QUuid::Id128))
    {
        SqliteOwnFiles::install();
        m_db = QSqlDatabase::addDatabase(driver, m_name);
    }
    ~ScopedDb()
    {
        if (m_db.isOpen())
            m_db.close();
        // This copy is released first so that no QSqlDatabase still refers to the name when
        // removeDatabase runs; otherwise Qt reports the connection as still in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A copy would remove the same connection name a second time, so copying is refused.
    ScopedDb(const ScopedDb&) = delete;
    ScopedDb& operator=(const ScopedDb&) = delete;
    QSqlDatabase& db() { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Prepares, binds the values positionally in list order, and executes, discarding any result. A
// failure at either step throws with the driver's text followed by the SQL, so the user sees which
// statement failed.
void exec(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw setupError(q.lastError().text() + "\n" + sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw setupError(q.lastError().text() + "\n" + sql);
}

// Items of a stored connection string, keys in lower case, values unquoted.
QMap<QString, QString> connectItems(const QString& cs)
{
    // Only the first occurrence of a key counts: for "Server=a;server=b" the value a is kept.
    QMap<QString, QString> items;
    for (const auto& it : ConnectionAdapter::parseItems(cs)) {
        const QString key = it.key.toLower();
        if (!items.contains(key))
            items.insert(key, it.value);
    }
    return items;
}

QString quoteProviderValue(const QString& v)
{
    return ConnectionAdapter::quoteValue(v, false);
}

// Parsed form of a stored connection string; mysql decides which fields mean anything: path for a
// file, and host, port, database, user and password for a server.
struct Target
{
    bool mysql = false;
    QString path; // SQLite
    QString host; // MariaDB
    // Kept when the server item carries no ":port" part.
    int port = 3306;
    QString database;
    QString user;
    QString password;
};

Target parseTarget(const QString& connectString)
{
    const auto items = connectItems(connectString);
    Target t;
    // A Provider item takes precedence over Driver, so a string holding both is treated as a file
    // connection.
    if (items.contains("provider")) {
        if (!items.value("provider").startsWith("Microsoft.Jet"))
            throw setupError("Only database files and MySQL/MariaDB servers can be set up.");
        t.path = items.value("data source");
        if (t.path.isEmpty())
            throw setupError("The connection names no database file (Data Source).");
        return t;
    }
    // The driver test is a case-insensitive substring match, so any driver name containing "mysql"
    // selects the server path.
    if (items.value("driver").contains("mysql", Qt::CaseInsensitive)) {
        t.mysql = true;
        QString server = items.value("server");
        // The last colon splits host and port: "db1:3307" gives host db1 and port 3307, and "db1"
        // keeps 3306. A leading colon (index 0) is not split, so ":3307" becomes the host as it
        // stands.
        const qsizetype colon = server.lastIndexOf(':');
        if (colon > 0) {
            bool ok = false;
            const int port = server.mid(colon + 1).toInt(&ok);
            // toInt fails on text such as "db1:x", and 0 or anything above 65535 is refused as
            // well.
            if (!ok || port <= 0 || port > 65535)
                throw setupError("The server \"" + server + "\" has no valid port number.");
            t.port = port;
            server = server.left(colon);
        }
        t.host = server;
        t.database = items.value("database");
        // User and password may be missing; they stay empty and are passed to the server as such.
        t.user = items.value("uid");
        t.password = items.value("pwd");
        // A host left empty by splitting, as in ":3307" followed by nothing, still passes this
        // test only if text remains before the colon.
        if (t.host.isEmpty() || t.database.isEmpty())
            throw setupError("The connection names no server or no database.");
        return t;
    }
    throw setupError("Only database files and MySQL/MariaDB servers can be set up.");
}

// Creates an empty file that does not exist yet, readable by its owner only when asked.
void createNewFile(const QString& path, bool ownerOnly)
{
    const QByteArray p = QFile::encodeName(path);
    // O_EXCL makes creation fail when the path exists, even if it appeared after an earlier check.
    // O_CLOEXEC keeps the descriptor out of child processes. The umask may narrow the requested
    // mode further.
    const int fd = ::open(p.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    // errno is read right after the failing open, before any other call can change it.
    if (fd < 0)
        throw setupError("Cannot create \"" + path + "\": " + QString::fromLocal8Bit(strerror(errno)));
    if (ownerOnly)
        (void)::fchmod(fd, 0600); // the umask may not widen it, but make sure
    ::close(fd);
}

// Builds an SQLite database in a scratch file beside the target and moves it into place only when it is
// complete, so a failure never leaves a half-made database and an existing file is never replaced.
template <typename Fill> void buildSqliteFile(const QString& path, bool ownerOnly, Fill fill)
{
    const QFileInfo fi(path);
    if (fi.exists())
        throw setupError("\"" + path + "\" exists already; it was left as it is.");
    if (!fi.absoluteDir().exists())
        throw setupError("The folder \"" + fi.absolutePath() + "\" does not exist.");
    // The scratch file sits in the target's own folder so that the final rename stays on one
    // filesystem: /data/x.db gives /data/.x.db.new- followed by 32 hex digits.
    const QString scratch =
        fi.absolutePath() + "/." + fi.fileName() + ".new-" + QUuid::createUuid().toString(QUuid::Id128);
    // The file is created first with the chosen mode, so SQLite opens an existing empty file whose
    // permissions are already set.
    createNewFile(scratch, ownerOnly);
    try {
        {
            ScopedDb sdb("QSQLITE");
            QSqlDatabase& db = sdb.db();
            db.setDatabaseName(scratch);
            if (!db.open())
                throw setupError("Cannot open \"" + scratch + "\": " + db.lastError().text());
            if (!JetFunctions::registerOn(db))
                throw setupError("The database functions could not be set up for \"" + scratch + "\".");
            // With foreign keys off, scripts can create and seed tables in any order without the
            // references being enforced.
            exec(db, "PRAGMA foreign_keys = OFF");
            // Its case-insensitive columns use the registered text order from the start.
            exec(db, QStringLiteral("PRAGMA application_id = %1").arg(FileLayout::TextOrderMark));
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(FileLayout::TextOrderVersion));
            // All of fill's statements run in one transaction; a throw inside fill rolls it back
            // before the outer handler deletes the scratch file.
            if (!db.transaction())
                throw setupError(db.lastError().text());
            try {
                fill(db);
                if (!db.commit())
                    throw setupError(db.lastError().text());
            } catch (...) {
                db.rollback();
                throw;
            }
        }
        // QFile::rename does not overwrite an existing destination, so a file that appeared at
        // path after the check above makes this fail instead of being replaced.
        if (!QFile::rename(scratch, path))
            throw setupError("\"" + path +
                             "\" could not be put in place (it may have been created meanwhile).");
    } catch (...) {
        QFile::remove(scratch);
        // This is SQLite's rollback journal, which may remain beside the scratch file when the
        // failure came mid-transaction.
        QFile::remove(scratch + "-journal");
        throw;
    }
}

QString exeNameOr(const QString& name)
{
    // An empty name falls back to the global executable name, and then to a fixed built-in name.
    if (!name.isEmpty())
        return name;
    return gstrEXEName.isEmpty() ? QStringLiteral("Marvolan") : gstrEXEName;
}

// Text of each settings position in a new control database.
QMap<int, QString> initialSettings(const DatabaseSetup::ControlOptions& o)
{
    // Keys are settings positions. insertSettingsRow turns key 3 into column Value03 for the
    // scrambled layout, and it reads keys 3, 6, 7 and 34 for the plain layout.
    QMap<int, QString> v;
    v[3] = DatabaseSetup::programVersion();
    // A provider index is stored only together with a connection: the default -1, or an empty
    // dbConnect, gives empty text, which the plain layout writes as NULL.
    v[6] = o.providerIndex >= 0 && !o.dbConnect.isEmpty() ? QString::number(o.providerIndex) : QString();
    v[7] = o.dbConnect;
    v[8] = "0";   // Opt0: no mail to requesters
    v[9] = "0";   // Opt1
    v[10] = "0";  // Opt2
    v[11] = "0";  // Opt3: no automatic update check
    v[13] = "";   // Website
    v[14] = "";   // WebName
    v[15] = "";   // TechSupportEmail
    v[16] = "";   // MDACVersion: no requirement
    v[17] = "30"; // Interval (days)
    v[18] = "";   // LastDate
    for (int k = 21; k <= 24; ++k)
        v[k] = "0";         // UOpt0..3
    v[32] = "";             // WebSite2: the built-in default applies
    v[33] = "";             // WebName2
    v[34] = MARVOLAN_TITLE; // ProductFamily
    return v;
}

void insertSettingsRow(QSqlDatabase& db, const DatabaseSetup::ControlOptions& o)
{
    const QMap<int, QString> v = initialSettings(o);
    // The QMap iterates in ascending key order, so columns and values line up: INSERT INTO INI
    // (Value03, Value06, Value07, ...) VALUES (?, ?, ?, ...).
    if (o.layout == DatabaseSetup::SettingsLayout::Scrambled) {
        QStringList cols, marks;
        QVariantList binds;
        for (auto it = v.cbegin(); it != v.cend(); ++it) {
            // Width 2, base 10, zero padding: key 3 gives Value03 and key 34 gives Value34.
            cols << QString("Value%1").arg(it.key(), 2, 10, QChar('0'));
            marks << "?";
            // Each value is scrambled with the settings table, so even the empty texts are stored
            // in scrambled form.
            binds << ScrambleText(it.value(), ScrambleMode::Scramble, ScrambleTable::Settings);
        }
        exec(db, "INSERT INTO INI (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")", binds);
        return;
    }
    // The plain layout writes the fixed defaults as SQL literals matching initialSettings and
    // binds only four values; an empty provider index becomes a null QVariant, that is, SQL NULL.
    exec(db,
         "INSERT INTO INIFile (Version, ProviderIndex, dbConnect, Opt0, Opt1, Opt2, Opt3, Website, WebName, "
         "TechSupportEmail, MDACVersion, Interval, LastDate, WebSite2, WebName2, ProductFamily) "
         "VALUES (?, ?, ?, 0, 0, 0, 0, '', '', '', '', 30, NULL, '', '', ?)",
         {v[3], v[6].isEmpty() ? QVariant() : QVariant(v[6].toInt()), v[7], v[34]});
}

void fillMain(QSqlDatabase& db, bool mysql, const QString& programName)
{
    // The dialect's schema scripts run first and the shared seed scripts second, each folder in
    // name order, so the seed rows find their tables already made.
    for (const QString& s : DatabaseSetup::scriptsIn(mysql ? "main/mariadb" : "main/sqlite"))
        DatabaseSetup::runScript(db, s);
    for (const QString& s : DatabaseSetup::scriptsIn("main/seed"))
        DatabaseSetup::runScript(db, s);
    // The main database gets exactly one INIFile row, with its fiscal year starting in month 1.
    exec(db, "INSERT INTO INIFile (ProgramName, Version, UpdateAppDir, FYStartMonth) VALUES (?, ?, '', 1)",
         {exeNameOr(programName), DatabaseSetup::programVersion()});
}

void openMysql(QSqlDatabase& db, const Target& t, const QString& database)
{
    db.setHostName(t.host);
    db.setPort(t.port);
    db.setUserName(t.user);
    db.setPassword(t.password);
    // An empty database name connects to the server without selecting a database, which
    // createMainDatabase needs before its database exists.
    db.setDatabaseName(database);
    // The connect timeout is given in seconds, so an unreachable server fails after 30 seconds.
    db.setConnectOptions("MYSQL_OPT_CONNECT_TIMEOUT=30");
    if (!db.open())
        throw setupError("Cannot connect to the server " + t.host + ":" + QString::number(t.port) + ": " +
                         db.lastError().text());
}

QVariant scalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw setupError(q.lastError().text());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw setupError(q.lastError().text());
    // The first column of the first row, or a null QVariant when no row comes back. Unlike exec,
    // the error text leaves out the SQL.
    return q.next() ? q.value(0) : QVariant();
}

// Runs work on the main database named by a connection string.
template <typename Work> void withMainDatabase(const QString& connectString, Work work)
{
    // The main database is opened afresh through its own ScopedDb, and work runs while that
    // connection is open.
    const Target t = parseTarget(connectString);
    if (t.mysql) {
        ScopedDb sdb("QMYSQL");
        openMysql(sdb.db(), t, t.database);
        work(sdb.db());
        return;
    }
    // Checked here because the read-write open below, without the create flag, would otherwise
    // fail with a less clear message.
    if (!QFileInfo::exists(t.path))
        throw setupError("The database file \"" + t.path + "\" does not exist.");
    ScopedDb sdb("QSQLITE");
    sdb.db().setDatabaseName(t.path);
    // Without the create flag a missing file is never made; the busy timeout waits up to 5000 ms
    // for a lock held by another process.
    sdb.db().setConnectOptions("QSQLITE_OPEN_READWRITE;QSQLITE_BUSY_TIMEOUT=5000");
    if (!sdb.db().open())
        throw setupError("Cannot open \"" + t.path + "\": " + sdb.db().lastError().text());
    QString why;
    // Only a Later layout is refused here; any other result lets work proceed. The why text from
    // prepareFile is appended to the refusal.
    if (!JetFunctions::registerOn(sdb.db()) ||
        FileLayout::prepareFile(sdb.db(), t.path, false, &why, FileLayout::TextOrderVersion, true) ==
            FileLayout::Layout::Later)
        throw setupError("The database functions could not be set up for \"" + t.path + "\". " + why);
    work(sdb.db());
}

} // namespace

QString DatabaseSetup::moveTextOrder(const QString& file)
{
    const QFileInfo fi(file);
    if (!fi.isFile())
        throw setupError("The database file \"" + file + "\" does not exist.");
    // The canonical path resolves symbolic links, so the checks and the open below act on the real
    // file.
    const QString real = fi.canonicalFilePath();
    if (const QString why = SqliteOwnFiles::companionRefusal(real); !why.isEmpty())
        throw setupError("The database file \"" + file + "\" is not opened: " + why);
    // Nothing beside a shared file is used unless it is a plain file of its own.
    for (const QString& entry : ConnectionAdapter::companions(real))
        if (const QString why = ShareFiles::checkBeside(entry); !why.isEmpty())
            throw setupError("The database file \"" + file + "\" is not opened: " + why + ".");
    ScopedDb sdb("QSQLITE");
    sdb.db().setDatabaseName(real);
    sdb.db().setConnectOptions("QSQLITE_OPEN_READWRITE;QSQLITE_BUSY_TIMEOUT=5000");
    if (!sdb.db().open())
        throw setupError("Cannot open \"" + file + "\": " + sdb.db().lastError().text());
    if (!JetFunctions::registerOn(sdb.db()))
        throw setupError("The database functions could not be set up for \"" + file + "\".");
    QString why;
    // The method returns only on Current. Later and Older both throw with why as the reason, so a
    // file that prepareFile leaves Older counts as a refused move.
    switch (FileLayout::prepareFile(sdb.db(), real, false, &why, FileLayout::TextOrderVersion, true)) {
    case FileLayout::Layout::Current:
        return "The database \"" + file + "\" uses the program's text order.";
    case FileLayout::Layout::Later:
        throw setupError("\"" + file + "\": " + why);
    case FileLayout::Layout::Older:
        break;
    }
    throw setupError("The text order of \"" + file + "\" could not be moved: " + why);
}

namespace {

QString nowText()
{
    // Local time in a sortable text form, written to DateOfLastUpdate.
    return QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss");
}

// True when a control database file holds a stored connection to a server database.
bool storesServerConnection(const QString& controlFile)
{
    try {
        const QString connect = modOpenControlDB::readStoredConnection(controlFile).dbConnect;
        // A stored connection counts as a server one when it is not empty and databaseFile finds
        // no file in it; an empty stored connection gives false.
        return !connect.isEmpty() && modDatabase::databaseFile(connect).isEmpty();
    } catch (const AppError&) {
        return false; // not readable as a control database: reported as a half-made demo
    }
}

int defaultAccessCheck(const QString& path, int mode)
{
    // Returns 0 on success, or errno taken right after the failing call. access(2) checks with the
    // real user and group IDs.
    return ::access(QFile::encodeName(path).constData(), mode) == 0 ? 0 : errno;
}

DatabaseSetup::AccessCheck& accessCheck()
{
    // A function-local static, so setAccessCheck replaces the check for the whole process.
    static DatabaseSetup::AccessCheck check = defaultAccessCheck;
    return check;
}

QString controlFileOf(const QString& dir, const QString& exeName)
{
    // A relative dir is resolved against the current directory: dir "prog" and exeName "app" give
    // <cwd>/prog/app.CFG.
    return QDir(QFileInfo(dir).absoluteFilePath()).filePath(exeName + ".CFG");
}

// The provider 5 connection as BuildConnection stores it, with the driver name the control database
// lists for provider 5.
QString storedServerConnection(const QString& controlFile, const DatabaseSetup::ServerDatabase& target)
{
    QString driver;
    {
        // The driver name comes from the control file's own DataProviders table, so the stored
        // string uses whatever that file lists for provider 5 rather than kMySqlDriverName.
        const DbConnectionPtr control = DbConnection::open(DatabaseSetup::sqliteConnectString(controlFile));
        const QVariant v =
            control->scalar("SELECT ProviderName FROM DataProviders WHERE ID = ?", {ProviderIndex::MySQL});
        driver = v.isNull() ? QString() : v.toString();
        // The connection is closed inside this scope, before the caller writes the stored
        // connection into the same file.
        control->close();
    }
    if (driver.isEmpty())
        throw setupError("The control database \"" + controlFile + "\" lists no driver for MySQL/MariaDB.");
    // target.server() carries the port inside the server item as host:port.
    return ConnectionString(ProviderIndex::MySQL, target.database, target.password, target.server(),
                            target.user, driver);
}

} // namespace

QString DatabaseSetup::sqliteConnectString(const QString& path)
{
    // The path is quoted by quoteProviderValue, so a path holding ";" does not break the items of
    // the string.
    return "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=" +
           quoteProviderValue(path) + ";Mode=ReadWrite";
}

QString DatabaseSetup::mysqlConnectString(const QString& host, int port, const QString& database,
                                          const QString& user, const QString& password)
{
    // The ServerDatabase is built only to reuse server()'s host:port form. Unlike
    // storedServerConnection, the driver is the fixed kMySqlDriverName.
    const ServerDatabase target{host, port, database, user, password};
    return ConnectionString(ProviderIndex::MySQL, database, password, target.server(), user,
                            kMySqlDriverName);
}

QString DatabaseSetup::ServerDatabase::server() const
{
    // A port of 0 or less leaves the host bare; host "db" with port 3307 gives "db:3307", which
    // parseTarget splits again.
    return port > 0 ? host + ":" + QString::number(port) : host;
}

QString DatabaseSetup::programVersion()
{
    // The major part is unpadded, the minor part has two digits and the patch part four: 3, 5 and
    // 12 give 3.05.0012.
    return QString("%1.%2.%3")
        .arg(MARVOLAN_VERSION_MAJOR)
        .arg(MARVOLAN_VERSION_MINOR, 2, 10, QChar('0'))
        .arg(MARVOLAN_VERSION_PATCH, 4, 10, QChar('0'));
}

QStringList DatabaseSetup::splitStatements(const QString& script)
{
    QStringList out;
    QString cur;
    // Holds the open quote character while inside a quoted run, and a null QChar outside one.
    QChar quote;
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (!quote.isNull()) {
            cur += c;
            if (c == quote) {
                // A doubled quote character is an escaped quote and does not close the run, so
                // 'it''s' stays one literal.
                if (i + 1 < n && script.at(i + 1) == quote) {
                    cur += script.at(++i);
                } else {
                    quote = QChar();
                }
            }
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
            cur += c;
        } else if (c == '-' && i + 1 < n && script.at(i + 1) == '-') {
            while (i < n && script.at(i) != '\n')
                ++i;
            cur += '\n';
        } else if (c == ';') {
            if (!cur.trimmed().isEmpty())
                out << cur.trimmed();
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A final statement without ";" is kept. For "a; 'x;y'; -- c\nb" the result is a, 'x;y' and b.
    if (!cur.trimmed().isEmpty())
        out << cur.trimmed();
    return out;
}

QStringList DatabaseSetup::scriptsIn(const QString& folder)
{
    QStringList out;
    const QDir dir(":/db/" + folder);
    // QDir::Name sorts case-sensitively, so names such as 01_x.sql and 02_y.sql fix the run order;
    // a missing folder gives an empty list.
    for (const QString& f : dir.entryList({"*.sql"}, QDir::Files, QDir::Name))
        out << dir.filePath(f);
    return out;
}

int DatabaseSetup::runScript(QSqlDatabase db, const QString& scriptPath)
{
    QFile f(scriptPath);
    if (!f.open(QIODevice::ReadOnly))
        throw setupError("The script \"" + scriptPath + "\" cannot be read.");
    // The script is read as UTF-8 and split in one pass before anything runs.
    const QStringList statements = splitStatements(QString::fromUtf8(f.readAll()));
    for (const QString& s : statements) {
        QSqlQuery q(db);
        // Each statement runs on its own and the first failure stops the script. Earlier
        // statements stay applied unless the caller's transaction rolls back.
        if (!q.exec(s))
            throw setupError(QFileInfo(scriptPath).fileName() + ": " + q.lastError().text() + "\n" + s);
    }
    return int(statements.size());
}

void DatabaseSetup::createControlDatabase(const QString& path, const ControlOptions& options)
{
    buildSqliteFile(path, true, [&](QSqlDatabase& db) {
        // The layout script makes the settings table first, so the settings row can go in before
        // the remaining control scripts run.
        runScript(db, options.layout == SettingsLayout::Scrambled ? ":/db/control-layouts/ini.sql"
                                                                  : ":/db/control-layouts/inifile.sql");
        insertSettingsRow(db, options);
        for (const QString& s : scriptsIn("control"))
            runScript(db, s);
    });
}

void DatabaseSetup::createMainDatabase(const QString& connectString, const QString& programName)
{
    const Target t = parseTarget(connectString);
    if (!t.mysql) {
        // ownerOnly is false: a main database file is created with mode 0644, less the umask.
        buildSqliteFile(t.path, false, [&](QSqlDatabase& db) { fillMain(db, false, programName); });
        return;
    }

    // The name is spliced into CREATE and DROP statements between backticks, since identifiers
    // cannot be bound. The pattern allows letters, digits and "_", up to 64 characters.
    static const QRegularExpression validName("^[A-Za-z0-9_]{1,64}$");
    if (!validName.match(t.database).hasMatch())
        throw setupError("The database name \"" + t.database +
                         "\" may hold only letters, digits and \"_\" (at most 64 characters).");

    ScopedDb server("QMYSQL");
    openMysql(server.db(), t, QString());
    const QVariant lctn = scalar(server.db(), "SELECT @@lower_case_table_names");
    if (lctn.toInt() != 1)
        throw setupError("The server " + t.host + ":" + QString::number(t.port) +
                         " does not run with lower_case_table_names=1, which the program needs (it spells "
                         "some table names in two cases). Set it in the server's configuration before the "
                         "database is created.");
    // An existing database with no tables is reused; one holding any table is refused below.
    const bool exists =
        scalar(server.db(), "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = ?",
               {t.database})
            .toInt() > 0;
    if (exists && scalar(server.db(), "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = ?",
                         {t.database})
                          .toInt() > 0)
        throw setupError("The database \"" + t.database + "\" already holds tables; it was left as it is.");
    // The new database uses utf8mb4 with a case-insensitive collation.
    if (!exists)
        exec(server.db(),
             "CREATE DATABASE `" + t.database + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");

    // A second connection selects the new database, while the server connection stays open for the
    // cleanup below.
    try {
        ScopedDb sdb("QMYSQL");
        openMysql(sdb.db(), t, t.database);
        fillMain(sdb.db(), true, programName);
    } catch (...) {
        // The database held nothing before: take away what was made.
        try {
            // A database made by this call is dropped whole. One that existed empty keeps itself
            // and loses only the tables found in it now.
            if (!exists) {
                exec(server.db(), "DROP DATABASE `" + t.database + "`");
            } else {
                QSqlQuery q(server.db());
                q.prepare("SELECT table_name FROM information_schema.tables WHERE table_schema = ?");
                q.addBindValue(t.database);
                QStringList tables;
                // Errors in the cleanup are swallowed, so the rethrow below reports the original
                // failure.
                if (q.exec())
                    while (q.next())
                        tables << q.value(0).toString();
                for (const QString& tb : tables)
                    exec(server.db(), "DROP TABLE `" + t.database + "`.`" + tb + "`");
            }
        } catch (...) {
        }
        throw;
    }
}

QStringList DatabaseSetup::loadDemoData(QSqlDatabase db, const QString& adminPassword)
{
    if (adminPassword.isEmpty())
        throw setupError("The demo needs a password for its users.");
    // The function opens its own transaction only when the driver supports transactions and one
    // can be begun. Otherwise nothing is committed or rolled back here.
    const bool ownTransaction = db.driver()->hasFeature(QSqlDriver::Transactions) && db.transaction();
    try {
        for (const QString& s : scriptsIn("demo"))
            runScript(db, s);
        QSqlQuery q(db);
        // The users are read into a list, and the query is finished before the updates, so the
        // SELECT is no longer active while the UPDATE statements run on the same connection.
        if (!q.exec("SELECT ID, UserName FROM UserNames ORDER BY ID"))
            throw setupError(q.lastError().text());
        QList<QPair<qlonglong, QString>> users;
        while (q.next())
            users.append({q.value(0).toLongLong(), q.value(1).toString()});
        q.finish();
        QStringList names;
        for (const auto& u : users) {
            // Every user, whatever the demo scripts gave them, ends with a hash of the same
            // password; hashPassword is called once per user.
            exec(db, "UPDATE UserNames SET Password = ? WHERE ID = ?",
                 {PasswordHash::hashPassword(adminPassword), u.first});
            names << u.second;
        }
        if (ownTransaction && !db.commit())
            throw setupError(db.lastError().text());
        return names;
    } catch (...) {
        if (ownTransaction)
            db.rollback();
        throw;
    }
}

QStringList DatabaseSetup::createProjectDatabase(const QString& path, const QString& usersPassword)
{
    if (usersPassword.isEmpty())
        throw setupError("The project database needs a password for its users.");
    QStringList names;
    // ownerOnly is true, and the names are collected inside the transaction, so they are returned
    // only after the file has been put in place.
    buildSqliteFile(path, true, [&](QSqlDatabase& db) {
        for (const char* folder : {"project", "project-demo"})
            for (const QString& s : scriptsIn(folder))
                runScript(db, s);
        // Every row gets the password exactly as given, without hashing, as the header describes.
        exec(db, "UPDATE UserNames SET Password = ?", {usersPassword});
        QSqlQuery q(db);
        if (!q.exec("SELECT UserName FROM UserNames ORDER BY ID"))
            throw setupError(q.lastError().text());
        while (q.next())
            names << q.value(0).toString();
    });
    return names;
}

QStringList DatabaseSetup::loadDemoData(const QString& connectString, const QString& adminPassword)
{
    QStringList names;
    // Opens the main database by its connection string and runs the QSqlDatabase overload on it.
    withMainDatabase(connectString, [&](QSqlDatabase& db) { names = loadDemoData(db, adminPassword); });
    return names;
}

void DatabaseSetup::addAdministrator(const QString& connectString, const QString& userName,
                                     const QString& password)
{
    if (userName.trimmed().isEmpty() || password.isEmpty())
        throw setupError("The administrator needs a user name and a password.");
    withMainDatabase(connectString, [&](QSqlDatabase& db) {
        // COALESCE makes an empty table give ID 1; otherwise the new ID is one above the largest.
        const qlonglong id = scalar(db, "SELECT COALESCE(MAX(ID), 0) + 1 FROM UserNames").toLongLong();
        // User type 2 and IsActive -1 are fixed; the trimmed user name also fills FirstName and
        // Name, and LastName stays empty.
        exec(db,
             "INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name, Password, IsActive, "
             "DateOfLastUpdate) VALUES (?, ?, 2, ?, '', ?, ?, -1, ?)",
             {id, userName.trimmed(), userName.trimmed(), userName.trimmed(),
              PasswordHash::hashPassword(password), nowText()});
    });
}

bool DatabaseSetup::demoNeedsCreating(const QString& dir, const QString& exeName)
{
    const QString cfg = QDir(dir).filePath(exeName + ".CFG");
    const QString mdb = QDir(dir).filePath(kMainDatabaseFile);
    const bool hasCfg = QFileInfo::exists(cfg);
    const bool hasMdb = QFileInfo::exists(mdb);
    // Both files present means a demo, or a real setup, is already there.
    if (hasCfg && hasMdb)
        return false;
    if (hasCfg && storesServerConnection(cfg))
        return false; // a copy pointed at a server database needs no demo file
    // Only one file present is an error: with only kMainDatabaseFile there, the message names it
    // as existing and the .CFG file as missing.
    if (hasCfg || hasMdb)
        throw setupError("\"" + (hasCfg ? cfg : mdb) + "\" exists but \"" + (hasCfg ? mdb : cfg) +
                         "\" is missing. Nothing was changed: restore the missing file, or move the other "
                         "one away to set up the demo afresh.");
    return true;
}

DatabaseSetup::DemoState DatabaseSetup::setUpDemo(const QString& dir, const QString& exeName,
                                                  const QString& adminPassword)
{
    if (!demoNeedsCreating(dir, exeName))
        return DemoState::AlreadyPresent;
    if (adminPassword.isEmpty())
        throw setupError("The demo needs a password for its users.");
    // An absolute path is used, so the stored connection does not depend on the working directory.
    const QString absDir = QFileInfo(dir).absoluteFilePath();
    const QString mdb = QDir(absDir).filePath(kMainDatabaseFile);
    const QString cs = sqliteConnectString(mdb);
    // The main database comes first, then its demo data, then the control file that stores the
    // connection as provider 2. A failure in the control file cleans up its own scratch file
    // inside buildSqliteFile.
    createMainDatabase(cs, exeName);
    try {
        loadDemoData(cs, adminPassword);
        ControlOptions o;
        o.providerIndex = 2;
        o.dbConnect = cs;
        createControlDatabase(QDir(absDir).filePath(exeName + ".CFG"), o);
    } catch (...) {
        // The pair is made together: the main file made a moment ago goes again.
        QFile::remove(mdb);
        throw;
    }
    return DemoState::Created;
}

void DatabaseSetup::setAccessCheck(AccessCheck check)
{
    // An empty function object restores the access(2) check.
    accessCheck() = check ? std::move(check) : AccessCheck(defaultAccessCheck);
}

void DatabaseSetup::checkProgramDirectory(const QString& dir, const QString& exeName)
{
    const QFileInfo folder(QFileInfo(dir).absoluteFilePath());
    if (!folder.exists())
        throw setupError("The program directory \"" + folder.filePath() + "\" does not exist.");
    if (!folder.isDir())
        throw setupError("\"" + folder.filePath() + "\" is not a folder.");
    // The control database is written there, and SQLite puts its journal beside it.
    if (const int e = accessCheck()(folder.filePath(), W_OK | X_OK); e != 0)
        throw setupError("The program directory \"" + folder.filePath() +
                         "\" cannot be written: " + QString::fromLocal8Bit(strerror(e)) + ".");
    const QString cfg = controlFileOf(dir, exeName);
    if (!QFileInfo::exists(cfg))
        return;
    if (const int e = accessCheck()(cfg, R_OK | W_OK); e != 0)
        throw setupError("The control database \"" + cfg +
                         "\" cannot be written: " + QString::fromLocal8Bit(strerror(e)) + ".");
    try {
        // The read only serves as a probe that the file is a control database; its result is
        // discarded.
        modOpenControlDB::readStoredConnection(cfg);
    } catch (const AppError& e) {
        throw setupError("\"" + cfg + "\" is not a control database of the program (" + e.text +
                         "); it was left as it is.");
    }
}

QString DatabaseSetup::pointProgramDirectory(const QString& dir, const QString& exeName,
                                             const ServerDatabase& target)
{
    checkProgramDirectory(dir, exeName);
    const QString cfg = controlFileOf(dir, exeName);
    // The flag records whether this call made the file, so that only a file it made is removed on
    // failure.
    const bool created = !QFileInfo::exists(cfg);
    // Default options: the scrambled settings layout with no stored connection, which the next
    // step fills in.
    if (created)
        createControlDatabase(cfg);
    try {
        modOpenControlDB::writeStoredConnection(cfg, ProviderIndex::MySQL,
                                                storedServerConnection(cfg, target));
        // It now holds the server password: owner only, also when it was made otherwise.
        if (!QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner))
            throw setupError("The control database \"" + cfg + "\" could not be made private to its owner.");
    } catch (...) {
        if (created)
            QFile::remove(cfg);
        throw;
    }
    return cfg;
}

QString DatabaseSetup::pointProgramDirectoryAtSource(const QString& dir, const QString& exeName,
                                                     const QString& connectString)
{
    checkProgramDirectory(dir, exeName);
    // Only an ODBC data source string is accepted; the masked form keeps a password out of the
    // message.
    if (ConnectionAdapter::targetOf(connectString) != ConnectionAdapter::Target::ODBC)
        throw setupError("\"" + ConnectionAdapter::masked(connectString) +
                         "\" is no ODBC data source string.");
    {
        // Both tables are queried, so a data source reaching some other database is refused before
        // the control file is touched.
        const DbConnectionPtr conn = DbConnection::open(connectString);
        try {
            conn->scalar("SELECT COUNT(*) FROM INIFile");
            conn->scalar("SELECT COUNT(*) FROM Tickets");
        } catch (const AppError& e) {
            throw setupError("The data source's database holds no tables of the program (" + e.text +
                             "): create it first.");
        }
        // The connection is closed before the control file is created or written.
        conn->close();
    }
    const QString cfg = controlFileOf(dir, exeName);
    const bool created = !QFileInfo::exists(cfg);
    if (created)
        createControlDatabase(cfg);
    try {
        // The connection is stored under provider index 0, not provider 5.
        modOpenControlDB::writeStoredConnection(cfg, 0, connectString);
        // It may hold the password: owner only, also when it was made otherwise.
        if (!QFile::setPermissions(cfg, QFile::ReadOwner | QFile::WriteOwner))
            throw setupError("The control database \"" + cfg + "\" could not be made private to its owner.");
    } catch (...) {
        if (created)
            QFile::remove(cfg);
        throw;
    }
    return cfg;
}

void DatabaseSetup::checkServerDatabase(const ServerDatabase& target)
{
    // Builds the provider 5 string and reuses withMainDatabase's server path to connect.
    withMainDatabase(
        mysqlConnectString(target.host, target.port, target.database, target.user, target.password),
        [&](QSqlDatabase& db) {
            // LOWER matches either spelling of the table names, and both tables must be present
            // for the count to reach 2.
            const bool made = scalar(db,
                                     "SELECT COUNT(*) FROM information_schema.tables "
                                     "WHERE table_schema = ? AND LOWER(table_name) IN ('inifile', 'tickets')",
                                     {target.database})
                                  .toInt() == 2;
            if (!made)
                throw setupError("The database \"" + target.database + "\" on " + target.server() +
                                 " holds no tables of the program: create it first.");
        });
}
