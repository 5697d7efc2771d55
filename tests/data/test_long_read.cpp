#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseFolder.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSysInfo>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // The file systems the test plants, by the real path of what lies on them (fstatfs's answer for
    // everything else).
    QMap<QString, QString> planted;
    void plantFileSystem(const QString& folder, const QString& type)
    {
        const QString real = QFileInfo(folder).canonicalFilePath();
        QVERIFY(!real.isEmpty());
        planted[real] = type;
        modDatabase::setFileSystemType([this](const QString& path) {
            for (auto it = planted.cbegin(); it != planted.cend(); ++it)
                if (path == it.key() || path.startsWith(it.key() + '/'))
                    return it.value();
            return QString();
        });
    }
    // The program directory on a network share, or back on its own disk.
    void mountProgramDirAsShare(bool share)
    {
        if (share)
            plantFileSystem(fx.programDir(), "nfs4");
        else
            planted.remove(QFileInfo(fx.programDir()).canonicalFilePath());
    }

    // The program's database file with its tickets and the installation's row moved into folder; the
    // connection string that names it by name (a link when given).
    QString moveInto(const QString& connect, const QString& folder, const QString& link = {})
    {
        const QString to = folder + "/MarvolanDB.mdb";
        if (!QDir().mkpath(folder) || !QFile::rename(tdb.file(), to))
            return {};
        if (link.isEmpty())
            return QString(connect).replace(tdb.file(), to);
        if (!QFile::link(to, link))
            return {};
        return QString(connect).replace(tdb.file(), link);
    }

    static bool exists(const QString& file) { return QFileInfo::exists(file); }

    // A second path to folder: a bind mount at `at`, made in a mount namespace of this test's own thread,
    // so that nothing stays mounted whatever happens to the test. False where mounts cannot be made.
    QStringList mounted;
    bool bindMount(const QString& folder, const QString& at)
    {
        static const bool ownNamespace =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        if (!ownNamespace || !QDir().mkpath(at) ||
            ::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(), nullptr,
                    MS_BIND, nullptr) != 0)
            return false;
        mounted << at;
        return true;
    }

