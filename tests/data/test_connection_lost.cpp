#include "common/CommonRoutines.h"
#include "data/CommitLookup.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/MarkedCommit.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "framework/modRecordCommands.h"
#include "incidents/IncidentStore.h"
#include "startup/Module1.h"
#include "support/IncidentSaves.h"
#include "support/LinkCutter.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// The session of a save on database name waiting for the drawers' place (for at least minMs), later than
// after; throws when none waits within timeoutMs.
qint64 waitingSave(DbConnection& look, const QString& name, qint64 after, int minMs, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        qint64 id = 0;
        try {
            id = look.scalar("SELECT MAX(ID) FROM information_schema.PROCESSLIST WHERE DB = ? AND "
                             "INFO LIKE 'SELECT MIN(%FOR UPDATE' AND TIME_MS >= ? AND ID > ?",
                             {name, minMs, after})
                     .toLongLong();
        } catch (const AppError&) {
            // The server's own scratch table for the list can fail under load: look again.
        }
        if (id > 0)
            return id;
        QThread::msleep(20);
    }
    throw AppError(ErrNo::Generic, "the save's block never waited");
}

// The server wait for one test; the default comes back however the test ends.
struct ServerWaitFor
{
    explicit ServerWaitFor(int seconds) { ConnectionAdapter::setServerWaitSeconds(seconds); }
    ~ServerWaitFor() { ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds); }
    ServerWaitFor(const ServerWaitFor&) = delete;
    ServerWaitFor& operator=(const ServerWaitFor&) = delete;
};

} // namespace

