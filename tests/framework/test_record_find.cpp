#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "framework/RecordFind.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

using Match = FindOption::Match;

class TestRecordFind : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase tdb{"mv_find_"};
    DbConnectionPtr conn;

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        if (conn)
            conn->close();
        conn.reset();
        tdb.drop();
        fx.tearDown();
    }

    void matchesAStoredValue_data()
    {
        QTest::addColumn<int>("match");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("found");
        const int after = int(Match::AtOrAfter);
        const int inside = int(Match::Contains);
        QTest::newRow("after the text") << after << "M" << QVariant("Zenith") << true;
        QTest::newRow("at the text") << after << "M" << QVariant("M") << true;
        QTest::newRow("case ignored") << after << "main" << QVariant("Main Office") << true;
        QTest::newRow("before the text") << after << "N" << QVariant("Main Office") << false;
        QTest::newRow("past every value") << after << "zzz" << QVariant("Zenith") << false;
        QTest::newRow("text order, not numbers: 7 after 5") << after << "5" << QVariant("7") << true;
        QTest::newRow("text order, not numbers: 10 before 5") << after << "5" << QVariant("10") << false;
        QTest::newRow("a number column as text") << after << "5" << QVariant(12) << false;
        QTest::newRow("null never") << after << "" << QVariant() << false;
        QTest::newRow("non-ASCII, case ignored") << after << "ÉCOLE" << QVariant("école") << true;
        QTest::newRow("contains, start") << inside << "acc" << QVariant("Accounting") << true;
        QTest::newRow("contains, inside") << inside << "net" << QVariant("Intranet portal") << true;
        QTest::newRow("contains, absent") << inside << "net" << QVariant("Payroll") << false;
        QTest::newRow("percent literal") << inside << "50%" << QVariant("Discount 50% off") << true;
        QTest::newRow("percent not a wildcard") << inside << "5%f" << QVariant("50 off") << false;
        QTest::newRow("underscore literal") << inside << "a_b" << QVariant("axb") << false;
        QTest::newRow("star literal") << inside << "*" << QVariant("plain") << false;
        QTest::newRow("star found") << inside << "*" << QVariant("5*") << true;
        QTest::newRow("question mark literal") << inside << "?" << QVariant("x") << false;
        QTest::newRow("bracket literal") << inside << "[a]" << QVariant("a") << false;
        QTest::newRow("bracket found") << inside << "[a]" << QVariant("x[A]y") << true;
        QTest::newRow("double quote") << inside << "\"Q\"" << QVariant("the \"q\" model") << true;
        QTest::newRow("non-ASCII, case ignored") << inside << "ÖR" << QVariant("Görans") << true;
        QTest::newRow("null never") << inside << "" << QVariant() << false;
    }
    void matchesAStoredValue()
    {
        QFETCH(int, match);
        QFETCH(QString, text);
        QFETCH(QVariant, stored);
        QFETCH(bool, found);
        const FindCriteria c({"caption", "Name", Match(match)}, text);
        QCOMPARE(c.matches(stored), found);
    }

    void criteriaReadAsTheWindowBuiltThem()
    {
        QCOMPARE(FindCriteria({"", "Name", Match::AtOrAfter}, "M").text(), QString("Name >= 'M'"));
        QCOMPARE(FindCriteria({"", "Description", Match::Contains}, "net").text(),
                 QString("Description LIKE '*net*'"));
        QVERIFY(FindCriteria().isEmpty());
        QVERIFY(!FindCriteria().matches("anything"));
    }

    // Over a set longer than the rows read first, on each engine and cursor: the first match in the set's
    // order from the current row or the next, what is stored now, and past the end when nothing matches.
    void seeksInTheSetsOrder_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("cursor");
        for (const char* e : {"sqlite", "mariadb"}) {
            QTest::addRow("%s static", e) << e << int(Recordset::Static);
            QTest::addRow("%s keyset", e) << e << int(Recordset::Keyset);
        }
    }
    void seeksInTheSetsOrder()
    {
        QFETCH(QString, engine);
        QFETCH(int, cursor);
        const bool maria = engine == "mariadb";
        if (maria)
            MARVOLAN_REQUIRE_MARIADB();
        conn = DbConnection::open(tdb.createEmpty(maria ? TestDatabase::MariaDB : TestDatabase::SQLite, fx));
        conn->execute(QString("CREATE TABLE Names (ID INT NOT NULL PRIMARY KEY, Name %1)")
                          .arg(maria ? "VARCHAR(50)" : "TEXT COLLATE NOCASE"));
        // 200 rows; the set runs by ID descending, so the set's order is not the key's.
        for (int i = 1; i <= 200; ++i)
            conn->execute("INSERT INTO Names (ID, Name) VALUES (?, ?)",
                          {i, i % 50 == 0 ? QString("Target %1").arg(i) : QString("Row %1").arg(i)});
        conn->execute("UPDATE Names SET Name = NULL WHERE ID = 199");
        Recordset rs;
        rs.open("SELECT * FROM Names ORDER BY ID DESC", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        const FindCriteria target({"", "Name", Match::Contains}, "target");

        QVERIFY(target.seek(rs, 0));
        QCOMPARE(rs.value("ID").toInt(), 200); // the current row itself
        QVERIFY(target.seek(rs, 1));
        QCOMPARE(rs.value("ID").toInt(), 150); // past the rows read first
        QVERIFY(target.seek(rs, 1));
        QCOMPARE(rs.value("ID").toInt(), 100);

        // Another copy renames and deletes rows: a keyset sees the rows as stored now.
        auto other = DbConnection::open(tdb.connectString());
        other->execute("UPDATE Names SET Name = 'Row 50' WHERE ID = 50");
        other->execute("UPDATE Names SET Name = 'Target late' WHERE ID = 20");
        other->execute("DELETE FROM Names WHERE ID = 10");
        other->close();
        QVERIFY(target.seek(rs, 1));
        QCOMPARE(rs.value("ID").toInt(), cursor == Recordset::Keyset ? 20 : 50);

        // Nothing after: past the last row.
        QVERIFY(!FindCriteria({"", "Name", Match::AtOrAfter}, "zz").seek(rs, 0));
        QVERIFY(rs.EOF());
        rs.moveFirst();
        QVERIFY(!FindCriteria({"", "Name", Match::Contains}, "%").seek(rs, 0));
        QVERIFY(rs.EOF());
    }
};

MARVOLAN_TEST_MAIN(TestRecordFind)
#include "test_record_find.moc"
