// The queue of writers of a file database: a writer waits for the one before it and goes in when that one
// leaves (or dies), gives up after its time and leaves the decision to SQLite, and the queue steps aside
// where its file cannot be made or is not a plain file of its own.
#include "data/ConnectionAdapter.h"
#include "data/DbConnection.h"
#include "data/WriterQueue.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Result = WriterQueue::Result;

namespace {

// A copy of the program in a child process, killed (stopped or not) and reaped on every path out.
struct ChildCopy
{
    pid_t pid = -1;
    int pipe[2] = {-1, -1};
    ChildCopy() { (void)!::pipe(pipe); }
    ~ChildCopy()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    void say(char c) { (void)!::write(pipe[1], &c, 1); }
    char heard()
    {
        char c = 0;
        return ::read(pipe[0], &c, 1) == 1 ? c : 0;
    }
};

// The ticket counter at the head of the queue's file: how many writers have drawn a ticket.
long long ticketsDrawn(const QString& databaseFile)
{
    QFile f(WriterQueue::lockFile(databaseFile));
    long long n = 0;
    if (f.open(QIODevice::ReadOnly))
        f.read(reinterpret_cast<char*>(&n), sizeof n);
    return n;
}

// Waits until that many tickets have been drawn; false after 10 s.
bool waitUntilDrawn(const QString& databaseFile, long long count)
{
    QDeadlineTimer deadline(10000);
    while (ticketsDrawn(databaseFile) < count) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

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
        WriterQueue first(file), second(file), third(file);
        // The limit costs a query of the database: it is asked for only when there is a wait.
        int asked = 0;
        QCOMPARE(first.enter([&] { return ++asked, 1000; }), Result::Held);
        QCOMPARE(asked, 0);
        QVERIFY(QFile::exists(WriterQueue::lockFile(file)));

        // Two writers wait, one after the other: each goes in only when the one before it has left.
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

    // A queue longer than the turn limit that keeps moving keeps its order: the limit counts from the last
    // turn granted ahead, not from entering the queue. The queue is long enough that the last writers wait
    // longer than the limit with every place between them and the last turn they could have seen.
    void aMovingQueueKeepsItsOrderPastTheLimit()
    {
        const QString file = fx.path("Queue.mdb");
        constexpr int limitMs = 1000, holdMs = 500, writers = 7;
        const int timedOutBefore = WriterQueue::turnsTimedOut();
        WriterQueue first(file);
        QCOMPARE(first.enter(limitMs), Result::Held);
        std::vector<std::unique_ptr<WriterQueue>> queues;
        std::vector<std::thread> threads;
        std::vector<Result> got(writers, Result::Unavailable);
        std::vector<int> in(writers, 0);
        std::atomic<int> order = 0;
        for (int i = 0; i < writers; ++i) {
            queues.push_back(std::make_unique<WriterQueue>(file));
            const long long drawn = ticketsDrawn(file);
            threads.emplace_back([&, i] {
                got[size_t(i)] = queues[size_t(i)]->enter(limitMs);
                in[size_t(i)] = ++order;
                // Each turn takes well under the limit: the last writer waits three times the limit.
                std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                queues[size_t(i)]->leave();
            });
            QVERIFY(waitUntilDrawn(file, drawn + 1)); // in line before the next one
        }
        first.leave();
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < writers; ++i) {
            QCOMPARE(got[size_t(i)], Result::Held);
            QCOMPARE(in[size_t(i)], i + 1);
        }
        QCOMPARE(WriterQueue::turnsTimedOut(), timedOutBefore);
    }