// A main connection the MariaDB server dropped (killed from another session, closed for idling, or
// gone for good) on the test server: it is made again from the stored string, and only a server that
// cannot be reached ends in the status test's notice.
class TestConnectionLost : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db{"mv_lost_"};

    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A session of its own on the server, as another client would have.
    static DbConnectionPtr admin()
    {
        return DbConnection::open(DatabaseSetup::mysqlConnectString(server().host, server().port, "",
                                                                    server().user, server().password));
    }
    static TestFixture::MariaDB server() { return *TestFixture::mariadb(); }
    // The table of marks a mark written now goes into, as its reserved row names it.
    static QString marksTableName(DbConnection& conn)
    {
        return conn.scalar("SELECT WriteKeys FROM WriteMarks WHERE Mark = ?", {CommitLookup::removedRow()})
            .toString();
    }

    static qint64 sessionOf(DbConnection& conn) { return conn.scalar("SELECT CONNECTION_ID()").toLongLong(); }

    // Ends the connection's session on the server, as a restart or an administrator would.
    static void kill(DbConnection& conn)
    {
        admin()->execute("KILL " + QString::number(sessionOf(conn)));
        QThread::msleep(50); // the server closes the link just after KILL returns
    }

    void openMain()
    {
        gstrDBConnect = db.createMain(TestDatabase::MariaDB, fx);
        QCOMPARE(OpenMainDatabase(), 0);
        IncidentSaves::seedIncidents(*gcnDatabase, 3);
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        CloseMainDatabase();
        db.drop();
        fx.tearDown();
    }

    // Reads after the loss run once more on the connection made again; an open recordset keeps working.
    void readsGoOnAfterTheLinkWent_data()
    {
        QTest::addColumn<bool>("idle");
        QTest::newRow("killed from another session") << false;
        QTest::newRow("closed for idling") << true;
    }
    void readsGoOnAfterTheLinkWent()
    {
        QFETCH(bool, idle);
        openMain();
        Recordset rs;
        rs.open("SELECT * FROM Tickets ORDER BY TicketID", gcnDatabase, Recordset::Keyset,
                Recordset::Optimistic);
        QCOMPARE(rs.value("TicketID").toInt(), 1);
        const qint64 before = sessionOf(*gcnDatabase);
        if (idle) {
            gcnDatabase->execute("SET SESSION wait_timeout = 1");
            QThread::msleep(2500);
        } else {
            kill(*gcnDatabase);
        }
        rs.moveNext(); // the row is read by its key on the connection made again
        QCOMPARE(rs.value("Description").toString(), QString("seeded 2"));
        QVERIFY(rs.isOpen());
        QVERIFY(sessionOf(*gcnDatabase) != before);
        kill(*gcnDatabase);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
        kill(*gcnDatabase);
        rs.setValue("Priority", 3); // an edit made on the recordset still saves
        rs.update();
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 2").toInt(), 3);
        // A write that may have reached the server is not run twice: the caller hears of it, and its
        // Retry goes through on the connection made again.
        const QString raise = "UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 3";
        gcnDatabase->execute(raise);
        kill(*gcnDatabase);
        try {
            gcnDatabase->execute(raise);
            QFAIL("a write lost on its way was repeated");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ConnectionLost));
        }
        gcnDatabase->execute(raise);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 3").toInt(), 3);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // A save whose link went before its commit is run again from its start and stored once.
    void saveLostBeforeItsCommitIsMadeAgain()
    {
        openMain();
        kill(*gcnDatabase);
        IncidentChange c;
        c.isNew = true;
        c.now = QDateTime::currentDateTime();
        c.openDate = c.now;
        c.historyDate = c.now;
        c.status = 1;
        c.description = "printer on fire";
        c.historyNotes = {"New Incident Opened", "smoke - Comment Added"};
        const qint64 id = IncidentStore(gcnDatabase).save(c);
        QCOMPARE(id, 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);

        // Lost in the middle of the transaction: the server rolled back; all of it runs again.
        int runs = 0;
        gcnDatabase->writeTransaction([&] {
            ++runs;
            gcnDatabase->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
            if (runs == 1)
                kill(*gcnDatabase);
            gcnDatabase->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
        });
        QCOMPARE(runs, 2);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 3);
    }

    // The main connection made through a relay that cuts links, on the same database.
    DbConnectionPtr throughCutter(const LinkCutter& cutter) const
    {
        return DbConnection::open(DatabaseSetup::mysqlConnectString(
            "127.0.0.1", cutter.port(), db.databaseName(), server().user, server().password));
    }
    static IncidentChange newIncident(const QString& text)
    {
        IncidentChange c;
        c.isNew = true;
        c.userId = 2;
        c.now = QDateTime(QDate(2026, 5, 4), QTime(10, 11, 12));
        c.openDate = c.now;
        c.historyDate = c.now;
        c.status = 1;
        c.requestedBy = 100;
        c.who = 100;
        c.description = text;
        c.historyNotes = {"New Incident Opened", "smoke - Comment Added"};
        return c;
    }
    // A change of incident 1 as the window hands it over, from the row as stored.
    static IncidentChange closing(DbConnection& conn, const QString& comment)
    {
        IncidentChange c;
        c.ticketId = 1;
        c.userId = 2;
        QSqlQuery q = conn.query("SELECT * FROM Tickets WHERE TicketID = 1");
        q.next();
        for (const char* column :
             {"CloseDate", "RequestedBy", "Status", "Project", "FixRelease", "ReportedRelease", "CloseCode",
              "POID", "StatusDate", "RequestType", "Priority", "AssignedTo", "Description", "IsBeta"})
            c.originals.insert(column, conn.fromEngine(q.value(column)));
        q.finish();
        c.now = QDateTime(QDate(2026, 5, 4), QTime(10, 11, 12));
        c.statusDate = QDateTime(QDate(2026, 4, 1), QTime(0, 0)); // typed, back-dated
        c.closeDate = c.statusDate;
        c.historyDate = c.statusDate;
        c.status = 3;
        c.closeCode = 1;
        c.project = 1;
        c.priority = 1;
        c.requestType = 1;
        c.assignedTo = 1;
        c.requestedBy = 100;
        c.who = 100;
        c.description = "seeded 1";
        c.historyNotes = {"STATUS Change: Closed", comment + " - Comment Added"};
        return c;
    }

    // The link goes before the server got the commit, or after the server ran it and before the program
    // heard: the write's mark tells which, and it is stored exactly once either way (a plain transaction
    // and an incident save's keyed block alike).
    void commitLostOnItsWayIsLookedUp_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("runs");
        for (const bool block : {false, true}) {
            const char* what = block ? "keyed block" : "plain commit";
            QTest::addRow("%s, cut before the server", what)
                << block << int(LinkCutter::Cut::BeforeServer) << 2;
            QTest::addRow("%s, cut after its commit", what)
                << block << int(LinkCutter::Cut::AfterServer) << 1;
        }
    }
    void commitLostOnItsWayIsLookedUp()
    {
        QFETCH(bool, block);
        QFETCH(int, cut);
        QFETCH(int, runs);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        cutter.arm(block ? QByteArray("BEGIN NOT ATOMIC")
                         : QByteArray("\x03"
                                      "COMMIT"),
                   {LinkCutter::Cut(cut)});
        if (block) {
            const qint64 id = IncidentStore(conn).save(newIncident("printer on fire"));
            QCOMPARE(cutter.cutsMade(), 1);
            QCOMPARE(id, 4);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), 2);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
            return;
        }
        int ran = 0;
        const WriteOutcome outcome = conn->writeTransaction([&] {
            ++ran;
            conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
        });
        QCOMPARE(cutter.cutsMade(), 1);
        QCOMPARE(ran, runs);
        QCOMPARE(outcome == WriteOutcome::StoredByEarlierSave, runs == 1);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }

    // On a server without statement blocks the keys are drawn and the rows inserted one by one: a save
    // whose commit went with the link is found by its mark, with the keys it drew, so the incident's own
    // number comes back.
    void oneByOneKeysComeBackWithTheMark()
    {
        openMain();
        DbConnection::setOneByOneKeys(true);
        struct Restore
        {
            ~Restore() { DbConnection::setOneByOneKeys(false); }
        } restore;
        gcnDatabase->execute("INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (7, 1, 'seed')");
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer});
        const qint64 id = IncidentStore(conn).save(newIncident("drawn one by one"));
        QCOMPARE(cutter.cutsMade(), 1);
        QCOMPARE(id, 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
        QCOMPARE(gcnDatabase->scalar("SELECT MIN(LogNumber) FROM HistoryLog WHERE ID = 4").toInt(), 8);
    }

    // Four links lost before the commit, the fifth after it: the last one is looked up too.
    void fifthLostLinkIsLookedUp()
    {
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        using C = LinkCutter::Cut;
        cutter.arm("BEGIN NOT ATOMIC",
                   {C::BeforeServer, C::BeforeServer, C::BeforeServer, C::BeforeServer, C::AfterServer});
        qint64 id = 0;
        try {
            id = IncidentStore(conn).save(newIncident("fifth time"));
        } catch (const AppError& e) {
            QFAIL(qPrintable("told not stored: " + e.text));
        }
        QCOMPARE(cutter.cutsMade(), 5);
        QCOMPARE(id, 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
    }

    // The link goes with the save's block on its way to the server, and another copy has just stored a
    // save that looks the same (identical, or the same back-dated close as before): the lookup never
    // takes that one for this one. This save runs again and is stored, or is refused as a real conflict.
    void anotherSavesLookAlikeIsNotThisOne_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("identical new incident") << "new";
        QTest::newRow("same close, another comment") << "close";
        QTest::newRow("identical close") << "identical";
        QTest::newRow("back-dated close again") << "again";
    }
    void anotherSavesLookAlikeIsNotThisOne()
    {
        QFETCH(QString, what);
        openMain();
        LinkCutter cutter(server().port);
        auto mine = throughCutter(cutter);
        auto other = DbConnection::open(gstrDBConnect);
        const bool isNew = what == "new";
        IncidentChange c = isNew ? newIncident("same words") : closing(*mine, "mine");
        IncidentChange theirs = isNew ? c : closing(*other, what == "close" ? "theirs" : "mine");
        if (what == "again") {
            // Closed before with this very date and entry, then opened again: this copy closes it again.
            IncidentStore(other).save(theirs);
            other->execute("UPDATE Tickets SET Status = 1, CloseCode = -1 WHERE TicketID = 1");
            c = closing(*mine, "mine");
        } else if (isNew) {
            IncidentStore(other).save(theirs); // the other copy's save, in the same second
        }
        int entriesBefore = gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog").toInt();
        qint64 id = 0;
        int refused = 0;
        WriteMark pending;
        if (what == "close" || what == "identical") {
            // This copy's block goes with the link and the server with it; the other copy saves the same
            // close as the server is back; then this copy's Retry looks.
            cutter.arm("BEGIN NOT ATOMIC", {LinkCutter::Cut::BeforeServer}, true);
            try {
                IncidentStore(mine).save(c, &pending);
                QFAIL("the outcome cannot be known while the server is away");
            } catch (const AppError& e) {
                QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            }
            IncidentStore(other).save(theirs);
            entriesBefore = gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog").toInt();
            cutter.setAway(false);
        } else {
            cutter.arm("BEGIN NOT ATOMIC", {LinkCutter::Cut::BeforeServer});
        }
        try {
            id = IncidentStore(mine).save(c, &pending);
        } catch (const AppError& e) {
            refused = e.number;
        }
        QCOMPARE(cutter.cutsMade(), 1);
        if (isNew) {
            QCOMPARE(refused, 0);
            QCOMPARE(id, 5); // its own row, not the other copy's incident 4
            QCOMPARE(
                gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets WHERE Description = 'same words'").toInt(),
                2);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 5").toInt(), 2);
        } else if (what == "again") {
            QCOMPARE(refused, 0);
            QCOMPARE(gcnDatabase->scalar("SELECT Status FROM Tickets WHERE TicketID = 1").toInt(), 3);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), entriesBefore + 2);
        } else {
            // The other copy changed the incident since this one read it: a real conflict, said as one.
            QCOMPARE(refused, int(ErrNo::ChangedByAnotherUser));
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), entriesBefore);
        }
    }

    // The server goes away with the commit on its way and stays away: the outcome is not known yet
    // (never "not stored"), the mark stays with the edit, and Retry once the server is back looks first
    // and writes nothing again.
    void serverAwayAtCommitLeavesTheOutcomeUnknownUntilRetry_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("committed as it went") << int(LinkCutter::Cut::AfterServer);
        QTest::newRow("never reached it") << int(LinkCutter::Cut::BeforeServer);
    }
    void serverAwayAtCommitLeavesTheOutcomeUnknownUntilRetry()
    {
        QFETCH(int, cut);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        cutter.arm("BEGIN NOT ATOMIC", {LinkCutter::Cut(cut)}, true);
        const IncidentChange c = newIncident("stored while away");
        WriteMark pending;
        try {
            IncidentStore(conn).save(c, &pending);
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(e.text.contains("not known yet"), qPrintable(e.text));
        }
        QVERIFY(pending.isSet());
        // Still away: Retry says the same and writes nothing.
        try {
            IncidentStore(conn).save(c, &pending);
            QFAIL("Retry must not write while the outcome is not known");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        cutter.setAway(false);
        const qint64 id = IncidentStore(conn).save(c, &pending);
        QCOMPARE(id, 4);
        QVERIFY(!pending.isSet());
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
    }

    // A record window's save (a new employee, and a change of one) through the recordset, the link cut
    // after the server ran its COMMIT: looked up and stored once, never a second identical row.
    void recordSaveLostAfterItsCommitIsStoredOnce()
    {
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        Recordset rs;
        rs.open("SELECT * FROM Employees ORDER BY EmployeeNo", conn, Recordset::Keyset,
                Recordset::Optimistic);
        int runs = 0;
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer});
        conn->writeTransaction([&] {
            ++runs;
            if (rs.editPending())
                rs.cancelUpdate();
            rs.addNew();
            rs.setValue("EmployeeNo", 77);
            rs.setValue("LastName", "Lindqvist");
            rs.update();
        });
        QCOMPARE(cutter.cutsMade(), 1);
        QCOMPARE(runs, 1);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Employees WHERE LastName = 'Lindqvist'").toInt(),
                 1);

        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer});
        runs = 0;
        rs.requery();
        conn->writeTransaction([&] {
            ++runs;
            if (rs.editPending())
                rs.cancelUpdate();
            rs.setValue("Title", "Engineer");
            rs.update();
        });
        QCOMPARE(cutter.cutsMade(), 2);
        QCOMPARE(runs, 1);
        QCOMPARE(gcnDatabase->scalar("SELECT Title FROM Employees WHERE EmployeeNo = 77").toString(),
                 QString("Engineer"));
    }

    // A mark is found by an exact comparison only: the same letters in another case are another mark.
    void markLookupIsExact()
    {
        openMain();
        auto conn = DbConnection::open(gstrDBConnect);
        conn->writeTransaction([&] { conn->execute("UPDATE Tickets SET Priority = 2 WHERE TicketID = 1"); });
        const QString stored =
            conn->scalar("SELECT Mark FROM WriteMarks WHERE Mark <> ?", {CommitLookup::removedRow()})
                .toString();
        QCOMPARE(stored.size(), 32);
        WriteMark other;
        other.mark = stored.toUpper();
        other.markedAt = conn->scalar("SELECT UNIX_TIMESTAMP()").toLongLong();
        other.table = marksTableName(*conn);
        const qint64 session = conn->scalar("SELECT CONNECTION_ID()").toLongLong();
        qint64 start = 0, unused = 0;
        QVERIFY(CommitLookup(*conn).readSession(&unused, &start));
        // A session of its own that has ended: nothing to end, the mark is looked up (by a session made
        // after it, as after a lost link).
        auto gone = DbConnection::open(gstrDBConnect);
        other.session = gone->scalar("SELECT CONNECTION_ID()").toLongLong();
        other.serverStart = start;
        gone->close();
        auto alive = DbConnection::open(gstrDBConnect);
        conn = DbConnection::open(gstrDBConnect);
        QVERIFY(stored != stored.toUpper());
        QCOMPARE(int(CommitLookup(*conn).look(other)), int(CommitLookup::Outcome::NotStored));
        WriteMark same = other;
        same.mark = stored;
        QCOMPARE(int(CommitLookup(*conn).look(same)), int(CommitLookup::Outcome::Stored));
        // A session still there is ended before the lookup: it can no longer commit.
        WriteMark held = same;
        held.session = alive->scalar("SELECT CONNECTION_ID()").toLongLong();
        QCOMPARE(int(CommitLookup(*conn).look(held)), int(CommitLookup::Outcome::Stored));
        QCOMPARE(
            conn->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?", {held.session})
                .toInt(),
            0);
        Q_UNUSED(session);
    }

    // A further statement after the keyed inserts committed the work's transaction fails loudly: it never
    // runs outside the transaction, and the keyed rows are never inserted again.
    void statementAfterKeyedCommitIsRefused_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(TestDatabase::SQLite);
        QTest::newRow("mariadb") << int(TestDatabase::MariaDB);
    }
    void statementAfterKeyedCommitIsRefused()
    {
        QFETCH(int, engine);
        gstrDBConnect = db.createMain(TestDatabase::Engine(engine), fx);
        QCOMPARE(OpenMainDatabase(), 0);
        IncidentSaves::seedIncidents(*gcnDatabase, 1);
        int runs = 0;
        try {
            gcnDatabase->writeTransaction([&] {
                ++runs;
                gcnDatabase->insertKeyedAndCommit(
                    {{"HistoryLog", "LogNumber", 1}},
                    {{"INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (?, 1, 'once')",
                      {QVariant()},
                      {{0, 0, 0}}}});
                // a duplicate key, which would make the whole work run again
                gcnDatabase->execute("INSERT INTO Tickets (TicketID, Status) VALUES (1, 1)");
            });
            QFAIL("a statement after the commit must be refused");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::Generic));
            QVERIFY2(e.text.contains("Programming error"), qPrintable(e.text));
        }
        QCOMPARE(runs, 1);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE Notes = 'once'").toInt(), 1);
        QVERIFY(!gcnDatabase->inTransaction());
        gcnDatabase->execute("UPDATE Tickets SET Priority = 2 WHERE TicketID = 1"); // the connection goes on
    }

    // The link goes while a save's block waits among the key drawers: the block holds the commit, so the
    // save looks for what it wrote before it runs again, and is stored once.
    void saveLostInsideItsBlockLooksBeforeItRunsAgain()
    {
        openMain();
        gcnDatabase->execute("INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (1, 1, 'seed')");
        const QString cs = gstrDBConnect, name = db.databaseName();
        std::atomic<int> state{0}; // 1 holding the drawers' place, 2 done, -1 failed
        QString failure;
        std::thread other([&] {
            try {
                auto holder = DbConnection::open(cs);
                auto look = admin();
                holder->beginTrans();
                holder->drawKey("HistoryLog", "LogNumber");
                state = 1;
                // The session of the save once it has waited a while for the drawers' place.
                const auto waiting = [&](qint64 after) {
                    return waitingSave(*look, name, after, 200, 10000);
                };
                const qint64 first = waiting(0);
                look->execute("KILL " + QString::number(first));
                waiting(first); // run again on a connection made again, it waits once more
                holder->commitTrans();
                state = 2;
            } catch (const AppError& e) {
                failure = e.text;
                state = -1;
            }
        });
        while (state == 0)
            QThread::msleep(5);
        IncidentChange c;
        c.isNew = true;
        c.userId = 2;
        c.now = QDateTime(QDate(2026, 5, 4), QTime(10, 11, 12));
        c.openDate = c.now;
        c.historyDate = c.now;
        c.status = 1;
        c.description = "kettle tripped the breaker";
        c.historyNotes = {"New Incident Opened", "again - Comment Added"};
        qint64 id = 0;
        try {
            id = IncidentStore(gcnDatabase).save(c);
        } catch (const AppError& e) {
            other.join();
            QFAIL(qPrintable("the save failed: " + e.text));
        }
        other.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(id, 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
        QCOMPARE(gcnDatabase->scalar("SELECT MAX(LogNumber) FROM HistoryLog").toInt(), 3);
        QCOMPARE(gcnDatabase->scalar("SELECT Description FROM Tickets WHERE TicketID = 4").toString(),
                 c.description);
    }

    // The program stops waiting for the server before the server stops waiting for a lock its block
    // needs: the old block is still there on the server when the save looks for it, and must never
    // commit after the save was told "not stored" and ran again, however late the lock is let go.
    void readTimeOutShorterThanTheBlocksWait()
    {
        openMain();
        gcnDatabase->execute("INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (1, 1, 'seed')");
        ConnectionAdapter::setLockWaitSeconds(30);
        ConnectionAdapter::setServerWaitSeconds(2);
        struct Restore
        {
            ~Restore()
            {
                ConnectionAdapter::setLockWaitSeconds(ConnectionAdapter::DefaultLockWaitSeconds);
                ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
            }
        } restore;
        const QString cs = gstrDBConnect, name = db.databaseName();
        auto conn = DbConnection::open(cs); // with the short read time-out
        std::atomic<int> state{0};          // 1 holding the drawers' place, 2 done, -1 failed
        std::atomic<qint64> firstSession{0};
        QString failure;
        std::thread other([&] {
            try {
                auto holder = DbConnection::open(cs);
                auto look = admin();
                holder->beginTrans();
                holder->drawKey("HistoryLog", "LogNumber");
                state = 1;
                const auto waiting = [&](qint64 after) { return waitingSave(*look, name, after, 0, 20000); };
                firstSession = waiting(0);
                // The save's second run waits in a session of its own: the first one was looked up by
                // then. Only now is the place let go.
                waiting(firstSession);
                holder->commitTrans();
                state = 2;
            } catch (const AppError& e) {
                failure = e.text;
                state = -1;
            }
        });
        while (state == 0)
            QThread::msleep(5);
        qint64 id = 0;
        QString saveError;
        try {
            id = IncidentStore(conn).save(newIncident("fan rattles in the server room"));
        } catch (const AppError& e) {
            saveError = e.text;
        }
        other.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(saveError.isEmpty(), qPrintable("the save failed: " + saveError));
        // The first block is gone for good: nothing of it can commit later.
        QThread::msleep(500);
        QCOMPARE(gcnDatabase
                     ->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = ?",
                              {firstSession.load()})
                     .toInt(),
                 0);
        QCOMPARE(id, 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 4").toInt(), 2);
        QCOMPARE(gcnDatabase
                     ->scalar("SELECT COUNT(*) FROM Tickets WHERE Description = ?",
                              {QString("fan rattles in the server room")})
                     .toInt(),
                 1);
    }

    // An account of its own with the README's grants (no CREATE) on this database; dropped by the caller.
    QString limitedAccount(const QString& password)
    {
        const QString user = "mv_lim_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        auto other = admin();
        other->execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
        other->execute("GRANT SELECT, INSERT, UPDATE, DELETE ON " + db.databaseName() + ".* TO '" + user +
                       "'@'%'");
        return user;
    }
    static void dropAccount(const QString& user) { admin()->execute("DROP USER '" + user + "'@'%'"); }

    // The lost-link cases at the edges of "exactly once", each checking what is stored and what the
    // user is told: a raise of incident 1's priority, its commit cut once the server ran it.
    void lostLinkCases_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("account without CREATE: marks still written") << "limited";
        QTest::newRow("prune blocked by another copy's open mark") << "blocked";
        QTest::newRow("session read fails: no mark, cannot be checked") << "noSession";
        QTest::newRow("mark older than what is kept at Retry") << "tooOld";
        QTest::newRow("mark set back a few hours still found") << "hoursOld";
    }
    void lostLinkCases()
    {
        QFETCH(QString, what);
        openMain();
        LinkCutter cutter(server().port);
        QString user;
        const QString password = "pw-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        DbConnectionPtr holder;
        struct Restore
        {
            ~Restore()
            {
                CommitLookup::setSessionReadsFail(false);
                ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
            }
        } restore;
        if (what == "limited")
            user = limitedAccount(password);
        if (what == "blocked") {
            // Old marks to remove, and another copy stopped between its mark and its commit.
            gcnDatabase->execute(
                "INSERT INTO WriteMarks (Mark, MarkedAt) VALUES ('old', NOW() - INTERVAL 40 DAY)");
            holder = DbConnection::open(gstrDBConnect);
            holder->beginTrans();
            holder->execute("INSERT INTO WriteMarks (Mark, MarkedAt) VALUES ('held', NOW())");
        }
        if (what == "noSession")
            CommitLookup::setSessionReadsFail(true);
        QElapsedTimer login;
        login.start();
        auto conn = DbConnection::open(DatabaseSetup::mysqlConnectString(
            "127.0.0.1", cutter.port(), db.databaseName(), user.isEmpty() ? server().user : user,
            user.isEmpty() ? server().password : password));
        const qint64 loginMs = login.elapsed();
        const QString raise = "UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1";
        const auto priority = [&] {
            return gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt();
        };
        int runs = 0;
        WriteMark pending;
        int refused = 0;
        QString told;
        const bool away = what == "tooOld" || what == "hoursOld";
        if (away)
            ConnectionAdapter::setServerWaitSeconds(2);
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer}, away);
        try {
            conn->writeTransaction(
                [&] {
                    ++runs;
                    conn->execute(raise);
                },
                5, &pending);
        } catch (const AppError& e) {
            refused = e.number;
            told = e.text;
        }
        QCOMPARE(cutter.cutsMade(), 1);
        QCOMPARE(runs, 1);
        QCOMPARE(priority(), 2); // stored once, whatever the program could tell
        if (what == "limited" || what == "blocked") {
            QCOMPARE(refused, 0); // the mark was written, and found
            if (what == "blocked") {
                QVERIFY2(loginMs < 2000, qPrintable(QString::number(loginMs)));
                holder->rollbackTrans();
                QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM WriteMarks WHERE Mark = 'old'").toInt(),
                         0);
            }
        } else if (what == "noSession") {
            // The save itself was not failed by the read; only no lookup can be promised.
            QCOMPARE(refused, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(told.contains("cannot be checked"), qPrintable(told));
            QVERIFY(pending.uncheckable && !pending.isSet());
            CommitLookup::setSessionReadsFail(false);
            conn->writeTransaction([&] { conn->execute(raise); });
            QCOMPARE(priority(), 3);
        } else {
            QCOMPARE(refused, int(ErrNo::OutcomeNotKnown));
            QVERIFY(pending.isSet());
            cutter.setAway(false);
            // Made long ago (left open over a long absence) or a few hours ago, as the server tells time;
            // then another copy logs in and removes what is older than what is kept. A mark removed may
            // have been stored: never "not stored".
            const qint64 back = what == "tooOld" ? qint64(MarkedCommit::KeptDays + 10) * 24 * 3600 : 5 * 3600;
            gcnDatabase->execute(
                QString("UPDATE WriteMarks SET MarkedAt = MarkedAt - INTERVAL %1 SECOND WHERE Mark = ?")
                    .arg(back),
                {pending.mark});
            pending.markedAt -= back;
            DbConnection::open(gstrDBConnect)->close();
            QCOMPARE(
                gcnDatabase->scalar("SELECT COUNT(*) FROM WriteMarks WHERE Mark = ?", {pending.mark}).toInt(),
                what == "tooOld" ? 0 : 1);
            refused = 0;
            WriteOutcome outcome = WriteOutcome::NotKnown;
            try {
                outcome = conn->writeTransaction(
                    [&] {
                        ++runs;
                        conn->execute(raise);
                    },
                    5, &pending);
            } catch (const AppError& e) {
                refused = e.number;
                told = e.text;
            }
            QCOMPARE(runs, 1);
            QCOMPARE(priority(), 2);
            if (what == "tooOld") {
                QCOMPARE(refused, int(ErrNo::OutcomeNotKnown));
                QVERIFY2(told.contains("cannot be checked"), qPrintable(told));
                QVERIFY(pending.uncheckable);
            } else {
                QCOMPARE(refused, 0);
                QCOMPARE(int(outcome), int(WriteOutcome::StoredByEarlierSave));
            }
        }
        if (!user.isEmpty())
            dropAccount(user);
    }

    // A Delete whose link goes with it: the program stays up, looks for the row by its key (the columns
    // of a key of several) and says what became of it (gone: deleted as asked; still there: not deleted,
    // shown, Delete can be chosen again).
    void deleteCutOnItsWay_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<int>("cut");
        QTest::addColumn<bool>("deleted");
        for (const char* table : {"Tickets", "Releases"}) {
            QTest::addRow("%s, cut after the server ran it", table)
                << QString(table) << int(LinkCutter::Cut::AfterServer) << true;
            QTest::addRow("%s, cut before the server got it", table)
                << QString(table) << int(LinkCutter::Cut::BeforeServer) << false;
        }
    }
    void deleteCutOnItsWay()
    {
        QFETCH(QString, table);
        QFETCH(int, cut);
        QFETCH(bool, deleted);
        openMain();
        const bool tickets = table == "Tickets";
        if (!tickets) // a key of two columns
            gcnDatabase->execute("INSERT INTO Releases (Project, [Release], Comments) VALUES (1, '1.00', "
                                 "'seeded 1'), (1, '2.00', 'seeded 2')");
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        Recordset rs;
        rs.open(tickets ? "SELECT * FROM Tickets ORDER BY TicketID"
                        : "SELECT * FROM Releases ORDER BY [Release]",
                conn, Recordset::Keyset, Recordset::Optimistic);
        const QString key = tickets ? "TicketID" : "Release";
        const QString firstKey = tickets ? "1" : "1.00";
        QCOMPARE(rs.value(key).toString(), firstKey);
        // The row's own values ride only in the delete's run (its guard), not in its preparing.
        cutter.arm("seeded 1", {LinkCutter::Cut(cut)});
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        bool gone = false;
        try {
            gone = rtnDeleteRecord(&rs, 0);
        } catch (const ProgramEnded&) {
            QFAIL("the program ended over a lost link");
        }
        QCOMPARE(cutter.cutsMade(), 1);
        QCOMPARE(gone, deleted);
        QCOMPARE(gcnDatabase
                     ->scalar("SELECT COUNT(*) FROM " + table + " WHERE " +
                              (tickets ? "TicketID = 1" : "[Release] = '1.00'"))
                     .toInt(),
                 deleted ? 0 : 1);
        if (deleted) {
            QCOMPARE(rs.value(key).toString(), QString(tickets ? "2" : "2.00"));
        } else {
            QVERIFY2(fx.fakes.messages->anyContains("the record was not deleted"),
                     qPrintable(fx.fakes.messages->shown.last().text));
            QCOMPARE(rs.value(key).toString(), firstKey);
        }
    }

    // The link goes quiet while the save's UPDATE waits on a row another copy holds: the old session stays
    // on the server and would take the row as soon as it is let go. It is ended before the save runs
    // again, which then waits only for the other copy and is stored once.
    void linkLostWhileTheUpdateWaitsOnAHeldRow()
    {
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const QString cs = gstrDBConnect, name = db.databaseName();
        std::atomic<int> state{0}; // 1 holding the row, 2 done, -1 failed
        QString failure;
        std::thread other([&] {
            try {
                auto holder = DbConnection::open(cs);
                auto look = admin();
                holder->beginTrans();
                holder->execute("UPDATE Tickets SET Priority = Priority WHERE TicketID = 1");
                state = 1;
                const auto waiting = [&](qint64 after) {
                    QElapsedTimer t;
                    t.start();
                    while (t.elapsed() < 20000) {
                        qint64 id = 0;
                        try {
                            id = look->scalar(
                                         "SELECT MAX(ID) FROM information_schema.PROCESSLIST WHERE DB = ? "
                                         "AND INFO LIKE 'UPDATE%Priority + 1%' AND TIME_MS >= 200 AND ID > ?",
                                         {name, after})
                                     .toLongLong();
                        } catch (const AppError&) {
                        }
                        if (id > 0)
                            return id;
                        QThread::msleep(20);
                    }
                    throw AppError(ErrNo::Generic, "the save never waited");
                };
                const qint64 first = waiting(0);
                cutter.setSilent(true);
                cutter.cutOpenLinks();
                waiting(first); // run again in a session of its own, behind this copy
                holder->commitTrans();
                state = 2;
            } catch (const AppError& e) {
                failure = e.text;
                state = -1;
            }
        });
        while (state == 0)
            QThread::msleep(5);
        QString saveError;
        try {
            conn->writeTransaction(
                [&] { conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1"); });
        } catch (const AppError& e) {
            saveError = e.text;
        }
        other.join();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QVERIFY2(saveError.isEmpty(), qPrintable("the save failed: " + saveError));
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }

    // The lookup ends the old session before it answers. A session that stays listed (here one this
    // account may not end) is "not known", never "not stored", and so is one whose server cannot be told
    // (the session read fails); after a server restart the old id may be another copy's live session,
    // which is left alone. The looking link is made after the live one, as a link made again is.
    void lookupNeverAnswersOverALiveSession_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("outcome");
        QTest::newRow("session stays listed") << "listed" << int(CommitLookup::Outcome::NotKnown);
        QTest::newRow("session read fails") << "noSession" << int(CommitLookup::Outcome::NotKnown);
        QTest::newRow("id of a restarted server") << "restarted" << int(CommitLookup::Outcome::NotStored);
    }
    void lookupNeverAnswersOverALiveSession()
    {
        QFETCH(QString, what);
        QFETCH(int, outcome);
        openMain();
        const QString password = "pw-" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString user = limitedAccount(password);
        auto alive = DbConnection::open(gstrDBConnect);
        const qint64 aliveId = sessionOf(*alive);
        auto limited = DbConnection::open(DatabaseSetup::mysqlConnectString(
            server().host, server().port, db.databaseName(), user, password));
        auto looker = DbConnection::open(gstrDBConnect);
        QVERIFY(sessionOf(*looker) > aliveId);
        qint64 session = 0, start = 0;
        QVERIFY(CommitLookup(*limited).readSession(&session, &start));
        WriteMark mark;
        mark.mark = WriteMark::freshMark();
        mark.session = aliveId;
        mark.serverStart = what == "restarted" ? start - 3600 : start;
        mark.markedAt = looker->scalar("SELECT UNIX_TIMESTAMP()").toLongLong();
        mark.table = marksTableName(*looker);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        CommitLookup::setSessionReadsFail(what == "noSession");
        QCOMPARE(int(CommitLookup(what == "listed" ? *limited : *looker).look(mark, 300)), outcome);
        CommitLookup::setSessionReadsFail(false);
        QCOMPARE(sessionOf(*alive), aliveId); // the same session, never ended
        limited->close();
        dropAccount(user);
    }

    // The marks table removed while copies run: the write that finds it gone goes without a mark (a lost
    // commit of it cannot be checked), or runs again once the table is made anew (the keyed block, which
    // writes its mark itself); the writes after it are marked again. None is refused for it.
    void marksTableRemovedWhileRunning_data()
    {
        QTest::addColumn<bool>("block");
        QTest::newRow("plain commit") << false;
        QTest::newRow("keyed block") << true;
    }
    void marksTableRemovedWhileRunning()
    {
        QFETCH(bool, block);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        gcnDatabase->execute("DROP TABLE WriteMarks");
        const auto marksTable = [&] {
            return gcnDatabase
                ->scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = ? "
                         "AND TABLE_NAME = 'writemarks'",
                         {db.databaseName()})
                .toInt();
        };
        if (block) {
            qint64 id = 0;
            try {
                id = IncidentStore(conn).save(newIncident("saved without its table"));
            } catch (const AppError& e) {
                QFAIL(qPrintable("the save was refused: " + e.text));
            }
            QCOMPARE(id, 4);
            QCOMPARE(marksTable(), 1);
            cutter.arm("BEGIN NOT ATOMIC", {LinkCutter::Cut::AfterServer});
            QCOMPARE(IncidentStore(conn).save(newIncident("marked again")), 5);
            QCOMPARE(cutter.cutsMade(), 1);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 5);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = 5").toInt(), 2);
            return;
        }
        const QString raise = "UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1";
        const auto priority = [&] {
            return gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt();
        };
        int runs = 0;
        const auto save = [&](WriteMark* pending) {
            return conn->writeTransaction(
                [&] {
                    ++runs;
                    conn->execute(raise);
                },
                5, pending);
        };
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer});
        WriteMark pending;
        try {
            save(&pending);
            QFAIL("a lost commit without its mark cannot be told stored");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(e.text.contains("cannot be checked"), qPrintable(e.text));
        }
        QVERIFY(pending.uncheckable && !pending.isSet());
        QCOMPARE(runs, 1);
        QCOMPARE(priority(), 2);
        // The next write makes the table again and is marked: a lost commit of it is found.
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer});
        QCOMPARE(int(save(nullptr)), int(WriteOutcome::StoredByEarlierSave));
        QCOMPARE(cutter.cutsMade(), 2);
        QCOMPARE(runs, 2);
        QCOMPARE(priority(), 3);
        QCOMPARE(marksTable(), 1);
    }

    // The server's clock moves ahead between a save whose commit went with the link and its Retry (here the
    // save's session ran 40 days behind): another copy's login removes the mark as old. Its age is the
    // server's, as the removal judged it, so Retry says the save cannot be checked and writes nothing again.
    void clockMovedAheadBetweenSaveAndRetry_data()
    {
        QTest::addColumn<bool>("block");
        QTest::newRow("plain commit") << false;
        QTest::newRow("keyed block") << true;
    }
    void clockMovedAheadBetweenSaveAndRetry()
    {
        QFETCH(bool, block);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        QSqlQuery behind(conn->database());
        QVERIFY(behind.exec(QString("SET TIMESTAMP = UNIX_TIMESTAMP() - %1").arg(40 * 24 * 3600)));
        const QString raise = "UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1";
        int runs = 0;
        const IncidentChange c = newIncident("stored once");
        WriteMark pending;
        const auto save = [&] {
            if (block) {
                IncidentStore(conn).save(c, &pending);
                return;
            }
            conn->writeTransaction(
                [&] {
                    ++runs;
                    conn->execute(raise);
                },
                5, &pending);
        };
        cutter.arm(block ? QByteArray("BEGIN NOT ATOMIC")
                         : QByteArray("\x03"
                                      "COMMIT"),
                   {LinkCutter::Cut::AfterServer}, true);
        try {
            save();
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        QVERIFY(pending.isSet());
        cutter.setAway(false);
        DbConnection::open(gstrDBConnect)->close(); // another copy's login
        QCOMPARE(
            gcnDatabase->scalar("SELECT COUNT(*) FROM WriteMarks WHERE Mark = ?", {pending.mark}).toInt(), 0);
        try {
            save();
            QFAIL("a mark that may have been removed was taken for a save not stored");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(e.text.contains("cannot be checked"), qPrintable(e.text));
        }
        QVERIFY(pending.uncheckable);
        if (block) {
            QCOMPARE(
                gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets WHERE Description = 'stored once'").toInt(),
                1);
        } else {
            QCOMPARE(runs, 1);
            QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
        }
    }

    // The marks table removed while a save's answer is lost: at Retry the table is missing, or another
    // copy's save made it again within the same second as the lost save's mark (by that copy's clock). A
    // mark written before the table was made cannot have been kept: Retry says the save cannot be checked
    // and writes nothing again. The table made again comes with its reserved row, dated the second it was
    // made; a database set up anew has that row from the start.
    void marksTableGoneWhileSaveNotKnown_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("madeAgain");
        for (const bool block : {false, true}) {
            const char* what = block ? "keyed block" : "plain commit";
            QTest::addRow("%s, made again in the same second", what) << block << true;
            QTest::addRow("%s, no table at Retry", what) << block << false;
        }
    }
    void marksTableGoneWhileSaveNotKnown()
    {
        QFETCH(bool, block);
        QFETCH(bool, madeAgain);
        openMain();
        const auto reservedRows = [] {
            return gcnDatabase
                ->scalar("SELECT COUNT(*) FROM WriteMarks WHERE Mark = ?", {CommitLookup::removedRow()})
                .toInt();
        };
        QCOMPARE(reservedRows(), 1);
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        int runs = 0;
        const IncidentChange c = newIncident("stored once");
        WriteMark pending;
        const auto save = [&] {
            if (block) {
                IncidentStore(conn).save(c, &pending);
                return;
            }
            conn->writeTransaction(
                [&] {
                    ++runs;
                    conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
                },
                5, &pending);
        };
        cutter.arm(block ? QByteArray("BEGIN NOT ATOMIC")
                         : QByteArray("\x03"
                                      "COMMIT"),
                   {LinkCutter::Cut::AfterServer}, true);
        try {
            save();
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        QVERIFY(pending.isSet());
        cutter.setAway(false);
        QCOMPARE(
            gcnDatabase->scalar("SELECT COUNT(*) FROM WriteMarks WHERE Mark = ?", {pending.mark}).toInt(), 1);
        auto other = DbConnection::open(gstrDBConnect);
        QSqlQuery sameSecond(other->database());
        QVERIFY(sameSecond.exec(QString("SET TIMESTAMP = %1").arg(pending.markedAt)));
        gcnDatabase->execute("DROP TABLE WriteMarks");
        if (madeAgain) {
            // The other copy's first save finds the table gone; its next one makes it again.
            for (int i = 0; i < 2; ++i)
                other->writeTransaction(
                    [&] { other->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 3"); });
            QCOMPARE(reservedRows(), 1);
            QCOMPARE(gcnDatabase
                         ->scalar("SELECT TIMESTAMPDIFF(SECOND, '1970-01-01 00:00:00', MarkedAt) FROM "
                                  "WriteMarks WHERE Mark = ?",
                                  {CommitLookup::removedRow()})
                         .toLongLong(),
                     pending.markedAt);
        }
        try {
            save();
            QFAIL("a save whose mark went with its table was taken for one not stored");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(e.text.contains("cannot be checked"), qPrintable(e.text));
        }
        QVERIFY(pending.uncheckable);
        if (block) {
            QCOMPARE(
                gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets WHERE Description = 'stored once'").toInt(),
                1);
        } else {
            QCOMPARE(runs, 1);
            QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
        }
    }

    // Copies whose sessions keep other time zones read a mark's time the same: a copy five hours west of
    // the server's zone makes the table of marks again an hour after a save whose answer was lost, and
    // that save's Retry says it cannot be checked, never "not stored".
    void tableMadeAgainByACopyInAnotherZone()
    {
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        QSqlQuery hourAgo(conn->database());
        QVERIFY(hourAgo.exec("SET TIMESTAMP = UNIX_TIMESTAMP() - 3600"));
        int runs = 0;
        WriteMark pending;
        const auto save = [&] {
            conn->writeTransaction(
                [&] {
                    ++runs;
                    conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
                },
                5, &pending);
        };
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer}, true);
        try {
            save();
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        QVERIFY(pending.isSet());
        cutter.setAway(false);
        auto west = DbConnection::open(gstrDBConnect);
        QSqlQuery zone(west->database());
        QVERIFY(zone.exec("SET time_zone = '-05:00'"));
        gcnDatabase->execute("DROP TABLE WriteMarks");
        // Its first save finds the table gone; its next one makes it again.
        for (int i = 0; i < 2; ++i)
            west->writeTransaction(
                [&] { west->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 3"); });
        try {
            save();
            QFAIL("a save whose mark went with its table was taken for one not stored");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
            QVERIFY2(e.text.contains("cannot be checked"), qPrintable(e.text));
        }
        QCOMPARE(runs, 1);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }

    // A copy whose session keeps a zone ahead of UTC (five hours east) makes the table of marks, or removes
    // old marks, and then loses a save's commit before the server got it. The times it wrote are UTC, as
    // every copy reads them, so neither the table's second nor the newest time removed dates the lost save:
    // Retry finds it not stored and stores it once, never "cannot be checked".
    void saveNotStoredInAZoneAheadOfUtc_data()
    {
        QTest::addColumn<bool>("pruned");
        QTest::newRow("table made in that zone") << false;
        QTest::newRow("old marks removed in that zone") << true;
    }
    void saveNotStoredInAZoneAheadOfUtc()
    {
        QFETCH(bool, pruned);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        QSqlQuery east(conn->database());
        QVERIFY(east.exec("SET time_zone = '+05:00'"));
        const auto raise = [&](int ticket) {
            conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = ?", {ticket});
        };
        if (pruned) {
            // A table made long ago holds another copy's mark, older than what is kept: this copy's login
            // removes it, and its session then runs an hour after that mark.
            const qint64 now = gcnDatabase->scalar("SELECT UNIX_TIMESTAMP()").toLongLong();
            const qint64 old = now - qint64(MarkedCommit::KeptDays + 1) * 24 * 3600;
            {
                auto maker = DbConnection::open(gstrDBConnect);
                QSqlQuery q(maker->database());
                QVERIFY(q.exec(QString("SET TIMESTAMP = %1").arg(now - 40 * 24 * 3600)));
                QVERIFY(q.exec("DROP TABLE WriteMarks"));
                QVERIFY(q.exec(CommitLookup::createTableSql()));
            }
            gcnDatabase->execute("INSERT INTO WriteMarks (Mark, MarkedAt, WriteKeys) VALUES "
                                 "(?, TIMESTAMPADD(SECOND, ?, '1970-01-01 00:00:00'), NULL)",
                                 {WriteMark::freshMark(), old});
            conn->marks().atLogin();
            QCOMPARE(gcnDatabase
                         ->scalar("SELECT COUNT(*) FROM WriteMarks WHERE MarkedAt < UTC_TIMESTAMP() - "
                                  "INTERVAL 1 DAY AND Mark <> ?",
                                  {CommitLookup::removedRow()})
                         .toInt(),
                     0);
            QVERIFY(east.exec(QString("SET TIMESTAMP = %1").arg(old + 3600)));
        } else {
            gcnDatabase->execute("DROP TABLE WriteMarks");
            // Its first save finds the table gone; its next one makes it again.
            for (int i = 0; i < 2; ++i)
                conn->writeTransaction([&] { raise(3); });
        }
        int runs = 0;
        WriteMark pending;
        const auto save = [&] {
            return conn->writeTransaction(
                [&] {
                    ++runs;
                    raise(1);
                },
                5, &pending);
        };
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::BeforeServer}, true);
        try {
            save();
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        QVERIFY(pending.isSet());
        cutter.setAway(false);
        try {
            QCOMPARE(int(save()), int(WriteOutcome::Stored));
        } catch (const AppError& e) {
            QFAIL(qPrintable("Retry: " + e.text));
        }
        QCOMPARE(runs, 2);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }

    // A link made again (the old one killed while idle, or in the middle of a write that then runs again):
    // the mark of the run that commits carries that run's session, which a later lookup ends and waits for.
    void markCarriesTheSessionThatCommitted_data()
    {
        QTest::addColumn<bool>("inTheWrite");
        QTest::newRow("killed while idle") << false;
        QTest::newRow("killed in the write") << true;
    }
    void markCarriesTheSessionThatCommitted()
    {
        QFETCH(bool, inTheWrite);
        openMain();
        LinkCutter cutter(server().port);
        auto conn = throughCutter(cutter);
        const ServerWaitFor serverWait(2);
        conn->writeTransaction([&] { conn->execute("UPDATE Tickets SET Priority = 1 WHERE TicketID = 2"); });
        const qint64 first = sessionOf(*conn);
        if (!inTheWrite)
            kill(*conn);
        QList<qint64> sessions;
        cutter.arm(QByteArray("\x03"
                              "COMMIT"),
                   {LinkCutter::Cut::AfterServer}, true);
        WriteMark pending;
        try {
            conn->writeTransaction(
                [&] {
                    sessions << sessionOf(*conn);
                    if (inTheWrite && sessions.size() == 1)
                        kill(*conn);
                    conn->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
                },
                5, &pending);
            QFAIL("stored or not cannot be known while the server is away");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::OutcomeNotKnown));
        }
        QCOMPARE(sessions.size(), inTheWrite ? 2 : 1);
        QVERIFY(sessions.last() != first);
        QVERIFY(pending.isSet());
        QCOMPARE(pending.session, sessions.last());
        cutter.setAway(false);
        QCOMPARE(int(conn->writeTransaction([] {}, 5, &pending)), int(WriteOutcome::StoredByEarlierSave));
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }

    // The status test over a lost link to a server that is away: Retry and Cancel, never the notice about
    // wrong settings; Retry once the server is back carries on.
    void statusTestOffersRetryWhileTheServerIsAway()
    {
        openMain();
        LinkCutter cutter(server().port);
        const ServerWaitFor serverWait(2);
        gstrDBConnect = DatabaseSetup::mysqlConnectString("127.0.0.1", cutter.port(), db.databaseName(),
                                                          server().user, server().password);
        gcnDatabase = DbConnection::open(gstrDBConnect);
        cutter.setAway(true);
        int asked = 0;
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            if (b.text.contains("Retry once the server is back") && ++asked == 2)
                cutter.setAway(false);
        };
        fx.fakes.messages->answers.enqueue(Mb::Retry);
        fx.fakes.messages->answers.enqueue(Mb::Retry);
        try {
            TestDatabaseStatus();
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + fx.fakes.messages->shown.last().text));
        }
        fx.fakes.messages->onShow = {};
        QCOMPARE(asked, 2);
        QVERIFY(!fx.fakes.messages->anyContains("Registry settings may be incorrect"));
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
    }

    // A server that cannot be had again: the status test's notice, with the server's words in the log.
    void serverThatStaysAwayEndsInTheNotice_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("serverText");
        QTest::newRow("database dropped") << "drop"
                                          << "Unknown database";
        QTest::newRow("password changed") << "password"
                                          << "Access denied";
    }
    void serverThatStaysAwayEndsInTheNotice()
    {
        QFETCH(QString, what);
        QFETCH(QString, serverText);
        const QString cs = db.createMain(TestDatabase::MariaDB, fx);
        const QString user = "mv_lost_" + QUuid::createUuid().toString(QUuid::Id128).left(10);
        const QString password = "first-" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        auto other = admin();
        if (what == "password") {
            other->execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
            other->execute("GRANT ALL PRIVILEGES ON " + db.databaseName() + ".* TO '" + user + "'@'%'");
            gstrDBConnect = DatabaseSetup::mysqlConnectString(server().host, server().port, db.databaseName(),
                                                              user, password);
        } else {
            gstrDBConnect = cs;
        }
        QCOMPARE(OpenMainDatabase(), 0);
        if (what == "password")
            other->execute("ALTER USER '" + user + "'@'%' IDENTIFIED BY 'second-one'");
        else
            other->execute("DROP DATABASE " + db.databaseName());
        kill(*gcnDatabase);
        try {
            TestDatabaseStatus();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::DatabaseUnavailable));
        }
        if (what == "password")
            other->execute("DROP USER '" + user + "'@'%'");
        QVERIFY(fx.fakes.messages->anyContains("Database not currently available."));
        const QString log = logText();
        QVERIFY2(log.contains(serverText), qPrintable(log));
        QVERIFY(!log.contains(password));
    }
};

// Needs the test server: without one the whole test is skipped.
int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    if (!TestFixture::mariadb()) {
        std::puts("SKIP: no MariaDB server (MARVOLAN_TEST_MYSQL_PORT unset)");
        return 77;
    }
    TestConnectionLost tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_connection_lost.moc"
