/*
 * Runs the update check of modUpdates, InternetTransfer and UpdateArchive against a TestHttpServer
 * on loopback, while the fixture's fakes record the message boxes, opened links, started programs
 * and the busy pointer. Before each test, init opens the databases, points gstrWebsite2 at the
 * site, sets a 1.5 s transfer time-out and stores the KeyPair's public key as the
 * Updates/PublicKey setting; cleanup clears the archive move hook and then tears down. Most tests
 * serve files, queue a box answer, run mnuUpdateCheck_Click through runCheck, then compare the
 * boxes, the log, the site's requests and the Updates folder. The archive tests call
 * UpdateArchive::extract directly, and two tests start the UPDATE_DRIVER program as a separate
 * process.
 */
#include "UpdateFixture.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "server/InternetTransfer.h"
#include "server/UpdateArchive.h"
#include "server/modUpdates.h"
#include "support/TestHttpServer.h"

#include <QAction>
#include <QDirIterator>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef UPDATE_DRIVER
// Empty unless the build passes the path of the program that the two real-program tests start.
#define UPDATE_DRIVER ""
#endif

using namespace UpdateFixture;

namespace {
// The box expected when the request fails outright: the empty 200 body, the dropped connection and
// the server error rows.
const QString kNoConnection = "There was a problem accessing the internet update web site.\n\n"
                              "Make sure that you have an active internet connection and try again.\n\n"
                              "Should the problem persist, please contact Technical Support by going to our "
                              "web site.\n";
// The box for a site that has no version file: the 404 and 410 rows and a 200 page saying "page
// not found"; it is the only expected box with the Information icon.
const QString kNoUpdates =
    "There are no program updates available for Marvolan.\n\nPlease check back another time";
// The start of the box for a version file past its cap; the endless real-program test also looks
// for it on the driver's standard error.
const QString kTooLarge = "The update site's version file is larger than 16 KB, so it is no version record";
// Exactly UnpackerSize bytes, served as PKUNZIP.EXE; the "unpacker of the wrong size" row serves
// only its first 1000 bytes and expects the corrupt-download log line instead.
const QByteArray kUnpacker(modUpdates::UnpackerSize, 'P');

// A function rather than a constant like the texts above, because it embeds the
// GenericConfigLocation path that QStandardPaths gives at the moment it is called.
QString noSiteText()
{
    return "No update site is set, so the program cannot look for updates.\n\nThe update site's address is "
           "the WebSite2 value of the program's settings, or else DefaultWebSite2 in the [Web] section of " +
           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           "/Marvolan/Marvolan.ini.";
}

// Cancels its transfer after a while, as a user clicking Cancel in the download window.
class CancellingView : public InternetTransfer::View
{
public:
    // Schedules the given cancel 300 ms after the view is made, once control returns to the event
    // loop; the fake transfers in cancelEndsTheCheck never end on their own, so the cancel always
    // fires during them.
    explicit CancellingView(const std::function<void()>& cancel)
    {
        QTimer::singleShot(300, &m_context, cancel);
    }
    bool takesInput() const override { return false; }
    // Progress reports are dropped; only the timed cancel matters for these tests.
    void progress(qint64, qint64) override {}

private:
    // Context object of the single-shot timer: when the view is destroyed with its transfer, a
    // cancel not yet fired is dropped and never reaches a later transfer.
    QObject m_context;
};

// Everything a folder holds, hidden entries too.
QStringList folderContents(const QString& folder)
{
    QStringList names;
    // Hidden and system entries are listed too, so leftovers such as dot-named stage folders or
    // links cannot escape the comparison.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(folder.size());
    // Sorted so that comparisons do not depend on the order in which the iterator walks the disk.
    names.sort();
    return names;
}

// Numbered lines, each ending in a newline: linesOf(3) is "Step 1\nStep 2\nStep 3\n", so the last
// line shown can be checked by its number.
QByteArray linesOf(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "Step " + QByteArray::number(i) + "\n";
    return text;
}
} // namespace

// The update check against an update site served on loopback: the answers of the version file, the offer,
// the manual and the automatic paths with their signature and archive checks, and the schedule.
class TestUpdates : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Rebuilt in each init and dropped in cleanup, so each test starts with no routes and an empty
    // request list.
    std::unique_ptr<TestHttpServer> site;
    // Signs what serveSigned serves; init stores its public key as the setting the check verifies
    // against.
    KeyPair key;

    // Reads the log afresh on each call, so it reflects everything written up to that point.
    QString logText() const { return readText(fx.path("Marvolan.log")); }
    // Ends in a slash so that file names can be appended directly, and so that folderContents
    // yields names relative to it.
    QString updates() const { return fx.path("Updates/"); }

    // The check; the cause it ended the program with, or -1 when it came back.
    int runCheck(int silent)
    {
        try {
            mnuUpdateCheck_Click(silent);
            return -1;
        } catch (const ProgramEnded& e) {
            return int(e.cause);
        }
    }

    // Index 0 is the request page opened at the start of every check with a site; index 1, when
    // present, is the download link.
    QStringList urlsOpened() const { return callTargets(fx.fakes, "url"); }
    QStringList programsStarted() const { return callTargets(fx.fakes, "start"); }

    // Serves the record as the version file with status 200.
    void offer(const QByteArray& record) { site->setFile("/MARVOLAN/version.txt", record); }
    // A newer version with the automatic flag set (seven fields).
    void offerAutomatic()
    {
        // Fields: version, download link, instructions, notice page, two empty fields and "auto"
        // as the seventh; how.txt and seen.html are served here so each test only adds the files
        // of the automatic path.
        offer("9.00.0000\tget/full.zip\thow.txt\tseen.html\t\t\tauto");
        site->setFile("/MARVOLAN/how.txt", "Download the new version.\n");
        site->setFile("/MARVOLAN/seen.html", "thanks");
    }
    void serveSigned(const QString& name, const QByteArray& data)
    {
        site->setFile("/MARVOLAN/" + name, data);
        // The signature is taken over exactly these bytes; a test that serves other data under
        // either name afterwards breaks the match.
        site->setFile("/MARVOLAN/" + name + ".sig", key.sign(data));
    }
    void serveUpdateSet(const QByteArray& zip)
    {
        // The unpacker has the size the check expects; Update.exe is not served, so the check
        // finds it missing and goes on to the archive.
        site->setFile("/MARVOLAN/PKUNZIP.EXE", kUnpacker);
        site->setFile("/MARVOLAN/ReadMe.txt", "read me");
        serveSigned("Update.zip", zip);
    }
    // The manual path ran: the download link opened and nothing started.
    void verifyManualPath()
    {
        // Index 1 because index 0 is the request page; the link is the record's second field
        // resolved against the site's MARVOLAN folder.
        QCOMPARE(urlsOpened().value(1), site->baseUrl() + "/MARVOLAN/get/full.zip");
        QVERIFY(programsStarted().isEmpty());
        QVERIFY(logText().contains("File download initiated: "));
    }

