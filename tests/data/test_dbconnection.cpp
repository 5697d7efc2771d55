/*
 * Qt Test suite for the program's date text, connect-string parsing and quoting, and database
 * connection layer, run against SQLite files and, where a server is set up, MariaDB. Each slot
 * opens its own database, usually through openEngine. init sets up the fixture, and cleanup drops
 * any database tdb made and then tears the fixture down, so no state passes from one test to the
 * next. Data-driven slots pair with a _data slot, and addEngines gives one row per engine to the
 * slots that run on both. initTestCase writes the ODBC ini files and points the environment at
 * them before any test slot runs. Several MariaDB tests start a second connection or a thread on
 * the same database to hold locks or take keys, and poll the server's process list to time their
 * steps.
 */
#include "common/DateText.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <ctime>
#include <thread>

namespace {

// SHA-256 of the file's whole content, or an empty array if it cannot be opened; comparing a hash
// taken before a failed open with one taken after shows whether the file was changed.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestDbConnection : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Makes the per-test databases that openEngine uses; cleanup drops whatever it made after each
    // test.
    TestDatabase tdb{"mv_conn_"};

    // An empty database on the engine, with a small Tickets table.
    DbConnectionPtr openEngine(const QString& engine)
    {
        // Any engine name other than "sqlite" picks MariaDB; tdb creates the empty database and
        // open returns a live connection to it.
        DbConnectionPtr conn = DbConnection::open(
            tdb.createEmpty(engine == "sqlite" ? TestDatabase::SQLite : TestDatabase::MariaDB, fx));
        // IsBeta is NOT NULL with a default, so an insert that leaves it out works, while an
        // explicit NULL fails, as the null-in-required-field error row expects.
        conn->execute("CREATE TABLE Tickets (TicketID INT NOT NULL PRIMARY KEY, OpenDate DATETIME, "
                      "IsBeta SMALLINT NOT NULL DEFAULT 0, Description VARCHAR(200))");
        return conn;
    }

    // A MariaDB database with ticket 5 and log entry 1; another copy (`holder`) keeps ticket 5 changed
    // in an open transaction. The returned connection waits at most `lockWaitSeconds` for a row.
    DbConnectionPtr openWithTicketHeld(DbConnectionPtr& holder, int lockWaitSeconds)
    {
        auto conn = openEngine("mariadb");
        conn->execute("CREATE TABLE Log (N INT NOT NULL PRIMARY KEY, Ticket INT)");
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (5)");
        conn->execute("INSERT INTO Log (N, Ticket) VALUES (1, 5)");
        // The time-out is set on this session only, so it bounds how long conn waits for holder's
        // lock, not the other way round.
        conn->execute("SET SESSION innodb_lock_wait_timeout = " + QString::number(lockWaitSeconds));
        // A second connection from the same connect string is a separate server session, so its
        // open transaction holds the row lock against conn.
        holder = DbConnection::open(conn->connectString());
        holder->beginTrans();
        // Holder's transaction is still open on return; the caller must commit it to release
        // ticket 5.
        holder->execute("UPDATE Tickets SET Description = 'theirs' WHERE TicketID = 5");
        return conn;
    }

    void addEngines()
    {
        // Slots that use these rows call MARVOLAN_REQUIRE_MARIADB on the mariadb row before
        // touching the server.
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
    }

