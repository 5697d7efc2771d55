#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QtTest>

// A report's long read of the shared file and the copies saving meanwhile: on a local file system the
// read holds no writer back and still sees one state of the data; on a share the rollback journal stays.
class TestLongRead : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase tdb{"mv_longread_"};

    // The program's database file with tickets 1..rows.
    QString makeFile(int rows)
    {
        const QString connect = tdb.createEmpty(TestDatabase::SQLite, fx);
        DbConnectionPtr conn = DbConnection::open(connect);
        conn->execute("CREATE TABLE Tickets (TicketID INT NOT NULL PRIMARY KEY, Description VARCHAR(200))");
        conn->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                      "INSERT INTO Tickets (TicketID, Description) SELECT i, 'ticket' FROM n",
                      {rows});
        conn->close();
        return connect;
    }

    static QString journalMode(DbConnection& conn)
    {
        return conn.scalar("PRAGMA journal_mode").toString().toLower();
    }

    // Mounts where the program directory is a network share, or none.
    void mountProgramDirAsShare(bool share)
    {
        QFile mounts(fx.path("mounts"));
        QVERIFY(mounts.open(QIODevice::WriteOnly));
        mounts.write("/dev/sda1 / ext4 rw 0 0\n");
        if (share)
            mounts.write(("filer:/export " + QDir::cleanPath(fx.programDir()) + " nfs4 rw 0 0\n").toUtf8());
        mounts.close();
        modDatabase::setMountTable(fx.path("mounts"));
    }

private slots:
    void init()
    {
        fx.setUp();
        mountProgramDirAsShare(false);
    }
    void cleanup()
    {
        tdb.drop();
        fx.tearDown();
    }

    // A write from another connection commits while a read is still open in the middle of its rows, and
    // the read goes on to show the rows as they were when it began; a reader opened read-only too.
    void writerGoesThroughAnOpenRead_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("reader read-write") << false;
        QTest::newRow("reader read-only") << true;
    }
    void writerGoesThroughAnOpenRead()
    {
        QFETCH(bool, readOnly);
        const QString connect = makeFile(500);
        DbConnectionPtr writer = DbConnection::open(connect);
        QCOMPARE(journalMode(*writer), QString("wal"));
        DbConnectionPtr reader =
            DbConnection::open(readOnly ? QString(connect).replace("Mode=ReadWrite", "Mode=Read") : connect);
        QCOMPARE(journalMode(*reader), QString("wal"));

        QSqlQuery read = reader->query("SELECT TicketID FROM Tickets ORDER BY TicketID");
        QVERIFY(read.next());
        QCOMPARE(read.value(0).toInt(), 1);

        // With the read holding the file, this commit would wait out the busy time-out and be refused.
        try {
            writer->beginTrans();
            writer->execute("INSERT INTO Tickets (TicketID, Description) VALUES (1000, 'new')");
            writer->execute("DELETE FROM Tickets WHERE TicketID = 2");
            writer->commitTrans();
        } catch (const AppError& e) {
            QFAIL(qPrintable(QString("The write waited for the read: %1 %2").arg(e.number).arg(e.text)));
        }
        QVERIFY(read.isActive());
        QCOMPARE(DbConnection::open(connect)->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 500);

        int seen = 1;
        int last = 1;
        bool sawTwo = false;
        while (read.next()) {
            ++seen;
            last = read.value(0).toInt();
            sawTwo = sawTwo || last == 2;
        }
        QCOMPARE(seen, 500);
        QCOMPARE(last, 500);
        QVERIFY(sawTwo);
        read.finish();
    }

    // A file on a share keeps the rollback journal; a file left in log mode is put back when nobody holds
    // it, and refused while a copy on the file's own machine holds it in log mode.
    void shareKeepsTheRollbackJournal()
    {
        const QString connect = makeFile(3);
        DbConnectionPtr local = DbConnection::open(connect);
        QCOMPARE(journalMode(*local), QString("wal"));

        mountProgramDirAsShare(true);
        try {
            DbConnection::open(connect);
            QFAIL("A file held in log mode was opened over a share");
        } catch (const AppError& e) {
            QCOMPARE(e.number, ErrNo::CannotOpenDatabase);
            QVERIFY2(e.text.contains("over the network"), qPrintable(e.text));
        }
        const QString readOnly = QString(connect).replace("Mode=ReadWrite", "Mode=Read");
        QVERIFY_THROWS_EXCEPTION(AppError, DbConnection::open(readOnly));

        local->close();
        DbConnectionPtr remote = DbConnection::open(connect);
        QCOMPARE(journalMode(*remote), QString("delete"));
        QVERIFY(!QFileInfo::exists(tdb.file() + "-wal"));
        QCOMPARE(remote->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
    }

    // A copy on another machine in the roster reaches the file over a share: the file is not put in log
    // mode under it.
    void copyOnAnotherMachineKeepsTheRollbackJournal()
    {
        const QString connect = makeFile(3);
        auto other = ConnectionRoster::join(tdb.file(), "another-machine", "someone");
        QVERIFY(other);
        QCOMPARE(journalMode(*DbConnection::open(connect)), QString("delete"));
        other.reset();
        auto same = ConnectionRoster::join(tdb.file(), QSysInfo::machineHostName(), "someone");
        QVERIFY(same);
        QCOMPARE(journalMode(*DbConnection::open(connect)), QString("wal"));
    }

    // Changes still in the log of a copy that ended without closing go into the file itself, so that a
    // rename or copy of the file alone loses nothing.
    void settledFileHoldsEveryCommit()
    {
        const QString connect = makeFile(3);
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(journalMode(*conn), QString("wal"));
        conn->execute("PRAGMA wal_autocheckpoint = 0");
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'in the log')");

        // The file and its log as a copy that ended without closing leaves them.
        const QString left = fx.path("left.mdb");
        QVERIFY(QFile::copy(tdb.file(), left));
        QVERIFY(QFile::copy(tdb.file() + "-wal", left + "-wal"));
        conn->close();

        QString why;
        QVERIFY2(ConnectionAdapter::settleJournal(left, &why), qPrintable(why));
        QVERIFY(!QFileInfo::exists(left + "-wal"));
        const QString alone = fx.path("alone.mdb");
        QVERIFY(QFile::copy(left, alone));
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "alone");
        db.setDatabaseName(alone);
        QVERIFY(db.open());
        {
            QSqlQuery q(db);
            QVERIFY(q.exec("SELECT COUNT(*) FROM Tickets"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 4);
            QVERIFY(q.exec("PRAGMA journal_mode"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString("delete"));
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase("alone");

        // Not while a copy has the file open in log mode.
        DbConnectionPtr holder = DbConnection::open(connect);
        QCOMPARE(journalMode(*holder), QString("wal"));
        QVERIFY(!ConnectionAdapter::settleJournal(tdb.file(), &why));
        QVERIFY(!why.isEmpty());
    }
};

MARVOLAN_TEST_MAIN(TestLongRead)
#include "test_long_read.moc"
