// The queue of writers of a file database: a writer waits for the one before it and goes in when that one
// leaves (or dies), gives up after its time, and the queue steps aside where its file cannot be made.
#include "data/DbConnection.h"
#include "data/WriterQueue.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>
#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using Result = WriterQueue::Result;

class TestWriterQueue : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase tdb{"mv_queue_"};

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        tdb.drop();
        fx.tearDown();
    }

    void writersTakeTurnsInTheOrderTheyCame()
    {
        const QString file = fx.path("Queue.mdb");
        WriterQueue first(file), second(file), third(file), late(file);
        QCOMPARE(first.enter(1000), Result::Held);
        QVERIFY(QFile::exists(WriterQueue::lockFile(file)));
        QCOMPARE(late.enter(50), Result::TimedOut);

        // Two writers wait, one after the other: each goes in only when the one before it has left, and
        // the one that gave up above keeps its place until the first leaves.
        std::atomic<int> order = 0, secondIn = 0, thirdIn = 0;
        Result secondGot = Result::Unavailable, thirdGot = Result::Unavailable;
        std::thread secondWaits([&] {
            secondGot = second.enter(20000);
            secondIn = ++order;
        });
        QTest::qWait(100);
        std::thread thirdWaits([&] {
            thirdGot = third.enter(20000);
            thirdIn = ++order;
            third.leave();
        });
        QTest::qWait(100);
        QCOMPARE(order.load(), 0);
        first.leave();
        secondWaits.join();
        QTest::qWait(100);
        QCOMPARE(secondIn.load(), 1);
        QCOMPARE(thirdIn.load(), 0); // still behind the second
        second.leave();
        thirdWaits.join();
        QCOMPARE(thirdIn.load(), 2);
        QCOMPARE(secondGot, Result::Held);
        QCOMPARE(thirdGot, Result::Held);
        QCOMPARE(first.enter(20000), Result::Held);
        first.leave();
    }

    void aWriterThatDiesLetsTheNextIn()
    {
        const QString file = fx.path("Queue.mdb");
        int ready[2];
        QCOMPARE(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            WriterQueue holder(file);
            const char ok = holder.enter(1000) == Result::Held ? 'y' : 'n';
            (void)!::write(ready[1], &ok, 1);
            for (;;)
                ::pause();
        }
        QVERIFY(child > 0);
        char ok = 0;
        QCOMPARE(::read(ready[0], &ok, 1), ssize_t(1));
        QCOMPARE(ok, 'y');
        WriterQueue next(file);
        QCOMPARE(next.enter(50), Result::TimedOut);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        QCOMPARE(next.enter(20000), Result::Held);
        ::close(ready[0]);
        ::close(ready[1]);
    }

    void noQueueWhereItsFileCannotBeMade()
    {
        WriterQueue nowhere(fx.path("no such folder/Queue.mdb"));
        QCOMPARE(nowhere.enter(1000), Result::Unavailable);
        nowhere.leave();
    }

    // Two connections of one process to one file: the second write waits for the first's commit, then
    // stores its own; nothing is refused.
    void connectionsQueueTheirWrites()
    {
        const QString cs = tdb.createEmpty(TestDatabase::SQLite, fx);
        auto first = DbConnection::open(cs);
        auto second = DbConnection::open(cs);
        first->execute("CREATE TABLE Log (N INTEGER PRIMARY KEY, Who TEXT)");
        first->beginTrans();
        first->execute("INSERT INTO Log (N, Who) VALUES (?, 'first')", {first->drawKey("Log", "N")});
        std::atomic<bool> done = false;
        std::thread other([&] {
            // a thread of its own needs a connection of its own
            auto conn = DbConnection::open(cs);
            conn->writeTransaction([&] {
                conn->execute("INSERT INTO Log (N, Who) VALUES (?, 'second')", {conn->drawKey("Log", "N")});
            });
            conn->close();
            done = true;
        });
        QTest::qWait(200);
        QVERIFY(!done);
        first->commitTrans();
        other.join();
        QCOMPARE(second->scalar("SELECT Who FROM Log WHERE N = 1").toString(), QString("first"));
        QCOMPARE(second->scalar("SELECT Who FROM Log WHERE N = 2").toString(), QString("second"));
    }
};

MARVOLAN_TEST_MAIN(TestWriterQueue)
#include "test_writer_queue.moc"
