#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/OdbcRoute.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "incidents/IncidentStore.h"
#include "mainwindow/LoginCheck.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <cstdio>

// A main database on the test's MariaDB server reached through unixODBC and MariaDB Connector/ODBC, as
// a data source (odbc.ini files of the test's own) or by the driver's library: texts arrive as typed,
// keys are found, an unchanged row counts as found, and the program starts on it.
class TestConnectionOdbcMariaDB : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db{"mv_odbc_"};
    QTemporaryDir odbcDir;

    static TestFixture::MariaDB server() { return *TestFixture::mariadb(); }

    // The data source "MarvolanServer": the server, without a database, with options of its own
    // (2048: the compressed protocol, which the session shows).
    void writeOdbcIni()
    {
        QFile inst(odbcDir.filePath("odbcinst.ini"));
        QVERIFY(inst.open(QIODevice::WriteOnly));
        inst.write(QString("[MarvolanMariaDB]\nDescription=MariaDB\nDriver=%1\n")
                       .arg(TestDatabase::mariadbOdbcDriver())
                       .toUtf8());
        inst.close();
        QFile ini(odbcDir.filePath("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[MarvolanServer]\nDriver=MarvolanMariaDB\nSERVER=%1\nPORT=%2\nOPTION=2048\n")
                      .arg(server().host)
                      .arg(server().port)
                      .toUtf8());
        ini.close();
    }
    QString dsnString(bool withDatabase) const
    {
        return "DSN=MarvolanServer;" + (withDatabase ? "DATABASE=" + db.databaseName() + ";" : QString()) +
               "UID=" + server().user + ";PWD=" + server().password;
    }
    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QString storedHex(const QString& sql, const QVariantList& binds = {})
    {
        QVariant v;
        {
            QSqlDatabase check = db.open();
            v = sqlScalar(check, sql, binds);
        }
        db.close();
        return v.isNull() ? QString("NULL") : v.toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!TestDatabase::mariadbOdbcDriver().isEmpty(),
                 "MariaDB Connector/ODBC (odbc-mariadb) is not installed");
        // unixODBC reads where its files are before the first call: set once for the whole run.
        QVERIFY(odbcDir.isValid());
        writeOdbcIni();
        qputenv("ODBCSYSINI", odbcDir.path().toUtf8());
        qputenv("ODBCINI", odbcDir.filePath("odbc.ini").toUtf8());
    }
    void init() { fx.setUp(); }
    void cleanup()
    {
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    // What a copy does at its start on a stored "DSN=...;DATABASE=..." string: opens it, reads the
    // program's row of INIFile, and goes on without a message; the data source's own options stay and
    // found rows are added to them.
    void startUpOpensTheDataSourceAndTestsIt()
    {
        db.createMain(TestDatabase::MariaDB, fx);
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 0;
        options.dbConnect = dsnString(true);
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBLocation, db.databaseName());
        int windows = 0;
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        try {
            rtnOpenNetworkDatabase();
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + logText()));
        }
        QCOMPARE(windows, 0);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(gcnDatabase->engine(), DbEngine::ODBC);
        QCOMPARE(gcnDatabase->dialect(), SqlTranslator::Dialect::MySQL);
        QCOMPARE(gstrDBVersion, DatabaseSetup::programVersion());
        QVERIFY(logText().contains("Testing Database Status..."));
        // The program's row was found by its name as stored, without a stray byte.
        QCOMPARE(storedHex("SELECT HEX(ProgramName) FROM INIFile"), QString("4D6172766F6C616E"));
        // Found rows, and the data source's own options kept beside them.
        QCOMPARE(gcnDatabase->execute("UPDATE INIFile SET Version = Version"), 1);
        QCOMPARE(gcnDatabase
                     ->scalar("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
                              "VARIABLE_NAME = 'COMPRESSION'")
                     .toString(),
                 QString("ON"));
    }

    // A user logs in through the route (names matched whatever their case, in the server's order), and
    // the status test reads this program's row of INIFile among others.
    void loginAndStatusTestThroughTheDataSource()
    {
        db.createMain(TestDatabase::MariaDB, fx);
        DatabaseSetup::addAdministrator(db.connectString(), "admin", "pw-odbc-login");
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = dsnString(true);
        gstrDBLocation = db.databaseName();
        QCOMPARE(OpenMainDatabase(), 0);
        QCOMPARE(gcnDatabase->engine(), DbEngine::ODBC);
        try {
            QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "ADMIN", "pw-odbc-login")),
                     int(LoginCheck::Result::LoggedIn));
            QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "admin", "wrong")),
                     int(LoginCheck::Result::NoMatch));
        } catch (const AppError& e) {
            QFAIL(qPrintable("the login failed: " + e.text));
        }
        QCOMPARE(gstrUserName.toLower(), QString("admin"));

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

    // The set-up tool points a program directory at a data source: only one that opens the program's
    // database, and the copy then starts on it.
    void setUpPointsACopyAtTheDataSource()
    {
        db.createMain(TestDatabase::MariaDB, fx);
        QTemporaryDir copy;
        try {
            DatabaseSetup::pointProgramDirectoryAtSource(copy.path(), "Marvolan", dsnString(false));
            QFAIL("a data source without the program's database was taken");
        } catch (const AppError& e) {
            QVERIFY2(e.text.contains("names no database"), qPrintable(e.text));
        }
        QVERIFY(!QFile::exists(copy.filePath("Marvolan.CFG")));
        const QString cfg =
            DatabaseSetup::pointProgramDirectoryAtSource(fx.programDir(), "Marvolan", dsnString(true));
        QCOMPARE(QFileInfo(cfg).absoluteFilePath(), QFileInfo(fx.path("Marvolan.CFG")).absoluteFilePath());
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBConnect, dsnString(true));
        QCOMPARE(OpenMainDatabase(), 0);
        QCOMPARE(gcnDatabase->engine(), DbEngine::ODBC);
    }

    // The main window names the data source and the database the copy is in, whether the string names the
    // database or the data source holds it, as it names a server and its database.
    void mainWindowNamesTheDataSourceAndDatabase_data()
    {
        QTest::addColumn<bool>("inString");
        QTest::newRow("database in the string") << true;
        QTest::newRow("database held by the data source") << false;
    }
    void mainWindowNamesTheDataSourceAndDatabase()
    {
        QFETCH(bool, inString);
        db.createMain(TestDatabase::MariaDB, fx);
        QString connect = dsnString(true);
        if (!inString) {
            QFile ini(odbcDir.filePath("odbc.ini"));
            QVERIFY(ini.open(QIODevice::Append));
            ini.write(QString("\n[MarvolanHeld]\nDriver=MarvolanMariaDB\nSERVER=%1\nPORT=%2\nDATABASE=%3\n")
                          .arg(server().host)
                          .arg(server().port)
                          .arg(db.databaseName())
                          .toUtf8());
            ini.close();
            connect = "DSN=MarvolanHeld;UID=" + server().user + ";PWD=" + server().password;
        }
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 0;
        options.dbConnect = connect;
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        QCOMPARE(OpenControlDatabase(), 0);
        modDatabase::hooks().showDatabaseWindow = [] { QFAIL("the database window was shown"); };
        try {
            rtnOpenNetworkDatabase();
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + logText()));
        }
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(modDatabase::databaseLabel(0), QString("Using Network Database"));
        QCOMPARE(modDatabase::databaseLabel(1),
                 db.databaseName() + " on data source " + (inString ? "MarvolanServer" : "MarvolanHeld"));
    }

    // A data source without a database is told at open, never a database window without a word.
    void dataSourceWithoutDatabaseIsTold()
    {
        db.createMain(TestDatabase::MariaDB, fx);
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 0;
        options.dbConnect = dsnString(false);
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBLocation, QString("MarvolanServer"));
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(!gcnDatabase);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown.first().text.contains("names no database"),
                 qPrintable(fx.fakes.messages->shown.first().text));
    }

    // Texts written through the route and read back are the same, byte for byte on the server; a lookup
    // keeps the column's case-insensitive order; an optimistic change of the row (as a record window
    // saves) finds the row it read.
    void textsArriveAsTyped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Hello";
        QTest::newRow("accents") << QString::fromUtf8("Crème brûlée, naïve");
        QTest::newRow("other scripts") << QString::fromUtf8("中文 Ελληνικά");
        QTest::newRow("outside the basic plane") << QString::fromUtf8("smile 😀");
        QTest::newRow("quotes and tab") << "It's \"quoted\";\there";
        QTest::newRow("trailing blank") << "ends with a blank ";
        QTest::newRow("empty") << "";
        QTest::newRow("long") << QString(300, u'x') + QString::fromUtf8("é");
    }
    void textsArriveAsTyped()
    {
        QFETCH(QString, text);
        db.createMain(TestDatabase::MariaDBOdbc, fx);
        db.openShared();
        QCOMPARE(gcnDatabase->engine(), DbEngine::ODBC);
        gcnDatabase->execute("CREATE TABLE Notes (ID INT NOT NULL PRIMARY KEY, Body VARCHAR(400) NULL) "
                             "DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci");
        QCOMPARE(gcnDatabase->execute("INSERT INTO Notes (ID, Body) VALUES (?, ?)", {1, text}), 1);
        const QString hex = QString::fromLatin1(text.toUtf8().toHex().toUpper());
        QCOMPARE(storedHex("SELECT HEX(Body) FROM Notes WHERE ID = 1"), hex);
        QCOMPARE(gcnDatabase->scalar("SELECT Body FROM Notes WHERE ID = 1").toString(), text);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Notes WHERE Body = ?", {text.toUpper()}).toInt(),
                 1);

        Recordset rs;
        rs.open("SELECT * FROM Notes", gcnDatabase, Recordset::Keyset, Recordset::Optimistic);
        QCOMPARE(rs.value("Body").toString(), text);
        rs.setValue("Body", text + QString::fromUtf8("·2"));
        rs.update();
        QCOMPARE(storedHex("SELECT HEX(Body) FROM Notes WHERE ID = 1"),
                 QString::fromLatin1((text + QString::fromUtf8("·2")).toUtf8().toHex().toUpper()));
        // A second change starts from the row as the first stored it.
        rs.setValue("Body", text);
        rs.update();
        QCOMPARE(storedHex("SELECT HEX(Body) FROM Notes WHERE ID = 1"), hex);
    }

    // A table's key is found through the route: the incident set is a keyset, and an incident stored by
    // another path joins it.
    void storedIncidentJoinsTheKeyset()
    {
        db.createMain(TestDatabase::MariaDBOdbc, fx);
        db.openShared();
        Recordset rs;
        rs.open("SELECT * FROM Tickets WHERE Status <> 3", gcnDatabase, Recordset::Keyset,
                Recordset::Optimistic);
        QCOMPARE(rs.recordCount(), 0);
        IncidentChange c;
        c.isNew = true;
        c.userId = 1;
        c.now = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 5));
        c.openDate = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        c.status = 3; // not selected by the set's query
        c.project = 1;
        c.priority = 3;
        c.requestType = 1;
        c.description = QString::fromUtf8("Drucker druckt nicht – “Fehler”");
        c.historyNotes = {"New Incident Opened"};
        c.historyDate = c.now;
        const qint64 id = IncidentStore(gcnDatabase).save(c);
        rs.appendKey(id);
        QCOMPARE(rs.recordCount(), 1);
        QCOMPARE(rs.bookmark().toLongLong(), id);
        QCOMPARE(rs.value("Description").toString(), c.description);
    }

    // The options a connection string gets for the driver it leads to: found rows joined to the options
    // already given (by the string, else by its data source), the program's time-outs and texts in
    // utf8mb4 in place of any given; another driver's string as it was.
    void optionsJoinThoseGiven_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<int>("driver");
        QTest::addColumn<QString>("sent");
        const int maria = int(OdbcRoute::Driver::MariaDB);
        const QString ours = ";CONN_TIMEOUT=5;READ_TIMEOUT=7;WRITE_TIMEOUT=7;CHARSET=utf8mb4";
        QTest::newRow("none given") << "DRIVER={x};SERVER=h;DATABASE=d" << maria
                                    << "DRIVER=x;SERVER=h;DATABASE=d;OPTION=2" + ours;
        QTest::newRow("the string's options") << "DSN=MarvolanServer;OPTION=1024;DATABASE=d" << maria
                                              << "DSN=MarvolanServer;DATABASE=d;OPTION=1026" + ours;
        QTest::newRow("the data source's options")
            << "DSN=MarvolanServer;DATABASE=d" << maria << "DSN=MarvolanServer;DATABASE=d;OPTION=2050" + ours;
        QTest::newRow("found rows given already")
            << "DRIVER=x;OPTIONS=3" << maria << "DRIVER=x;OPTION=3" + ours;
        QTest::newRow("time-outs and text set given")
            << "DRIVER=x;READ_TIMEOUT=600;write_timeout=600;CONN_TIMEOUT=90;CHARSET=latin1;PWD={a;b}" << maria
            << "DRIVER=x;PWD={a;b};OPTION=2" + ours;
        QTest::newRow("another driver")
            << "DSN=Other;OPTION=1" << int(OdbcRoute::Driver::SQLite3) << "DSN=Other;OPTION=1";
    }
    void optionsJoinThoseGiven()
    {
        QFETCH(QString, given);
        QFETCH(int, driver);
        QFETCH(QString, sent);
        QCOMPARE(OdbcRoute::withOptions(given, OdbcRoute::Driver(driver), 5, 7), sent);
    }

    // The drivers the program was tested with pass; any other is refused by its name.
    void untestedDriverIsRefusedByName_data()
    {
        QTest::addColumn<QString>("driverName");
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<bool>("refused");
        QTest::newRow("MariaDB Connector/ODBC") << "libmaodbc.so"
                                                << "MariaDB" << false;
        QTest::newRow("MariaDB Connector/ODBC to MySQL") << "libmaodbc.so"
                                                         << "MySQL" << false;
        QTest::newRow("SQLite3 ODBC") << "sqlite3odbc.so"
                                      << "SQLite" << true;
        QTest::newRow("FreeTDS") << "libtdsodbc.so"
                                 << "Microsoft SQL Server" << true;
        QTest::newRow("MySQL's own connector") << "libmyodbc8w.so"
                                               << "MySQL" << true;
        QTest::newRow("PostgreSQL") << "psqlodbcw.so"
                                    << "PostgreSQL" << true;
    }
    void untestedDriverIsRefusedByName()
    {
        QFETCH(QString, driverName);
        QFETCH(QString, dbms);
        QFETCH(bool, refused);
        OdbcRoute::Answer a;
        a.driverName = driverName;
        a.dbmsName = dbms;
        a.driver = OdbcRoute::driverOf(driverName);
        const QString text = OdbcRoute::untestedText(a);
        QCOMPARE(!text.isEmpty(), refused);
        if (refused) {
            QVERIFY2(text.contains(driverName) && text.contains(OdbcRoute::testedDrivers()),
                     qPrintable(text));
        }
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    if (!TestFixture::mariadb()) {
        std::puts("SKIP: no MariaDB server (MARVOLAN_TEST_MYSQL_PORT unset)");
        return 77;
    }
    TestConnectionOdbcMariaDB tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_connection_odbc_mariadb.moc"
