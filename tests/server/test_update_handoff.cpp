#include "UpdateFixture.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/ShareFiles.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "server/UpdateFolderRecord.h"
#include "server/modUpdate.h"
#include "startup/Module1.h"
#include "support/TestDatabase.h"

#include <BuildInfo.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef UPDAPP
#define UPDAPP ""
#endif
#ifndef INSTANCE_DRIVER
#define INSTANCE_DRIVER ""
#endif

using namespace UpdateFixture;

namespace {
const QString kClosing =
    "Contact Information Services if Marvolan fails to start properly\nMarvolan is terminating";
} // namespace

// The hand-off of a newer version: the updater route with its file list, the setup route, and the
// outside updater replacing the program's files once the program has ended.
class TestUpdateHandoff : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // A network directory whose path holds a blank.
    QString net() const { return fx.path("net share/"); }

    // The hand-off; the cause it ended the program with, or -1 when it came back.
    int runHandOff(int fullInstall)
    {
        try {
            UpdateApplication(fullInstall);
            return -1;
        } catch (const ProgramEnded& e) {
            return int(e.cause);
        }
    }
    QStringList started() const { return callTargets(fx.fakes, "start"); }
    // A network directory with the program, two libraries and a help file.
    void makeNetworkDir()
    {
        writeFile(net() + "Marvolan", "new program");
        writeFile(net() + "libone.so", "one");
        writeFile(net() + "libtwo.so", "two");
        writeFile(net() + "Marvolan Help.chm", "help");
    }

    // The updater and a running copy of the program (the start-up driver, which holds the program
    // directory's single-instance lock) in the program directory.
    void startProgramWithUpdater(QProcess& program)
    {
        const QString dir = fx.programDir();
        QVERIFY(QFile::copy(UPDAPP, dir + "UpdApp.exe"));
        QVERIFY(QFile::copy(INSTANCE_DRIVER, dir + "Marvolan"));
        QFile::setPermissions(dir + "Marvolan", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        program.start(dir + "Marvolan");
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(readText(dir + "Marvolan.log").contains("running in"), 10000);
    }

    // The outside updater in the program directory with no program running; its exit code, -1 when it did
    // not end within the test's bound.
    int runUpdater(const QStringList& args, const std::function<void()>& inChild = {})
    {
        const QString dir = fx.programDir();
        if (!QFileInfo::exists(dir + "UpdApp.exe") && !QFile::copy(UPDAPP, dir + "UpdApp.exe"))
            return -2;
        QProcess updater;
        if (inChild)
            updater.setChildProcessModifier(inChild);
        updater.start(dir + "UpdApp.exe", args);
        if (!updater.waitForFinished(30000)) {
            updater.kill();
            updater.waitForFinished();
            return -1;
        }
        return updater.exitStatus() == QProcess::NormalExit ? updater.exitCode() : 128;
    }
    // The update of the program, a library and a help file; the client holds older ones.
    QByteArray threeFileUpdate()
    {
        const QString dir = fx.programDir();
        QByteArray list;
        for (const QString name : {"Marvolan", "libone.so", "Marvolan Help.chm"}) {
            writeFile(net() + name, QByteArray(600, 'n'));
            writeFile(dir + name, "old " + name.toUtf8());
            list += (net() + name + ", " + dir + name + "\r\n").toUtf8();
        }
        return list;
    }
    void expectOldFiles()
    {
        const QString dir = fx.programDir();
        for (const QString name : {"Marvolan", "libone.so", "Marvolan Help.chm"})
            QCOMPARE(readText(dir + name), "old " + name);
        // Nothing written beside them or kept aside stays.
        QCOMPARE(QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A run of the updater with its steps named on its error output (given --fail-at, --stop-at or
    // --kill-at): its exit code (128 when killed) and the steps it began, in order.
    using Run = UpdaterRun;
    Run runUpdaterSteps(const QStringList& args)
    {
        return UpdaterRun::of(fx.programDir(), UPDAPP, args);
    }

    // An update of three program files the client holds and a library it has not; the client's folder
    // holds nothing else but the updater.
    void prepareFourFileUpdate()
    {
        const QString dir = fx.programDir();
        for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (name != "UpdApp.exe")
                QVERIFY(QFile::remove(dir + name));
        writeFile(net() + "libnew.so", QByteArray(600, 'n'));
        writeFile(dir + "Marvolan.dat",
                  threeFileUpdate() + (net() + "libnew.so, " + dir + "libnew.so\r\n").toUtf8());
    }
    // "old" or "new" when the client holds one version whole; else what each file holds.
    QString versionHeld() const
    {
        const QString dir = fx.programDir();
        bool allOld = !QFileInfo::exists(dir + "libnew.so");
        bool allNew = readText(dir + "libnew.so") == QString(600, 'n');
        QStringList held;
        for (const QString name : {"Marvolan", "libone.so", "Marvolan Help.chm"}) {
            const QString text = readText(dir + name);
            allOld = allOld && text == "old " + name;
            allNew = allNew && text == QString(600, 'n');
            held << name + ": " + text.left(12);
        }
        return allOld ? "old" : allNew ? "new" : held.join(", ");
    }
    // What an update may leave in the client's folder: files written beside or kept aside, its journal.
    QStringList leftovers() const
    {
        const QString dir = fx.programDir();
        QStringList found = QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden | QDir::System);
        if (QFileInfo::exists(dir + "UpdApp.journal"))
            found << "UpdApp.journal";
        return found;
    }
    // This copy's control database, readable and writable by its owner only (as marvolan-setup leaves it).
    void makeControlDatabase()
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QVERIFY(QFile::setPermissions(fx.path("Marvolan.CFG"), QFile::ReadOwner | QFile::WriteOwner));
    }
    // A file of the share given to another account and mode, on the open file.
    static bool setOwnerAndMode(const QString& path, uid_t owner, mode_t mode)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fchown(fd, owner, gid_t(-1)) == 0 && ::fchmod(fd, mode) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

private slots:
    void init()
    {
        fx.setUp();
        gstrAppTitle = "Marvolan";
        gstrMsgTitle = "Database Status";
    }
    void cleanup() { fx.tearDown(); }

    // The updater route: the notice, the file list with the program first, the updater started, the end.
    void updaterRouteWritesTheFileList()
    {
        makeNetworkDir();
        // Left out: hidden files, folders, names the list cannot hold, the live database and its companions.
        writeFile(net() + ".hidden", "h");
        writeFile(net() + "Setup/Setup.exe", "setup");
        writeFile(net() + "a, b.txt", "comma");
        writeFile(net() + "line\nbreak", "nl");
        writeFile(net() + "MarvolanDB.mdb", "live");
        writeFile(net() + "MarvolanDB.mdb-journal", "journal");
        writeFile(net() + "MarvolanDB.ldb", "roster");
        // The share's control database and logs: each client keeps its own.
        for (const char* own :
             {"Marvolan.CFG", "Marvolan.cfg-journal", "Marvolan.log", "Marvolan.mdb", "UpdApp.log"})
            writeFile(net() + own, "the share's");
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrDBConnect = DatabaseSetup::sqliteConnectString(net() + "MarvolanDB.mdb");
        gstrNetworkDir = fx.path("net share");

        QCOMPARE(runHandOff(0), int(ExitCause::UpdateHandOff));
        QCOMPARE(gstrNetworkDir, net());
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, "Marvolan will be updated to the current version automatically.\nRe-run the "
                                "application to use the new program version.\n\n" +
                                    kClosing);
        QCOMPARE(shown[0].buttons, Mb::OKOnly | Mb::Information);
        QCOMPARE(shown[0].title, QString("Database Status"));
        const QString p = fx.programDir();
        QCOMPARE(readText(fx.path("Marvolan.dat")), net() + "Marvolan, " + p + "Marvolan\r\n" + net() +
                                                        "Marvolan Help.chm, " + p + "Marvolan Help.chm\r\n" +
                                                        net() + "libone.so, " + p + "libone.so\r\n" + net() +
                                                        "libtwo.so, " + p + "libtwo.so\r\n");
        QCOMPARE(started(), QStringList{fx.path("UpdApp.exe")});
        QVERIFY(fx.fakes.processes->calls[0].args.isEmpty());
    }

    // A client keeping its own database: no data file of the share is listed, live or not, by name or by
    // what it holds.
    void dataFilesStayOutOfTheList_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const QByteArray sqlite("SQLite format 3\0 and pages", 27);
        QTest::newRow("the share's main database") << "MarvolanDB.mdb" << sqlite;
        QTest::newRow("another database") << "Other.mdb" << QByteArray("db");
        QTest::newRow("a dated backup") << "MX20260101.MDB" << sqlite;
        QTest::newRow("a second backup of the day") << "MX20260101A.MDB" << sqlite;
        QTest::newRow("a journal") << "MarvolanDB.mdb-journal" << QByteArray("j");
        QTest::newRow("a write-ahead log") << "MarvolanDB.mdb-wal" << QByteArray("w");
        QTest::newRow("the roster") << "MarvolanDB.ldb" << QByteArray("r");
        QTest::newRow("the queue's writers file") << "MarvolanDB.mdb-writers" << QByteArray("q");
        QTest::newRow("a lock") << "MarvolanDB.lock" << QByteArray("l");
        QTest::newRow("the control database") << "Marvolan.CFG" << sqlite;
        QTest::newRow("the program's log") << "Marvolan.log" << QByteArray("log");
        QTest::newRow("the mailed report") << "Marvolan.pdf" << QByteArray("%PDF-1.4");
        QTest::newRow("the updater's list") << "Marvolan.dat" << QByteArray("a, b");
        QTest::newRow("a database under another name") << "team data" << sqlite;
    }
    void dataFilesStayOutOfTheList()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        makeNetworkDir();
        writeFile(net() + name, content);
        writeFile(fx.path("UpdApp.exe"), "updater");
        // The client's own database lies in its own folder: nothing of the share is the live one.
        writeFile(fx.path("MarvolanDB.mdb"), "this client's incidents");
        gstrDBConnect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
        gstrNetworkDir = net();
        QCOMPARE(runHandOff(0), int(ExitCause::UpdateHandOff));
        const QString list = readText(fx.path("Marvolan.dat"));
        QVERIFY2(!list.contains(name), qPrintable(list));
        QVERIFY(list.contains(net() + "libone.so, "));
    }

    // A database one revision ahead: the status test hands the program over to the updater.
    void statusTestHandsOffANewerRevision()
    {
        openDatabases(fx);
        InstallUpdateHook();
        modDatabaseStatus::hooks().showLogoff = [] { gintAnswer = 0; };
        const DbVersion v = modDatabaseStatus::programVersion();
        gcnDatabase->execute("UPDATE INIFile SET Version = ?", {QString("%1.%2.%3")
                                                                    .arg(v.major)
                                                                    .arg(v.minor, 2, 10, QChar('0'))
                                                                    .arg(v.revision + 1, 4, 10, QChar('0'))});
        makeNetworkDir();
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        try {
            TestDatabaseStatus();
            QFAIL("the status test returned");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UpdateHandOff);
        }
        QVERIFY(readText(fx.path("Marvolan.dat"))
                    .startsWith(net() + "Marvolan, " + fx.path("Marvolan") + "\r\n"));
        QCOMPARE(started(), QStringList{fx.path("UpdApp.exe")});
    }

    // A copy of every earlier release is sent to the update by a database this build set up: this build's
    // number is above each of them as the status test, the server installation's check and the web check
    // compare them (files of this version behave differently on the share).
    void earlierReleasesAreSentToTheUpdate_data()
    {
        QTest::addColumn<QString>("released");
        QTest::newRow("1.00.0002") << "1.00.0002";
    }
    void earlierReleasesAreSentToTheUpdate()
    {
        QFETCH(QString, released);
        const QString ours = DatabaseSetup::programVersion();
        QCOMPARE(VersionText(MARVOLAN_VERSION_MAJOR, MARVOLAN_VERSION_MINOR, MARVOLAN_VERSION_PATCH), ours);
        QVERIFY2(VersionToNumber(ours) > VersionToNumber(released), qPrintable(ours + " after " + released));

        openDatabases(fx);
        QCOMPARE(gcnDatabase->scalar("SELECT Version FROM INIFile").toString(), ours);
        InstallUpdateHook();
        QString told;
        modDatabaseStatus::hooks().showLogoff = [&told] {
            told = gstrMessage;
            gintAnswer = 0;
        };
        // The copy of that release.
        modDatabaseStatus::setProgramVersion(ParseDbVersion(released));
        gstrVersion = released;
        makeNetworkDir();
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        try {
            TestDatabaseStatus();
            QFAIL("the copy of an earlier release was not sent to the update");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UpdateHandOff);
        }
        QVERIFY2(told.startsWith("A new version (V" + ours + ")"), qPrintable(told));
    }

    // The program file found whatever its letter case; it is listed once, first.
    void programFileInAnyCase()
    {
        writeFile(net() + "MARVOLAN", "new program");
        writeFile(net() + "Logo.JPG", "r");
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        QCOMPARE(runHandOff(0), int(ExitCause::UpdateHandOff));
        QCOMPARE(readText(fx.path("Marvolan.dat")), net() + "MARVOLAN, " + fx.path("Marvolan") + "\r\n" +
                                                        net() + "Logo.JPG, " + fx.path("Logo.JPG") + "\r\n");
    }

    // Where a copy updates from: the folder of a shared database file, else, on a server database, the folder
    // the database names when the copy first meets it, else the user's NDIR; a stale setting or folder never
    // wins over what the database says.
    void networkDirectoryCompleted_data()
    {
        QTest::addColumn<QString>("database"); // the database file, "" for a server database
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("updateAppDir");
        QTest::addColumn<QString>("expected"); // all relative to the program directory
        QTest::newRow("the shared database file's folder") << "net/MarvolanDB.mdb"
                                                           << "other/"
                                                           << "other"
                                                           << "other/"
                                                           << "net/";
        QTest::newRow("the copy's own database file does not count") << "MarvolanDB.mdb"
                                                                     << ""
                                                                     << "other"
                                                                     << "net/"
                                                                     << "net/";
        QTest::newRow("recorded in the database over a stale setting") << ""
                                                                       << ""
                                                                       << "other"
                                                                       << "net/"
                                                                       << "net/";
        QTest::newRow("recorded in the database over a stale folder") << ""
                                                                      << "other/"
                                                                      << ""
                                                                      << "net/"
                                                                      << "net/";
        QTest::newRow("the setting last") << ""
                                          << ""
                                          << "net"
                                          << ""
                                          << "net/";
    }
    void networkDirectoryCompleted()
    {
        QFETCH(QString, database);
        QFETCH(QString, current);
        QFETCH(QString, setting);
        QFETCH(QString, updateAppDir);
        QFETCH(QString, expected);
        makeNetworkDir();
        auto abs = [this](const QString& rel) { return rel.isEmpty() ? rel : fx.path(rel); };
        gstrDBConnect = database.isEmpty() ? QString() : DatabaseSetup::sqliteConnectString(abs(database));
        gstrNetworkDir = abs(current);
        SaveSetting(gstrEXEName, "Directories", "NDIR", abs(setting));
        gstrUpdateAppDir = abs(updateAppDir);
        if (database.isEmpty()) {
            makeControlDatabase();
            QVERIFY(QDir().mkpath(fx.path("net")));
        }
        QCOMPARE(runHandOff(-1), -1);
        QCOMPARE(gstrNetworkDir, fx.path(expected));
    }

    // On a server database every member can name any folder in the database: a copy takes its updates only
    // from the folder its own control database records (by marvolan-setup, or from the first installation
    // it met). A member's folder named later, with the member's program in it, is refused by name and the
    // copy keeps its program.
    void serverDatabaseUpdatesOnlyFromTheRecordedFolder_data()
    {
        QTest::addColumn<bool>("recordedBefore"); // else the copy first meets the installation now
        QTest::newRow("recorded by the set-up") << true;
        QTest::newRow("the first installation met") << false;
    }
    void serverDatabaseUpdatesOnlyFromTheRecordedFolder()
    {
        QFETCH(bool, recordedBefore);
        makeNetworkDir();
        writeFile(fx.path("UpdApp.exe"), "updater");
        makeControlDatabase();
        gstrDBConnect = ConnectionString(5, "marvolan", "pw", "127.0.0.1:45372", "marvolan", "MySQL");
        if (recordedBefore)
            QCOMPARE(UpdateFolderRecord::write(fx.path("Marvolan.CFG"), net()), QString());
        gstrUpdateAppDir = net();
        QCOMPARE(runHandOff(0), int(ExitCause::UpdateHandOff));
        QCOMPARE(gstrNetworkDir, net());
        QCOMPARE(UpdateFolderRecord::read(fx.path("Marvolan.CFG")), net());

        // A member's own folder, with the member's program, named in the database.
        const QString members = fx.path("members own/");
        writeFile(members + "Marvolan", "a member's program");
        writeFile(members + "libone.so", "a member's library");
        QCOMPARE(::chown(QFile::encodeName(members).constData(), 65534, gid_t(-1)), 0);
        QVERIFY(setOwnerAndMode(members + "Marvolan", 65534, 0755));
        QVERIFY(setOwnerAndMode(members + "libone.so", 65534, 0755));
        fx.fakes.messages->shown.clear();
        fx.fakes.processes->calls.clear();
        QFile::remove(fx.path("Marvolan.dat"));
        gstrUpdateAppDir = members;
        gstrNetworkDir.clear();
        QCOMPARE(runHandOff(0), -1);
        QVERIFY(started().isEmpty());
        QVERIFY(!QFileInfo::exists(fx.path("Marvolan.dat")));
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text,
                 "Marvolan cannot be updated: the database names " + members +
                     " as the folder of the shared installation, but this copy takes its updates only from " +
                     net() + ", the folder recorded in its control database " + fx.path("Marvolan.CFG") +
                     ".\n\nThis copy keeps its own program. When the administrator moved the installation, "
                     "point this copy at the new folder with marvolan-setup --update-dir.\n\n" +
                     kClosing);
        QCOMPARE(shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
        QCOMPARE(UpdateFolderRecord::read(fx.path("Marvolan.CFG")), net());
    }

    // The record is trusted only from a control database no one but this account may change.
    void recordIsKeptOnlyWhereNoOtherAccountWrites_data()
    {
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("why");
        QTest::newRow("another account's") << 65534u << 0600u << "it belongs to account 65534";
        QTest::newRow("the group writes it") << 0u << 0660u << "others may write it (mode 0660)";
    }
    void recordIsKeptOnlyWhereNoOtherAccountWrites()
    {
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(QString, why);
        makeNetworkDir();
        makeControlDatabase();
        QCOMPARE(UpdateFolderRecord::write(fx.path("Marvolan.CFG"), net()), QString());
        QVERIFY(setOwnerAndMode(fx.path("Marvolan.CFG"), uid_t(owner), mode_t(mode)));
        QString told;
        QCOMPARE(UpdateFolderRecord::read(fx.path("Marvolan.CFG"), &told), QString());
        QCOMPARE(told, "'" + fx.path("Marvolan.CFG") + "': " + why);
        QCOMPARE(UpdateFolderRecord::write(fx.path("Marvolan.CFG"), net()), told);
    }

    // The setup route: a full installation, or a revision without the updater set-up.
    void setupRoute_data()
    {
        QTest::addColumn<int>("fullInstall");
        QTest::addColumn<QStringList>("files"); // under the network directory
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("started"); // "" none
        QTest::newRow("full install with the updater set-up")
            << -1 << QStringList{"Marvolan", "Setup/Setup.exe"} << int(Mb::Yes) << "Setup/Setup.exe";
        QTest::newRow("Disk1 first") << -1 << QStringList{"Setup/Setup.exe", "Setup/Disk1/Setup.exe"}
                                     << int(Mb::Yes) << "Setup/Disk1/Setup.exe";
        QTest::newRow("any letter case")
            << -1 << QStringList{"SETUP/setup.EXE"} << int(Mb::Yes) << "SETUP/setup.EXE";
        QTest::newRow("declined") << -1 << QStringList{"Setup/Setup.exe"} << int(Mb::No) << "";
        QTest::newRow("revision, no updater in the copy's folder")
            << 0 << QStringList{"Marvolan", "Setup/Setup.exe"} << int(Mb::Yes) << "Setup/Setup.exe";
    }
    void setupRoute()
    {
        QFETCH(int, fullInstall);
        QFETCH(QStringList, files);
        QFETCH(int, answer);
        QFETCH(QString, started);
        for (const QString& f : files)
            writeFile(net() + f, "x");
        if (fullInstall != 0)
            writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        fx.fakes.messages->answers.enqueue(answer);

        QCOMPARE(runHandOff(fullInstall), started.isEmpty() ? -1 : int(ExitCause::UpdateHandOff));
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text,
                 "Respond 'YES' to run Install Shield to re-install the application for you.\n-or-\n"
                 "Respond 'NO' to skip the installation process\n\nYou may re-run Marvolan after the "
                 "new installation is complete.\n\n" +
                     kClosing);
        QCOMPARE(shown[0].buttons, Mb::YesNo | Mb::DefaultButton1);
        QCOMPARE(this->started(), started.isEmpty() ? QStringList() : QStringList{net() + started});
        QVERIFY(!QFileInfo::exists(fx.path("Marvolan.dat")));
    }

    // The set-up program runs as the user who answers Yes: it is run only when it is the installation's, as
    // a program file of the update is, and every folder on its way may be written by none but root and its
    // owner. Else the route names it and runs nothing.
    void setupRouteRunsOnlyTheInstallationsSetUp_data()
    {
        QTest::addColumn<QString>("setup");  // under the network directory
        QTest::addColumn<QString>("change"); // what is given to another account or mode
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("why"); // relative paths are under the network directory
        QTest::newRow("a member's set-up")
            << "Setup/Disk1/Setup.exe"
            << "Setup/Disk1/Setup.exe" << 65534u << 0755u
            << "it belongs to account 65534, not to the installation's owner (0) or root";
        QTest::newRow("a member's set-up in a folder of theirs")
            << "Setup/Disk1/Setup.exe"
            << "Setup/Disk1" << 65534u << 0755u
            << "it belongs to account 65534, not to the installation's owner (0) or root";
        QTest::newRow("a set-up others may write")
            << "Setup/Setup.exe"
            << "Setup/Setup.exe" << 0u << 0664u << "others may write it (mode 0664)";
        QTest::newRow("in a folder the group writes")
            << "Setup/Setup.exe"
            << "Setup" << 0u << 02775u << "'%1Setup' may be written by others than root and its owner";
        QTest::newRow("below a folder the group writes")
            << "Setup/Disk1/Setup.exe"
            << "Setup" << 0u << 02775u
            << "'%1Setup' may be written by others than root and its owner: nothing below it is used";
        QTest::newRow("in the team's share")
            << "Setup/Setup.exe"
            << "" << 0u << 02770u
            << "'%1' may be written by others than root and its owner: nothing below it is used";
    }
    void setupRouteRunsOnlyTheInstallationsSetUp()
    {
        QFETCH(QString, setup);
        QFETCH(QString, change);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(QString, why);
        writeFile(net() + setup, "a set-up");
        if (setup.contains("Disk1"))
            QCOMPARE(::chown(QFile::encodeName(net() + setup).constData(), owner, gid_t(-1)), 0);
        const QByteArray changed = QFile::encodeName(QDir::cleanPath(net() + change));
        QCOMPARE(::chown(changed.constData(), owner, gid_t(-1)), 0);
        QCOMPARE(::chmod(changed.constData(), mode), 0);
        gstrNetworkDir = net();
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        QCOMPARE(runHandOff(-1), -1);
        QVERIFY(started().isEmpty());
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, "The set-up program " + net() + setup +
                                    " of the shared installation is not run (" +
                                    why.arg(QDir::cleanPath(net()) + (why.contains("%1'") ? "" : "/")) +
                                    ").\nA full installation must be done manually.\n\n" + kClosing);
        QCOMPARE(shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
    }

    // A revision takes the share's program: when it is missing (a member renamed it aside), the copy says so
    // and keeps its program, and never offers the set-up in its place.
    void revisionWithoutTheSharesProgramOffersNoSetUp()
    {
        writeFile(net() + "Setup/Setup.exe", "a set-up");
        writeFile(net() + "Marvolan.aside", "the installation's program, renamed");
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        QCOMPARE(runHandOff(0), -1);
        QVERIFY(started().isEmpty());
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text,
                 "Marvolan cannot be updated: the program file " + net() +
                     "Marvolan of the shared installation is missing or is not a file.\n\nThis "
                     "copy keeps its own program. Ask the administrator to run the server update "
                     "again.\n\n" +
                     kClosing);
        QCOMPARE(shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
    }

    // The start names what the updater would refuse, having walked to the share as the updater does: a share
    // named through a link in a folder every member may write is refused there, and the copy keeps running
    // its program instead of being promised an update.
    void startRefusesAShareTheUpdaterWouldRefuse()
    {
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString team = place.path() + "/team";
        const QString own = place.path() + "/members-own/";
        QVERIFY(QDir().mkpath(team) && QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, gid_t(-1)), 0);
        QVERIFY(QFile::link(own, team + "/share"));
        writeFile(own + "Marvolan", "a member's program");
        QVERIFY(setOwnerAndMode(own + "Marvolan", 65534, 0755));
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = team + "/share/";
        QCOMPARE(runHandOff(0), -1);
        QVERIFY(started().isEmpty());
        QVERIFY(!QFileInfo::exists(fx.path("Marvolan.dat")));
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, "Marvolan cannot be updated: the program file " + team +
                                    "/share/Marvolan of the shared installation is not installed ('" + team +
                                    "' may be written by others than root and its owner: nothing below it is "
                                    "used).\n\nThis copy keeps its own program. Ask the administrator to run "
                                    "the server update again.\n\n" +
                                    kClosing);
    }

    // On a server database the hand-off looks in the server installation's folder, never under the
    // server's name: the start-up keeps that folder as the network directory.
    void serverDatabaseHandsOffFromTheInstallationFolder()
    {
        writeFile(net() + "Setup/Setup.exe", "x");
        writeFile(fx.path("UpdApp.exe"), "updater");
        SaveSetting(gstrEXEName, "Directories", "NDIR", net());
        const QString connect = ConnectionString(5, "marvolan", "pw", "127.0.0.1:45372", "marvolan", "MySQL");
        QCOMPARE(TestDatabase::openControl(fx, 5, connect), 0);
        gstrDBConnect = connect;
        glngProviderIndex = 5;
        SaveINIValues();
        QCOMPARE(gstrNetworkDir, net());
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        QCOMPARE(runHandOff(-1), int(ExitCause::UpdateHandOff));
        QCOMPARE(started(), QStringList{net() + "Setup/Setup.exe"});
    }

    void noSetupProgram()
    {
        writeFile(net() + "Marvolan", "new");
        gstrNetworkDir = net(); // no updater in the program directory
        QCOMPARE(runHandOff(0), -1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text,
                 "Unable to locate the Setup Installation file at '" + net() +
                     "Setup/Setup.exe'.\nA full installation must be done manually.");
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Information);
        QVERIFY(started().isEmpty());
    }

    void unreadableNetworkDirectory()
    {
        makeNetworkDir();
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        // Tests run as root: the denial is injected.
        modUpdate::setAccessCheck([this](const QString& path, int) {
            return QDir::cleanPath(path) == QDir::cleanPath(net()) ? EACCES : 0;
        });
        QCOMPARE(runHandOff(0), int(ExitCause::UnexpectedError));
        QVERIFY(fx.fakes.messages->anyContains("Unexpected Error in UpdateApplication"));
        QVERIFY(started().isEmpty());
    }

    // A program file of the share the updater would refuse is named to the user, and the program is not
    // handed to the updater: the copy keeps its own program.
    void updaterRouteRefusesWhatTheUpdaterWould_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("owner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("why");
        QTest::newRow("another member's program")
            << "Marvolan" << 65534u << 0755u
            << "it belongs to account 65534, not to the installation's owner (0) or root";
        QTest::newRow("a library others may write")
            << "libtwo.so" << 0u << 0666u << "others may write it (mode 0666)";
    }
    void updaterRouteRefusesWhatTheUpdaterWould()
    {
        QFETCH(QString, name);
        QFETCH(uint, owner);
        QFETCH(uint, mode);
        QFETCH(QString, why);
        makeNetworkDir();
        QVERIFY(setOwnerAndMode(net() + name, uid_t(owner), mode_t(mode)));
        writeFile(fx.path("UpdApp.exe"), "updater");
        gstrNetworkDir = net();
        QCOMPARE(runHandOff(0), -1);
        QVERIFY(started().isEmpty());
        QVERIFY(!QFileInfo::exists(fx.path("Marvolan.dat")));
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, "Marvolan cannot be updated: the program file " + net() + name +
                                    " of the shared installation is not installed (" + why +
                                    ").\n\nThis copy keeps its own program. Ask the administrator to run the "
                                    "server update again.\n\n" +
                                    kClosing);
    }

    // The outside updater waits while the program's copy holds its lock, then replaces each listed file
    // by rename, keeping the replaced file's mode, and logs each copy.
    void updaterReplacesFilesOnceTheProgramHasEnded()
    {
        const QString dir = fx.programDir();
        QProcess program;
        startProgramWithUpdater(program);
        writeFile(net() + "Marvolan", "new program");
        writeFile(net() + "libone.so", "new library");
        writeFile(dir + "libone.so", "old library");
        QFile::setPermissions(dir + "libone.so", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        writeFile(net() + "Marvolan.CFG", "the share's settings");
        writeFile(dir + "Marvolan.CFG", "this copy's settings");
        writeFile(dir + "Marvolan.dat", (net() + "Marvolan, " + dir + "Marvolan\r\n" + net() + "libone.so, " +
                                         dir + "libone.so\r\n" + net() + "libone.so, /tmp/elsewhere.so\r\n" +
                                         net() + "Marvolan.CFG, " + dir + "Marvolan.CFG\r\n")
                                            .toUtf8());

        QProcess updater;
        updater.start(dir + "UpdApp.exe", {"--wait-ms", "20000"});
        QVERIFY(updater.waitForStarted());
        QVERIFY(!updater.waitForFinished(1000)); // still waiting for the program
        QCOMPARE(readText(dir + "libone.so"), QString("old library"));
        program.terminate();
        QVERIFY(program.waitForFinished(5000));
        QVERIFY(updater.waitForFinished(20000));
        QCOMPARE(updater.exitCode(), 1); // the line pointing out of the folder is skipped
        QCOMPARE(readText(dir + "Marvolan"), QString("new program"));
        QCOMPARE(readText(dir + "libone.so"), QString("new library"));
        QCOMPARE(QFileInfo(dir + "libone.so").permissions() & 0x7077, // owner, group, others
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        QVERIFY(QFileInfo(dir + "Marvolan").isExecutable());
        QVERIFY(!QFileInfo::exists("/tmp/elsewhere.so"));
        // Even a list that names it never replaces the copy's own control database (nor its log).
        QCOMPARE(readText(dir + "Marvolan.CFG"), QString("this copy's settings"));
        QVERIFY(readText(dir + "Marvolan.log").contains("running in"));
        const QString log = readText(dir + "UpdApp.log");
        QVERIFY(log.contains("Copied " + net() + "Marvolan to " + dir + "Marvolan\n"));
        QVERIFY(log.contains("Copied " + net() + "libone.so to " + dir + "libone.so\n"));
        QVERIFY(log.contains("Skipped: " + net() + "libone.so, /tmp/elsewhere.so"));
        QVERIFY(QDir(dir).entryList({"*.updapp-new"}).isEmpty());
    }

    // Whatever the list says, the updater writes no data file: the client's own database, its backups and
    // journal stay, and a database of the share under a program file's name is not copied either.
    void updaterNeverCopiesData()
    {
        const QString dir = fx.programDir();
        QProcess program;
        startProgramWithUpdater(program);
        const QByteArray sqlite("SQLite format 3\0 the share's incidents", 39);
        const QStringList data{"MarvolanDB.mdb", "MarvolanDB.mdb-journal", "MX20260101.MDB",
                               "Marvolan.pdf",   "MarvolanDB.mdb-writers", "MarvolanDB.ldb"};
        QByteArray list = (net() + "libone.so, " + dir + "libone.so\r\n").toUtf8();
        for (const QString& name : data) {
            writeFile(net() + name, sqlite);
            writeFile(dir + name, "this client's own");
            list += (net() + name + ", " + dir + name + "\r\n").toUtf8();
        }
        writeFile(net() + "libone.so", "new library");
        writeFile(net() + "disguised.so", sqlite);
        list += (net() + "disguised.so, " + dir + "libtwo.so\r\n").toUtf8();
        writeFile(dir + "Marvolan.dat", list);
        program.terminate();
        QVERIFY(program.waitForFinished(5000));

        QProcess updater;
        updater.start(dir + "UpdApp.exe", {"--wait-ms", "20000"});
        QVERIFY(updater.waitForFinished(20000));
        QCOMPARE(updater.exitCode(), 0);
        QCOMPARE(readText(dir + "libone.so"), QString("new library"));
        for (const QString& name : data)
            QCOMPARE(readText(dir + name), QString("this client's own"));
        QVERIFY(!QFileInfo::exists(dir + "libtwo.so"));
        const QString log = readText(dir + "UpdApp.log");
        QVERIFY2(log.contains("Kept this copy's own data: " + dir + "MarvolanDB.mdb"), qPrintable(log));
    }

    // Entries planted in the share by anyone who can write it: the list names none of them, and the updater,
    // handed a list that names them (the share changed after the list was made), copies none, never
    // blocks, and changes nothing outside the client; a program file of the share reaches the client only
    // when no planted entry was refused.
    void plantedShareEntriesReachNoClient_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("link to the share's database") << "readme.chm"
                                                      << "link:db" << 1;
        QTest::newRow("link to a private file") << "shadow.jpg"
                                                << "link:secret" << 1;
        QTest::newRow("link to the client's own database") << "own.so"
                                                           << "link:client" << 1;
        QTest::newRow("dangling link") << "gone.so"
                                       << "link:nowhere" << 1;
        QTest::newRow("folder link") << "plugins.so"
                                     << "link:dir" << 1;
        QTest::newRow("FIFO") << "pipe.so"
                              << "fifo" << 1;
        QTest::newRow("hard link") << "hard.jpg"
                                   << "hard:secret" << 1;
        QTest::newRow("oversized file") << "big.so"
                                        << "sparse" << 4;
        QTest::newRow("a zipped backup") << "MX20260101.zip"
                                         << "data" << 0;
        QTest::newRow("an export") << "export.csv"
                                   << "data" << 0;
    }
    void plantedShareEntriesReachNoClient()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, exitCode);
        const QString dir = fx.programDir();
        const QString outside = fx.path("outside/");
        writeFile(outside + "secret", "secret");
        QVERIFY(QFile::setPermissions(outside + "secret", QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(QDir().mkpath(outside + "dir"));
        writeFile(net() + "Marvolan", "new program");
        writeFile(net() + "libone.so", "new library");
        writeFile(net() + "MarvolanDB.mdb", QByteArray("SQLite format 3\0 the share's incidents", 39));
        writeFile(dir + "MarvolanDB.mdb", QByteArray("SQLite format 3\0 this client's incidents", 40));
        writeFile(dir + "libone.so", "old library");
        QVERIFY(QFile::copy(UPDAPP, dir + "UpdApp.exe"));
        const QByteArray planted = QFile::encodeName(net() + name);
        const QMap<QString, QString> targets{{"db", net() + "MarvolanDB.mdb"},
                                             {"secret", outside + "secret"},
                                             {"client", dir + "MarvolanDB.mdb"},
                                             {"nowhere", outside + "made"},
                                             {"dir", outside + "dir"}};
        if (kind.startsWith("link:"))
            QCOMPARE(::symlink(QFile::encodeName(targets[kind.mid(5)]).constData(), planted.constData()), 0);
        else if (kind == "hard:secret")
            QCOMPARE(::link(QFile::encodeName(outside + "secret").constData(), planted.constData()), 0);
        else if (kind == "fifo")
            QCOMPARE(::mkfifo(planted.constData(), 0666), 0);
        else if (kind == "sparse")
            QCOMPARE(::truncate((writeFile(net() + name, "x"), planted.constData()), qint64(1) << 40), 0);
        else
            writeFile(net() + name, "rows of the share");
        const auto head = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.read(64) : QByteArray();
        };
        const auto files = [&head](const QString& folder) {
            QStringList out;
            QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                struct stat st
                {
                };
                ::lstat(QFile::encodeName(path).constData(), &st);
                // A pipe is never opened: reading it would wait for a writer.
                out << path + " " + QString::number(st.st_mode, 8) + " " +
                           (S_ISREG(st.st_mode) ? head(path) : QByteArray());
            }
            out.sort();
            return out;
        };
        const QStringList outsideBefore = files(outside);
        const QStringList shareBefore = files(net());

        gstrDBConnect = DatabaseSetup::sqliteConnectString(dir + "MarvolanDB.mdb");
        gstrNetworkDir = net();
        QCOMPARE(runHandOff(0), int(ExitCause::UpdateHandOff));
        QByteArray list = readText(dir + "Marvolan.dat").toUtf8();
        // A program file too large for the client is the updater's to refuse, before it copies anything.
        QVERIFY2(list.contains(name.toUtf8()) == (kind == "sparse"), list.constData());
        QVERIFY(list.contains((net() + "libone.so, ").toUtf8()));

        // The share changed after the list was made: the updater meets the entry all the same.
        list += (net() + name + ", " + dir + name + "\r\n").toUtf8();
        writeFile(dir + "Marvolan.dat", list);
        QProcess updater;
        updater.start(dir + "UpdApp.exe", {"--wait-ms", "5000"});
        QVERIFY(updater.waitForFinished(30000));
        QCOMPARE(updater.exitCode(), exitCode);
        QVERIFY2(!QFileInfo::exists(dir + name) && !ShareFiles::isLink(dir + name),
                 qPrintable(readText(dir + "UpdApp.log")));
        QCOMPARE(readText(dir + "MarvolanDB.mdb").mid(16), QString(" this client's incidents"));
        // Nothing is copied when the update does not fit, nor when one of its files is refused: the copy
        // keeps its own program, and the log names the file.
        QCOMPARE(readText(dir + "libone.so"), QString(exitCode == 0 ? "new library" : "old library"));
        QCOMPARE(QFileInfo::exists(dir + "Marvolan"), exitCode == 0);
        if (exitCode == 1)
            QVERIFY2(readText(dir + "UpdApp.log").contains("Refused " + net() + name + ": "),
                     qPrintable(readText(dir + "UpdApp.log")));
        QCOMPARE(QDir(dir).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(files(outside), outsideBefore);
        QCOMPARE(files(net()), shareBefore);
    }

    // The free space is checked against all the files together: each fits alone, not all of them.
    void updaterFreeSpaceCountsEveryFile_data()
    {
        QTest::addColumn<int>("free");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("each fits, not all") << 1000 << 4;
        QTest::newRow("all fit") << 1800 << 0;
    }
    void updaterFreeSpaceCountsEveryFile()
    {
        QFETCH(int, free);
        QFETCH(int, exitCode);
        writeFile(fx.path("Marvolan.dat"), threeFileUpdate());
        QCOMPARE(runUpdater({"--wait-ms", "5000", "--free-bytes", QString::number(free)}), exitCode);
        if (exitCode == 4) {
            expectOldFiles();
            QVERIFY(
                readText(fx.path("UpdApp.log")).contains("The update needs 1800 bytes but 1000 are free"));
        } else {
            QCOMPARE(readText(fx.path("libone.so")), QString(600, 'n'));
        }
    }

    // A copy that fails as it is written (the file size limit here) ends with exit code 1, and every file
    // already replaced is put back: no half-done update.
    void updaterFailingCopyPutsEveryFileBack()
    {
        QByteArray list = threeFileUpdate();
        writeFile(net() + "libbig.so", QByteArray(300000, 'b'));
        writeFile(fx.path("libbig.so"), "old libbig.so");
        list += (net() + "libbig.so, " + fx.path("libbig.so") + "\r\n").toUtf8();
        writeFile(fx.path("Marvolan.dat"), list);
        const int code = runUpdater({"--wait-ms", "5000"}, [] {
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit
            {
                100000, 100000
            };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        QCOMPARE(code, 1);
        expectOldFiles();
        QCOMPARE(readText(fx.path("libbig.so")), QString("old libbig.so"));
        const QString log = readText(fx.path("UpdApp.log"));
        QVERIFY2(log.contains("Unable to copy " + net() + "libbig.so") && log.contains("File too large"),
                 qPrintable(log));
        QVERIFY(!log.contains("Copied "));
    }

    // A share file that grows while the updater copies it is never copied past the size that was checked:
    // the update is refused and every file put back.
    void updaterRefusesAFileGrowingWhileCopied()
    {
        QByteArray list = threeFileUpdate();
        // Copied first and large enough to take a while: the growing file has grown by the time it is copied.
        writeFile(net() + "libfirst.so", QByteArray(32 << 20, 'f'));
        writeFile(fx.path("libfirst.so"), "old libfirst.so");
        writeFile(net() + "libgrow.so", QByteArray(1 << 20, 'g'));
        writeFile(fx.path("libgrow.so"), "old libgrow.so");
        list = (net() + "libfirst.so, " + fx.path("libfirst.so") + "\r\n").toUtf8() + list +
               (net() + "libgrow.so, " + fx.path("libgrow.so") + "\r\n").toUtf8();
        writeFile(fx.path("Marvolan.dat"), list);
        std::atomic<bool> stop{false};
        std::thread grower([&] {
            QFile f(net() + "libgrow.so");
            if (!f.open(QIODevice::Append))
                return;
            const QByteArray chunk(4096, 'g');
            // At most 256 MB, whatever happens.
            for (int i = 0; i < 65536 && !stop; ++i) {
                f.write(chunk);
                f.flush();
                QThread::usleep(200);
            }
        });
        const int code = runUpdater({"--wait-ms", "5000"});
        stop = true;
        grower.join();
        QCOMPARE(code, 1);
        expectOldFiles();
        QCOMPARE(readText(fx.path("libgrow.so")), QString("old libgrow.so"));
        QCOMPARE(readText(fx.path("libfirst.so")), QString("old libfirst.so"));
        const QString log = readText(fx.path("UpdApp.log"));
        QVERIFY2(log.contains("the file grew while it was copied"), qPrintable(log));
    }

    // Each data check of the updater on its own: by content (a database under a program file's name) and
    // by name (a program file listed under another name).
    void updaterDataChecksEachAlone_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("told");
        QTest::newRow("a database under a program file's name")
            << "libdata.so" << QByteArray("SQLite format 3\0 the share's incidents", 39) << "libdata.so"
            << "A data file of the share, left out: ";
        QTest::newRow("a program file under another name")
            << "libone.so" << QByteArray("a library") << "libtwo.so"
            << "Not a program file, left out: ";
    }
    void updaterDataChecksEachAlone()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, content);
        QFETCH(QString, target);
        QFETCH(QString, told);
        writeFile(net() + source, content);
        writeFile(net() + "Marvolan", "new program");
        writeFile(fx.path("Marvolan.dat"), (net() + "Marvolan, " + fx.path("Marvolan") + "\r\n" + net() +
                                            source + ", " + fx.path(target) + "\r\n")
                                               .toUtf8());
        QCOMPARE(runUpdater({"--wait-ms", "5000"}), 0);
        QCOMPARE(readText(fx.path("Marvolan")), QString("new program"));
        QVERIFY(!QFileInfo::exists(fx.path(target)));
        QVERIFY2(readText(fx.path("UpdApp.log")).contains(told + net() + source),
                 qPrintable(readText(fx.path("UpdApp.log"))));
    }

    // A program file of the share is installed only when it belongs to root or to the share's owner (the
    // account that makes the installation and its updates) and no one else may write it; otherwise the
    // whole update is refused, naming the file, and the copy keeps its own program.
    void updaterInstallsOnlyTheInstallationsProgramFiles_data()
    {
        QTest::addColumn<uint>("fileOwner");
        QTest::addColumn<uint>("shareOwner");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("root's") << 0u << 0u << 0755u << "";
        QTest::newRow("the share owner's") << 65534u << 65534u << 0755u << "";
        QTest::newRow("root's in a member's share") << 0u << 65534u << 0644u << "";
        QTest::newRow("another member's") << 65534u << 0u << 0755u << "it belongs to account 65534";
        QTest::newRow("group-writable") << 0u << 0u << 0775u << "others may write it (mode 0775)";
        QTest::newRow("writable by all") << 65534u << 65534u << 0757u << "others may write it (mode 0757)";
    }
    void updaterInstallsOnlyTheInstallationsProgramFiles()
    {
        QFETCH(uint, fileOwner);
        QFETCH(uint, shareOwner);
        QFETCH(uint, mode);
        QFETCH(QString, refusal);
        const QString dir = fx.programDir();
        writeFile(net() + "Marvolan", "the share's program");
        writeFile(net() + "libone.so", "new library");
        QVERIFY(setOwnerAndMode(net() + "Marvolan", uid_t(fileOwner), mode_t(mode)));
        QCOMPARE(::chown(QFile::encodeName(net()).constData(), uid_t(shareOwner), gid_t(-1)), 0);
        writeFile(dir + "Marvolan", "old program");
        writeFile(dir + "libone.so", "old library");
        writeFile(dir + "Marvolan.dat", (net() + "libone.so, " + dir + "libone.so\r\n" + net() +
                                         "Marvolan, " + dir + "Marvolan\r\n")
                                            .toUtf8());
        const int code = runUpdater({"--wait-ms", "5000"});
        const QString log = readText(dir + "UpdApp.log");
        if (refusal.isEmpty()) {
            QCOMPARE(code, 0);
            QCOMPARE(readText(dir + "Marvolan"), QString("the share's program"));
            QCOMPARE(readText(dir + "libone.so"), QString("new library"));
        } else {
            QCOMPARE(code, 1);
            QCOMPARE(readText(dir + "Marvolan"), QString("old program"));
            QCOMPARE(readText(dir + "libone.so"), QString("old library"));
            QVERIFY2(log.contains("Refused " + net() + "Marvolan: " + refusal), qPrintable(log));
            QVERIFY(log.contains("nothing was replaced, this copy keeps its own program"));
            QVERIFY(!log.contains("Copied "));
        }
        QCOMPARE(leftovers(), QStringList());
    }

    // A share folder named through a link in a folder every member may write: a member can point it at a
    // folder of their own, whose owner then vouches for their program. The updater reaches a folder from /
    // by handles and refuses one below such a folder.
    void updaterRefusesAFolderReachedThroughAWritableFolder()
    {
        const QString dir = fx.programDir();
        QTemporaryDir place;
        QVERIFY(place.isValid());
        const QString team = place.path() + "/team";
        const QString own = place.path() + "/members-own";
        QVERIFY(QDir().mkpath(team) && QDir().mkpath(own));
        QCOMPARE(::chmod(QFile::encodeName(team).constData(), 0777), 0);
        QCOMPARE(::chown(QFile::encodeName(own).constData(), 65534, gid_t(-1)), 0);
        QVERIFY(QFile::link(own, team + "/share"));
        writeFile(own + "/Marvolan", "a member's program");
        QVERIFY(setOwnerAndMode(own + "/Marvolan", 65534, 0755));
        writeFile(dir + "Marvolan", "old program");
        writeFile(dir + "Marvolan.dat", (team + "/share/Marvolan, " + dir + "Marvolan\r\n").toUtf8());
        QCOMPARE(runUpdater({"--wait-ms", "5000"}), 1);
        QCOMPARE(readText(dir + "Marvolan"), QString("old program"));
        const QString log = readText(dir + "UpdApp.log");
        QVERIFY2(log.contains("Refused " + team + "/share/Marvolan: ") && log.contains(team),
                 qPrintable(log));
        QCOMPARE(leftovers(), QStringList());
    }

    // The owner and mode are those of the file opened and copied: a member's program opened by the updater
    // and swapped for the installation's own (renamed over it, as anyone who can write the share may) before
    // the check is still refused, and never copied.
    void updaterChecksTheFileItCopies()
    {
        const QString dir = fx.programDir();
        writeFile(net() + "Marvolan", "a member's program");
        QVERIFY(setOwnerAndMode(net() + "Marvolan", 65534, 0755));
        writeFile(net() + ".installed", "the installation's program");
        QVERIFY(setOwnerAndMode(net() + ".installed", 0, 0755));
        writeFile(dir + "Marvolan", "old program");
        writeFile(dir + "Marvolan.dat", (net() + "Marvolan, " + dir + "Marvolan\r\n").toUtf8());
        QVERIFY(QFile::copy(UPDAPP, dir + "UpdApp.exe"));
        QProcess updater;
        // Step 1 is the check of the first file, taken once the file is open.
        updater.start(dir + "UpdApp.exe", {"--wait-ms", "5000", "--stop-at", "1"});
        QVERIFY(updater.waitForStarted());
        const QString stat = QStringLiteral("/proc/%1/stat").arg(updater.processId());
        const auto stopped = [&stat] {
            const QString text = readText(stat);
            return text.mid(text.lastIndexOf(')') + 2, 1) == "T";
        };
        QTRY_VERIFY_WITH_TIMEOUT(stopped(), 30000);
        QCOMPARE(::rename(QFile::encodeName(net() + ".installed").constData(),
                          QFile::encodeName(net() + "Marvolan").constData()),
                 0);
        QCOMPARE(::kill(pid_t(updater.processId()), SIGCONT), 0);
        QVERIFY(updater.waitForFinished(30000));
        QCOMPARE(updater.exitCode(), 1);
        QCOMPARE(readText(dir + "Marvolan"), QString("old program"));
        QVERIFY2(readText(dir + "UpdApp.log")
                     .contains("Refused " + net() + "Marvolan: it belongs to account 65534"),
                 qPrintable(readText(dir + "UpdApp.log")));
    }

    // An updater killed at any step of an update (or of putting one back) leaves a folder that the next run
    // brings to one version, the old one whole or the new one whole, with nothing left beside it.
    void updaterKilledAtAnyStepLeavesOneVersion_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("an update") << "" << QStringList{"check", "write", "journal", "aside",
                                                        "place", "drop",  "end"};
        QTest::newRow("an update being put back")
            << "place Marvolan" << QStringList{"aside", "place", "undo", "restore", "remove", "end"};
    }
    void updaterKilledAtAnyStepLeavesOneVersion()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, kinds);
        const QString dir = fx.programDir();
        prepareFourFileUpdate();
        const Run whole = runUpdaterSteps({"--fail-at", "0"});
        QCOMPARE(whole.code, 0);
        const QString failAt = QString::number(stepNumber(whole.steps, failing));
        prepareFourFileUpdate();
        const Run listed = runUpdaterSteps({"--fail-at", failAt});
        QCOMPARE(listed.code, failing.isEmpty() ? 0 : 1);
        QStringList killedAt;
        for (int n = 1; n <= listed.steps.size(); ++n) {
            prepareFourFileUpdate();
            const Run killed = runUpdaterSteps({"--fail-at", failAt, "--kill-at", QString::number(n)});
            QCOMPARE(killed.code, 128);
            QCOMPARE(killed.steps.size(), n);
            killedAt << killed.steps.last().section(' ', 0, 0);
            // The next run, with no list to take: only what the killed one left.
            QVERIFY(QFile::remove(dir + "Marvolan.dat"));
            QCOMPARE(runUpdater({"--wait-ms", "5000"}), 2);
            const QString held = versionHeld();
            QVERIFY2(held == "old" || held == "new", qPrintable(killed.steps.last() + ": " + held));
            QVERIFY2(leftovers().isEmpty(), qPrintable(killed.steps.last() + ": " + leftovers().join(", ")));
            // Once the journal says the update is being put back, it is put back.
            if (!failing.isEmpty() && n > stepNumber(listed.steps, "undo"))
                QVERIFY2(held == "old", qPrintable(killed.steps.last()));
        }
        for (const QString& kind : kinds)
            QVERIFY2(killedAt.contains(kind), qPrintable(kind + " not among " + killedAt.join(", ")));
    }

    // A step of the update that fails (injected): before the rename phase nothing was replaced; in it every
    // file placed so far is put back, the program file, a library and a file the copy did not have among
    // them. The log says what happened and never that a file was copied.
    void updaterFailingStepPutsEveryFileBack()
    {
        const QString dir = fx.programDir();
        prepareFourFileUpdate();
        const Run whole = runUpdaterSteps({"--fail-at", "0"});
        QCOMPARE(whole.code, 0);
        QCOMPARE(
            whole.steps.filter(QRegularExpression("^place ")),
            QStringList({"place libone.so", "place Marvolan Help.chm", "place libnew.so", "place Marvolan"}));
        QStringList failed;
        for (int n = 1; n <= whole.steps.size(); ++n) {
            const QString step = whole.steps[n - 1];
            const QString kind = step.section(' ', 0, 0);
            if (!QStringList{"check", "write", "journal", "aside", "place"}.contains(kind))
                continue;
            prepareFourFileUpdate();
            const Run run = runUpdaterSteps({"--fail-at", QString::number(n)});
            QCOMPARE(run.code, 1);
            QVERIFY2(versionHeld() == "old", qPrintable(step + ": " + versionHeld()));
            QVERIFY2(leftovers().isEmpty(), qPrintable(step + ": " + leftovers().join(", ")));
            const QString log = readText(dir + "UpdApp.log");
            QVERIFY2(!log.contains("Copied "), qPrintable(step + ":\n" + log));
            const bool renaming = kind == "aside" || kind == "place";
            QVERIFY2(log.contains(renaming ? "putting every file back" : "nothing was replaced"),
                     qPrintable(step + ":\n" + log));
            QVERIFY2(log.contains("Every file was put back") == renaming, qPrintable(step + ":\n" + log));
            failed << step;
        }
        QVERIFY(failed.contains("place Marvolan"));
    }

    // A file that cannot be put back is named, the log never says that every file was, and the next run
    // puts it back.
    void updaterTellsWhatItCouldNotPutBack()
    {
        const QString dir = fx.programDir();
        prepareFourFileUpdate();
        const Run whole = runUpdaterSteps({"--fail-at", "0"});
        const QString failAt = QString::number(stepNumber(whole.steps, "place Marvolan"));
        prepareFourFileUpdate();
        const Run undone = runUpdaterSteps({"--fail-at", failAt});
        const int restore = stepNumber(undone.steps, "restore libone.so");
        QVERIFY(restore > 0);
        prepareFourFileUpdate();
        const Run run = runUpdaterSteps({"--fail-at", failAt + "," + QString::number(restore)});
        QCOMPARE(run.code, 1);
        QString log = readText(dir + "UpdApp.log");
        QVERIFY2(log.contains("Unable to put back " + dir + "libone.so: "), qPrintable(log));
        QVERIFY2(log.contains("Not put back: " + dir + "libone.so;"), qPrintable(log));
        QVERIFY(!log.contains("Every file was put back"));
        QCOMPARE(readText(dir + "libone.so"), QString(600, 'n'));
        QCOMPARE(readText(dir + "Marvolan"), QString("old Marvolan"));
        QVERIFY(QFileInfo::exists(dir + "UpdApp.journal"));
        // The next run finishes putting it back before anything else.
        QCOMPARE(runUpdater({"--wait-ms", "5000"}), 0);
        log = readText(dir + "UpdApp.log");
        QVERIFY2(log.count("Every file was put back") == 1, qPrintable(log));
        QCOMPARE(versionHeld(), QString("new"));
        QCOMPARE(leftovers(), QStringList());
    }

    // The program's next start, before anything else, does what the updater's next run would: an update
    // cut short is finished (or, once it was being put back, undone) and nothing is left beside it.
    void programStartFinishesAnInterruptedUpdate_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("killedAt");
        QTest::addColumn<QString>("held");
        QTest::newRow("killed between renames") << ""
                                                << "place libnew.so"
                                                << "new";
        QTest::newRow("killed once all were in") << ""
                                                 << "end"
                                                 << "new";
        QTest::newRow("killed while put back") << "place Marvolan"
                                               << "restore libone.so"
                                               << "old";
    }
    void programStartFinishesAnInterruptedUpdate()
    {
        QFETCH(QString, failing);
        QFETCH(QString, killedAt);
        QFETCH(QString, held);
        const QString dir = fx.programDir();
        prepareFourFileUpdate();
        const QString failAt =
            QString::number(stepNumber(runUpdaterSteps({"--fail-at", "0"}).steps, failing));
        prepareFourFileUpdate();
        const QStringList steps = runUpdaterSteps({"--fail-at", failAt}).steps;
        prepareFourFileUpdate();
        const Run killed =
            runUpdaterSteps({"--fail-at", failAt, "--kill-at", QString::number(stepNumber(steps, killedAt))});
        QCOMPARE(killed.code, 128);
        QVERIFY(!leftovers().isEmpty());
        SetAppGlobalsFor(dir + "Marvolan");
        QCOMPARE(versionHeld(), held);
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(readText(dir + "UpdApp.log").contains("An update was cut short"));
    }

    // A program file of the share with set-user and set-group bits reaches the client without them.
    void updaterDropsSetUserBits()
    {
        writeFile(net() + "libsuid.so", "library");
        QCOMPARE(::chmod(QFile::encodeName(net() + "libsuid.so").constData(), 06755), 0);
        writeFile(fx.path("Marvolan.dat"),
                  (net() + "libsuid.so, " + fx.path("libsuid.so") + "\r\n").toUtf8());
        QCOMPARE(runUpdater({"--wait-ms", "5000"}), 0);
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(fx.path("libsuid.so")).constData(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));
    }

    // The whole run is bounded: an updater stuck after it took the lock (here on a list that is a pipe
    // nobody writes) ends by itself and frees the program's lock.
    void updaterRunIsBounded()
    {
        QCOMPARE(::mkfifo(QFile::encodeName(fx.path("Marvolan.dat")).constData(), 0600), 0);
        QElapsedTimer took;
        took.start();
        QCOMPARE(runUpdater({"--wait-ms", "100", "--bound-s", "1"}), 128);
        QVERIFY(took.elapsed() < 30000);
    }

    void updaterGivesUpWhileTheProgramRuns()
    {
        const QString dir = fx.programDir();
        QProcess program;
        startProgramWithUpdater(program);
        writeFile(net() + "libone.so", "new library");
        writeFile(dir + "libone.so", "old library");
        writeFile(dir + "Marvolan.dat", (net() + "libone.so, " + dir + "libone.so\r\n").toUtf8());
        QProcess updater;
        updater.start(dir + "UpdApp.exe", {"--wait-ms", "500"});
        QVERIFY(updater.waitForFinished(10000));
        program.terminate();
        program.waitForFinished(5000);
        QCOMPARE(updater.exitCode(), 3);
        QCOMPARE(readText(dir + "libone.so"), QString("old library"));
        QVERIFY(readText(dir + "UpdApp.log").contains("The program is still running: nothing was replaced"));
    }
};

MARVOLAN_TEST_MAIN(TestUpdateHandoff)
#include "test_update_handoff.moc"