    // Holds both ini files and the ODBC test's database file for the whole run.
    QTemporaryDir odbcDir;
    // Path of the SQLite3 ODBC driver; when it is empty the ODBC test is skipped.
    QString odbcDriver;

private slots:
    void initTestCase()
    {
        // unixODBC reads where its ini files are once per process: set them up before any ODBC call
        QVERIFY(odbcDir.isValid());
        odbcDriver = TestDatabase::sqliteOdbcDriver();
        QFile inst(odbcDir.filePath("odbcinst.ini"));
        QVERIFY(inst.open(QIODevice::WriteOnly));
        // The driver section names the driver library; the data source written next refers to this
        // section by name.
        inst.write(QString("[MarvolanSQLite3]\nDescription=SQLite3\nDriver=%1\n").arg(odbcDriver).toUtf8());
        inst.close();
        QFile ini(odbcDir.filePath("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The data source points at odbc.db in the same temporary folder, which
        // fileDataSourceThroughOdbcIsRefused fills with a table before trying it.
        ini.write(QString("[MarvolanTest]\nDriver=MarvolanSQLite3\nDatabase=%1\n")
                      .arg(odbcDir.filePath("odbc.db"))
                      .toUtf8());
        ini.close();
        // ODBCSYSINI names the folder holding odbcinst.ini and ODBCINI the data-source file, so
        // the driver manager reads the files written here.
        qputenv("ODBCSYSINI", odbcDir.path().toUtf8());
        qputenv("ODBCINI", odbcDir.filePath("odbc.ini").toUtf8());
    }

    void init() { fx.setUp(); }
    void cleanup()
    {
        // Drops any database tdb made during this test, then tears down what init set up.
        tdb.drop();
        fx.tearDown();
    }

    void typedDatesAreReadMonthFirst_data()
    {
        // Rows show the read is month first: 01/31/2011 is January 31 while 31/01/2011 fails.
        // Two-digit years split between 29 and 30, so 3/4/29 is 2029 and 3/4/30 is 1930.
        // Impossible dates, three-digit years, words and empty text give an invalid QDateTime, and
        // the storage form is accepted too.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime none;
        QTest::newRow("full") << "01/31/2011" << QDateTime(QDate(2011, 1, 31), QTime(0, 0));
        QTest::newRow("short parts") << "2/1/2011" << QDateTime(QDate(2011, 2, 1), QTime(0, 0));
        QTest::newRow("with time") << "02/01/2011 13:05" << QDateTime(QDate(2011, 2, 1), QTime(13, 5));
        QTest::newRow("pm") << "2/1/2011 1:05:09 PM" << QDateTime(QDate(2011, 2, 1), QTime(13, 5, 9));
        QTest::newRow("midnight am") << "2/1/2011 12:00 AM" << QDateTime(QDate(2011, 2, 1), QTime(0, 0));
        QTest::newRow("two digits recent") << "3/4/29" << QDateTime(QDate(2029, 3, 4), QTime(0, 0));
        QTest::newRow("two digits old") << "3/4/30" << QDateTime(QDate(1930, 3, 4), QTime(0, 0));
        QTest::newRow("storage form")
            << "2011-01-31 14:05:09" << QDateTime(QDate(2011, 1, 31), QTime(14, 5, 9));
        QTest::newRow("day first is no date") << "31/01/2011" << none;
        QTest::newRow("february 30") << "02/30/2011" << none;
        QTest::newRow("three digit year") << "1/1/201" << none;
        QTest::newRow("text") << "soon" << none;
        QTest::newRow("empty") << "" << none;
    }

    void typedDatesAreReadMonthFirst()
    {
        QFETCH(QString, typed);
        QFETCH(QDateTime, expected);
        QCOMPARE(DateText::parse(typed), expected);
        // Only for valid results: the display form must be two-digit month and day with a
        // four-digit year, and storing then reading back must give the same value.
        if (expected.isValid()) {
            QCOMPARE(DateText::toDisplay(expected), expected.toString("MM/dd/yyyy"));
            QCOMPARE(DateText::fromStorage(DateText::toStorage(expected)), expected);
        }
    }

    void storageFormIsReadExactly_data()
    {
        // Storage text must be exactly yyyy-MM-dd HH:mm:ss with real calendar values; February 29
        // of 2025, month 13, day 0, year 0, hour 24, minute or second 60, a digit of another
        // script, a missing time, a T separator, a sign and empty text all read as invalid.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDateTime>("expected");
        const QDateTime none;
        QTest::newRow("plain") << "2011-01-31 14:05:09" << QDateTime(QDate(2011, 1, 31), QTime(14, 5, 9));
        QTest::newRow("midnight") << "2026-03-02 00:00:00" << QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        QTest::newRow("last second of a year")
            << "1999-12-31 23:59:59" << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59));
        QTest::newRow("zero date") << "1899-12-30 00:00:00" << DateText::zeroDate();
        QTest::newRow("leap day") << "2024-02-29 12:00:00" << QDateTime(QDate(2024, 2, 29), QTime(12, 0));
        QTest::newRow("last day there is")
            << "9999-12-31 23:59:59" << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
        QTest::newRow("february 29 of a common year") << "2025-02-29 12:00:00" << none;
        QTest::newRow("month 13") << "2025-13-01 00:00:00" << none;
        QTest::newRow("day 0") << "2025-01-00 00:00:00" << none;
        QTest::newRow("year 0") << "0000-01-01 00:00:00" << none;
        QTest::newRow("hour 24") << "2025-01-01 24:00:00" << none;
        QTest::newRow("minute 60") << "2025-01-01 10:60:00" << none;
        QTest::newRow("second 60") << "2025-01-01 10:00:60" << none;
        QTest::newRow("digit of another script")
            << QString("202") + QChar(0x0661) + "-01-01 10:00:00" << none;
        QTest::newRow("date alone") << "2025-01-01" << none;
        QTest::newRow("T between") << "2025-01-01T10:00:00" << none;
        QTest::newRow("sign") << "-025-01-01 10:00:00" << none;
        QTest::newRow("empty") << "" << none;
    }

    void storageFormIsReadExactly()
    {
        QFETCH(QString, stored);
        QFETCH(QDateTime, expected);
        const QDateTime read = DateText::fromStorage(stored);
        QCOMPARE(read, expected);
        QCOMPARE(read.isValid(), expected.isValid());
        if (expected.isValid()) {
            // A valid read is in local time, and writing it back must give the exact input text,
            // so every accepted string survives a read and write unchanged.
            QCOMPARE(read.timeSpec(), Qt::LocalTime);
            QCOMPARE(DateText::toStorage(read), stored);
        }
    }

