#include "common/PasswordHash.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <sys/stat.h>

// The set-up tool, run as the run command and the scripts run it.
class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        tdb.drop();
        fx.tearDown();
    }

    void demoIsCreatedOnce();
    void halfPresentDemoIsReported_data();
    void halfPresentDemoIsReported();
    void refusesWithoutPassword();
    void refusesMissingFolder();
    void badArguments_data();
    void badArguments();
    void serverDatabase_data();
    void serverDatabase();
    void refusesUnsafeDatabaseName();

private:
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    Run runSetup(const QStringList& args, const QMap<QString, QString>& env = {});
    static QByteArray digest(const QString& file);

    TestFixture fx;
    TestDatabase tdb;
};

TestSetup::Run TestSetup::runSetup(const QStringList& args, const QMap<QString, QString>& env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove("MARVOLAN_ADMIN_PASSWORD");
    e.remove("MARVOLAN_DB_PASSWORD");
    e.insert("MARVOLAN_PWHASH_FAST", "1");
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setStandardInputFile(QProcess::nullDevice()); // not a terminal
    p.start(qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/marvolan-setup", args);
    Run r;
    if (!p.waitForFinished(60000))
        return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray TestSetup::digest(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void TestSetup::demoIsCreatedOnce()
{
    const QString dir = fx.programDir();
    const Run first = runSetup({"--demo", dir}, {{"MARVOLAN_ADMIN_PASSWORD", "Tr1cky;pw'"}});
    QVERIFY2(first.code == 0, qPrintable(first.err));
    QVERIFY(first.out.contains("admin"));
    QVERIFY(!first.out.contains("Tr1cky")); // the password is never shown
    const QString cfg = fx.path("Marvolan.CFG");
    const QString mdb = fx.path("MarvolanDB.mdb");
    struct stat st
    {
    };
    QCOMPARE(::stat(QFile::encodeName(cfg).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(QFileInfo::exists(mdb));

    // The first start opens the demo: the settings row holds its connection.
    QCOMPARE(OpenControlDatabase(), 0);
    QCOMPARE(glngProviderIndex, 2);
    QCOMPARE(gstrDBConnect, DatabaseSetup::sqliteConnectString(mdb));
    QCOMPARE(gstrDBLocation, mdb);
    const auto conn = DbConnection::open(gstrDBConnect);
    QCOMPARE(conn->scalar("SELECT UserType FROM UserNames WHERE UserName = ?", {"ADMIN"}).toInt(), 2);
    QVERIFY(PasswordHash::verifyPassword(
        "Tr1cky;pw'", conn->scalar("SELECT Password FROM UserNames WHERE UserName = 'admin'").toString()));
    QVERIFY(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt() > 0);
    conn->execute("INSERT INTO Projects (ID, Description, IsActive) VALUES (50, 'Added by a user', -1)");
    conn->close();
    modOpenControlDB::reset();

    // A second run changes nothing, with or without a password.
    const QByteArray cfgBefore = digest(cfg);
    const QByteArray mdbBefore = digest(mdb);
    for (const auto& env :
         {QMap<QString, QString>{}, QMap<QString, QString>{{"MARVOLAN_ADMIN_PASSWORD", "other"}}}) {
        const Run again = runSetup({"--demo", dir}, env);
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QVERIFY(again.out.contains("nothing was changed"));
        QCOMPARE(digest(cfg), cfgBefore);
        QCOMPARE(digest(mdb), mdbBefore);
    }
}

void TestSetup::halfPresentDemoIsReported_data()
{
    QTest::addColumn<QString>("present");
    QTest::addColumn<QString>("missing");
    QTest::newRow("control database only") << "Marvolan.CFG"
                                           << "MarvolanDB.mdb";
    QTest::newRow("main database only") << "MarvolanDB.mdb"
                                        << "Marvolan.CFG";
}

void TestSetup::halfPresentDemoIsReported()
{
    QFETCH(QString, present);
    QFETCH(QString, missing);
    QFile f(fx.path(present));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("user data");
    f.close();
    const Run r = runSetup({"--demo", fx.programDir()}, {{"MARVOLAN_ADMIN_PASSWORD", "pw"}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(missing) && r.err.contains("Nothing was changed"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(fx.path(missing)));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("user data"));
}

void TestSetup::refusesWithoutPassword()
{
    const Run r = runSetup({"--demo", fx.programDir()});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("MARVOLAN_ADMIN_PASSWORD"), qPrintable(r.err));
    QVERIFY(QDir(fx.programDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestSetup::refusesMissingFolder()
{
    const Run r = runSetup({"--demo", fx.path("not/there")}, {{"MARVOLAN_ADMIN_PASSWORD", "pw"}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("does not exist"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(fx.path("not")));
}

void TestSetup::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("unknown") << QStringList{"--wipe", "x"};
    QTest::newRow("demo without folder") << QStringList{"--demo"};
    QTest::newRow("mariadb too short") << QStringList{"--mariadb", "127.0.0.1"};
}

void TestSetup::badArguments()
{
    QFETCH(QStringList, args);
    const Run r = runSetup(args, {{"MARVOLAN_ADMIN_PASSWORD", "pw"}});
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains("usage"));
    QVERIFY(QDir(fx.programDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestSetup::serverDatabase_data()
{
    QTest::addColumn<bool>("demo");
    QTest::newRow("administrator only") << false;
    QTest::newRow("demo data") << true;
}

void TestSetup::serverDatabase()
{
    QFETCH(bool, demo);
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.prepare(TestDatabase::MariaDB, fx);
    QStringList args = {"--mariadb", m.host + ":" + QString::number(m.port), tdb.databaseName(), m.user};
    if (demo)
        args << "--demo";
    const QMap<QString, QString> env = {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"},
                                        {"MARVOLAN_DB_PASSWORD", m.password}};
    const Run r = runSetup(args, env);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(!r.out.contains(m.password));

    QSqlDatabase db = tdb.open();
    QVERIFY(db.isOpen());
    QVERIFY(PasswordHash::verifyPassword(
        "adm pw", sqlScalar(db, "SELECT Password FROM UserNames WHERE UserName = 'admin'").toString()));
    QCOMPARE(sqlScalar(db, "SELECT UserType FROM UserNames WHERE UserName = 'admin'").toInt(), 2);
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets").toInt() > 0, demo);
    QVERIFY(sqlExec(db, "INSERT INTO Projects (ID, Description) VALUES (60, 'Kept')"));

    // A second run refuses and leaves the data.
    const Run again = runSetup(args, env);
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("already holds tables"), qPrintable(again.err));
    QCOMPARE(sqlScalar(db, "SELECT Description FROM Projects WHERE ID = 60").toString(), QString("Kept"));

    // A wrong server password: a clear message, nothing made.
    QMap<QString, QString> wrong = env;
    wrong["MARVOLAN_DB_PASSWORD"] = "wrong";
    const Run bad =
        runSetup({"--mariadb", m.host + ":" + QString::number(m.port), "mv_never_made", m.user}, wrong);
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.err.contains("Cannot connect"), qPrintable(bad.err));
    QVERIFY(!bad.err.contains("wrong"));
}

void TestSetup::refusesUnsafeDatabaseName()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    // a name the server would take when quoted
    const QString name = QString("mv-setup-%1").arg(QCoreApplication::applicationPid());
    const auto dropLeftOver = qScopeGuard([&] { TestDatabase::dropServerDatabase(name); });
    const Run r = runSetup({"--mariadb", m.host + ":" + QString::number(m.port), name, m.user},
                           {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"}, {"MARVOLAN_DB_PASSWORD", m.password}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("The database name \"" + name + "\" may hold only letters, digits and \"_\""),
             qPrintable(r.err));
    QVERIFY(!TestDatabase::serverHasDatabase(name));
}

MARVOLAN_TEST_MAIN(TestSetup)
#include "test_setup.moc"
