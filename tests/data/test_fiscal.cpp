/*
 * Tests the fiscal-year start date and the next free key against a freshly made main database on
 * each engine, 0 for SQLite and 1 for MariaDB. Every test calls connect, which creates the
 * database and points the connect string, the SQL globals and the shared connection at it; cleanup
 * then resets the module state and drops the database before the fixture is torn down. Rows first
 * change INIFile or fill a table through the test's own handle, then call the code under test. The
 * failure rows check that a bad table or column ends the program with an unexpected error while
 * the database stays usable.
 */
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modFiscal.h"
#include "data/modSQL.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>

// The fiscal-year start and the next free key, on SQLite and MariaDB.
class TestFiscal : public QObject
{
    Q_OBJECT

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        modDatabase::reset();
        tdb.drop();
        fx.tearDown();
    }

    void fiscalYearStart_data();
    void fiscalYearStart();
    void nextKey_data();
    void nextKey();
    void nextKeyFailureEndsTheProgram_data();
    void nextKeyFailureEndsTheProgram();

private:
    // A fresh main database as the shared connection.
    QSqlDatabase connect(int engine);

    TestFixture fx;
    TestDatabase tdb;
};

// Sets the connect string, then the SQL globals, then opens the shared connection from that
// string; the returned handle is what the tests use for their own setup statements.
QSqlDatabase TestFiscal::connect(int engine)
{
    QSqlDatabase db = tdb.create(TestDatabase::Engine(engine), fx);
    gstrDBConnect = tdb.connectString();
    SetSQLGlobals();
    gcnDatabase = DbConnection::open(gstrDBConnect);
    return db;
}

void TestFiscal::fiscalYearStart_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("setting"); // statement run on INIFile first; empty for none
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("start");
    for (int e : {0, 1}) {
        const char* en = e == 0 ? "sqlite" : "mariadb";
        const QString july = "UPDATE INIFile SET FYStartMonth = 7";
        // July start: 15 June 2011 is before 1 July 2011, so the year began 07/01/2010; on 1 July
        // itself the new year begins that day.
        QTest::addRow("%s july, before", en) << e << july << QDate(2011, 6, 15) << "07/01/2010";
        QTest::addRow("%s july, on the day", en) << e << july << QDate(2011, 7, 1) << "07/01/2011";
        QTest::addRow("%s july, year end", en) << e << july << QDate(2011, 12, 31) << "07/01/2011";
        // No setting is run, so the stored default yields January: 15 June 2011 gives 01/01/2011.
        QTest::addRow("%s january", en) << e << QString() << QDate(2011, 6, 15) << "01/01/2011";
        // December start: 30 November 2011 is before 1 December 2011, so the start falls back a
        // year to 12/01/2010.
        QTest::addRow("%s december", en)
            << e << "UPDATE INIFile SET FYStartMonth = 12" << QDate(2011, 11, 30) << "12/01/2010";
        // A missing column, a missing row, NULL, 13 and 0 all fall back to January.
        QTest::addRow("%s no month column", en)
            << e << "ALTER TABLE INIFile DROP COLUMN FYStartMonth" << QDate(2011, 6, 15) << "01/01/2011";
        QTest::addRow("%s no row", en) << e << "DELETE FROM INIFile" << QDate(2011, 6, 15) << "01/01/2011";
        QTest::addRow("%s empty month", en)
            << e << "UPDATE INIFile SET FYStartMonth = NULL" << QDate(2011, 6, 15) << "01/01/2011";
        QTest::addRow("%s impossible month", en)
            << e << "UPDATE INIFile SET FYStartMonth = 13" << QDate(2011, 6, 15) << "01/01/2011";
        QTest::addRow("%s month 0", en)
            << e << "UPDATE INIFile SET FYStartMonth = 0" << QDate(2011, 6, 15) << "01/01/2011";
    }
}

