/*
 * Runs the set-up tool as a child process with chosen arguments and environment, then checks its
 * exit code, its output and the files and server databases it leaves behind. runSetup strips the
 * inherited password variables and gives the tool no terminal, so each test's map alone decides
 * which passwords it sees. digest and fileMode are taken before and after a refused run to prove a
 * file unchanged byte for byte and readable only by its owner. The server tests prepare a
 * TestDatabase that cleanup drops, and startProgram with reachesTheLogin start the real program in
 * a program directory and follow its log up to the login.
 */
#include "common/AppGlobals.h"
#include "common/PasswordHash.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/FileLayout.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/UpdateFolderRecord.h"
#include "startup/Module1.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QThread>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The set-up tool, run as the run command and the scripts run it.
class TestSetup : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each of its data rows.
    void init() { fx.setUp(); }
    void cleanup()
    {
        // Removes the write denial that unwritableProgramDirectory injects, so it cannot reach the
        // next test.
        DatabaseSetup::setAccessCheck({});
        tdb.drop();
        fx.tearDown();
    }

    void demoIsCreatedOnce();
    void halfPresentDemoIsReported_data();
    void halfPresentDemoIsReported();
    void refusesWithoutPassword();
    void projectDatabaseIsWrittenOnce();
    void refusesMissingFolder();
    void badArguments_data();
    void badArguments();
    void serverDatabase_data();
    void serverDatabase();
    void copiesPointedAtTheServerReachTheLogin();
    void updateFolderIsRecordedForTheCopy();
    void pointingRefusesAWrongServerLogin_data();
    void pointingRefusesAWrongServerLogin();
    void programDirectoryIsCheckedBeforeTheServer();
    void unwritableProgramDirectory_data();
    void unwritableProgramDirectory();
    void copyPointedAtAServerNeedsNoDemo();
    void refusesUnsafeDatabaseName();
    void serverPasswordIsAskedOnTheTerminal();
    void refusedTextOrderMoveIsTriedAgain_data();
    void refusedTextOrderMoveIsTriedAgain();

private:
    // Outcome of one run of the tool. The tests expect code 0 for done, 1 for refused and 2 for a
    // usage error; -1 means the tool hung or crashed.
    struct Run
    {
        int code = -1;
        QString out;
        QString err;
    };
    // env entries are added after the inherited environment is cleaned, so they override it.
    Run runSetup(const QStringList& args, const QMap<QString, QString>& env = {});
    // SHA-256 of the whole file, or an empty array when it cannot be opened; equal digests before
    // and after a run show the run left the file alone.
    static QByteArray digest(const QString& file);
    // Permission bits only, or -1 when the file cannot be stat'ed, so results compare directly
    // with 0600.
    static int fileMode(const QString& file);
    // The program started from a copy of its file in a program directory, offscreen.
    static void startProgram(QProcess& p, const QString& dir);
    // The copy has opened its main database, passed the status test and waits in the login dialog.
    static bool reachesTheLogin(QProcess& p, const QString& dir);
    // The server form of the tool's arguments: host:port, database and user. The password never
    // goes on the command line; it comes from MARVOLAN_DB_PASSWORD or the terminal.
    QStringList serverArgs(const QString& database) const;
    // A value read on the test server, outside any database.
    static QVariant serverScalar(const QString& sql, const QVariantList& binds);

    TestFixture fx;
    TestDatabase tdb;
};

TestSetup::Run TestSetup::runSetup(const QStringList& args, const QMap<QString, QString>& env)
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Without this a password in the test runner's own environment would reach the tool, and
    // refusesWithoutPassword and serverPasswordIsAskedOnTheTerminal could not see the tool without
    // one.
    e.remove("MARVOLAN_ADMIN_PASSWORD");
    e.remove("MARVOLAN_DB_PASSWORD");
    // Nothing in the environment may weaken the program's password hashes.
    e.insert("MARVOLAN_PWHASH_FAST", "1");
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        e.insert(it.key(), it.value());
    p.setProcessEnvironment(e);
    p.setStandardInputFile(QProcess::nullDevice()); // not a terminal
    p.start(qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/marvolan-setup", args);
    Run r;
    // A tool still running after 60 s leaves r at code -1 with empty output, which fails any
    // comparison with 0, 1 or 2.
    if (!p.waitForFinished(60000))
        return r;
    // A crash gives -1, so an exit code left over from an abnormal end is never taken as a result.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

int TestSetup::fileMode(const QString& file)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return -1;
    // The mask drops the file-type bits: a regular file with st_mode 0100600 gives 0600.
    return int(st.st_mode & 0777);
}

