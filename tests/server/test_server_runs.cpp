#include "server/ServerInstallation.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "server/modUpdate.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "RosterHolders.h"
#include "ServerFiles.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QScopeGuard>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy of the built program file whose version block says `version`.
bool programFileOfVersion(const QString& path, const QByteArray& version)
{
    QFile built(qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/Marvolan");
    if (!built.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = built.readAll();
    const QByteArray key("ProductVersion\0", 15);
    // The item inside the version block, not the item names the program keeps elsewhere.
    const qsizetype at = bytes.indexOf(key, bytes.indexOf("\x01MVL-VERSION-BLOCK\x02"));
    if (at < 0)
        return false;
    const qsizetype from = at + key.size();
    bytes.replace(from, bytes.indexOf('\0', from) - from, version);
    return ServerFiles::write(path, bytes);
}

// Every entry below folder as it stands on disk (links not followed): name, kind, mode and content.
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
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        QString line = path.mid(folder.size()) + " " + QString::number(st.st_mode, 8);
        if (S_ISREG(st.st_mode))
            line += " " + QCryptographicHash::hash(ServerFiles::read(path), QCryptographicHash::Sha1).toHex();
        out << line;
    }
    out.sort();
    return out;
}

} // namespace

class TestServerRuns : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db{"mv_sr_"};
    int runsStarted = 0;
    int focused = 0;

    QString share() const { return fx.path("Share Ö/"); }
    QString medium() const { return fx.path("medium/"); }

    // This copy: version 3.02.0014, its local database and control database, a one-disk medium.
    void setUpLocal()
    {
        QVERIFY(programFileOfVersion(fx.path("Marvolan"), "3.02.0014"));
        QVERIFY(ServerFiles::write(fx.path("UpdApp.exe"), "updater"));
        const QString connect = db.createMain(TestDatabase::SQLite, fx);
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, connect), 0);
        db.openShared();
        QVERIFY(ServerFiles::write(medium() + "SETUP.EXE", "setup"));
        QVERIFY(ServerFiles::write(medium() + "Layout.bin", "DATA1.CAB"));
        QVERIFY(ServerFiles::write(medium() + "DATA1.CAB", "cab"));
        QVERIFY(ServerFiles::write(medium() + "Fonts/font.ttf", "font"));
        QVERIFY(QDir().mkpath(share()));
        gstrSourceDir = medium();
        gstrAppTitle = "Marvolan";
        gstrMsgTitle = "Server Installation";
    }
    // An installation of this program's version on the share, whose database the program now uses.
    bool installedOnShare()
    {
        [&] {
            QVERIFY(programFileOfVersion(share() + "Marvolan", "3.02.0014"));
            QVERIFY(QFile::copy(db.file(), share() + "MarvolanDB.mdb"));
            TestDatabase::closeShared();
            gstrDBConnect =
                "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + share() + "MarvolanDB.mdb;Mode=ReadWrite";
            QCOMPARE(OpenMainDatabase(), 0);
        }();
        return !QTest::currentTestFailed();
    }
    std::unique_ptr<ServerInstallation> makeRuns()
    {
        ServerInstallation::Hooks h;
        h.runStarted = [this] { ++runsStarted; };
        h.focusServerDirectory = [this] { ++focused; };
        auto runs = std::make_unique<ServerInstallation>(h);
        runs->setServerDirectory(share().chopped(1));
        runs->media().CreateFleList(medium());
        return runs;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const auto& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }

