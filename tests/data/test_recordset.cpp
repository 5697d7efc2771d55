/*
 * Exercises Recordset on SQLite, MariaDB and MariaDB over ODBC, most tests under both static and
 * keyset cursors. Each data row fills engine and cursor columns. The test slot then runs
 * OPEN_ENGINE_OR_SKIP, which builds an empty database through TestDatabase, opens conn and fills
 * Tickets and SpecialNumbers with fixed rows. init and cleanup frame every data row, and cleanup
 * drops the connection before the database. A second DbConnection on the same connect string plays
 * another copy of the program that changes rows under an open set, to check optimistic guards,
 * keyset refresh, resync and delete. errorOf turns an expected AppError into its number so
 * failures can be compared with QCOMPARE.
 */
#include "common/DateText.h"
#include "data/ConnectionAdapter.h"
#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QSqlQuery>

namespace {

// Runs f and returns the number of the AppError it throws, or 0 when f returns normally. Any other
// exception type passes through and fails the test. The result of f is thrown away, so calls such
// as rs.value inside it matter only for whether they throw.
template <typename F> int errorOf(F&& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.number;
    }
    return 0;
}

} // namespace

// One instance runs every slot in turn. Its fields carry the connection and connect string from a
// test slot to cleanup for each data row.
class TestRecordset : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase tdb{"mv_rs_"};
    // Kept so tests can open an independent second connection to the same database and reopen
    // after closing conn.
    QString connectString;
    // Shared by the test and every Recordset it opens. cleanup resets it before tdb.drop(), so the
    // database is dropped only after this side's connection is released.
    DbConnectionPtr conn;

    // Five incidents, a small history and a table without key, on the engine of the data row.
    void openEngine()
    {
        // Reads the current data row, so openEngine can only run from a test whose data function
        // added an "engine" column.
        QFETCH(QString, engine);
        // Any name other than "sqlite" and "mariadb" falls through to MariaDBOdbc. That is how the
        // "mariadb odbc" rows choose ODBC.
        connectString = tdb.createEmpty(engine == "sqlite"    ? TestDatabase::SQLite
                                        : engine == "mariadb" ? TestDatabase::MariaDB
                                                              : TestDatabase::MariaDBOdbc,
                                        fx);
        conn = DbConnection::open(connectString);
        const bool my = conn->dialect() == SqlTranslator::Dialect::MySQL;
        // Text columns get a dialect-specific type. On the non-MySQL path they carry a named
        // collation, the "column's own order" that guardComparesTextsExactly expects to treat
        // case, accent and trailing-blank differences as equal.
        const QString text = my ? "VARCHAR(100)" : "TEXT COLLATE MARVOLAN_GENERAL_CI";
        // CloseCode is never given in the inserts below, so all five tickets hold the default -1.
        // addNewAndDelete relies on that default being read back after an insert.
        conn->execute(QString("CREATE TABLE Tickets (TicketID INT NOT NULL PRIMARY KEY, Status INT, "
                              "OpenDate DATETIME, Description %1, CloseCode INT DEFAULT -1)")
                          .arg(text));
        // SpecialNumbers has no key at all, so tableWithoutKey can check updates and deletes that
        // must find their row without one.
        conn->execute(QString("CREATE TABLE SpecialNumbers ([Type] INT, Name %1, Ext %1)").arg(text));
        // Status is 1, 3, 1, 2, 1. So "Status = 1" selects tickets 1, 3 and 5, and "Status <> 3"
        // selects 1, 3, 4 and 5. Ticket 3 has a Null Description. Ticket 5 uses
        // DateText::zeroDate() as its OpenDate. "Printer jams" and "printer offline" differ in
        // letter case for the find tests.
        const QVariantList rows[] = {
            {1, 1, QDateTime(QDate(2011, 1, 3), QTime(0, 0)), "Printer jams"},
            {2, 3, QDateTime(QDate(2011, 1, 5), QTime(9, 0)), "Mail is slow"},
            {3, 1, QDateTime(QDate(2011, 2, 1), QTime(0, 0)), QVariant()},
            {4, 2, QDateTime(QDate(2011, 2, 9), QTime(0, 0)), "printer offline"},
            {5, 1, DateText::zeroDate(), "Screen flickers"},
        };
        // Each row binds its four values positionally to the four placeholders.
        for (const auto& r : rows)
            conn->execute("INSERT INTO Tickets (TicketID, Status, OpenDate, Description) VALUES (?, ?, ?, ?)",
                          r);
        conn->execute("INSERT INTO SpecialNumbers ([Type], Name, Ext) VALUES (1, 'Front desk', '100')");
        conn->execute("INSERT INTO SpecialNumbers ([Type], Name, Ext) VALUES (1, 'Lab', '200')");
    }

    // Adds six rows, one per engine and cursor, named like "sqlite static". The cursor is stored
    // as an int, and each test casts it back with Recordset::CursorType(cursor).
    static void addEngines()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("cursor");
        for (const char* e : {"sqlite", "mariadb", "mariadb odbc"}) {
            QTest::addRow("%s static", e) << e << int(Recordset::Static);
            QTest::addRow("%s keyset", e) << e << int(Recordset::Keyset);
        }
    }