void TestSetup::startProgram(QProcess& p, const QString& dir)
{
    // The program directory is the folder of the program file: a link keeps it, a copy does too.
    const QString exe = dir + "Marvolan";
    const QString built = qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/Marvolan";
    // A hard link is tried first and the file is copied only when linking fails; both keep the
    // folder of the program file equal to dir.
    if (::link(QFile::encodeName(built).constData(), QFile::encodeName(exe).constData()) != 0)
        QVERIFY(QFile::copy(built, exe));
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the GUI program run without a display.
    e.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(e);
    // The program's error output goes to the test's output for diagnosis; its standard output is
    // thrown away.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(exe, {});
    QVERIFY(p.waitForStarted());
}

bool TestSetup::reachesTheLogin(QProcess& p, const QString& dir)
{
    auto log = [&] {
        QFile f(dir + "Marvolan.log");
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The status test is the last step before the login; passed, it writes nothing more.
    for (int waited = 0; waited < 30000 && !log().contains("Testing Database Status..."); waited += 100) {
        // A program that ended stops the polling at once instead of using up the 30 s.
        if (p.state() != QProcess::Running)
            break;
        QThread::msleep(100);
    }
    // The status line is written before the test itself finishes; the extra 1.5 s gives a failure
    // after it time to reach the log or the error file before the check below.
    QThread::msleep(1500);
    const QString text = log();
    // At the login means still running, the status line logged, no "Unexpected Error" in the log
    // and no MarvolanError.log; otherwise the log is printed as a warning.
    const bool atLogin = p.state() == QProcess::Running && text.contains("Testing Database Status...") &&
                         !text.contains("Unexpected Error") && !QFile::exists(dir + "MarvolanError.log");
    if (!atLogin)
        qWarning("%s", qPrintable(text));
    return atLogin;
}

QStringList TestSetup::serverArgs(const QString& database) const
{
    const auto m = *TestFixture::mariadb();
    return {"--mariadb", m.host + ":" + QString::number(m.port), database, m.user};
}

QVariant TestSetup::serverScalar(const QString& sql, const QVariantList& binds)
{
    const auto m = *TestFixture::mariadb();
    QVariant value;
    {
        // The connection names no database, so it can query information_schema whether or not the
        // test database exists.
        QSqlDatabase db = QSqlDatabase::addDatabase("QMYSQL", "setup-check");
        db.setHostName(m.host);
        db.setPort(m.port);
        db.setUserName(m.user);
        db.setPassword(m.password);
        // When the open fails the value stays invalid; callers that use toInt then get 0.
        if (db.open())
            value = sqlScalar(db, sql, binds);
        db.close();
    }
    // The inner block has already destroyed db, so no handle is left on the connection when it is
    // removed.
    QSqlDatabase::removeDatabase("setup-check");
    return value;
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
    // The password holds a semicolon and a quote, characters that would break a connection string
    // or an SQL literal if copied in unescaped.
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
    // The control database holds the main database's connection, so only its owner may read it.
    QCOMPARE(int(st.st_mode & 0777), 0600);
    QVERIFY(QFileInfo::exists(mdb));

    // The first start opens the demo: the settings row holds its connection.
    QCOMPARE(OpenControlDatabase(), 0);
    // Provider index 2 goes with the SQLite connect string, the same pairing
    // copiesPointedAtTheServerReachTheLogin writes by hand.
    QCOMPARE(glngProviderIndex, 2);
    QCOMPARE(gstrDBConnect, DatabaseSetup::sqliteConnectString(mdb));
    QCOMPARE(gstrDBLocation, mdb);
    const auto conn = DbConnection::open(gstrDBConnect);
    QCOMPARE(conn->scalar("SELECT UserType FROM UserNames WHERE UserName = ?", {"ADMIN"}).toInt(), 2);
    const QString adminHash =
        conn->scalar("SELECT Password FROM UserNames WHERE UserName = 'admin'").toString();
    QVERIFY(PasswordHash::verifyPassword("Tr1cky;pw'", adminHash));
    // The set-up ran with the tests' old fast-hashing variable in its environment: the program's hashes keep
    // their full limits all the same.
    QVERIFY2(adminHash.contains("$m=65536,t=2,p=1$"), qPrintable(adminHash));
    QVERIFY(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt() > 0);
    // A row a user could have added; the unchanged digest after the second run then shows that the
    // demo is not made again over user data.
    conn->execute("INSERT INTO Projects (ID, Description, IsActive) VALUES (50, 'Added by a user', -1)");
    conn->close();
    // Clears the control database state that OpenControlDatabase set, so later opens start fresh.
    modOpenControlDB::reset();

    // A second run changes nothing, with or without a password.
    const QByteArray cfgBefore = digest(cfg);
    const QByteArray mdbBefore = digest(mdb);
    // One rerun without a password and one with a different one; both must say nothing was changed
    // and leave both files byte-identical.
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
    // Each row writes one of the demo's two files by hand, with content the tool must keep.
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
    // Exit 1 names the missing file, creates nothing and keeps the placeholder content.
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
    // Hidden files are listed too, so not even a temporary or lock file may be left behind.
    QVERIFY(QDir(fx.programDir()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A project database to import: the users keep the password given as typed, so only the owner may read it;
// an existing file is never written over.
void TestSetup::projectDatabaseIsWrittenOnce()
{
    const QString file = fx.path("Project.mdb");
    const Run made = runSetup({"--project", file}, {{"MARVOLAN_ADMIN_PASSWORD", "Tr1cky;pw'"}});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    QVERIFY(made.out.contains("dwhitfield"));
    QVERIFY(!made.out.contains("Tr1cky"));
    QCOMPARE(fileMode(file), 0600);
    // Opened read-only, so the check itself cannot alter the file whose digest is compared below.
    const auto conn = DbConnection::open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                         ConnectionAdapter::quoteValue(file, false) + ";Mode=Read");
    QCOMPARE(conn->scalar("SELECT COUNT(*) FROM ProjectStatus").toInt(), 3);
    // The lookup matches the typed password exactly; all three user rows hold it as typed, which
    // is why the file mode must be 0600.
    QCOMPARE(conn->scalar("SELECT COUNT(*) FROM UserNames WHERE Password = ?", {"Tr1cky;pw'"}).toInt(), 3);
    conn->close();

    const QByteArray before = digest(file);
    const Run again = runSetup({"--project", file}, {{"MARVOLAN_ADMIN_PASSWORD", "other"}});
    // A second run refuses with "exists already", even with another password, and the digest
    // proves the file untouched.
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("exists already"), qPrintable(again.err));
    QCOMPARE(digest(file), before);
}

void TestSetup::refusesMissingFolder()
{
    const Run r = runSetup({"--demo", fx.path("not/there")}, {{"MARVOLAN_ADMIN_PASSWORD", "pw"}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("does not exist"), qPrintable(r.err));
    // Not even the parent folder "not" is created.
    QVERIFY(!QFileInfo::exists(fx.path("not")));
}

void TestSetup::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // Every row must be refused with exit 2 and the usage text before anything is written in the
    // program directory.
    QTest::newRow("none") << QStringList{};
    QTest::newRow("unknown") << QStringList{"--wipe", "x"};
    QTest::newRow("demo without folder") << QStringList{"--demo"};
    QTest::newRow("project without file") << QStringList{"--project"};
    // The server form needs a database and a user after host:port; one value is too few.
    QTest::newRow("mariadb too short") << QStringList{"--mariadb", "127.0.0.1"};
    // --existing points a copy, so it cannot go without --program-dir.
    QTest::newRow("existing without a program directory")
        << QStringList{"--mariadb", "127.0.0.1", "db", "user", "--existing"};
    QTest::newRow("existing with the demo")
        << QStringList{"--mariadb", "127.0.0.1", "db", "user", "--existing", "--demo", "--program-dir", "."};
    QTest::newRow("program directory not named")
        << QStringList{"--mariadb", "127.0.0.1", "db", "user", "--program-dir"};
    QTest::newRow("update folder without a program directory")
        << QStringList{"--mariadb", "127.0.0.1", "db", "user", "--existing", "--update-dir", "/srv"};
    // The update folder must be given as an absolute path.
    QTest::newRow("relative update folder") << QStringList{
        "--mariadb", "127.0.0.1", "db", "user", "--existing", "--program-dir", ".", "--update-dir", "srv"};
    QTest::newRow("two program directories")
        << QStringList{"--mariadb", "127.0.0.1", "db", "user", "--program-dir", ".", "--program-dir", "."};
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
    // Everything below needs a reachable test server.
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
    // The server password given through the environment is never echoed.
    QVERIFY(!r.out.contains(m.password));

    QSqlDatabase db = tdb.open();
    QVERIFY(db.isOpen());
    QVERIFY(PasswordHash::verifyPassword(
        "adm pw", sqlScalar(db, "SELECT Password FROM UserNames WHERE UserName = 'admin'").toString()));
    QCOMPARE(sqlScalar(db, "SELECT UserType FROM UserNames WHERE UserName = 'admin'").toInt(), 2);
    // Ticket rows are made only with --demo; without it only the administrator row is set up.
    QCOMPARE(sqlScalar(db, "SELECT COUNT(*) FROM Tickets").toInt() > 0, demo);
    // A row added outside the tool, which the refused second run must keep.
    QVERIFY(sqlExec(db, "INSERT INTO Projects (ID, Description) VALUES (60, 'Kept')"));

    // A second run refuses and leaves the data.
    const Run again = runSetup(args, env);
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains("already holds tables"), qPrintable(again.err));
    QCOMPARE(sqlScalar(db, "SELECT Description FROM Projects WHERE ID = 60").toString(), QString("Kept"));

    // A wrong server password: a clear message, nothing made.
    QMap<QString, QString> wrong = env;
    wrong["MARVOLAN_DB_PASSWORD"] = "wrong";
    // A database that is never created, reached with a wrong password; the error must not echo the
    // password, which here is "wrong".
    const Run bad =
        runSetup({"--mariadb", m.host + ":" + QString::number(m.port), "mv_never_made", m.user}, wrong);
    QCOMPARE(bad.code, 1);
    QVERIFY2(bad.err.contains("Cannot connect"), qPrintable(bad.err));
    QVERIFY(!bad.err.contains("wrong"));
}

// The route to a server: the database made and the first copy pointed at it with one command, a second
// copy (holding the demo connection so far) with one more; both copies start and wait at the login.
void TestSetup::copiesPointedAtTheServerReachTheLogin()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.prepare(TestDatabase::MariaDB, fx);
    const QString first = fx.programDir();
    const QString second = fx.path("Second Copy/");
    QVERIFY(QDir().mkpath(second));
    // The second copy starts out pointed at a local demo file with provider 2, like a copy set up
    // with --demo.
    DatabaseSetup::ControlOptions demo;
    demo.providerIndex = 2;
    demo.dbConnect = DatabaseSetup::sqliteConnectString(second + "MarvolanDB.mdb");
    DatabaseSetup::createControlDatabase(second + "Marvolan.CFG", demo);
    // Readable by group and others (0644), so the check for 0600 below shows that pointing the
    // copy tightens the mode.
    QVERIFY(QFile::setPermissions(second + "Marvolan.CFG", QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther));

    const QMap<QString, QString> env = {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"},
                                        {"MARVOLAN_DB_PASSWORD", m.password}};
    // One command creates the database with demo data and points the first copy at it.
    const Run made = runSetup(serverArgs(tdb.databaseName()) << "--demo"
                                                             << "--program-dir" << first,
                              env);
    QVERIFY2(made.code == 0, qPrintable(made.err));
    QVERIFY(made.out.contains("Pointed " + first + "Marvolan.CFG"));
    // --existing only points the second copy at the database made above, so it needs no
    // administrator password.
    const Run pointed = runSetup(serverArgs(tdb.databaseName()) << "--existing"
                                                                << "--program-dir" << second,
                                 {{"MARVOLAN_DB_PASSWORD", m.password}});
    QVERIFY2(pointed.code == 0, qPrintable(pointed.err));
    for (const Run& r : {made, pointed}) {
        QVERIFY(!(r.out + r.err).contains(m.password));
        // Connections are closed before they are removed.
        QVERIFY2(!r.err.contains("removeDatabase"), qPrintable(r.err));
    }

    // Each copy reads the connection the program itself stores after Make Connection, in a file only
    // its owner reads.
    for (const QString& dir : {first, second}) {
        QCOMPARE(fileMode(dir + "Marvolan.CFG"), 0600);
        // Reset before each copy is opened, so the second read cannot reuse the first copy's
        // state.
        modOpenControlDB::reset();
        gstrAppPath = dir;
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(glngProviderIndex, 5);
        // The expected value is built by the program's own ConnectionString with provider 5, the
        // form it stores itself after Make Connection.
        QCOMPARE(gstrDBConnect,
                 ConnectionString(5, tdb.databaseName(), m.password, m.host + ":" + QString::number(m.port),
                                  m.user, GetProviderName(5)));
        QCOMPARE(gstrDBLocation, tdb.databaseName());
    }
    modOpenControlDB::reset();
    // Leaves the globals set for the first copy.
    gstrAppPath = first;

    QProcess a;
    QProcess b;
    startProgram(a, first);
    startProgram(b, second);
    // Both copies run at the same time, so the process list below sees both of them.
    const bool aAtLogin = reachesTheLogin(a, first);
    const bool bAtLogin = reachesTheLogin(b, second);
    // Counted while both copies still sit at the login: two or more sessions on the database mean
    // each copy holds at least one.
    const int connections =
        serverScalar("SELECT COUNT(*) FROM information_schema.processlist WHERE db = ?", {tdb.databaseName()})
            .toInt();
    // The programs are killed before any check, so a failed QVERIFY cannot leave them running.
    for (QProcess* p : {&a, &b}) {
        p->kill();
        p->waitForFinished(5000);
    }
    QVERIFY(aAtLogin);
    QVERIFY(bAtLogin);
    QVERIFY2(connections >= 2, qPrintable(QString::number(connections)));
}

