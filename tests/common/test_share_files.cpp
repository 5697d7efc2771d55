#include "common/ShareFiles.h"

#include "support/TestFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every entry below folder (links not followed) with its mode and content.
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
        out << path + " " + QString::number(st.st_mode, 8) + " " + (S_ISREG(st.st_mode) ? read(path) : "");
    }
    out.sort();
    return out;
}

// Swaps two entries again and again (renameat2 RENAME_EXCHANGE) until stopped: a folder of the tree and a
// link to a folder outside it, as a member of the team who can write the share would.
class Swapper
{
public:
    Swapper(const QString& a, const QString& b) : m_a(encoded(a)), m_b(encoded(b))
    {
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed)) {
                if (::renameat2(AT_FDCWD, m_a.constData(), AT_FDCWD, m_b.constData(), RENAME_EXCHANGE) == 0)
                    m_swaps.fetch_add(1, std::memory_order_relaxed);
                m_running = true;
            }
        });
        // Swapping before the operation starts: on a loaded machine a new thread may otherwise not run
        // until a short operation is over, and nothing would race it.
        while (!m_running)
            std::this_thread::yield();
    }
    ~Swapper() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long swaps() const { return m_swaps; }

private:
    QByteArray m_a;
    QByteArray m_b;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_running{false};
    std::atomic<long> m_swaps{0};
    std::thread m_thread;
};

} // namespace

