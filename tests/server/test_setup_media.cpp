/*
 * Tests the copying of an installation medium to the server share: listing the medium, reading the
 * disk count from Layout.bin, copying every disk into the share's Setup folder, then copying the
 * program files into the share itself. Each test builds its own medium and program folder inside
 * the fixture, and init points the globals at them. Most tests call CreateFleList, then
 * DetermineDiskCount, then CopyDiskFiles, in that order. Message boxes are answered from the
 * fixture's fake answer queue, and status lines are collected through the status hook. cleanup
 * puts back the default file copier and free-space reader that some tests replace.
 */
#include "server/SetupMediaCopy.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "data/modDatabase.h"
#include "reports/ReportTestSupport.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QDir>
#include <QStorageInfo>

#include <QDirIterator>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

class TestSetupMedia : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Status lines in the order the copy reported them; init clears them for each test.
    QStringList statuses;

    // The medium's path holds a space and a non-ASCII letter. Both paths end in a slash, so names
    // are appended directly.
    QString medium() const { return fx.path("Medium Ü/"); }
    QString share() const { return fx.path("share/"); }

    // A three-disk medium: disk 1 with setup.exe, Layout.bin, DATA1.CAB and nested folders.
    void buildMedium(const QByteArray& layout = QByteArray("hdr\0DATA1.CAB\0DATA2.CAB\0DATA3.CAB\0", 35))
    {
        QVERIFY(ServerFiles::write(medium() + "setup.exe", "MZ setup"));
        // The default layout is built with an explicit length because the literal holds NUL bytes,
        // and a QByteArray made from a plain char pointer would stop at the first one. Its last
        // DATA entry names disk 3, giving a three-disk medium.
        QVERIFY(ServerFiles::write(medium() + "Layout.bin", layout));
        // 70,000 bytes: larger than the 40,000-byte file size limit in the part-way failure test.
        // With the 40,000-byte DATA2.CAB it exceeds the 100,000 bytes of free space one test
        // fakes.
        QVERIFY(ServerFiles::write(medium() + "DATA1.CAB", QByteArray(70000, 'c')));
        QVERIFY(ServerFiles::write(medium() + "Sub Dir/read.me", "read me"));
        QVERIFY(ServerFiles::write(medium() + "Sub Dir/Deep/nested.txt", "nested"));
        // An empty folder, so the copy must create folders that hold no file.
        QVERIFY(QDir().mkpath(medium() + "Empty"));
        // Owner-read-only on the medium; the new-installation test checks that the copy on the
        // share is writable by its owner.
        QVERIFY(QFile::setPermissions(medium() + "Sub Dir/read.me", QFileDevice::ReadOwner));
    }
    // The program directory: the program file, its helpers, a picture, the database and other files.
    void buildProgramDir()
    {
        // The program file carries the application title, and its exec bit is checked on the
        // share's copy.
        QVERIFY(ServerFiles::write(fx.path("Marvolan"), "ELF program"));
        QVERIFY(QFile::setPermissions(fx.path("Marvolan"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        QVERIFY(ServerFiles::write(fx.path("UpdApp.exe"), "updater"));
        QVERIFY(ServerFiles::write(fx.path("libhelper.so.1"), "lib"));
        QVERIFY(ServerFiles::write(fx.path("Logo.JPG"), "jpg"));
        // Not a program file, so it must never reach the share.
        QVERIFY(ServerFiles::write(fx.path("notes.txt"), "not a program file"));
        // A real SQLite file, so the share's copy can be opened as a database.
        QVERIFY(TestDatabase::createSqliteFile(fx.path("MarvolanDB.mdb")));
    }
    SetupMediaCopy::Hooks hooks()
    {
        SetupMediaCopy::Hooks h;
        // Only the status hook is set; it appends each status line to the test's list.
        h.status = [this](const QString& s) { statuses << s; };
        return h;
    }

private slots:
    void init()
    {
        fx.setUp();
        statuses.clear();
        // The copy reads the medium, the share, the program folder and the title from these
        // globals. The title appears in prompt box titles.
        gstrSourceDir = medium();
        gstrNetworkDir = share();
        gstrAppPath = fx.programDir();
        gstrAppTitle = "Marvolan";
        QVERIFY(QDir().mkpath(share()));
    }
    void cleanup()
    {
        // Empty functions restore the defaults, so a replaced copier or free-space reader cannot
        // leak into the next test.
        SetupMediaCopy::setFileCopier({});
        SetupMediaCopy::setFreeSpaceReader({});
        fx.tearDown();
    }

    // Every top-level entry is listed before Sub Dir's, and Sub Dir's before Deep's. The count
    // covers the five files as text.
    void listingIsBreadthFirst()
    {
        buildMedium();
        SetupMediaCopy copy;
        copy.CreateFleList(medium());
        QCOMPARE(copy.lstDirectories(),
                 QStringList({medium() + "Empty", medium() + "Sub Dir", medium() + "Sub Dir/Deep"}));
        QCOMPARE(copy.lstFiles(),
                 QStringList({medium() + "DATA1.CAB", medium() + "Layout.bin", medium() + "setup.exe",
                              medium() + "Sub Dir/read.me", medium() + "Sub Dir/Deep/nested.txt"}));
        QCOMPARE(copy.txtFileCount(), QString("5"));
    }

    // Folders are not counted. Listing a missing medium replaces the earlier listing with an empty
    // one and a count of "0".
    void countShowsFilesOnly()
    {
        QVERIFY(ServerFiles::write(medium() + "A/a.txt", "a"));
        QVERIFY(ServerFiles::write(medium() + "A/B/b.txt", "b"));
        SetupMediaCopy copy;
        copy.CreateFleList(medium());
        QCOMPARE(copy.txtFileCount(), QString("2"));
        copy.CreateFleList(fx.path("no such medium"));
        QCOMPARE(copy.lstFiles(), QStringList());
        QCOMPARE(copy.txtFileCount(), QString("0"));
    }

    // Rows with a successful count expect no message. A failing row expects a count of 0 and
    // exactly one message containing the problem text. In "last entry counts", DATA1, DATA2 and
    // data10 give 10. Case is ignored for both the file name and the DATA entries. 32,772 filler
    // bytes push the file past the 32,771-byte limit.
    void diskCount_data()
    {
        QTest::addColumn<QString>("layoutName");
        QTest::addColumn<QByteArray>("layout");
        QTest::addColumn<int>("disks");
        QTest::addColumn<QString>("problem");
        QTest::newRow("last entry counts")
            << "Layout.bin" << QByteArray("DATA1.CAB DATA2.CAB data10.cab") << 10 << "";
        QTest::newRow("any case of the name") << "LAYOUT.BIN" << QByteArray("x Data3.Cab y") << 3 << "";
        QTest::newRow("missing") << "" << QByteArray() << 0 << "has no Layout.bin";
        QTest::newRow("DATA without dot")
            << "Layout.bin" << QByteArray("DATA1.CAB DATA2") << 0 << "has no \".\"";
        QTest::newRow("DATA0") << "Layout.bin" << QByteArray("DATA0.CAB") << 0 << "counts no disk";
        QTest::newRow("no DATA") << "Layout.bin" << QByteArray("nothing here") << 0 << "names no DATA";
        QTest::newRow("too long") << "Layout.bin" << QByteArray(32772, 'x').append("DATA2.CAB") << 0
                                  << "longer than 32771 bytes";
    }
    void diskCount()
    {
        QFETCH(QString, layoutName);
        QFETCH(QByteArray, layout);
        QFETCH(int, disks);
        QFETCH(QString, problem);
        QVERIFY(QDir().mkpath(medium()));
        if (!layoutName.isEmpty())
            QVERIFY(ServerFiles::write(medium() + layoutName, layout));
        // The source folder is given without its trailing slash; the check after the count expects
        // DetermineDiskCount to have added it back.
        gstrSourceDir = medium().chopped(1);
        SetupMediaCopy copy(hooks());
        QCOMPARE(copy.DetermineDiskCount(), disks);
        QCOMPARE(gstrSourceDir, medium());
        // The first status is expected even when the count then fails.
        QCOMPARE(statuses.value(0), QString("Determining which files to copy..."));
        if (problem.isEmpty()) {
            QVERIFY(fx.fakes.messages->shown.isEmpty());
        } else {
            QCOMPARE(fx.fakes.messages->shown.size(), 1);
            QVERIFY2(fx.fakes.messages->shown[0].text.contains(problem),
                     qPrintable(fx.fakes.messages->shown[0].text));
        }
    }

    void newInstallationCopiesTheMediumAndTheProgram()
    {
        // A layout naming only DATA1.CAB gives one disk, so no disk prompt appears.
        buildMedium("DATA1.CAB");
        buildProgramDir();
        // A stale file on the share is replaced.
        QVERIFY(ServerFiles::write(share() + "UpdApp.exe", "old updater"));
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.DetermineDiskCount(), 1);
        // false selects a new installation. A complete run returns 0 and also leaves 0 in
        // gintAnswer.
        QCOMPARE(copy.CopyDiskFiles(false), 0);
        QCOMPARE(gintAnswer, 0);
        QVERIFY(fx.fakes.messages->shown.isEmpty());

        // Each medium file lands at its path relative to the medium, below the share's Setup
        // folder, with the same bytes.
        for (const QString& f : copy.lstFiles())
            QCOMPARE(ServerFiles::read(copy.setupTarget(f)), ServerFiles::read(f));
        QCOMPARE(copy.setupTarget(medium() + "Sub Dir/read.me"), share() + "Setup/Sub Dir/read.me");
        QVERIFY(QFileInfo(share() + "Setup/Empty").isDir());
        QVERIFY(QFileInfo(share() + "Setup/Sub Dir/read.me").permissions() & QFileDevice::WriteOwner);

        // Only the program files reach the share: notes.txt stays behind, and the database goes
        // over on a new installation.
        QCOMPARE(QDir(share()).entryList(QDir::Files, QDir::Name),
                 QStringList({"Logo.JPG", "Marvolan", "MarvolanDB.mdb", "UpdApp.exe", "libhelper.so.1"}));
        QCOMPARE(ServerFiles::read(share() + "UpdApp.exe"), QByteArray("updater"));
        QVERIFY(QFileInfo(share() + "Marvolan").permissions() & QFileDevice::ExeOwner);
        // The database went over through the engine: it opens as a database.
        QVERIFY(QFile(share() + "MarvolanDB.mdb").size() > 0);
        // A named connection keeps this check apart from any default connection. The handle is
        // released before removeDatabase so the connection is no longer in use when Qt removes it.
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "copy-check");
        check.setDatabaseName(share() + "MarvolanDB.mdb");
        QVERIFY(check.open());
        QVERIFY(sqlScalar(check, "SELECT COUNT(*) FROM sqlite_master").isValid());
        check.close();
        check = QSqlDatabase();
        QSqlDatabase::removeDatabase("copy-check");

        // Files are numbered in listing order out of the five listed.
        QVERIFY(statuses.contains("Copying file 1 of 5: " + medium() + "DATA1.CAB"));
        QVERIFY(statuses.contains("Creating Directory " + share() + "Setup/Sub Dir/Deep..."));
        QVERIFY(statuses.contains("Server Files successfully copied"));
        QVERIFY(statuses.contains("Copying Program Execution Files...[UpdApp.exe]"));
    }

    // In the team's share (set-group-id, the group writes) the installation leaves the program files,
    // Setup/ and everything below it writable by its owner only, an earlier Setup/ the group could write
    // included: a member (another account of the team) can neither change, rename nor add to any of them.
    void newInstallationLeavesTheInstallationToItsOwner()
    {
        // The team group and the member account the child processes switch to.
        const gid_t team = 4242;
        const uid_t member = 65534;
        buildMedium("DATA1.CAB");
        buildProgramDir();
        QVERIFY(QDir().mkpath(share() + "Setup"));
        // 02770 sets the set-group-id bit with group rwx, so entries created inside take the team
        // group. The st_gid check below relies on this.
        for (const QString& dir : {share(), share() + "Setup"}) {
            QCOMPARE(::chown(QFile::encodeName(dir).constData(), uid_t(-1), team), 0);
            QCOMPARE(::chmod(QFile::encodeName(dir).constData(), 02770), 0);
        }
        // The program folder stays readable, so the installation can read the program files from
        // it.
        QCOMPARE(::chmod(QFile::encodeName(fx.programDir()).constData(), 0755), 0);
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.DetermineDiskCount(), 1);
        QCOMPARE(copy.CopyDiskFiles(false), 0);

        // Setup itself and every entry below it, hidden ones included, plus the four program
        // files. lstat inspects the entries themselves and does not follow links.
        QStringList installed{share() + "Setup"};
        for (QDirIterator it(share() + "Setup", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            installed << it.next();
        for (const char* name : {"Marvolan", "UpdApp.exe", "libhelper.so.1", "Logo.JPG"})
            installed << share() + name;
        for (const QString& path : installed) {
            struct stat st
            {
            };
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &st), 0);
            QVERIFY2(!(st.st_mode & (S_IWGRP | S_IWOTH)), qPrintable(path));
            QCOMPARE(st.st_gid, team);
        }

        // The member's attempts, each in the share's own terms.
        const QList<std::pair<QString, std::function<int()>>> attempts = {
            {"write the program", [&] { return ::open(QFile::encodeName(share() + "Marvolan"), O_WRONLY); }},
            {"write the set-up",
             [&] { return ::open(QFile::encodeName(share() + "Setup/setup.exe"), O_WRONLY); }},
            {"rename the set-up aside",
             [&] {
                 // Renaming inside Setup needs write permission on Setup, which the group must no
                 // longer have.
                 return ::rename(QFile::encodeName(share() + "Setup/setup.exe"),
                                 QFile::encodeName(share() + "Setup/aside.exe"));
             }},
            {"add Disk1", [&] { return ::mkdir(QFile::encodeName(share() + "Setup/Disk1"), 0755); }},
            {"add a file below Setup",
             [&] {
                 // O_EXCL makes the call fail rather than open a file that is already there.
                 return ::open(QFile::encodeName(share() + "Setup/Sub Dir/Setup.exe"),
                               O_WRONLY | O_CREAT | O_EXCL, 0755);
             }},
        };
        for (const auto& [what, attempt] : attempts) {
            // Each attempt runs in a forked child, so the test process keeps its own ids. The
            // child sets its groups and group id before its user id, because once the user id is
            // dropped it can no longer change them. Exit 3 means the switch failed, 1 means the
            // attempt was not refused with EACCES, and 0 means it was refused. _exit skips the
            // parent's exit handlers in the child.
            const pid_t child = ::fork();
            if (child == 0) {
                const gid_t groups[] = {team};
                if (::setgroups(1, groups) != 0 || ::setresgid(member, member, member) != 0 ||
                    ::setresuid(member, member, member) != 0)
                    ::_exit(3);
                ::_exit(attempt() < 0 && errno == EACCES ? 0 : 1);
            }
            int status = -1;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(what));
        }
        // After all attempts the set-up is unchanged and no Disk1 appeared.
        QCOMPARE(ServerFiles::read(share() + "Setup/setup.exe"), QByteArray("MZ setup"));
        QVERIFY(!QFileInfo::exists(share() + "Setup/Disk1"));
    }

    // onNew and onUpdate give the expected answer for a new installation and for an update.
    // Program files, libraries, pictures and help go over in both. Names ending in "db.mdb", in
    // any case, go over on a new installation only. Other .mdb, .CFG, .log and .bak files never go
    // over, even when they hold the program's name.
    void programFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("onNew");
        QTest::addColumn<bool>("onUpdate");
        QTest::newRow("program file") << "Marvolan" << true << true;
        QTest::newRow("updater") << "UpdApp.exe" << true << true;
        QTest::newRow("upper-case extension") << "SETUP.EXE" << true << true;
        QTest::newRow("shared library") << "libx.so" << true << true;
        QTest::newRow("versioned library") << "libx.so.6.4" << true << true;
        QTest::newRow("picture") << "splash.jpg" << true << true;
        QTest::newRow("help") << "Marvolan.hlp" << true << true;
        QTest::newRow("main database") << "MarvolanDB.mdb" << true << false;
        QTest::newRow("database any case") << "otherdb.MDB" << true << false;
        QTest::newRow("control database") << "Marvolan.CFG" << false << false;
        QTest::newRow("other mdb") << "archive.mdb" << false << false;
        QTest::newRow("log") << "Marvolan.log" << false << false;
        QTest::newRow("program name inside") << "Marvolan.bak" << false << false;
    }
    void programFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, onNew);
        QFETCH(bool, onUpdate);
        QCOMPARE(SetupMediaCopy::isProgramFile(name, false), onNew);
        QCOMPARE(SetupMediaCopy::isProgramFile(name, true), onUpdate);
    }

    // true selects an update: the program file goes over, and the database does not.
    void updateLeavesTheDatabaseAlone()
    {
        buildMedium("DATA1.CAB");
        buildProgramDir();
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        copy.DetermineDiskCount();
        QCOMPARE(copy.CopyDiskFiles(true), 0);
        QVERIFY(QFileInfo::exists(share() + "Marvolan"));
        QVERIFY(!QFileInfo::exists(share() + "MarvolanDB.mdb"));
    }

    // Three disks. Disk 2: OK while data2.cab is absent beeps and repeats the prompt. The second
    // prompt's display swaps the medium's contents, so the second OK finds the disk. Disk 3:
    // Cancel brings the exit question, and No skips that disk. The run goes on to copy the program
    // files and returns 0.
    void laterDisksArePromptedFor()
    {
        buildMedium();
        buildProgramDir();
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.DetermineDiskCount(), 3);
        // Disk 2: OK before it is in (beep, same prompt), then the medium's contents are swapped; disk 3:
        // Cancel, then No (skipped).
        fx.fakes.messages->answers << Mb::OK << Mb::OK << Mb::Cancel << Mb::No;
        int prompts = 0;
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            // The swap happens while the second prompt is shown, before its answer is taken.
            if (b.text.startsWith("Please insert") && ++prompts == 2) {
                QDir(medium()).removeRecursively();
                QVERIFY(ServerFiles::write(medium() + "data2.cab", "disk two"));
                QVERIFY(ServerFiles::write(medium() + "Two/more.bin", "more"));
            }
        };
        QCOMPARE(copy.CopyDiskFiles(false), 0);
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 4);
        QCOMPARE(shown[0].text, "Please insert installation disk number 2 in drive " + medium() +
                                    " and press 'OK' when ready");
        QCOMPARE(shown[0].buttons, Mb::OKCancel + Mb::Information);
        QCOMPARE(shown[0].title, QString("Marvolan"));
        QCOMPARE(shown[1].text, shown[0].text);
        QVERIFY(shown[2].text.contains("disk number 3"));
        QCOMPARE(shown[3].text, QString("The Server Installation process has not been completed\r\n"
                                        "Do you want to exit without completing the install?"));
        QCOMPARE(shown[3].buttons, Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2);
        // Two beeps: one when disk 2 is not found and one for the exit question.
        QCOMPARE(fx.fakes.feedback->beeps, 2); // the missing disk and the exit question
        // Later disks go into the same Setup folder, beside disk 1's files, which stay.
        QCOMPARE(ServerFiles::read(share() + "Setup/data2.cab"), QByteArray("disk two"));
        QCOMPARE(ServerFiles::read(share() + "Setup/Two/more.bin"), QByteArray("more"));
        QCOMPARE(ServerFiles::read(share() + "Setup/DATA1.CAB"), QByteArray(70000, 'c'));
        QVERIFY(statuses.contains("Copying Disk Number 2..."));
        QVERIFY(!statuses.contains("Copying Disk Number 3..."));
        QVERIFY(QFileInfo::exists(share() + "Marvolan"));
    }

    // Cancel, then Yes to the exit question, ends the run. The Yes answer is returned and kept in
    // gintAnswer, disk 1 stays copied, and no program file is copied.
    void givingUpAtAPromptCopiesNoProgramFile()
    {
        buildMedium();
        buildProgramDir();
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        copy.DetermineDiskCount();
        fx.fakes.messages->answers << Mb::Cancel << Mb::Yes;
        QCOMPARE(copy.CopyDiskFiles(false), Mb::Yes);
        QCOMPARE(gintAnswer, Mb::Yes);
        QVERIFY(QFileInfo::exists(share() + "Setup/setup.exe"));
        QVERIFY(!QFileInfo::exists(share() + "Marvolan"));
    }

    // The copier reports success with an empty string and failure with the reason text. This one
    // fails only nested.txt and hands every other file to the real copy.
    void failedCopiesAreListedAndTheRunFails()
    {
        buildMedium("DATA1.CAB");
        buildProgramDir();
        // The share fills up while the nested file is written.
        SetupMediaCopy::setFileCopier([](const QString& from, const QString& to) {
            if (from.endsWith("nested.txt"))
                return QString("No space left on device");
            return SetupMediaCopy::copyFile(from, to);
        });
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        copy.DetermineDiskCount();
        // A failed copy returns -1, lists each failure as "path: reason" and shows a single
        // critical box.
        QCOMPARE(copy.CopyDiskFiles(false), -1);
        QCOMPARE(gintAnswer, -1);
        QCOMPARE(copy.failures(),
                 QStringList({medium() + "Sub Dir/Deep/nested.txt: No space left on device"}));
        const ShownBox& box = fx.fakes.messages->shown.last();
        QVERIFY(box.text.contains("nested.txt: No space left on device"));
        QCOMPARE(box.buttons, Mb::OKOnly + Mb::Critical);
        QVERIFY(!statuses.contains("Server Files successfully copied"));
        QVERIFY(!QFileInfo::exists(share() + "Setup/Sub Dir/Deep/nested.txt"));
        // What came before it went over; nothing is copied after the failure, the program files neither.
        QCOMPARE(ServerFiles::read(share() + "Setup/Sub Dir/read.me"), QByteArray("read me"));
        // read.me comes before nested.txt in the breadth-first listing, so it went over. Because
        // the run stops at the failure, the share's top level receives no program file.
        QCOMPARE(QDir(share()).entryList(QDir::Files), QStringList());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
    }

    // A medium file that cannot be written whole (the disk fills while it is copied): the box gives the
    // system's reason, the run stops there and no program file goes over.
    void copyFailingPartWayGivesTheSystemsReasonAndStops()
    {
        buildMedium("DATA1.CAB");
        buildProgramDir();
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.DetermineDiskCount(), 1);
        int result = 0;
        {
            // Within this block the file size limit is 40,000 bytes, so writing the first file,
            // DATA1.CAB, fails part-way. The limit ends with the block, before the checks.
            ReportTest::FileSizeLimit limit(40000); // DATA1.CAB, the first file, holds 70,000 bytes
            QVERIFY(limit.isOn());
            result = copy.CopyDiskFiles(false);
        }
        QCOMPARE(result, -1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString text = fx.fakes.messages->shown[0].text;
        // The box must give the system's reason for the failed write, not a generic "Unknown
        // error".
        QVERIFY2(text.contains(medium() + "DATA1.CAB: File too large"), qPrintable(text));
        QVERIFY(!text.contains("Unknown error"));
        // Hidden and system entries are included, so no partly written or temporary file may
        // remain.
        QCOMPARE(QDir(share() + "Setup").entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
        QCOMPARE(QDir(share()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A pipe or a device on the medium would hang the copy: it is named and nothing is copied.
    void specialEntriesAreRefusedBeforeAnyCopy()
    {
        // A FIFO inside Sub Dir and a link at the top level to /dev/null.
        buildMedium("DATA1.CAB");
        buildProgramDir();
        const QString pipe = medium() + "Sub Dir/pipe";
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        QVERIFY(QFile::link("/dev/null", medium() + "null device"));
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QVERIFY(!copy.lstFiles().contains(pipe));
        // Neither entry is listed for copying, yet both are reported, the top-level one first. The
        // disk count then fails with one message naming both.
        QCOMPARE(SetupMediaCopy::specialEntries(medium()), QStringList({medium() + "null device", pipe}));
        QCOMPARE(copy.DetermineDiskCount(), 0);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString text = fx.fakes.messages->shown[0].text;
        QVERIFY2(text.contains(pipe) && text.contains(medium() + "null device") &&
                     text.contains("Nothing was copied"),
                 qPrintable(text));
        QCOMPARE(QDir(share()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // A later disk listed with a pipe on it copies nothing of that disk either.
        fx.fakes.messages->shown.clear();
        // Copying the listing directly also fails: the pipe is recorded as a failure, and Setup is
        // not even created.
        QVERIFY(!copy.XCopyFiles());
        QVERIFY(copy.failures().contains(pipe + ": not a regular file or folder"));
        QVERIFY(!QFileInfo::exists(share() + "Setup"));

        // Put in a file's place after the listing, the pipe is still never read.
        QCOMPARE(std::rename(QFile::encodeName(pipe).constData(),
                             QFile::encodeName(medium() + "Sub Dir/read.me").constData()),
                 0);
        QCOMPARE(SetupMediaCopy::copyFile(medium() + "Sub Dir/read.me", share() + "read.me"),
                 QString("not a regular file"));
        QVERIFY(!QFileInfo::exists(share() + "read.me"));
    }

    // A link on the medium to a file outside it (here a secret of the installing account) is refused as
    // a pipe is, before anything is copied, and never followed by the listing or the copy.
    void linkToAFileIsRefusedBeforeAnyCopy()
    {
        buildMedium("DATA1.CAB");
        buildProgramDir();
        // A file outside the medium, reached only through the link below.
        QVERIFY(ServerFiles::write(fx.path("secrets.ini"), "password=hunter2"));
        const QString link = medium() + "Sub Dir/shadow-link";
        QVERIFY(QFile::link(fx.path("secrets.ini"), link));
        QStringList copied;
        // The copier wrapper records every source it is asked to copy, so an empty record proves
        // the link was refused before any copy started.
        SetupMediaCopy::setFileCopier([&copied](const QString& from, const QString& to) {
            copied << from;
            return SetupMediaCopy::copyFile(from, to);
        });
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QVERIFY(!copy.lstFiles().contains(link));
        QCOMPARE(SetupMediaCopy::specialEntries(medium()), QStringList{link});
        QCOMPARE(copy.DetermineDiskCount(), 0);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.contains(link),
                 qPrintable(fx.fakes.messages->shown[0].text));
        QVERIFY(!copy.XCopyFiles());
        QVERIFY(copied.isEmpty());
        QVERIFY(!QFileInfo::exists(share() + "Setup"));
        // Put in a file's place after the listing, the link is still not followed.
        QCOMPARE(SetupMediaCopy::copyFile(link, share() + "copied"),
                 QString("Too many levels of symbolic links"));
        QVERIFY(!QFileInfo::exists(share() + "copied"));
    }

    // A file larger than the server's free space (a sparse one, so that it costs no disk here) is named
    // and nothing is copied: neither the medium nor the program files.
    void fileLargerThanTheFreeSpaceIsRefused_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("on the medium") << "medium";
        QTest::newRow("among the program files") << "program";
    }
    void fileLargerThanTheFreeSpaceIsRefused()
    {
        QFETCH(QString, where);
        buildMedium("DATA1.CAB");
        buildProgramDir();
        // The oversized file sits either on the medium or among the program files, so both size
        // checks are exercised.
        const QString big = where == "medium" ? medium() + "Sub Dir/big.cab" : fx.path("libbig.so");
        const qint64 free = QStorageInfo(share()).bytesAvailable();
        QVERIFY(free > 0);
        QFile sparse(big);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Resizing past the free space by 1 GiB makes a sparse file that takes almost no real disk
        // here.
        QVERIFY(sparse.resize(free + (qint64(1) << 30)));
        sparse.close();
        QStringList copied;
        // The copier copies nothing and reports success, so only the size check can stop the run;
        // an empty record shows it stops before any copy.
        SetupMediaCopy::setFileCopier([&copied](const QString& from, const QString&) {
            copied << from;
            return QString();
        });
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.DetermineDiskCount(), 1);
        QCOMPARE(copy.CopyDiskFiles(false), -1);
        QCOMPARE(gintAnswer, -1);
        QCOMPARE(copied, QStringList());
        QVERIFY(QDir(share()).entryList(QDir::Files).isEmpty());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString text = fx.fakes.messages->shown[0].text;
        QVERIFY2(text.startsWith("The file " + big + " (") && text.contains("does not fit on the server") &&
                     text.contains("Nothing was copied"),
                 qPrintable(text));
    }

    // The free space counts what the earlier files take: each fits alone, not all together.
    void filesThatFitOnlyOneByOneAreRefused()
    {
        buildMedium("DATA1.CAB");
        // Free space is fixed at 100,000 bytes. DATA1.CAB (70,000) and DATA2.CAB (40,000) each fit
        // alone, but together they need 110,000, so DATA2.CAB, listed second, is refused.
        SetupMediaCopy::setFreeSpaceReader([](const QString&) { return qint64(100000); });
        QVERIFY(ServerFiles::write(medium() + "DATA2.CAB", QByteArray(40000, 'd')));
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QVERIFY(!copy.XCopyFiles());
        QVERIFY2(fx.fakes.messages->shown.value(0).text.startsWith("The file " + medium() + "DATA2.CAB ("),
                 qPrintable(fx.fakes.messages->shown.value(0).text));
        QVERIFY(!QFileInfo::exists(share() + "Setup"));
    }

    // The check of the way and the copy are one walk by folder handles: a folder of the share swapped for a
    // link to a folder outside it (by a thread, again and again) never receives a file.
    void copyNeverFollowsAFolderSwappedForALink()
    {
        // The swapper thread atomically exchanges Setup/Sub Dir with a link to the outside folder,
        // so at any moment the share's path may lead outside. Of 2,000 copies, some must succeed
        // and swaps must have happened. The outside folder must stay empty throughout.
        buildMedium("DATA1.CAB");
        const QString outside = fx.path("outside/");
        QVERIFY(QDir().mkpath(outside));
        const QString holder = fx.path("holder/");
        QVERIFY(QDir().mkpath(holder));
        QVERIFY(QDir().mkpath(share() + "Setup/Sub Dir"));
        QCOMPARE(
            ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(holder + "link").constData()),
            0);
        std::atomic<bool> stop{false};
        std::atomic<long> swaps{0};
        std::thread swapper([&] {
            const QByteArray a = QFile::encodeName(share() + "Setup/Sub Dir");
            const QByteArray b = QFile::encodeName(holder + "link");
            while (!stop)
                if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                    ++swaps;
        });
        int copied = 0;
        for (int i = 0; i < 2000; ++i)
            copied +=
                SetupMediaCopy::copyFile(medium() + "Sub Dir/read.me", share() + "Setup/Sub Dir/read.me")
                    .isEmpty();
        // The thread is stopped and joined before its counters are read.
        stop = true;
        swapper.join();
        QVERIFY(swaps > 0);
        QVERIFY(copied > 0);
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
    }

    // The demo medium lists four files and gives one disk. A second call leaves an existing medium
    // as it is.
    void demoMediumIsACompleteOneDiskMedium()
    {
        QVERIFY(SetupMediaCopy::writeDemoMedium(medium()));
        SetupMediaCopy copy(hooks());
        copy.CreateFleList(medium());
        QCOMPARE(copy.lstFiles(),
                 QStringList({medium() + "DATA1.CAB", medium() + "Layout.bin", medium() + "setup.exe",
                              medium() + "Docs/Client Installation.txt"}));
        QCOMPARE(copy.DetermineDiskCount(), 1);
        // A medium already there is kept.
        QVERIFY(ServerFiles::write(medium() + "setup.exe", "mine"));
        QVERIFY(SetupMediaCopy::writeDemoMedium(medium()));
        QCOMPARE(ServerFiles::read(medium() + "setup.exe"), QByteArray("mine"));
    }

    // 1,000,000 shows as 1.0.0, values made by VersionToNumber come back as text, and leading
    // zeros are dropped, as in 3.02.0015, which shows as 3.2.15.
    void releaseValues_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "0.0.0";
        QTest::newRow("one million") << 1000000 << "1.0.0";
        QTest::newRow("12.34.5678") << VersionToNumber("12.34.5678") << "12.34.5678";
        QTest::newRow("3.02.0015") << VersionToNumber("3.02.0015") << "3.2.15";
    }
    void releaseValues()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        // A non-zero value beforehand shows that FormatReleaseValue resets gintAnswer to 0.
        gintAnswer = 5;
        QCOMPARE(FormatReleaseValue(value), text);
        QCOMPARE(gintAnswer, 0);
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in this source file.
MARVOLAN_TEST_MAIN(TestSetupMedia)
#include "test_setup_media.moc"