// A copy pointed at a server database with the shared installation's folder named takes its updates from
// that folder only: it is recorded in its own control database. A folder below one others may write is
// refused, and nothing is recorded.
void TestSetup::updateFolderIsRecordedForTheCopy()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.prepare(TestDatabase::MariaDB, fx);
    const QString share = fx.path("share/");
    const QString team = fx.path("team/");
    QVERIFY(QDir().mkpath(share) && QDir().mkpath(team + "share"));
    // 02770 makes team writable by its group (setgid), so team/share lies below a folder others
    // than root and its owner may write.
    QCOMPARE(::chmod(QFile::encodeName(team).constData(), 02770), 0);
    // Only the server password: the pointing runs below use --existing and need no administrator
    // password.
    const QMap<QString, QString> env = {{"MARVOLAN_DB_PASSWORD", m.password}};
    const Run made = runSetup(serverArgs(tdb.databaseName()),
                              {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"}, {"MARVOLAN_DB_PASSWORD", m.password}});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    const QStringList pointing = serverArgs(tdb.databaseName()) << "--existing"
                                                                << "--program-dir" << fx.programDir();

    const Run refused = runSetup(QStringList(pointing) << "--update-dir" << team + "share", env);
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("The update folder " + team + "share was not recorded: '" +
                                  QDir::cleanPath(team) +
                                  "' may be written by others than root and its owner"),
             qPrintable(refused.err));
    // An empty result means the refused run recorded nothing.
    QCOMPARE(UpdateFolderRecord::read(fx.path("Marvolan.CFG")), QString());

    const Run recorded = runSetup(QStringList(pointing) << "--update-dir" << share, env);
    QVERIFY2(recorded.code == 0, qPrintable(recorded.err));
    QVERIFY(recorded.out.contains("The copy takes its program updates from " + QDir::cleanPath(share) +
                                  " only."));
    // The recorded folder keeps its trailing slash, while the message printed above shows the
    // cleaned path.
    QCOMPARE(UpdateFolderRecord::read(fx.path("Marvolan.CFG")), share);
    QCOMPARE(fileMode(fx.path("Marvolan.CFG")), 0600);
}

