// The incident mail with its report: the PDF attached is the report of the incident just written, on
// both engines, each mail keeps its own, and a mail whose report comes out empty goes nowhere.

#include "../reports/ReportTestSupport.h"

#include "common/CommonRoutines.h"
#include "framework/modSendEMail.h"
#include "incidents/IncidentDb.h"
#include "incidents/modMail.h"
#include "platform/MailLayer.h"
#include "reports/modReports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

class TestIncidentMailReport : public QObject
{
    Q_OBJECT
    TestFixture fx;
    IncidentDb db;
    QString ticketBox;
    struct SavedVariable
    {
        const char* name;
        bool wasSet;
        QByteArray value;
    };
    QList<SavedVariable> savedEnvironment;

    static QStringList readLines(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // A desktop whose mailto handler is a script that appends each link it is given to `seen`.
    bool registerStubMailProgram(const QString& seen)
    {
        const QString config = fx.path("xdg/config"), data = fx.path("xdg/data");
        const QString stub = fx.path("stubmail");
        if (!QDir().mkpath(config) || !QDir().mkpath(data + "/applications"))
            return false;
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
        };
        if (!write(stub, ("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + seen + "'\n").toUtf8()) ||
            !QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
            !write(data + "/applications/stubmail.desktop",
                   ("[Desktop Entry]\nType=Application\nName=Stub mail\nExec=" + stub +
                    " %u\nMimeType=x-scheme-handler/mailto;\n")
                       .toUtf8()) ||
            !write(config + "/mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/mailto=stubmail.desktop\n"))
            return false;
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP",
                                 "DESKTOP_SESSION", "BROWSER", "MAILER", "DISPLAY"})
            savedEnvironment.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", data.toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("BROWSER");
        qunsetenv("MAILER");
        // The handler is looked up only where a desktop runs; the stub needs no display of its own.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("DISPLAY", ":0");
        return true;
    }

    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init()
    {
        fx.setUp();
        fx.fakes.clock->current = QDateTime(QDate(2026, 3, 2), QTime(9, 0));
        modReports::SetIncidentNumberSource([this] { return ticketBox; });
    }
    void cleanup()
    {
        for (const auto& [name, wasSet, value] : savedEnvironment)
            wasSet ? qputenv(name, value) : qunsetenv(name);
        savedEnvironment.clear();
        modReports::SetIncidentNumberSource({});
        db.drop();
        TestDatabase::closeShared();
        fx.tearDown();
    }

