/*
 * Tests the program's two ends, ReportUnexpectedError and TerminatedByUser, against the fixture's
 * fake message and process services. The checks cover the box's text and buttons, the log being
 * written and closed, the optional log viewer, and the ProgramEnded exception each end throws here
 * instead of returning. The last test runs the separate error driver in its own process, so the
 * real process end can be checked by its exit code and the files it leaves behind.
 */
#include "common/CommonRoutines.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#ifndef ERROR_DRIVER
// The build supplies the driver's path.
#define ERROR_DRIVER ""
#endif

namespace {
QString readText(const QString& path)
{
    QFile f(path);
    // A missing file reads as empty text, so a check on it fails instead of erroring.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
} // namespace

class TestErrorReport : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString logPath() const { return fx.path("Marvolan.log"); }

private slots:
    void init()
    {
        fx.setUp();
        // The boxes' title is checked against this value.
        gstrMsgTitle = "Incident Tracking";
    }
    void cleanup() { fx.tearDown(); }

    void reportShowsLogsClosesAndEnds_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("cancel") << int(Mb::Cancel);
        QTest::newRow("ok") << int(Mb::OK);
    }
    void reportShowsLogsClosesAndEnds()
    {
        QFETCH(int, answer);
        // Opens the log so the report has one to write to and close.
        WriteLog("Opening Control Database");
        // The queued answer is what the fake box returns to the OK/Cancel question.
        fx.fakes.messages->answers.enqueue(answer);
        try {
            ReportUnexpectedError("frmMarvolan:LoadFields", AppError(3078, "no such table: Tickets"));
            QFAIL("the report returned");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown[0].title, QString("Incident Tracking"));
        // OKCancel with the second button as default, so pressing Enter cancels rather than
        // opening the log viewer.
        QCOMPARE(shown[0].buttons, Mb::OKCancel | Mb::Critical | Mb::DefaultButton2);
        const QStringList lines = shown[0].text.split('\n');
        // Six lines: the heading, the error number and text, the notice, the instruction, a blank
        // line and the OK/Cancel prompt.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("Unexpected Error in frmMarvolan:LoadFields"));
        QCOMPARE(lines[1], QString("Error:  3078;  no such table: Tickets"));
        QCOMPARE(lines[2], QString("Terminating Marvolan"));
        QCOMPARE(lines[3], QString("Record this error information and contact Tech Support"));
        QCOMPARE(lines[4], QString());
        QVERIFY(lines[5].startsWith("Press 'OK' to display the Error Log"));
        // The log is closed before the program ends, and the report is already in it.
        QVERIFY(!IsLogOpen());
        QVERIFY(readText(logPath()).contains("\nUnexpected Error in frmMarvolan:LoadFields\n"));
        // OK brings an information box and then the log file opened as a document; Cancel skips
        // both.
        if (answer == Mb::OK) {
            QCOMPARE(shown.size(), 2);
            QCOMPARE(
                shown[1].text,
                QString("Opening Error Log for viewing.\nBe sure to print the log for future reference."));
            QCOMPARE(shown[1].buttons, Mb::OKOnly | Mb::Information);
            QCOMPARE(fx.fakes.processes->calls.size(), 1);
            QCOMPARE(fx.fakes.processes->calls[0].what, QString("document"));
            QCOMPARE(fx.fakes.processes->calls[0].target, logPath());
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY(fx.fakes.processes->calls.isEmpty());
        }
    }

    void negativeErrorNumberHasNoLeadingBlank()
    {
        try {
            ReportUnexpectedError("MAIN", AppError(-2147217904, "No value given"));
        } catch (const ProgramEnded&) {
        }
        // A positive number is written after two blanks ("Error:  3078;"), a negative one after a
        // single blank, with its sign taking the other blank's place.
        QVERIFY(fx.fakes.messages->shown[0].text.contains("\nError: -2147217904;  No value given\n"));
    }

    void passwordInTheErrorTextIsNeverShown()
    {
        try {
            ReportUnexpectedError("OpenMainDatabase",
                                  AppError(3044, "cannot open DRIVER=MariaDB;SERVER=db;UID=u;PWD=hush;OPTION=3"));
        } catch (const ProgramEnded&) {
        }
        // The PWD value of a connection string is masked as "****" in the box and never reaches
        // the log, while the text after it stays.
        QVERIFY(!fx.fakes.messages->shown[0].text.contains("hush"));
        QVERIFY(fx.fakes.messages->shown[0].text.contains("UID=u;PWD=****;OPTION=3"));
        QVERIFY(!readText(logPath()).contains("hush"));
    }

    void terminationNotices_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("cause"); // -1: returns
        // Code 1 returns to the caller. Codes 2 and 3 end the program, and 3 uses a critical icon
        // instead of an exclamation.
        QTest::newRow("report") << 1 << "Report terminated by user" << int(Mb::Exclamation) << -1;
        QTest::newRow("program") << 2 << "Program terminated by user" << int(Mb::Exclamation)
                                 << int(ExitCause::UserCancel);
        QTest::newRow("security") << 3 << "A security problem has been encountered Marvolan will terminate"
                                  << int(Mb::Critical) << int(ExitCause::SecurityProblem);
    }
    void terminationNotices()
    {
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(int, icon);
        QFETCH(int, cause);
        WriteLog("running");
        QVERIFY(IsLogOpen());
        int ended = -1;
        try {
            // ended stays -1 only if TerminatedByUser returned.
            TerminatedByUser(code);
        } catch (const ProgramEnded& e) {
            ended = int(e.cause);
        }
        QCOMPARE(ended, cause);
        QVERIFY(!IsLogOpen());
        // Each notice beeps once, shows one OK box and closes the log.
        QCOMPARE(fx.fakes.feedback->beeps, 1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, message);
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | icon);
        // The report case leaves 999 in gintAnswer for the caller to read.
        if (code == 1)
            QCOMPARE(gintAnswer, 999);
    }

    void unknownTerminationCodeIsAnUnexpectedError()
    {
        try {
            // A code outside 1 to 3 is not a notice of its own; it is reported as an unexpected
            // error from TerminatedByUser.
            TerminatedByUser(7);
            QFAIL("returned");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("Unexpected Error in TerminatedByUser\n"));
    }

    // The real process end: exit code, the log entry and the viewer only on OK.
    void endsTheProcess_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("viewer");
        QTest::newRow("report cancel")
            << "report"
            << "cancel" << int(ExitCause::UnexpectedError) << "Unexpected Error in Driver:Run" << false;
        QTest::newRow("report ok") << "report"
                                   << "ok" << int(ExitCause::UnexpectedError)
                                   << "Unexpected Error in Driver:Run" << true;
        QTest::newRow("user cancel") << "terminated"
                                     << "ok" << int(ExitCause::UserCancel) << "driver running" << false;
    }
    void endsTheProcess()
    {
        QFETCH(QString, mode);
        QFETCH(QString, answer);
        QFETCH(int, exitCode);
        QFETCH(QString, logged);
        QFETCH(bool, viewer);
        // A folder with a blank and single quotes checks that paths reach the started program and
        // the viewer intact.
        const QString dir = fx.programDir() + "with blank 'and' quote/";
        QVERIFY(QDir().mkpath(dir));
        QProcess p;
        p.start(QString::fromUtf8(ERROR_DRIVER), {mode, answer, dir});
        // The driver gets 20 seconds, and a hang fails the test.
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        // The exit code is the ExitCause value itself.
        QCOMPARE(p.exitCode(), exitCode);
        // The log is named after gstrEXEName, which the driver sets to "Driver", and lies in its
        // program directory.
        const QString log = readText(dir + "Driver.log");
        QVERIFY2(log.contains(logged), qPrintable(log));
        const QString calls = readText(dir + "calls.txt");
        // The viewer is started only when the report box is answered OK. A user cancel opens
        // nothing, even with "ok".
        QCOMPARE(calls.contains("document " + dir + "Driver.log"), viewer);
        // The driver's CloseAll step writes closed.txt, so this shows the close-down steps ran in
        // every end.
        QVERIFY(readText(dir + "closed.txt").contains("CloseAll"));
    }
};

MARVOLAN_TEST_MAIN(TestErrorReport)
#include "test_error_report.moc"
