#include "common/DateText.h"
#include "data/ConnectionAdapter.h"
#include "incidents/IncidentDb.h"
#include "incidents/IncidentStore.h"
#include "support/TestFixture.h"

#include <QSqlRecord>
#include <QtTest>
#include <atomic>
#include <thread>

class TestIncidentStore : public QObject
{
    Q_OBJECT
private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        db.drop();
        fx.tearDown();
    }
    void openStatusClearsClosingColumns();
    void newIncidentWithHistory_data() { IncidentDb::addEngineData("", true); }
    void newIncidentWithHistory();
    void changeRefusedWhenRowChanged_data();
    void changeRefusedWhenRowChanged();
    void secondChangeOfOnlyACommentIsStored_data() { IncidentDb::addEngineData("", true); }
    void secondChangeOfOnlyACommentIsStored();
    void failedHistoryRollsBackIncident_data() { IncidentDb::addEngineData(); }
    void failedHistoryRollsBackIncident();
    void newIncidentWaitingForHistoryHoldsNoIncidentKey();
    void changeWaitingForItsIncidentHoldsNoHistoryPlace();

private:
    IncidentChange change(bool isNew) const
    {
        IncidentChange c;
        c.isNew = isNew;
        c.userId = 1;
        c.now = QDateTime(QDate(2026, 3, 2), QTime(9, 30, 5));
        c.openDate = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        c.requestedBy = 100;
        c.status = 1;
        c.project = 1;
        c.priority = 3;
        c.requestType = 1;
        c.assignedTo = 2;
        c.fixRelease = "2.00.0001";
        c.closeCode = 1;
        c.closeDate = QDateTime(QDate(2026, 3, 2), QTime(0, 0));
        c.description = "It's \"broken\";\tca\u00e7a \u4e2d";
        c.historyNotes = {"New Incident Opened"};
        c.historyDate = c.now;
        c.who = 100;
        return c;
    }
    // A save on a connection of its own while `holder` keeps its transaction open; once the save waits on
    // the server, a third copy draws a key of `table` (waiting at most 1 s), then the holder commits.
    struct HeldSave
    {
        qint64 saved = -1;
        QString failure;
        qint64 probed = -1;
        QString probeFailure;
    };
    HeldSave saveWhileHeld(const DbConnectionPtr& holder, const IncidentChange& c, const QString& table,
                           const QString& column)
    {
        HeldSave r;
        std::atomic<qint64> saved{-1};
        const QString cs = db.connectString();
        // The probe is ready before the saver waits, and the saver waits longer than a loaded machine
        // takes to probe: what is tested is who waits for whom, not the program's lock wait.
        auto probe = db.other();
        probe->execute("SET SESSION innodb_lock_wait_timeout = 1");
        const int lockWait = ConnectionAdapter::lockWaitSeconds();
        ConnectionAdapter::setLockWaitSeconds(120);
        struct RestoreLockWait
        {
            int seconds;
            ~RestoreLockWait() { ConnectionAdapter::setLockWaitSeconds(seconds); }
        } restore{lockWait};
        std::thread saver([&] {
            try {
                auto conn = DbConnection::open(cs);
                saved = IncidentStore(conn).save(c);
            } catch (const AppError& e) {
                r.failure = e.text;
                saved = 0;
            }
        });
        // Whatever throws below, the holder lets the saver go and the saver is joined.
        struct Join
        {
            std::thread& thread;
            const DbConnectionPtr& holder;
            ~Join()
            {
                if (holder->inTransaction()) {
                    try {
                        holder->rollbackTrans();
                    } catch (const AppError&) {
                    }
                }
                if (thread.joinable())
                    thread.join();
            }
        } join{saver, holder};
        QElapsedTimer waited;
        waited.start();
        while (saved < 0 && waited.elapsed() < 10000 &&
               holder->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> "
                              "CONNECTION_ID() AND INFO IS NOT NULL AND TIME_MS > 300",
                              {db.databaseName()})
                       .toInt() == 0)
            QThread::msleep(20);

        probe->beginTrans();
        try {
            r.probed = probe->drawKey(table, column);
        } catch (const AppError& e) {
            r.probeFailure = e.text;
        }
        probe->rollbackTrans();
        holder->commitTrans();
        saver.join();
        r.saved = saved;
        return r;
    }
    // A MariaDB database holding incident 5 and history entry 9, and another copy with a write begun.
    DbConnectionPtr seededWithAnotherCopyWriting()
    {
        db.create(TestDatabase::MariaDB, fx);
        db.exec(
            "INSERT INTO Tickets (TicketID, Status, Priority, RequestType, Project) VALUES (5, 1, 1, 1, 1)");
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (9, 5, 'seed')");
        auto holder = db.other();
        holder->beginTrans();
        return holder;
    }
    TestFixture fx;
    IncidentDb db;
};