// A macro rather than a function, so the MariaDB requirement check runs in the test slot's own
// body before openEngine builds the schema. SQLite rows skip the check entirely.
#define OPEN_ENGINE_OR_SKIP()                                                                                \
    do {                                                                                                     \
        QFETCH(QString, engine);                                                                             \
        if (engine != "sqlite")                                                                              \
            MARVOLAN_REQUIRE_MARIADB();                                                                      \
        openEngine();                                                                                        \
    } while (0)

    // Moves to the first row and collects TicketID until EOF. It leaves the set at EOF, so callers
    // use it last or move again afterwards. On an empty set moveFirst already lands on EOF and the
    // list comes back empty. The delete tests show that deleted rows are not visited.
    QList<int> walk(Recordset& rs)
    {
        QList<int> ids;
        for (rs.moveFirst(); !rs.EOF(); rs.moveNext())
            ids << rs.value("TicketID").toInt();
        return ids;
    }

private slots:
    // Runs before every data row of every test.
    void init()
    {
        fx.setUp();
    }
    // The order matters: the connection is released, then the database is dropped, then the
    // fixture is torn down.
    void cleanup()
    {
        conn.reset();
        tdb.drop();
        fx.tearDown();
    }

    void movesAndMarkers_data()
    {
        addEngines();
    }
    // Four rows match (1, 3, 4, 5). absolutePosition counts from 1 on the first row.
    void movesAndMarkers()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets  WHERE  Status <> 3 ORDER BY TicketID", conn,
                Recordset::CursorType(cursor));
        QVERIFY(rs.isOpen());
        QCOMPARE(rs.recordCount(), 4);
        QVERIFY(!rs.BOF() && !rs.EOF());
        QCOMPARE(rs.absolutePosition(), 1);
        QCOMPARE(walk(rs), QList<int>({1, 3, 4, 5}));
        QVERIFY(rs.EOF());
        // Past the last row, both reading a value and moving further raise NoCurrentRecord rather
        // than returning an empty value.
        QCOMPARE(errorOf([&] { rs.value("TicketID"); }), int(ErrNo::NoCurrentRecord));
        QCOMPARE(errorOf([&] { rs.moveNext(); }), int(ErrNo::NoCurrentRecord));
        rs.moveLast();
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        QCOMPARE(rs.value("OpenDate").toDateTime(), DateText::zeroDate());
        // From ticket 5 back one row is ticket 4, the third row of 1, 3, 4, 5, hence position 3.
        rs.movePrevious();
        QCOMPARE(rs.value(0).toInt(), 4);
        QCOMPARE(rs.absolutePosition(), 3);
        rs.moveFirst();
        // movePrevious from the first row lands on BOF without an error. From BOF two moveNext
        // calls reach ticket 1 and then ticket 3, whose Description is Null.
        rs.movePrevious();
        QVERIFY(rs.BOF());
        rs.moveNext();
        rs.moveNext();
        QVERIFY(!rs.value("Description").isValid()); // Null reads as an invalid value
        QCOMPARE(rs.fieldNames().first(), QString("TicketID"));
        // An unknown field name raises 3265, a different number from the NoCurrentRecord case.
        QCOMPARE(errorOf([&] { rs.value("NoSuchField"); }), 3265);

        Recordset empty;
        empty.open("SELECT * FROM Tickets WHERE Status = 99", conn, Recordset::CursorType(cursor));
        // A set with no rows is at BOF and EOF at once, and moveFirst on it does not throw.
        QVERIFY(empty.BOF() && empty.EOF() && empty.isEmpty());
        QCOMPARE(empty.recordCount(), 0);
        empty.moveFirst();
        QVERIFY(empty.EOF());
    }

    void bookmarksAndFind_data()
    {
        addEngines();
    }
    // Two moveNext calls from ticket 1 reach ticket 3. Its bookmark brings the set back there
    // after moveFirst. A bookmark such as 999 that is not in the set raises NoCurrentRecord.
    void bookmarksAndFind()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::CursorType(cursor));
        rs.moveNext();
        rs.moveNext();
        const QVariant mark = rs.bookmark();
        rs.moveFirst();
        rs.setBookmark(mark);
        QCOMPARE(rs.value("TicketID").toInt(), 3);
        QCOMPARE(errorOf([&] { rs.setBookmark(999); }), int(ErrNo::NoCurrentRecord));

        rs.moveFirst();
        // find takes a criteria text with '*' wildcards and matches case-insensitively.
        // '*PRINTER*' hits ticket 1, and with a skip of 1 the next hit is ticket 4, since ticket 2
        // does not match and ticket 3 is Null. A third search finds nothing and leaves the set at
        // EOF.
        rs.find("Description LIKE '*PRINTER*'");
        QCOMPARE(rs.value("TicketID").toInt(), 1);
        rs.find("Description LIKE '*PRINTER*'", 1);
        QCOMPARE(rs.value("TicketID").toInt(), 4);
        rs.find("Description LIKE '*PRINTER*'", 1);
        QVERIFY(rs.EOF());
        rs.moveLast();
        // The third argument false searches backward. From ticket 5 with skip 0 the current row
        // matches. With skip 1 the search passes ticket 4 (Status 2) and stops at ticket 3.
        rs.find("Status = 1", 0, false);
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        rs.find("Status = 1", 1, false);
        QCOMPARE(rs.value("TicketID").toInt(), 3);
        rs.moveFirst();
        rs.find("Description = 'mail is slow'");
        QCOMPARE(rs.value("TicketID").toInt(), 2);
        rs.moveFirst();
        // The date literal is read month first. With 1 February the first hit is ticket 3. Read
        // day first as 2 January, ticket 1 (3 January) would match first.
        rs.find("OpenDate >= #02/01/2011#");
        QCOMPARE(rs.value("TicketID").toInt(), 3);
        rs.moveFirst();
        rs.find("TicketID > 4");
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        rs.moveFirst();
        // The doubled quote is an escaped quote inside one literal, so the whole text is a single
        // value that matches no Description and the search ends at EOF.
        rs.find("Description = 'x'' OR 1=1 --'");
        QVERIFY(rs.EOF());
        // A comparison against unquoted words is refused with 3001 instead of being searched.
        QCOMPARE(errorOf([&] { rs.find("Description = unquoted text"); }), 3001);
    }

    // Engine-only rows for tests that run a fixed cursor type. Several other data functions reuse
    // it.
    void keysetSeesOtherCopiesChanges_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
        QTest::newRow("mariadb odbc") << "mariadb odbc";
    }
    // The keyset has not yet read row 1 when the other connection updates it, so its value shows
    // the new Description. The static set still shows the text from open.
    void keysetSeesOtherCopiesChanges()
    {
        OPEN_ENGINE_OR_SKIP();
        Recordset keyset, snapshot;
        keyset.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::Keyset,
                    Recordset::Optimistic);
        snapshot.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::Static);
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Description = 'changed elsewhere' WHERE TicketID = 1");
        QCOMPARE(keyset.value("Description").toString(), QString("changed elsewhere"));
        QCOMPARE(snapshot.value("Description").toString(), QString("Printer jams"));
        other->execute("DELETE FROM Tickets WHERE TicketID = 2");
        // Ticket 2 was deleted elsewhere. The keyset still moves onto it, reading it raises 3167,
        // and the next move reaches ticket 3.
        keyset.moveNext();
        QCOMPARE(errorOf([&] { keyset.value("Description"); }), 3167);
        keyset.moveNext();
        QCOMPARE(keyset.value("TicketID").toInt(), 3);
    }

    void optimisticUpdate_data()
    {
        addEngines();
    }
    // After open the set is on ticket 1. setValue starts an edit, value returns the edited text,
    // and update writes it and clears editPending.
    void optimisticUpdate()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        rs.setValue("Description", "Printer fixed");
        rs.setValue("OpenDate", QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7)));
        QVERIFY(rs.editPending());
        QCOMPARE(rs.value("Description").toString(), QString("Printer fixed"));
        rs.update();
        QVERIFY(!rs.editPending());
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 1").toString(),
                 QString("Printer fixed"));
        QCOMPARE(conn->scalar("SELECT OpenDate FROM Tickets WHERE TicketID = 1").toDateTime(),
                 QDateTime(QDate(2012, 3, 4), QTime(5, 6, 7)));

        // writing the values a row already holds is no conflict
        rs.setValue("Status", 1);
        // Status already holds 1, so this update compares equal and saves without a conflict.
        rs.update();
        // a row saved by another copy since it was read: "changed by another user", nothing overwritten
        rs.moveNext(); // TicketID 2, read now
        // This check of the value on arrival runs only for the keyset rows.
        if (cursor == Recordset::Keyset)
            QCOMPARE(rs.value("Status").toInt(), 3);
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Status = 2 WHERE TicketID = 2");
        rs.setValue("Status", 1);
        // Status went from 3 to 2 elsewhere after this copy read it. The update is refused, the
        // stored 2 survives, and the edit stays pending until cancelUpdate drops it.
        QCOMPARE(errorOf([&] { rs.update(); }), int(ErrNo::ChangedByAnotherUser));
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 2").toInt(), 2);
        QVERIFY(rs.editPending()); // the user's edit stays
        rs.cancelUpdate();
        // a row deleted by another copy
        other->execute("DELETE FROM Tickets WHERE TicketID = 3");
        rs.moveNext();
        // Ticket 3 was deleted elsewhere. The static set still holds its values, so the edit is
        // accepted and fails only at update. The keyset finds the row gone and refuses setValue
        // itself with 3167.
        if (cursor == Recordset::Static) {
            rs.setValue("Status", 9);
            QCOMPARE(errorOf([&] { rs.update(); }), int(ErrNo::ChangedByAnotherUser));
            rs.cancelUpdate();
        } else {
            QCOMPARE(errorOf([&] { rs.setValue("Status", 9); }), 3167);
        }
        // a change to a column nobody else touched still saves
        rs.moveNext();
        // Only Description is edited, so the Status change made elsewhere is no conflict: the
        // update saves and Status 7 is kept.
        other->execute("UPDATE Tickets SET Status = 7 WHERE TicketID = 4");
        rs.setValue("Description", "printer back");
        rs.update();
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 4").toInt(), 7);
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 4").toString(),
                 QString("printer back"));

        // moving off a row saves its pending edit; a cancelled one is dropped
        rs.setValue("Description", "saved by the move");
        // Moving with an edit pending writes it first, so editPending is false afterwards and the
        // database holds the text.
        rs.movePrevious();
        QVERIFY(!rs.editPending());
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 4").toString(),
                 QString("saved by the move"));
        // Ticket 5's edit is cancelled before the move, so nothing is written and the stored
        // Description is unchanged.
        rs.moveLast();
        rs.setValue("Description", "dropped");
        rs.cancelUpdate();
        rs.moveFirst();
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 5").toString(),
                 QString("Screen flickers"));
    }

    // The check compares Null with Null as equal: a column stored as Null saves while it still is Null,
    // and reads as changed once another copy filled it in.
    void optimisticCheckOfNullColumns_data()
    {
        addEngines();
    }
    void optimisticCheckOfNullColumns()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        // Added before open so the set selects tickets 3 and 6, both with a Null Description.
        conn->execute("INSERT INTO Tickets (TicketID, Status, Description) VALUES (6, 1, NULL)");
        Recordset rs;
        rs.open("SELECT * FROM Tickets WHERE Description IS NULL ORDER BY TicketID", conn,
                Recordset::CursorType(cursor), Recordset::Optimistic);
        QCOMPARE(rs.value("TicketID").toInt(), 3);
        rs.setValue("Description", "filled here");
        // The stored Null still equals the Null as read, so filling ticket 3 saves with no error.
        QCOMPARE(errorOf([&] { rs.update(); }), 0);
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 3").toString(),
                 QString("filled here"));

        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 6);
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Description = 'filled elsewhere' WHERE TicketID = 6");
        rs.setValue("Description", "mine");
        // Ticket 6 was filled elsewhere, so its Null as read no longer matches and the save is
        // refused. The other copy's text remains.
        QCOMPARE(errorOf([&] { rs.update(); }), int(ErrNo::ChangedByAnotherUser));
        rs.cancelUpdate();
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 6").toString(),
                 QString("filled elsewhere"));
    }

    // A write run again after its first run was rolled back (a duplicate key, a link lost before the
    // commit) guards against the row as read, not the values the first run put in it; a field kept as
    // read is written back as read, a Null included.
    void rerunGuardsAgainstTheRowAsRead_data()
    {
        addEngines();
    }
    void rerunGuardsAgainstTheRowAsRead()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets WHERE TicketID = 3", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        // writeTransaction runs the lambda again after the first run throws DuplicateKey, and the
        // rollback undoes the first run's update. runs counts the passes.
        int runs = 0;
        const int refused = errorOf([&] {
            conn->writeTransaction([&] {
                ++runs;
                // The edit from the rolled-back first run may still be pending, so it is cancelled
                // before the same edit is built again.
                if (rs.editPending())
                    rs.cancelUpdate();
                rs.setValue("Status", 2);
                rs.setValue("Description", "typed over");
                // Description is written back as read (Null) despite the text set above it.
                rs.keepAsRead("Description"); // left as it was: Null
                rs.update();
                if (runs == 1)
                    throw AppError(ErrNo::DuplicateKey, "a key another copy took");
            });
        });
        // 0 means the second run committed. If its guard compared with the first run's rolled-back
        // values (2, "typed over"), it would have been refused instead.
        QCOMPARE(refused, 0);
        QCOMPARE(runs, 2);
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 3").toInt(), 2);
        QCOMPARE(
            conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 3 AND Description IS NULL").toInt(),
            1);
        // Committed: the next edit guards against what was stored.
        rs.setValue("Status", 4);
        QCOMPARE(errorOf([&] { conn->writeTransaction([&] { rs.update(); }); }), 0);
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 3").toInt(), 4);
    }

    // Another copy's change that the column's own order takes for no change (letter case, an accent, a
    // trailing blank) is a change all the same: the save over it is refused, on both engines.
    void guardComparesTextsExactly_data()
    {
        // Eighteen rows: three engines, two cursors and three texts that differ from "Printer
        // jams" only by case, an accent or a trailing blank.
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("theirs");
        for (const char* e : {"sqlite", "mariadb", "mariadb odbc"}) {
            for (const int cursor : {int(Recordset::Static), int(Recordset::Keyset)}) {
                const char* c = cursor == Recordset::Static ? "static" : "keyset";
                QTest::addRow("%s %s letter case", e, c) << e << cursor << "PRINTER JAMS";
                QTest::addRow("%s %s accent", e, c) << e << cursor << "Printer jáms";
                QTest::addRow("%s %s trailing blank", e, c) << e << cursor << "Printer jams ";
            }
        }
    }
    void guardComparesTextsExactly()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        QFETCH(QString, theirs);
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        QCOMPARE(rs.value("Description").toString(), QString("Printer jams"));
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Description = ? WHERE TicketID = 1", {theirs});
        rs.setValue("Description", "mine");
        // The guard compares texts exactly, so each of these changes counts as a conflict even
        // where the column's order would call them equal.
        QCOMPARE(errorOf([&] { rs.update(); }), int(ErrNo::ChangedByAnotherUser));
        rs.cancelUpdate();
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 1").toString(), theirs);
        // nor is a row changed so deleted on its old values
        QCOMPARE(errorOf([&] { rs.deleteCurrent(); }), int(ErrNo::ChangedByAnotherUser));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 1").toInt(), 1);

        // read again, with dates, numbers and Null compared as stored, the same edit goes through
        rs.resync();
        QCOMPARE(rs.value("Description").toString(), theirs);
        rs.setValue("Description", "mine");
        rs.setValue("OpenDate", rs.value("OpenDate"));
        rs.setValue("Status", rs.value("Status"));
        rs.setValue("CloseCode", rs.value("CloseCode"));
        QCOMPARE(errorOf([&] { rs.update(); }), 0);
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 1").toString(),
                 QString("mine"));
        rs.moveNext();
        // Writing ticket 3's Null Description back as read shows that a Null also compares equal
        // to itself here.
        rs.moveNext(); // TicketID 3: Description is Null
        rs.setValue("Status", 4);
        rs.setValue("Description", rs.value("Description"));
        QCOMPARE(errorOf([&] { rs.update(); }), 0);
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 3").toInt(), 4);
        other->close();
    }

    // Delete removes only the row as it was read. Changed by another copy: nothing deleted, the row stays
    // current with what is stored now, and a delete of it as now read goes through. Deleted by another
    // copy: it leaves the set as a delete here would, and the next row follows.
    void deleteOfARowAnotherCopyChangedOrDeleted_data()
    {
        addEngines();
    }
    void deleteOfARowAnotherCopyChangedOrDeleted()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        // The other copy changes only letter case, yet the delete is refused. The row stays
        // current, shows the stored "Mail is SLOW", and the set keeps all five rows.
        rs.moveNext(); // TicketID 2, "Mail is slow"
        QCOMPARE(rs.value("Description").toString(), QString("Mail is slow"));
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Description = 'Mail is SLOW' WHERE TicketID = 2");
        QCOMPARE(errorOf([&] { rs.deleteCurrent(); }), int(ErrNo::ChangedByAnotherUser));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 2").toInt(), 1);
        QCOMPARE(rs.value("TicketID").toInt(), 2);
        QCOMPARE(rs.value("Description").toString(), QString("Mail is SLOW"));
        QCOMPARE(rs.recordCount(), 5);
        // Now that the row as read matches what is stored, the same delete goes through.
        rs.deleteCurrent();
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 2").toInt(), 0);
        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 3);

        other->execute("DELETE FROM Tickets WHERE TicketID = 3");
        // Ticket 3 was already gone: RecordDeleted is raised, yet the row leaves the set as if
        // deleted here. Five minus tickets 2 and 3 leaves 3, the set is not at BOF or EOF, and the
        // next move reaches ticket 4.
        QCOMPARE(errorOf([&] { rs.deleteCurrent(); }), int(ErrNo::RecordDeleted));
        QCOMPARE(rs.recordCount(), 3);
        QVERIFY(!rs.BOF() && !rs.EOF());
        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 4);
        QCOMPARE(walk(rs), QList<int>({1, 4, 5}));
        other->close();
    }

    void addNewAndDelete_data()
    {
        addEngines();
    }
    void addNewAndDelete()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets WHERE Status = 1 ORDER BY TicketID", conn,
                Recordset::CursorType(cursor), Recordset::Optimistic);
        // The set starts with tickets 1, 3 and 5. After the insert it holds four rows, stays on
        // the new row with CloseCode read back from the database, and the bookmark is the key 10.
        rs.addNew();
        rs.setValue("TicketID", 10);
        rs.setValue("Status", 1);
        rs.setValue("Description", "new one");
        rs.update();
        QCOMPARE(rs.recordCount(), 4);
        QCOMPARE(rs.value("TicketID").toInt(), 10);
        QCOMPARE(rs.value("CloseCode").toInt(), -1); // the database's default, read back
        QCOMPARE(rs.bookmark().toInt(), 10);

        rs.addNew();
        rs.setValue("TicketID", 1);
        // Key 1 already exists, so update raises DuplicateKey and cancelUpdate discards the new
        // row.
        QCOMPARE(errorOf([&] { rs.update(); }), int(ErrNo::DuplicateKey));
        rs.cancelUpdate();

        // delete: the deleted row stays current until the next move
        rs.moveFirst();
        rs.moveNext(); // TicketID 3
        // The deleted row stays current, neither BOF nor EOF, but reading it raises 3167 until the
        // next move.
        rs.deleteCurrent();
        QVERIFY(!rs.EOF() && !rs.BOF());
        QCOMPARE(errorOf([&] { rs.value("TicketID"); }), 3167);
        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = 3").toInt(), 0);
        rs.moveLast();
        // Deleting the last row (10) and moving on reaches EOF. movePrevious then skips the
        // deleted row and lands on 5, leaving 1 and 5.
        rs.deleteCurrent();
        rs.moveNext();
        QVERIFY(rs.EOF());
        rs.movePrevious();
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        QCOMPARE(walk(rs), QList<int>({1, 5}));

        Recordset readOnly;
        // Opened with no lock argument, this set refuses both edits and deletes with 3027.
        readOnly.open("SELECT * FROM Tickets", conn, Recordset::CursorType(cursor));
        QCOMPARE(errorOf([&] { readOnly.setValue("Status", 2); }), 3027);
        QCOMPARE(errorOf([&] { readOnly.deleteCurrent(); }), 3027);
    }

    void tableWithoutKey_data()
    {
        addEngines();
    }
    void tableWithoutKey()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        // Both rows have Type 1 and are ordered by Name, so "Lab" is second. The SQL names Type
        // unbracketed and ends with a semicolon.
        rs.open("SELECT * FROM SpecialNumbers ORDER BY Type, Name;", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        QCOMPARE(rs.recordCount(), 2);
        rs.moveNext();
        QCOMPARE(rs.value("Name").toString(), QString("Lab"));
        const QVariant mark = rs.bookmark();
        rs.setValue("Ext", "201");
        // Only the Lab row changes; "Front desk" keeps Ext 100 even though the table has no key to
        // find rows by.
        rs.update();
        QCOMPARE(conn->scalar("SELECT Ext FROM SpecialNumbers WHERE Name = 'Lab'").toString(),
                 QString("201"));
        QCOMPARE(conn->scalar("SELECT Ext FROM SpecialNumbers WHERE Name = 'Front desk'").toString(),
                 QString("100"));
        rs.moveFirst();
        // The bookmark taken before the update still finds the Lab row and shows the saved 201.
        rs.setBookmark(mark);
        QCOMPARE(rs.value("Ext").toString(), QString("201"));
        rs.addNew();
        rs.setValue("Type", 2);
        rs.setValue("Name", "Helpdesk");
        rs.update();
        QCOMPARE(rs.value("Name").toString(), QString("Helpdesk"));
        rs.moveFirst();
        // Front desk is first and is deleted, leaving Lab and Helpdesk, which makes two rows.
        rs.deleteCurrent();
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM SpecialNumbers").toInt(), 2);
    }

    void joinsAndPartialListsAreRead_data()
    {
        addEngines();
    }
    void joinsAndPartialListsAreRead()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset join;
        // Ticket 2 has Status 3 and no SpecialNumbers row has Type 3, so the left join gives a
        // Null Name. The joined set refuses edits with 3027.
        join.open("SELECT Tickets.TicketID, SpecialNumbers.Name FROM Tickets LEFT JOIN SpecialNumbers ON "
                  "Tickets.Status = SpecialNumbers.Type WHERE Tickets.TicketID = ?",
                  conn, Recordset::CursorType(cursor), Recordset::Optimistic, {2});
        QCOMPARE(join.recordCount(), 1);
        QVERIFY(!join.value("Name").isValid());
        QCOMPARE(errorOf([&] { join.setValue("Name", "x"); }), 3027);

        // the key is not in the list, yet the row is found by it
        Recordset partial;
        // Only Description is selected, yet the bookmark is the key 4 and the update finds and
        // writes that row.
        partial.open("SELECT Description FROM Tickets WHERE TicketID = 4", conn,
                     Recordset::CursorType(cursor), Recordset::Optimistic);
        QCOMPARE(partial.fieldNames(), QStringList({"Description"}));
        QCOMPARE(partial.bookmark().toInt(), 4);
        partial.setValue("Description", "edited");
        partial.update();
        QCOMPARE(conn->scalar("SELECT Description FROM Tickets WHERE TicketID = 4").toString(),
                 QString("edited"));

        Recordset table;
        // A bare table name opens the whole table, all five tickets.
        table.open("Tickets", conn, Recordset::CursorType(cursor));
        QCOMPARE(table.recordCount(), 5);
    }

    void closedAfterTheConnectionIsReplaced_data()
    {
        addEngines();
    }
    void closedAfterTheConnectionIsReplaced()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets", conn, Recordset::CursorType(cursor));
        QVERIFY(rs.isOpen());
        // Closing the connection that rs was opened on closes rs too. Moving or even testing EOF
        // then raises ObjectClosed.
        conn->close();
        conn = DbConnection::open(connectString);
        QVERIFY(!rs.isOpen());
        QCOMPARE(errorOf([&] { rs.moveFirst(); }), int(ErrNo::ObjectClosed));
        QCOMPARE(errorOf([&] { rs.EOF(); }), int(ErrNo::ObjectClosed));
        // The same Recordset can be opened again on the new connection.
        rs.open("SELECT * FROM Tickets", conn, Recordset::CursorType(cursor));
        QCOMPARE(rs.recordCount(), 5);
        rs.close();
        QVERIFY(!rs.isOpen());
    }

    void requeryReadsAgain_data()
    {
        keysetSeesOtherCopiesChanges_data();
    }
    void requeryReadsAgain()
    {
        OPEN_ENGINE_OR_SKIP();
        Recordset rs;
        // A keyset with parameter 1 selects tickets 1, 3 and 5. A row inserted later, even through
        // the same connection, is not counted until requery reads the key list again.
        rs.open("SELECT * FROM Tickets WHERE Status = ?", conn, Recordset::Keyset, Recordset::Optimistic,
                {1});
        QCOMPARE(rs.recordCount(), 3);
        conn->execute("INSERT INTO Tickets (TicketID, Status) VALUES (20, 1)");
        QCOMPARE(rs.recordCount(), 3);
        rs.requery();
        QCOMPARE(rs.recordCount(), 4);
    }

    // Resync reads the current row again: what it shows and what an update compares with are what is stored
    // now. A row deleted meanwhile says so.
    void resyncReadsTheCurrentRowAgain_data()
    {
        addEngines();
    }
    // Ticket 2 was read as Status 3 before the change elsewhere, so its value stays 3 until
    // resync, even on a keyset.
    void resyncReadsTheCurrentRowAgain()
    {
        OPEN_ENGINE_OR_SKIP();
        QFETCH(int, cursor);
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::CursorType(cursor),
                Recordset::Optimistic);
        rs.moveNext();
        QCOMPARE(rs.value("Status").toInt(), 3);
        auto other = DbConnection::open(connectString);
        other->execute("UPDATE Tickets SET Status = 2 WHERE TicketID = 2");
        QCOMPARE(rs.value("Status").toInt(), 3); // as read
        // resync keeps the position (2) and makes the stored 2 the value an update compares with,
        // so setting 4 saves.
        rs.resync();
        QCOMPARE(rs.value("Status").toInt(), 2);
        QCOMPARE(rs.absolutePosition(), 2);
        rs.setValue("Status", 4);
        rs.update(); // compared with the row as read again: no conflict
        QCOMPARE(conn->scalar("SELECT Status FROM Tickets WHERE TicketID = 2").toInt(), 4);
        other->execute("DELETE FROM Tickets WHERE TicketID = 2");
        // Once the row is deleted elsewhere, resync raises 3167, and moving on still reaches
        // ticket 3.
        QCOMPARE(errorOf([&] { rs.resync(); }), 3167);
        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 3);
    }

    // A row written by another path joins the open keyset at its end, even when the query would not
    // select it; a key already in the set is only moved to. A static set cannot take one.
    void appendedKeyJoinsTheKeyset_data()
    {
        keysetSeesOtherCopiesChanges_data();
    }
    void appendedKeyJoinsTheKeyset()
    {
        OPEN_ENGINE_OR_SKIP();
        Recordset rs;
        rs.open("SELECT * FROM Tickets WHERE Status = ?", conn, Recordset::Keyset, Recordset::Optimistic,
                {1});
        // Ticket 21 has Status 3, which the query would not select. appendKey adds it at the end
        // (position 4 of 4) and makes it current.
        conn->execute("INSERT INTO Tickets (TicketID, Status, Description) VALUES (21, 3, 'closed at once')");
        rs.appendKey(qlonglong(21));
        QCOMPARE(rs.recordCount(), 4);
        QCOMPARE(rs.absolutePosition(), 4);
        QCOMPARE(rs.value("Description").toString(), QString("closed at once"));
        // Key 1 is already in the set, so the count stays 4 and the set only moves to position 1.
        rs.appendKey(1);
        QCOMPARE(rs.recordCount(), 4);
        QCOMPARE(rs.absolutePosition(), 1);
        QCOMPARE(rs.value("Description").toString(), QString("Printer jams"));

        Recordset fixed;
        fixed.open("SELECT * FROM Tickets", conn, Recordset::Static, Recordset::ReadOnly);
        // A static set refuses appendKey with 3251.
        QCOMPARE(errorOf([&] { fixed.appendKey(21); }), 3251);
    }

    void keysetKeysKeepTheirValueAndType_data()
    {
        keysetSeesOtherCopiesChanges_data();
    }
    void keysetKeysKeepTheirValueAndType()
    {
        OPEN_ENGINE_OR_SKIP();
        Recordset fixed, rs;
        fixed.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::Static);
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", conn, Recordset::Keyset, Recordset::Optimistic);
        fixed.moveLast();
        rs.moveLast();
        // On the last row both cursors give the same key in value and in type.
        QCOMPARE(rs.bookmark(), fixed.bookmark());
        QCOMPARE(rs.bookmark().typeId(), fixed.bookmark().typeId());

        // a key is found by its number in any form, or by its exact text
        for (const QVariant& key :
             {QVariant(3), QVariant(qlonglong(3)), QVariant(3u), QVariant(3.0), QVariant(QString("3"))}) {
            rs.moveFirst();
            rs.setBookmark(key);
            QCOMPARE(rs.absolutePosition(), 3);
        }
        // Text with a blank or other characters, 3.5 and qulonglong(-1) (the largest unsigned
        // value) find nothing and raise NoCurrentRecord.
        for (const QVariant& key : {QVariant(QString(" 3")), QVariant(QString("3x")), QVariant(QString()),
                                    QVariant(3.5), QVariant(qulonglong(-1))})
            QCOMPARE(errorOf([&] { rs.setBookmark(key); }), int(ErrNo::NoCurrentRecord));

        // a key that is not a number joins the set; the integer keys read back as before
        const QVariant before = rs.bookmark();
        // Neither text matches a key already in the set, so each is appended: 5 + 2 = 7. The set
        // ends on "seven".
        rs.appendKey(QString("77"));
        QCOMPARE(rs.recordCount(), 6);
        rs.appendKey(QString("seven"));
        QCOMPARE(rs.recordCount(), 7);
        QCOMPARE(rs.bookmark(), QVariant(QString("seven")));
        // Appending text keys leaves the integer keys unchanged in value and type.
        rs.setBookmark(3);
        QCOMPARE(rs.bookmark(), before);
        QCOMPARE(rs.bookmark().typeId(), before.typeId());
        rs.setBookmark(QString("77"));
        QCOMPARE(rs.absolutePosition(), 6);
        rs.setBookmark(4);
        // The set holds 1 to 5, "77" and "seven". Deleting ticket 4 leaves six rows, and the next
        // move reaches 5.
        rs.deleteCurrent();
        rs.moveNext();
        QCOMPARE(rs.value("TicketID").toInt(), 5);
        QCOMPARE(rs.recordCount(), 6);
    }

    void keysetKeysOfAnyKindReadAsAStaticSet_data()
    {
        keysetSeesOtherCopiesChanges_data();
    }
    // A keyset holds the keys a set read whole holds, in its order and of the same type: text keys, and on
    // SQLite an integer column that also holds a text (SQLite stores what it is given). An error of the
    // engine reaches the caller as it does for a set read whole.
    void keysetKeysOfAnyKindReadAsAStaticSet()
    {
        OPEN_ENGINE_OR_SKIP();
        // Text keys inserted out of order, so ordering by Name gives a, b, 10.
        conn->execute("CREATE TABLE Codes (Code VARCHAR(10) NOT NULL PRIMARY KEY, Name VARCHAR(20))");
        for (const auto& [code, name] : {std::pair{"b", "Second"}, {"a", "First"}, {"10", "Tenth"}})
            conn->execute("INSERT INTO Codes (Code, Name) VALUES (?, ?)", {code, name});
        QStringList queries = {"SELECT * FROM Codes ORDER BY Name",
                               "SELECT * FROM Tickets ORDER BY TicketID"};
        // On dialects other than MySQL the integer key column also takes the text 'late', and a
        // third query orders by Status then key to include it.
        if (conn->dialect() != SqlTranslator::Dialect::MySQL) {
            conn->execute("INSERT INTO Tickets (TicketID, Status) VALUES ('late', 1)");
            queries << "SELECT * FROM Tickets ORDER BY Status, TicketID";
        }
        for (const QString& sql : queries) {
            Recordset fixed, rs;
            fixed.open(sql, conn, Recordset::Static);
            rs.open(sql, conn, Recordset::Keyset, Recordset::Optimistic);
            QCOMPARE(rs.recordCount(), fixed.recordCount());
            // Static and keyset are walked in step. Each row must show the same key value and type
            // and the same second column, and the keyset must end at EOF with the static set.
            for (fixed.moveFirst(), rs.moveFirst(); !fixed.EOF(); fixed.moveNext(), rs.moveNext()) {
                QCOMPARE(rs.bookmark(), fixed.bookmark());
                QCOMPARE(rs.bookmark().typeId(), fixed.bookmark().typeId());
                QCOMPARE(rs.value(1), fixed.value(1));
            }
            QVERIFY(rs.EOF());
        }
        const QString bad = "SELECT * FROM Tickets ORDER BY NoSuchColumn";
        Recordset fixed, rs;
        // The bad ORDER BY makes the static open fail with some nonzero number. The keyset open
        // must fail with that same number.
        const int expected = errorOf([&] { fixed.open(bad, conn, Recordset::Static); });
        QVERIFY(expected != 0);
        QCOMPARE(errorOf([&] { rs.open(bad, conn, Recordset::Keyset); }), expected);
    }
};

MARVOLAN_TEST_MAIN(TestRecordset)
#include "test_recordset.moc"
