/*
 * Checks the start-up routines: version text, the globals taken from the program file's path and
 * date, the running-copy check, the help file choice and the database password setting. One test
 * runs the built program as a separate process and waits for it to clear leftover scratch files.
 * Files are made inside the fixture folder with touch, and the fixture is set up and torn down
 * around each test.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "platform/SingleInstance.h"
#include "startup/Module1.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

class TestStartup : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Creates the folders above path and an empty file there. A failed open fails the test but
    // only returns from this helper, so the caller goes on.
    void touch(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void versionText_data()
    {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("revision");
        QTest::addColumn<QString>("text");
        // Minor is padded to two digits and revision to four, so 8, 1, 12 gives "8.01.0012". The
        // major keeps as many digits as it has.
        QTest::newRow("8.1.12") << 8 << 1 << 12 << "8.01.0012";
        QTest::newRow("10.0.5") << 10 << 0 << 5 << "10.00.0005";
    }
    void versionText()
    {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(int, revision);
        QFETCH(QString, text);
        QCOMPARE(VersionText(major, minor, revision), text);
    }

    void globalsFromTheProgramFile()
    {
        const QString exe = fx.path("Program Files/Tools/Marvolan");
        touch(exe);
        QFile f(exe);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // A fixed modification time lets gstrExeDate be checked exactly; it is expected as
        // MM/dd/yyyy.
        QVERIFY(
            f.setFileTime(QDateTime(QDate(2026, 2, 14), QTime(8, 30)), QFileDevice::FileModificationTime));
        f.close();
        SetAppGlobalsFor(exe);
        // The folder keeps its letter case and gets one "/".
        QCOMPARE(gstrAppPath, fx.path("Program Files/Tools/"));
        QCOMPARE(gstrEXEName, QString("Marvolan"));
        QCOMPARE(gstrAppTitle, QString("Marvolan"));
        QCOMPARE(gstrExeDate, QString("02/14/2026"));
        // Only the shape of the version is checked, since its numbers come from the build.
        QVERIFY(QRegularExpression(R"(^\d+\.\d\d\.\d{4}$)").match(gstrVersion).hasMatch());
        QVERIFY(RunningInstance());
        // An empty list means the fake terminator was never asked to end the program.
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        // The copy holding the lock never takes itself for another copy.
        ActivatePrevInstance();
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        // The control database reaches the running-copy check through the hook set here.
        QVERIFY(modOpenControlDB::hooks().activatePrevInstance);
    }

    void unreadableDateLeavesItEmpty()
    {
        // The file does not exist, so no date can be read. The name and folder are still split
        // from the path.
        SetAppGlobalsFor(fx.path("gone/Marvolan"));
        QCOMPARE(gstrExeDate, QString());
        QCOMPARE(gstrEXEName, QString("Marvolan"));
        QCOMPARE(gstrAppPath, fx.path("gone/"));
    }

    void lockHeldButNobodyAnsweringLetsTheCopyStart()
    {
        // The lock is held, but no copy answers on its socket: this copy starts all the same.
        SingleInstance holder(fx.programDir());
        holder.claim();
        // Removing the socket file leaves the lock held with nothing listening on it.
        QFile::remove(holder.serverPath());
        SetAppGlobalsFor(fx.path("Marvolan"));
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        QCOMPARE(gstrEXEName, QString("Marvolan"));
    }

    // The program's start removes the report scratch files an earlier run left named in the temporary
    // folder, before anything else can fail.
    void startRemovesStaleScratchFiles()
    {
        const QString tmp = fx.path("tmp/");
        touch(tmp + "marvolan-report-a1B2c3.scratch");
        touch(tmp + "another-program-a1B2c3.scratch");
        const QString exe = fx.path("Marvolan");
        // The built program is linked into the fixture folder so that it runs from there; it is
        // copied when linking fails.
        const QString built = qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/Marvolan";
        if (::link(QFile::encodeName(built).constData(), QFile::encodeName(exe).constData()) != 0)
            QVERIFY(QFile::copy(built, exe));
        QProcess program;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // offscreen lets the program start without a display, and TMPDIR points its temporary
        // folder into the fixture.
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("TMPDIR", tmp);
        program.setProcessEnvironment(e);
        program.setStandardOutputFile(QProcess::nullDevice());
        program.setStandardErrorFile(QProcess::nullDevice());
        program.start(exe, {});
        QVERIFY(program.waitForStarted());
        // Waits up to 30 seconds for the file to go. The program keeps running afterwards, so it
        // is killed once the check is done.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(tmp + "marvolan-report-a1B2c3.scratch"), 30000);
        program.kill();
        program.waitForFinished();
        // Only scratch files carrying the program's own prefix are removed.
        QVERIFY(QFile::exists(tmp + "another-program-a1B2c3.scratch"));
    }

    void helpFileChoice_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("none") << QStringList{} << "";
        // The rows fix the order of choice. A .chm wins over a .hlp, and the program's folder
        // comes before HelpFiles. The extension's case is ignored, and only files named for the
        // program count.
        QTest::newRow("chm wins over hlp") << QStringList{"Marvolan.hlp", "Marvolan.chm"} << "Marvolan.chm";
        QTest::newRow("chm in HelpFiles over hlp")
            << QStringList{"Marvolan.hlp", "HelpFiles/Marvolan.chm"} << "HelpFiles/Marvolan.chm";
        QTest::newRow("folder before HelpFiles")
            << QStringList{"HelpFiles/Marvolan.chm", "Marvolan.chm"} << "Marvolan.chm";
        QTest::newRow("upper-case extension") << QStringList{"Marvolan.HLP"} << "Marvolan.HLP";
        QTest::newRow("other program's file") << QStringList{"Other.chm"} << "";
    }
    void helpFileChoice()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, chosen);
        for (const QString& f : files)
            touch(fx.path(f));
        // The prompt changes only when a help file is found, so this marker shows whether it was
        // touched.
        gstrStatusPrompt = "before";
        SetHelpFile();
        QCOMPARE(gstrHelpFile, chosen.isEmpty() ? QString() : fx.path(chosen));
        QCOMPARE(gstrStatusPrompt, chosen.isEmpty()
                                       ? QString("before")
                                       : QString("Press 'F1' for help on this Form or Highlighted Field"));
    }

    void passwordSettingHasItsDefault()
    {
        // With nothing saved, the setting reads back empty; after SaveSetting it returns the saved
        // text.
        QCOMPARE(DBPasswordSetting(), QString());
        SaveSetting("Marvolan", "Database", "DBPassword", "team-secret");
        QCOMPARE(DBPasswordSetting(), QString("team-secret"));
    }
};

MARVOLAN_TEST_MAIN(TestStartup)
#include "test_startup.moc"