    // When the queue stops moving, the waiter right behind the copy that stopped steps out first; the one
    // after it then gets its turn from it and stays in the order.
    void onlyTheWaiterBehindAStoppedCopyStepsOut()
    {
        const QString file = fx.path("Queue.mdb");
        constexpr int limitMs = 2000;
        WriterQueue holder(file), stopped(file), behind(file), after(file);
        QCOMPARE(holder.enter(limitMs), Result::Held);
        Result stoppedGot = Result::Unavailable, behindGot = Result::Unavailable,
               afterGot = Result::Unavailable;
        std::thread stoppedWaits([&] { stoppedGot = stopped.enter(limitMs); }); // then never leaves
        QVERIFY(waitUntilDrawn(file, 2));
        // The waiters look whether the queue moves every tenth of their limit. The one further back
        // comes half a look later, and the queue stops just before its look: it sees the stop first, and
        // still must not step out before the one right behind the stopped copy.
        QElapsedTimer since;
        since.start();
        std::thread behindWaits([&] { behindGot = behind.enter(limitMs); });
        QVERIFY(waitUntilDrawn(file, 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(limitMs / 20 - since.elapsed()));
        std::thread afterWaits([&] { afterGot = after.enter(limitMs); });
        QVERIFY(waitUntilDrawn(file, 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(limitMs / 8 - since.elapsed()));
        // The last turn granted is the stopped copy's.
        holder.leave();
        stoppedWaits.join();
        QCOMPARE(stoppedGot, Result::Held);
        behindWaits.join();
        afterWaits.join();
        QCOMPARE(behindGot, Result::TimedOut);
        QCOMPARE(afterGot, Result::Held);
        after.leave();
    }

    // A ticket's byte still held by a copy stopped a round of tickets ago is passed over: the writer takes
    // the next ticket, waits for the writer that drew the ticket before (not for the stopped copy) and the
    // queue goes on in order.
    void aByteHeldFromARoundAgoIsPassedOver()
    {
        const QString file = fx.path("Queue.mdb");
        {
            WriterQueue earlier(file);
            QCOMPARE(earlier.enter(1000), Result::Held);
            earlier.leave();
        }
        const long long counter = ticketsDrawn(file);
        const int stale =
            ::open(QFile::encodeName(WriterQueue::lockFile(file)).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(stale >= 0);
        struct flock fl;
        std::memset(&fl, 0, sizeof fl);
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 4096 + counter % 4096; // the byte of the next ticket, as of 4096 tickets ago
        fl.l_len = 1;
        QCOMPARE(::fcntl(stale, F_OFD_SETLK, &fl), 0);
        const int timedOutBefore = WriterQueue::turnsTimedOut();

        WriterQueue mine(file), theirs(file);
        QCOMPARE(mine.enter(2000), Result::Held);
        QCOMPARE(ticketsDrawn(file), counter + 2);
        std::atomic<bool> in = false;
        Result got = Result::Unavailable;
        std::thread waits([&] {
            got = theirs.enter(20000);
            in = true;
        });
        QVERIFY(waitUntilDrawn(file, counter + 3));
        QVERIFY(!in); // behind this one, in order
        mine.leave();
        waits.join();
        QCOMPARE(got, Result::Held);
        theirs.leave();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(mine.enter(2000), Result::Held);
            mine.leave();
        }
        QCOMPARE(WriterQueue::turnsTimedOut(), timedOutBefore);
        ::close(stale);
    }

    void aWriterThatDiesLetsTheNextIn()
    {
        const QString file = fx.path("Queue.mdb");
        ChildCopy child;
        child.pid = ::fork();
        if (child.pid == 0) {
            WriterQueue holder(file);
            child.say(holder.enter(1000) == Result::Held ? 'y' : 'n');
            for (;;)
                ::pause();
        }
        QVERIFY(child.pid > 0);
        QCOMPARE(child.heard(), 'y');
        WriterQueue next(file);
        std::atomic<bool> in = false;
        Result got = Result::Unavailable;
        std::thread waits([&] {
            got = next.enter(20000);
            in = true;
        });
        QTest::qWait(200);
        const bool waited = !in;
        ::kill(child.pid, SIGKILL);
        ::waitpid(child.pid, nullptr, 0);
        child.pid = -1;
        waits.join();
        QVERIFY(waited);
        QCOMPARE(got, Result::Held);
    }

    void noQueueWhereItsFileCannotBeMade()
    {
        WriterQueue nowhere(fx.path("no such folder/Queue.mdb"));
        QCOMPARE(nowhere.enter(1000), Result::Unavailable);
        nowhere.leave();
    }

    // Anything planted in the queue file's place by another account of the share: the queue steps aside,
    // nothing is written through it, and the database is not opened beside it: the open names it.
    // The queue refuses it by name, as the roster does.
    void plantedQueueFileIsLeftAlone_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("named");
        QTest::newRow("link to a file of the user") << "link"
                                                    << "a link";
        QTest::newRow("link to nothing yet") << "dangling"
                                             << "a link";
        QTest::newRow("second name of a file") << "hard"
                                               << "other names";
        QTest::newRow("pipe") << "fifo"
                              << "a pipe";
    }
    void plantedQueueFileIsLeftAlone()
    {
        QFETCH(QString, planted);
        QFETCH(QString, named);
        const QString cs = tdb.createEmpty(TestDatabase::SQLite, fx);
        const QString file = ConnectionAdapter::itemValue(cs, "Data Source");
        const QString lock = WriterQueue::lockFile(file);
        const QString precious = fx.path("precious.txt");
        const QByteArray content = "precious data of the user";
        QFile::remove(lock);
        if (planted != "dangling") {
            QFile f(precious);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const QByteArray lockName = QFile::encodeName(lock), preciousName = QFile::encodeName(precious);
        if (planted == "link" || planted == "dangling")
            QCOMPARE(::symlink(preciousName.constData(), lockName.constData()), 0);
        else if (planted == "hard")
            QCOMPARE(::link(preciousName.constData(), lockName.constData()), 0);
        else
            QCOMPARE(::mkfifo(lockName.constData(), 0666), 0);

        try {
            DbConnection::open(cs);
            QFAIL("the database was opened beside a planted queue file");
        } catch (const AppError& e) {
            QVERIFY2(e.text.contains(lock), qPrintable(e.text));
        }
        WriterQueue queue(file);
        QCOMPARE(queue.enter(100), Result::Unavailable);
        QVERIFY2(queue.refusal().contains(lock), qPrintable(queue.refusal()));
        QVERIFY2(queue.refusal().contains(named), qPrintable(queue.refusal()));
        if (planted == "dangling") {
            QVERIFY(!QFile::exists(precious)); // not made through the link
        } else if (planted != "fifo") {
            QFile f(precious);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), content);
        }
    }

