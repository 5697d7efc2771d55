/*
 * Drives WriteLog against the fixture's folder and fake clock, then reads back the log file it
 * writes. The first entry of a session writes a header and examines the previous log. If that log
 * has a line starting with an unexpected error, it is copied to the error log; the log is then
 * started afresh. Each entry pads its text so the time stands at column fifty, and adds the time
 * elapsed since the previous entry. Further tests cover CloseAll and reopening, writers on several
 * threads, a folder that cannot be opened and masking of passwords.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <thread>
#include <vector>

namespace {
// Returns the file's lines, or an empty list if it cannot be opened.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Dropping the final newline keeps split from adding an empty last element, so last() is the
    // last entry.
    if (text.endsWith('\n'))
        text.chop(1);
    return text.split('\n');
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // QVERIFY returns from this helper on failure, so the calling test carries on unless it checks
    // the file itself.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An unreadable or absent file reads as empty bytes.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TestSessionLog : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString logPath() const { return fx.path("Marvolan.log"); }
    QString errorLogPath() const { return fx.path("MarvolanError.log"); }

private slots:
    // Fixed version and build date make the header line comparable as exact text.
    void init()
    {
        fx.setUp();
        gstrVersion = "8.01.0012";
        gstrExeDate = "03/01/2026";
    }
    void cleanup() { fx.tearDown(); }

    void firstEntryWritesHeaderAndStartLine()
    {
        WriteLog("Opening Control Database");
        const QStringList lines = readLines(logPath());
        // With no previous log there are six lines: header, OS, the examined path, a blank line,
        // the start date, then the entry.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], QString("Program: Marvolan; Version: 8.01.0012; Date: 03/01/2026; Time: "));
        QVERIFY(lines[1].startsWith("OS: "));
        // The file examined is the log itself, that is, what the previous session left.
        QCOMPARE(lines[2], "Examining Error File: '" + logPath() + "'");
        // No old log means no found or not-found line; the blank line follows directly.
        QCOMPARE(lines[3], QString());
        QCOMPARE(lines[4], QString("Log started: 03/02/2026"));
        // "Opening Control Database: " is 26 characters, padded to 49, so the time starts at index
        // 49.
        QCOMPARE(lines[5], QString("Opening Control Database: ").leftJustified(49, ' ') + "09:00:00");
        // The first entry has no earlier entry to measure from, so no Elapsed part appears.
        QVERIFY(!lines[5].contains("Elapsed"));
        QVERIFY(!QFile::exists(errorLogPath()));
    }

    void timeStandsAtColumnFifty_data()
    {
        QTest::addColumn<int>("textLength");
        QTest::addColumn<bool>("nextLine");
        QTest::newRow("short") << 5 << false;
        // 47 characters plus ": " make 49, exactly filling the space before the time.
        QTest::newRow("text and colon fill 49") << 47 << false;
        // 48 plus ": " make 50, which passes index 49, so the time goes to its own line after 49
        // spaces.
        QTest::newRow("one more") << 48 << true;
        QTest::newRow("long") << 120 << true;
    }
    void timeStandsAtColumnFifty()
    {
        QFETCH(int, textLength);
        QFETCH(bool, nextLine);
        const QString text(textLength, 'x');
        WriteLog(text);
        const QStringList lines = readLines(logPath());
        if (nextLine) {
            QCOMPARE(lines[lines.size() - 2], text + ": ");
            QCOMPARE(lines.last(), QString(49, ' ') + "09:00:00");
        } else {
            QCOMPARE(lines.last().indexOf("09:00:00"), 49);
            QVERIFY(lines.last().startsWith(text + ": "));
        }
    }

    void elapsedTimeSincePreviousEntry_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("elapsed");
        QTest::newRow("75 s") << qint64(75) << "00:01:15";
        QTest::newRow("same second") << qint64(0) << "00:00:00";
        // 26 hours 5 seconds is 93605 s: one day, then 02:00:05, with "day" singular.
        QTest::newRow("one day") << qint64(26 * 3600 + 5) << "1 day, 02:00:05";
        QTest::newRow("ten days") << qint64(10 * 86400 + 3) << "10 days, 00:00:03";
        // Day counts take a thousands separator: 1234 becomes "1,234".
        QTest::newRow("thousands of days") << qint64(1234 * 86400) << "1,234 days, 00:00:00";
        // A clock moved back an hour shows 23:00:00, the time within a day, rather than a negative
        // value.
        QTest::newRow("clock set back") << qint64(-3600) << "23:00:00";
    }
    void elapsedTimeSincePreviousEntry()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, elapsed);
        WriteLog("first");
        // Advancing the fake clock between the two entries sets the elapsed time exactly.
        fx.fakes.clock->advance(seconds * 1000);
        WriteLog("second");
        const QString last = readLines(logPath()).last();
        QVERIFY2(last.endsWith(" Elapsed: " + elapsed), qPrintable(last));
        // ElapsedTime is also called directly with the same span, so it must agree with what the
        // log printed.
        QCOMPARE(ElapsedTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)),
                             QDateTime(QDate(2026, 1, 1), QTime(0, 0)).addSecs(seconds)),
                 elapsed);
    }

    void oldLogWithUnexpectedErrorIsSavedAsErrorLog_data()
    {
        QTest::addColumn<QByteArray>("oldLog");
        QTest::addColumn<bool>("copied");
        // The error test ignores letter case: lower case here, capitals in the failed-copy test.
        QTest::newRow("lower case") << QByteArray(
                                           "a: 1\nunexpected error in frmX:LoadFields\nError:  5;  x\n")
                                    << true;
        QTest::newRow("as written") << QByteArray("Unexpected Error in MAIN\nTerminating Marvolan\n") << true;
        // The phrase must start a line; the same words later in a line do not count.
        QTest::newRow("not at line start") << QByteArray("Saw Unexpected Error in MAIN\n") << false;
        QTest::newRow("clean") << QByteArray("Opening Control Database: 09:00:00\n") << false;
    }
    void oldLogWithUnexpectedErrorIsSavedAsErrorLog()
    {
        QFETCH(QByteArray, oldLog);
        QFETCH(bool, copied);
        writeFile(logPath(), oldLog);
        // An older error log is present so the test can tell whether it was overwritten or kept.
        writeFile(errorLogPath(), "older error log\n");
        WriteLog("start");
        const QStringList lines = readLines(logPath());
        QCOMPARE(lines[2], "Examining Error File: '" + logPath() + "'");
        if (copied) {
            QCOMPARE(lines[3], QString("Errors Found in Error Log "));
            QCOMPARE(lines[4], "Copying '" + logPath() + "' to '" + errorLogPath() + "'");
            QCOMPARE(lines[5], QString());
            QCOMPARE(readBytes(errorLogPath()), oldLog);
        } else {
            QCOMPARE(lines[3], QString("No Errors Found in Error Log."));
            QCOMPARE(lines[4], QString());
            QCOMPARE(readBytes(errorLogPath()), QByteArray("older error log\n"));
        }
        // In every case the new log holds none of the old log's text.
        QVERIFY(!readBytes(logPath()).contains(oldLog));
    }

    void failedCopyIsNotedAndTheLogStillWritten()
    {
        // Capital letters still count as an unexpected error.
        writeFile(logPath(), "UNEXPECTED ERROR IN MAIN\n");
        // A folder in the error log's place cannot be replaced by a file.
        QVERIFY(QDir().mkpath(errorLogPath()));
        QFile(errorLogPath() + "/keep").open(QIODevice::WriteOnly);
        WriteLog("start");
        const QStringList lines = readLines(logPath());
        QCOMPARE(lines[3], QString("Errors Found in Error Log "));
        // The failed copy is noted in the log instead of stopping it, and the entry is still
        // written below.
        QVERIFY(lines[4].startsWith("TestForTermination Error Detected: "));
        QVERIFY(lines.last().startsWith("start: "));
    }

    void reopenAfterCloseAll()
    {
        WriteLog("before");
        fx.fakes.clock->advance(75 * 1000);
        // This entry makes the log that CloseAll closes count as one with an unexpected error.
        WriteLog("Unexpected Error in MAIN");
        CloseAll();
        QVERIFY(!IsLogOpen());
        fx.fakes.clock->advance(10 * 1000);
        WriteLog("after");
        const QStringList lines = readLines(logPath());
        // The log starts again from empty, checks what was just closed, and keeps the run's timing.
        QVERIFY(lines[0].startsWith("Program: Marvolan"));
        QCOMPARE(lines[3], QString("Errors Found in Error Log "));
        // The reopened log has the header and the error check but no "Log started" line.
        QVERIFY(!lines.join('\n').contains("Log started"));
        QVERIFY(!lines.join('\n').contains("before"));
        QVERIFY(lines.last().startsWith("after: "));
        // Elapsed is measured from the entry before CloseAll, 10 s earlier, not from the
        // reopening.
        QVERIFY(lines.last().endsWith(" Elapsed: 00:00:10"));
        // The error log now holds the closed session's log, including its first entry.
        QVERIFY(readBytes(errorLogPath()).contains("before"));
    }

    // Workers log beside the window's thread (a report's connection): every entry is one whole line.
    void entriesFromSeveralThreadsStayWhole()
    {
        // 4 threads of 300 entries each give 1200 lines that must all arrive whole and distinct.
        constexpr int kThreads = 4, kEntries = 300;
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; ++t)
            workers.emplace_back([t] {
                for (int i = 0; i < kEntries; ++i)
                    WriteLog(QString("worker %1 entry %2").arg(t).arg(i));
            });
        for (std::thread& w : workers)
            w.join();
        const QStringList lines = readLines(logPath());
        // Only one thread writes the session header, even when all start at once.
        QCOMPARE(lines.count(QString("Log started: 03/02/2026")), 1);
        QSet<QString> seen;
        for (const QString& line : lines) {
            if (!line.startsWith("worker "))
                continue;
            // Elapsed is optional because the session's first entry has none; all others show zero
            // seconds on the fixed clock.
            QVERIFY2(
                line.contains(QRegularExpression("^worker \\d entry \\d+: +09:00:00( Elapsed: 00:00:00)?$")),
                qPrintable(line));
            // The text before the first colon, "worker t entry i", identifies each entry, so lost
            // or merged lines lower the count.
            seen.insert(line.section(':', 0, 0));
        }
        QCOMPARE(seen.size(), kThreads * kEntries);
    }

    void logThatCannotBeOpenedDropsEntriesQuietly()
    {
        const QString saved = gstrAppPath;
        // A folder that does not exist makes the log impossible to open.
        gstrAppPath = fx.path("missing/");
        WriteLog("lost");
        QVERIFY(!IsLogOpen());
        // An entry that cannot be written is dropped without a message box.
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        // Once the folder exists, the next entry opens the log and starts the session as a first
        // entry would.
        QVERIFY(QDir().mkpath(gstrAppPath));
        WriteLog("kept");
        const QStringList lines = readLines(gstrAppPath + "Marvolan.log");
        QVERIFY(lines.join('\n').contains("Log started"));
        QVERIFY(lines.last().startsWith("kept: "));
        // Restored by hand, since later tests read gstrAppPath.
        gstrAppPath = saved;
    }

    void passwordsNeverReachTheLog_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("secret");
        QTest::newRow("odbc") << "DRIVER=MariaDB;SERVER=db:3307;DATABASE=m;UID=u;PWD=s3cret;OPTION=165932"
                              << "s3cret";
        // Inside braces "}}" stands for one brace and ';' does not end the value, so all of
        // "a;b}}c" is the secret.
        QTest::newRow("odbc braces") << "DSN=x;PWD={a;b}}c};UID=u"
                                     << "a;b}}c";
        QTest::newRow("jet")
            << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/x.mdb;Jet OLEDB:Database Password=pw1"
            << "pw1";
        // A quoted value keeps its ';', and the whole value is masked.
        QTest::newRow("quoted") << "Provider=MSDASQL;Password=\"p;w\";User ID=u"
                                << "p;w";
        // Key names match without regard to letter case.
        QTest::newRow("lower case") << "uid=u;pwd=hush"
                                    << "hush";
    }
    void passwordsNeverReachTheLog()
    {
        QFETCH(QString, text);
        QFETCH(QString, secret);
        WriteLog("Connecting: " + text);
        const QByteArray log = readBytes(logPath());
        QVERIFY(!log.contains(secret.toUtf8()));
        // The value is replaced by "****" instead of being removed, so the key still shows in the
        // log.
        QVERIFY(log.contains("****"));
    }
};

MARVOLAN_TEST_MAIN(TestSessionLog)
#include "test_session_log.moc"
