#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "data/modSQL.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QSqlDatabase>

// A main database reached through an ODBC data source name: unixODBC with the SQLite ODBC driver and
// odbc.ini files of the test's own.
class TestConnectionOdbc : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }
    QString dsnString() const { return "DSN=MarvolanTest;DATABASE=" + mainDb(); }

    void writeOdbcIni()
    {
        QFile inst(fx.path("odbcinst.ini"));
        QVERIFY(inst.open(QIODevice::WriteOnly));
        inst.write(QString("[MarvolanSQLite3]\nDescription=SQLite3\nDriver=%1\n")
                       .arg(TestDatabase::sqliteOdbcDriver())
                       .toUtf8());
        inst.close();
        QFile ini(fx.path("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[MarvolanTest]\nDriver=MarvolanSQLite3\nDatabase=%1\n").arg(mainDb()).toUtf8());
        ini.close();
        qputenv("ODBCSYSINI", fx.programDir().toUtf8());
        qputenv("ODBCINI", fx.path("odbc.ini").toUtf8());
    }

    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        if (!QSqlDatabase::isDriverAvailable("QODBC") || TestDatabase::sqliteOdbcDriver().isEmpty())
            QSKIP("no QODBC driver or SQLite ODBC driver installed");
    }
    void init()
    {
        fx.setUp();
        writeOdbcIni();
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
    }
    void cleanup()
    {
        fx.tearDown();
        qunsetenv("ODBCSYSINI");
        qunsetenv("ODBCINI");
    }

    void startUpOpensTheDataSourceAndTestsIt()
    {
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 0;
        options.dbConnect = dsnString();
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBLocation, mainDb());
        int windows = 0;
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 0);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(gintDBType, int(DBType::Unnamed));
        QCOMPARE(gstrDBVersion, DatabaseSetup::programVersion());
        QVERIFY(logText().contains("Testing Database Status..."));
    }

    void statusTestReadsThisProgramsRow()
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = dsnString();
        gstrDBLocation = mainDb();
        QCOMPARE(OpenMainDatabase(), 0);
        modDatabaseStatus::setProgramVersion({8, 1, 12});
        gcnDatabase->execute("UPDATE INIFile SET Version = '8.01.0012'");
        gcnDatabase->execute("INSERT INTO INIFile (ProgramName, Version) VALUES ('Other', '0.0')");
        int logoffs = 0;
        modDatabaseStatus::hooks().showLogoff = [&] { ++logoffs; };
        TestDatabaseStatus();
        QCOMPARE(logoffs, 0);
        QCOMPARE(gstrDBVersion, QString("8.01.0012"));
        gcnDatabase->execute("UPDATE INIFile SET Version = '0.0' WHERE ProgramName = 'Marvolan'");
        try {
            TestDatabaseStatus();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::Logoff));
        }
        QCOMPARE(logoffs, 1);
    }

    void unknownDataSourceIsRefused()
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = "DSN=NoSuchSource";
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(!gcnDatabase);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
    }
};

MARVOLAN_TEST_MAIN(TestConnectionOdbc)
#include "test_connection_odbc.moc"
