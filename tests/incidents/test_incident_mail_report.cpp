// The incident mail with its report: the PDF attached is the report of the incident just written, on
// both engines, and a mail whose report comes out empty goes nowhere.

#include "../reports/ReportTestSupport.h"

#include "common/CommonRoutines.h"
#include "framework/modSendEMail.h"
#include "incidents/IncidentDb.h"
#include "incidents/modMail.h"
#include "reports/modReports.h"

#include <QFile>

class TestIncidentMailReport : public QObject
{
    Q_OBJECT
    TestFixture fx;
    IncidentDb db;
    QString ticketBox;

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
        QCOMPARE(m.attachment, fx.path("Marvolan.pdf"));
        const QString text = ReportTest::pdfText(m.attachment);
        QVERIFY2(text.contains("Replaced the toner drum"), qPrintable(text));
        QVERIFY2(!text.contains("Another incident's note"), qPrintable(text));
        QCOMPARE(gintReportOutput, 4);

        // The next mail reuses the session and carries its own incident.
        ticketBox = "43";
        EmailMessage(100, 43, "Current Status: OPEN", true);
        QCOMPARE(fx.fakes.mail->sent.size(), 2);
        QCOMPARE(fx.fakes.mail->signOns, 1);
        QVERIFY(ReportTest::pdfText(fx.path("Marvolan.pdf")).contains("Another incident's note"));

        // A user who sees only their own incidents gets "Nothing to report" for incident 43: no mail,
        // and the earlier report is not left to be attached.
        gintUserType = 1;
        EmailRequester(100, 43, "Current Status: OPEN", true);
        QCOMPARE(fx.fakes.mail->sent.size(), 2);
        QVERIFY(!QFile::exists(fx.path("Marvolan.pdf")));
        QVERIFY(logText().contains("no mail was sent to rita@example.com"));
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