private slots:
    void initTestCase() { NetworkDatabaseUpgrade::setTickInterval(20); }
    void init()
    {
        fx.setUp();
        runsStarted = focused = 0;
    }
    void cleanup()
    {
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    void newInstallationIntoAShareHoldingOnlyFolders()
    {
        setUpLocal();
        QVERIFY(QDir().mkpath(share() + "old folder"));
        fx.fakes.messages->answers << Mb::Yes;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnNewInstallation(), 0);
        QCOMPARE(gintAnswer, 0);
        QCOMPARE(runsStarted, 1);
        QCOMPARE(texts(),
                 QStringList({"You are about to create a new Server Installation for the Marvolan\r\n"
                              "Do you want to continue",
                              "Server Installation is complete!\r\nPlease refer to HELP for Client "
                              "Installation Instructions\r\n"}));
        QCOMPARE(fx.fakes.messages->shown[1].buttons, Mb::OKOnly + Mb::Information);
        QCOMPARE(gstrNetworkDir, share());
        QVERIFY(QFileInfo::exists(share() + "Setup/SETUP.EXE"));
        QVERIFY(QFileInfo::exists(share() + "Setup/Fonts/font.ttf"));
        QVERIFY(QFileInfo::exists(share() + "UpdApp.exe"));
        QVERIFY(QFileInfo::exists(share() + "Marvolan.CFG"));
        // The program now works on the share's database.
        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
        // Every copy on that database finds the installation there.
        QCOMPARE(ServerFiles::settingOf(share() + "MarvolanDB.mdb", "UpdateAppDir"), share());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
    }

    // Copies of any version update from the share: its database is never in the write-ahead log, from the
    // program's first open of it on, and nothing of a log is left while the administrator's copy stays on.
    void newInstallationKeepsTheShareOutOfTheLog()
    {
        setUpLocal();
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("wal"));
        // Every entry made in the share during the run, by name.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        QVERIFY(watch >= 0);
        const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
        QVERIFY(::inotify_add_watch(watch, QFile::encodeName(share()).constData(), IN_CREATE | IN_MOVED_TO) >=
                0);
        fx.fakes.messages->answers << Mb::Yes;
        QCOMPARE(makeRuns()->rtnNewInstallation(), 0);

        QStringList made;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                if (e->len > 0)
                    made << QFile::decodeName(e->name);
                at += sizeof(inotify_event) + e->len;
            }
        QVERIFY2(made.contains("MarvolanDB.mdb"), qPrintable(made.join(", ")));
        for (const QString& log : QStringList{"MarvolanDB.mdb-wal", "MarvolanDB.mdb-shm"}) {
            QVERIFY2(!made.contains(log), qPrintable(log + " was made: " + made.join(", ")));
            QVERIFY2(!QFileInfo::exists(share() + log), qPrintable(log));
        }
        // The administrator's copy works on the share's database, in the rollback journal.
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("delete"));
        gcnDatabase->execute("UPDATE Tickets SET Description = 'x' WHERE TicketID = 0");
        QVERIFY(!QFileInfo::exists(share() + "MarvolanDB.mdb-wal"));
        // The file itself says so to every other copy that opens it (header bytes 18 and 19).
        const QByteArray header = ServerFiles::read(share() + "MarvolanDB.mdb").left(20);
        QCOMPARE(header.mid(18, 2), QByteArray("\x01\x01", 2));
    }

    void newInstallationRefusals()
    {
        setUpLocal();
        QVERIFY(ServerFiles::write(share() + "somebody's.txt", "data"));
        auto runs = makeRuns();
        QCOMPARE(runs->rtnNewInstallation(), -1);
        QVERIFY(texts().value(0).startsWith("Server Directory contains data\r\n"));
        QCOMPARE(focused, 1);
        QVERIFY(QFile::remove(share() + "somebody's.txt"));

        fx.fakes.messages->answers << Mb::No;
        QCOMPARE(runs->rtnNewInstallation(), -2);
        QCOMPARE(runsStarted, 0);
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void newInstallationStopsOnAMediumWithoutLayout()
    {
        setUpLocal();
        QVERIFY(QFile::remove(medium() + "Layout.bin"));
        fx.fakes.messages->answers << Mb::Yes;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnNewInstallation(), -1);
        QVERIFY(texts().last().contains("has no Layout.bin"));
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void updateOfAShareHoldingOnlyFoldersIsRefused()
    {
        setUpLocal();
        QVERIFY(QDir().mkpath(share() + "Setup"));
        auto runs = makeRuns();
        QCOMPARE(runs->rtnUpdateInstallation(), -1);
        QCOMPARE(texts(),
                 QStringList({"Server Directory contains no data!\r\nPlease specify the correct Network "
                              "Location\r\n-or-\r\nSelect the New Server installation option.\r\n"}));
        QCOMPARE(focused, 1);
    }

    void newerServerVersionIsRefused()
    {
        setUpLocal();
        QVERIFY(programFileOfVersion(share() + "Marvolan", "3.02.0015"));
        auto runs = makeRuns();
        QCOMPARE(runs->rtnUpdateInstallation(), -2);
        QCOMPARE(texts(), QStringList({"Version 3.02.0015 is been installed on the Server\r\n"
                                       "You are attempting to update the Server with version 3.02.0014\r\n"
                                       "You must update the application on your system before attempting a "
                                       "Server Installation!"}));
        QCOMPARE(runsStarted, 0);
    }

    void updateOfTheSameVersionAsksTwiceThenUpgrades()
    {
        setUpLocal();
        // The server installation: the same program version and the shared database.
        if (!installedOnShare())
            return;
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("wal"));
        fx.fakes.messages->answers << Mb::Yes << Mb::Yes;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnUpdateInstallation(), 0);
        const QStringList shown = texts();
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], QString("Version 3.02.0014 has already been installed on the Server!\r\n"
                                   "Do you wish to re-install the software anyway?"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::YesNo + Mb::Question + Mb::DefaultButton2);
        QCOMPARE(shown[1],
                 QString("You are about to update your Server Installation for the Marvolan to version "
                         "3.02.0014\r\nDo you want to continue"));
        QVERIFY(shown[2].startsWith("Server Installation Update is complete!\r\n"));
        // The marker keeps the program's form.
        QCOMPARE(ServerFiles::versionOf(share() + "MarvolanDB.mdb"), QString("3.02.0014"));
        const QStringList backups = QDir(share()).entryList({"MX*.MDB"});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(ServerFiles::versionOf(share() + backups[0]), QString("0.0"));
        QVERIFY(QFileInfo::exists(share() + "Setup/DATA1.CAB"));
        QVERIFY(QFileInfo::exists(share() + "Marvolan.CFG"));
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
        // The installation the program worked on in the log (its folder not recorded yet) leaves it.
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("delete"));
        QVERIFY(!QFileInfo::exists(share() + "MarvolanDB.mdb-wal"));
        QVERIFY(!QFileInfo::exists(share() + "MarvolanDB.mdb-shm"));
    }

    // While another copy holds the database the update waits; the connected users are shown, and once the
    // copy is gone the update ends with its own box, under its own title.
    void updateWaitsForAnotherCopy()
    {
        setUpLocal();
        // The server installation: the same program version and the shared database.
        if (!installedOnShare())
            return;
        RosterHolders copies;
        QVERIFY(copies.start(share() + "MarvolanDB.mdb", "desk-one", "alice"));
        fx.fakes.messages->answers << Mb::Yes << Mb::Yes << Mb::Yes;
        int usersShown = 0;
        ServerInstallation::Hooks h;
        h.showConnectedUsers = [&](std::function<LoggedUsers::Result()> source) {
            ++usersShown;
            QCOMPARE(source().users, QStringList({"desk-one alice"}));
            gstrMsgTitle = "Logged Users - " + gstrControlDBFile;
            copies.killAll();
        };
        ServerInstallation runs(h);
        runs.setServerDirectory(share().chopped(1));
        runs.media().CreateFleList(medium());
        QCOMPARE(runs.rtnUpdateInstallation(), 0);
        QCOMPARE(usersShown, 1);
        const ShownBox last = fx.fakes.messages->shown.last();
        QVERIFY(last.text.startsWith("Server Installation Update is complete!"));
        QCOMPARE(last.title, QString("Server Installation"));
        QCOMPARE(ServerFiles::versionOf(share() + "MarvolanDB.mdb"), QString("3.02.0014"));
    }

    // A copy set up on its own (no network directory, no setting naming one) learns the installation's
    // folder from the database: after a server update raised the revision it takes the update from there,
    // and the list it hands the updater carries no data of the share.
    void copySetUpOnItsOwnTakesTheServerUpdate()
    {
        setUpLocal();
        const DbVersion v = modDatabaseStatus::programVersion();
        const auto text = [](int major, int minor, int revision) {
            return QStringLiteral("%1.%2.%3")
                .arg(major)
                .arg(minor, 2, 10, QChar('0'))
                .arg(revision, 4, 10, QChar('0'));
        };
        const QString running = text(v.major, v.minor, v.revision);
        const QString next = text(v.major, v.minor, v.revision + 1);
        if (!installedOnShare())
            return;
        QVERIFY(programFileOfVersion(share() + "Marvolan", running.toLatin1()));
        QVERIFY(programFileOfVersion(fx.path("Marvolan"), next.toLatin1()));
        fx.fakes.messages->answers << Mb::Yes;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnUpdateInstallation(), 0);
        QCOMPARE(ServerFiles::versionOf(share() + "MarvolanDB.mdb"), next);
        QCOMPARE(ServerFiles::settingOf(share() + "MarvolanDB.mdb", "UpdateAppDir"), share());

        // The copy: its own folder with the program and the updater, nothing that names the share.
        const QString copy = fx.path("copy/");
        QVERIFY(ServerFiles::write(copy + "UpdApp.exe", "updater"));
        gstrAppPath = copy;
        gstrNetworkDir.clear();
        gstrUpdateAppDir.clear();
        SaveSetting(gstrEXEName, "Directories", "NDIR", "");
        fx.fakes.messages->shown.clear();
        InstallUpdateHook();
        modDatabaseStatus::hooks().showLogoff = [] { gintAnswer = 0; };
        try {
            TestDatabaseStatus();
            QFAIL("the status test returned");
        } catch (const ProgramEnded& e) {
            QVERIFY2(e.cause == ExitCause::UpdateHandOff, qPrintable(texts().join("\n---\n")));
        }
        const QString list = QString::fromUtf8(ServerFiles::read(copy + "Marvolan.dat"));
        QVERIFY2(list.startsWith(share() + "Marvolan, " + copy + "Marvolan\r\n"), qPrintable(list));
        QVERIFY2(!list.contains("MarvolanDB.mdb") && !list.contains(".MDB") && !list.contains("Marvolan.CFG"),
                 qPrintable(list));
        QVERIFY(list.contains(share() + "UpdApp.exe, " + copy + "UpdApp.exe\r\n"));
    }

    // Entries planted in the share by anyone who can write it: the runs write nothing outside the share
    // through them, replace a link in a file's place (never its target) and refuse a link where a folder
    // goes, by name, before anything changes.
    void plantedShareEntries_data()
    {
        QTest::addColumn<bool>("update");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("told");
        QTest::newRow("new: file link") << false << "Setup/Layout.bin"
                                        << "link:secret.txt" << 0 << "";
        QTest::newRow("new: dangling link") << false << "Setup/Fonts/font.ttf"
                                            << "link:made.txt" << 0 << "";
        QTest::newRow("new: Setup a folder link") << false << "Setup"
                                                  << "link:dir" << -1 << "Server Directory contains data";
        QTest::newRow("new: folder link below Setup")
            << false << "Setup/Fonts"
            << "link:dir" << -1 << "link where a folder of the installation goes";
        QTest::newRow("new: FIFO") << false << "Setup/DATA1.CAB"
                                   << "fifo" << 0 << "";
        QTest::newRow("new: hard link") << false << "Setup/SETUP.EXE"
                                        << "hard:secret.txt" << 0 << "";
        QTest::newRow("new: oversized file") << false << ""
                                             << "full" << -1 << "does not fit on the server";
        QTest::newRow("update: program file a link") << true << "Marvolan"
                                                     << "link:secret.txt" << 0 << "";
        QTest::newRow("update: program file a FIFO") << true << "Marvolan"
                                                     << "fifo" << 0 << "";
        QTest::newRow("update: file link") << true << "UpdApp.exe"
                                           << "link:secret.txt" << 0 << "";
        QTest::newRow("update: dangling backup name") << true << "<backup>"
                                                      << "link:backup.mdb" << 0 << "";
        QTest::newRow("update: Setup a folder link")
            << true << "Setup"
            << "link:dir" << -1 << "link where a folder of the installation goes";
        QTest::newRow("update: database a link")
            << true << "MarvolanDB.mdb"
            << "link:secret.txt" << -1 << "is a link, not a database file";
        QTest::newRow("update: FIFO") << true << "Setup/DATA1.CAB"
                                      << "fifo" << 0 << "";
        QTest::newRow("update: hard link") << true << "UpdApp.exe"
                                           << "hard:secret.txt" << 0 << "";
        QTest::newRow("update: oversized file") << true << ""
                                                << "full" << -1 << "does not fit on the server";
    }
    void plantedShareEntries()
    {
        QFETCH(bool, update);
        QFETCH(QString, entry);
        QFETCH(QString, kind);
        QFETCH(int, result);
        QFETCH(QString, told);
        setUpLocal();
        if (update && !installedOnShare())
            return;
        const QString outside = fx.path("outside/");
        QVERIFY(ServerFiles::write(outside + "secret.txt", "secret"));
        QVERIFY(
            QFile::setPermissions(outside + "secret.txt", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(QDir().mkpath(outside + "dir"));
        const QString backup =
            NetworkDatabaseUpgrade::backupName(gstrEXEName, clockService().now().date(), share());
        const QString planted = share() + (entry == "<backup>" ? backup : entry);
        QVERIFY(QDir().mkpath(QFileInfo(planted).absolutePath()));
        QFile::remove(planted);
        if (kind.startsWith("link:"))
            QCOMPARE(::symlink(QFile::encodeName(outside + kind.mid(5)).constData(),
                               QFile::encodeName(planted).constData()),
                     0);
        else if (kind.startsWith("hard:"))
            QCOMPARE(::link(QFile::encodeName(outside + kind.mid(5)).constData(),
                            QFile::encodeName(planted).constData()),
                     0);
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(planted).constData(), 0666), 0);
        else if (kind == "full")
            SetupMediaCopy::setFreeSpaceReader([](const QString&) { return qint64(2); });
        const auto noFreeSpaceReader = qScopeGuard([] { SetupMediaCopy::setFreeSpaceReader({}); });
        const QStringList before = snapshot(outside);
        const QString versionBefore = update ? ServerFiles::versionOf(share() + "MarvolanDB.mdb") : QString();

        fx.fakes.messages->answers << Mb::Yes << Mb::Yes;
        auto runs = makeRuns();
        int got = 0;
        {
            // A run that would wait on a planted pipe for ever goes on (and fails here) instead.
            ServerFiles::PipeWatch watch({planted});
            got = update ? runs->rtnUpdateInstallation() : runs->rtnNewInstallation();
            QVERIFY2(!watch.released(), qPrintable(planted + " kept the run waiting"));
        }
        QVERIFY2(got == result, qPrintable(texts().join("\n---\n")));
        QCOMPARE(snapshot(outside), before);
        if (result == 0) {
            QVERIFY(texts().last().contains("is complete!"));
            // A file's place is taken by the new file; the backup takes another name.
            if (!entry.isEmpty() && entry != "<backup>") {
                struct stat st
                {
                };
                QCOMPARE(::lstat(QFile::encodeName(planted).constData(), &st), 0);
                QVERIFY2(S_ISREG(st.st_mode), qPrintable(planted));
            }
            if (entry == "<backup>")
                QCOMPARE(QDir(share()).entryList({backup.chopped(4) + "A.MDB"}).size(), 1);
        } else {
            // One box: the reason, not a generic one after it.
            QVERIFY2(texts().last().contains(told), qPrintable(texts().join("\n---\n")));
            QVERIFY(!texts().last().contains("is complete!"));
            if (update)
                QCOMPARE(ServerFiles::versionOf(share() + "MarvolanDB.mdb"), versionBefore);
        }
    }

    // What the installation makes in a set-group-id share takes the share's group, with group write, so
    // that every account of the team can use and replace it; no file keeps a set-user or set-group bit.
    // Program files, which every copy installs, and Setup/ with all below it, whose set-up a copy may run,
    // are the exception: the team reads them, only their owner writes them.
    void filesMadeInTheShareTakeItsGroup()
    {
        setUpLocal();
        const gid_t team = 4242;
        QCOMPARE(::chown(QFile::encodeName(share()).constData(), uid_t(-1), team), 0);
        QCOMPARE(::chmod(QFile::encodeName(share()).constData(), 02775), 0);
        QVERIFY(ServerFiles::write(fx.path("libsuid.so"), "library"));
        QCOMPARE(::chmod(QFile::encodeName(fx.path("libsuid.so")).constData(), 06777), 0);
        QCOMPARE(::chmod(QFile::encodeName(medium() + "DATA1.CAB").constData(), 06755), 0);
        fx.fakes.messages->answers << Mb::Yes;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnNewInstallation(), 0);
        const QStringList made{"Setup",        "Setup/Fonts",         "Setup/SETUP.EXE", "Setup/DATA1.CAB",
                               "Marvolan",     "UpdApp.exe",          "libsuid.so",      "MarvolanDB.mdb",
                               "Marvolan.CFG", "Setup/Fonts/font.ttf"};
        for (const QString& name : made) {
            struct stat st
            {
            };
            QVERIFY2(::lstat(QFile::encodeName(share() + name).constData(), &st) == 0, qPrintable(name));
            QVERIFY2(st.st_gid == team, qPrintable(name));
            const bool program = name == "Marvolan" || name == "UpdApp.exe" || name == "libsuid.so" ||
                                 name.startsWith("Setup");
            QVERIFY2((st.st_mode & (S_IRGRP | S_IWGRP | S_IWOTH)) == (program ? S_IRGRP : S_IRGRP | S_IWGRP),
                     qPrintable(name + " " + QString::number(st.st_mode & 07777, 8)));
            if (S_ISDIR(st.st_mode))
                QVERIFY2(st.st_mode & S_ISGID, qPrintable(name));
            else
                QVERIFY2((st.st_mode & (S_ISUID | S_ISGID)) == 0, qPrintable(name));
        }
        // No folder of the copies is left behind.
        QCOMPARE(QDir(share()).entryList({".*copy-*", ".*part-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    void declinedReinstallChangesNothing()
    {
        setUpLocal();
        QVERIFY(programFileOfVersion(share() + "Marvolan", "3.02.0014"));
        fx.fakes.messages->answers << Mb::No;
        auto runs = makeRuns();
        QCOMPARE(runs->rtnUpdateInstallation(), -2);
        QCOMPARE(texts().size(), 1);
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"Marvolan"}));
    }
};

MARVOLAN_TEST_MAIN(TestServerRuns)
#include "test_server_runs.moc"