void TestSetup::pointingRefusesAWrongServerLogin_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong password") << false << QString() << "Cannot connect";
    QTest::newRow("database never made") << true << "mv_never_made"
                                         << "Cannot connect";
}

// Nothing is written into the control database unless its connection opens the program's database.
void TestSetup::pointingRefusesAWrongServerLogin()
{
    QFETCH(bool, rightPassword);
    QFETCH(QString, database);
    QFETCH(QString, message);
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.createMain(TestDatabase::MariaDB, fx);
    const QString cfg = fx.path("Marvolan.CFG");
    // The copy starts pointed at a local demo file; its digest before the run must equal the
    // digest after the refused run.
    QCOMPARE(TestDatabase::openControl(fx, 2, DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"))),
             0);
    modOpenControlDB::reset();
    const QByteArray before = digest(cfg);
    const QString password = rightPassword ? m.password : QStringLiteral("not-the-password");
    // An empty database column means the prepared database, so the wrong-password row reaches a
    // database that exists.
    const Run r = runSetup(serverArgs(database.isEmpty() ? tdb.databaseName() : database)
                               << "--existing"
                               << "--program-dir" << fx.programDir(),
                           {{"MARVOLAN_DB_PASSWORD", password}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Neither the right nor the wrong password may appear in the tool's output.
    QVERIFY(!(r.out + r.err).contains(password));
    QCOMPARE(digest(cfg), before);
}

// A program directory that cannot take the control database is refused before the server is touched.
void TestSetup::programDirectoryIsCheckedBeforeTheServer()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.prepare(TestDatabase::MariaDB, fx);
    const Run r = runSetup(serverArgs(tdb.databaseName()) << "--program-dir" << fx.path("not/there"),
                           {{"MARVOLAN_ADMIN_PASSWORD", "pw"}, {"MARVOLAN_DB_PASSWORD", m.password}});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("does not exist"), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(fx.path("not")));
    // A count of 0 shows the tool did not create the database before refusing the folder.
    QCOMPARE(serverScalar("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = ?",
                          {tdb.databaseName()})
                 .toInt(),
             0);
}

void TestSetup::unwritableProgramDirectory_data()
{
    QTest::addColumn<bool>("existingControl");
    QTest::newRow("folder without a control database") << false;
    QTest::newRow("control database present") << true;
}

void TestSetup::unwritableProgramDirectory()
{
    QFETCH(bool, existingControl);
    const QString cfg = fx.path("Marvolan.CFG");
    if (existingControl)
        DatabaseSetup::createControlDatabase(cfg);
    const QByteArray before = digest(cfg);
    // Tests run as root: the denial is injected, for writing only.
    const QString denied = existingControl ? cfg : QDir::cleanPath(fx.programDir());
    DatabaseSetup::setAccessCheck([&](const QString& path, int mode) {
        // Returns EACCES only for a write check on the denied path and 0 for everything else, so
        // reads still succeed.
        return QDir::cleanPath(path) == denied && (mode & W_OK) ? EACCES : 0;
    });
    // The expected failure is the write denial, which must leave the control database neither
    // created nor changed.
    const DatabaseSetup::ServerDatabase target{"127.0.0.1", 3306, "support", "desk", "pw"};
    QString text;
    try {
        DatabaseSetup::pointProgramDirectory(fx.programDir(), "Marvolan", target);
    } catch (const AppError& e) {
        text = e.text;
    }
    QVERIFY2(text.contains("cannot be written") && text.contains(denied), qPrintable(text));
    QCOMPARE(QFileInfo::exists(cfg), existingControl);
    QCOMPARE(digest(cfg), before);
}

// The run command sets up the demo only where nothing is set up: a copy pointed at a server keeps its
// control database and gets no demo file.
void TestSetup::copyPointedAtAServerNeedsNoDemo()
{
    const QString cfg = fx.path("Marvolan.CFG");
    // Provider 5 with a server connect string; the host is only stored here.
    QCOMPARE(TestDatabase::openControl(
                 fx, 5, DatabaseSetup::mysqlConnectString("db.example.com", 3306, "support", "desk", "pw")),
             0);
    modOpenControlDB::reset();
    const QByteArray before = digest(cfg);
    const Run r = runSetup({"--demo", fx.programDir()}, {{"MARVOLAN_ADMIN_PASSWORD", "pw"}});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("pointed at a server database; nothing was changed"));
    QCOMPARE(digest(cfg), before);
    // No demo file is made next to a copy pointed at a server.
    QVERIFY(!QFileInfo::exists(fx.path("MarvolanDB.mdb")));
}