private slots:
    void init()
    {
        fx.setUp();
        planted.clear();
    }
    void cleanup()
    {
        ::alarm(0);
        for (const QString& at : std::as_const(mounted))
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        mounted.clear();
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
    // mode under it. A machine is known by its identity: names, whole or cut to their field, are shared by
    // machines cloned from one image, and an older copy's entry (no identity) may be one of them.
    void copyOnAnotherMachineKeepsTheRollbackJournal_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("mode");
        const QString one = "support-desk-workstation-accounting-01";
        const QString two = "support-desk-workstation-accounting-02";
        QTest::newRow("another machine") << "desk1"
                                         << "another-machine"
                                         << "none"
                                         << "delete";
        QTest::newRow("older copy, its name cut equal to this one's") << two << one << "none"
                                                                      << "delete";
        QTest::newRow("older copy under a 31-byte prefix of this name") << two << two.left(31) << "none"
                                                                        << "delete";
        QTest::newRow("older copy under a short prefix of this name") << "desk10"
                                                                      << "desk1"
                                                                      << "none"
                                                                      << "delete";
        QTest::newRow("older copy under this very name") << "desk1"
                                                         << "desk1"
                                                         << "none"
                                                         << "delete";
        QTest::newRow("machine cloned with this name") << "desk1"
                                                       << "desk1"
                                                       << "other"
                                                       << "delete";
        QTest::newRow("clone under a long name, cut equal") << two << one << "other"
                                                            << "delete";
        QTest::newRow("this machine") << "desk1"
                                      << "desk1"
                                      << "self"
                                      << "wal";
        QTest::newRow("this machine under the name it had before") << "desk1"
                                                                   << "desk-before"
                                                                   << "self"
                                                                   << "wal";
        QTest::newRow("this machine under a long name") << two << two << "self"
                                                        << "wal";
    }
    void copyOnAnotherMachineKeepsTheRollbackJournal()
    {
        QFETCH(QString, host);
        QFETCH(QString, machine);
        QFETCH(QString, id);
        QFETCH(QString, mode);
        // This machine's name, in a name space of this test's own.
        if (::unshare(CLONE_NEWUTS) != 0)
            QSKIP("cannot give the test a host name of its own");
        const QByteArray name = host.toUtf8();
        QCOMPARE(::sethostname(name.constData(), size_t(name.size())), 0);
        QCOMPARE(QSysInfo::machineHostName(), host);
        const QByteArray self = ConnectionRoster::thisMachineId();
        if (self.isEmpty())
            QSKIP("no boot id on this system");
        QByteArray other = self;
        other[0] = char(other[0] ^ 0x5a);

        const QString connect = makeFile(3);
        auto copy = ConnectionRoster::join(tdb.file(), machine, "someone", nullptr, nullptr,
                                           id == "self"    ? self
                                           : id == "other" ? other
                                                           : QByteArray());
        QVERIFY(copy);
        QCOMPARE(journalMode(*DbConnection::open(connect)), mode);
    }

    // A copy that reached the file through a share is another machine's view of it (its own cache, its own
    // map of a log index), whatever machine it runs on: it writes no identity, and a copy that opens the
    // file by its local path keeps the rollback journal under it.
    void copyThroughAShareCountsAsAnotherMachine()
    {
        const QString connect = makeFile(3);
        const QString file = tdb.file();
        std::unique_ptr<ConnectionRoster> entry;
        plantFileSystem(QFileInfo(file).absolutePath(), "nfs4");
        DbConnectionPtr share = DbConnection::open(connect, 30, [&entry](const DatabaseFolder& folder) {
            entry = ConnectionRoster::join(folder, QSysInfo::machineHostName(), "bob",
                                           ConnectionRoster::thisMachineId());
        });
        QVERIFY(entry);
        const auto entries = ConnectionRoster::readEntries(file);
        QCOMPARE(entries.size(), 1);
        QVERIFY(entries[0].machineId.isEmpty());
        planted.clear();
        DbConnectionPtr local = DbConnection::open(connect);
        QCOMPARE(journalMode(*local), QString("delete"));
        local->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'local')");
        share->execute("INSERT INTO Tickets (TicketID, Description) VALUES (5, 'through the share')");
        QVERIFY(!exists(file + "-wal"));
        QCOMPARE(share->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 5);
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

    // Only a disk known to be this machine's gets the write-ahead log, decided on the open file with its
    // links resolved: a file reached through a link into an NFS share keeps the rollback journal and leaves
    // no log or index beside it. Through FUSE or a file system not known, whose locks may not meet the
    // other copies', two copies could write at once: the file is refused for writing, with a message that
    // names the mount and the way out, and may still be read.
    void onlyALocalDiskGetsTheLog_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("throughLink");
        QTest::addColumn<QString>("mode"); // "refused": not opened for writing
        QTest::newRow("a link into an NFS mount") << "nfs4" << true << "delete";
        QTest::newRow("SMB share opened from the desktop") << "fuse.gvfsd-fuse" << false << "refused";
        QTest::newRow("cloud folder through FUSE") << "fuse.rclone" << false << "refused";
        QTest::newRow("a link into a FUSE mount") << "fuse" << true << "refused";
        QTest::newRow("virtual machine's shared folder") << "vboxsf" << false << "refused";
        QTest::newRow("cluster file system") << "gfs2" << false << "refused";
        QTest::newRow("type not known") << "0x1234abcd" << false << "refused";
        QTest::newRow("local disk through a link") << "xfs" << true << "wal";
    }
    void onlyALocalDiskGetsTheLog()
    {
        QFETCH(QString, type);
        QFETCH(bool, throughLink);
        QFETCH(QString, mode);
        const QString mounted = fx.path("mnt/share");
        const QString connect =
            moveInto(makeFile(3), mounted, throughLink ? fx.path("MarvolanDB.mdb") : QString());
        QVERIFY(!connect.isEmpty());
        plantFileSystem(fx.path("mnt"), type);
        const QString file = ConnectionAdapter::itemValue(connect, "Data Source");
        QCOMPARE(modDatabase::isOnNetworkFileSystem(file), mode != "wal");
        if (mode == "refused") {
            try {
                DbConnection::open(connect);
                QFAIL("a file was opened for writing through a file system whose locks may not meet");
            } catch (const AppError& e) {
                QCOMPARE(e.number, ErrNo::CannotOpenDatabase);
                QVERIFY2(e.text.contains(file) && e.text.contains(type) && e.text.contains("NFS or SMB") &&
                             e.text.contains("computer that holds it"),
                         qPrintable(e.text));
                // The mount, as the mount table names it.
                QVERIFY2(QRegularExpression("mount '/[^']*'").match(e.text).hasMatch(), qPrintable(e.text));
            }
            QVERIFY(!exists(fx.path("mnt/share/MarvolanDB.ldb")));
            DbConnectionPtr reader =
                DbConnection::open(QString(connect).replace("Mode=ReadWrite", "Mode=Read"));
            QCOMPARE(reader->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
            QCOMPARE(journalMode(*reader), QString("delete"));
            return;
        }
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(journalMode(*conn), mode);
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        const bool log = mode == "wal";
        QCOMPARE(exists(mounted + "/MarvolanDB.mdb-wal"), log);
        QCOMPARE(exists(mounted + "/MarvolanDB.mdb-shm"), log);
    }

    // A copy that reaches the file through a file system that may not pass locks on (FUSE, an unknown
    // type) cannot see the locks of a copy holding the file in the log: to it, that copy looks gone. So
    // while the file's header says it is in the log it is refused, naming the file, before anything is
    // read: the log, its index, the header and the other copy's roster entry stay as they were. The copy
    // holding the file is a child process killed with its log in place, which is what such a copy sees.
    void copyThatCannotSeeLocksLeavesTheLogAlone_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("FUSE") << "fuse" << false;
        QTest::newRow("FUSE, read-only") << "fuse" << true;
        QTest::newRow("type not known") << "0x1234abcd" << false;
    }
    void copyThatCannotSeeLocksLeavesTheLogAlone()
    {
        QFETCH(QString, type);
        QFETCH(bool, readOnly);
        const QString connect = makeFile(3);
        const QString file = tdb.file();
        int said[2];
        QCOMPARE(::pipe(said), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            sqlite3* h = nullptr;
            char ok = 'n';
            if (sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE, nullptr) ==
                    SQLITE_OK &&
                sqlite3_exec(h,
                             "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO Tickets "
                             "(TicketID, Description) VALUES (4, 'in the log')",
                             nullptr, nullptr, nullptr) == SQLITE_OK) {
                static auto roster =
                    ConnectionRoster::join(file, "host-desk", "alice", nullptr, nullptr, QByteArray(16, 'h'));
                ok = roster ? 'y' : 'n';
            }
            (void)!::write(said[1], &ok, 1);
            for (;;)
                ::pause();
        }
        QVERIFY(pid > 0);
        ::close(said[1]);
        pollfd p{said[0], POLLIN, 0};
        char heard = 0;
        const bool answered = ::poll(&p, 1, 20000) == 1 && ::read(said[0], &heard, 1) == 1;
        ::close(said[0]);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        QVERIFY(answered);
        QCOMPARE(heard, 'y');

        const auto bytesOf = [](const QString& f) {
            QFile in(f);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        };
        const QString roster = ConnectionRoster::rosterFile(file);
        const QByteArray rosterBefore = bytesOf(roster);
        const qint64 logBefore = QFileInfo(file + "-wal").size();
        QVERIFY(logBefore > 0);
        QVERIFY(exists(file + "-shm"));
        QCOMPARE(bytesOf(file).mid(18, 2), QByteArray("\x02\x02", 2));

        plantFileSystem(QFileInfo(file).absolutePath(), type);
        const QString opened = readOnly ? QString(connect).replace("Mode=ReadWrite", "Mode=Read") : connect;
        try {
            DbConnection::open(opened, 30, [](const DatabaseFolder& folder) {
                if (!ConnectionRoster::join(folder, "fuse-desk", "bob", ConnectionRoster::thisMachineId()))
                    throw AppError(3051, "not joined");
            });
            QFAIL("a file in the log was opened through a file system that may not pass locks on");
        } catch (const AppError& e) {
            QCOMPARE(e.number, ErrNo::CannotOpenDatabase);
            QVERIFY2(e.text.contains(file), qPrintable(e.text));
            QVERIFY2(e.text.contains(type), qPrintable(e.text));
        }
        QString why;
        QVERIFY(!ConnectionAdapter::settleJournal(file, &why));
        QVERIFY2(why.contains(file), qPrintable(why));

        QCOMPARE(bytesOf(file).mid(18, 2), QByteArray("\x02\x02", 2));
        QCOMPARE(QFileInfo(file + "-wal").size(), logBefore);
        QVERIFY(exists(file + "-shm"));
        QCOMPARE(bytesOf(roster), rosterBefore);

        // On the file's own disk the copy that takes over finds the save that was in the log.
        planted.clear();
        QCOMPARE(DbConnection::open(connect)->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
    }

    // Copies through FUSE that were killed left their roster entries written, held by nobody and without
    // an identity, all 255 of them: a copy through FUSE is still told why it cannot write (not that the
    // roster is full), and a copy on the file's own disk takes an entry again and writes.
    void rosterOfKilledBlindCopiesHoldsNobodyOut()
    {
        const QString connect = makeFile(3);
        const QString file = tdb.file();
        {
            QFile roster(ConnectionRoster::rosterFile(file));
            QVERIFY(roster.open(QIODevice::WriteOnly));
            const QByteArray entry = QByteArray("fuse-desk").leftJustified(ConnectionRoster::NameSize, '\0') +
                                     QByteArray("bob").leftJustified(ConnectionRoster::NameSize, '\0');
            for (int i = 0; i < ConnectionRoster::MaxEntries; ++i)
                roster.write(entry);
        }
        std::unique_ptr<ConnectionRoster> held;
        const auto join = [&held](const DatabaseFolder& folder) {
            QString why;
            held = ConnectionRoster::join(folder, "desk", "alice", ConnectionRoster::thisMachineId(), nullptr,
                                          &why);
            if (!held)
                throw AppError(3051, why);
        };
        plantFileSystem(QFileInfo(file).absolutePath(), "fuse");
        try {
            DbConnection::open(connect, 30, join);
            QFAIL("a copy through FUSE was let in to write");
        } catch (const AppError& e) {
            QVERIFY2(e.text.contains("NFS or SMB") && e.text.contains(file), qPrintable(e.text));
        }
        planted.clear();
        DbConnectionPtr local = DbConnection::open(connect, 30, join);
        QVERIFY(held);
        local->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        QCOMPARE(local->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 4);
    }

    // The roster a copy joins, and the writers' queue it uses, are the ones beside the file SQLite opened,
    // reached through the folder it was opened in: a name or folder swapped for a link after the open
    // leads the copy to make nothing where the link points.
    void rosterAndQueueAreBesideTheFileAsOpened_data()
    {
        QTest::addColumn<bool>("folderSwapped");
        QTest::newRow("the file's name swapped for a link") << false;
        QTest::newRow("the file's folder swapped for a link") << true;
    }
    void rosterAndQueueAreBesideTheFileAsOpened()
    {
        QFETCH(bool, folderSwapped);
        const QString share = fx.path("share");
        const QString connect = moveInto(makeFile(3), share);
        QVERIFY(!connect.isEmpty());
        const QString file = share + "/MarvolanDB.mdb";
        // Another member's private folder, with a database of theirs.
        const QString privateDir = fx.path("private");
        QVERIFY(QDir().mkpath(privateDir));
        QVERIFY(QFile::copy(file, privateDir + "/MarvolanDB.mdb"));
        QCOMPARE(::chmod(QFile::encodeName(privateDir).constData(), 0700), 0);

        const QString moved = folderSwapped ? fx.path("share-moved") : share;
        bool joined = false;
        DbConnectionPtr conn;
        try {
            conn = DbConnection::open(connect, 30, [&](const DatabaseFolder& folder) {
                if (folderSwapped) {
                    QVERIFY(QFile::rename(share, moved));
                    QVERIFY(QFile::link(privateDir, share));
                } else {
                    QVERIFY(QFile::rename(file, file + ".moved"));
                    QVERIFY(QFile::link(privateDir + "/MarvolanDB.mdb", file));
                }
                joined = bool(
                    ConnectionRoster::join(folder, "desk-one", "alice", ConnectionRoster::thisMachineId()));
            });
        } catch (const AppError& e) {
            QFAIL(qPrintable(e.text));
        }
        QVERIFY(joined);
        // A write begins with the writers' queue (SQLite itself then refuses to write a file moved away).
        try {
            conn->beginTrans();
            conn->rollbackTrans();
        } catch (const AppError& e) {
            QFAIL(qPrintable(e.text));
        }

        QVERIFY(!exists(privateDir + "/MarvolanDB.ldb"));
        QVERIFY(!exists(privateDir + "/MarvolanDB.mdb-writers"));
        QFile roster(moved + "/MarvolanDB.ldb");
        QVERIFY(roster.open(QIODevice::ReadOnly));
        QVERIFY(roster.readAll().startsWith("desk-one"));
        QVERIFY(exists(moved + "/MarvolanDB.mdb-writers"));
    }

    // A copy that takes the file for local while the roster lists a copy on another machine and the file
    // stays in log mode (a copy on this machine holds it there) does not write.
    void logModeWithAnotherMachineIsRefused()
    {
        const QString connect = makeFile(3);
        DbConnectionPtr holder = DbConnection::open(connect);
        QCOMPARE(journalMode(*holder), QString("wal"));
        auto other = ConnectionRoster::join(tdb.file(), "another-machine", "someone");
        QVERIFY(other);
        try {
            DbConnection::open(connect);
            QFAIL("a file in log mode was opened for writing beside a copy on another machine");
        } catch (const AppError& e) {
            QCOMPARE(e.number, ErrNo::CannotOpenDatabase);
            QVERIFY2(e.text.contains("another computer"), qPrintable(e.text));
        }
        // Reading it is no harm.
        QCOMPARE(DbConnection::open(QString(connect).replace("Mode=ReadWrite", "Mode=Read"))
                     ->scalar("SELECT COUNT(*) FROM Tickets")
                     .toInt(),
                 3);
        holder->close();
        QCOMPARE(journalMode(*DbConnection::open(connect)), QString("delete"));
    }

    // The database in the installation's shared folder (the folder it records for updates) is shared
    // wherever it is opened from, the machine that holds it included: no log, no log index in that folder,
    // which an update would otherwise carry to every client.
    void installationsSharedFolderKeepsTheRollbackJournal()
    {
        const QString connect = makeFile(3);
        const QString folder = QFileInfo(tdb.file()).absolutePath();
        {
            DbConnectionPtr conn = DbConnection::open(connect);
            QCOMPARE(journalMode(*conn), QString("wal")); // before the folder is recorded
            conn->execute("CREATE TABLE INIFile (ProgramName VARCHAR(50), UpdateAppDir VARCHAR(255))");
            conn->execute("INSERT INTO INIFile (ProgramName, UpdateAppDir) VALUES ('Marvolan', ?)", {folder});
        }
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(journalMode(*conn), QString("delete"));
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        QVERIFY(!exists(tdb.file() + "-wal"));
        QVERIFY(!exists(tdb.file() + "-shm"));
        QVERIFY(modDatabase::isInUpdateFolder(tdb.file(), folder + "/"));
    }

    // The installation's folder is the same folder whatever path reaches it: a bind mount of it or a link
    // to it, as recorded or as opened. A recorded folder that cannot be looked at here cannot be told apart
    // from the file's: the rollback journal stays. Another folder, or none, leaves the file local.
    void installationsFolderByAnyPath_data()
    {
        QTest::addColumn<QString>("recorded"); // the folder's path the database records
        QTest::addColumn<QString>("opened");   // the path the database is opened by
        QTest::addColumn<QString>("journal");
        QTest::newRow("recorded and opened as it is") << "folder"
                                                      << "folder"
                                                      << "delete";
        QTest::newRow("opened through a bind mount") << "folder"
                                                     << "bind"
                                                     << "delete";
        QTest::newRow("recorded through a bind mount") << "bind"
                                                       << "folder"
                                                       << "delete";
        QTest::newRow("opened through a link") << "folder"
                                               << "link"
                                               << "delete";
        QTest::newRow("recorded through a link") << "link"
                                                 << "folder"
                                                 << "delete";
        QTest::newRow("recorded folder not here") << "missing"
                                                  << "folder"
                                                  << "delete";
        QTest::newRow("another folder recorded") << "other"
                                                 << "folder"
                                                 << "wal";
        QTest::newRow("no folder recorded") << ""
                                            << "folder"
                                            << "wal";
    }
    void installationsFolderByAnyPath()
    {
        QFETCH(QString, recorded);
        QFETCH(QString, opened);
        QFETCH(QString, journal);
        const QString folder = fx.path("install");
        const QString connect = moveInto(makeFile(3), folder);
        QVERIFY(!connect.isEmpty());
        const QString file = folder + "/MarvolanDB.mdb";
        const QMap<QString, QString> paths{
            {"folder", folder},          {"bind", fx.path("second")},
            {"link", fx.path("alias")},  {"missing", "/no such installation/share"},
            {"other", fx.path("other")}, {"", QString()}};
        if (recorded == "bind" || opened == "bind") {
            if (!bindMount(folder, paths["bind"]))
                QSKIP("no bind mount can be made here");
        }
        QVERIFY(QFile::link(folder, paths["link"]));
        QVERIFY(QDir().mkpath(paths["other"]));
        {
            DbConnectionPtr conn = DbConnection::open(connect);
            conn->execute("CREATE TABLE INIFile (ProgramName VARCHAR(50), UpdateAppDir VARCHAR(255))");
            conn->execute("INSERT INTO INIFile (ProgramName, UpdateAppDir) VALUES ('Marvolan', ?)",
                          {paths[recorded] + (recorded.isEmpty() ? "" : "/")});
        }
        DbConnectionPtr conn =
            DbConnection::open(QString(connect).replace(file, paths[opened] + "/MarvolanDB.mdb"));
        QCOMPARE(journalMode(*conn), journal);
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        QCOMPARE(exists(file + "-wal"), journal == "wal");
        QCOMPARE(modDatabase::isInUpdateFolder(paths[opened] + "/MarvolanDB.mdb", paths[recorded]),
                 journal == "delete");
    }

    // What the database records for the installation's folder is written by any member: a folder that
    // accounts other than its owner may write keeps the rollback journal whatever folder it names. A group
    // of the owner's own (named as the owner, no other member) is the owner alone.
    void folderOthersMayWriteKeepsTheRollbackJournal_data()
    {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("group");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("journal");
        QTest::newRow("folder of the team") << 0u << 54321u << 02770u << "delete";
        QTest::newRow("folder everyone may write") << 0u << 0u << 0777u << "delete";
        QTest::newRow("folder the owner's own group may write") << 0u << 0u << 0775u << "wal";
        QTest::newRow("folder only its owner may write") << 0u << 0u << 0755u << "wal";
    }
    void folderOthersMayWriteKeepsTheRollbackJournal()
    {
        QFETCH(uint, owner);
        QFETCH(uint, group);
        QFETCH(uint, mode);
        QFETCH(QString, journal);
        if (::geteuid() != 0)
            QSKIP("needs root to give the folder to a group");
        const QString folder = fx.path("share");
        const QString connect = moveInto(makeFile(3), folder);
        QVERIFY(!connect.isEmpty());
        const QString file = folder + "/MarvolanDB.mdb";
        QVERIFY(QDir().mkpath(fx.path("members-own")));
        {
            // A member points the installation's folder elsewhere.
            DbConnectionPtr conn = DbConnection::open(connect);
            conn->execute("CREATE TABLE INIFile (ProgramName VARCHAR(50), UpdateAppDir VARCHAR(255))");
            conn->execute("INSERT INTO INIFile (ProgramName, UpdateAppDir) VALUES ('Marvolan', ?)",
                          {fx.path("members-own") + "/"});
        }
        QString why;
        QVERIFY2(ConnectionAdapter::settleJournal(file, &why), qPrintable(why));
        const QByteArray path = QFile::encodeName(folder);
        QCOMPARE(::chown(path.constData(), owner, group), 0);
        QCOMPARE(::chmod(path.constData(), mode), 0);
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(journalMode(*conn), journal);
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        QCOMPARE(exists(file + "-wal"), journal == "wal");
        QCOMPARE(exists(file + "-shm"), journal == "wal");
    }

    // Anything but a plain file of its own where SQLite or the program opens a file beside the database
    // is refused, naming it, before SQLite opens anything: a pipe there would stop every copy for good.
    // A time bound makes a copy that hangs fail instead.
    void plantedCompanionIsNamed_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("journal as a pipe") << "-journal"
                                           << "pipe" << false;
        QTest::newRow("journal as a pipe, read-only") << "-journal"
                                                      << "pipe" << true;
        QTest::newRow("log as a pipe") << "-wal"
                                       << "pipe" << false;
        QTest::newRow("log index as a pipe") << "-shm"
                                             << "pipe" << false;
        QTest::newRow("roster as a pipe") << ".ldb"
                                          << "pipe" << false;
        QTest::newRow("writers' queue as a pipe") << "-writers"
                                                  << "pipe" << false;
        QTest::newRow("journal as a link") << "-journal"
                                           << "link" << false;
        QTest::newRow("log as a link") << "-wal"
                                       << "link" << false;
        QTest::newRow("log index as a second name") << "-shm"
                                                    << "hard link" << false;
    }
    void plantedCompanionIsNamed()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, kind);
        QFETCH(bool, readOnly);
        QString connect = makeFile(3);
        if (readOnly)
            connect.replace("Mode=ReadWrite", "Mode=Read");
        const QString file = tdb.file();
        const QString entry = suffix == ".ldb" ? ConnectionRoster::rosterFile(file) : file + suffix;
        const QString outside = fx.path("outside.txt");
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("outside");
        }
        const QByteArray name = QFile::encodeName(entry);
        if (kind == "pipe")
            QCOMPARE(::mkfifo(name.constData(), 0666), 0);
        else if (kind == "link")
            QCOMPARE(::symlink(QFile::encodeName(outside).constData(), name.constData()), 0);
        else
            QCOMPARE(::link(QFile::encodeName(outside).constData(), name.constData()), 0);
        ::alarm(60);
        try {
            DbConnection::open(connect);
            QFAIL("opened beside a planted entry");
        } catch (const AppError& e) {
            ::alarm(0);
            QCOMPARE(e.number, ErrNo::CannotOpenDatabase);
            QVERIFY2(e.text.contains(entry), qPrintable(e.text));
            QVERIFY2(e.text.contains(kind), qPrintable(e.text));
            QVERIFY2(!e.text.contains("not a valid database"), qPrintable(e.text));
        }
        ::alarm(0);
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("outside"));
        // Removed, the file opens again.
        QVERIFY(QFile::remove(entry));
        QCOMPARE(DbConnection::open(connect)->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 3);
    }

    // The order of an open: the file proves to be the program's by reading it, then the copy joins the
    // roster (by the file's real path), and only then the journal is chosen; a join refused leaves
    // nothing open, and a file of another program is never joined.
    void copyJoinsBeforeTheJournalIsChosen()
    {
        const QString connect = makeFile(3);
        QString why;
        QVERIFY2(ConnectionAdapter::settleJournal(tdb.file(), &why), qPrintable(why));
        QString joined;
        bool logAtJoin = true;
        DbConnectionPtr conn = DbConnection::open(connect, 30, [&](const DatabaseFolder& folder) {
            joined = folder.path();
            logAtJoin = exists(tdb.file() + "-wal");
        });
        QCOMPARE(joined, QFileInfo(tdb.file()).canonicalFilePath());
        QVERIFY(!logAtJoin);
        QCOMPARE(journalMode(*conn), QString("wal"));
        conn->close();

        QVERIFY_THROWS_EXCEPTION(AppError, DbConnection::open(connect, 30, [](const DatabaseFolder&) {
                                     throw AppError(3051, "no place among the copies");
                                 }));

        const QString other = fx.path("other.db");
        QVERIFY(TestDatabase::createSqliteFile(other));
        bool called = false;
        DbConnection::open(QString(connect).replace(tdb.file(), other), 30,
                           [&](const DatabaseFolder&) { called = true; });
        QVERIFY(!called);
    }

    // SQLite keeps a read lock on a file in log mode for as long as a connection is open: it is what stops
    // another copy's last close from folding and removing the log under it. The program's own looks at
    // the file (another connection opened, the network check) must leave that lock held.
    void ownLooksAtTheFileKeepSQLitesHold()
    {
        const QString connect = makeFile(3);
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(journalMode(*conn), QString("wal"));
        conn->scalar("SELECT COUNT(*) FROM Tickets");
        DbConnectionPtr second = DbConnection::open(QString(connect).replace("Mode=ReadWrite", "Mode=Read"));
        second->close();
        QVERIFY(!modDatabase::isOnNetworkFileSystem(tdb.file()));
        // Asked from another process, as another copy's close would find it.
        const pid_t child = ::fork();
        if (child == 0) {
            const int fd = ::open(QFile::encodeName(tdb.file()).constData(), O_RDWR);
            struct flock lock
            {
            };
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000002; // SQLite's shared range
            lock.l_len = 510;
            const bool held = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
            ::_exit(held ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0,
                 "the copy's read lock on its file was dropped");
        conn->execute("INSERT INTO Tickets (TicketID, Description) VALUES (4, 'saved')");
        QVERIFY(exists(tdb.file() + "-wal"));
    }
};

MARVOLAN_TEST_MAIN(TestLongRead)
#include "test_long_read.moc"