void TestIncidentStore::openStatusClearsClosingColumns()
{
    IncidentChange c = change(true);
    auto row = IncidentStore::rowValues(c);
    QMap<QString, QVariant> m;
    for (const auto& [k, v] : row)
        m.insert(k, v);
    QCOMPARE(m.value("FixRelease").toString(), QString());
    QCOMPARE(m.value("CloseCode").toInt(), -1);
    QCOMPARE(m.value("CloseDate").toDateTime(), DateText::zeroDate());
    QCOMPARE(m.value("StatusDate").toDateTime(), c.now); // none typed: the moment of the save

    c.status = 3;
    m.clear();
    for (const auto& [k, v] : IncidentStore::rowValues(c))
        m.insert(k, v);
    QCOMPARE(m.value("FixRelease").toString(), QString("2.00.0001"));
    QCOMPARE(m.value("CloseCode").toInt(), 1);
    QCOMPARE(m.value("CloseDate").toDateTime().date(), QDate(2026, 3, 2));
}

void TestIncidentStore::newIncidentWithHistory()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(41, 1);
    IncidentChange c = change(true);
    c.historyNotes << "first look - Comment Added";
    const qint64 id = IncidentStore(gcnDatabase).save(c);
    QCOMPARE(id, 42);
    QCOMPARE(db.scalar("SELECT Description FROM Tickets WHERE TicketID = 42").toString(), c.description);
    QCOMPARE(db.scalar("SELECT CreatedBy FROM Tickets WHERE TicketID = 42").toInt(), 1);
    QCOMPARE(db.scalar("SELECT CloseCode FROM Tickets WHERE TicketID = 42").toInt(), -1);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 42").toInt(), 2);
    QCOMPARE(db.scalar("SELECT Notes FROM HistoryLog WHERE LogNumber = 2").toString(),
             QString("first look - Comment Added"));
    QCOMPARE(db.scalar("SELECT Who FROM HistoryLog WHERE LogNumber = 1").toInt(), 100);
}

void TestIncidentStore::changeRefusedWhenRowChanged_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("column"); // what the other copy changes
    QTest::addColumn<QVariant>("theirs");
    for (const int engine :
         {int(IncidentDb::SQLite), int(IncidentDb::MariaDB), int(IncidentDb::MariaDBOdbc)}) {
        const char* name = engine == IncidentDb::SQLite    ? "sqlite"
                           : engine == IncidentDb::MariaDB ? "mariadb"
                                                           : "mariadb odbc";
        QTest::addRow("%s text", name) << engine << "Description" << QVariant("changed elsewhere");
        QTest::addRow("%s column that was Null", name) << engine << "AssignedTo" << QVariant(3);
        // The stored text is "Incident 7": changes the column's own order takes for none.
        QTest::addRow("%s letter case", name) << engine << "Description" << QVariant("INCIDENT 7");
        QTest::addRow("%s accent", name) << engine << "Description" << QVariant("Incidént 7");
        QTest::addRow("%s trailing blank", name) << engine << "Description" << QVariant("Incident 7 ");
    }
}

void TestIncidentStore::changeRefusedWhenRowChanged()
{
    QFETCH(int, engine);
    QFETCH(QString, column);
    QFETCH(QVariant, theirs);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(7, 1);
    // Stored as other programs leave it: a beta flag, a Null assignee, a date without its time.
    db.exec("UPDATE Tickets SET IsBeta = -1, AssignedTo = NULL, StatusDate = '2026-02-23 00:00:00' WHERE "
            "TicketID = 7");
    QVariantMap shown;
    {
        QSqlQuery q = gcnDatabase->query("SELECT * FROM Tickets WHERE TicketID = 7");
        QVERIFY(q.next());
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            shown.insert(r.fieldName(i), gcnDatabase->fromEngine(r.value(i)));
    }
    IncidentChange c = change(false);
    c.ticketId = 7;
    c.originals = shown;
    c.historyNotes = {"STATUS Change: Closed"};

    // Another copy changes the incident after this one showed it.
    db.other()->execute("UPDATE Tickets SET " + column + " = ? WHERE TicketID = 7", {theirs});
    // One store for both saves, as a window keeps it: its checks differ (a Null shown, then a value).
    IncidentStore store(gcnDatabase);
    try {
        store.save(c);
        QFAIL("a save over a changed row must be refused");
    } catch (const AppError& e) {
        QCOMPARE(e.number, ErrNo::ChangedByAnotherUser);
    }
    QCOMPARE(db.scalar("SELECT " + column + " FROM Tickets WHERE TicketID = 7").toString(),
             theirs.toString());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), 0);

    // Shown as it now stands, the same change goes through, over the columns still stored as Null too.
    shown.insert(column, theirs);
    c.originals = shown;
    try {
        QCOMPARE(store.save(c), 7);
    } catch (const AppError& e) {
        QFAIL(qPrintable("the save was refused: " + e.text));
    }
    QCOMPARE(db.scalar("SELECT Description FROM Tickets WHERE TicketID = 7").toString(), c.description);
    QCOMPARE(db.scalar("SELECT AssignedTo FROM Tickets WHERE TicketID = 7").toInt(), 2);
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 7").toInt(), 1);
}

