/*
 * Tests FindCriteria, which pairs a field and a match kind (at or after, or contains) with typed
 * text, at three levels: matches() against one stored value, text() as the criterion the find
 * window shows, and seek() moving a Recordset to the first matching row from the current one or
 * the next. The value rows show case, accents and trailing blanks ignored, values compared as
 * text, Null never matched and wildcard characters taken literally. The seek tests build a Names
 * table on SQLite with the MARVOLAN_GENERAL_CI collation and on MariaDB, open static and keyset
 * sets, and check where each lands, also after a second connection changes rows.
 */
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
    // The database made for each test; cleanup closes the connection first and then drops it.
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
        // The match kind travels as an int in the data table and is turned back by Match(match).
        const int after = int(Match::AtOrAfter);
        const int inside = int(Match::Contains);
        QTest::newRow("after the text") << after << "M" << QVariant("Zenith") << true;
        QTest::newRow("at the text") << after << "M" << QVariant("M") << true;
        QTest::newRow("case ignored") << after << "main" << QVariant("Main Office") << true;
        QTest::newRow("before the text") << after << "N" << QVariant("Main Office") << false;
        QTest::newRow("past every value") << after << "zzz" << QVariant("Zenith") << false;
        // Values are compared as text: "7" comes after "5", "10" before it since '1' sorts before
        // '5', and the number 12 reads as "12", also before "5".
        QTest::newRow("text order, not numbers: 7 after 5") << after << "5" << QVariant("7") << true;
        QTest::newRow("text order, not numbers: 10 before 5") << after << "5" << QVariant("10") << false;
        QTest::newRow("a number column as text") << after << "5" << QVariant(12) << false;
        // A Null matches nothing, not even an empty text.
        QTest::newRow("null never") << after << "" << QVariant() << false;
        QTest::newRow("non-ASCII, case ignored") << after << "ÉCOLE" << QVariant("école") << true;
        QTest::newRow("accents ignored") << after << "emile" << QVariant("Émile") << true;
        QTest::newRow("accents ignored, before") << after << "emilf" << QVariant("Émile") << false;
        QTest::newRow("umlaut, case ignored") << after << "müller" << QVariant("MÜLLER") << true;
        // With ß weighed as s, "straße" compares like "strase"; after "stras", 'e' sorts before
        // 's', so it falls before "STRASSE".
        QTest::newRow("sharp s weighs as s") << after << "STRASSE" << QVariant("straße") << false;
        // Blanks after the typed text are dropped, so "main  " equals "Main" and matches.
        QTest::newRow("trailing blanks do not count") << after << "main  " << QVariant("Main") << true;
        QTest::newRow("contains, start") << inside << "acc" << QVariant("Accounting") << true;
        QTest::newRow("contains, inside") << inside << "net" << QVariant("Intranet portal") << true;
        QTest::newRow("contains, absent") << inside << "net" << QVariant("Payroll") << false;
        // These rows show that %, _, *, ? and brackets are matched as plain characters and never
        // act as wildcards.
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
        QTest::newRow("contains, accents ignored") << inside << "emil" << QVariant("Dr. Émile Zola") << true;
        QTest::newRow("contains, umlaut case") << inside << "müller" << QVariant("HANS MÜLLER") << true;
        // é counts as its base letter e, so "Café" contains "e".
        QTest::newRow("contains, base letter only") << inside << "e" << QVariant("Café") << true;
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
        // At or after renders as >= with the text quoted; contains renders as LIKE with * on both
        // sides.
        QCOMPARE(FindCriteria({"", "Name", Match::AtOrAfter}, "M").text(), QString("Name >= 'M'"));
        QCOMPARE(FindCriteria({"", "Description", Match::Contains}, "net").text(),
                 QString("Description LIKE '*net*'"));
        QVERIFY(FindCriteria().isEmpty());
        // Default criteria are empty and match no value.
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
        // On SQLite the column gets the MARVOLAN_GENERAL_CI collation; on MariaDB it keeps the
        // database's own.
        conn->execute(QString("CREATE TABLE Names (ID INT NOT NULL PRIMARY KEY, Name %1)")
                          .arg(maria ? "VARCHAR(50)" : "TEXT COLLATE MARVOLAN_GENERAL_CI"));
        // 200 rows; the set runs by ID descending, so the set's order is not the key's.
        for (int i = 1; i <= 200; ++i)
            conn->execute("INSERT INTO Names (ID, Name) VALUES (?, ?)",
                          {i, i % 50 == 0 ? QString("Target %1").arg(i) : QString("Row %1").arg(i)});
        // Row 199 lies between 200 and 150 in the set's order, so the seek from 200 must step over
        // a Null.
        conn->execute("UPDATE Names SET Name = NULL WHERE ID = 199");
        Recordset rs;
        rs.open("SELECT * FROM Names ORDER BY ID DESC", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        const FindCriteria target({"", "Name", Match::Contains}, "target");

        // Skip 0 tests the current row first; skip 1 starts at the next row, so in descending
        // order the hits run 200, 150, 100.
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
        // The keyset reads rows as stored now: 50 no longer matches and 20 now does, so it lands
        // on 20; the static set still holds the old names and lands on 50.
        QCOMPARE(rs.value("ID").toInt(), cursor == Recordset::Keyset ? 20 : 50);

        // Nothing after: past the last row.
        QVERIFY(!FindCriteria({"", "Name", Match::AtOrAfter}, "zz").seek(rs, 0));
        QVERIFY(rs.EOF());
        rs.moveFirst();
        // No name holds a percent sign, so this literal search also ends past the end.
        QVERIFY(!FindCriteria({"", "Name", Match::Contains}, "%").seek(rs, 0));
        QVERIFY(rs.EOF());
    }

    // At or after a name on a set sorted by that name: the keyset (which seeks the index) lands where the
    // rows in memory, tested one by one, land, from any row, on each engine; ties, a Null, the set's own
    // condition and a text the database sorts otherwise than the program included.
    // Names that differ from the typed text by case and accents only: found on both engines and cursors,
    // sorted by the name (the index is asked) and not.
    void findsNamesInTheDatabasesOrder_data() { seeksInTheSetsOrder_data(); }
    void findsNamesInTheDatabasesOrder()
    {
        QFETCH(QString, engine);
        QFETCH(int, cursor);
        const bool maria = engine == "mariadb";
        if (maria)
            MARVOLAN_REQUIRE_MARIADB();
        conn = DbConnection::open(tdb.createEmpty(maria ? TestDatabase::MariaDB : TestDatabase::SQLite, fx));
        conn->execute(QString("CREATE TABLE Names (ID INT NOT NULL PRIMARY KEY, Name %1)")
                          .arg(maria ? "VARCHAR(50)" : "TEXT COLLATE MARVOLAN_GENERAL_CI"));
        // The index on Name is what a keyset sorted by Name can seek in.
        conn->execute("CREATE INDEX NamesByName ON Names (Name)");
        const QStringList names{"Adams", "Dubois", "Émile", "Eric", "MÜLLER", "Nagy", "Zola"};
        for (int i = 0; i < names.size(); ++i)
            conn->execute("INSERT INTO Names (ID, Name) VALUES (?, ?)", {i + 1, names.at(i)});
        struct Case
        {
            const char* order;
            Match match;
            const char* text;
            const char* landsOn;
        };
        // "mueller" sorts before "muller" since 'e' precedes 'l', so at or after lands on the next
        // name, MÜLLER; the contains cases on a set in ID order must find accents and case without
        // an index.
        const Case cases[] = {
            {"Name", Match::AtOrAfter, "emile", "Émile"},    {"Name", Match::AtOrAfter, "müller", "MÜLLER"},
            {"Name", Match::AtOrAfter, "mueller", "MÜLLER"}, {"ID", Match::Contains, "emil", "Émile"},
            {"ID", Match::Contains, "ÜLL", "MÜLLER"},        {"ID", Match::Contains, "muller", "MÜLLER"},
        };
        for (const Case& c : cases) {
            Recordset rs;
            rs.open(QString("SELECT * FROM Names ORDER BY %1").arg(c.order), conn,
                    Recordset::CursorType(cursor), Recordset::Optimistic);
            // Each case seeks from the first row with skip 0, so the first name itself counts.
            const bool found = FindCriteria({"", "Name", c.match}, c.text).seek(rs, 0);
            QVERIFY2(
                found && rs.value("Name").toString() == c.landsOn,
                qPrintable(QString("'%1': %2").arg(c.text, found ? rs.value("Name").toString() : "none")));
            rs.close();
        }
    }

    void seeksAtOrAfterOnASortedSet_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
    }
    void seeksAtOrAfterOnASortedSet()
    {
        QFETCH(QString, engine);
        const bool maria = engine == "mariadb";
        if (maria)
            MARVOLAN_REQUIRE_MARIADB();
        conn = DbConnection::open(tdb.createEmpty(maria ? TestDatabase::MariaDB : TestDatabase::SQLite, fx));
        conn->execute(QString("CREATE TABLE Names (ID INT NOT NULL PRIMARY KEY, Name %1)")
                          .arg(maria ? "VARCHAR(50)" : "TEXT COLLATE MARVOLAN_GENERAL_CI"));
        conn->execute("CREATE INDEX NamesByName ON Names (Name)");
        // 1,500 rows (a key list long enough to be looked up by its table), two rows to each name, keys
        // in another order than the names.
        constexpr int kRows = 1500;
        // The rows go in within one transaction, 100 to each INSERT.
        conn->beginTrans();
        for (int from = 0; from < kRows; from += 100) {
            QStringList marks;
            QVariantList binds;
            for (int i = from; i < from + 100; ++i) {
                marks << "(?, ?)";
                // i * 7919 mod 100003 scatters the keys, and i / 2 gives each name to two rows: i
                // = 700 and 701 both get "Name 0350", and names run from 0000 to 0749.
                binds << (i * 7919) % 100003 << QString("Name %1").arg(i / 2, 4, 10, QChar('0'));
            }
            conn->execute("INSERT INTO Names (ID, Name) VALUES " + marks.join(", "), binds);
        }
        // Keys from the formula stay below 100003, so 100005 cannot collide; the Null row tests
        // where a Null sorts.
        conn->execute("INSERT INTO Names (ID, Name) VALUES (100005, NULL)");
        conn->commitTrans();
        const QString view = "SELECT * FROM Names WHERE ID <> ? ORDER BY Name";
        // Leaving out the row for i = 700 makes "Name 0350" appear once in the set.
        const QVariantList binds{(700 * 7919) % 100003}; // one row of "Name 0350" left out by the set
        Recordset keyset, inMemory;
        keyset.open(view, conn, Recordset::Keyset, Recordset::Optimistic, binds);
        // The same query read into memory, read-only, gives the order that the keyset's seeks must
        // match.
        inMemory.open(view, conn, Recordset::Static, Recordset::ReadOnly, binds);
        QCOMPARE(keyset.recordCount(), kRows);
        // Positions are 1-based: moveFirst, then position - 1 steps forward.
        const auto moveTo = [](Recordset& rs, int position) {
            rs.moveFirst();
            for (int i = 1; i < position; ++i)
                rs.moveNext();
        };
        // A landing is written as name and absolute position, or "past the end", so the two sets
        // can be compared as strings.
        const auto landing = [](Recordset& rs) {
            return rs.EOF() ? QString("past the end")
                            : QString("%1 at %2").arg(rs.value("Name").toString()).arg(rs.absolutePosition());
        };
        // The texts take in an empty one, case variants, a text between two names, the last name,
        // one past it, literal _ and %, and a name near the start.
        const QStringList texts{"",          "name 0300", "NAME 0350", "Name 0300x", "Name 0749",
                                "Name 0750", "zzz",       "_",         "%",          "Name 0001"};
        for (const QString& text : texts) {
            const FindCriteria c({"", "Name", Match::AtOrAfter}, text);
            // Starts are the first and second rows, two middle rows and the very last one, each
            // tried with and without skipping the current row.
            for (int from : {1, 2, 601, 700, 1400, kRows}) {
                for (int skip : {0, 1}) {
                    moveTo(keyset, from);
                    moveTo(inMemory, from);
                    c.seek(keyset, skip);
                    c.seek(inMemory, skip);
                    QVERIFY2(landing(keyset) == landing(inMemory),
                             qPrintable(QString("'%1' from %2 skip %3: %4, in memory %5")
                                            .arg(text)
                                            .arg(from)
                                            .arg(skip)
                                            .arg(landing(keyset), landing(inMemory))));
                }
            }
        }

        // Another copy's changes are seen: the row the index would give no longer holds its name, and a row
        // added since (not in the set) sorts first; neither is landed on.
        const FindCriteria c({"", "Name", Match::AtOrAfter}, "Name 0400");
        moveTo(keyset, 1);
        QVERIFY(c.seek(keyset, 0));
        // The first match's position and key, and the key of the row after it, which holds the
        // same name, are kept for the checks after the other connection's changes.
        const int first = keyset.absolutePosition();
        const QVariant firstKey = keyset.bookmark(), secondKey = [&] {
            keyset.moveNext();
            return keyset.bookmark();
        }();
        auto other = DbConnection::open(tdb.connectString());
        // Renaming the first match out of range and adding a new "Name 0400" row outside the set:
        // the seek must skip both.
        other->execute("UPDATE Names SET Name = 'Aaron' WHERE ID = ?", {firstKey});
        other->execute("INSERT INTO Names (ID, Name) VALUES (100004, 'Name 0400')");
        other->close();
        moveTo(keyset, 1);
        QVERIFY(c.seek(keyset, 0));
        // The seek lands on the second row of that name, one position further on.
        QCOMPARE(keyset.bookmark(), secondKey);
        QCOMPARE(keyset.absolutePosition(), first + 1);
        // and a row renamed into the range is found at its place in the set
        other = DbConnection::open(tdb.connectString());
        // Renaming the row back into range makes it the first match again.
        other->execute("UPDATE Names SET Name = 'Name 0400' WHERE ID = ?", {firstKey});
        other->close();
        moveTo(keyset, 1);
        QVERIFY(c.seek(keyset, 0));
        QCOMPARE(keyset.bookmark(), firstKey);
    }
};

MARVOLAN_TEST_MAIN(TestRecordFind)
#include "test_record_find.moc"