void TestFiscal::fiscalYearStart()
{
    QFETCH(int, engine);
    QFETCH(QString, setting);
    QFETCH(QDate, date);
    QFETCH(QString, start);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = connect(engine);
    if (!setting.isEmpty())
        QVERIFY(sqlExec(db, setting));
    QCOMPARE(GetFYStartDate(date), start);
    // None of the fallbacks shows a message box.
    QVERIFY(fx.fakes.messages->shown.isEmpty());
    // A stored value that is no month counts as January, and the log says so.
    QFile log(fx.path("Marvolan.log"));
    const bool logged = log.open(QIODevice::ReadOnly) &&
                        log.readAll().contains("is no month: the fiscal year starts in January");
    // Only the out-of-range months 13 and 0 are logged; the NULL, missing-row and missing-column
    // cases fall back without a log line.
    QCOMPARE(logged, setting.endsWith("= 13") || setting.endsWith("= 0"));
}

void TestFiscal::nextKey_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("fill"); // empty: the table stays empty
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("emptyValue");
    QTest::addColumn<int>("next");
    for (int e : {0, 1}) {
        const char* en = e == 0 ? "sqlite" : "mariadb";
        // An empty table gives emptyValue; a filled one gives its largest key plus one, whatever
        // the insertion order: 5 and 2 give 6, and 140 gives 141.
        QTest::addRow("%s empty employees", en) << e << QString() << "Employees"
                                                << "EmployeeNo" << 100 << 100;
        QTest::addRow("%s employees up to 5", en)
            << e << "INSERT INTO Employees (EmployeeNo, LastName) VALUES (5, 'A'), (2, 'B')"
            << "Employees"
            << "EmployeeNo" << 100 << 6;
        QTest::addRow("%s empty users", en) << e << QString() << "UserNames"
                                            << "ID" << 1 << 1;
        QTest::addRow("%s purchase orders", en) << e << "INSERT INTO POs (ID, PONumber) VALUES (140, 'X')"
                                                << "POs"
                                                << "ID" << 100 << 141;
    }
}

void TestFiscal::nextKey()
{
    QFETCH(int, engine);
    QFETCH(QString, fill);
    QFETCH(QString, table);
    QFETCH(QString, column);
    QFETCH(int, emptyValue);
    QFETCH(int, next);
    MARVOLAN_REQUIRE_ENGINE(engine);
    QSqlDatabase db = connect(engine);
    if (!fill.isEmpty())
        QVERIFY(sqlExec(db, fill));
    QCOMPARE(GenerateID2(table, column, emptyValue), next);
}

void TestFiscal::nextKeyFailureEndsTheProgram_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("column");
    QTest::newRow("no such table") << "NoSuchTable"
                                   << "ID";
    QTest::newRow("no such column") << "Employees"
                                    << "NoSuchColumn";
    // The later count of Tickets shows the second statement in this table name was never run.
    QTest::newRow("not a name") << "Employees; DROP TABLE Tickets"
                                << "EmployeeNo";
}

void TestFiscal::nextKeyFailureEndsTheProgram()
{
    QFETCH(QString, table);
    QFETCH(QString, column);
    QSqlDatabase db = connect(TestDatabase::SQLite);
    // Set beforehand so the check after the failure proves the failure path cleared the busy
    // state.
    fx.fakes.feedback->busy = true;
    try {
        GenerateID2(table, column, 1);
        // Reached only if GenerateID2 returns instead of ending the program.
        QFAIL("the program went on");
    } catch (const ProgramEnded& e) {
        QCOMPARE(e.cause, ExitCause::UnexpectedError);
    }
    QVERIFY(fx.fakes.messages->shown.first().text.startsWith("Unexpected Error in GenerateID2"));
    QVERIFY(!fx.fakes.feedback->busy);
    QVERIFY(sqlExec(db, "SELECT COUNT(*) FROM Tickets"));
}

MARVOLAN_TEST_MAIN(TestFiscal)
#include "test_fiscal.moc"