// A change whose row values are those stored already (only a comment added) is no conflict: the row
// is found though nothing in it changes.
void TestIncidentStore::secondChangeOfOnlyACommentIsStored()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(7, 1);
    IncidentStore store(gcnDatabase);
    IncidentChange c = change(false);
    c.ticketId = 7;
    for (const char* comment : {"first look", "second look"}) {
        QVariantMap shown;
        QSqlQuery q = gcnDatabase->query("SELECT * FROM Tickets WHERE TicketID = 7");
        QVERIFY(q.next());
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            shown.insert(r.fieldName(i), gcnDatabase->fromEngine(r.value(i)));
        q.finish();
        c.originals = shown;
        c.historyNotes = {QString(comment) + " - Comment Added"};
        try {
            QCOMPARE(store.save(c), 7);
        } catch (const AppError& e) {
            QFAIL(qPrintable(QString("the save of '%1' was refused: %2").arg(comment, e.text)));
        }
    }
    QCOMPARE(db.scalar("SELECT Description FROM Tickets WHERE TicketID = 7").toString(), c.description);
    QCOMPARE(
        db.scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 7 AND Notes = 'second look - Comment Added'")
            .toInt(),
        1);
}

void TestIncidentStore::failedHistoryRollsBackIncident()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    // The history table cannot take the entry: the incident must not be stored without it.
    db.exec("DROP TABLE HistoryLog");
    try {
        IncidentStore(gcnDatabase).save(change(true));
        QFAIL("the save must fail");
    } catch (const AppError&) {
    }
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets").toInt(), 0);
    QVERIFY(!gcnDatabase->inTransaction());
}

// Copies queue on the history draw before they touch Tickets: a new incident waiting for the history key
// holds nothing another copy drawing an incident key would wait for.
void TestIncidentStore::newIncidentWaitingForHistoryHoldsNoIncidentKey()
{
    MARVOLAN_REQUIRE_MARIADB();
    auto holder = seededWithAnotherCopyWriting();
    QCOMPARE(holder->drawKey("HistoryLog", "LogNumber"), qint64(10));

    const HeldSave r = saveWhileHeld(holder, change(true), "Tickets", "TicketID");
    QVERIFY2(r.probeFailure.isEmpty(), qPrintable(r.probeFailure));
    QCOMPARE(r.probed, qint64(6));
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    QCOMPARE(r.saved, qint64(6));
    QCOMPARE(db.scalar("SELECT LogNumber FROM HistoryLog WHERE ID = 6").toInt(), 10);
}

// A change writes its incident before it draws the history key: a save waiting for an incident another
// copy holds keeps no place among the history drawers, which go on without it.
void TestIncidentStore::changeWaitingForItsIncidentHoldsNoHistoryPlace()
{
    MARVOLAN_REQUIRE_MARIADB();
    auto holder = seededWithAnotherCopyWriting();
    holder->execute("UPDATE Tickets SET Priority = 2 WHERE TicketID = 5");

    IncidentChange c = change(false);
    c.ticketId = 5;
    c.historyNotes = {"Priority changed"};
    const HeldSave r = saveWhileHeld(holder, c, "HistoryLog", "LogNumber");
    QVERIFY2(r.probeFailure.isEmpty(), qPrintable(r.probeFailure));
    QCOMPARE(r.probed, qint64(10));
    QVERIFY2(r.failure.isEmpty(), qPrintable(r.failure));
    QCOMPARE(r.saved, qint64(5));
    QCOMPARE(db.scalar("SELECT LogNumber FROM HistoryLog WHERE Notes = 'Priority changed'").toInt(), 10);
}

MARVOLAN_TEST_MAIN(TestIncidentStore)
#include "test_incident_store.moc"
