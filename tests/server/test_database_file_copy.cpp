#include "server/DatabaseFileCopy.h"

#include "common/AppError.h"
#include "common/ShareFiles.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// A database file with one table and one row: what a copy of it must hold.
bool makeDatabase(const QString& path, const QString& value)
{
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy-source");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            done = q.exec("CREATE TABLE Departments (Name TEXT)") &&
                   q.exec("INSERT INTO Departments VALUES ('" + value + "')");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("copy-source");
    return done;
}

QString departmentIn(const QString& path)
{
    QString v;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "copy-check");
        db.setDatabaseName(path);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec("SELECT Name FROM Departments") && q.next())
                v = q.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("copy-check");
    return v;
}

// Every entry below folder (links not followed): name, mode and content.
QStringList snapshot(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {
        };
        ::lstat(encoded(path).constData(), &st);
        out << path + " " + QString::number(st.st_mode, 8) + " " +
                   (S_ISREG(st.st_mode) ? ServerFiles::read(path) : QByteArray());
    }
    out.sort();
    return out;
}

// The copy's private folders standing in folder now, by name.
QStringList privateFolders(const QString& folder)
{
    return QDir(folder).entryList({".*.copy-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

int linksOf(const QString& path)
{
    struct stat st
    {
    };
    return ::lstat(encoded(path).constData(), &st) == 0 ? int(st.st_nlink) : -1;
}

// Exchanges the first private folder of the copy that appears in folder with the entry decoy (a link to a
// folder outside), as a member of the team who can write the share would, once, until stopped.
class FolderSwapper
{
public:
    FolderSwapper(const QString& folder, const QString& decoy)
        : m_folder(encoded(folder)), m_decoy(encoded(decoy))
    {
        m_thread = std::thread([this] {
            const int dir = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            while (dir >= 0 && !m_stop.load() && !m_swapped.load()) {
                m_running = true;
                const int listed = ::dup(dir);
                DIR* d = listed < 0 ? nullptr : ::fdopendir(listed);
                if (!d)
                    break;
                ::rewinddir(d);
                while (const dirent* e = ::readdir(d)) {
                    if (e->d_name[0] == '.' && std::strstr(e->d_name, ".copy-") &&
                        ::renameat2(dir, e->d_name, dir, m_decoy.constData(), RENAME_EXCHANGE) == 0) {
                        m_swapped = true;
                        break;
                    }
                }
                ::closedir(d);
            }
            m_running = true;
            if (dir >= 0)
                ::close(dir);
        });
        // Racing from before the copy starts: a new thread may otherwise not run until a short copy is over.
        while (!m_running)
            std::this_thread::yield();
    }
    ~FolderSwapper() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool swapped() const { return m_swapped; }

private:
    QByteArray m_folder;
    QByteArray m_decoy;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_swapped{false};
    std::thread m_thread;
};

} // namespace

// The engine's copy of a database file in the share: written, read and cleaned up through the handle of a
// private folder, never through a name another member of the team can swap.
class TestDatabaseFileCopy : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString share() const { return fx.path("share/"); }
    QString outside() const { return fx.path("outside/"); }
    QString backup() const { return share() + "MX20260302.MDB"; }
    QString live() const { return share() + "MarvolanDB.mdb"; }

    // The backup the compaction reads (and a database of the program's folder), and an outside folder the
    // decoy link points to, with a file of its own and a database of another account under the name the
    // copy reads its source by.
    void makeLayout()
    {
        for (const QString& folder : {share(), outside(), fx.path("program")})
            QVERIFY(QDir().mkpath(folder));
        QVERIFY(makeDatabase(backup(), "Support"));
        QVERIFY(makeDatabase(fx.path("program/Marvolan.mdb"), "Support"));
        QVERIFY(ServerFiles::write(outside() + "private.txt", "keep"));
        QCOMPARE(::chmod(encoded(outside() + "private.txt").constData(), 0600), 0);
        QVERIFY(makeDatabase(outside() + "source", "Planted"));
    }

    // Runs the copy of the backup (or, with elsewhere, of the program folder's database); "" or the error.
    QString copy(DatabaseFileCopy::Existing existing, bool elsewhere = false)
    {
        try {
            DatabaseFileCopy::copy(elsewhere ? fx.path("program/Marvolan.mdb") : backup(), live(), existing);
        } catch (const AppError& e) {
            return e.text.isEmpty() ? QStringLiteral("<error>") : e.text;
        }
        return {};
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        DatabaseFileCopy::setStepHook({});
        fx.tearDown();
    }

    // The private folder swapped for a link to an outside folder just before the engine writes: the copy is
    // still written in the folder the program made (or refused), nothing outside is written, and the
    // source's second name made in that folder goes with it, even when the copy fails.
    void folderSwappedForALinkIsNeverFollowed_data()
    {
        QTest::addColumn<bool>("elsewhere");
        QTest::addColumn<bool>("fails");
        QTest::newRow("source beside, copy made") << false << false;
        QTest::newRow("source beside, copy refused: the destination exists") << false << true;
        QTest::newRow("source in another folder") << true << false;
    }
    void folderSwappedForALinkIsNeverFollowed()
    {
        QFETCH(bool, elsewhere);
        QFETCH(bool, fails);
        makeLayout();
        if (fails)
            QVERIFY(ServerFiles::write(live(), "old"));
        const QString decoy = share() + "decoy";
        QCOMPARE(::symlink(encoded(outside()).constData(), encoded(decoy).constData()), 0);
        const QStringList before = snapshot(outside());
        bool swapped = false;
        DatabaseFileCopy::setStepHook([&](DatabaseFileCopy::Step step) {
            if (step != DatabaseFileCopy::Step::FolderReady)
                return;
            const QStringList made = privateFolders(share());
            QCOMPARE(made.size(), 1);
            swapped = ::renameat2(AT_FDCWD, encoded(share() + made.first()).constData(), AT_FDCWD,
                                  encoded(decoy).constData(), RENAME_EXCHANGE) == 0;
        });
        const QString why =
            copy(fails ? DatabaseFileCopy::Existing::Refuse : DatabaseFileCopy::Existing::Replace, elsewhere);
        QVERIFY(swapped);
        QCOMPARE(snapshot(outside()), before);
        QCOMPARE(linksOf(backup()), 1);
        if (fails) {
            QVERIFY2(why.contains("the file exists"), qPrintable(why));
            QCOMPARE(ServerFiles::read(live()), QByteArray("old"));
        } else {
            QCOMPARE(why, QString());
            QCOMPARE(departmentIn(live()), QString("Support"));
        }
        // The folder the program made was emptied through its handle wherever it was moved.
        QCOMPARE(QDir(decoy).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The same raced by a thread that swaps the folder for a link as soon as it appears, many rounds: no
    // round reaches outside or leaves a second name of the source.
    void folderSwappedDuringTheCopyIsNeverFollowed()
    {
        makeLayout();
        const QString decoy = share() + "decoy";
        const QStringList before = snapshot(outside());
        int swaps = 0;
        for (int round = 0; round < 200 && swaps < 40; ++round) {
            ShareFiles::removeTree(decoy);
            for (const QString& left : privateFolders(share()))
                QVERIFY(ShareFiles::removeTree(share() + left));
            QCOMPARE(::symlink(encoded(outside()).constData(), encoded(decoy).constData()), 0);
            FolderSwapper swapper(share(), decoy);
            const QString why = copy(DatabaseFileCopy::Existing::Replace);
            swapper.stop();
            swaps += swapper.swapped() ? 1 : 0;
            QCOMPARE(snapshot(outside()), before);
            QCOMPARE(linksOf(backup()), 1);
            if (why.isEmpty())
                QCOMPARE(departmentIn(live()), QString("Support"));
        }
        QVERIFY(swaps > 0);
    }

    // While the copy exists, its folder is this account's, of mode 0700: no other account reads the copy
    // (every password hash) or the source's second name.
    void privateFolderIsReadableByItsOwnerOnly()
    {
        makeLayout();
        struct stat seen
        {
        };
        QStringList made;
        DatabaseFileCopy::setStepHook([&](DatabaseFileCopy::Step step) {
            if (step != DatabaseFileCopy::Step::FolderReady)
                return;
            made = privateFolders(share());
            if (made.size() == 1)
                QCOMPARE(::lstat(encoded(share() + made.first()).constData(), &seen), 0);
        });
        QCOMPARE(copy(DatabaseFileCopy::Existing::Replace), QString());
        QCOMPARE(made.size(), 1);
        QCOMPARE(seen.st_mode & 07777, mode_t(0700));
        QCOMPARE(seen.st_uid, ::geteuid());
        QCOMPARE(privateFolders(share()), QStringList());
    }

    // Another file renamed in under the destination's name just after the copy's rename: the copy says the
    // file was replaced rather than reporting a copy that is not there, and leaves that file alone.
    void fileSwappedInAfterTheRenameIsCaught()
    {
        makeLayout();
        QVERIFY(ServerFiles::write(share() + "planted", "planted"));
        DatabaseFileCopy::setStepHook([&](DatabaseFileCopy::Step step) {
            if (step == DatabaseFileCopy::Step::RenamedIn)
                QCOMPARE(std::rename(encoded(share() + "planted").constData(), encoded(live()).constData()),
                         0);
        });
        const QString why = copy(DatabaseFileCopy::Existing::Replace);
        QVERIFY2(why.contains("the file was replaced by another one just after it was written"),
                 qPrintable(why));
        QCOMPARE(ServerFiles::read(live()), QByteArray("planted"));
        QCOMPARE(linksOf(backup()), 1);
        QCOMPARE(privateFolders(share()), QStringList());
    }

    // The backup swapped for a link to another database once its second name is made in the private
    // folder: the copy reads the file it checked, never what the name in the share points to now.
    void backupSwappedForALinkAfterItsCheckIsNotRead()
    {
        makeLayout();
        const QString link = share() + "planted-link";
        QCOMPARE(::symlink(encoded(outside() + "source").constData(), encoded(link).constData()), 0);
        bool swapped = false;
        DatabaseFileCopy::setStepHook([&](DatabaseFileCopy::Step step) {
            if (step == DatabaseFileCopy::Step::FolderReady)
                swapped = std::rename(encoded(link).constData(), encoded(backup()).constData()) == 0;
        });
        QCOMPARE(copy(DatabaseFileCopy::Existing::Replace), QString());
        QVERIFY(swapped);
        QCOMPARE(departmentIn(live()), QString("Support"));
        QCOMPARE(departmentIn(outside() + "source"), QString("Planted"));
        QCOMPARE(privateFolders(share()), QStringList());
    }

    // A backup that has a name elsewhere (a hard link a member made to a file of their choosing) is refused:
    // only a file of its own name is copied into the live database's place.
    void backupWithANameElsewhereIsRefused()
    {
        makeLayout();
        QCOMPARE(::link(encoded(backup()).constData(), encoded(outside() + "second").constData()), 0);
        const QString why = copy(DatabaseFileCopy::Existing::Replace);
        QVERIFY2(why.contains("not a database file of its own"), qPrintable(why));
        QVERIFY(!QFileInfo::exists(live()));
        QCOMPARE(linksOf(backup()), 2);
        QCOMPARE(privateFolders(share()), QStringList());
    }

    // A destination below a folder the team may write is refused by that folder's name, before anything is
    // made; the same layout with that folder closed to the team is copied.
    void destinationBelowAFolderOthersMayWriteIsRefused()
    {
        const QString team = fx.path("team");
        const QString folder = team + "/share/";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(makeDatabase(folder + "source.mdb", "Support"));
        QCOMPARE(::chmod(encoded(team).constData(), 0775), 0);
        try {
            DatabaseFileCopy::copy(folder + "source.mdb", folder + "MarvolanDB.mdb",
                                   DatabaseFileCopy::Existing::Refuse);
            QFAIL("a copy below a folder the team may write was made");
        } catch (const AppError& e) {
            QVERIFY2(e.text.contains("'" + team + "' may be written by others than root and its owner"),
                     qPrintable(e.text));
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"source.mdb"});
        QCOMPARE(::chmod(encoded(team).constData(), 0755), 0);
        DatabaseFileCopy::copy(folder + "source.mdb", folder + "MarvolanDB.mdb",
                               DatabaseFileCopy::Existing::Refuse);
        QCOMPARE(departmentIn(folder + "MarvolanDB.mdb"), QString("Support"));
    }
};

MARVOLAN_TEST_MAIN(TestDatabaseFileCopy)
#include "test_database_file_copy.moc"
