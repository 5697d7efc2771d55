/*
 * Checks what a program copy's start does with a share's database companions (-wal, -shm,
 * -journal, -writers) that its UpdApp.log records as copied into the program folder. Each such
 * file must end up renamed to a ".carried-in-*" name, that rename must be named in UpdApp.log, in
 * the session log and in a message, and the copy's own rows must survive. The helpers build WAL
 * databases whose rows name their holder and read them back with an integrity check. start()
 * stands for one program start, and the test calls it three times to show that later starts move
 * nothing.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "startup/Module1.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

// Gives empty bytes when the file can't be opened, so a missing file compares like an empty one.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE here record the failure and return from this helper only; the calling test
// goes on.
void writeBytes(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A database of the same shape as every other one made here, its rows named after who holds them.
void fill(QSqlDatabase& db, const QString& who)
{
    QSqlQuery q(db);
    // WAL mode with automatic checkpoints off keeps every inserted row in the -wal file while a
    // connection stays open, so copying that file carries the rows with it.
    QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
    QVERIFY(q.exec("PRAGMA wal_autocheckpoint=0"));
    QVERIFY(q.exec("CREATE TABLE Names (Name TEXT NOT NULL)"));
    QVERIFY(q.exec("CREATE INDEX NamesByName ON Names (Name)"));
    // Fifty rows such as "own 0" … "own 49" make the copy's rows and the share's rows easy to tell
    // apart.
    for (int i = 0; i < 50; ++i)
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Names VALUES ('%1 %2')").arg(who).arg(i)));
}

// The names the database at path holds, and what its integrity check says.
QStringList namesIn(const QString& path)
{
    QStringList names;
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase; otherwise
        // Qt would still count the "reader" connection as in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec("PRAGMA integrity_check");
            // Only a result other than "ok" is added, so a healthy database yields exactly its
            // names, and any damage makes a comparison with the baseline fail.
            if (q.next() && q.value(0).toString() != "ok")
                names << "integrity: " + q.value(0).toString();
            q.exec("SELECT Name FROM Names ORDER BY rowid");
            while (q.next())
                names << q.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("reader");
    return names;
}

} // namespace

// An earlier version's updater copied a share's database companions into the copy's folder along with the
// program: the copy's first start moves them aside before any database opens over them.
class TestCarriedCompanions : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Sets the globals for the fixture's Marvolan path and resets Module1; the moves, logs and
    // messages checked afterwards follow from this call.
    void start()
    {
        SetAppGlobalsFor(fx.path("Marvolan"));
        Module1::reset();
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void carriedCompanionsAreMovedAside_data()
    {
        // Both the main database and the control database must get the same treatment of their
        // companions.
        QTest::addColumn<QString>("database");
        QTest::newRow("the main database in the program folder") << "MarvolanDB.mdb";
        QTest::newRow("the control database") << "Marvolan.CFG";
    }
    void carriedCompanionsAreMovedAside()
    {
        QFETCH(QString, database);
        const QString dir = fx.programDir();
        QTemporaryDir shareDir;
        // The share path has a blank in it, so the paths in the log lines contain spaces.
        const QString share = shareDir.path() + "/net share/";
        QVERIFY(QDir().mkpath(share));
        QStringList own;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "own");
            db.setDatabaseName(dir + database);
            QVERIFY(db.open());
            fill(db, "own");
            db.close();
        }
        QSqlDatabase::removeDatabase("own");
        // Baseline for the final check that the copy still holds its own rows.
        own = namesIn(dir + database);
        QCOMPARE(own.size(), 50);
        QVERIFY(!QFileInfo::exists(dir + database + "-wal"));

        // The share's database, its rows still in its log, copied as the earlier updater copies files.
        QByteArray log = "12/15/2026 07:00:00  Copied " + (share + "Marvolan").toUtf8() + " to " +
                         (dir + "Marvolan").toUtf8() + "\n";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "share");
            db.setDatabaseName(share + database);
            // The share connection stays open while its -wal and -shm are copied, so the copies
            // hold the share's rows the way a live share's files would.
            QVERIFY(db.open());
            fill(db, "share");
            for (const QString suffix : {"-wal", "-shm"}) {
                QVERIFY(QFileInfo(share + database + suffix).size() > 0);
                QVERIFY(QFile::copy(share + database + suffix, dir + database + suffix));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase("share");
        // An empty -journal and a -writers file with content are the other companions the start
        // must move aside; the loop below then logs all four as copied.
        writeBytes(dir + database + "-journal", "");
        writeBytes(dir + database + "-writers", "share's queue");
        for (const QString suffix : {"-wal", "-shm", "-journal", "-writers"})
            log += "12/15/2026 07:00:01  Copied " + (share + database + suffix).toUtf8() + " to " +
                   (dir + database + suffix).toUtf8() + "\n";
        log += "12/15/2026 07:00:01  Kept this copy's own " + (dir + "Marvolan.cfg-journal").toUtf8() + "\n";
        writeBytes(dir + "UpdApp.log", log);
        writeBytes(dir + "Marvolan.cfg-journal", "own");
        // Saved so the moved-aside log can be compared byte for byte.
        const QByteArray carriedLog = readBytes(dir + database + "-wal");

        start();
        for (const QString suffix : {"-wal", "-shm", "-journal", "-writers"}) {
            QVERIFY2(!QFileInfo::exists(dir + database + suffix), qPrintable(suffix));
            // Hidden and system files are listed too, so no file attribute can hide the renamed
            // file from the count of exactly one.
            const QStringList aside = QDir(dir).entryList({database + suffix + ".carried-in-*"},
                                                          QDir::Files | QDir::Hidden | QDir::System);
            QCOMPARE(aside.size(), 1);
            // The expected report has the form "<old full path> as <new file name>".
            const QString named = dir + database + suffix + " as " + aside.first();
            QVERIFY2(readBytes(dir + "UpdApp.log").contains(named.toUtf8()), qPrintable(named));
            QVERIFY2(readBytes(LogFilePath()).contains(named.toUtf8()), qPrintable(named));
            QVERIFY2(fx.fakes.messages->anyContains(named), qPrintable(named));
        }
        // Kept as it came.
        QCOMPARE(readBytes(dir + QDir(dir).entryList({database + "-wal.carried-in-*"}).value(0)), carriedLog);
        QCOMPARE(readBytes(dir + "Marvolan.cfg-journal"), QByteArray("own"));
        // The copy's own rows, not the share's.
        QCOMPARE(namesIn(dir + database), own);

        // Later starts take what is in the folder as the copy's own, even after an update that copied
        // program files only.
        writeBytes(dir + database + "-writers", "own queue");
        // A -writers file written after the first start counts as the copy's own and stays. It
        // still stays after a later log line that records only a program library being copied, and
        // the single message shown stays the only one.
        start();
        QCOMPARE(readBytes(dir + database + "-writers"), QByteArray("own queue"));
        {
            QFile f(dir + "UpdApp.log");
            QVERIFY(f.open(QIODevice::Append));
            f.write("12/16/2026 07:00:01  Copied " + (share + "libone.so").toUtf8() + " to " +
                    (dir + "libone.so").toUtf8() + "\n");
        }
        start();
        QCOMPARE(readBytes(dir + database + "-writers"), QByteArray("own queue"));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
    }
};

MARVOLAN_TEST_MAIN(TestCarriedCompanions)
#include "test_carried_companions.moc"
