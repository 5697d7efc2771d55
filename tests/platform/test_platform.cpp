/*
 * Tests the platform helpers against fixed input. They cover a mount table parsed from text, the
 * version block read back from the built program file, the single-instance lock per program
 * directory, desktop entry Exec lines and default applications, and setting the user's default
 * printer. Each test starts with fx.setUp and ends with fx.tearDown, and every file a test writes
 * goes to paths the fixture gives out. The printer test swaps PATH for a temporary directory,
 * restores it with a scope guard, and checks the calls recorded by the fixture's fake process
 * service instead of running a program.
 */
#include "platform/DesktopAssociation.h"
#include "platform/MountTable.h"
#include "platform/SingleInstance.h"
#include "platform/UserPrinterDefault.h"
#include "platform/VersionBlock.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

class TestPlatform : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void mountTableTellsNetworkPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("mountPoint");
        // Each path must map to its longest matching mount point: /srv/shared does not fall under
        // /srv/share, and /srv/share/local is a local disk inside the network share.
        QTest::newRow("root") << "/home/user/x.mdb" << false << "/";
        QTest::newRow("nfs share") << "/srv/share/Marvolan/MarvolanDB.mdb" << true << "/srv/share";
        QTest::newRow("not a prefix match") << "/srv/shared/x" << false << "/";
        QTest::newRow("local disk inside share") << "/srv/share/local/x" << false << "/srv/share/local";
        // \040 in the table text is the octal escape for a blank, so this mount point reads
        // /mnt/Team Files.
        QTest::newRow("blank in mount point") << "/mnt/Team Files/db/x.mdb" << true << "/mnt/Team Files";
        QTest::newRow("mount point itself") << "/srv/share" << true << "/srv/share";
    }
    void mountTableTellsNetworkPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        QFETCH(QString, mountPoint);
        // Two network entries (nfs4 and cifs) and two local ones; / guarantees that every tested
        // path finds some mount.
        const MountTable t = MountTable::fromText("/dev/sda1 / ext4 rw 0 0\n"
                                                  "server:/export /srv/share nfs4 rw 0 0\n"
                                                  "/dev/sdb1 /srv/share/local xfs rw 0 0\n"
                                                  "//nas/team /mnt/Team\\040Files cifs rw 0 0\n");
        QCOMPARE(t.isNetworkPath(path), network);
        QVERIFY(t.mountFor(path));
        QCOMPARE(t.mountFor(path)->mountPoint, mountPoint);
    }

    void versionBlockReadBack()
    {
        QMap<QString, QString> items;
        // MARVOLAN_TEST_BIN must point at the built program; when the file is missing, the failure
        // shows the path that was tried.
        const QString exe = qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/Marvolan";
        QVERIFY2(QFile::exists(exe), qPrintable(exe));
        QCOMPARE(VersionBlock::read(exe, &items), VersionBlock::ReadResult::Found);
        QCOMPARE(items.value("CompanyName"), QString("Marvolan Software;Support Desk Tools;Linux Edition"));
        QCOMPARE(items.value("ProductName"), QString("Marvolan"));
        QVERIFY(!items.value("ProductVersion").isEmpty());
        QVERIFY(!items.contains("OLESelfRegister"));

        // Any copy of the program file carries it.
        const QString copy = fx.path("Copy of Marvolan");
        QVERIFY(QFile::copy(exe, copy));
        items.clear();
        QCOMPARE(VersionBlock::read(copy, &items), VersionBlock::ReadResult::Found);
        QCOMPARE(items.value("ProductName"), QString("Marvolan"));

        QFile plain(fx.path("plain.txt"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("no block here");
        plain.close();
        // A file without a block and a file that does not exist both give NoBlock.
        QCOMPARE(VersionBlock::read(plain.fileName(), &items), VersionBlock::ReadResult::NoBlock);
        QCOMPARE(VersionBlock::read(fx.path("missing"), &items), VersionBlock::ReadResult::NoBlock);
    }

    void lockTakenOncePerProgramDirectory()
    {
        // While first holds the lock, a second claim for the same directory fails; another
        // directory gets a different key and its own lock.
        SingleInstance first(fx.programDir());
        QVERIFY(first.claim());
        SingleInstance second(fx.programDir());
        QVERIFY(!second.claim());
        SingleInstance other(fx.path("other"));
        QVERIFY(other.key() != first.key());
        QVERIFY(other.claim());
        // The lock file lives under the fixture's home directory.
        QVERIFY(first.lockPath().startsWith(TestFixture::homeDir()));
    }

    void staleLockIsTakenOver()
    {
        SingleInstance probe(fx.programDir());
        // A lock of a copy that died: its process id is no longer running.
        QFile lock(probe.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        // Written with this machine's host name and a process id that is not running, so claim
        // must take the lock over.
        lock.write("2147480000\nMarvolan\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();
        QVERIFY(probe.claim());
    }

    void desktopExecLineToCommand_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("command");
        // %U, %f and %F become one quoted %1, %i is dropped, and %% becomes a single %; a line
        // without a field code comes back unchanged.
        QTest::newRow("file") << "evince %U"
                              << "evince \"%1\"";
        QTest::newRow("options and icon") << "okular --icon %i %f"
                                          << "okular --icon \"%1\"";
        QTest::newRow("percent") << "viewer --zoom=100%% %F"
                                 << "viewer --zoom=100% \"%1\"";
        QTest::newRow("no code") << "mousepad"
                                 << "mousepad";
    }
    void desktopExecLineToCommand()
    {
        QFETCH(QString, exec);
        QFETCH(QString, command);
        QCOMPARE(DesktopAssociation::commandFromExec(exec), command);
    }

    void desktopDefaultApplication()
    {
        // A desktop entry and a mimeapps.list are written under the fixture's home, so the lookup
        // finds these files.
        const QString apps = TestFixture::homeDir() + "/data/applications";
        QVERIFY(QDir().mkpath(apps));
        QFile entry(apps + "/mv-viewer.desktop");
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=/opt/mv/viewer --page 1 %f\n");
        entry.close();
        QFile list(TestFixture::homeDir() + "/config/mimeapps.list");
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("[Default Applications]\napplication/pdf=mv-viewer.desktop;\n");
        list.close();
        // The upper-case extension PDF still gives application/pdf, and an unknown extension gives
        // an empty string.
        QCOMPARE(DesktopAssociation::typeForExtension("PDF"), QString("application/pdf"));
        QCOMPARE(DesktopAssociation::openCommand("application/pdf"),
                 QString("/opt/mv/viewer --page 1 \"%1\""));
        QCOMPARE(DesktopAssociation::typeForExtension("zzqxnone"), QString());
    }

    // The CUPS client sets the default when it is there (run through the process service); without it
    // the Default line of the user's options file is written. PATH decides which, whatever the machine has.
    void defaultPrinter_data()
    {
        QTest::addColumn<bool>("cupsClient");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("done");
        QTest::newRow("lpoptions") << true << 0 << true;
        QTest::newRow("lpoptions fails") << true << 1 << false;
        QTest::newRow("no lpoptions") << false << 0 << true;
    }
    void defaultPrinter()
    {
        QFETCH(bool, cupsClient);
        QFETCH(int, exitCode);
        QFETCH(bool, done);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString lpoptions = bin.filePath("lpoptions");
        if (cupsClient) {
            QFile tool(lpoptions);
            QVERIFY(tool.open(QIODevice::WriteOnly));
            // Only the file's presence on PATH matters; it gets the owner execute bit so it counts
            // as runnable.
            tool.write("#!/bin/sh\nexit 1\n"); // never run: the fake process service answers
            tool.close();
            QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path = qgetenv("PATH");
        // The guard restores the old PATH however the test ends, including when a failed check
        // returns early.
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        qputenv("PATH", bin.path().toUtf8());
        // The fake process service returns this exit code for the lpoptions call; 1 makes set
        // report failure.
        fx.fakes.processes->exitCode = exitCode;

        const QByteArray options = "Default Old_Printer\nDest Office sides=two-sided-long-edge\n";
        QFile f(UserPrinterDefault::optionsFile());
        QDir().mkpath(QFileInfo(f).absolutePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(options);
        f.close();
        QCOMPARE(UserPrinterDefault::set("Front_Desk"), done);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        f.close();
        // With the client, exactly one wait call runs lpoptions -d with the name, and the options
        // file stays as written. Without it, only the Default line is replaced and the Dest line
        // is kept.
        if (cupsClient) {
            QCOMPARE(fx.fakes.processes->calls.size(), 1);
            QCOMPARE(fx.fakes.processes->calls[0].what, QString("wait"));
            QCOMPARE(fx.fakes.processes->calls[0].target, lpoptions);
            QCOMPARE(fx.fakes.processes->calls[0].args, (QStringList{"-d", "Front_Desk"}));
            QCOMPARE(written, options); // the printing system keeps the file
        } else {
            QVERIFY(fx.fakes.processes->calls.isEmpty());
            QCOMPARE(written, QByteArray("Default Front_Desk\nDest Office sides=two-sided-long-edge\n"));
            // Without the client, a name containing blanks is refused.
            QVERIFY(!UserPrinterDefault::set("Name With Blanks"));
        }
        // An empty name is refused in every row.
        QVERIFY(!UserPrinterDefault::set(""));
    }
};

MARVOLAN_TEST_MAIN(TestPlatform)
#include "test_platform.moc"