// The rules for the share: folders walked by handles, never through a link, files written beside their
// target and renamed in, only what the source held when the copy began.
class TestShareFiles : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString tree() const { return fx.path("share/"); }
    QString outside() const { return fx.path("outside/"); }

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // What stands where a folder goes is named for what it is: a link as a link, a file as a file.
    void entryInAFoldersPlaceIsNamed_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("link to a folder") << "link:dir"
                                          << "'%1' is a link, not a folder: it is not followed";
        QTest::newRow("dangling link") << "link:none"
                                       << "'%1' is a link, not a folder: it is not followed";
        QTest::newRow("link to a file") << "link:file"
                                        << "'%1' is a link, not a folder: it is not followed";
        QTest::newRow("file") << "file"
                              << "'%1' is a file, not a folder";
    }
    void entryInAFoldersPlaceIsNamed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        QVERIFY(QDir().mkpath(outside() + "dir"));
        QVERIFY(write(outside() + "file", "x"));
        QVERIFY(QDir().mkpath(tree() + "Setup"));
        const QString planted = tree() + "Setup/Disk1";
        if (kind == "file")
            QVERIFY(write(planted, "x"));
        else
            QCOMPARE(::symlink(encoded(outside() + kind.mid(5)).constData(), encoded(planted).constData()),
                     0);
        const QStringList before = snapshot(outside());
        QCOMPARE(ShareFiles::makeFolder(tree(), planted + "/Fonts"), told.arg(planted));
        QString why;
        QCOMPARE(ShareFiles::openFolder(tree(), planted, &why), -1);
        QCOMPARE(why, told.arg(planted));
        QVERIFY(write(fx.path("font.ttf"), "font"));
        QCOMPARE(ShareFiles::copyBelow(tree(), fx.path("font.ttf"), planted + "/font.ttf"),
                 told.arg(planted));
        QCOMPARE(snapshot(outside()), before);
    }

    // A read that fails, or a source that ends early or grows while it is copied, leaves the target as it
    // was (absent or whole) and no file beside it.
    void failedOrChangingSourceLeavesTheTarget_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("targetExists");
        QTest::addColumn<QString>("told");
        QTest::newRow("read fails, target absent") << "unreadable" << false << "Bad file descriptor";
        QTest::newRow("read fails, target present") << "unreadable" << true << "Bad file descriptor";
        QTest::newRow("ends early") << "shorter" << true << "the file was cut short while it was copied";
        QTest::newRow("grows") << "longer" << true << "the file grew while it was copied";
    }
    void failedOrChangingSourceLeavesTheTarget()
    {
        QFETCH(QString, source);
        QFETCH(bool, targetExists);
        QFETCH(QString, told);
        QVERIFY(write(fx.path("source.so"), QByteArray(3000, 's')));
        QVERIFY(QDir().mkpath(tree()));
        if (targetExists)
            QVERIFY(write(tree() + "target.so", "old"));
        // A descriptor open for writing only: every read fails.
        const int fd =
            ::open(encoded(fx.path("source.so")).constData(), source == "unreadable" ? O_WRONLY : O_RDONLY);
        QVERIFY(fd >= 0);
        QString why;
        if (source == "unreadable") {
            why = ShareFiles::replaceFrom(fd, tree() + "target.so", 0644);
        } else {
            const int dir = ::open(encoded(tree()).constData(), O_RDONLY | O_DIRECTORY);
            QString made;
            why =
                ShareFiles::writeBeside(dir, "target.so", fd, source == "shorter" ? 4000 : 2000, 0644, &made);
            QVERIFY(made.isEmpty());
            ::close(dir);
        }
        ::close(fd);
        QCOMPARE(why, told);
        QCOMPARE(read(tree() + "target.so"), targetExists ? QByteArray("old") : QByteArray("<missing>"));
        QCOMPARE(QDir(tree()).entryList(QDir::Files | QDir::Hidden),
                 targetExists ? QStringList{"target.so"} : QStringList());
    }

    // Set-user and set-group bits never travel with a copy.
    void setUserAndGroupBitsAreDropped()
    {
        QVERIFY(write(fx.path("program"), "program"));
        QCOMPARE(::chmod(encoded(fx.path("program")).constData(), 06755), 0);
        QVERIFY(QDir().mkpath(tree()));
        QCOMPARE(ShareFiles::copyBelow(fx.path(""), fx.path("program"), tree() + "program"), QString());
        QCOMPARE(ShareFiles::copyFile(fx.path("program"), tree() + "program2"), QString());
        for (const char* name : {"program", "program2"}) {
            struct stat st
            {
            };
            QCOMPARE(::lstat(encoded(tree() + name).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0755));
            QCOMPARE(read(tree() + name), QByteArray("program"));
        }
    }

    // In a set-group-id folder, files made take its group, with group write, so that every account of the
    // group can replace them; a program file and the installation's folders take the group without write
    // (folders keep the bit), and a folder made before with group write loses it; elsewhere the mode is as
    // asked.
    void setGroupFolderGivesItsGroupWrite()
    {
        const gid_t team = 4242;
        QVERIFY(QDir().mkpath(tree()));
        QCOMPARE(::chown(encoded(tree()).constData(), uid_t(-1), team), 0);
        QCOMPARE(::chmod(encoded(tree()).constData(), 02775), 0);
        QVERIFY(write(fx.path("help.chm"), "help"));
        QCOMPARE(::chmod(encoded(fx.path("help.chm")).constData(), 0644), 0);
        QVERIFY(QDir().mkpath(tree() + "Setup"));
        QCOMPARE(::chmod(encoded(tree() + "Setup").constData(), 02777), 0);
        QCOMPARE(ShareFiles::makeFolder(tree(), tree() + "Setup/Disk1"), QString());
        QCOMPARE(ShareFiles::copyBelow(tree(), fx.path("help.chm"), tree() + "Setup/Disk1/help.chm"),
                 QString());
        QCOMPARE(ShareFiles::copyFile(fx.path("help.chm"), tree() + "help.chm"), QString());
        for (const char* folder : {"Setup", "Setup/Disk1"}) {
            struct stat st
            {
            };
            QCOMPARE(::lstat(encoded(tree() + folder).constData(), &st), 0);
            QCOMPARE(st.st_gid, team);
            QVERIFY2((st.st_mode & 07777) == (S_ISGID | 0755), folder);
        }
        // A program file every copy installs: the group reads it, only its owner writes it.
        QVERIFY(write(fx.path("Marvolan"), "program"));
        QCOMPARE(::chmod(encoded(fx.path("Marvolan")).constData(), 0775), 0);
        QCOMPARE(ShareFiles::copyProgramBelow(tree(), fx.path("Marvolan"), tree() + "Marvolan"), QString());
        QCOMPARE(ShareFiles::copyProgramBelow(tree(), fx.path("help.chm"), tree() + "Setup/setup.exe"),
                 QString());
        for (const auto& [file, mode] : {std::pair{"Marvolan", 0755}, std::pair{"Setup/setup.exe", 0644}}) {
            struct stat st
            {
            };
            QCOMPARE(::lstat(encoded(tree() + file).constData(), &st), 0);
            QCOMPARE(st.st_gid, team);
            QCOMPARE(st.st_mode & 07777, mode_t(mode));
        }
        for (const char* file : {"Setup/Disk1/help.chm", "help.chm"}) {
            struct stat st
            {
            };
            QCOMPARE(::lstat(encoded(tree() + file).constData(), &st), 0);
            QCOMPARE(st.st_gid, team);
            QCOMPARE(st.st_mode & 07777, mode_t(0664));
        }
        // Outside such a folder the mode is the one asked for.
        QVERIFY(QDir().mkpath(fx.path("plain")));
        QCOMPARE(ShareFiles::copyFile(fx.path("help.chm"), fx.path("plain/help.chm")), QString());
        struct stat plain
        {
        };
        QCOMPARE(::lstat(encoded(fx.path("plain/help.chm")).constData(), &plain), 0);
        QCOMPARE(plain.st_mode & 07777, mode_t(0644));
    }

    // Each operation that walks the share, raced by a thread that swaps a folder of the tree with a link to
    // a folder outside it: nothing outside is removed, made or written.
    void noOperationLeavesTheTreeWhileAFolderIsSwapped_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("removeTree") << "removeTree";
        QTest::newRow("makeFolder") << "makeFolder";
        QTest::newRow("copyBelow") << "copyBelow";
        QTest::newRow("openFolder") << "openFolder";
    }
    void noOperationLeavesTheTreeWhileAFolderIsSwapped()
    {
        QFETCH(QString, operation);
        const QString victim = outside() + "victim/";
        for (int i = 0; i < 50; ++i)
            QVERIFY(write(victim + QString("file%1").arg(i), "keep"));
        QVERIFY(write(fx.path("medium/font.ttf"), "font"));
        const QString holder = fx.path("holder/");
        const QStringList before = snapshot(outside());
        long swaps = 0;
        for (int round = 0; round < 150; ++round) {
            ShareFiles::removeTree(tree());
            ShareFiles::removeTree(holder);
            QVERIFY(QDir().mkpath(holder));
            for (int i = 0; i < 20; ++i)
                QVERIFY(write(tree() + QString("sub/file%1").arg(i), "tree"));
            QCOMPARE(::symlink(encoded(victim).constData(), encoded(holder + "link").constData()), 0);
            Swapper swapper(tree() + "sub", holder + "link");
            if (operation == "removeTree") {
                ShareFiles::removeTree(tree());
            } else if (operation == "makeFolder") {
                ShareFiles::makeFolder(tree(), tree() + "sub/made");
            } else if (operation == "copyBelow") {
                ShareFiles::copyBelow(tree(), fx.path("medium/font.ttf"), tree() + "sub/font.ttf");
            } else {
                QString why;
                const int dir = ShareFiles::openFolder(tree(), tree() + "sub", &why);
                if (dir >= 0) {
                    // Whatever the handle reached, it is a folder of the tree, never the link's target.
                    QVERIFY(::mkdirat(dir, "made", 0700) == 0);
                    ::close(dir);
                }
            }
            swapper.stop();
            swaps += swapper.swaps();
            QCOMPARE(snapshot(outside()), before);
        }
        QVERIFY(swaps > 0);
    }

    // A walk starts only where nobody but root and each folder's owner can change the way to it: below a
    // folder others may write, every walk is refused, naming that folder, and nothing changes; a sticky
    // folder (as /tmp) passes for an entry of this account's own, not for another account's; a link on the
    // way is followed where it stands in a folder kept so, and the way to its target is walked again from /.
    void walkRefusesToStartBelowAFolderOthersMayWrite_data()
    {
        QTest::addColumn<int>("mode"); // of the folder above the start
        QTest::addColumn<bool>("viaLink");
        QTest::addColumn<int>("targetMode"); // of the folder above the link's target
        QTest::addColumn<bool>("othersEntry");
        QTest::addColumn<QString>("refusedAt"); // "" when the walk passes
        QTest::newRow("owner writes") << 0755 << false << 0755 << false << "";
        QTest::newRow("group writes") << 0775 << false << 0755 << false << "team";
        QTest::newRow("group writes, set-group-id") << 02775 << false << 0755 << false << "team";
        QTest::newRow("others write") << 0757 << false << 0755 << false << "team";
        QTest::newRow("sticky, the entry this account's") << 01777 << false << 0755 << false << "";
        QTest::newRow("sticky, the entry another account's") << 01777 << false << 0755 << true << "team";
        QTest::newRow("link in a folder of its owner") << 0755 << true << 0755 << false << "";
        QTest::newRow("link in a folder the group writes") << 0775 << true << 0755 << false << "team";
        QTest::newRow("link to a folder below one the group writes")
            << 0755 << true << 02775 << false << "real";
    }
    void walkRefusesToStartBelowAFolderOthersMayWrite()
    {
        QFETCH(int, mode);
        QFETCH(bool, viaLink);
        QFETCH(int, targetMode);
        QFETCH(bool, othersEntry);
        QFETCH(QString, refusedAt);
        const bool refused = !refusedAt.isEmpty();
        const QString above = fx.path("team");
        const QString start = above + "/share/";
        QVERIFY(QDir().mkpath(above));
        if (viaLink) {
            QVERIFY(QDir().mkpath(fx.path("real/share")));
            QCOMPARE(::chmod(encoded(fx.path("real")).constData(), mode_t(targetMode)), 0);
            QCOMPARE(
                ::symlink(encoded(fx.path("real/share")).constData(), encoded(above + "/share").constData()),
                0);
        }
        QVERIFY(write(start + "old/file", "old"));
        QVERIFY(write(fx.path("font.ttf"), "font"));
        if (othersEntry) {
            if (::geteuid() != 0)
                QSKIP("needs root to give the entry to another account");
            QCOMPARE(::chown(encoded(start).constData(), 54321, 54321), 0);
        }
        QCOMPARE(::chmod(encoded(above).constData(), mode_t(mode)), 0);
        const QStringList before = snapshot(start);

        const QString told = refused
                                 ? "'" + fx.path(refusedAt) +
                                       "' may be written by others than root and its owner: nothing below "
                                       "it is used"
                                 : QString();
        QString why;
        const int dir = ShareFiles::openFolder(start, start + "sub", &why, true);
        if (dir >= 0)
            ::close(dir);
        QCOMPARE(why, told);
        QCOMPARE(dir < 0, refused);
        QCOMPARE(ShareFiles::makeFolder(start, start + "made/deeper"), told);
        QCOMPARE(ShareFiles::copyBelow(start, fx.path("font.ttf"), start + "made/font.ttf"), told);
        QCOMPARE(ShareFiles::copyFile(fx.path("font.ttf"), start + "copied.ttf"), told);
        QCOMPARE(ShareFiles::removeTree(start + "old"), !refused);
        if (refused) {
            QCOMPARE(snapshot(start), before);
        } else {
            QVERIFY(QFileInfo(start + "sub").isDir());
            QVERIFY(QFileInfo(start + "made/deeper").isDir());
            QCOMPARE(read(start + "made/font.ttf"), QByteArray("font"));
            QCOMPARE(read(start + "copied.ttf"), QByteArray("font"));
            QVERIFY(!QFileInfo::exists(start + "old"));
        }
        QCOMPARE(::chmod(encoded(above).constData(), 0755), 0);
        if (viaLink)
            QCOMPARE(::chmod(encoded(fx.path("real")).constData(), 0755), 0);
    }

    // A link to a folder is removed itself; what it points to stays.
    void removeTreeRemovesALinkNotItsTarget()
    {
        QVERIFY(write(outside() + "kept", "kept"));
        QVERIFY(write(tree() + "a/file", "x"));
        QCOMPARE(::symlink(encoded(outside()).constData(), encoded(tree() + "a/link").constData()), 0);
        QVERIFY(ShareFiles::removeTree(tree()));
        QVERIFY(!QFileInfo::exists(tree()));
        QCOMPARE(read(outside() + "kept"), QByteArray("kept"));
    }
};

MARVOLAN_TEST_MAIN(TestShareFiles)
#include "test_share_files.moc"