    // A database that a group of accounts writes: the queue file the first of them made lets the others
    // queue too. The other account is a child process under another user id in the database's group.
    void everyAccountThatWritesTheDatabaseQueues()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second account");
        constexpr gid_t team = 54321;
        constexpr uid_t colleague = 54322;
        const QString folder = fx.path("share");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/Shared.mdb";
        QVERIFY(TestDatabase::createSqliteFile(file));
        QCOMPARE(::chmod(QFile::encodeName(fx.programDir()).constData(), 0711), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 0, team), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0664), 0);

        const mode_t mask = ::umask(022);
        WriterQueue mine(file);
        const Result first = mine.enter(1000);
        ::umask(mask);
        QCOMPARE(first, Result::Held);
        mine.leave();

        ChildCopy child;
        child.pid = ::fork();
        if (child.pid == 0) {
            const gid_t groups[] = {team};
            if (::setgroups(1, groups) != 0 || ::setgid(colleague) != 0 || ::setuid(colleague) != 0)
                child.say('?');
            WriterQueue theirs(file);
            const Result r = theirs.enter(1000);
            child.say(r == Result::Held ? 'y' : r == Result::Unavailable ? 'u' : 't');
            ::_exit(0);
        }
        QVERIFY(child.pid > 0);
        QCOMPARE(child.heard(), 'y');
    }

    // In a set-group-id folder of the team the queue's file takes the team's group, and the team writes
    // it too, whatever the first copy's umask: every account of the team queues, as every one of them
    // joins the roster there.
    void everyAccountQueuesInTheTeamsFolder()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to act as a second account");
        constexpr gid_t team = 54321;
        constexpr uid_t colleague = 54322;
        const QString folder = fx.path("share");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/Shared.mdb";
        QVERIFY(TestDatabase::createSqliteFile(file));
        QCOMPARE(::chmod(QFile::encodeName(fx.programDir()).constData(), 0711), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), 0, team), 0);
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 02777), 0);
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0644), 0);

        const mode_t mask = ::umask(022);
        WriterQueue mine(file);
        const Result first = mine.enter(1000);
        ::umask(mask);
        QCOMPARE(first, Result::Held);
        mine.leave();

        ChildCopy child;
        child.pid = ::fork();
        if (child.pid == 0) {
            const gid_t groups[] = {team};
            if (::setgroups(1, groups) != 0 || ::setgid(colleague) != 0 || ::setuid(colleague) != 0)
                child.say('?');
            WriterQueue theirs(file);
            const Result r = theirs.enter(1000);
            child.say(r == Result::Held ? 'y' : r == Result::Unavailable ? 'u' : 't');
            ::_exit(0);
        }
        QVERIFY(child.pid > 0);
        QCOMPARE(child.heard(), 'y');
    }

    // A stopped copy that only waits for its turn holds nothing of the database: the writers behind it
    // wait a moment, then SQLite's lock lets them in, and none of them is refused as locked.
    void aStoppedWaiterStopsNobody()
    {
        const QString cs = tdb.createEmpty(TestDatabase::SQLite, fx);
        const QString file = ConnectionAdapter::itemValue(cs, "Data Source");
        auto first = DbConnection::open(cs);
        auto second = DbConnection::open(cs);
        first->execute("CREATE TABLE Log (N INTEGER PRIMARY KEY, Who TEXT)");
        const long long before = ticketsDrawn(file);

        WriterQueue holder(file);
        QCOMPARE(holder.enter(1000), Result::Held);
        ChildCopy child;
        child.pid = ::fork();
        if (child.pid == 0) {
            WriterQueue waiter(file);
            waiter.enter(600000);
            ::_exit(0);
        }
        QVERIFY(child.pid > 0);
        QElapsedTimer drawn;
        drawn.start();
        while (ticketsDrawn(file) < before + 2 && drawn.elapsed() < 10000)
            QTest::qWait(5);
        QCOMPARE(ticketsDrawn(file), before + 2); // the child waits behind the holder
        QCOMPARE(::kill(child.pid, SIGSTOP), 0);
        holder.leave();

        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 6; ++i) {
            auto& conn = i % 2 ? second : first;
            try {
                conn->writeTransaction([&] {
                    conn->execute("INSERT INTO Log (N, Who) VALUES (?, 'writer')",
                                  {conn->drawKey("Log", "N")});
                });
            } catch (const AppError& e) {
                QFAIL(qPrintable(QString("save %1 refused with %2: %3").arg(i).arg(e.number).arg(e.text)));
            }
        }
        // One turn's wait behind the stopped copy, not SQLite's busy time-out.
        QVERIFY2(t.elapsed() < ConnectionAdapter::SqliteBusyTimeoutMs / 2,
                 qPrintable(QString("%1 ms").arg(t.elapsed())));
        QCOMPARE(first->scalar("SELECT COUNT(*) FROM Log").toInt(), 6);
    }

    // A writer that has left does not keep its turn: its next write waits for whoever came in meanwhile.
    void aWriterThatLeftWaitsItsTurnAgain()
    {
        const QString cs = tdb.createEmpty(TestDatabase::SQLite, fx);
        const QString file = ConnectionAdapter::itemValue(cs, "Data Source");
        {
            WriterQueue mine(file), theirs(file);
            QCOMPARE(mine.enter(1000), Result::Held);
            mine.leave();
            QVERIFY(!mine.held());
            QCOMPARE(theirs.enter(1000), Result::Held);
            QCOMPARE(mine.enter(50), Result::TimedOut);
            QVERIFY(!mine.held());
        }

        auto conn = DbConnection::open(cs);
        conn->execute("CREATE TABLE Log (N INTEGER PRIMARY KEY, Who TEXT)");
        conn->writeTransaction([&] { conn->execute("INSERT INTO Log (N, Who) VALUES (1, 'first')"); });
        WriterQueue other(file);
        QCOMPARE(other.enter(1000), Result::Held);
        QElapsedTimer t;
        t.start();
        qint64 waited = -1;
        {
            std::jthread leaves([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                other.leave();
            });
            conn->beginTrans();
            waited = t.elapsed();
            conn->rollbackTrans();
        }
        QVERIFY2(waited >= 300, qPrintable(QString("began after %1 ms").arg(waited)));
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
