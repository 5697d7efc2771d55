#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "incidents/IncidentStore.h"
#include "startup/Module1.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <cstdio>
#include <thread>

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

    // The link goes with the COMMIT on its way: nothing is repeated before a look at the data.
    void commitLostOnItsWayIsLookedFor()
    {
        openMain();
        int runs = 0, looks = 0;
        const auto work = [&] {
            ++runs;
            gcnDatabase->execute("UPDATE Tickets SET Priority = Priority + 1 WHERE TicketID = 1");
            if (runs == 1)
                kill(*gcnDatabase); // after the last statement: the COMMIT finds the link gone
        };
        gcnDatabase->writeTransaction(work, 5, [&] {
            ++looks;
            return gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt() == 2;
        });
        QCOMPARE(looks, 1);
        QCOMPARE(runs, 2); // the killed session's work was rolled back: run again, once
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);

        // Without a way to look, the caller hears that the outcome is not known; nothing runs twice.
        runs = 0;
        try {
            gcnDatabase->writeTransaction(work);
            QFAIL("a lost commit was repeated blindly");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ConnectionLost));
        }
        QCOMPARE(runs, 1);
        QCOMPARE(gcnDatabase->scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 2);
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
                // The session of the save once it has waited a while for the drawers' place (a session
                // later than `after`).
                const auto waiting = [&](qint64 after) {
                    QElapsedTimer waited;
                    waited.start();
                    while (waited.elapsed() < 10000) {
                        const qint64 id =
                            look->scalar("SELECT MAX(ID) FROM information_schema.PROCESSLIST "
                                         "WHERE DB = ? AND INFO LIKE 'SELECT MIN(%FOR UPDATE' AND "
                                         "TIME_MS > 200 AND ID > ?",
                                         {name, after})
                                .toLongLong();
                        if (id > 0)
                            return id;
                        QThread::msleep(20);
                    }
                    throw AppError(ErrNo::Generic, "the save's block never waited");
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