    void mailCarriesTheReportOfItsIncident_data() { TestDatabase::addEngineData(); }
    void mailCarriesTheReportOfItsIncident()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        db.exec("UPDATE Employees SET Email = 'rita@example.com' WHERE EmployeeNo = 100");
        db.addTicket(42, 1);
        db.addTicket(43, 1, 2); // assigned to user 2
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (1, 42, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 24), QTime(11, 0)), "Replaced the toner drum"});
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (2, 43, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 25), QTime(11, 0)), "Another incident's note"});

        ticketBox = "42";
        const QString summary = "Current Status: OPEN\r\n\r\nReplaced the toner drum";
        EmailRequester(100, 42, summary, true);
        QCOMPARE(fx.fakes.mail->sent.size(), 1);
        const MailMessage m = fx.fakes.mail->sent[0];
        QCOMPARE(m.address, QString("rita@example.com"));
        QCOMPARE(m.subject, QString("Status update for Incident number: 42"));
        QCOMPARE(m.body, IncidentMailBody(42, summary));
        // A copy of its own in the user's private folder, under the name the recipient sees.
        QVERIFY(m.attachment.startsWith(MailAttachmentRoot() + "/"));
        QCOMPARE(QFileInfo(m.attachment).fileName(), QString("Marvolan.pdf"));
        const QString text = ReportTest::pdfText(m.attachment);
        QVERIFY2(text.contains("Replaced the toner drum"), qPrintable(text));
        QVERIFY2(!text.contains("Another incident's note"), qPrintable(text));
        QCOMPARE(gintReportOutput, 4);

        // The next mail reuses the session and carries its own incident.
        ticketBox = "43";
        EmailMessage(100, 43, "Current Status: OPEN", true);
        QCOMPARE(fx.fakes.mail->sent.size(), 2);
        QCOMPARE(fx.fakes.mail->signOns, 1);
        const QString second = fx.fakes.mail->sent[1].attachment;
        QVERIFY(second != m.attachment);
        QVERIFY(ReportTest::pdfText(second).contains("Another incident's note"));
        // The first mail's attachment still holds its own incident.
        QVERIFY(ReportTest::pdfText(m.attachment).contains("Replaced the toner drum"));
        QVERIFY(!ReportTest::pdfText(m.attachment).contains("Another incident's note"));

        // A user who sees only their own incidents gets "Nothing to report" for incident 43: no mail,
        // and the earlier report is not left to be attached.
        gintUserType = 1;
        EmailRequester(100, 43, "Current Status: OPEN", true);
        QCOMPARE(fx.fakes.mail->sent.size(), 2);
        QVERIFY(!QFile::exists(fx.path("Marvolan.pdf")));
        QVERIFY(logText().contains("no mail was sent to rita@example.com"));
    }

    // Two accounts run copies from one program folder: each mail's report is made in its own account's
    // private folder, never in the shared program folder where the other account could read or replace it.
    void accountsSharingAProgramFolderMailTheirOwnReports()
    {
        db.create(TestDatabase::SQLite, fx);
        db.exec("UPDATE Employees SET Email = 'rita@example.com' WHERE EmployeeNo = 100");
        db.addTicket(42, 1);
        db.addTicket(43, 1);
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (1, 42, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 24), QTime(11, 0)), "Account one's incident"});
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (2, 43, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 25), QTime(11, 0)), "Account two's incident"});
        const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
        const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cacheHome); });
        const QString accounts[] = {fx.path("home one/cache"), fx.path("home two/cache")};
        const char* tickets[] = {"42", "43"};
        const char* notes[] = {"Account one's incident", "Account two's incident"};
        QStringList attachments;
        for (int i = 0; i < 2; ++i) {
            qputenv("XDG_CACHE_HOME", QFile::encodeName(accounts[i]));
            ticketBox = tickets[i];
            EmailRequester(100, ticketBox.toLong(), "Current Status: OPEN", true);
            QCOMPARE(fx.fakes.mail->sent.size(), i + 1);
            const QString attachment = fx.fakes.mail->sent[i].attachment;
            QVERIFY2(attachment.startsWith(accounts[i] + "/marvolan/mail-attachments/"),
                     qPrintable(attachment));
            // Nothing of the report is left where every account sharing the folder reads.
            QVERIFY(!QFile::exists(fx.path("Marvolan.pdf")));
            QCOMPARE(QDir(fx.programDir()).entryList({"*.pdf", "*.PDF"}, QDir::Files), QStringList());
            QCOMPARE(int(QFileInfo(QFileInfo(attachment).absolutePath()).permissions() & 0x0077), 0);
            QCOMPARE(int(QFileInfo(MailAttachmentRoot()).permissions() & 0x0077), 0);
            attachments << attachment;
        }
        for (int i = 0; i < 2; ++i) {
            const QString text = ReportTest::pdfText(attachments[i]);
            QVERIFY2(text.contains(notes[i]) && !text.contains(notes[1 - i]), qPrintable(text));
        }
    }

    // Through the real xdg-email to a stub mail program registered in the test's own desktop settings:
    // two mails one after the other each carry their own incident's report, and an attachment xdg-email
    // cannot find is logged.
    void realXdgEmailCarriesEachMailsOwnReport()
    {
        if (QStandardPaths::findExecutable("xdg-email").isEmpty() ||
            QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-utils is not installed");
        const QString seen = fx.path("seen.txt");
        QVERIFY(registerStubMailProgram(seen));
        services().mail = makeXdgMailService();

        db.create(TestDatabase::SQLite, fx);
        db.exec("UPDATE Employees SET Email = 'rita@example.com' WHERE EmployeeNo = 100");
        db.exec("UPDATE Employees SET Email = 'sam.o@example.org' WHERE EmployeeNo = 101");
        db.addTicket(2, 1);
        db.addTicket(3, 1);
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (1, 2, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 24), QTime(11, 0)), "Incident two's own note"});
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (2, 3, ?, ?, 1)",
                {QDateTime(QDate(2026, 2, 25), QTime(11, 0)), "Incident three's own note"});

        ticketBox = "2";
        EmailRequester(100, 2, "Current Status: OPEN", true);
        ticketBox = "3";
        EmailMessage(101, 3, "Current Status: OPEN", true);
        QCOMPARE(gintAnswer, 0);
        QTRY_COMPARE_WITH_TIMEOUT(readLines(seen).size(), 2, 10000);

        // The mail programs run side by side: the order they note their mails in is theirs.
        QStringList handed = readLines(seen);
        if (QUrl(handed.value(0)).path() != "rita@example.com")
            handed.swapItemsAt(0, 1);
        const QStringList expected[] = {
            {"rita@example.com", "2", "Incident two's own note", "Incident three's own note"},
            {"sam.o@example.org", "3", "Incident three's own note", "Incident two's own note"}};
        QStringList attachments;
        for (int i = 0; i < 2; ++i) {
            const QUrl url(handed[i]);
            QCOMPARE(url.scheme(), QString("mailto"));
            QCOMPARE(url.path(), expected[i][0]);
            const QUrlQuery q(url);
            const QString ticket = " " + expected[i][1];
            QCOMPARE(q.queryItemValue("subject", QUrl::FullyDecoded),
                     "Status update for Incident number:" + ticket);
            QCOMPARE(q.queryItemValue("body", QUrl::FullyDecoded),
                     IncidentMailBody(expected[i][1].toLong(), "Current Status: OPEN"));
            const QString attached = q.queryItemValue("attach", QUrl::FullyDecoded);
            QCOMPARE(QFileInfo(attached).fileName(), QString("Marvolan.pdf"));
            attachments << attached;
        }
        QVERIFY(attachments[0] != attachments[1]);
        for (int i = 0; i < 2; ++i) {
            const QString text = ReportTest::pdfText(attachments[i]);
            QVERIFY2(text.contains(expected[i][2]) && !text.contains(expected[i][3]), qPrintable(text));
        }

        // xdg-email refuses an attachment that is gone: when it ends, the log and a box say so.
        QVERIFY(services().mail->send({"rita@example.com", "S", "B", fx.path("gone/Marvolan.pdf")}));
        QTRY_VERIFY2(logText().contains("xdg-email could not attach " + fx.path("gone/Marvolan.pdf")),
                     qPrintable(logText()));
        QTRY_COMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(readLines(seen).size(), 2);
    }

    // An attachment folder that cannot be the user's own (here a link to another folder): no mail, and the
    // user is told why, not only the log.
    void unusableAttachmentFolderIsToldToTheUser()
    {
        db.create(TestDatabase::SQLite, fx);
        db.exec("UPDATE Employees SET Email = 'rita@example.com' WHERE EmployeeNo = 100");
        db.addTicket(42, 1);
        ticketBox = "42";
        const QString root = MailAttachmentRoot();
        QVERIFY(QDir().mkpath(QFileInfo(root).absolutePath()));
        QVERIFY(QDir().mkpath(fx.path("elsewhere")));
        QVERIFY(!QFileInfo::exists(root) || QDir(root).removeRecursively());
        QVERIFY(QFile::link(fx.path("elsewhere"), root));
        EmailRequester(100, 42, "s", true);
        QVERIFY(fx.fakes.mail->sent.isEmpty());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(
            fx.fakes.messages->shown[0].text.startsWith("No mail was sent to rita@example.com: the "
                                                        "incident report cannot be attached (the folder " +
                                                        root),
            qPrintable(fx.fakes.messages->shown[0].text));
        QCOMPARE(QDir(fx.path("elsewhere")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
        QFile::remove(root);
    }

    // A mail program that cannot be started: "Canceled Login", nothing sent, the next mail signs on again.
    void mailProgramThatDoesNotStart()
    {
        db.create(TestDatabase::SQLite, fx);
        db.exec("UPDATE Employees SET Email = 'rita@example.com' WHERE EmployeeNo = 100");
        db.addTicket(42, 1);
        ticketBox = "42";
        fx.fakes.mail->canSend = false;
        EmailRequester(100, 42, "s", true);
        QCOMPARE(gintAnswer, -1);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("Canceled Login"));
        QVERIFY(!gblnMailSignedOn);
    }
};

MARVOLAN_REPORT_TEST_MAIN(TestIncidentMailReport)
#include "test_incident_mail_report.moc"
