// Open and closed incident filters built from the status codes marked closed.

#include "MainDb.h"
#include "common/modUser.h"
#include "mainwindow/StatusFilters.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QtTest>

class TestStatusFilters : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

    // Makes exactly the given codes the closed ones. Every row is first reset to 0, then each code
    // is set to -1. If the UPDATE reports 0 rows, the code is inserted as a new active row
    // described as "Code N". So a code the table lacks still takes part, and a code listed twice
    // updates the row it inserted the first time.
    void markClosed(const QList<qlonglong>& codes)
    {
        gcnDatabase->execute("UPDATE Status SET IsClosedCode = 0");
        for (qlonglong c : codes) {
            if (gcnDatabase->execute("UPDATE Status SET IsClosedCode = -1 WHERE StatusCode = ?", {c}) == 0)
                gcnDatabase->execute("INSERT INTO Status (StatusCode, Description, IsClosedCode, IsInactive) "
                                     "VALUES (?, ?, -1, 0)",
                                     {c, "Code " + QString::number(c)});
        }
    }

private slots:
    // Each test gets a fresh fixture.
    void init() { fx.setUp(); }
    // The main database is dropped before the fixture is torn down.
    void cleanup()
    {
        db.drop();
        fx.tearDown();
    }

    void compose_data()
    {
        QTest::addColumn<QList<qint64>>("codes");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("open");
        // An empty list gives a single blank for both filters, not an empty WHERE. Otherwise each
        // code adds a " Status = N" term after " WHERE " for the closed filter, and a " Status <>
        // N" term for the open filter.
        QTest::newRow("no closed code") << QList<qint64>{} << " "
                                        << " ";
        QTest::newRow("one code") << QList<qint64>{3} << " WHERE  Status = 3 "
                                  << " WHERE  Status <> 3 ";
        // Terms follow the list's order with no sorting: {5, 3} gives " WHERE  Status = 5 OR
        // Status = 3 ", and the open filter joins with AND.
        QTest::newRow("two codes in row order") << QList<qint64>{5, 3} << " WHERE  Status = 5 OR  Status = 3 "
                                                << " WHERE  Status <> 5 AND  Status <> 3 ";
        // A negative code sits right after the operator with no blank, as in " Status =-2", while
        // 0 and positive codes keep one.
        QTest::newRow("zero and negative codes")
            << QList<qint64>{0, -2, 12345} << " WHERE  Status = 0 OR  Status =-2 OR  Status = 12345 "
            << " WHERE  Status <> 0 AND  Status <>-2 AND  Status <> 12345 ";
    }
    void compose()
    {
        QFETCH(QList<qint64>, codes);
        QFETCH(QString, closed);
        QFETCH(QString, open);
        // compose works from the list alone, with no database.
        const auto f = StatusFilters::compose(codes);
        QCOMPARE(f.closed, closed);
        QCOMPARE(f.open, open);
    }

    void buildFromDatabase_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QList<qlonglong>>("closedCodes");
        QTest::addColumn<QString>("closed");
        QTest::addColumn<QString>("open");
        // Every case is added once per engine. The row name carries the engine so that failures
        // can be told apart.
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: none closed", n) << e << QList<qlonglong>{} << " "
                                                << " ";
            QTest::addRow("%s: code 3", n) << e << QList<qlonglong>{3} << " WHERE  Status = 3 "
                                           << " WHERE  Status <> 3 ";
            QTest::addRow("%s: codes 3 and 5", n)
                << e << QList<qlonglong>{3, 5} << " WHERE  Status = 3 OR  Status = 5 "
                << " WHERE  Status <> 3 AND  Status <> 5 ";
        }
    }
    void buildFromDatabase()
    {
        QFETCH(int, engine);
        QFETCH(QList<qlonglong>, closedCodes);
        QFETCH(QString, closed);
        QFETCH(QString, open);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // The codes are marked only after the database exists, because markClosed writes through
        // gcnDatabase.
        markClosed(closedCodes);
        // BuildStatusFilters reads the Status rows and sets the globals gstrClosedFilter and
        // gstrOpenFilter; true means the read worked.
        QVERIFY(StatusFilters::BuildStatusFilters(gcnDatabase));
        // Row order is the database's; both orders of 3 and 5 are correct.
        if (closedCodes.size() == 2 && gstrClosedFilter != closed) {
            // Only the reversed order is accepted as the alternative, and the open filter must
            // then be reversed the same way.
            QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 5 OR  Status = 3 "));
            QCOMPARE(gstrOpenFilter, QString(" WHERE  Status <> 5 AND  Status <> 3 "));
            return;
        }
        QCOMPARE(gstrClosedFilter, closed);
        QCOMPARE(gstrOpenFilter, open);
    }

    void emptyStatusTableGivesSingleBlanks()
    {
        db.create(MainDb::SQLite, fx);
        // Stale values are set first so the test proves the build overwrites both globals.
        gstrOpenFilter = "stale";
        gstrClosedFilter = "stale";
        // With no Status rows at all, the result matches the empty-list case of compose.
        gcnDatabase->execute("DELETE FROM Status");
        QVERIFY(StatusFilters::BuildStatusFilters(gcnDatabase));
        QCOMPARE(gstrOpenFilter, QString(" "));
        QCOMPARE(gstrClosedFilter, QString(" "));
    }

    void aFailedReadKeepsThePreviousFilters_data()
    {
        // Three ways the read can fail: a null handle, a closed connection and a missing Status
        // table.
        QTest::addColumn<QString>("how");
        QTest::newRow("no connection") << "none";
        QTest::newRow("closed connection") << "closed";
        QTest::newRow("table missing") << "dropped";
    }
    void aFailedReadKeepsThePreviousFilters()
    {
        QFETCH(QString, how);
        db.create(MainDb::SQLite, fx);
        markClosed({3});
        QVERIFY(StatusFilters::BuildStatusFilters(gcnDatabase));
        // These values come from a successful build and are what a failed build must leave in
        // place.
        const QString open = gstrOpenFilter, closed = gstrClosedFilter;
        DbConnectionPtr conn = gcnDatabase;
        if (how == "none")
            conn.reset();
        else if (how == "closed")
            conn->close();
        else
            conn->execute("DROP TABLE Status");
        // A failed read returns false and leaves both globals untouched.
        QVERIFY(!StatusFilters::BuildStatusFilters(conn));
        QCOMPARE(gstrOpenFilter, open);
        QCOMPARE(gstrClosedFilter, closed);
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The failure is also written to Marvolan.log in the fixture's folder.
        QVERIFY(QString::fromUtf8(log.readAll()).contains("previous filters kept"));
    }
};

MARVOLAN_TEST_MAIN(TestStatusFilters)
#include "test_statusfilters.moc"
