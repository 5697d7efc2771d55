/*
 * Sets up a test's database, either as a SQLite file in the fixture's folder or as a uniquely
 * named database on the shared MariaDB test server, and returns the connect string the program
 * uses. prepare chooses the engine and its connect strings after dropping whatever the object held
 * before. createMain and createEmpty build on prepare, and create then opens a check connection.
 * That Qt connection is separate from the program's own; close removes it, and drop, which the
 * destructor also runs, closes it and drops the server database. Helpers find ODBC drivers, add
 * engine rows to data-driven tests and run single statements.
 */
#include "support/TestDatabase.h"

#include "data/JetFunctions.h"

#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <functional>

namespace {
// A new UUID as 32 hex digits, with no braces or dashes. It keeps every Qt connection name made
// here distinct.
QString uniqueSuffix()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

// A connection to the server itself, with no database chosen. The caller opens it and later
// removes it by name.
QSqlDatabase serverConnection(const QString& name, const TestFixture::MariaDB& server)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", name);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setPassword(server.password);
    return db;
}
} // namespace

TestDatabase::TestDatabase(const QString& namePrefix) : m_prefix(namePrefix) {}

TestDatabase::~TestDatabase()
{
    drop();
}

QString TestDatabase::prepare(Engine engine, const TestFixture& fx)
{
    // drop first, so a second prepare on the same object leaves no earlier server database behind.
    drop();
    m_engine = engine;
    m_file.clear();
    if (engine == SQLite) {
        m_file = fx.path(DatabaseSetup::kMainDatabaseFile);
        m_connect = DatabaseSetup::sqliteConnectString(m_file);
    } else {
        m_server = *TestFixture::mariadb();
        // The prefix followed by the first 16 hex digits of a new UUID, so concurrent tests never
        // share a database.
        m_dbName = m_prefix + uniqueSuffix().left(16);
        m_connect = DatabaseSetup::mysqlConnectString(m_server.host, m_server.port, m_dbName, m_server.user,
                                                      m_server.password);
    }
    // Setup always goes through the native connect string. For MariaDBOdbc only the returned
    // string, the one the program uses, is switched to the ODBC route.
    m_setupConnect = m_connect;
    if (engine == MariaDBOdbc)
        m_connect = mariadbOdbcConnectString(m_server.host, m_server.port, m_dbName, m_server.user,
                                             m_server.password);
    return m_connect;
}

QString TestDatabase::createMain(Engine engine, const TestFixture& fx, const QString& demoPassword)
{
    prepare(engine, fx);
    DatabaseSetup::createMainDatabase(m_setupConnect, "Marvolan");
    if (!demoPassword.isEmpty())
        DatabaseSetup::loadDemoData(m_setupConnect, demoPassword);
    return m_connect;
}

QString TestDatabase::createEmpty(Engine engine, const TestFixture& fx)
{
    prepare(engine, fx);
    // A failed create is recorded as a test failure, yet the connect string is still returned.
    if (engine == SQLite) {
        if (!createSqliteFile(m_file))
            QTest::qFail(qPrintable("cannot create " + m_file), __FILE__, __LINE__);
        return m_connect;
    }
    const QString n = "testdb-create-" + uniqueSuffix();
    {
        QSqlDatabase db = serverConnection(n, m_server);
        QString error;
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec("CREATE DATABASE `" + m_dbName + "`"))
                error = q.lastError().text();
        }
        if (!error.isEmpty())
            QTest::qFail(qPrintable("cannot create " + m_dbName + ": " + error), __FILE__, __LINE__);
        db.close();
    }
    QSqlDatabase::removeDatabase(n);
    return m_connect;
}

