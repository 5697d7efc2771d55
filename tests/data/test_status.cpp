#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "support/FaultyFiles.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <atomic>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>

// The database status test against a real main database: version comparison, notices, the log-off
// hand-back, the data-access version check and the in-use and not-available endings.
class TestStatus : public QObject
{
    Q_OBJECT
    TestFixture fx;
    int m_logoffs = 0;
    int m_windows = 0;
    int m_mainShown = 0;
    int m_logoffAnswer = 0;
    QString m_logoffMessage;
    QString m_handOff; // the hand-off's call, as "UpdateApplication (n)"
    bool m_timedTestAllowedDuringLogoff = true;

    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }

    void openMain(const QString& version)
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        setVersion(version);
        gstrDBConnect = DatabaseSetup::sqliteConnectString(mainDb());
        gstrDBLocation = fx.programDir();
        glngProviderIndex = 2;
        QCOMPARE(OpenMainDatabase(), 0);
    }

    void setVersion(const QString& version)
    {
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
            db.setDatabaseName(mainDb());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("UPDATE INIFile SET Version = ?"));
            q.addBindValue(version);
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase(name);
    }

    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The header's read and write versions (bytes 18 and 19): 1 1 in the rollback journal, 2 2 in the log.
    QByteArray journalBytes() const
    {
        QFile f(mainDb());
        if (!f.open(QIODevice::ReadOnly) || !f.seek(18))
            return {};
        return f.read(2);
    }

    // Runs the test; the cause the program ended with, or -1 when the test returned.
    int runTest()
    {
        try {
            TestDatabaseStatus();
            return -1;
        } catch (const ProgramEnded& e) {
            return int(e.cause);
        }
    }

