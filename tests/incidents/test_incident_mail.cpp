// Incident mail: the message texts, the address look-ups, the mail session, the support inquiry and the
// hand-over to the user's mail program through xdg-email.

#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/modSendEMail.h"
#include "incidents/modMail.h"
#include "platform/MailLayer.h"
#include "reports/modReports.h"

#include <QFile>
#include <QProcess>
#include <QUrlQuery>

class TestIncidentMail : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString logText() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        TestDatabase::closeShared();
        fx.tearDown();
    }

    void messageTexts()
    {
        QCOMPARE(IncidentMailSubject(42), QString("Status update for Incident number: 42"));
        QCOMPARE(IncidentMailSubject(-3), QString("Status update for Incident number:-3"));
        const QString summary = "Current Status: OPEN\r\n\r\nWaiting for the part";
        QCOMPARE(IncidentMailBody(42, summary),
                 QString("The Incident that you reported (Incident# 42) has been updated.\r\n"
                         "You will continue to get updates on this Incident until it is Closed.\r\n"
                         "A Incident Detail Report for the problem is attached as a .PDF File.\r\n"
                         "A summary of the change follows:\r\n\r\n") +
                     summary);
    }

    // Which address a mail goes to, read through the log line of a mail whose report has nothing to print:
    // a mail goes out only with a report produced for it just now.
    void addressLookups_data()
    {
        TestDatabase::addEngineColumn();
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("expected"); // the address named in the log, or "" for no mail at all
        for (int e : {TestDatabase::SQLite, TestDatabase::MariaDB}) {
            const char* en = e == TestDatabase::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s requester with address", en) << e << "requester" << 7 << "req7@example.com";
            QTest::addRow("%s requester without address", en) << e << "requester" << 8 << "";
            QTest::addRow("%s requester with empty address", en) << e << "requester" << 9 << "";
            QTest::addRow("%s requester unknown", en) << e << "requester" << 99 << "";
            QTest::addRow("%s update: user first", en) << e << "message" << 7 << "user7@example.com";
            QTest::addRow("%s update: employee when user has none", en) << e << "message" << 8 << "";
            QTest::addRow("%s update: employee when no such user", en)
                << e << "message" << 10 << "o'brien@example.com";
        }
    }
    void addressLookups()
    {
        QFETCH(int, engine);
        QFETCH(QString, procedure);
        QFETCH(int, number);
        QFETCH(QString, expected);
        MARVOLAN_REQUIRE_ENGINE(engine);
        TestDatabase db;
        QSqlDatabase check = db.create(TestDatabase::Engine(engine), fx);
        const char* emp =
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, EMail) VALUES (?, ?, ?, ?)";
        QVERIFY(sqlExec(check, emp, {7, "Seven", "Sam", "req7@example.com"}));
        QVERIFY(sqlExec(check, emp, {8, "Eight", "Eve", QVariant()}));
        QVERIFY(sqlExec(check, emp, {9, "Nine", "Ned", ""}));
        QVERIFY(sqlExec(check, emp, {10, "O'Brien", "Ann", "o'brien@example.com"}));
        QVERIFY(sqlExec(check,
                        "INSERT INTO UserNames (ID, UserName, UserType, Name, EMail) VALUES (?, ?, 1, ?, ?)",
                        {7, "U7", "User Seven", "user7@example.com"}));
        QVERIFY(sqlExec(check,
                        "INSERT INTO UserNames (ID, UserName, UserType, Name, EMail) VALUES (?, ?, 1, ?, ?)",
                        {8, "U8", "User Eight", QVariant()}));
        db.openShared();

        if (procedure == "requester") {
            EmailRequester(number, 42, "summary", false);
            QVERIFY(!logText().contains("no mail was sent"));
            EmailRequester(number, 42, "summary", true);
        } else {
            EmailMessage(number, 42, "summary", false);
            QVERIFY(!logText().contains("no mail was sent"));
            EmailMessage(number, 42, "summary", true);
        }
        const QString log = logText();
        if (expected.isEmpty())
            QVERIFY2(!log.contains("no mail was sent"), qPrintable(log));
        else
            QVERIFY2(log.contains("no mail was sent to " + expected), qPrintable(log));
        QVERIFY(fx.fakes.mail->sent.isEmpty());
        // No incident window is loaded, so the report has nothing to print and says so.
        QCOMPARE(fx.fakes.messages->shown.size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty())
            QCOMPARE(fx.fakes.messages->shown[0].text, QString("Nothing to report"));
        // The mail asked for report 1 as the automatic PDF, and the mode stays set for later reports.
        if (!expected.isEmpty()) {
            QCOMPARE(gintReportOutput, 4);
            QVERIFY(!QFile::exists(fx.path("Marvolan.pdf")));
        }
    }

    // The first mail of a session signs on; later ones reuse the session until sign-off.
    void sessionSignsOnOnce()
    {
        QVERIFY(MAPISignOn2());
        QVERIFY(!MAPISignOn());
        QCOMPARE(fx.fakes.mail->signOns, 1);
        MAPISignOff();
        MAPISignOff(); // nothing open: no harm
        QVERIFY(MAPISignOn());
        QCOMPARE(fx.fakes.mail->signOns, 2);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    void failedSignOnSaysCanceledLogin()
    {
        fx.fakes.mail->canSignOn = false;
        QVERIFY(!MAPISignOn2());
        QVERIFY(!gblnMailSignedOn);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("Canceled Login"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly);
        QCOMPARE(SendSessionMail({"a@example.com", "s", "b", {}}), MailSent::NoSession);
        QVERIFY(fx.fakes.mail->sent.isEmpty());
    }

    // What a session refuses to hand over, and a mail program that does not take the message.
    void sessionMailRefusals_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("programTakesIt");
        QTest::addColumn<int>("result");
        QTest::newRow("plain") << "a@example.com"
                               << "Subject" << true << int(MailSent::Sent);
        QTest::newRow("blanks, quotes, leading dash") << "-x \"q\"@example.com"
                                                      << "S" << true << int(MailSent::Sent);
        QTest::newRow("empty address") << ""
                                       << "Subject" << true << int(MailSent::Refused);
        QTest::newRow("address with line break") << "a@example.com\r\nBcc: b@example.com"
                                                 << "S" << true << int(MailSent::Refused);
        QTest::newRow("subject with line break") << "a@example.com"
                                                 << "S\nBcc: b@example.com" << true << int(MailSent::Refused);
        QTest::newRow("program does not start") << "a@example.com"
                                                << "S" << false << int(MailSent::NotStarted);
    }
    void sessionMailRefusals()
    {
        QFETCH(QString, address);
        QFETCH(QString, subject);
        QFETCH(bool, programTakesIt);
        QFETCH(int, result);
        fx.fakes.mail->canSend = programTakesIt;
        QVERIFY(MAPISignOn());
        QCOMPARE(int(SendSessionMail({address, subject, "line 1\r\nline 2\tend", {}})), result);
        QCOMPARE(fx.fakes.mail->sent.size(), result == int(MailSent::Refused) ? 0 : 1);
        // A mail program that cannot be started fails the sign-on: the next mail signs on again.
        QCOMPARE(gblnMailSignedOn, result != int(MailSent::NotStarted));
    }

    void supportInquiry_data()
    {
        QTest::addColumn<QString>("supportAddress");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("canSignOn");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("sentSubject"); // "" when nothing was sent
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("no address") << ""
                                    << "" << true << -1 << "" << QStringList();
        QTest::newRow("default subject")
            << "help@example.com"
            << "" << true << 0 << "Technical Support Inquiry: Marvolan" << QStringList();
        QTest::newRow("own subject") << "help@example.com"
                                     << "Crash" << true << 0 << "Crash - Marvolan" << QStringList();
        QTest::newRow("no mail program")
            << "help@example.com"
            << "" << false << -1 << ""
            << QStringList{"Canceled Login",
                           "To Contact Technical Support, please send an email message to help@example.com"};
    }
    void supportInquiry()
    {
        QFETCH(QString, supportAddress);
        QFETCH(QString, subject);
        QFETCH(bool, canSignOn);
        QFETCH(int, result);
        QFETCH(QString, sentSubject);
        QFETCH(QStringList, boxes);
        gstrTechSupportEMail = supportAddress;
        fx.fakes.mail->canSignOn = canSignOn;
        QCOMPARE(SendSupportEMail(subject, "text", fx.path("x.txt")), result);
        QStringList shown;
        for (const auto& b : fx.fakes.messages->shown)
            shown << b.text;
        QCOMPARE(shown, boxes);
        if (sentSubject.isEmpty()) {
            QVERIFY(fx.fakes.mail->sent.isEmpty());
        } else {
            QCOMPARE(fx.fakes.mail->sent.size(), 1);
            QCOMPARE(fx.fakes.mail->sent[0].address, supportAddress);
            QCOMPARE(fx.fakes.mail->sent[0].subject, sentSubject);
            QCOMPARE(fx.fakes.mail->sent[0].attachment, fx.path("x.txt"));
        }
        QVERIFY(!fx.fakes.feedback->busy);
    }

    void xdgEmailArguments()
    {
        const MailMessage m{"-o x\"y\"@example.com", "Status update for Incident number: 42", "b\r\nc",
                            "/tmp/a b.pdf"};
        const QStringList args = XdgEmailArguments(m);
        QCOMPARE(args, (QStringList{"--utf8", "--subject", m.subject, "--body", "b\nc", "--attach",
                                    "/tmp/a b.pdf", "mailto:-o%20x%22y%22@example.com"}));
        // Nothing after the options can be read as one.
        QVERIFY(args.last().startsWith("mailto:"));
    }

    // The real xdg-email hands the message to the mailto handler of the user's desktop settings.
    void realXdgEmailReachesTheMailtoHandler()
    {
        if (QStandardPaths::findExecutable("xdg-email").isEmpty() ||
            QStandardPaths::findExecutable("xdg-mime").isEmpty())
            QSKIP("xdg-utils is not installed");
        const QString home = fx.path("xdg");
        const QString config = home + "/config", data = home + "/data";
        QVERIFY(QDir().mkpath(config) && QDir().mkpath(data + "/applications"));
        const QString seen = fx.path("seen.txt");
        const QString stub = fx.path("stubmail");
        {
            QFile f(stub);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("#!/bin/sh\nprintf '%s' \"$1\" > '" + seen + "'\n").toUtf8());
        }
        QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        {
            QFile f(data + "/applications/stubmail.desktop");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(("[Desktop Entry]\nType=Application\nName=Stub mail\nExec=" + stub +
                     " %u\nMimeType=x-scheme-handler/mailto;\n")
                        .toUtf8());
        }
        {
            QFile f(config + "/mimeapps.list");
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Default Applications]\nx-scheme-handler/mailto=stubmail.desktop\n");
        }
        const QString pdf = fx.path("Marvolan.pdf");
        {
            QFile f(pdf);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("%PDF-1.4\n");
        }
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", data.toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        qunsetenv("BROWSER");
        // The handler is looked up only where a desktop runs; the stub needs no display of its own.
        if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            qputenv("DISPLAY", ":0");

        auto mail = makeXdgMailService();
        QVERIFY(mail->signOn());
        const MailMessage m{"req 7@example.com", IncidentMailSubject(42),
                            IncidentMailBody(42, "Current Status: OPEN"), pdf};
        QVERIFY(mail->send(m));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 10000);
        QFile f(seen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QUrl url(QString::fromUtf8(f.readAll()));
        QCOMPARE(url.scheme(), QString("mailto"));
        QCOMPARE(url.path(), QString("req 7@example.com"));
        const QUrlQuery q(url);
        QCOMPARE(q.queryItemValue("subject", QUrl::FullyDecoded), m.subject);
        QVERIFY(q.queryItemValue("attach", QUrl::FullyDecoded).endsWith("Marvolan.pdf"));
        QCOMPARE(q.queryItemValue("body", QUrl::FullyDecoded), m.body);
    }
};

MARVOLAN_TEST_MAIN(TestIncidentMail)
#include "test_incident_mail.moc"