namespace {
// Runs work on a connection of its own to the test server.
void onServer(const std::function<void(QSqlDatabase&)>& work)
{
    const QString n = "testdb-server-" + uniqueSuffix();
    {
        QSqlDatabase db = serverConnection(n, *TestFixture::mariadb());
        if (db.open())
            work(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(n);
}
} // namespace

bool TestDatabase::serverHasDatabase(const QString& name)
{
    bool found = false;
    // found stays false when the server cannot be reached. A failed query also gives an invalid
    // value, which counts as 0.
    onServer([&](QSqlDatabase& db) {
        found =
            sqlScalar(db, "SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = ?", {name})
                .toInt() > 0;
    });
    return found;
}

void TestDatabase::dropServerDatabase(const QString& name)
{
    QString quoted = name;
    // Backticks are doubled so the name stays one quoted identifier: a`b becomes `a``b`.
    quoted.replace("`", "``");
    onServer([&](QSqlDatabase& db) { QSqlQuery(db).exec("DROP DATABASE IF EXISTS `" + quoted + "`"); });
}

bool TestDatabase::createSqliteFile(const QString& path)
{
    const QString n = "testdb-file-" + uniqueSuffix();
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", n);
        db.setDatabaseName(path);
        // A zero-length file is no database yet: the header is written with the first change.
        done = db.open() && QSqlQuery(db).exec("PRAGMA user_version = 1");
        db.close();
    }
    QSqlDatabase::removeDatabase(n);
    return done;
}

namespace {
// An ODBC driver's library as unixODBC lists it under name, else the library file found in the library
// folders of any architecture.
QString odbcDriver(const QString& name, const QString& library)
{
    QStringList dirs{"/usr/lib/odbc", "/usr/lib64/odbc", "/usr/local/lib/odbc", "/usr/lib64",
                     "/usr/local/lib"};
    // Adds each architecture folder under /usr/lib with its odbc subfolder, such as a multiarch
    // folder.
    for (const QFileInfo& d : QDir("/usr/lib").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        dirs << d.filePath() + "/odbc";
    auto locate = [&](const QString& library) -> QString {
        if (QFileInfo(library).isAbsolute())
            return QFileInfo::exists(library) ? library : QString();
        for (const QString& dir : dirs)
            if (QFileInfo::exists(dir + "/" + library))
                return dir + "/" + library;
        return {};
    };
    QProcess odbcinst;
    odbcinst.start("odbcinst", {"-q", "-d", "-n", name});
    if (odbcinst.waitForFinished(10000) && odbcinst.exitCode() == 0) {
        const QStringList lines = QString::fromLocal8Bit(odbcinst.readAllStandardOutput()).split('\n');
        // The first Driver= line wins; mid(7) skips "Driver=".
        for (const QString& line : lines) {
            if (!line.startsWith("Driver=", Qt::CaseInsensitive))
                continue;
            const QString library = line.mid(7).trimmed();
            // a bare name is the system's to find, as it finds it for its own data sources
            const QString path = locate(library);
            // A bare name not found in the folders is returned as it is. An absolute path that
            // does not exist gives "".
            return path.isEmpty() && !QFileInfo(library).isAbsolute() ? library : path;
        }
    }
    // Reached when odbcinst fails, times out or lists no Driver line.
    return locate(library);
}
} // namespace

QString TestDatabase::sqliteOdbcDriver()
{
    // Looked up once per process; later calls return the same result.
    static const QString found = odbcDriver("SQLite3", "libsqlite3odbc.so");
    return found;
}

QString TestDatabase::mariadbOdbcDriver()
{
    static const QString found = odbcDriver("MariaDB Unicode", "libmaodbc.so");
    return found;
}

QString TestDatabase::mariadbOdbcConnectString(const QString& host, int port, const QString& database,
                                               const QString& user, const QString& password)
{
    // The driver named by its library file: the ODBC route (a driver name saying MariaDB or MySQL would
    // take the server's own).
    return QString("DRIVER={%1};SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD={%6}")
        .arg(mariadbOdbcDriver(), host)
        .arg(port)
        .arg(database, user, password);
}

QSqlDatabase TestDatabase::create(Engine engine, const TestFixture& fx, const QString& demoPassword)
{
    createMain(engine, fx, demoPassword);
    return open();
}

QSqlDatabase TestDatabase::open()
{
    // A fresh name on each call, kept so close can remove this connection.
    m_checkName = "testdb-check-" + uniqueSuffix();
    if (m_engine == SQLite) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", m_checkName);
        db.setDatabaseName(m_file);
        // Its text order is the program's: a check connection must read (and write) indexes alike.
        if (db.open())
            JetFunctions::registerOn(db);
        return db;
    }
    QSqlDatabase db = serverConnection(m_checkName, m_server);
    db.setDatabaseName(m_dbName);
    // A failed open is not reported here; callers see it through the returned handle.
    db.open();
    return db;
}

void TestDatabase::close()
{
    if (!m_checkName.isEmpty()) {
        // The false argument fetches the connection without opening it again.
        QSqlDatabase::database(m_checkName, false).close();
        QSqlDatabase::removeDatabase(m_checkName);
        m_checkName.clear();
    }
}

void TestDatabase::drop()
{
    close();
    // A SQLite file is left in place. Clearing m_dbName makes a second drop, such as the
    // destructor's, do nothing.
    if (m_engine != SQLite && !m_dbName.isEmpty()) {
        const QString n = "testdb-drop-" + uniqueSuffix();
        {
            QSqlDatabase db = serverConnection(n, m_server);
            if (db.open())
                QSqlQuery(db).exec("DROP DATABASE IF EXISTS `" + m_dbName + "`");
            db.close();
        }
        QSqlDatabase::removeDatabase(n);
        m_dbName.clear();
    }
}

void TestDatabase::openShared()
{
    // Points the program's global connect string and shared connection at this database.
    gstrDBConnect = m_connect;
    gcnDatabase = DbConnection::open(m_connect);
}

void TestDatabase::closeShared()
{
    if (gcnDatabase) {
        gcnDatabase->close();
        gcnDatabase.reset();
    }
}

int TestDatabase::openControl(const TestFixture& fx, int provider, const QString& connect)
{
    DatabaseSetup::ControlOptions options;
    options.providerIndex = provider;
    options.dbConnect = connect;
    // Writes Marvolan.CFG into the fixture's folder with the given provider and connect string,
    // then returns OpenControlDatabase's result.
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
    return OpenControlDatabase();
}

void TestDatabase::addEngineColumn()
{
    QTest::addColumn<int>("engine");
}

void TestDatabase::addEngineRows(const char* prefix, bool odbc)
{
    // Rows are named by prefix and engine: a prefix of "new " gives "new sqlite", "new mariadb"
    // and, with odbc, "new mariadb odbc".
    QTest::addRow("%ssqlite", prefix) << int(SQLite);
    QTest::addRow("%smariadb", prefix) << int(MariaDB);
    if (odbc)
        QTest::addRow("%smariadb odbc", prefix) << int(MariaDBOdbc);
}

QVariant sqlScalar(QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const auto& v : binds)
        q.addBindValue(v);
    // A failed statement is logged and gives an invalid QVariant, the same value as a query that
    // returns no row.
    if (!q.exec()) {
        qWarning() << q.lastError().text() << sql;
        return {};
    }
    return q.next() ? q.value(0) : QVariant();
}

bool sqlExec(QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    // false when either prepare or exec fails; the error is not logged.
    if (!q.prepare(sql))
        return false;
    for (const auto& v : binds)
        q.addBindValue(v);
    return q.exec();
}
