#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// What SQLite reaches beside a database file: only the file's own journal, log and index, never through a
// link, a pipe or another name of some file, and nothing a leftover journal names elsewhere. Every case
// runs in a child process with a generous bound, so that a copy that would hang fails the test instead.
class TestSqliteOwnFiles : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase tdb{"mv_ownfiles_"};
    std::unique_ptr<QTemporaryDir> outside; // a folder of someone else's, away from the database

    static constexpr int BoundMs = 60000;

    // A file that keeps the rollback journal (it holds none of the program's tables), with three rows.
    QString makeFile()
    {
        const QString connect = tdb.createEmpty(TestDatabase::SQLite, fx);
        DbConnectionPtr conn = DbConnection::open(connect);
        conn->execute("CREATE TABLE Things (ID INT NOT NULL PRIMARY KEY, Name VARCHAR(50))");
        conn->execute("INSERT INTO Things (ID, Name) VALUES (1, 'one'), (2, 'two'), (3, 'three')");
        conn->close();
        return connect;
    }

    // A leftover journal as SQLite writes one for a transaction over several databases: its header, no
    // pages, and at its end the name of the super-journal to delete once the journal is played back.
    QByteArray journalNaming(const QString& super) const
    {
        const qint64 pages = QFileInfo(tdb.file()).size() / 4096;
        QByteArray header("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
        const auto be32 = [](quint32 v) {
            QByteArray b(4, '\0');
            qToBigEndian(v, b.data());
            return b;
        };
        header += be32(0) + be32(0) + be32(quint32(pages)) + be32(512) + be32(4096);
        header = header.leftJustified(512, '\0');
        const QByteArray name = QFile::encodeName(super);
        quint32 sum = 0;
        for (const char c : name)
            sum += quint32(c);
        return header + be32(quint32(0x40000000 / 4096 + 1)) + name + be32(quint32(name.size())) + be32(sum) +
               QByteArray("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    }

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }
    static bool lexists(const QString& path)
    {
        struct stat st
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }

    // Runs work in a child process; what it returns comes back, or why it did not within the bound.
    static QString inChild(const std::function<QString()>& work)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return "(no pipe)";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            QString text;
            try {
                text = work();
            } catch (const AppError& e) {
                text = "uncaught: " + e.text;
            }
            const QByteArray out = text.toUtf8();
            (void)!::write(fds[1], out.constData(), size_t(out.size()));
            ::_exit(0);
        }
        ::close(fds[1]);
        QElapsedTimer waited;
        waited.start();
        int status = 0;
        pid_t done = 0;
        while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && waited.elapsed() < BoundMs)
            QThread::msleep(20);
        if (done == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ::close(fds[0]);
            return "(hung)";
        }
        QByteArray out;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, n);
        ::close(fds[0]);
        return WIFEXITED(status) ? QString::fromUtf8(out) : "(crashed)";
    }

    // "ok" when the statement ran, else the message the program shows for it.
    static QString attempt(const std::function<void()>& step)
    {
        try {
            step();
            return "ok";
        } catch (const AppError& e) {
            return e.text;
        }
    }