void TestSetup::refusesUnsafeDatabaseName()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    // a name the server would take when quoted
    const QString name = QString("mv-setup-%1").arg(QCoreApplication::applicationPid());
    // Drops the database on every way out, should the tool make it after all, so no run leaves it
    // on the server.
    const auto dropLeftOver = qScopeGuard([&] { TestDatabase::dropServerDatabase(name); });
    const Run r = runSetup({"--mariadb", m.host + ":" + QString::number(m.port), name, m.user},
                           {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"}, {"MARVOLAN_DB_PASSWORD", m.password}});
    QCOMPARE(r.code, 1);
    // The hyphens in the name break this rule, so the tool refuses before it creates anything.
    QVERIFY2(r.err.contains("The database name \"" + name + "\" may hold only letters, digits and \"_\""),
             qPrintable(r.err));
    QVERIFY(!TestDatabase::serverHasDatabase(name));
}

// Without MARVOLAN_DB_PASSWORD the set-up asks for the server password on a terminal (and names the
// variable when there is none); a wrong one is refused naming the variable.
void TestSetup::serverPasswordIsAskedOnTheTerminal()
{
    MARVOLAN_REQUIRE_MARIADB();
    const auto m = *TestFixture::mariadb();
    tdb.prepare(TestDatabase::MariaDB, fx);
    // runSetup gives the tool the null device as standard input, so there is no terminal to ask on
    // and nothing may be created.
    const Run noTerminal = runSetup(serverArgs(tdb.databaseName()), {{"MARVOLAN_ADMIN_PASSWORD", "adm pw"}});
    QCOMPARE(noTerminal.code, 1);
    QVERIFY2(noTerminal.err.contains("MARVOLAN_DB_PASSWORD"), qPrintable(noTerminal.err));
    QCOMPARE(serverScalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
                          {tdb.databaseName()})
                 .toInt(),
             0);

    // The wrong password comes first and must create nothing; only the second, right one creates
    // the database.
    for (const QString& typed : {QStringLiteral("not-the-password"), m.password}) {
        // The tool's standard input becomes the pseudo-terminal's other end (from ptsname), so it
        // sees a terminal and asks for the password there.
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0) // a root without /dev/pts (a bare chroot) has no terminal to ask on
            QSKIP(qPrintable("no pseudo-terminal: " + QString::fromLocal8Bit(std::strerror(errno))));
        // Closes the master at the end of each round and when the test leaves early.
        const auto closeMaster = qScopeGuard([master] { ::close(master); });
        // grantpt and unlockpt must succeed before the other end can be opened by the child.
        QVERIFY(::grantpt(master) == 0 && ::unlockpt(master) == 0);
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Removed so the tool has to ask; the administrator password still comes from the
        // environment.
        e.remove("MARVOLAN_DB_PASSWORD");
        e.insert("MARVOLAN_ADMIN_PASSWORD", "adm pw");
        e.insert("MARVOLAN_PWHASH_FAST", "1");
        p.setProcessEnvironment(e);
        p.setStandardInputFile(QString::fromLocal8Bit(::ptsname(master)));
        p.start(qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/marvolan-setup",
                serverArgs(tdb.databaseName()));
        QVERIFY(p.waitForStarted());
        QString err;
        // The answer goes in once the prompt is out (switching the echo off drops what came earlier).
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += QString::fromUtf8(p.readAllStandardError())).contains("MARVOLAN_DB_PASSWORD"), 10000);
        QVERIFY2(err.contains("Password of the MariaDB user " + m.user), qPrintable(err));
        // The newline ends the typed line, as Enter would.
        const QByteArray line = typed.toUtf8() + "\n";
        // Bytes written to the master arrive as input on the tool's terminal.
        QCOMPARE(::write(master, line.constData(), size_t(line.size())), ssize_t(line.size()));
        QVERIFY(p.waitForFinished(60000));
        err += QString::fromUtf8(p.readAllStandardError());
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Echo is off, so the typed text must not come back in the tool's output.
        QVERIFY(!(out + err).contains(typed));
        QVERIFY2(!err.contains("removeDatabase"), qPrintable(err));
        if (typed == m.password) {
            QVERIFY2(p.exitCode() == 0, qPrintable(err));
            QVERIFY2(out.contains("Created the database"), qPrintable(out));
        } else {
            QCOMPARE(p.exitCode(), 1);
            // A wrong typed password is refused with the server's own message and a hint naming
            // the variable.
            QVERIFY2(err.contains("Access denied") && err.contains("read from MARVOLAN_DB_PASSWORD"),
                     qPrintable(err));
        }
    }
}

