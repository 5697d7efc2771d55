// Incident mail: the message texts, the address look-ups, the mail session, the support inquiry, the
// arguments for xdg-email and the private attachment copies.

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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>

class TestIncidentMail : public QObject
{
    Q_OBJECT
    TestFixture fx;

    static bool writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static int fileMode(const QString& path)
    {
        struct stat st
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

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
                << e << "message" << 10 << "ann.obrien@example.com";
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
        QVERIFY(sqlExec(check, emp, {10, "O'Brien", "Ann", "ann.obrien@example.com"}));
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
        QTest::newRow("plain with marks and letters of any script")
            << QString::fromUtf8("first.last+tag_1@mail.exämple-co.uk") << "S" << true << int(MailSent::Sent);
        // xdg-email decodes the address again and pastes it into some mail programs' commands.
        for (const char* hostile :
             {"pat@example.com',bcc='spy@evil.example',x='", "o'brien@example.com", "a@x.com,b@y.com",
              "a@x.com;b@y.com", "Pat <pat@example.com>", "\"q\"@example.com", "a b@example.com",
              "-oProxy@example.com", "pat@example.com ", "a@b@example.com", "pat@", "@example.com",
              "pat@[127.0.0.1]", "pat@exa*mple.com", "pat.@example.com", "pat@-example.com",
              "pat@example..com", "pat\t@example.com"})
            QTest::newRow(hostile) << QString::fromUtf8(hostile) << "S" << true << int(MailSent::Refused);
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
        if (result == int(MailSent::Refused))
            QVERIFY2(logText().contains("nothing sent"), qPrintable(logText()));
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

    // The mail program is handed the message and stays open while the user writes: the call returns at
    // once, the event loop answers meanwhile, and a program that ends in failure is reported when it ends.
    void mailProgramStaysOpen_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logged"); // "" when nothing is logged
        QTest::newRow("sends") << 0 << "";
        QTest::newRow("fails") << 1 << "Mail: the mail program ended with code 1; nothing sent";
        QTest::newRow("attachment missing")
            << 2 << "Mail: xdg-email could not attach /tmp/a.pdf; nothing sent";
    }
    void mailProgramStaysOpen()
    {
        QFETCH(int, exitCode);
        QFETCH(QString, logged);
        const QString bin = fx.path("bin"), started = fx.path("started"), ended = fx.path("ended");
        QVERIFY(QDir().mkpath(bin));
        // Stands for xdg-email with a mail program in the foreground: open until released, or 3 s.
        const QString release = fx.path("release");
        QVERIFY(writeFile(bin + "/xdg-email",
                          QString("#!/bin/sh\ntouch '%1'\ni=0\n"
                                  "while [ ! -e '%2' ] && [ $i -lt 60 ]; do sleep 0.05; i=$((i+1)); done\n"
                                  "touch '%3'\nexit %4\n")
                              .arg(started, release, ended)
                              .arg(exitCode)
                              .toUtf8()));
        QVERIFY(QFile::setPermissions(bin + "/xdg-email",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + path);
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path); });
        const std::unique_ptr<MailService> mail = makeXdgMailService();

        // A click queued before the send, as a user's click on Previous.
        bool answered = false;
        QObject window;
        QMetaObject::invokeMethod(
            &window, [&] { answered = true; }, Qt::QueuedConnection);
        QVERIFY(mail->send({"a@example.com", "S", "B", "/tmp/a.pdf"}));
        QVERIFY(!QFile::exists(ended)); // the call did not wait for the program to end
        QTRY_VERIFY(QFile::exists(started));
        QTRY_VERIFY(answered);
        QVERIFY(!QFile::exists(ended)); // still open, and nothing waited for it
        QVERIFY(fx.fakes.messages->shown.isEmpty());

        QVERIFY(writeFile(release, {}));
        QTRY_VERIFY(QFile::exists(ended));
        if (logged.isEmpty()) {
            // Let the end be seen; nothing is reported.
            QTest::qWait(300);
            QVERIFY2(!logText().contains("nothing sent"), qPrintable(logText()));
            QVERIFY(fx.fakes.messages->shown.isEmpty());
        } else {
            QTRY_VERIFY2(logText().contains(logged), qPrintable(logText()));
            QTRY_COMPARE(fx.fakes.messages->shown.size(), 1);
            QCOMPARE(
                fx.fakes.messages->shown[0].text,
                QString("The mail program could not take the message to a@example.com; nothing was sent."));
        }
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

    // A stored address that is not one plain address sends nothing, produces no report and says so in
    // the log, as a missing one sends nothing.
    void storedAddressMustBePlain_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("hidden bcc") << "pat@example.com',bcc='spy@evil.example',x='";
        QTest::newRow("quote") << "o'brien@example.com";
        QTest::newRow("two recipients") << "a@x.com,b@y.com";
        QTest::newRow("line break") << "a@x.com\nb@y.com";
    }
    void storedAddressMustBePlain()
    {
        QFETCH(QString, address);
        TestDatabase db;
        QSqlDatabase check = db.create(TestDatabase::SQLite, fx);
        QVERIFY(sqlExec(
            check, "INSERT INTO Employees (EmployeeNo, LastName, FirstName, EMail) VALUES (7, 'S', 'S', ?)",
            {address}));
        db.openShared();
        gintAnswer = 5;
        EmailRequester(7, 42, "summary", true);
        EmailMessage(7, 42, "summary", true);
        QVERIFY(fx.fakes.mail->sent.isEmpty());
        QVERIFY(fx.fakes.messages->shown.isEmpty()); // no report was asked for
        QCOMPARE(gintAnswer, 5);
        const QString log = logText();
        QCOMPARE(log.count("is not one plain address; no mail was sent"), 2);
        QVERIFY2(!log.contains("\nb@y.com"), qPrintable(log));
    }

    // Each mail's attachment is a copy of its own in a private folder; old ones are removed.
    void attachmentsArePrivateCopies()
    {
        const QString pdf = fx.path("Marvolan.pdf");
        QVERIFY(writeFile(pdf, "%PDF first"));
        QString why;
        const QString first = PrivateMailAttachment(pdf, "Marvolan.pdf", &why);
        QVERIFY2(!first.isEmpty(), qPrintable(why));
        QVERIFY(writeFile(pdf, "%PDF second"));
        const QString second = PrivateMailAttachment(pdf, "Marvolan.pdf", &why);
        QVERIFY(!second.isEmpty());
        QVERIFY(first != second);
        QCOMPARE(QFileInfo(first).fileName(), QString("Marvolan.pdf"));
        QVERIFY(first.startsWith(MailAttachmentRoot() + "/"));
        QCOMPARE(readFile(first), QByteArray("%PDF first"));
        QCOMPARE(readFile(second), QByteArray("%PDF second"));
        QCOMPARE(fileMode(MailAttachmentRoot()), 0700);
        QCOMPARE(fileMode(QFileInfo(first).path()), 0700);
        QCOMPARE(fileMode(first), 0600);

        // A folder a day and more old goes at the next start; a fresh one stays.
        const QByteArray oldFolder = QFile::encodeName(QFileInfo(first).path());
        const struct timeval old[2] = {{std::time(nullptr) - 2 * 86400, 0},
                                       {std::time(nullptr) - 2 * 86400, 0}};
        QCOMPARE(::utimes(oldFolder.constData(), old), 0);
        RemoveOldMailAttachments();
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(QFileInfo::exists(second));
        QDir(MailAttachmentRoot()).removeRecursively();

        // A link in the folder's place is neither written through nor emptied.
        const QString elsewhere = fx.path("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere + "/keep"));
        QVERIFY(QFile::link(elsewhere, MailAttachmentRoot()));
        QCOMPARE(PrivateMailAttachment(pdf, "Marvolan.pdf", &why), QString());
        QVERIFY(why.contains(MailAttachmentRoot()));
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"keep"});
        QVERIFY(::utimes(QFile::encodeName(elsewhere + "/keep").constData(), old) == 0);
        RemoveOldMailAttachments();
        QVERIFY(QFileInfo::exists(elsewhere + "/keep"));
        QVERIFY(QFile::remove(MailAttachmentRoot()));
    }
};

MARVOLAN_TEST_MAIN(TestIncidentMail)
#include "test_incident_mail.moc"