private slots:
    void init()
    {
        fx.setUp();
        outside = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        tdb.drop();
        outside.reset();
        fx.tearDown();
    }

    // A journal left beside the file that names another file (the victim's, or a pipe that would hang the
    // copy) as its super-journal: SQLite's recovery would open and delete that file. The copy refuses the
    // journal by name, at its start or at its next read, deletes nothing, and reads again once the journal
    // is gone.
    void leftoverJournalNamingAnotherFileIsRefused_data()
    {
        QTest::addColumn<bool>("pipe");
        QTest::addColumn<bool>("whileOpen");
        QTest::newRow("a file, at start") << false << false;
        QTest::newRow("a file, while open") << false << true;
        QTest::newRow("a pipe, at start") << true << false;
    }
    void leftoverJournalNamingAnotherFileIsRefused()
    {
        QFETCH(bool, pipe);
        QFETCH(bool, whileOpen);
        const QString connect = makeFile();
        const QString journal = tdb.file() + "-journal";
        const QString victim = outside->filePath("private");
        if (pipe)
            QCOMPARE(::mkfifo(QFile::encodeName(victim).constData(), 0600), 0);
        else
            QVERIFY(writeFile(victim, "the victim's own words"));
        const QByteArray planted = journalNaming(victim);
        const QString result = inChild([&] {
            QStringList steps;
            DbConnectionPtr conn;
            if (whileOpen) {
                conn = DbConnection::open(connect);
                steps << attempt([&] { conn->scalar("SELECT COUNT(*) FROM Things"); });
                writeFile(journal, planted);
                steps << attempt([&] { conn->scalar("SELECT COUNT(*) FROM Things"); });
            } else {
                writeFile(journal, planted);
                steps << "ok" << attempt([&] { conn = DbConnection::open(connect); });
            }
            QFile::remove(journal);
            steps << attempt([&] {
                if (!conn)
                    conn = DbConnection::open(connect);
                steps << conn->scalar("SELECT COUNT(*) FROM Things").toString();
            });
            return steps.join('\n');
        });
        const QStringList steps = result.split('\n');
        QVERIFY2(steps.size() == 4, qPrintable(result));
        QCOMPARE(steps[0], QString("ok"));
        QVERIFY2(steps[1].contains(journal) && steps[1].contains(victim), qPrintable(steps[1]));
        QCOMPARE(steps[2], QString("3"));
        QCOMPARE(steps[3], QString("ok"));
        QVERIFY(lexists(victim));
        if (!pipe)
            QCOMPARE(readFile(victim), QByteArray("the victim's own words"));
    }

    // The copy's own rollback with a journal whose end was rewritten meanwhile to name another file: the
    // rollback must not look at or delete that file; the journal is refused by name until it is removed,
    // and the change it held never reached the file.
    void rollbackDeletesNothingTheJournalNames()
    {
        const QString connect = makeFile();
        const QString journal = tdb.file() + "-journal";
        const QString victim = outside->filePath("private");
        QVERIFY(writeFile(victim, "the victim's own words"));
        const QByteArray tail = journalNaming(victim).mid(512);
        const QString result = inChild([&] {
            DbConnectionPtr conn = DbConnection::open(connect);
            conn->beginTrans();
            conn->execute("UPDATE Things SET Name = 'changed' WHERE ID = 1");
            QFile f(journal);
            if (!f.open(QIODevice::Append) || f.write(tail) != tail.size())
                return QString("(journal not found)");
            f.close();
            QStringList steps;
            steps << attempt([&] { conn->rollbackTrans(); });
            steps << attempt([&] { conn->scalar("SELECT Name FROM Things WHERE ID = 1"); });
            QFile::remove(journal);
            steps << attempt(
                [&] { steps << conn->scalar("SELECT Name FROM Things WHERE ID = 1").toString(); });
            return steps.join('\n');
        });
        QVERIFY2(lexists(victim), qPrintable(result));
        QCOMPARE(readFile(victim), QByteArray("the victim's own words"));
        const QStringList steps = result.split('\n');
        QVERIFY2(steps.size() == 4, qPrintable(result));
        QVERIFY2(steps[1].contains(journal) && steps[1].contains(victim), qPrintable(steps[1]));
        QCOMPARE(steps[2], QString("one"));
        QCOMPARE(steps[3], QString("ok"));
    }

    // An entry planted at the journal's name while the copy has the file open: the journal is made again at
    // every write, by name. A link or a second name of the victim's file is never written through, a pipe
    // never stops the copy, a folder is named; once the entry is gone the copy writes again.
    void entryPlantedAtTheJournalAfterOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link") << "link";
        QTest::newRow("hard link") << "hard link";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("folder") << "folder";
    }
    void entryPlantedAtTheJournalAfterOpen()
    {
        QFETCH(QString, kind);
        const QString connect = makeFile();
        const QString journal = tdb.file() + "-journal";
        // On the database's own file system, so that a second name can be made; its first byte zero, as
        // most binary files have, so that SQLite takes it for no journal at all.
        const QString victim = fx.path("victim/private.bin");
        QVERIFY(QDir().mkpath(fx.path("victim")));
        const QByteArray words = QByteArray(1, '\0') + "the victim's own words";
        QVERIFY(writeFile(victim, words));
        const QByteArray journalPath = QFile::encodeName(journal);
        const QString result = inChild([&] {
            QStringList steps;
            DbConnectionPtr conn = DbConnection::open(connect);
            steps << attempt([&] { conn->execute("UPDATE Things SET Name = 'first' WHERE ID = 1"); });
            int planted = -1;
            if (kind == "link")
                planted = ::symlink(QFile::encodeName(victim).constData(), journalPath.constData());
            else if (kind == "hard link")
                planted = ::link(QFile::encodeName(victim).constData(), journalPath.constData());
            else if (kind == "pipe")
                planted = ::mkfifo(journalPath.constData(), 0600);
            else
                planted = ::mkdir(journalPath.constData(), 0700);
            if (planted != 0)
                return QString("(not planted)");
            steps << attempt([&] { conn->execute("UPDATE Things SET Name = 'second' WHERE ID = 2"); });
            if (kind == "folder")
                ::rmdir(journalPath.constData());
            else
                ::unlink(journalPath.constData());
            steps << attempt([&] { conn->execute("UPDATE Things SET Name = 'third' WHERE ID = 3"); });
            return steps.join('\n');
        });
        const QStringList steps = result.split('\n');
        QVERIFY2(steps.size() == 3, qPrintable(result));
        QCOMPARE(steps[0], QString("ok"));
        QVERIFY2(steps[1].contains(journal), qPrintable(steps[1]));
        QCOMPARE(steps[2], QString("ok"));
        QCOMPARE(readFile(victim), words);
        DbConnectionPtr conn = DbConnection::open(connect);
        QCOMPARE(conn->scalar("SELECT Name FROM Things WHERE ID = 3").toString(), QString("third"));
    }

    // The timed status check of a copy whose database is on a share (the rollback journal), with a pipe
    // planted at the journal: the check returns instead of hanging or ending the copy, names the pipe, and
    // leaves no lock that would stop another copy's save.
    void statusCheckMeetsAPipeAtTheJournal()
    {
        const QString mainDb = fx.path(DatabaseSetup::kMainDatabaseFile);
        const QString journal = mainDb + "-journal";
        const QString result = inChild([&] {
            modDatabase::setFileSystemType([](const QString&) { return QString("nfs"); });
            DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
            if (OpenControlDatabase() != 0)
                return QString("(no control database)");
            DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb));
            gstrDBConnect = DatabaseSetup::sqliteConnectString(mainDb);
            gstrDBLocation = fx.programDir();
            glngProviderIndex = 2;
            if (OpenMainDatabase() != 0)
                return QString("(no main database)");
            if (gcnDatabase->scalar("PRAGMA journal_mode").toString().toLower() != "delete")
                return QString("(not in the rollback journal)");
            ::mkfifo(QFile::encodeName(journal).constData(), 0600);
            try {
                TestDatabaseStatus();
            } catch (const ProgramEnded&) {
                return QString("(the program ended)");
            }
            return fx.fakes.messages->shown.isEmpty() ? QString("(nothing shown)")
                                                      : fx.fakes.messages->shown.last().text;
        });
        QVERIFY2(result.contains(journal) && result.contains("pipe"), qPrintable(result));
        QVERIFY(QFile::remove(journal));
        DbConnectionPtr other = DbConnection::open(DatabaseSetup::sqliteConnectString(mainDb));
        QCOMPARE(other->execute("UPDATE INIFile SET Version = Version"), 1);
    }

    // The database's folder moved away and another made at its path, holding a database of the same name,
    // while a connection has the first open or after it closed. A connection opened by that path then is
    // the new file's once nothing holds the first; while something does, it is refused, by name, instead of
    // reaching the first file (whose writes SQLite would refuse as a file moved away).
    void folderMovedAndMadeAgain_data()
    {
        QTest::addColumn<bool>("whileOpen");
        QTest::newRow("while a connection has it open") << true;
        QTest::newRow("after its connection closed") << false;
    }
    void folderMovedAndMadeAgain()
    {
        QFETCH(bool, whileOpen);
        const QString share = fx.path("share");
        const QString moved = fx.path("share-moved");
        const QString file = share + "/team.db";
        const QString replacement = outside->filePath("team.db");
        QVERIFY(QDir().mkpath(share));
        const QString result = inChild([&] {
            const auto makeDb = [](const QString& path, const QString& words) {
                QFile(path).open(QIODevice::WriteOnly);
                DbConnectionPtr c = DbConnection::open(DatabaseSetup::sqliteConnectString(path));
                c->execute("CREATE TABLE Marker (Words VARCHAR(20))");
                c->execute("INSERT INTO Marker (Words) VALUES (?)", {words});
                c->close();
            };
            makeDb(replacement, "the new one");
            makeDb(file, "the first");
            QStringList steps;
            DbConnectionPtr first = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
            steps << first->scalar("SELECT Words FROM Marker").toString();
            if (!whileOpen)
                first->close();
            if (!QDir().rename(share, moved) || !QDir().mkpath(share) || !QFile::copy(replacement, file))
                return QString("(not moved)");
            DbConnectionPtr second;
            steps << attempt([&] {
                second = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
                steps << second->scalar("SELECT Words FROM Marker").toString();
                second->execute("UPDATE Marker SET Words = 'written'");
            });
            if (whileOpen) {
                // The first file goes on being read through its own connection; once that closes, the
                // path opens the new file.
                steps << first->scalar("SELECT Words FROM Marker").toString();
                first->close();
                steps << attempt([&] {
                    second = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
                    steps << second->scalar("SELECT Words FROM Marker").toString();
                });
            }
            return steps.join('\n');
        });
        const QStringList steps = result.split('\n');
        if (whileOpen) {
            QVERIFY2(steps.size() == 5, qPrintable(result));
            QCOMPARE(steps[0], QString("the first"));
            QVERIFY2(steps[1].contains(file) && steps[1].contains("moved or replaced"), qPrintable(steps[1]));
            QVERIFY2(!steps[1].contains("readonly"), qPrintable(steps[1]));
            QCOMPARE(steps[2], QString("the first"));
            QCOMPARE(steps[3], QString("the new one"));
            QCOMPARE(steps[4], QString("ok"));
        } else {
            QVERIFY2(steps.size() == 3, qPrintable(result));
            QCOMPARE(steps[0], QString("the first"));
            QCOMPARE(steps[1], QString("the new one"));
            QCOMPARE(steps[2], QString("ok"));
            DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
            QCOMPARE(conn->scalar("SELECT Words FROM Marker").toString(), QString("written"));
        }
        DbConnectionPtr old = DbConnection::open(DatabaseSetup::sqliteConnectString(moved + "/team.db"));
        QCOMPARE(old->scalar("SELECT Words FROM Marker").toString(), QString("the first"));
    }

    // The folder moved away while a connection writes, and a folder made at its path whose database name
    // leads to the same file (a second name of it) beside a journal of someone else's: the connection's
    // journal is made and removed in the folder it holds; the other folder's entry is never touched, and
    // nothing of the write is left to be played back.
    void journalRemovedInTheFolderHeld()
    {
        const QString share = fx.path("share");
        const QString moved = fx.path("share-moved");
        const QString file = share + "/team.db";
        QVERIFY(QDir().mkpath(share));
        const QByteArray theirs = QByteArray(1, '\0') + "someone else's journal";
        const QString result = inChild([&] {
            QFile(file).open(QIODevice::WriteOnly);
            DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(file));
            if (conn->scalar("PRAGMA journal_mode").toString().toLower() != "delete")
                return QString("(not in the rollback journal)");
            conn->execute("CREATE TABLE Marker (Words VARCHAR(20))");
            conn->execute("INSERT INTO Marker (Words) VALUES ('before')");
            if (!QDir().rename(share, moved) || !QDir().mkpath(share) ||
                ::link(QFile::encodeName(moved + "/team.db").constData(),
                       QFile::encodeName(file).constData()) != 0 ||
                !writeFile(file + "-journal", theirs))
                return QString("(not moved)");
            QStringList steps;
            steps << attempt([&] { conn->execute("UPDATE Marker SET Words = 'after'"); });
            steps << conn->scalar("SELECT Words FROM Marker").toString();
            return steps.join('\n');
        });
        QCOMPARE(result, QString("ok\nafter"));
        QCOMPARE(readFile(file + "-journal"), theirs);
        QVERIFY(!lexists(moved + "/team.db-journal"));
        QVERIFY(QFile::remove(file + "-journal"));
        DbConnectionPtr conn = DbConnection::open(DatabaseSetup::sqliteConnectString(moved + "/team.db"));
        QCOMPARE(conn->scalar("SELECT Words FROM Marker").toString(), QString("after"));
    }

    // Each name of a database's own files offered as a database, beside the database or while it is open:
    // refused by its name, before SQLite opens it, by the program and by the set-up tool's text order.
    void companionNameIsNoDatabase_data()
    {
        QTest::addColumn<QString>("suffix");
        for (const char* suffix : {"-journal", "-wal", "-shm", "-writers", ".ldb"})
            QTest::newRow(suffix) << QString(suffix);
    }
    void companionNameIsNoDatabase()
    {
        QFETCH(QString, suffix);
        const QString connect = makeFile();
        const QString companion = suffix == ".ldb" ? QFileInfo(tdb.file()).path() + "/" +
                                                         QFileInfo(tdb.file()).completeBaseName() + ".ldb"
                                                   : tdb.file() + suffix;
        // An empty file under that name, which SQLite would take for an empty database: still not one.
        QVERIFY(writeFile(companion, {}));
        const QString result = inChild([&] {
            QStringList steps;
            DbConnectionPtr live = DbConnection::open(connect);
            steps << attempt([&] { DbConnection::open(DatabaseSetup::sqliteConnectString(companion)); });
            steps << attempt([&] { DatabaseSetup::moveTextOrder(companion); });
            live->close();
            steps << attempt([&] { DbConnection::open(DatabaseSetup::sqliteConnectString(companion)); });
            return steps.join('\n');
        });
        QFile::remove(companion);
        const QStringList steps = result.split('\n');
        QVERIFY2(steps.size() == 3, qPrintable(result));
        for (const QString& step : steps)
            QVERIFY2(step.contains(companion) && step.contains("not a database of its own"),
                     qPrintable(step));
    }

    // SQLite's scratch files (a sort larger than its cache, a temporary table, VACUUM's copy) keep working
    // beside the layer.
    void temporaryFilesStillWork()
    {
        const QString connect = makeFile();
        DbConnectionPtr conn = DbConnection::open(connect);
        conn->execute("PRAGMA temp_store = FILE");
        conn->execute("PRAGMA cache_size = 10");
        conn->execute("CREATE TEMP TABLE Scratch AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                      "FROM n WHERE i < 20000) SELECT i, hex(randomblob(40)) AS h FROM n");
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM (SELECT h FROM Scratch ORDER BY h)").toInt(), 20000);
        conn->execute("DROP TABLE Scratch");
        conn->execute("VACUUM");
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Things").toInt(), 3);
    }
};

MARVOLAN_TEST_MAIN(TestSqliteOwnFiles)
#include "test_sqlite_own_files.moc"