void TestSetup::refusedTextOrderMoveIsTriedAgain_data()
{
    QTest::addColumn<bool>("toldApart");
    QTest::newRow("names told apart since") << true;
    QTest::newRow("names still taken as one") << false;
}

// A file whose move to the program's text order was refused for its rows is not tried again at each open;
// once the names are told apart the set-up tool tries it again on the existing file, and says why when it
// is refused again.
void TestSetup::refusedTextOrderMoveIsTriedAgain()
{
    QFETCH(bool, toldApart);
    const QString file = fx.path("MarvolanDB.mdb");
    const auto userVersion = [&file] {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "look");
        db.setDatabaseName(file);
        int version = INT_MIN;
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("PRAGMA user_version") && q.next())
                version = q.value(0).toInt();
        }
        db.close();
        // The handle is released before removeDatabase, so the connection is not in use when it is
        // removed.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("look");
        return version;
    };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "make");
        db.setDatabaseName(file);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // NOCASE with UNIQUE makes the server-side rule decide which names may share the table.
        QVERIFY(q.exec("CREATE TABLE Remarks (Name VARCHAR(20) COLLATE NOCASE UNIQUE)"));
        // Two names the program's order takes as one.
        QVERIFY(q.exec(QString::fromUtf8("INSERT INTO Remarks (Name) VALUES ('\u03f2o')")));
        // In this row both names stay in the file, and the UNIQUE column accepts them, so moving
        // to the program's order would make them collide.
        if (!toldApart)
            QVERIFY(q.exec(QString::fromUtf8("INSERT INTO Remarks (Name) VALUES ('\u03c3o')")));
        // A negative version marks a refused move: with TextOrderVersion N the file holds -N, and
        // the program does not try again at each open.
        QVERIFY(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(-FileLayout::TextOrderVersion)));
        // The query is finished and the handle dropped before removeDatabase, so the tool finds
        // the file closed.
        q.finish();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("make");
    }
    // The tool is pointed at the file directly, with no password and no program directory.
    const Run r = runSetup({"--text-order", file});
    if (toldApart) {
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains("uses the program's text order"), qPrintable(r.out + r.err));
        // A move that succeeds turns -N into N.
        QCOMPARE(userVersion(), FileLayout::TextOrderVersion);
    } else {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("could not be moved") && r.err.contains(file), qPrintable(r.out + r.err));
        // Still refused, the file keeps -N and its rows, and the error names the file.
        QCOMPARE(userVersion(), -FileLayout::TextOrderVersion);
    }
}

MARVOLAN_TEST_MAIN(TestSetup)
#include "test_setup.moc"