private slots:
    void init()
    {
        fx.setUp();
        m_logoffs = m_windows = m_mainShown = m_logoffAnswer = 0;
        m_logoffMessage.clear();
        m_handOff.clear();
        gstrAppTitle = "Marvolan";
        gstrVersion = "8.01.0012";
        modDatabaseStatus::setProgramVersion({8, 1, 12});
        modDatabaseStatus::setInstalledVersionSource([] { return QString(); });
        modDatabaseStatus::hooks().showLogoff = [this] {
            ++m_logoffs;
            m_logoffMessage = gstrMessage;
            m_timedTestAllowedDuringLogoff = modDatabaseStatus::timedTestAllowed();
            gintAnswer = m_logoffAnswer;
        };
        modDatabaseStatus::hooks().showMainWindow = [this] { ++m_mainShown; };
        modDatabase::hooks().showDatabaseWindow = [this] { ++m_windows; };
        // The hand-off itself is the server area's; here only its call counts.
        modDatabaseStatus::hooks().updateApplication = [this](int full) {
            m_handOff = QString("UpdateApplication (%1)").arg(full);
        };
    }
    void cleanup() { fx.tearDown(); }

    void versionParts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::newRow("normal form") << "8.01.0012" << 8 << 1 << 12;
        QTest::newRow("maintenance lock") << "0.0" << 0 << 0 << 0;
        QTest::newRow("empty") << "" << 0 << 0 << 0;
        QTest::newRow("fourth part ignored") << "8.1.12.7" << 8 << 1 << 12;
        QTest::newRow("blanks and letters") << " 9 .2b.x" << 9 << 2 << 0;
        QTest::newRow("one part") << "7" << 7 << 0 << 0;
    }
    void versionParts()
    {
        QFETCH(QString, text);
        const DbVersion v = ParseDbVersion(text);
        QTEST(v.major, "major");
        QTEST(v.minor, "minor");
        QTEST(v.revision, "revision");
    }

    void versionOutcomes_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("ending");     // -1: the test returns
        QTest::addColumn<QString>("notice"); // start of the log-off window's notice; empty: none
        QTest::addColumn<QString>("update"); // the hand-off's call; empty: none
        const int logoff = int(ExitCause::Logoff);
        QTest::newRow("maintenance lock")
            << "0.0" << logoff << "Maintenance is currently being performed on the Network Database."
            << "";
        QTest::newRow("same version") << "8.01.0012" << -1 << ""
                                      << "";
        QTest::newRow("older revision") << "8.01.0005" << -1 << ""
                                        << "";
        QTest::newRow("four parts") << "8.1.12.7" << -1 << ""
                                    << "";
        QTest::newRow("older minor") << "7.99.9999" << logoff << "Maintenance is currently"
                                     << "";
        QTest::newRow("newer revision")
            << "8.01.0013" << logoff << "A new version (V8.01.0013)  of the Marvolan"
            << "UpdateApplication (0)";
        QTest::newRow("newer minor") << "8.02.0000" << logoff << "A new version (V8.02.0000)"
                                     << "UpdateApplication (-1)";
        QTest::newRow("part beyond 32767") << "40000.1" << int(ExitCause::UnexpectedError) << ""
                                           << "";
        QTest::newRow("newer major") << "9.0.0" << logoff << "A new version (V9.0.0)"
                                     << "UpdateApplication (-1)";
    }
    void versionOutcomes()
    {
        QFETCH(QString, version);
        QFETCH(int, ending);
        QFETCH(QString, notice);
        QFETCH(QString, update);
        openMain(version);
        QCOMPARE(runTest(), ending);
        QCOMPARE(gstrDBVersion, version);
        QCOMPARE(m_logoffs, notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QVERIFY2(m_logoffMessage.startsWith(notice), qPrintable(m_logoffMessage));
        QCOMPARE(m_handOff, update);
        QVERIFY(QFileInfo(fx.path("Updates")).isDir());
    }

    void noticeTexts()
    {
        openMain("8.01.0013");
        runTest();
        QCOMPARE(m_logoffMessage, QString("A new version (V8.01.0013)  of the Marvolan has been released.\n\n"
                                          "This program version is V8.01.0012.\n\n"));
        CloseMainDatabase();
        setVersion("0.0");
        modDatabaseStatus::hooks().networkOptionChecked = [] { return false; };
        QCOMPARE(OpenMainDatabase(), 0);
        runTest();
        QCOMPARE(m_logoffMessage,
                 QString("Maintenance is currently being performed on the Database.\n\n"
                         "Please try again later.  If you continue to experience problems, please "
                         "contact Information Services.\n\n"));
    }

    void useAnotherDatabaseReturnsToWork()
    {
        openMain("0.0");
        m_logoffAnswer = -1;
        QCOMPARE(runTest(), -1);
        QCOMPARE(m_windows, 1);
        QCOMPARE(m_mainShown, 1);
        QCOMPARE(gintAnswer, 0);
        QCOMPARE(modDatabase::databaseLabel(0), QString("Using Local Database"));
    }

    // The installation's shared database: an older copy that opens it puts it in the write-ahead log. The
    // copies of this version that have it open never follow it there: while that copy holds the log their
    // reads fail, their saves are refused with the message a copy opening the file gets, and the status test
    // waits. Once it is gone, the status test of any of them takes the file back to the rollback journal,
    // with no log beside it, however many copies have it open.
    void sharedDatabaseLeavesTheLogAnOlderCopyLeft_data()
    {
        QTest::addColumn<int>("copies");
        QTest::newRow("one copy") << 1;
        QTest::newRow("two copies") << 2;
        QTest::newRow("three copies") << 3;
    }
    void sharedDatabaseLeavesTheLogAnOlderCopyLeft()
    {
        QFETCH(int, copies);
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        setVersion("8.01.0012");
        // The installation recorded its folder, the database file's.
        const QString writer = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", writer);
            db.setDatabaseName(mainDb());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare("UPDATE INIFile SET UpdateAppDir = ?"));
            q.addBindValue(fx.programDir());
            QVERIFY(q.exec());
        }
        QSqlDatabase::removeDatabase(writer);
        gstrDBConnect = DatabaseSetup::sqliteConnectString(mainDb());
        gstrDBLocation = fx.programDir();
        glngProviderIndex = 2;
        QCOMPARE(OpenMainDatabase(), 0);
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("delete"));
        QCOMPARE(journalBytes(), QByteArray("\x01\x01", 2));
        // The other copies of this version, which read and save as the first one does.
        QList<DbConnectionPtr> all{gcnDatabase};
        for (int i = 1; i < copies; ++i)
            all << DbConnection::open(gstrDBConnect);

        // The older copy: another process, which puts the file in the log and keeps it open.
        const QString shell = QStandardPaths::findExecutable("sqlite3");
        if (shell.isEmpty())
            QSKIP("no sqlite3 shell to stand for the older copy");
        QProcess copy;
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(shell, {"-batch", mainDb()});
        QVERIFY(copy.waitForStarted());
        const auto answer = [&copy](const QByteArray& statements) {
            copy.write(statements + "\nSELECT 'done';\n");
            QByteArray out;
            while (!out.contains("done\n") && copy.waitForReadyRead(30000))
                out += copy.readAll();
            return out;
        };
        // It reads on in the log, as a copy does: a reader of the log holds the file against a switch back.
        QVERIFY(answer("PRAGMA journal_mode=WAL; SELECT count(*) FROM INIFile;").startsWith("wal\n1\n"));
        for (const DbConnectionPtr& conn : std::as_const(all)) {
            QVERIFY_THROWS_EXCEPTION(AppError, conn->scalar("SELECT Version FROM INIFile"));
            try {
                conn->writeTransaction([&] { conn->execute("UPDATE INIFile SET Version = '8.01.0012'"); });
                QFAIL("a copy that keeps the file out of the log wrote into the log another copy holds");
            } catch (const AppError& e) {
                QCOMPARE(e.number, int(ErrNo::RecordLocked));
                QVERIFY2(e.text.contains(mainDb()) && e.text.contains("over the network"),
                         qPrintable(e.text));
            }
        }
        QCOMPARE(runTest(), -1);
        QCOMPARE(m_logoffs, 0);
        QVERIFY(logText().contains("tested again later"));
        QCOMPARE(journalBytes(), QByteArray("\x02\x02", 2));
        QVERIFY(answer("SELECT count(*) FROM INIFile;").startsWith("1\n"));
        copy.write(".quit\n");
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(30000));
        QCOMPARE(copy.exitCode(), 0);
        QCOMPARE(journalBytes(), QByteArray("\x02\x02", 2));

        // The older copy went: the first status test finds the log free.
        QCOMPARE(runTest(), -1);
        QCOMPARE(m_logoffs, 0);
        QCOMPARE(journalBytes(), QByteArray("\x01\x01", 2));
        QVERIFY(!QFileInfo::exists(mainDb() + "-wal"));
        QVERIFY(!QFileInfo::exists(mainDb() + "-shm"));
        QVERIFY(logText().contains("taken back out of the write-ahead log"));
        // Every copy works on in the rollback journal, and a copy that opens the file now gets in.
        for (const DbConnectionPtr& conn : std::as_const(all))
            conn->writeTransaction([&] { conn->execute("UPDATE INIFile SET Version = '8.01.0012'"); });
        QCOMPARE(DbConnection::open(gstrDBConnect)->scalar("PRAGMA journal_mode").toString(),
                 QString("delete"));
        QVERIFY(!QFileInfo::exists(mainDb() + "-wal"));
    }

    // A database of the copy's own, on a local disk, stays in the log it chose.
    void ownDatabaseKeepsItsLog()
    {
        openMain("8.01.0012");
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("wal"));
        QCOMPARE(runTest(), -1);
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("wal"));
        QVERIFY(!logText().contains("taken back out of the write-ahead log"));
    }

    void noInifileTablePasses()
    {
        openMain("8.01.0012");
        gcnDatabase->execute("DROP TABLE INIFile");
        QCOMPARE(runTest(), -1);
        QCOMPARE(m_logoffs, 0);
        QVERIFY(QFileInfo(fx.path("Updates")).isDir());
    }

    void versionReadFailsKeepsTheLastOne()
    {
        openMain("8.01.0012");
        QCOMPARE(runTest(), -1);
        gcnDatabase->execute("UPDATE INIFile SET Version = NULL");
        gstrDBVersion = "something else";
        QCOMPARE(runTest(), -1);
        QCOMPARE(gstrDBVersion, QString("8.01.0012"));
    }

    void notAvailableClosesAndEnds()
    {
        openMain("8.01.0012");
        WriteLog("before");
        CloseMainDatabase();
        QCOMPARE(runTest(), int(ExitCause::DatabaseUnavailable));
        QVERIFY(fx.fakes.messages->anyContains("Database not currently available."));
        QVERIFY(fx.fakes.messages->anyContains("Your Marvolan Registry settings may be incorrect."));
        QCOMPARE(m_logoffs, 0);
        QVERIFY(!IsLogOpen());
    }

    // A window's command that failed: only a database that could not be reached runs the test, which
    // ends the program while the database stays away and lets the window carry on once it is back.
    void failedCommandTestsOnlyAnUnreachableDatabase_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("away");
        QTest::addColumn<int>("ended");
        QTest::addColumn<bool>("ran");
        QTest::newRow("other error") << 3146 << true << -1 << false;
        QTest::newRow("cannot be reached, back again")
            << int(ErrNo::CannotOpenDatabase) << false << -1 << true;
        QTest::newRow("link lost, back again") << int(ErrNo::ConnectionLost) << false << -1 << true;
        QTest::newRow("cannot be reached, still away")
            << int(ErrNo::CannotOpenDatabase) << true << int(ExitCause::DatabaseUnavailable) << true;
    }
    void failedCommandTestsOnlyAnUnreachableDatabase()
    {
        QFETCH(int, error);
        QFETCH(bool, away);
        QFETCH(int, ended);
        QFETCH(bool, ran);
        openMain("8.01.0012");
        if (away)
            QVERIFY(QFile::rename(mainDb(), fx.path("moved.mdb")));
        int cause = -1;
        bool passed = false;
        try {
            passed = modDatabaseStatus::testAfterUnreachable(error);
        } catch (const ProgramEnded& e) {
            cause = int(e.cause);
        }
        QCOMPARE(cause, ended);
        QCOMPARE(passed, ran && ended < 0);
        QCOMPARE(fx.fakes.messages->anyContains("Database not currently available."), ended >= 0);
        CloseAll();
        QCOMPARE(logText().contains("Testing Database Status"), ran);
    }

    // The place a notice names for a database ("The database server cannot be reached (...)."): the
    // file, the database and its server, or the data source of a DSN= string, never nothing.
    void locationCaptionNamesTheDatabase_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("caption");
        QTest::newRow("file") << DatabaseSetup::sqliteConnectString("/srv/data/MarvolanDB.mdb")
                              << "/srv/data/MarvolanDB.mdb";
        QTest::newRow("server and port")
            << DatabaseSetup::mysqlConnectString("db.example.com", 3307, "marvolan", "u", "p")
            << "marvolan on db.example.com:3307";
        QTest::newRow("driver and server") << "DRIVER={MariaDB};SERVER=db.example.com;DATABASE=marvolan;UID=u"
                                           << "marvolan on db.example.com";
        QTest::newRow("data source") << "DSN=Helpdesk;UID=u;PWD={a;b}"
                                     << "data source Helpdesk";
        QTest::newRow("data source and database") << "DSN=Helpdesk;DATABASE=marvolan;UID=u;PWD=p"
                                                  << "marvolan on data source Helpdesk";
    }
    void locationCaptionNamesTheDatabase()
    {
        QFETCH(QString, connect);
        QFETCH(QString, caption);
        QCOMPARE(modDatabase::locationCaption(connect), caption);
    }

    void removedDatabaseFileIsNotAvailable()
    {
        openMain("8.01.0012");
        QVERIFY(QFile::rename(mainDb(), fx.path("moved.mdb")));
        QCOMPARE(runTest(), int(ExitCause::DatabaseUnavailable));
        QVERIFY(fx.fakes.messages->anyContains("Database not currently available."));
        QVERIFY(!gcnDatabase);
    }

    // A damaged database still ends the copy, with a notice that says which file and what is wrong
    // with it rather than blaming the settings.
    void damagedDatabaseEndsNamingTheFile()
    {
        openMain("8.01.0012");
        QCOMPARE(runTest(), -1);
        {
            QFile f(mainDb());
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.write(QByteArray(100, '\x5a')) == 100); // the header, page size and all
        }
        gcnDatabase->execute("PRAGMA shrink_memory"); // what the copy had read is read again
        QCOMPARE(runTest(), int(ExitCause::DatabaseUnavailable));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString said = fx.fakes.messages->shown[0].text;
        QVERIFY2(said.startsWith("The database file '" + mainDb() + "' is damaged"), qPrintable(said));
        QVERIFY2(said.contains("file is not a database"), qPrintable(said)); // the engine's own words
        QVERIFY2(!said.contains("Registry settings"), qPrintable(said));
    }

    void exclusiveHoldIsInUse()
    {
        openMain("8.01.0012");
        // The database upgrade cannot take the hold while this copy is connected ...
        QVERIFY(!ConnectionRoster::takeExclusive(mainDb()));
        CloseMainDatabase();
        auto upgrade = ConnectionRoster::takeExclusive(mainDb());
        QVERIFY(upgrade);
        // ... and once it holds it, opening is refused ...
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(fx.fakes.messages->anyContains("opened exclusively by another user"));
        // ... and a connection made past the roster finds the database in use at its test.
        gcnDatabase = DbConnection::open(gstrDBConnect);
        modDatabaseStatus::hooks().showLogoff = [] { QFAIL("no countdown for a database in use"); };
        QCOMPARE(runTest(), int(ExitCause::DatabaseUnavailable));
        QVERIFY(fx.fakes.messages->anyContains(
            "Database currently in use by someone else.  Please try again later."));
        QVERIFY(!gcnDatabase);
        QVERIFY(!IsLogOpen());
    }

    // On a share (the rollback journal) another copy's write holds the test's read back, and the test
    // waits for it; on a local file (the write-ahead log) the read goes on at once with the stored state.
    void busyDatabaseIsWaitedFor_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<QString>("read");
        QTest::newRow("share: waited for") << true << "x";
        QTest::newRow("local: not held") << false << "";
    }
    void busyDatabaseIsWaitedFor()
    {
        QFETCH(bool, share);
        QFETCH(QString, read);
        if (share) {
            const QString share = QFileInfo(fx.programDir()).canonicalFilePath();
            modDatabase::setFileSystemType(
                [share](const QString& path) { return path.startsWith(share + '/') ? "nfs4" : ""; });
        }
        openMain("8.01.0012");
        std::atomic<bool> locked{false};
        std::thread writer([this, &locked] {
            const QString name = "writer";
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name);
                db.setDatabaseName(mainDb());
                if (db.open()) {
                    QSqlQuery q(db);
                    q.exec("BEGIN EXCLUSIVE");
                    q.exec("UPDATE INIFile SET UpdateAppDir = 'x'");
                    locked = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(700));
                    q.exec("COMMIT");
                }
            }
            QSqlDatabase::removeDatabase(name);
        });
        while (!locked)
            std::this_thread::yield();
        const int ending = runTest();
        writer.join();
        QCOMPARE(ending, -1);
        QCOMPARE(gstrUpdateAppDir, read);
        QVERIFY(!fx.fakes.messages->anyContains("in use"));
    }

    void dataAccessVersion_data()
    {
        QTest::addColumn<QString>("required");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("no requirement") << ""
                                        << "6.4.2" << true;
        QTest::newRow("matching prefix") << "2.8"
                                         << "2.81.1117.0" << true;
        QTest::newRow("other version") << "2.7"
                                       << "2.81.1117.0" << false;
        QTest::newRow("leading zero dropped") << "2.8"
                                              << "02.81" << true;
        QTest::newRow("unknown") << "2.7"
                                 << "" << true;
    }
    void dataAccessVersion()
    {
        QFETCH(QString, required);
        QFETCH(QString, installed);
        QFETCH(bool, accepted);
        openMain("8.01.0012");
        gudtINI.MDACVersion = required;
        modDatabaseStatus::setInstalledVersionSource([installed] { return installed; });
        QCOMPARE(ValidateMDACVersion(), accepted);
        if (!accepted) {
            QVERIFY(fx.fakes.messages->anyContains("MDAC Version '" + required + "' is required"));
            QCOMPARE(fx.fakes.messages->shown.constLast().buttons, Mb::OKOnly | Mb::Critical);
            QCOMPARE(runTest(), int(ExitCause::Logoff));
            QCOMPARE(m_logoffs, 1);
        }
        if (installed.isEmpty())
            QVERIFY(logText().contains("Unable to verify MDAC Version"));
    }

    void timedTestsSkipWhileBusy()
    {
        openMain("0.0");
        {
            modDatabaseStatus::StatusTestHold hold;
            QVERIFY(!modDatabaseStatus::timedTestAllowed());
            QVERIFY(!modDatabaseStatus::runTimedTest());
            QCOMPARE(m_logoffs, 0);
        }
        QVERIFY(modDatabaseStatus::timedTestAllowed());
        // While the countdown of one test is shown, no other test starts.
        try {
            modDatabaseStatus::runTimedTest();
        } catch (const ProgramEnded&) {
        }
        QCOMPARE(m_logoffs, 1);
        QVERIFY(!m_timedTestAllowedDuringLogoff);
        QVERIFY(modDatabaseStatus::timedTestAllowed());
    }

    // On a server database the row is chosen by the program's name, which is bound: a name holding an
    // apostrophe finds its own row and never another program's.
    void serverRowIsChosenByProgramName_data()
    {
        QTest::addColumn<QString>("exeName");
        QTest::newRow("plain name") << "Marvolan";
        QTest::newRow("name with apostrophe") << "Marv'olan";
    }
    void serverRowIsChosenByProgramName()
    {
        MARVOLAN_REQUIRE_MARIADB();
        QFETCH(QString, exeName);
        const auto server = *TestFixture::mariadb();
        const QString dbName = "marv_st_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        gstrEXEName = exeName;
        DatabaseSetup::createControlDatabase(fx.path(exeName + ".CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect =
            DatabaseSetup::mysqlConnectString(server.host, server.port, dbName, server.user, server.password);
        DatabaseSetup::createMainDatabase(gstrDBConnect, exeName);
        gstrDBLocation = dbName;
        glngProviderIndex = 5;
        QCOMPARE(OpenMainDatabase(), 0);
        // Another program's row is under maintenance; this program's is current.
        gcnDatabase->execute("INSERT INTO INIFile (ProgramName, Version) VALUES (?, '0.0')",
                             {"Other' OR ''='"});
        gcnDatabase->execute("UPDATE INIFile SET Version = '8.01.0012' WHERE ProgramName = ?", {exeName});
        QCOMPARE(runTest(), -1);
        QCOMPARE(gstrDBVersion, QString("8.01.0012"));
        QCOMPARE(m_logoffs, 0);
        // The server marks this program's row for maintenance: the next test logs off.
        gcnDatabase->execute("UPDATE INIFile SET Version = '0.0' WHERE ProgramName = ?", {exeName});
        QCOMPARE(runTest(), int(ExitCause::Logoff));
        QCOMPARE(m_logoffs, 1);
        QVERIFY(m_logoffMessage.startsWith("Maintenance is currently being performed"));
        QCOMPARE(OpenMainDatabase(), 0);
        gcnDatabase->execute("DROP DATABASE " + dbName);
    }

    // A server that answers and refuses (the database dropped while the program ran) is a matter of
    // settings: the notice of a database that is not available, with OK only, and the end.
    void lostServerIsNotAvailable()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        const QString dbName = "marv_lost_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect =
            DatabaseSetup::mysqlConnectString(server.host, server.port, dbName, server.user, server.password);
        DatabaseSetup::createMainDatabase(gstrDBConnect);
        gstrDBLocation = dbName;
        QCOMPARE(OpenMainDatabase(), 0);
        const qlonglong id = gcnDatabase->scalar("SELECT CONNECTION_ID()").toLongLong();
        {
            auto admin = DbConnection::open(gstrDBConnect);
            admin->execute("KILL " + QString::number(id));
            admin->execute("DROP DATABASE " + dbName);
        }
        QCOMPARE(runTest(), int(ExitCause::DatabaseUnavailable));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("Database not currently available."));
        QCOMPARE(fx.fakes.messages->shown[0].buttons & 7, int(Mb::OKOnly));
    }

    // The test meets an answer of the database or its files: a disk that fails, no memory, locks that
    // fail, a pipe planted at the journal. The copy carries on; the answer is logged at every test and told
    // once until a test passes again.
    void databaseAnswerIsToldOnceAndTheCopyCarriesOn_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("words");
        using C = FaultyFiles::Call;
        QTest::newRow("failing disk") << int(C::Read) << SQLITE_IOERR_READ << "failed to read or write";
        QTest::newRow("no memory") << int(C::Read) << SQLITE_NOMEM << "no memory left";
        QTest::newRow("locks fail") << int(C::Lock) << SQLITE_PROTOCOL << "locks of the database file";
        QTest::newRow("pipe at the journal") << -1 << 0 << "is a pipe, not a file of its own";
    }
    void databaseAnswerIsToldOnceAndTheCopyCarriesOn()
    {
        QFETCH(int, call);
        QFETCH(int, code);
        QFETCH(QString, words);
        FaultyFiles::install();
        modDatabase::setFileSystemType([](const QString&) { return QString("nfs"); }); // the rollback journal
        openMain("8.01.0012");
        const QString journal = mainDb() + "-journal";
        const auto plant = [&] {
            if (call < 0)
                QVERIFY(::mkfifo(QFile::encodeName(journal).constData(), 0600) == 0);
            else
                FaultyFiles::fail(FaultyFiles::Call(call), code, mainDb());
        };
        const auto remove = [&] {
            FaultyFiles::clear();
            QFile::remove(journal);
        };
        plant();
        const int first = runTest();
        const int second = runTest();
        remove();
        QCOMPARE(first, -1);
        QCOMPARE(second, -1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.contains(words),
                 qPrintable(fx.fakes.messages->shown[0].text));
        QCOMPARE(runTest(), -1); // passes again
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        plant();
        QCOMPARE(runTest(), -1);
        remove();
        QCOMPARE(fx.fakes.messages->shown.size(), 2); // told again after a pass
        CloseAll();
        QCOMPARE(logText().count(words), 3);
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
    }

    void missingRowIsUnexpected()
    {
        openMain("8.01.0012");
        gcnDatabase->execute("DELETE FROM INIFile");
        QCOMPARE(runTest(), int(ExitCause::UnexpectedError));
        QVERIFY(fx.fakes.messages->anyContains("TestDatabaseStatus"));
    }
};

MARVOLAN_TEST_MAIN(TestStatus)
#include "test_status.moc"