private slots:
    void init()
    {
        // The fixture comes first; the databases, the settings and the log all live under its
        // paths.
        fx.setUp();
        gstrAppTitle = "Marvolan";
        openDatabases(fx);
        site = std::make_unique<TestHttpServer>();
        // The server's port is only known once it listens, so the site address is set from it on
        // each run.
        gstrWebsite2 = site->baseUrl();
        // Spaces and an ampersand, so that the request page URL checked in versionFileAnswers
        // shows their percent-encoding.
        gudtINI.ProductFamily = "Help Desk & More";
        // Short enough that the time-out rows finish quickly; trickling routes send bytes more
        // often than this.
        InternetTransfer::setTimeoutMs(1500);
        // Written after the databases open; the "no key" row overwrites it with an empty string.
        SaveSetting(gstrEXEName, "Updates", "PublicKey", key.publicBase64());
    }
    void cleanup()
    {
        // The move hook is process-wide; without this, the hook of
        // archiveRefusedOnTheReplacingEntryKeepsTheOlderFile would refuse moves in later tests.
        UpdateArchive::setMoveHook({});
        site.reset();
        fx.tearDown();
    }

    void versionCodes_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("code");
        // Traced from the two rows: the major is padded to two digits and followed by the minor,
        // and the build's leading 00 is dropped, so 1.02.0034 gives 01 02 34.
        QTest::newRow("one-digit major") << "1.02.0034"
                                         << "010234";
        QTest::newRow("two-digit major") << "12.03.0045"
                                         << "120345";
    }
    void versionCodes()
    {
        QFETCH(QString, version);
        QTEST(modUpdates::versionCode(version), "code");
    }

    void countFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("delim");
        QTest::addColumn<int>("count");
        // An empty text still counts as one field, and two delimiters make three fields: the count
        // is delimiters plus one.
        QTest::newRow("empty") << ""
                               << "\t" << 1;
        QTest::newRow("one field") << "1.00.0001"
                                   << "\t" << 1;
        QTest::newRow("empty fields") << "\t\t"
                                      << "\t" << 3;
        // "X" and "x" both split, so delimiters match regardless of letter case.
        QTest::newRow("letter case ignored") << "aXbxc"
                                             << "x" << 3;
    }
    void countFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, delim);
        QTEST(CountFields(text, delim), "count");
    }

    // What the check says for each answer of the version file, silent or not.
    void versionFileAnswers_data()
    {
        QTest::addColumn<QString>("program"); // the running version
        QTest::addColumn<int>("status");      // 0: no site configured
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<int>("silent");
        QTest::addColumn<QString>("box"); // the one box shown; "" none; "offer" the offer
        QTest::addColumn<QString>("logLine");
        // The running version of most rows; the records below compare against it.
        const QString p = "1.00.0001";
        QTest::newRow("no site") << p << 0 << QByteArray() << 0 << false << 0 << noSiteText()
                                 << "No update site is set";
        // Silent: no box, but the reason is still logged.
        QTest::newRow("no site, silent") << p << 0 << QByteArray() << 0 << false << -1 << ""
                                         << "No update site is set";
        // A 200 answer with no body counts as no connection, not as "no updates".
        QTest::newRow("empty body") << p << 200 << QByteArray() << 0 << false << 0 << kNoConnection
                                    << "No Internet Connection";
        // The site took the connection and sent nothing: not the user's connection at fault.
        QTest::newRow("time-out")
            << p << 200 << QByteArray("9.00.0000") << 4000 << false << 0
            << "The update site did not answer within 2 seconds:\nSITE/MARVOLAN/version.txt\n\nThe site may "
               "be busy or out of order. Please "
               "try again later.\n\nShould the problem persist, please contact "
               "Technical Support."
            << "No answer from the update site for 2 s";
        // The server closes the connection mid-answer; this is reported like a failed connection.
        QTest::newRow("dropped connection") << p << 200 << QByteArray("9.00.0000\tx") << 0 << true << 0
                                            << kNoConnection << "No Internet Connection";
        QTest::newRow("server error")
            << p << 500 << QByteArray("oops") << 0 << false << 0 << kNoConnection << "No Internet Connection";
        QTest::newRow("404") << p << 404 << QByteArray("<h1>Not Found</h1>") << 0 << false << 0 << kNoUpdates
                             << "No Updates Available";
        QTest::newRow("410, silent") << p << 410 << QByteArray("gone") << 0 << false << -1 << ""
                                     << "No Updates Available";
        // A 200 page whose text says "page not found" is taken as a missing version file.
        QTest::newRow("Page Not Found page") << p << 200 << QByteArray("page not found, sorry") << 0 << false
                                             << 0 << kNoUpdates << "No Updates Available";
        QTest::newRow("same version") << p << 200 << QByteArray("1.00.0001\tx") << 0 << false << 0 << ""
                                      << "Checking for Program Updates";
        // The trailing CR LF is not part of the version, so this still matches the running
        // version.
        QTest::newRow("same version, CR LF")
            << p << 200 << QByteArray("1.00.0001\r\n") << 0 << false << 0 << ""
            << "Checking for Program Updates";
        QTest::newRow("older version") << p << 200 << QByteArray("0.99.0100\tx") << 0 << false << 0 << ""
                                       << "Checking for Program Updates";
        // As text, "10.00.0000" sorts before "9.00.0000"; the offer is expected, so the versions
        // are compared as numbers.
        QTest::newRow("newer by number, not by text")
            << "9.00.0000" << 200 << QByteArray("10.00.0000") << 0 << false << 0 << "offer"
            << "A new version is available: 10.00.0000:";
        // Even a silent check shows the offer, unlike the error boxes it suppresses.
        QTest::newRow("newer, silent, CR LF")
            << p << 200 << QByteArray("1.10.0000\r\n") << 0 << false << -1 << "offer"
            << "A new version is available: 1.10.0000:";
        QTest::newRow("not a version")
            << p << 200 << QByteArray("<html>hello</html>") << 0 << false << 0 << ""
            << "Checking for Program Updates";
        QByteArray binary;
        for (int i = 0; i < 4096; ++i)
            binary += char(i * 7 % 256);
        QTest::newRow("binary answer") << p << 200 << binary << 0 << false << 0 << ""
                                       << "Checking for Program Updates";
    }
    void versionFileAnswers()
    {
        QFETCH(QString, program);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        QFETCH(bool, drop);
        QFETCH(int, silent);
        QFETCH(QString, box);
        QFETCH(QString, logLine);
        // Only the time-out row has the placeholder; the server's address is known only at run
        // time.
        box.replace("SITE", site->baseUrl());
        gstrVersion = program;
        // Status 0 means no site: the address is cleared and no route is set.
        if (status == 0)
            gstrWebsite2.clear();
        else
            site->setRoute("/MARVOLAN/version.txt", {status, body, delayMs, drop});
        // Queued for rows that offer an update, so that the offer is declined and the check
        // returns rather than going on to download.
        fx.fakes.messages->answers.enqueue(Mb::No);

        // Every row returns normally; none of them reaches a hand-off.
        QCOMPARE(runCheck(silent), -1);
        const auto& shown = fx.fakes.messages->shown;
        if (box.isEmpty()) {
            // Prints the unexpected box's text when one appears.
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        } else if (box == "offer") {
            QCOMPARE(shown.size(), 1);
            // Built from the trimmed body, so the CR LF rows compare without it: "1.10.0000\r\n"
            // gives "V1.10.0000". Only one-field records reach this branch.
            QCOMPARE(shown[0].text, "A new version (V" + QString(body).trimmed() +
                                        ")  of the Marvolan has been released.\n\nThis program version is V" +
                                        program +
                                        ".\n\nWould you like to download an update for this "
                                        "application now?");
            QCOMPARE(shown[0].buttons, Mb::YesNo | Mb::Question | Mb::DefaultButton1);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].text, box);
            // Only the no-updates text carries Information; every other single box here is OK-only
            // with Exclamation.
            QCOMPARE(shown[0].buttons, Mb::OKOnly | (box == kNoUpdates ? Mb::Information : Mb::Exclamation));
            // The advice about the user's internet connection never appears when there is no site
            // at all.
            QVERIFY(!shown[0].text.contains("internet connection") || status != 0);
        }
        if (!shown.isEmpty())
            QCOMPARE(shown[0].title, QString("Marvolan - Checking for Updates"));
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
        // The busy pointer is off again on every path, including the errors.
        QVERIFY(!fx.fakes.feedback->busy);
        // Without a site, nothing is requested and no process is touched.
        if (status == 0) {
            QVERIFY(site->requests.isEmpty());
            QVERIFY(fx.fakes.processes->calls.isEmpty());
            return;
        }
        // The request page is opened on every check, before the version file is read.
        const QString code = modUpdates::versionCode(program);
        // The request page URL: the product family percent-encoded ("Help Desk & More" becomes
        // Help%20Desk%20%26%20More), then "-", the version code and "-U".
        QCOMPARE(urlsOpened().value(0),
                 site->baseUrl() + "/cgi/updates.pl?product=Help%20Desk%20%26%20More-" + code + "-U");
        // The page is opened before the version file is read, and version.txt is the first thing
        // the site sees.
        QCOMPARE(site->requests.value(0), QString("/MARVOLAN/version.txt"));
    }

    // The manual path for records of each length: instructions shown when the record names them, then
    // the download link opened.
    void manualPath_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<bool>("instructions");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QStringList>("fetched"); // after version.txt
        // With no link field, the link opened is the MARVOLAN folder itself and nothing more is
        // fetched.
        QTest::newRow("one field") << QByteArray("2.00.0000") << false << "" << QStringList();
        QTest::newRow("two fields") << QByteArray("2.00.0000\tget/full.zip\r\n") << false << "get/full.zip"
                                    << QStringList();
        // The third field names the instructions, which are fetched after version.txt and shown
        // before the link.
        QTest::newRow("three fields") << QByteArray("2.00.0000\tget/full.zip\thow.txt") << true
                                      << "get/full.zip" << QStringList{"/MARVOLAN/how.txt"};
        // gone.txt is not served, so no instructions box appears, yet the link still opens.
        QTest::newRow("instructions missing") << QByteArray("2.00.0000\tget/full.zip\tgone.txt") << false
                                              << "get/full.zip" << QStringList{"/MARVOLAN/gone.txt"};
        // With the seventh field empty there is no automatic path: the notice page is fetched
        // first, then the instructions.
        QTest::newRow("notice page, no automatic flag")
            << QByteArray("2.00.0000\tget/full.zip\thow.txt\tseen.html\t\t\t") << true << "get/full.zip"
            << QStringList{"/MARVOLAN/seen.html", "/MARVOLAN/how.txt"};
        // The flag is set, but this row's fixture opens its databases differently, and only the
        // notice and the instructions are fetched, so the automatic path is skipped.
        QTest::newRow("nine fields, flag set, no database beside the program")
            << QByteArray("2.00.0000\tget/full.zip\thow.txt\tseen.html\tx\ty\tauto\tz\tw") << true
            << "get/full.zip" << QStringList{"/MARVOLAN/seen.html", "/MARVOLAN/how.txt"};
    }
    void manualPath()
    {
        QFETCH(QByteArray, record);
        QFETCH(bool, instructions);
        QFETCH(QString, link);
        QFETCH(QStringList, fetched);
        // Only the row tagged "no database" rebuilds the fixture; gstrWebsite2 is set again
        // afterwards, just as init does.
        if (QString(QTest::currentDataTag()).contains("no database")) {
            fx.tearDown();
            fx.setUp();
            openDatabases(fx, false);
            gstrWebsite2 = site->baseUrl();
        }
        offer(record);
        // The markup is expected verbatim in the box at 580: the text is neither rendered nor
        // stripped.
        site->setFile("/MARVOLAN/how.txt", "Step 1: <b>download</b>.\n");
        site->setFile("/MARVOLAN/seen.html", "thanks");
        // Yes to the offer, which leads to the instructions and the link.
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        QCOMPARE(runCheck(0), -1);
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), instructions ? 2 : 1);
        if (instructions) {
            // The instructions are followed by a line suggesting the Updates folder, and the text
            // ends in a newline.
            QCOMPARE(shown[1].text,
                     "Step 1: <b>download</b>.\nWe suggest using the following download directory: " +
                         updates() + "\n");
            QCOMPARE(shown[1].buttons, Mb::OKOnly | Mb::Information);
        }
        // Exactly two links: the request page and the download.
        QCOMPARE(urlsOpened().size(), 2);
        QCOMPARE(urlsOpened()[1], site->baseUrl() + "/MARVOLAN/" + link);
        QCOMPARE(gintAnswer, 33);
        // Requests after version.txt, in order; for a row whose fetched list is empty, nothing
        // else was requested.
        QCOMPARE(site->requests.mid(1), fetched);
        // The log line ends in a colon after the full link.
        QVERIFY(
            logText().contains("File download initiated: " + site->baseUrl() + "/MARVOLAN/" + link + ":"));
        QCOMPARE(logText().contains("Upgrade instructions displayed"), instructions);
        QVERIFY(programsStarted().isEmpty());
    }

    // The version file is a small text: an answer past its cap ends the check with a message of its own,
    // whether it announces its length or never ends; a slow answer goes on as long as bytes keep coming.
    void versionFileIsBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("silent");
        QTest::addColumn<QString>("box"); // the start of the one box shown; "" none
        QTest::addColumn<QString>("logLine");
        // The log prefix shared by every refused row; it is followed by the URL.
        const QString refused = "Version file refused: larger than 16 KB: ";
        QTest::newRow("endless") << "endless" << 0 << kTooLarge << refused;
        QTest::newRow("endless, silent") << "endless" << -1 << "" << refused;
        // 200 KB with an announced length, refused on that announcement instead of being read
        // through.
        QTest::newRow("announced past the cap") << "huge" << 0 << kTooLarge << refused;
        // Each gap is shorter than the time-out, although the whole answer takes longer.
        QTest::newRow("slow but steady, past the time-out in all")
            << "slow" << 0 << "A new version (V9.00.0000)"
            << "A new version is available: 9.00.0000";
    }
    void versionFileIsBounded()
    {
        QFETCH(QString, kind);
        QFETCH(int, silent);
        QFETCH(QString, box);
        QFETCH(QString, logLine);
        const QString path = "/MARVOLAN/version.txt";
        // The record's start, repeated without end.
        if (kind == "endless")
            site->setEndless(path, "9.00.0000\t");
        // The record plus 200 KB of filler; well past the 16 KB cap.
        if (kind == "huge")
            site->setFile(path, "9.00.0000\t" + QByteArray(200 * 1024, 'x'));
        // The existing comment gives the timing: one byte every 60 ms, so no pause reaches the 1.5
        // s time-out.
        if (kind == "slow") // 40 bytes, one each 60 ms: 2.4 s against a time-out of 1.5 s
            site->setRoute(path, {200, "9.00.0000\t" + QByteArray(30, 'x'), 0, false, false, 60, 1});
        // Declines the offer that the slow row expects, so that the check ends there.
        fx.fakes.messages->answers.enqueue(Mb::No);

        QCOMPARE(runCheck(silent), -1);
        const auto& shown = fx.fakes.messages->shown;
        if (box.isEmpty()) {
            QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).text));
        } else {
            QCOMPARE(shown.size(), 1);
            QVERIFY2(shown[0].text.startsWith(box), qPrintable(shown[0].text));
        }
        // The too-large box names the file's URL and the DefaultWebSite2 setting, so the user can
        // see which site address is at fault.
        if (box == kTooLarge) {
            QVERIFY(shown[0].text.contains(site->baseUrl() + "/MARVOLAN/version.txt"));
            QVERIFY(shown[0].text.contains("DefaultWebSite2"));
            QCOMPARE(shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
        }
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
        // A refusal for size is never reported as a failed connection.
        QVERIFY(!logText().contains("No Internet Connection"));
        QVERIFY(!fx.fakes.feedback->busy);
    }

    // A site that trickles bytes without ever pausing for the time-out still meets the file's overall
    // deadline, sized to its cap: the version file and a download end as timed out, leaving no file.
    void trickleMeetsTheFileDeadline()
    {
        // 200 bytes, one each 50 ms: 10 s, against a deadline of 1.5 s + 16 KB at 16 KB/s = 2.5 s.
        InternetTransfer::setMinimumBytesPerSecond(16 * 1024);
        // The deadline is the time-out plus the cap at the minimum rate: 1500 ms + 16384 bytes /
        // 16384 bytes/s = 1500 + 1000 = 2500 ms.
        QCOMPARE(InternetTransfer::deadlineMs(modUpdates::SmallTextBytes), 2500);
        // The route sends one byte every 50 ms, so no gap ever reaches the time-out.
        const TestHttpServer::Route trickle{200, QByteArray(200, 'x'), 0, false, false, 50, 1};
        site->setRoute("/MARVOLAN/version.txt", trickle);
        site->setRoute("/MARVOLAN/Update.zip", trickle);

        const InternetTransfer::Result got = InternetTransfer::get(site->baseUrl() + "/MARVOLAN/version.txt",
                                                                   modUpdates::SmallTextBytes, true);
        // Ends by the deadline as timed out, neither finished nor cancelled.
        QVERIFY(got.timedOut && !got.ok && !got.cancelled);
        const QString local = fx.path("Update.zip");
        const InternetTransfer::Result file = InternetTransfer::download(
            site->baseUrl() + "/MARVOLAN/Update.zip", local, modUpdates::SmallTextBytes);
        QVERIFY(file.timedOut && !file.ok);
        // The timed-out download leaves no partial file at its destination.
        QVERIFY(!QFile::exists(local));

        // The same answer within its deadline arrives whole.
        InternetTransfer::setMinimumBytesPerSecond(InternetTransfer::DefaultMinimumBytesPerSecond);
        // 40 bytes at 50 ms each take 2 s, longer than the 1.5 s time-out yet inside the deadline
        // at the default rate, so the answer arrives whole.
        site->setRoute("/MARVOLAN/version.txt", {200, QByteArray(40, 'x'), 0, false, false, 50, 1});
        const InternetTransfer::Result whole =
            InternetTransfer::get(site->baseUrl() + "/MARVOLAN/version.txt", modUpdates::SmallTextBytes);
        QVERIFY(whole.ok);
        QCOMPARE(whole.body, QByteArray(40, 'x'));
    }

    // A Cancel in the download window ends the check at once: no further download, box or link.
    void cancelEndsTheCheck_data()
    {
        QTest::addColumn<QString>("cancelled");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("version file") << "/MARVOLAN/version.txt"
                                      << "Update check cancelled by the user";
        // A download cancelled during the automatic path is logged by InternetGetFile under its
        // own prefix.
        QTest::newRow("program file") << "/MARVOLAN/Update.exe"
                                      << "modUpdates:InternetGetFile:Cancelled by the user: ";
        QTest::newRow("instructions") << "/MARVOLAN/how.txt"
                                      << "Upgrade instructions cancelled by the user";
    }
    void cancelEndsTheCheck()
    {
        QFETCH(QString, cancelled);
        QFETCH(QString, logLine);
        offerAutomatic();
        // A complete signed archive set; only the row's path is made endless.
        serveUpdateSet(makeZip({{"UMarvolan.exe", "#!/bin/sh\n", 0100755, false}}));
        // Never ends, never pauses long enough to time out.
        site->setEndless(cancelled, "9", 20, 1);
        // Every transfer gets a CancellingView, but only the one whose URL ends in the row's path
        // gets the real cancel; the others get a no-op.
        InternetTransfer::setViewFactory([cancelled](const QString& url, std::function<void()> cancel) {
            return std::unique_ptr<InternetTransfer::View>(
                new CancellingView(url.endsWith(cancelled) ? cancel : [] {}));
        });
        // A three-field record without the flag, so that the instructions are fetched and there is
        // no automatic path.
        if (cancelled.endsWith("how.txt"))
            offer("9.00.0000\tget/full.zip\thow.txt");
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        QCOMPARE(runCheck(0), -1);
        QVERIFY2(logText().contains(logLine), qPrintable(logText()));
        const bool checkCancelled = cancelled.endsWith("version.txt");
        // Cancelling the version file shows no box at all; the other rows show only the offer.
        QCOMPARE(fx.fakes.messages->shown.size(), checkCancelled ? 0 : 1); // the offer at most
        // No download link is opened after a cancel.
        QCOMPARE(urlsOpened().size(), 1);                                  // the request page only
        // The cancelled file is the last request, so nothing is fetched after it.
        QCOMPARE(site->requests.last(), cancelled);
        if (!checkCancelled)
            QVERIFY(logText().contains("Update cancelled by the user"));
        QVERIFY(programsStarted().isEmpty());
        // The cancelled download leaves nothing in Updates.
        QCOMPARE(folderContents(updates()), QStringList());
        QVERIFY(!fx.fakes.feedback->busy);
    }

    // The instructions box shows at most 200 lines; a longer text, or one past the small-text cap (even
    // an endless one), is cut and says where the whole text is.
    void instructionsAreCut_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("shownLines");
        // 100 and 200 lines are shown whole; 201 shows 200 lines plus the note.
        QTest::newRow("100 lines, whole") << "lines" << 100 << 100;
        QTest::newRow("200 lines, whole") << "lines" << 200 << 200;
        QTest::newRow("201 lines") << "lines" << 201 << 200;
        // About 2 MB of text, past both the line limit and the small-text cap.
        QTest::newRow("200,000 lines") << "lines" << 200000 << 200;
        // A single line that never ends is cut at the cap.
        QTest::newRow("one endless line") << "endless" << 0 << 1;
    }
    void instructionsAreCut()
    {
        QFETCH(QString, kind);
        QFETCH(int, lines);
        QFETCH(int, shownLines);
        offer("9.00.0000\tget/full.zip\thow.txt");
        if (kind == "endless")
            site->setEndless("/MARVOLAN/how.txt", "Unpack ");
        else
            site->setFile("/MARVOLAN/how.txt", linesOf(lines));
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        QCOMPARE(runCheck(0), -1);
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 2);
        QStringList text = shown[1].text.split('\n');
        // The box text ends in a newline, which leaves an empty last piece.
        QCOMPARE(text.takeLast(), QString());
        // The folder suggestion comes after the note, as the last line.
        QCOMPARE(text.takeLast(), "We suggest using the following download directory: " + updates());
        const bool cut = shownLines < lines || kind == "endless";
        if (cut)
            QCOMPARE(text.takeLast(), "[The instructions are longer than shown here; the whole text is at " +
                                          site->baseUrl() + "/MARVOLAN/how.txt]");
        QCOMPARE(text.size(), shownLines);
        if (kind == "lines")
            QCOMPARE(text.last(), "Step " + QString::number(shownLines));
        else
            QCOMPARE(text[0].size(), int(modUpdates::SmallTextBytes));
        // The link is opened as usual after the instructions.
        QCOMPARE(urlsOpened().value(1), site->baseUrl() + "/MARVOLAN/get/full.zip");
    }

    // Updates beside the program is a link: nothing is emptied or written through it; the user is told.
    void updatesFolderLinkIsRefused()
    {
        // The link's target, which holds one file that must stay untouched.
        const QString elsewhere = fx.path("elsewhere/");
        writeFile(elsewhere + "keep.txt", "kept");
        QDir(updates()).removeRecursively();
        // The link's name has no trailing slash; Updates itself is now the link.
        QVERIFY(QFile::link(elsewhere, fx.path("Updates")));
        offerAutomatic();
        serveUpdateSet(makeZip({{"UMarvolan.exe", "#!/bin/sh\n", 0100755, false}}));
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        // The refused update falls back to the manual path, with no hand-off.
        QCOMPARE(runCheck(0), -1);
        QCOMPARE(folderContents(elsewhere), QStringList{"keep.txt"});
        QCOMPARE(readText(elsewhere + "keep.txt"), QString("kept"));
        // The user's box names the path and states why it was refused.
        QVERIFY(fx.fakes.messages->anyContains(fx.path("Updates") + " is a link or a file, not a folder"));
        QVERIFY(logText().contains("Update not run: " + fx.path("Updates") + " is a link or a file"));
        // The folder is checked before the archive is fetched, so Update.zip is never requested.
        QVERIFY(!site->requests.contains("/MARVOLAN/Update.zip"));
        verifyManualPath();
    }

    // The main window sets a message title of its own each time it is activated (as every box and download
    // window closes): the boxes after the offer are still headed with the check's title.
    void everyBoxOfTheCheckHasItsTitle()
    {
        // The same link layout as in updatesFolderLinkIsRefused, used here to bring up a second
        // box of the check.
        QDir(updates()).removeRecursively();
        QVERIFY(QDir().mkpath(fx.path("elsewhere")));
        QVERIFY(QFile::link(fx.path("elsewhere/"), fx.path("Updates")));
        offerAutomatic();
        serveUpdateSet(makeZip({{"UMarvolan.exe", "#!/bin/sh\n", 0100755, false}}));
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        // Runs after each box is shown, changing the global title as the main window would on
        // activation; the boxes that follow must still carry the check's title.
        fx.fakes.messages->onShow = [](const ShownBox&) { gstrMsgTitle = "Main Menu"; };

        QCOMPARE(runCheck(0), -1);
        const auto& shown = fx.fakes.messages->shown;
        // The offer, the refusal of the link and then the instructions of the manual path.
        QCOMPARE(shown.size(), 3); // the offer, Updates refused as a link, the instructions
        QVERIFY(shown[1].text.contains("is a link or a file"));
        QVERIFY(shown[2].text.startsWith("Download the new version."));
        for (const ShownBox& box : shown)
            QCOMPARE(box.title, QString("Marvolan - Checking for Updates"));
    }

    // The caps of an archive, each met and passed, and what a refusal leaves: the folder as it was.
    void archiveCaps_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("refusal"); // "" accepted
        // With entries capped at 1000 bytes, a 400-byte a.txt and a 1000-byte b.bin give a total
        // of 1400, within all the caps.
        QTest::newRow("entry at its cap") << "entry 1000"
                                          << "";
        QTest::newRow("entry past its cap") << "entry 1001"
                                            << "the entry 'b.bin' is too large";
        QTest::newRow("entry past its cap, deflated") << "deflated entry 1001"
                                                      << "the entry 'b.bin' is too large";
        // The total row sums 400 + 1000 + 100 = 1500 and fits the total cap; 1501 comes from a
        // 101-byte c.bin.
        QTest::newRow("total at its cap") << "total 1500"
                                          << "";
        QTest::newRow("total past its cap") << "total 1501"
                                            << "the archive unpacks to more than the 1500 bytes allowed";
        // a.txt plus lib/1.so to lib/3.so make four entries; the row for five adds lib/4.so.
        QTest::newRow("entries at their cap") << "entries 4"
                                              << "";
        QTest::newRow("entries past their cap") << "entries 5"
                                                << "the archive holds 5 entries, more than the 4 allowed";
        QTest::newRow("a name twice") << "twice"
                                      << "the entry 'a.txt' comes twice";
        // "./a.txt" names the same file as "a.txt", and the refusal quotes the second spelling.
        QTest::newRow("a name twice, spelt another way") << "twice spelt"
                                                         << "the entry './a.txt' comes twice";
        // The folder entry "lib/" and the file entry "lib" claim one name.
        QTest::newRow("a folder and a file of one name") << "folder and file"
                                                         << "the entry 'lib' comes twice";
        QTest::newRow("unpacks past its stated size") << "understated"
                                                      << "the entry 'b.bin' is damaged";
        QTest::newRow("unpacks short of its stated size") << "overstated"
                                                          << "the entry 'b.bin' is damaged";
    }
    void archiveCaps()
    {
        QFETCH(QString, kind);
        QFETCH(QString, refusal);
        // Low caps, so that small archives can meet and exceed each of them.
        UpdateArchive::Limits limits;
        limits.entryBytes = 1000;
        limits.totalBytes = 1500;
        limits.entries = 4;
        const QByteArray a(400, 'a');
        QList<ZipEntry> entries{{"a.txt", a, 0100644, false}};
        // All words but the last: "deflated entry 1001" gives "deflated entry"; n is 1001. For a
        // single word such as "twice", what is empty and n is 0.
        const QString what = kind.section(' ', 0, -2);
        const int n = kind.section(' ', -1).toInt();
        // Stored uncompressed; the next row is the same size deflated, so the cap applies to
        // unpacked bytes in both cases.
        if (kind.startsWith("entry "))
            entries << ZipEntry{"b.bin", QByteArray(n, 'b'), 0100644, false};
        if (kind.startsWith("deflated entry"))
            entries << ZipEntry{"b.bin", QByteArray(n, 'b'), 0100644, true};
        if (what == "total")
            entries << ZipEntry{"b.bin", QByteArray(1000, 'b'), 0100644, true}
                    << ZipEntry{"c.bin", QByteArray(n - 1400, 'c'), 0100644, true};
        if (what == "entries")
            for (int i = 1; i < n; ++i)
                entries << ZipEntry{"lib/" + QString::number(i) + ".so", "x", 0100644, false};
        if (kind == "twice")
            entries << ZipEntry{"a.txt", "second", 0100644, false};
        if (kind == "twice spelt")
            entries << ZipEntry{"./a.txt", "second", 0100644, false};
        if (kind == "folder and file")
            entries << ZipEntry{"lib/", {}, 040755, false} << ZipEntry{"lib", "file", 0100644, false};
        // The first entries unpack well before the last one is found out.
        if (kind == "understated")
            entries << ZipEntry{"c.txt", "c", 0100644, false}
                    << ZipEntry{"b.bin", QByteArray(900, 'b'), 0100644, true, 100};
        if (kind == "overstated")
            entries << ZipEntry{"b.bin", QByteArray(100, 'b'), 0100644, true, 900};
        const QString folder = fx.path("target/");
        // A file already present, which every refusal must leave as the folder's only entry.
        writeFile(folder + "old.txt", "old");
        writeFile(fx.path("u.zip"), makeZip(entries));

        QString why;
        // Succeeds exactly when the row expects no refusal.
        QCOMPARE(UpdateArchive::extract(fx.path("u.zip"), folder, &why, limits), refusal.isEmpty());
        if (!refusal.isEmpty()) {
            QVERIFY2(why.startsWith(refusal), qPrintable(why));
            // The refusal leaves the folder holding only what it held before.
            QCOMPARE(folderContents(folder), QStringList{"old.txt"});
            return;
        }
        QCOMPARE(readText(folder + "a.txt"), QString(a));
        // Every entry, plus old.txt, plus the implicit lib folder in the entries rows.
        QCOMPARE(folderContents(folder).size(), entries.size() + 1 + (what == "entries" ? 1 : 0));
    }

    // An accepted archive whose move in fails part-way (a folder stands where a file goes) puts back what
    // it moved: the folder keeps what it held and nothing of the archive.
    void archiveRefusedWhileMovingInLeavesTheFolderAsItWas()
    {
        const QString folder = fx.path("target/");
        writeFile(folder + "old.txt", "old");
        writeFile(folder + "a.txt", "older a");
        // A folder named b.bin, standing where the archive's file b.bin should go.
        writeFile(folder + "b.bin/inner", "in the way");
        // a.txt and sub/c.txt come before b.bin, so they are moved in before the refusal.
        writeFile(fx.path("u.zip"), makeZip({{"a.txt", "new a", 0100644, false},
                                             {"sub/c.txt", "c", 0100644, false},
                                             {"b.bin", "b", 0100644, false}}));
        QString why;
        QVERIFY(!UpdateArchive::extract(fx.path("u.zip"), folder, &why));
        QVERIFY2(why.startsWith("the entry 'b.bin' cannot be written"), qPrintable(why));
        // The older a.txt is back, sub is gone and the blocking folder is unchanged.
        QCOMPARE(folderContents(folder), (QStringList{"a.txt", "b.bin", "b.bin/inner", "old.txt"}));
        QCOMPARE(readText(folder + "a.txt"), QString("older a"));
        // Nothing is staged in the folder or left beside it.
        QCOMPARE(QDir(fx.path("")).entryList({".target-unpacking-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // The move in fails on the very entry that replaces an existing file, once that file is set aside: the
    // older file is put back, never lost with the stage.
    void archiveRefusedOnTheReplacingEntryKeepsTheOlderFile()
    {
        const QString folder = fx.path("target/");
        writeFile(folder + "Marvolan", "older program");
        writeFile(fx.path("u.zip"), makeZip({{"Marvolan", "new program", 0100755, false}}));
        // Refuses every move from a path containing "/files/" — in the stale-stage test's layout,
        // the stage's files folder — and performs every other move with std::rename; so the older
        // Marvolan can be set aside, but the new one never moves in.
        UpdateArchive::setMoveHook([](const QString& from, const QString& to) {
            if (from.contains("/files/"))
                return false;
            return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        });
        QString why;
        QVERIFY(!UpdateArchive::extract(fx.path("u.zip"), folder, &why));
        QVERIFY2(why.startsWith("the entry 'Marvolan' cannot be written"), qPrintable(why));
        // Only the older program is left, with its own text.
        QCOMPARE(folderContents(folder), QStringList{"Marvolan"});
        QCOMPARE(readText(folder + "Marvolan"), QString("older program"));
        QCOMPARE(QDir(fx.path("")).entryList({".target-unpacking-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // A stage folder left by an unpack cut short is removed at the next unpack; a link inside it is removed
    // itself, never what it points to.
    void staleStageIsRemovedWithoutFollowingLinks()
    {
        const QString folder = fx.path("target/");
        // Named like a stage of the folder "target".
        const QString stale = fx.path(".target-unpacking-Ab12Cd/");
        QVERIFY(QDir().mkpath(folder));
        writeFile(stale + "files/big.bin", QByteArray(4096, 'x'));
        writeFile(fx.path("elsewhere/keep.txt"), "kept");
        // A link inside the stale stage that points at a folder which must survive.
        QVERIFY(QFile::link(fx.path("elsewhere"), stale + "files/link"));
        // A stage-named entry that is itself a link to a file; it is removed as a link.
        QVERIFY(QFile::link(fx.path("elsewhere/keep.txt"), fx.path(".target-unpacking-Zz99Yy")));
        writeFile(fx.path("u.zip"), makeZip({{"a.txt", "a", 0100644, false}}));
        QString why;
        QVERIFY2(UpdateArchive::extract(fx.path("u.zip"), folder, &why), qPrintable(why));
        // No stage-named entry remains, the links included; System makes sure links that point
        // nowhere are listed too.
        QCOMPARE(QDir(fx.path(""))
                     .entryList({".target-unpacking-*"}, QDir::AllEntries | QDir::Hidden | QDir::System),
                 QStringList());
        // What the links pointed at is untouched.
        QCOMPARE(readText(fx.path("elsewhere/keep.txt")), QString("kept"));
        QCOMPARE(readText(folder + "a.txt"), QString("a"));
    }

    // Past 65,535 entries the end record says 65535: the count is the ZIP64 record's.
    void archiveEntryCountOfZip64()
    {
        // An archive with no entries, only end records; the existing comments give the layout.
        QByteArray zip;
        put32(zip, 0x06064b50); // ZIP64 end record
        zip.append(8, '\0');    // its size
        put16(zip, 45);
        put16(zip, 45);
        put32(zip, 0);
        put32(zip, 0);
        for (int i = 0; i < 2; ++i) { // entries on this disk and in all: 70,000
            put32(zip, 70000);
            put32(zip, 0);
        }
        zip.append(16, '\0');   // directory size and offset
        put32(zip, 0x07064b50); // locator
        put32(zip, 0);
        zip.append(8, '\0'); // the record at offset 0
        put32(zip, 1);
        put32(zip, 0x06054b50);
        put32(zip, 0);
        put16(zip, 0xffff);
        put16(zip, 0xffff);
        put32(zip, 0xffffffff);
        put32(zip, 0xffffffff);
        put16(zip, 0);
        writeFile(fx.path("u.zip"), zip);
        QString why;
        // No limits are passed, so the default entry cap applies.
        QVERIFY(!UpdateArchive::extract(fx.path("u.zip"), fx.path("target"), &why));
        // The count read is 70000 from the ZIP64 record, not the 65535 of the plain end record.
        QCOMPARE(why, QString("the archive holds 70000 entries, more than the 10000 allowed"));
    }

    // An entry that unpacks past its stated size is stopped there, before it writes the excess: under a
    // file-size limit just above the stated size the refusal is the entry's, never a failed write.
    void archiveStopsAtAnEntrysStatedSize()
    {
        // 8 MB of data, compressed, whose fifth field states 1024 bytes.
        writeFile(fx.path("u.zip"), makeZip({{"b.bin", QByteArray(8 << 20, 'b'), 0100644, true, 1024}}));
        const QString folder = fx.path("target/");
        QDir().mkpath(folder);
        // Carries the child's refusal text back to this process.
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        // A child process, so that the file-size limit never applies to the test runner.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            ::signal(SIGXFSZ, SIG_IGN);
            // 64 KB: above the stated 1024 bytes, far below the 8 MB the entry holds.
            const rlimit limit{64 * 1024, 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            QString why;
            UpdateArchive::extract(fx.path("u.zip"), folder, &why);
            const QByteArray text = why.toUtf8();
            // The exit code records whether the whole reason reached the pipe.
            const bool sent = ::write(pipeEnds[1], text.constData(), size_t(text.size())) == text.size();
            ::_exit(sent ? 0 : 1);
        }
        ::close(pipeEnds[1]);
        QByteArray said;
        char buffer[512];
        // Reads until end of file; the reason may arrive in pieces.
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, n);
        ::close(pipeEnds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // A clean exit 0 means the child ran to the end and sent its full text.
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // The refusal is the entry's own, not a failed write under the limit.
        QCOMPARE(QString::fromUtf8(said), QString("the entry 'b.bin' is damaged"));
        QCOMPARE(folderContents(folder), QStringList());
    }

    void declinedOfferEndsTheCheck()
    {
        offerAutomatic();
        // No to the offer.
        fx.fakes.messages->answers.enqueue(Mb::No);
        QCOMPARE(runCheck(0), -1);
        QVERIFY(logText().contains("Application Update offer declined"));
        // Only the request page opens: there is no download link after a decline.
        QCOMPARE(urlsOpened().size(), 1); // the request page only
        // Declining stops before seen.html, which is otherwise fetched right after the version
        // file.
        QCOMPARE(site->requests, QStringList{"/MARVOLAN/version.txt"});
        // The pointer is normal while the offer is open and at the end.
        QCOMPARE(fx.fakes.feedback->busyChanges.last(), false);
    }

    // Update.exe on the site: it and the unpacker are fetched, its signature checks out, it runs and the
    // program ends with the hand-off's cause.
    void signedUpdateProgramRuns()
    {
        offerAutomatic();
        // A script that does nothing; its signature is served alongside it.
        serveSigned("Update.exe", "#!/bin/sh\n");
        site->setFile("/MARVOLAN/PKUNZIP.EXE", kUnpacker);
        // Left from an earlier run: a file, a folder and links go; what the links point to stays.
        writeFile(updates() + "old.txt", "old");
        writeFile(fx.path("target.txt"), "kept");
        // A link in Updates pointing at a file outside it; the link goes and its target stays.
        QVERIFY(QFile::link(fx.path("target.txt"), updates() + "ReadMe.txt"));
        writeFile(updates() + "folder/inner/old.so", "old");
        writeFile(fx.path("outside/kept.txt"), "kept");
        // A link nested inside a folder that is cleared, and another at the top level, both
        // pointing outside.
        QVERIFY(QFile::link(fx.path("outside"), updates() + "folder/inner/link"));
        QVERIFY(QFile::link(fx.path("outside"), updates() + "folder link"));
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        // The hand-off ends the program with its own cause.
        QCOMPARE(runCheck(0), int(ExitCause::UpdateHandOff));
        QCOMPARE(programsStarted(), QStringList{updates() + "Update.exe"});
        // The order is the notice page, the program, the unpacker and finally the program's
        // signature.
        QCOMPARE(site->requests,
                 (QStringList{"/MARVOLAN/version.txt", "/MARVOLAN/seen.html", "/MARVOLAN/Update.exe",
                              "/MARVOLAN/PKUNZIP.EXE", "/MARVOLAN/Update.exe.sig"}));
        QVERIFY(!QFileInfo::exists(updates() + "old.txt"));
        // ReadMe.txt may exist again, but as a downloaded file, not the old link.
        QVERIFY(!QFileInfo(updates() + "ReadMe.txt").isSymLink());
        QCOMPARE(readText(fx.path("target.txt")), QString("kept"));
        QVERIFY(!QFileInfo::exists(updates() + "folder"));
        QVERIFY(!QFileInfo(updates() + "folder link").isSymLink());
        QCOMPARE(readText(fx.path("outside/kept.txt")), QString("kept"));
        // The downloaded program is made executable before it is started.
        QVERIFY(QFileInfo(updates() + "Update.exe").isExecutable());
        const QString log = logText();
        // Five downloads are counted for this path as well.
        QVERIFY(log.contains("File Download 1 of 5 Completed"));
        QVERIFY(log.contains("File Download 2 of 5 Completed"));
        QVERIFY(log.contains("Calling '" + updates() + "Update.exe:"));
        // No batch file is written on this path.
        QVERIFY(!QFileInfo::exists(updates() + "Update.bat"));
    }

    // No Update.exe on the site: the four other files and the archive's signature are fetched, the archive
    // unpacks in-process and its update program runs.
    void signedArchiveUnpacksAndRuns()
    {
        offerAutomatic();
        // Left by an earlier refused update: it neither stays nor stands in the way.
        writeFile(updates() + "UMarvolan.exe/inner", "left over");
        writeFile(updates() + "sub/a.txt", "left over");
        // The program entry is stored with mode 0644 and deflated, yet is started after unpacking;
        // the lib folder entry comes with its file.
        serveUpdateSet(makeZip({{"UMarvolan.exe", QByteArray(5000, 'u'), 0100644, true},
                                {"lib/", {}, 040755, false},
                                {"lib/helper.so", "helper", 0100644, false}}));
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        QCOMPARE(runCheck(0), int(ExitCause::UpdateHandOff));
        // The unpacked program is started from Updates.
        QCOMPARE(programsStarted(), QStringList{updates() + "UMarvolan.exe"});
        QCOMPARE(readText(updates() + "UMarvolan.exe"), QString(5000, 'u'));
        QCOMPARE(readText(updates() + "lib/helper.so"), QString("helper"));
        // The leftover is removed before unpacking.
        QVERIFY(!QFileInfo::exists(updates() + "sub"));
        // The missing Update.exe is logged as not found, which sends the check to the archive.
        QVERIFY(logText().contains("modUPdates:InternetGetFile:File not found: " + site->baseUrl() +
                                   "/MARVOLAN/Update.exe"));
        QVERIFY(logText().contains("File Download 5 of 5 Completed"));
        QVERIFY(site->requests.contains("/MARVOLAN/Update.zip.sig"));
    }

    // Every refusal of the automatic path: logged, nothing run, the manual path.
    void refusedUpdatesTakeTheManualPath_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("logged");
        // The download-error box text; rows append the digit the log shows after it.
        const QString dl =
            "An error occured while downloading the application update files.\nPlease try the Update "
            "Process again.  If the problem persists, Please contact Technical Support. ";
        QTest::newRow("no public key") << "no key"
                                       << "Update not run: no public key for updates is set";
        QTest::newRow("no signature") << "no sig"
                                      << "Update not run: Update.zip: no signature";
        QTest::newRow("signature of another file") << "other sig"
                                                   << "Update.zip: the signature does not match";
        QTest::newRow("truncated archive") << "truncated" << dl + "3";
        QTest::newRow("unpacker missing") << "no unpacker" << dl + "1";
        QTest::newRow("unpacker of the wrong size")
            << "short unpacker"
            << "File Download Corrupt for PKUNZIP.EXE: Standard Process used";
        // The climbing entries are placed first, before the program entry.
        QTest::newRow("entry climbing out") << "../evil.sh"
                                            << "the entry '../evil.sh' leaves its folder";
        QTest::newRow("entry climbing out inside") << "lib/../../evil.sh"
                                                   << "leaves its folder";
        QTest::newRow("absolute entry") << "/tmp/evil.sh"
                                        << "the entry '/tmp/evil.sh' is an absolute path";
        // Mode 0120777 makes the program entry a link to /bin/sh.
        QTest::newRow("link entry") << "link"
                                    << "the entry 'UMarvolan.exe' is a link or a device";
        QTest::newRow("no update program") << "empty archive"
                                           << "Update.zip holds no UMarvolan.exe";
        QTest::newRow("not an archive") << "not zip"
                                        << "the file is no zip archive";
        // The caps of the settings, set low: 1 MB a file, 1 MB unpacked in all.
        QTest::newRow("archive past the file cap") << "big download"
                                                   << "File larger than 1048576 bytes, refused: ";
        QTest::newRow("endless archive") << "endless download"
                                         << "File larger than 1048576 bytes, refused: ";
        QTest::newRow("entry past the file cap") << "big entry"
                                                 << "the entry 'UMarvolan.exe' is too large";
        QTest::newRow("archive past the unpacked cap")
            << "big archive"
            << "the archive unpacks to more than the 1048576 bytes allowed";
        QTest::newRow("entry twice") << "twice"
                                     << "the entry 'UMarvolan.exe' comes twice";
        QTest::newRow("entry past its stated size") << "understated"
                                                    << "the entry 'UMarvolan.exe' is damaged";
        QTest::newRow("a folder of the program's name") << "program folder"
                                                        << "Update.zip holds no UMarvolan.exe";
    }
    void refusedUpdatesTakeTheManualPath()
    {
        QFETCH(QString, fault);
        QFETCH(QString, logged);
        offerAutomatic();
        // A valid program entry that most rows keep or replace.
        QList<ZipEntry> entries{{"UMarvolan.exe", "#!/bin/sh\n", 0100755, false}};
        if (fault.contains("evil"))
            entries.prepend({fault, "evil", 0100644, false});
        if (fault == "link")
            entries = {{"UMarvolan.exe", "/bin/sh", 0120777, false}};
        if (fault == "empty archive")
            entries = {{"other.txt", "x", 0100644, false}};
        if (fault == "program folder")
            entries = {{"UMarvolan.exe/", {}, 040755, false}, {"UMarvolan.exe/inner", "x", 0100644, false}};
        // 1.5 MB, above the 1 MB caps set below.
        const QByteArray big(1536 * 1024, 'u');
        // Stored, so the download itself is over 1 MB.
        if (fault == "big download")
            entries = {{"UMarvolan.exe", big, 0100755, false}};
        // Deflated, so the download is small, but the single entry unpacks past 1 MB.
        if (fault == "big entry")
            entries = {{"UMarvolan.exe", big, 0100755, true}};
        // Two 600 KB entries, each under 1 MB, but together 1200 KB against the 1 MB unpacked cap;
        // this row leaves MaxFileMB empty.
        if (fault == "big archive")
            entries = {{"UMarvolan.exe", big.left(600 * 1024), 0100755, true},
                       {"lib/helper.so", big.left(600 * 1024), 0100644, true}};
        if (fault == "twice")
            entries << ZipEntry{"UMarvolan.exe", "#!/bin/sh\necho second\n", 0100755, false};
        // 100 KB of data whose fifth field states 1024 bytes.
        if (fault == "understated")
            entries = {{"UMarvolan.exe", big.left(100 * 1024), 0100755, true, 1024}};
        if (fault.startsWith("big") || fault == "endless download") {
            // The caps are lowered only for the size rows; other rows keep the settings' defaults.
            SaveSetting(gstrEXEName, "Updates", "MaxFileMB", fault == "big archive" ? "" : "1");
            SaveSetting(gstrEXEName, "Updates", "MaxUnpackedMB", "1");
        }
        const QByteArray zip = fault == "not zip" ? QByteArray("plain text") : makeZip(entries);
        serveUpdateSet(zip);
        // The whole archive is repeated without end, so no length is announced and only the cap
        // can end it.
        if (fault == "endless download")
            site->setEndless("/MARVOLAN/Update.zip", zip);
        // An empty key stops the path before anything is verified.
        if (fault == "no key")
            SaveSetting(gstrEXEName, "Updates", "PublicKey", "");
        if (fault == "no sig")
            site->setRoute("/MARVOLAN/Update.zip.sig", {404, "missing", 0, false});
        // A valid signature over other bytes.
        if (fault == "other sig")
            site->setFile("/MARVOLAN/Update.zip.sig", key.sign("another file"));
        // The connection drops after the announced answer begins, truncating the archive.
        if (fault == "truncated")
            site->setRoute("/MARVOLAN/Update.zip", {200, zip, 0, true});
        if (fault == "no unpacker")
            site->setRoute("/MARVOLAN/PKUNZIP.EXE", {404, "missing", 0, false});
        if (fault == "short unpacker")
            site->setFile("/MARVOLAN/PKUNZIP.EXE", kUnpacker.left(1000));
        fx.fakes.messages->answers.enqueue(Mb::Yes);

        // Every row comes back with no hand-off.
        QCOMPARE(runCheck(0), -1);
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
        verifyManualPath();
        // The instructions name the download folder.
        QVERIFY(fx.fakes.messages->anyContains("We suggest using the following download directory: " +
                                               updates()));
        QVERIFY(!QFileInfo::exists(fx.path("evil.sh")));
        // Neither the climbing nor the absolute entry wrote outside Updates.
        QVERIFY(!QFileInfo::exists("/tmp/evil.sh"));
        // Nothing of a refused update stays: no download, no unpacked file, no half-written one.
        QCOMPARE(folderContents(updates()), QStringList());
    }

    // A download whose announced length is its cap is taken whole; one byte more is refused unwritten.
    void downloadAtItsCap_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("at the cap") << 100000 << true;
        // One byte above the 100000-byte cap passed as the fourth argument.
        QTest::newRow("one byte past the cap") << 100001 << false;
    }
    void downloadAtItsCap()
    {
        QFETCH(int, size);
        QFETCH(bool, accepted);
        QDir().mkpath(updates());
        site->setFile("/MARVOLAN/x.bin", QByteArray(size, 'x'));
        // The fourth argument is the cap; the row with the announced length at the cap is
        // accepted.
        QCOMPARE(InternetGetFile(site->baseUrl() + "/MARVOLAN/x.bin", updates() + "x.bin", true, 100000),
                 accepted);
        // QFileInfo reports size 0 when there is no file, so this holds whether the refusal left
        // an empty file or none.
        QCOMPARE(QFileInfo(updates() + "x.bin").size(), accepted ? qint64(size) : 0);
        QCOMPARE(logText().contains("File larger than 100000 bytes, refused"), !accepted);
    }

    // Update.exe that cannot be deleted (a folder of that name) is no download.
    void folderInTheWayOfADownload()
    {
        // A folder at the download's path.
        QDir().mkpath(updates() + "x.bin");
        site->setFile("/MARVOLAN/x.bin", "data");
        QVERIFY(!InternetGetFile(site->baseUrl() + "/MARVOLAN/x.bin", updates() + "x.bin", true));
        QVERIFY(logText().contains("modUpdates:InternetGetFile:Unable to delete files"));
        // The folder is kept.
        QVERIFY(QFileInfo(updates() + "x.bin").isDir());
        // The check fails before the site is contacted.
        QVERIFY(site->requests.isEmpty());
    }

    void archiveRefusesAFolderLinkOnTheWay()
    {
        const QString outside = fx.path("outside");
        QDir().mkpath(outside);
        QDir().mkpath(updates());
        // lib inside Updates is a link to a folder outside.
        QVERIFY(QFile::link(outside, updates() + "lib"));
        writeFile(updates() + "u.zip", makeZip({{"lib/x.so", "x", 0100644, false}}));
        QString why;
        QVERIFY(!UpdateArchive::extract(updates() + "u.zip", updates(), &why));
        // The entry's parent path passes through the link, which is refused as no folder.
        QVERIFY2(why.contains("which is no folder"), qPrintable(why));
        // Nothing was written through the link.
        QVERIFY(!QFileInfo::exists(outside + "/x.so"));
    }

    // The real program path: the signed update (a small script) runs and the program ends with the
    // hand-off's exit code.
    void signedUpdateRunsInTheRealProgram()
    {
        const QString dir = fx.path("copy/");
        QDir().mkpath(dir);
        offerAutomatic();
        // A script that leaves evidence of having run in the copy folder.
        serveSigned("Update.exe", ("#!/bin/sh\necho ran > '" + dir + "ran.txt'\n").toUtf8());
        site->setFile("/MARVOLAN/PKUNZIP.EXE", kUnpacker);
        QProcess driver;
        // The driver is given the folder, the site's URL and the public key.
        driver.start(UPDATE_DRIVER, {dir, site->baseUrl(), key.publicBase64()});
        QVERIFY(driver.waitForStarted());
        // QTRY polls while it processes this process's events, for up to 60 s, while the driver
        // works against the site.
        QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 60000);
        QCOMPARE(driver.exitCode(), int(ExitCause::UpdateHandOff));
        // The started script can finish after the driver exits, so its file is waited for as well.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir + "ran.txt"), 10000);
        QCOMPARE(readText(dir + "ran.txt"), QString("ran\n"));
    }

    // The real program's check against an endless version file, under a memory limit: it ends at once
    // with its message, where reading the whole answer would run out of memory.
    void endlessVersionFileInTheRealProgram()
    {
        const QString dir = fx.path("copy/");
        QDir().mkpath(dir);
        site->setEndless("/MARVOLAN/version.txt", "9.00.0000\t");
        QProcess driver;
        // Runs in the child before the driver starts: a 2 GB address-space cap, far below what
        // reading the endless answer would need.
        driver.setChildProcessModifier([] {
            const rlimit limit{rlim_t(2) << 30, rlim_t(2) << 30};
            setrlimit(RLIMIT_AS, &limit);
        });
        driver.start(UPDATE_DRIVER, {dir, site->baseUrl(), key.publicBase64()});
        QVERIFY(driver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(driver.state() == QProcess::NotRunning, 60000);
        // A normal exit with code 0: the check returned rather than crashing on memory.
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QCOMPARE(driver.exitCode(), 0);
        const QByteArray said = driver.readAllStandardError();
        // The box text is looked for on standard error.
        QVERIFY2(said.contains(kTooLarge.toUtf8()), said.constData());
        QVERIFY(readText(dir + "Marvolan.log").contains("Version file refused: larger than 16 KB"));
    }

    // The schedule at the main window's load: caption by the setting, a due check stored before it runs.
    void scheduledCheck_data()
    {
        QTest::addColumn<int>("opt3");
        QTest::addColumn<QDateTime>("lastDate");
        QTest::addColumn<int>("interval");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<bool>("due");
        // A last check in the late afternoon, so the rows also test that the time of day does not
        // shift the due day.
        const QDateTime dec28(QDate(2025, 12, 28), QTime(17, 30));
        QTest::newRow("off") << 0 << dec28 << 7 << QDate(2026, 3, 2) << false;
        // Six days after the last check with a seven-day interval: not yet due.
        QTest::newRow("a day early") << -1 << dec28 << 7 << QDate(2026, 1, 3) << false;
        // Seven days later, across a change of year: due.
        QTest::newRow("due across the year") << -1 << dec28 << 7 << QDate(2026, 1, 4) << true;
        QTest::newRow("overdue") << -1 << dec28 << 7 << QDate(2026, 3, 2) << true;
        // With an interval of 0, a check on the same day is due.
        QTest::newRow("interval 0") << -1 << QDateTime(QDate(2026, 3, 2), QTime(8, 0)) << 0
                                    << QDate(2026, 3, 2) << true;
        // A null date counts as never checked and is always due.
        QTest::newRow("never checked") << -1 << QDateTime() << 30 << QDate(2026, 3, 2) << true;
    }
    void scheduledCheck()
    {
        QFETCH(int, opt3);
        QFETCH(QDateTime, lastDate);
        QFETCH(int, interval);
        QFETCH(QDate, today);
        QFETCH(bool, due);
        gudtINI.Opt3 = opt3;
        gudtINI.Interval = interval;
        gudtINI.LastDate = lastDate;
        // Stores the values where the check reads them; 0 means the save succeeded.
        QCOMPARE(rtnSaveINIData(INISaveGroup::UpdateCheck, 0), 0);
        // The fake clock puts "now" at 10:15 of the row's day.
        fx.fakes.clock->current = QDateTime(today, QTime(10, 15));
        // A record with one field, for which the check shows no box.
        offer("1.00.0001");
        QAction item("Disable Automatic Updates");

        // Returns the stored Opt3.
        QCOMPARE(rtnCheckAutoUpdates(&item), opt3);
        // The caption names the action the menu item takes next: Disable while the schedule is on.
        QCOMPARE(item.text(), QString(opt3 ? "&Disable Automatic Updates" : "&Enable Automatic Updates"));
        // Exactly one request when due, none otherwise.
        QCOMPARE(site->requests.size(), due ? 1 : 0);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        // Reopening reads back what was stored.
        QCOMPARE(OpenControlDatabase(), 0);
        // A due check stores midnight of the current day before it runs; otherwise the old date
        // stays.
        QCOMPARE(gudtINI.LastDate, due ? QDateTime(today, QTime(0, 0)) : lastDate);
        QCOMPARE(gudtINI.Interval, interval);
    }

    // The menu item switches the schedule, keeps it and checks at once when switched on and due.
    void switchingTheSchedule_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("daysSinceCheck");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("checked");
        // Switching off never checks, however long ago the last check was.
        QTest::newRow("switched off") << "&Disable Automatic Updates" << 30 << 0 << false;
        // Seven days since the last check with an interval of 7: due, so the check runs when
        // switched on.
        QTest::newRow("switched on, due") << "&Enable Automatic Updates" << 7 << -1 << true;
        // Six days: switched on without a check.
        QTest::newRow("switched on, not due") << "&Enable Automatic Updates" << 6 << -1 << false;
    }
    void switchingTheSchedule()
    {
        QFETCH(QString, caption);
        QFETCH(int, daysSinceCheck);
        QFETCH(int, result);
        QFETCH(bool, checked);
        gudtINI.Interval = 7;
        // Midnight of the day that lies that many days before the fake clock's date.
        gudtINI.LastDate = QDateTime(fx.fakes.clock->current.date().addDays(-daysSinceCheck), QTime(0, 0));
        QCOMPARE(rtnSaveINIData(INISaveGroup::UpdateCheck, 0), 0);
        offer("1.00.0001");
        QAction item(caption);

        // Returns the new Opt3: 0 when switched off, -1 when switched on.
        QCOMPARE(rtnSetAutoUpdates(nullptr, &item), result);
        QCOMPARE(item.text(), QString(result ? "&Disable Automatic Updates" : "&Enable Automatic Updates"));
        QCOMPARE(site->requests.size(), checked ? 1 : 0);
        // The in-memory date after switching, compared with the stored one after reopening.
        const QDateTime last = gudtINI.LastDate;
        QCOMPARE(OpenControlDatabase(), 0);
        // The switch is stored, not just applied to the caption.
        QCOMPARE(gudtINI.Opt3, result);
        QCOMPARE(gudtINI.Interval, 7);
        QCOMPARE(gudtINI.LastDate, last);
    }
};

// The menu item of the schedule is a QAction, which needs the GUI application object.
int main(int argc, char** argv)
{
    // Called before the application object exists, so what it sets up is in place when Qt starts.
    TestFixture::prepareProcessEnvironment();
    QGuiApplication app(argc, argv);
    TestUpdates tc;
    // Lets QFINDTESTDATA look up files relative to this source file.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_updates.moc"