    // The stored form is written as Qt's own format writes it, years of other than four digits too.
    void storageFormIsWrittenAsQtWritesIt_data()
    {
        // Rows go outside the four-digit year range (999, 10000, year -5) and include
        // milliseconds, a UTC value and an invalid one; the expected text in each case is whatever
        // Qt's own format gives.
        QTest::addColumn<QDateTime>("value");
        QTest::newRow("plain") << QDateTime(QDate(2011, 1, 31), QTime(14, 5, 9));
        QTest::newRow("midnight") << QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        QTest::newRow("milliseconds dropped") << QDateTime(QDate(2026, 3, 2), QTime(23, 59, 59, 999));
        QTest::newRow("zero date") << DateText::zeroDate();
        QTest::newRow("first four-digit year") << QDateTime(QDate(1000, 1, 1), QTime(1, 2, 3));
        QTest::newRow("last day there is") << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59));
        QTest::newRow("three-digit year") << QDateTime(QDate(999, 12, 31), QTime(8, 0));
        QTest::newRow("five-digit year") << QDateTime(QDate(10000, 1, 1), QTime(8, 0));
        QTest::newRow("before year 1") << QDateTime(QDate(-5, 6, 7), QTime(8, 0));
        QTest::newRow("universal time") << QDateTime(QDate(2020, 7, 1), QTime(22, 30), Qt::UTC);
        QTest::newRow("invalid") << QDateTime();
    }

    void storageFormIsWrittenAsQtWritesIt()
    {
        QFETCH(QDateTime, value);
        // An invalid value expects a null QString; the second check requires null rather than
        // merely empty.
        const QString expected = value.isValid() ? value.toString("yyyy-MM-dd HH:mm:ss") : QString();
        QCOMPARE(DateText::toStorage(value), expected);
        QCOMPARE(DateText::toStorage(value).isNull(), !value.isValid());
    }

    // A local time the clock skips or repeats reads as Qt's own parse reads it.
    void storageFormAcrossClockChanges()
    {
        // TZ is saved together with whether it was set at all, so the guard can restore or unset
        // it and rerun tzset even when a check fails part way.
        const QByteArray before = qgetenv("TZ");
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        auto restore = qScopeGuard([&] {
            if (hadZone)
                qputenv("TZ", before);
            else
                qunsetenv("TZ");
            tzset();
        });
        for (const char* zone : {"Europe/Berlin", "America/New_York", "Australia/Lord_Howe"}) {
            qputenv("TZ", zone);
            // tzset makes the C library's local-time conversion follow the new zone before any
            // value is read; each of the six times is checked in every zone.
            tzset();
            for (const char* stored : {"2025-03-30 02:30:00", "2025-10-26 02:30:00", "2025-03-09 02:30:00",
                                       "2025-11-02 01:30:00", "2025-04-06 01:45:00", "2025-10-05 02:15:00"}) {
                // Qt's own parse in the current zone is the reference the program's read must
                // agree with.
                const QDateTime qt = QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss");
                const QDateTime read = DateText::fromStorage(stored);
                // Equality alone is not enough: validity must agree and, for a valid value, the
                // offset from UTC must match, so a repeated hour resolves to the same side as Qt's
                // parse.
                QVERIFY2(read == qt && read.isValid() == qt.isValid() &&
                             (!qt.isValid() || read.offsetFromUtc() == qt.offsetFromUtc()),
                         qPrintable(QString("%1 in %2").arg(stored, zone)));
            }
        }
    }

    void zeroDate()
    {
        // The zero date is stored as midnight of 1899-12-30, typing 12/30/1899 gives a value
        // isZero recognizes, and toDisplay also takes a plain QDate.
        QCOMPARE(DateText::toStorage(DateText::zeroDate()), QString("1899-12-30 00:00:00"));
        QVERIFY(DateText::isZero(DateText::parse("12/30/1899")));
        QCOMPARE(DateText::toDisplay(QDate(2011, 7, 1)), QString("07/01/2011"));
    }

    void connectStringItems_data()
    {
        // Rows show itemValue matches keys in any case and with or without the trailing '=',
        // unwraps double quotes where a doubled quote is one quote, unwraps braces where a doubled
        // closing brace is one brace, and gives empty text for an absent key.
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "Provider=x;Data Source=/a/b.mdb;Mode=ReadWrite"
                               << "Data Source="
                               << "/a/b.mdb";
        QTest::newRow("any case") << "DRIVER={SQL Server};SERVER=h;"
                                  << "server"
                                  << "h";
        QTest::newRow("double quoted") << "Data Source=\"/a;b/\"\"c\"\".mdb\";Mode=ReadWrite"
                                       << "Data Source"
                                       << "/a;b/\"c\".mdb";
        QTest::newRow("braced") << "UID=u;PWD={p;w}}d};OPTION=1"
                                << "PWD="
                                << "p;w}d";
        QTest::newRow("missing") << "Provider=MSDAORA.1;User ID=u"
                                 << "UID="
                                 << "";
    }

    void connectStringItems()
    {
        QFETCH(QString, connect);
        QFETCH(QString, key);
        // QTEST fetches the expected value column by name, so the result is compared without a
        // separate QFETCH.
        QTEST(ConnectionAdapter::itemValue(connect, key), "value");
    }

    void quotingRoundTrips_data()
    {
        // Values hold separators, braces, quotes, a leading quote or brace, and blanks at both
        // ends, each of which the quoting must preserve.
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "plain";
        QTest::newRow("semicolon") << "a;b";
        QTest::newRow("braces") << "{x}}";
        QTest::newRow("quotes and semicolon") << "say \"hi\";";
        // a leading quote alone would open a quoted value
        QTest::newRow("leading quote") << "\"lead";
        QTest::newRow("quoted word") << "\"word\"";
        QTest::newRow("leading brace") << "{open";
        QTest::newRow("blanks around") << " pad ";
    }
    void quotingRoundTrips()
    {
        QFETCH(QString, value);
        // Each value is quoted in both the ODBC and the non-ODBC syntax and placed between two
        // plain items; B must read back exactly, and C must still read 2, showing the quoting did
        // not swallow the next item.
        for (bool odbc : {true, false}) {
            const QString cs = "A=1;B=" + ConnectionAdapter::quoteValue(value, odbc) + ";C=2";
            // itemValue throws AppError on text it cannot parse, so the catch turns that into a
            // failure that shows the connect string.
            try {
                QCOMPARE(ConnectionAdapter::itemValue(cs, "B"), value);
                QCOMPARE(ConnectionAdapter::itemValue(cs, "C"), QString("2"));
            } catch (const AppError& e) {
                QFAIL(qPrintable(cs + ": " + e.text));
            }
        }
        // masked must leave the password value out of the text it returns.
        QVERIFY(!ConnectionAdapter::masked("UID=u;PWD=secret;X=1").contains("secret"));
    }

    void opensSqliteFileWithQuotedPath()
    {
        // The file name holds a semicolon and a blank, so sqliteConnectString must quote the path
        // for open to find the file.
        const QString path = fx.path("dir;with semicolon.mdb");
        QVERIFY(TestDatabase::createSqliteFile(path));
        auto conn = DbConnection::open(DatabaseSetup::sqliteConnectString(path));
        QVERIFY(conn->isOpen());
        QCOMPARE(conn->engine(), DbEngine::SQLite);
        // In delete journal mode SQLite removes its rollback journal after each transaction, so no
        // extra file stays beside the database.
        QCOMPARE(conn->scalar("PRAGMA journal_mode").toString(), QString("delete"));
        // scratch tables of large joins and sorts stay in memory (2 = MEMORY)
        QCOMPARE(conn->scalar("PRAGMA temp_store").toInt(), 2);
        conn->close();
        QVERIFY(!conn->isOpen());
        // the Jet password item is read and has no effect on the file
        auto withPassword =
            DbConnection::open("Provider=Microsoft.Jet.OLEDB.3.51;Persist Security Info=False;"
                               "Data Source=" +
                               ConnectionAdapter::quoteValue(path, false) +
                               ";JET OLEDB:Database Password=secret;Mode=ReadWrite");
        // The password item is accepted while the file, made without one, still opens; the path is
        // quoted in the non-ODBC syntax.
        QVERIFY(withPassword->isOpen());
    }

    void badFileInputFailsAndCreatesNothing_data()
    {
        // file names what must not exist after the failure; with the unquoted semicolon the value
        // ends at the semicolon, which is why the row checks for a file named a.
        QTest::addColumn<QString>("connectTemplate"); // %1 = program directory
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("words");
        QTest::newRow("missing file")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1missing.mdb;Mode=ReadWrite"
            << "missing.mdb" << int(ErrNo::CannotOpenDatabase) << "Could not find file";
        QTest::newRow("missing folder")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1nowhere/x.mdb;Mode=ReadWrite"
            << "nowhere/x.mdb" << int(ErrNo::CannotOpenDatabase) << "Could not find file";
        QTest::newRow("semicolon not quoted")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1a;b.mdb;Mode=ReadWrite"
            << "a" << int(ErrNo::CannotOpenDatabase) << "must be quoted";
        QTest::newRow("unclosed quote")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"%1a.mdb;Mode=ReadWrite"
            << "a.mdb" << int(ErrNo::CannotOpenDatabase) << "closing quote";
        QTest::newRow("sql server") << "UID=;PWD=;DRIVER={SQL Server};SERVER=s;DATABASE=%1x;"
                                    << "x" << int(ErrNo::ProviderNotSupported) << "not currently supported";
        QTest::newRow("oracle")
            << "Provider=MSDAORA.1;Password=;User ID=;Data Source=%1x;Persist Security Info=True"
            << "x" << int(ErrNo::ProviderNotSupported) << "not currently supported";
    }

    void badFileInputFailsAndCreatesNothing()
    {
        QFETCH(QString, connectTemplate);
        QFETCH(QString, file);
        QFETCH(int, number);
        QFETCH(QString, words);
        try {
            // open must throw for every row; returning means the bad input was accepted.
            DbConnection::open(connectTemplate.arg(fx.programDir()));
            QFAIL("opened");
        } catch (const AppError& e) {
            QCOMPARE(e.number, number);
            QVERIFY2(e.text.contains(words), qPrintable(e.text));
        }
        // No file may exist at the parsed path, and no Qt database connection name may be left
        // registered after the failure.
        QVERIFY(!QFile::exists(fx.path(file)));
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    }

    void corruptFileIsRefusedAndLeftAlone()
    {
        const QString path = fx.path("corrupt.mdb");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' lack the SQLite file header, so opening must fail with
        // CannotOpenDatabase.
        f.write(QByteArray(4096, 'x'));
        f.close();
        const QByteArray before = fileHash(path);
        try {
            DbConnection::open(DatabaseSetup::sqliteConnectString(path));
            QFAIL("opened");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::CannotOpenDatabase));
            QVERIFY2(e.text.contains("not a valid database"), qPrintable(e.text));
        }
        // The hash must match and no rollback journal may appear, so the refused open wrote
        // nothing to or beside the file.
        QCOMPARE(fileHash(path), before);
        QVERIFY(!QFile::exists(path + "-journal"));
    }

    void serverFailuresAreClear_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("unknown database") << "database";
        QTest::newRow("closed port") << "port";
    }

    void serverFailuresAreClear()
    {
        QFETCH(QString, what);
        MARVOLAN_REQUIRE_MARIADB();
        const auto m = *TestFixture::mariadb();
        QString cs;
        if (what == "password") {
            // The wrong password holds a semicolon; the error text must contain neither it nor the
            // real password.
            cs = DatabaseSetup::mysqlConnectString(m.host, m.port, "", m.user, "wrong;password");
        } else if (what == "database") {
            cs = DatabaseSetup::mysqlConnectString(m.host, m.port, "mv_no_such_database", m.user, m.password);
        } else {
            QTcpServer probe; // a port nobody listens on
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            // The port comes from a listen and is freed at once, so nothing listens on it when
            // open tries it.
            const int port = probe.serverPort();
            probe.close();
            cs = DatabaseSetup::mysqlConnectString(m.host, port, "", m.user, m.password);
        }
        QElapsedTimer timer;
        timer.start();
        try {
            // Whatever the cause of the failure, the whole attempt must end within 10 s, as the
            // timer checks afterwards.
            DbConnection::open(cs, 3);
            QFAIL("opened");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::CannotOpenDatabase));
            QVERIFY2(e.text.startsWith("Could not connect"), qPrintable(e.text));
            QVERIFY(!e.text.contains("wrong;password"));
            QVERIFY(!e.text.contains(m.password));
        }
        QVERIFY(timer.elapsed() < 10000);
        QCOMPARE(QSqlDatabase::connectionNames().size(), 0);
    }

    // A file database offered through the SQLite3 ODBC driver is refused (the program opens its files
    // directly), and the file is left as it was; an unknown data source is refused too.
    void fileDataSourceThroughOdbcIsRefused()
    {
        if (odbcDriver.isEmpty())
            QSKIP("the SQLite3 ODBC driver is not installed");
        const QString dbPath = odbcDir.filePath("odbc.db");
        // Any odbc.db left by an earlier run is removed, so the file holds just the one row made
        // here.
        QFile::remove(dbPath);
        QVERIFY(TestDatabase::createSqliteFile(dbPath));
        {
            // Scoped in its own block so the direct connection is dropped before the DSN attempt.
            auto direct = DbConnection::open(DatabaseSetup::sqliteConnectString(dbPath));
            direct->execute("CREATE TABLE Tickets (TicketID INTEGER PRIMARY KEY, Description TEXT)");
            direct->execute("INSERT INTO Tickets VALUES (?, ?)", {1, "from odbc"});
        }
        try {
            // The DSN resolves through the ini files written in initTestCase to the SQLite3 driver
            // and this same file, and open must refuse it with ProviderNotSupported.
            DbConnection::open("DSN=MarvolanTest");
            QFAIL("opened");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ProviderNotSupported));
            QVERIFY2(e.text.contains("Open the file directly"), qPrintable(e.text));
        }
        // Reading the row count directly afterward shows the refused attempt left the file's data
        // as it was.
        QCOMPARE(DbConnection::open(DatabaseSetup::sqliteConnectString(dbPath))
                     ->scalar("SELECT COUNT(*) FROM Tickets")
                     .toInt(),
                 1);
        try {
            // A DSN named in no ini file gets the same error number.
            DbConnection::open("DSN=NoSuchSource");
            QFAIL("opened");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ProviderNotSupported));
        }
    }

    void valuesAreStoredInTheProgramsForm_data() { addEngines(); }
    void valuesAreStoredInTheProgramsForm()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        const QDateTime opened(QDate(2011, 1, 31), QTime(14, 5, 9));
        // Text with a quote, semicolon, brackets and the word TRUE must pass as a bound value
        // untouched; execute returns the affected row count, 1.
        QCOMPARE(
            conn->execute("INSERT INTO Tickets (TicketID, OpenDate, IsBeta, Description) VALUES (?, ?, ?, ?)",
                          {1, opened, true, "It's; [odd] TRUE & text"}),
            1);
        conn->execute("INSERT INTO Tickets (TicketID, OpenDate, IsBeta) VALUES (?, ?, ?)",
                      {2, DateText::zeroDate(), false});
        QCOMPARE(conn->scalar("SELECT OpenDate FROM Tickets WHERE TicketID = 1").toDateTime(), opened);
        // A stored true reads back as -1, and the WHERE clause's TRUE on the next line matches
        // that stored value.
        QCOMPARE(conn->scalar("SELECT IsBeta FROM Tickets WHERE TicketID = 1").toInt(), -1);
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE IsBeta = TRUE").toString(),
                 QString("It's; [odd] TRUE & text"));
        // The #12/30/1899# date literal must match the zero date stored for ticket 2 on both
        // engines.
        QCOMPARE(conn->scalar("SELECT TicketID FROM Tickets WHERE OpenDate = #12/30/1899#").toInt(), 2);
        // query gives the engine's raw value; on SQLite the date sits in the file as text in the
        // storage form.
        QSqlQuery raw = conn->query("SELECT OpenDate FROM Tickets WHERE TicketID = ?", {1});
        QVERIFY(raw.next());
        if (engine == "sqlite")
            QCOMPARE(raw.value(0).toString(), QString("2011-01-31 14:05:09"));
        // scalar gives an invalid QVariant both when no row matches (ticket 99) and when the value
        // is NULL (ticket 2 has no Description).
        QVERIFY(!conn->scalar("SELECT Description FROM Tickets WHERE TicketID = ?", {99}).isValid());
        QVERIFY(!conn->scalar("SELECT Description FROM Tickets WHERE TicketID = ?", {2}).isValid());
    }

    void engineErrorsGetTheProgramsNumbers_data()
    {
        // Every failure runs on both engines, and both must report the same program number for it,
        // whatever code the engine itself gives.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("number");
        for (const char* e : {"sqlite", "mariadb"}) {
            QTest::addRow("%s duplicate key", e) << e << "INSERT INTO Tickets (TicketID) VALUES (1)" << 3022;
            QTest::addRow("%s no such table", e) << e << "SELECT * FROM NoSuchTable" << 3078;
            QTest::addRow("%s no such column", e) << e << "SELECT NoSuchColumn FROM Tickets" << 3061;
            QTest::addRow("%s null in a required field", e)
                << e << "INSERT INTO Tickets (TicketID, IsBeta) VALUES (2, NULL)" << 3314;
        }
    }

    void engineErrorsGetTheProgramsNumbers()
    {
        QFETCH(QString, engine);
        QFETCH(QString, sql);
        QFETCH(int, number);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        // Ticket 1 goes in first so the duplicate-key row has a key to collide with; the other
        // rows fail regardless of it.
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (1)");
        try {
            conn->execute(sql);
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.number, number);
        }
    }

    void transactionsCommitAndRollBack_data() { addEngines(); }
    void transactionsCommitAndRollBack()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        conn->beginTrans();
        QVERIFY(conn->inTransaction());
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (1)");
        // Rolling back must both discard the insert and end the transaction, as the next two
        // checks show.
        conn->rollbackTrans();
        QVERIFY(!conn->inTransaction());
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 0);
        conn->beginTrans();
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (1)");
        conn->commitTrans();
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 1);
        try {
            // A commit with no transaction open must fail with 3034 rather than be ignored.
            conn->commitTrans();
            QFAIL("committed without a transaction");
        } catch (const AppError& e) {
            QCOMPARE(e.number, 3034);
        }
    }

    void writeHeldByAnotherCopyIsLocked_data() { addEngines(); }
    void writeHeldByAnotherCopyIsLocked()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (1)");
        // A second connection to the same database, standing in for another copy of the program.
        auto other = DbConnection::open(conn->connectString());
        // a short wait keeps the test quick; the program waits 10 s (SQLite) or the server's time-out
        if (engine == "sqlite")
            other->execute("PRAGMA busy_timeout = 200");
        else
            other->execute("SET SESSION innodb_lock_wait_timeout = 1");
        // conn's open transaction keeps row 1 changed, so other's update must wait, then give up
        // after its short wait.
        conn->beginTrans();
        conn->execute("UPDATE Tickets SET Description = 'mine' WHERE TicketID = 1");
        try {
            other->writeTransaction(
                [&] { other->execute("UPDATE Tickets SET Description = 'theirs' WHERE TicketID = 1"); });
            QFAIL("wrote over a held row");
        } catch (const AppError& e) {
            // The wait ends in RecordLocked, and writeTransaction does not retry it.
            QCOMPARE(e.number, int(ErrNo::RecordLocked));
        }
        // The failed write leaves no transaction open on other.
        QVERIFY(!other->inTransaction());
        conn->commitTrans();
        // After conn commits, other reads conn's value, so its own update never took effect.
        QCOMPARE(other->scalar("SELECT Description FROM Tickets WHERE TicketID = 1").toString(),
                 QString("mine"));
    }

    // Writes on a file run on SQLite's own handle: each value is stored as the driver stores it, and
    // what the driver refuses stays refused.
    void fileWritesStoreWhatTheDriverStores_data()
    {
        // Rows cover nulls of several types, invalid date and time values, text beyond Latin,
        // integers past 32 bits, an unsigned value, both booleans, a double, bytes with an
        // embedded zero, dates and times, and a QChar.
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("null bytes") << QVariant(QByteArray());
        QTest::newRow("invalid date and time") << QVariant(QDateTime());
        QTest::newRow("null date") << QVariant(QDate());
        QTest::newRow("invalid time") << QVariant(QTime());
        QTest::newRow("empty text") << QVariant(QString(""));
        QTest::newRow("text beyond Latin") << QVariant(QString::fromUtf8("Zoë · Ångström · 東京 · 😀"));
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("large") << QVariant(qlonglong(1) << 40);
        QTest::newRow("unsigned") << QVariant(4000000000u);
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("double") << QVariant(2.5);
        QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3));
        QTest::newRow("date and time") << QVariant(QDateTime(QDate(2011, 1, 31), QTime(14, 5, 9)));
        QTest::newRow("date") << QVariant(QDate(2011, 1, 31));
        QTest::newRow("time") << QVariant(QTime(8, 30));
        QTest::newRow("other") << QVariant(QChar(u'x'));
    }
    void fileWritesStoreWhatTheDriverStores()
    {
        QFETCH(QVariant, value);
        auto conn = openEngine("sqlite");
        // V has no declared type, so SQLite keeps whatever storage class each value arrives with
        // and typeof reports it.
        conn->execute("CREATE TABLE Bound (N INT NOT NULL PRIMARY KEY, V)");
        // Row 1 goes through the program's execute.
        conn->execute("INSERT INTO Bound (N, V) VALUES (?, ?)", {1, value});
        QSqlQuery driver(conn->database());
        QVERIFY(driver.prepare("INSERT INTO Bound (N, V) VALUES (?, ?)"));
        driver.addBindValue(2);
        // Row 2 binds the same value through Qt's driver after toEngine converts it, giving the
        // reference form.
        driver.addBindValue(conn->toEngine(value));
        QVERIFY2(driver.exec(), qPrintable(driver.lastError().text()));
        // finish releases the driver's statement before the read starts.
        driver.finish();
        QSqlQuery read = conn->query("SELECT typeof(V), quote(V) FROM Bound ORDER BY N");
        QVERIFY(read.next());
        // typeof and quote together fix both the storage class and the exact value; the two rows
        // must print the same.
        const QString mine = read.value(0).toString() + ' ' + read.value(1).toString();
        QVERIFY(read.next());
        QCOMPARE(mine, read.value(0).toString() + ' ' + read.value(1).toString());
        read.finish();
    }

    void fileStatementsKeepTheDriversRulesAndLetTheFileGo()
    {
        auto conn = openEngine("sqlite");
        // The database file's path, read back from the connection's own connect string.
        const QString file =
            ConnectionAdapter::itemValue(conn->connectString(), QStringLiteral("Data Source"));
        // More than one statement, or too few values: refused as the driver refuses them.
        for (const auto& [sql, binds] : QList<QPair<QString, QVariantList>>{
                 {"INSERT INTO Tickets (TicketID) VALUES (1); INSERT INTO Tickets (TicketID) VALUES (2)", {}},
                 {"INSERT INTO Tickets (TicketID, Description) VALUES (?, ?)", {3}}}) {
            QVERIFY_THROWS_EXCEPTION(AppError, conn->execute(sql, binds));
            // The count stays 0 after each refusal, so not even the first of the two statements
            // ran.
            QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 0);
        }
        // A failed write leaves the statement ready for the next run.
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {1});
        QVERIFY_THROWS_EXCEPTION(AppError, conn->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {1}));
        // After the failed duplicate, the same SQL with a new key inserts one row.
        QCOMPARE(conn->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {2}), 1);
        conn->beginTrans();
        conn->execute("UPDATE Tickets SET Description = ? WHERE TicketID = ?", {"kept", 2});
        conn->commitTrans();
        // Closed with its statements finalized: SQLite closes the file, which nothing here holds open.
        const auto descriptorsOfFile = [&] {
            // Counts this process's open descriptors whose /proc/self/fd link points at the
            // database file, which ties the check to Linux.
            const QString canonical = QFileInfo(file).canonicalFilePath();
            int n = 0;
            for (const QFileInfo& fd : QDir("/proc/self/fd").entryInfoList(QDir::System | QDir::Files))
                n += fd.symLinkTarget() == canonical;
            return n;
        };
        // Before close the connection must hold the file, so the check after close tests something
        // and is not always zero.
        QVERIFY(descriptorsOfFile() > 0);
        conn->close();
        QCOMPARE(descriptorsOfFile(), 0);
        // Reopening from the same connect string shows the committed update reached the file.
        auto again = DbConnection::open(conn->connectString());
        QCOMPARE(again->scalar("SELECT Description FROM Tickets WHERE TicketID = 2").toString(),
                 QString("kept"));
    }

    void keysAreDrawnInsideTheWrite_data() { addEngines(); }
    void keysAreDrawnInsideTheWrite()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        // drawKey needs an open transaction and throws without one.
        try {
            conn->drawKey("Tickets", "TicketID");
            QFAIL("drawn outside a transaction");
        } catch (const AppError&) {
        }
        conn->beginTrans();
        // On the empty table the draw gives the third argument, 100; drawing inserts nothing, so
        // after 41 is inserted the next draw is 41 + 1 = 42.
        QCOMPARE(conn->drawKey("Tickets", "TicketID", 100), qint64(100));
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {41});
        QCOMPARE(conn->drawKey("Tickets", "TicketID"), qint64(42));
        // A table name carrying SQL text is refused instead of being placed in the query.
        QVERIFY_THROWS_EXCEPTION(AppError, conn->drawKey("Tickets; DROP TABLE Tickets", "TicketID"));
        conn->commitTrans();
    }

    // Another copy draws while this one holds the last key, and this one adds the next key while the other
    // waits: the other must get the number after the added key, not after the key it waited on.
    void keyDrawAfterAWaitSeesTheNewLastKey()
    {
        MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine("mariadb");
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (5)");
        conn->beginTrans();
        // 5 is the largest key, so the draw gives 6; conn's transaction stays open over it while
        // the thread draws.
        const qint64 mine = conn->drawKey("Tickets", "TicketID");
        QCOMPARE(mine, qint64(6));

        // -1 means still running, 0 means failed, any other value is the key the thread saved;
        // failure is read only after join.
        std::atomic<qint64> theirs{-1};
        QString failure;
        const QString cs = conn->connectString();
        // The thread opens its own connection so it is a separate server session that can wait on
        // conn.
        std::thread otherCopy([&] {
            try {
                auto other = DbConnection::open(cs);
                other->beginTrans();
                const qint64 key = other->drawKey("Tickets", "TicketID");
                other->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {key});
                other->commitTrans();
                theirs = key;
            } catch (const AppError& e) {
                failure = e.text;
                theirs = 0;
            }
        });
        // The other copy's draw has been running for a while: it waits for this one's lock.
        QElapsedTimer waited;
        waited.start();
        // Waits until another session on this database has a statement running longer than 300 ms,
        // a sign the thread's draw is blocked, or the thread has ended, or 10 s have passed.
        while (theirs < 0 && waited.elapsed() < 10000 &&
               conn->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> "
                            "CONNECTION_ID() AND INFO IS NOT NULL AND TIME_MS > 300",
                            {tdb.databaseName()})
                       .toInt() == 0)
            QThread::msleep(20);
        // Inserting 6 only now means the thread's draw, once released, must see 6 and give 7.
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (?)", {mine});
        conn->commitTrans();
        otherCopy.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(qint64(theirs), qint64(7));
        // Rows 5, 6 and 7.
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
    }

    // Only a transaction's first draw takes a place among the drawers. A later draw locks nothing, so a copy
    // holding a row of that table (here the only one) is not waited for; a number another copy takes past
    // the queue in the meantime runs the write again with the next one.
    void laterDrawLocksNothingAndItsDuplicateIsRedrawn()
    {
        MARVOLAN_REQUIRE_MARIADB();
        DbConnectionPtr other;
        // Ticket 5 is held by other's open transaction, and conn waits at most 1 s for a row lock.
        auto conn = openWithTicketHeld(other, 1);
        // A third session that inserts without a transaction, taking a number outside the drawers'
        // queue.
        auto typed = DbConnection::open(conn->connectString());

        QList<qint64> drawn;
        conn->writeTransaction([&] {
            // The first draw, on Log, gives 2 and is the transaction's place among drawers; the
            // Tickets draw after it takes no lock, so it does not wait on the held ticket 5 and
            // gives 6.
            const qint64 n = conn->drawKey("Log", "N");
            const qint64 ticket = conn->drawKey("Tickets", "TicketID");
            drawn << ticket;
            // On the first run only, typed saves 6 first, so conn's insert of 6 is a duplicate key
            // and writeTransaction runs the block again, where the Tickets draw gives 7.
            if (drawn.size() == 1)
                typed->execute("INSERT INTO Tickets (TicketID, Description) VALUES (?, 'typed')", {ticket});
            conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (?, 'mine')", {ticket});
            conn->execute("INSERT INTO Log (N, Ticket) VALUES (?, ?)", {n, ticket});
        });
        // Ticket 5 is released only after the write, so the write finished without waiting for it.
        other->commitTrans();
        QCOMPARE(drawn, (QList<qint64>{6, 7}));
        QCOMPARE(conn->scalar("SELECT TicketID FROM Tickets WHERE Description = 'mine'").toInt(), 7);
        QCOMPARE(conn->scalar("SELECT TicketID FROM Tickets WHERE Description = 'typed'").toInt(), 6);
        // The first run's Log row with N 2 was rolled back; the one kept comes from the second run
        // and points at ticket 7.
        QCOMPARE(conn->scalar("SELECT Ticket FROM Log WHERE N = 2").toInt(), 7);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Log").toInt(), 2);
    }

    // Keyed rows: keys drawn as the largest plus one, rows inserted with them (a key plus an offset), the
    // write committed; inside a larger write nothing is committed before that one is.
    void keyedRowsAreInsertedAndCommitted_data() { addEngines(); }
    void keyedRowsAreInsertedAndCommitted()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        // Log is seeded with N 7 so its draw has a largest key to add one to.
        conn->execute("CREATE TABLE Log (N INT NOT NULL PRIMARY KEY, Ticket INT, Note VARCHAR(50))");
        conn->execute("INSERT INTO Log (N, Ticket, Note) VALUES (7, 0, 'seed')");
        const QString text = "it's \"quoted\"; ? \\ \u00e7a"; // this table is Latin-1 on the server
        const QString logInsert = "INSERT INTO Log (N, Ticket, Note) VALUES (?, ?, ?)";
        // With Log's largest N at 7 and Tickets empty, these draws give 8 and 100, as checked
        // below.
        const QList<DbConnection::KeyDraw> draws{{"Log", "N", 1}, {"Tickets", "TicketID", 100}};
        // Each triple reads, by the values checked below, as bind position, draw index and offset:
        // {0, 1, 0} puts key 100 in the ticket insert's first bind, and {0, 0, 1} puts 8 + 1 = 9
        // in the third row's N, beside Ticket 100 and a NULL Note.
        const QList<DbConnection::KeyedRow> rows{
            {"INSERT INTO Tickets (TicketID, Description) VALUES (?, ?)", {QVariant(), text}, {{0, 1, 0}}},
            {logInsert, {QVariant(), QVariant(), "first"}, {{0, 0, 0}, {1, 1, 0}}},
            {logInsert, {QVariant(), QVariant(), QVariant()}, {{0, 0, 1}, {1, 1, 0}}}};
        QVERIFY_THROWS_EXCEPTION(AppError, conn->insertKeyedAndCommit(draws, rows)); // no transaction

        QList<qint64> keys;
        // Run inside writeTransaction, the block's own commit ends the transaction, so none is
        // open afterwards.
        conn->writeTransaction([&] { keys = conn->insertKeyedAndCommit(draws, rows); });
        QCOMPARE(keys, (QList<qint64>{8, 100}));
        QVERIFY(!conn->inTransaction());
        // A separate connection reads the rows, so it sees them only once committed.
        auto other = DbConnection::open(conn->connectString());
        QCOMPARE(other->scalar("SELECT Description FROM Tickets WHERE TicketID = 100").toString(), text);
        QCOMPARE(other->scalar("SELECT Ticket FROM Log WHERE N = 8 AND Note = 'first'").toInt(), 100);
        QCOMPARE(
            other->scalar("SELECT COUNT(*) FROM Log WHERE N = 9 AND Ticket = 100 AND Note IS NULL").toInt(),
            1);

        // A table name with SQL text is refused before any row is written.
        const QList<DbConnection::KeyDraw> badName{{"Log; DROP TABLE Log", "N", 1}};
        conn->beginTrans();
        QVERIFY_THROWS_EXCEPTION(AppError, conn->insertKeyedAndCommit(badName, {}));
        conn->beginTrans(); // a larger write around it
        // Nested in the outer write, the draws see 9 and 100 as the largest keys and give 10 and
        // 101, and the block's commit leaves a transaction open.
        QCOMPARE(conn->insertKeyedAndCommit(draws, rows), (QList<qint64>{10, 101}));
        QVERIFY(conn->inTransaction());
        conn->commitTrans();
        // After the outer write is rolled back, other still counts 3 Log rows (7, 8 and 9) and a
        // largest ticket of 100, so keys 10 and 101 were not kept.
        conn->rollbackTrans();
        QCOMPARE(other->scalar("SELECT COUNT(*) FROM Log").toInt(), 3);
        QCOMPARE(other->scalar("SELECT MAX(TicketID) FROM Tickets").toInt(), 100);
    }

    // On the server the keyed rows' later draw locks nothing either (a copy holding that table's only
    // row is not waited for), and a number another copy takes past the queue while the block runs makes
    // the block stop before its commit: the write runs again with the next number.
    void keyedBlockRedrawsANumberTakenPastTheQueue()
    {
        MARVOLAN_REQUIRE_MARIADB();
        DbConnectionPtr holder;
        // Ticket 5 is held by holder, and conn waits up to 5 s for a row lock.
        auto conn = openWithTicketHeld(holder, 5);
        // Another copy types number 6 and commits it once the block waits on it.
        const QString cs = conn->connectString(), name = tdb.databaseName();
        std::atomic<int> typedState{0}; // 1 typed, 2 committed, -1 failed
        std::thread typist([&] {
            try {
                auto typed = DbConnection::open(cs);
                typed->beginTrans();
                // The typist's uncommitted row 6 makes any other insert of 6 wait on its lock.
                typed->execute("INSERT INTO Tickets (TicketID, Description) VALUES (6, 'typed')");
                typedState = 1;
                QElapsedTimer waited;
                waited.start();
                // It commits once some Tickets insert on this database has run longer than 200 ms,
                // that is once the block waits on row 6, or after 10 s.
                while (waited.elapsed() < 10000 &&
                       typed->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ? AND "
                                     "INFO LIKE 'INSERT INTO Tickets%' AND TIME_MS > 200",
                                     {name})
                               .toInt() == 0)
                    QThread::msleep(20);
                typed->commitTrans();
                typedState = 2;
            } catch (const AppError&) {
                typedState = -1;
            }
        });
        // The block starts only once row 6 is typed, or once the thread has failed.
        while (typedState == 0)
            QThread::msleep(5);

        // The Log draw gives 2, and the Tickets draw, which takes no lock, gives 6 on the first
        // run, the number the typist holds uncommitted.
        const QList<DbConnection::KeyDraw> draws{{"Log", "N", 1}, {"Tickets", "TicketID", 1}};
        const QList<DbConnection::KeyedRow> rows{
            {"INSERT INTO Tickets (TicketID, Description) VALUES (?, 'mine')", {QVariant()}, {{0, 1, 0}}},
            {"INSERT INTO Log (N, Ticket) VALUES (?, ?)", {QVariant(), QVariant()}, {{0, 0, 0}, {1, 1, 0}}}};
        int runs = 0;
        QList<qint64> keys;
        // The first run's insert of 6 waits on the typist and fails as a duplicate once the typist
        // commits, so the block stops before its commit; the second run draws 2 and 7.
        conn->writeTransaction([&] {
            ++runs;
            keys = conn->insertKeyedAndCommit(draws, rows);
        });
        typist.join();
        // holder commits only after everything, so the block never waited on ticket 5.
        holder->commitTrans();
        QCOMPARE(int(typedState), 2);
        QCOMPARE(runs, 2);
        QCOMPARE(keys, (QList<qint64>{2, 7}));
        QCOMPARE(conn->scalar("SELECT TicketID FROM Tickets WHERE Description = 'mine'").toInt(), 7);
        QCOMPARE(conn->scalar("SELECT Ticket FROM Log WHERE N = 2").toInt(), 7);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Log").toInt(), 2);
    }

    void duplicateKeyRedrawsInAFreshTransaction_data() { addEngines(); }
    void duplicateKeyRedrawsInAFreshTransaction()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        auto conn = openEngine(engine);
        conn->execute("INSERT INTO Tickets (TicketID) VALUES (5)");
        int attempts = 0;
        conn->writeTransaction([&] {
            ++attempts;
            // Each attempt first writes a row keyed 100 + attempt, so the result shows whether an
            // earlier attempt's rows survived.
            conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (?, 'attempt')",
                          {100 + attempts});
            // the first attempt takes a number another copy already saved
            const qint64 key = attempts == 1 ? 5 : conn->drawKey("Tickets", "TicketID");
            // Attempt 1 collides with ticket 5 and is rolled back; attempt 2 writes 102, then
            // draws 102 + 1 = 103.
            conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (?, 'new')", {key});
        });
        QCOMPARE(attempts, 2);
        // 101 is gone, so the failed attempt was rolled back rather than kept.
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 101").toInt(), 0);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE Description = 'new'").toInt(), 1);
        QCOMPARE(conn->scalar("SELECT TicketID FROM Tickets WHERE Description = 'new'").toInt(), 103);

        // other errors are not retried and leave nothing behind
        attempts = 0;
        try {
            // The missing-table error (3078) is not a duplicate key, so the block runs once and
            // its insert of 500 is rolled back.
            conn->writeTransaction([&] {
                ++attempts;
                conn->execute("INSERT INTO Tickets (TicketID) VALUES (500)");
                conn->execute("SELECT * FROM NoSuchTable");
            });
            QFAIL("no error");
        } catch (const AppError& e) {
            QCOMPARE(e.number, 3078);
        }
        QCOMPARE(attempts, 1);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 500").toInt(), 0);
        QVERIFY(!conn->inTransaction());

        // so is work ended by something other than a database error (the program ending, say)
        struct Ended
        {
        };
        // A non-database exception passes out of writeTransaction unchanged, and the insert of 600
        // is rolled back, as the checks that follow show.
        QVERIFY_THROWS_EXCEPTION(Ended, conn->writeTransaction([&] {
            conn->execute("INSERT INTO Tickets (TicketID) VALUES (600)");
            throw Ended{};
        }));
        QVERIFY(!conn->inTransaction());
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 600").toInt(), 0);
    }

    void closedConnectionRefusesWork()
    {
        auto conn = openEngine("sqlite");
        // After close, execute must throw ObjectClosed rather than run.
        conn->close();
        try {
            conn->execute("SELECT 1");
            QFAIL("ran on a closed connection");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ObjectClosed));
        }
    }
};

MARVOLAN_TEST_MAIN(TestDbConnection)
#include "test_dbconnection.moc"
