/*
 * Tests the record-command routines against a real database made for each test: DataControl moving
 * a Recordset and keeping per-slot globals (record mode, bookmark, count, position) picked by its
 * last argument, ConfirmAbandonChanges, NoRecordsMessage, rtnDeleteRecord, GenerateID and
 * readComboEntries. The fixture's fakes count beeps and sleeps, record every message box and hand
 * out queued answers, so a test queues the user's replies before a call and reads what was shown
 * after it. openMain builds the main schema on the chosen engine and fills Departments with keys
 * 10, 20, 30 and so on, and openSet opens them in key order. Per-engine tests share the engines()
 * data, and their MariaDB rows go through MARVOLAN_REQUIRE_MARIADB.
 */
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "framework/FakeFormSurface.h"
#include "framework/SetToolBar.h"
#include "framework/modComboHelpers.h"
#include "framework/modDataControls.h"
#include "framework/modRecordCommands.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

class TestRecordCommands : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Owns the database made for each test; cleanup drops it.
    TestDatabase db;
    // Shared by the helpers and tests; cleanup closes and resets it before the database is
    // dropped.
    DbConnectionPtr conn;

    void openMain(const QString& engine, int departments)
    {
        // gstrDBConnect is a global, so the routines under test and a second connection opened
        // later reach the same database.
        gstrDBConnect = db.prepare(engine == "sqlite" ? TestDatabase::SQLite : TestDatabase::MariaDB, fx);
        DatabaseSetup::createMainDatabase(gstrDBConnect, "Marvolan");
        conn = DbConnection::open(gstrDBConnect);
        // Keys are i * 10, so three departments give 10, 20 and 30, and the bookmark checks below
        // read these numbers.
        for (int i = 1; i <= departments; ++i)
            conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (?, ?)",
                          {i * 10, QString("Dept %1").arg(i)});
    }
    Recordset openSet()
    {
        Recordset rs;
        // A keyset in key order: the first row is always the lowest DepartmentNo, and later
        // changes by other connections can be seen on it.
        rs.open("SELECT * FROM Departments ORDER BY DepartmentNo", conn, Recordset::Keyset,
                Recordset::Optimistic);
        return rs;
    }
    static void engines()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        // The connection is closed before the database is dropped under it; a test that never
        // opened one leaves conn null.
        if (conn)
            conn->close();
        conn.reset();
        db.drop();
        fx.tearDown();
    }

    void loadsAndMovesWithEndBeeps()
    {
        openMain("sqlite", 3);
        Recordset rs = openSet();
        // Starting from NoRecords shows that Load itself switches the slot to Browse.
        gintRecordMode[0] = RecordMode::NoRecords;
        // Load returns the position text, and the bookmark holds the current row's key, 10 for the
        // first row.
        QCOMPARE(DataControl(DataControlAction::Load, &rs, 0), QString("Record 1 of 3"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(gvarBookmark[0].toInt(), 10);
        QCOMPARE(fx.fakes.feedback->beeps, 0);

        // Previous on the first row stays there, returns the same text and beeps once.
        QCOMPARE(DataControl(DataControlAction::Previous, &rs, 0), QString("Record 1 of 3"));
        QCOMPARE(fx.fakes.feedback->beeps, 1);
        QCOMPARE(DataControl(DataControlAction::Next, &rs, 0), QString("Record 2 of 3"));
        QCOMPARE(gvarBookmark[0].toInt(), 20);
        QCOMPARE(DataControl(DataControlAction::Last, &rs, 0), QString("Record 3 of 3"));
        // A row added by another copy is counted at the move past the end.
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (5, 'Early')");
        // Next on the last row stays on it and beeps, so the count reaches 2 and the text still
        // reads 3 of 3.
        QCOMPARE(DataControl(DataControlAction::Next, &rs, 0), QString("Record 3 of 3"));
        QCOMPARE(fx.fakes.feedback->beeps, 2);
        // An action given as the plain number 7 leaves row and text as they were; neither it nor
        // the First that follows adds a beep.
        QCOMPARE(DataControl(7, &rs, 0), QString("Record 3 of 3"));
        QCOMPARE(DataControl(DataControlAction::First, &rs, 0), QString("Record 1 of 3"));
        QCOMPARE(fx.fakes.feedback->beeps, 2);
    }

    void emptySetAndBadActions()
    {
        openMain("sqlite", 0);
        Recordset rs = openSet();
        // The count is set to 9 so the test can show that Load on an empty set resets it to 0;
        // slot 1 is kept apart from slot 0.
        glngRecordCount[1] = 9;
        // On an empty set Load returns an empty string, sets NoRecords and does not beep.
        QCOMPARE(DataControl(DataControlAction::Load, &rs, 1), QString());
        QCOMPARE(glngRecordCount[1], 0);
        QCOMPARE(glngRecordPosition[1], 0);
        QCOMPARE(gintRecordMode[1], short(RecordMode::NoRecords));
        QCOMPARE(fx.fakes.feedback->beeps, 0);

        // The two bad actions end differently: 10 ends the program with an error naming
        // "DataControl Action", while -1 returns "Record 0".
        for (int bad : {10, -1}) {
            if (bad < 0) {
                QCOMPARE(DataControl(bad, &rs, 1), QString("Record 0"));
                continue;
            }
            // ProgramEnded is thrown where the program would end, so the test can catch it and
            // read its cause.
            try {
                DataControl(bad, &rs, 1);
                QFAIL("action 10 went on");
            } catch (const ProgramEnded& e) {
                QCOMPARE(e.cause, ExitCause::UnexpectedError);
                QVERIFY(fx.fakes.messages->anyContains("DataControl Action"));
            }
        }
    }

    void positionTextGroupsThousands()
    {
        // Digits are grouped in threes with commas, the sign is kept, and numbers under 1000 get
        // no separator.
        QCOMPARE(formatCount(1234), QString("1,234"));
        QCOMPARE(formatCount(1234567), QString("1,234,567"));
        QCOMPARE(formatCount(-1234), QString("-1,234"));
        QCOMPARE(formatCount(999), QString("999"));
    }

    void confirmsAbandonOnlyWhenChangesPend()
    {
        FakeFormSurface frm;
        // Modify mode alone, with gblnDataChanged not set here, is not enough to ask: the call
        // returns true and shows no box.
        gintRecordMode[0] = RecordMode::Modify;
        QVERIFY(ConfirmAbandonChanges(frm, 0));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QCOMPARE(frm.eventPasses, 1); // the toolbar is still reset

        gblnDataChanged = true;
        // Each queued answer is handed to the next box shown, in order.
        fx.fakes.messages->answers.enqueue(Mb::No);
        // No keeps the pending changes: the call returns false, the flag stays set, and the box
        // has Yes/No with No as default, after one beep.
        QVERIFY(!ConfirmAbandonChanges(frm, 0));
        QVERIFY(gblnDataChanged);
        const ShownBox box = fx.fakes.messages->shown.last();
        QVERIFY(box.text.startsWith("The changes that you are currently working on have not been saved\n"));
        QCOMPARE(box.buttons, Mb::YesNo | Mb::Exclamation | Mb::DefaultButton2);
        QCOMPARE(fx.fakes.feedback->beeps, 1);

        fx.fakes.messages->answers.enqueue(Mb::Yes);
        // A given prompt replaces the standard text; Yes clears gblnDataChanged and turns the
        // form's save button off.
        QVERIFY(ConfirmAbandonChanges(frm, 0, "Leave the incident?"));
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Leave the incident?"));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(frm.buttons.value("save"), false);
    }

    void noRecordsNotice()
    {
        NoRecordsMessage();
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("There are no matching records in the Database\nBegin by adding new records"));
        // An information box with OK only: it asks for no decision.
        QCOMPARE(fx.fakes.messages->shown.last().buttons, Mb::OKOnly | Mb::Information);
    }

    void deletesAndMovesToANeighbour_data() { engines(); }
    void deletesAndMovesToANeighbour()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        openMain(engine, 3);
        Recordset rs = openSet();
        DataControl(DataControlAction::Load, &rs, 0);

        fx.fakes.messages->answers.enqueue(Mb::No);
        // Answering No deletes nothing and returns false; all three rows stay stored.
        QVERIFY(!rtnDeleteRecord(&rs, 0));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Departments").toInt(), 3);
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("Are you sure you want to delete this record?"));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, Mb::YesNo | Mb::Question);

        fx.fakes.messages->answers.enqueue(Mb::Yes);
        // Deleting key 10 leaves 20 current, as the bookmark shows.
        QVERIFY(rtnDeleteRecord(&rs, 0)); // the first: the next one becomes current
        QCOMPARE(gvarBookmark[0].toInt(), 20);
        DataControl(DataControlAction::Last, &rs, 0);
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        // With the last row (30) gone there is no next row, so the previous one, 20, becomes
        // current and the mode stays Browse.
        QVERIFY(rtnDeleteRecord(&rs, 0)); // the last: the previous one becomes current
        QCOMPARE(rs.value("DepartmentNo").toInt(), 20);
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        // Deleting the only row left switches the slot to NoRecords and empties the table.
        QVERIFY(rtnDeleteRecord(&rs, 0)); // the only one: no records
        QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Departments").toInt(), 0);
        // Across the three deletes that went ahead and the one refused, the fake pauser counted
        // three sleeps.
        QCOMPARE(fx.fakes.pauser->sleeps, 3);
    }

    // Another copy deleted the record shown: the user is told, nothing ends, and the next record becomes
    // current as after a delete. Another copy changed it: nothing is deleted, the record is shown as stored
    // now and the user asked again; No keeps it, Yes deletes it as it now stands.
    void deleteAfterAnotherCopy_data() { engines(); }
    void deleteAfterAnotherCopy()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        // Four departments, 10 to 40, so a row is still left after 30 for the second part's delete
        // to move to.
        openMain(engine, 4);
        Recordset rs = openSet();
        DataControl(DataControlAction::Load, &rs, 0);
        DataControl(DataControlAction::Next, &rs, 0); // department 20
        QCOMPARE(rs.value("DepartmentNo").toInt(), 20);
        // A second connection stands for another copy of the program working on the same database.
        auto other = DbConnection::open(gstrDBConnect);
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 20");
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        try {
            QVERIFY(rtnDeleteRecord(&rs, 0));
        } catch (const ProgramEnded&) {
            // If the vanished row ended the program, the last message shown is reported as the
            // failure.
            QFAIL(qPrintable("the program ended: " + fx.fakes.messages->shown.last().text));
        }
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("This record has already been deleted by another user."));
        QCOMPARE(rs.value("DepartmentNo").toInt(), 30);
        QCOMPARE(gvarBookmark[0].toInt(), 30);
        QCOMPARE(glngRecordPosition[0], 2);
        // Key 20 is gone, so the set now holds 10, 30 and 40; 30 is current at position 2 of 3.
        QCOMPARE(rs.recordCount(), 3);

        other->execute("UPDATE Departments SET Department = 'DEPT 3' WHERE DepartmentNo = 30");
        int shownAgain = 0;
        QString shownName;
        // Passed to rtnDeleteRecord to show the record again; it counts calls and notes the
        // Department the set holds at that moment, which shows the row was read again.
        const auto showStored = [&] {
            ++shownAgain;
            shownName = rs.value("Department").toString();
        };
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        fx.fakes.messages->answers.enqueue(Mb::No);
        // Yes to the first question, then No once the changed record is shown: the delete returns
        // false, the record was shown again once with the stored name, and the row stays.
        QVERIFY(!rtnDeleteRecord(&rs, 0, {}, showStored));
        QCOMPARE(shownAgain, 1);
        QCOMPARE(shownName, QString("DEPT 3"));
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QVERIFY2(fx.fakes.messages->shown.last().text.startsWith(
                     "This record has been changed by another user since you first found it."),
                 qPrintable(fx.fakes.messages->shown.last().text));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, Mb::YesNo | Mb::Question | Mb::DefaultButton2);
        QCOMPARE(conn->scalar("SELECT Department FROM Departments WHERE DepartmentNo = 30").toString(),
                 QString("DEPT 3"));

        // This name differs from the one last shown by case and a trailing blank, and that is
        // still taken as a change: the record is shown again before the second Yes deletes it.
        other->execute("UPDATE Departments SET Department = 'Dept 3 ' WHERE DepartmentNo = 30");
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        QVERIFY(rtnDeleteRecord(&rs, 0, {}, showStored));
        QCOMPARE(shownAgain, 2);
        QCOMPARE(shownName, QString("Dept 3 "));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Departments WHERE DepartmentNo = 30").toInt(), 0);
        // With 30 deleted, the next row, 40, becomes current.
        QCOMPARE(rs.value("DepartmentNo").toInt(), 40);
        other->close();
    }

    void generatesKeysInsideTheSave_data() { engines(); }
    void generatesKeysInsideTheSave()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        openMain(engine, 0);
        conn->writeTransaction(
            [&] { QCOMPARE(GenerateID(*conn, "Departments", "DepartmentNo"), qint64(1)); });
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (41, 'Forty-one')");
        // The save's own uncommitted row counts: two keys drawn in one save differ.
        conn->writeTransaction([&] {
            // The largest key is now 41, so the next key is 42; once 42 is inserted in the same
            // transaction, the next draw gives 43.
            const qint64 first = GenerateID(*conn, "Departments", "DepartmentNo");
            QCOMPARE(first, qint64(42));
            conn->execute("INSERT INTO Departments (DepartmentNo) VALUES (?)", {first});
            QCOMPARE(GenerateID(*conn, "Departments", "DepartmentNo"), qint64(43));
        });
        try {
            // A missing table ends the program with an error naming GenerateID rather than
            // returning a key.
            conn->writeTransaction([&] { GenerateID(*conn, "NoSuchTable", "ID"); });
            QFAIL("a missing table went unreported");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
            QVERIFY(fx.fakes.messages->anyContains("GenerateID"));
        }
    }

    void fillsListEntriesFromBoundQueries_data() { engines(); }
    void fillsListEntriesFromBoundQueries()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        openMain(engine, 0);
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (1, '  Sales  ')");
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (2, '')");
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (3, NULL)");
        conn->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (4, 'O''Brien''s team')");
        QList<ComboEntry> entries;
        // The return is 0 when rows were read; the rows with an empty or Null name are left out,
        // so only two entries come back.
        QCOMPARE(readComboEntries("SELECT DepartmentNo, Department FROM Departments ORDER BY DepartmentNo",
                                  "DepartmentNo", "Department", entries),
                 0);
        QCOMPARE(entries.size(), 2);
        // The name is trimmed of its blanks for the entry's text, and itemData takes the
        // DepartmentNo, 4 for the apostrophe row.
        QCOMPARE(entries[0].text, QString("Sales"));
        QCOMPARE(entries[1].itemData, 4);

        // A typed value is bound, whatever it holds.
        entries.clear();
        QCOMPARE(readComboEntries("SELECT DepartmentNo, Department FROM Departments WHERE Department = ?",
                                  "DepartmentNo", "Department", entries, {"O'Brien's team"}),
                 0);
        QCOMPARE(entries.size(), 1);
        entries.clear();
        QCOMPARE(readComboEntries("SELECT DepartmentNo, Department FROM Departments WHERE Department = ?",
                                  "DepartmentNo", "Department", entries, {"x' OR '1'='1"}),
                 -1);
        QVERIFY(entries.isEmpty());
        QCOMPARE(readComboEntries("SELECT * FROM NoSuchTable", "A", "B", entries), -1);
        // The busy indicator is off again after calls that failed.
        QVERIFY(!fx.fakes.feedback->busy);
    }
};

MARVOLAN_TEST_MAIN(TestRecordCommands)
#include "test_record_commands.moc"
