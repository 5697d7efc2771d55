#include "common/CommonRoutines.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabaseStatus.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "incidents/IncidentDb.h"
#include "incidents/IncidentStore.h"
#include "incidents/ui/frmMarvolan.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/PrivateServer.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QtTest>

namespace {

PrivateServer g_server;

} // namespace

// The incident window and a second copy on a MariaDB server that restarts, goes away for good, or closes
// idle sessions: nothing typed is lost, and the program carries on once the server is back.
class TestServerRestart : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_server.ensureRunning();
        fx.setUp();
        MainMenu::installHooks();
    }
    void cleanup()
    {
        fx.fakes.messages->onShow = {};
        g_server.ensureRunning();
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        frmMarvolan::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (grsTickets)
            grsTickets->close();
        db.drop();
        fx.tearDown();
    }

    void modifyCarriesOnOverARestart();
    void saveWhileTheServerIsDown();
    void suspendedServerIsALostConnection();
    void nextOnASilentServer();
    void leavingTheEditAfterAFailedSave();
    void serverThatNeverComesBack();
    void editLeftOpenPastTheIdleTimeout();

private:
    frmMarvolan* modifyWithComment(const QString& comment)
    {
        db.create(IncidentDb::MariaDB, fx);
        db.addTicket(1, 1);
        frmMarvolan* w = frmMarvolan::instance();
        w->show();
        w->mnuModify_Click();
        pick(w, "cboStatus", "On Hold");
        text(w, "txtComment")->setPlainText(comment);
        return w;
    }
    static void pick(frmMarvolan* w, const char* combo, const QString& item)
    {
        auto* c = w->findChild<QComboBox*>(combo);
        QVERIFY(c);
        const int i = c->findText(item);
        QVERIFY2(i >= 0, qPrintable(item));
        c->setCurrentIndex(i);
    }
    static QPlainTextEdit* text(frmMarvolan* w, const char* name)
    {
        auto* t = w->findChild<QPlainTextEdit*>(name);
        if (!t)
            qFatal("no control %s", name);
        return t;
    }
    // The edit as typed, still open and still to be saved.
    void verifyEditKept(frmMarvolan* w, const QString& comment)
    {
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QVERIFY(gblnDataChanged);
        QCOMPARE(text(w, "txtComment")->toPlainText(), comment);
        QCOMPARE(w->findChild<QComboBox*>("cboStatus")->currentText(), QString("On Hold"));
    }
    // The edit stored: its status and both history entries.
    void verifyStored(const QString& comment)
    {
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(db.scalar("SELECT Status FROM Tickets WHERE TicketID = 1").toInt(), 4);
        QStringList notes;
        QSqlQuery q = gcnDatabase->query("SELECT Notes FROM HistoryLog WHERE ID = 1 ORDER BY LogNumber");
        while (q.next())
            notes << q.value(0).toString();
        QCOMPARE(notes, (QStringList{"STATUS Change: On Hold", comment + " - Comment Added"}));
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    QString logText()
    {
        CloseAll();
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    TestFixture fx;
    IncidentDb db;
};

// The server restarts under an open edit and an idle second copy: the save goes through as typed, and
// the second copy reads and saves afterwards.
void TestServerRestart::modifyCarriesOnOverARestart()
{
    frmMarvolan* w = modifyWithComment("checked the logs");
    DbConnectionPtr other = db.other();
    QCOMPARE(other->scalar("SELECT COUNT(*) FROM Tickets").toInt(), 1);

    g_server.restart();
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    verifyStored("checked the logs");
    // The lists fill again for the next edit.
    w->mnuModify_Click();
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QVERIFY(w->findChild<QComboBox*>("cboAssigned")->count() > 0);
    w->mnuCancel_Click();

    QCOMPARE(other->scalar("SELECT Status FROM Tickets WHERE TicketID = 1").toInt(), 4);
    IncidentChange c;
    c.isNew = true;
    c.userId = 2;
    c.now = QDateTime::currentDateTime();
    c.openDate = c.now;
    c.historyDate = c.now;
    c.status = 1;
    c.project = 1;
    c.description = "from the second copy";
    c.historyNotes = {"New Incident Opened"};
    QCOMPARE(IncidentStore(other).save(c), 2);
    QCOMPARE(db.scalar("SELECT Description FROM Tickets WHERE TicketID = 2").toString(),
             QString("from the second copy"));
    QCOMPARE(boxes(), QStringList{});
}

// Saved while the server is away: the Retry/Cancel box, the edit kept through Cancel, and a Retry once
// the server is back stores it all.
void TestServerRestart::saveWhileTheServerIsDown()
{
    frmMarvolan* w = modifyWithComment("rebooted the router");
    g_server.stop();
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Cancel;
    w->mnuSave_Click();
    QCOMPARE(fx.fakes.messages->shown.size(), 1);
    const ShownBox first = fx.fakes.messages->shown[0];
    QVERIFY2(first.text.startsWith("The incident could not be saved.\r"), qPrintable(first.text));
    QCOMPARE(first.buttons & 0xF, Mb::RetryCancel);
    verifyEditKept(w, "rebooted the router");

    // The server comes back while the next box is open, a few minutes later.
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Retry;
    QDateTime retried;
    fx.fakes.messages->onShow = [&](const ShownBox&) {
        fx.fakes.clock->advance(5 * 60 * 1000);
        retried = fx.fakes.clock->now();
        if (!QTest::currentTestFailed())
            g_server.startAgain();
    };
    w->mnuSave_Click();
    fx.fakes.messages->onShow = {};
    QCOMPARE(fx.fakes.messages->shown.size(), 1);
    verifyStored("rebooted the router");
    // The entries carry the moment of the save that stored them, not of the Save click before the Retry.
    QSqlQuery q = gcnDatabase->query("SELECT [Date] FROM HistoryLog WHERE ID = 1");
    int entries = 0;
    while (q.next()) {
        ++entries;
        const QDateTime stored = gcnDatabase->fromEngine(q.value(0)).toDateTime();
        QVERIFY2(qAbs(stored.secsTo(retried)) <= 1,
                 qPrintable(stored.toString(Qt::ISODate) + " / " + retried.toString(Qt::ISODate)));
    }
    QCOMPARE(entries, 2);
}

// A suspended server (SIGSTOP) answers nothing: after the set wait the save hears a lost connection and
// offers Retry, under the busy pointer meanwhile; the Retry once the server goes on stores the incident
// once, and a Cancel clicked during the wait never asks to abandon the changes that were saved.
void TestServerRestart::suspendedServerIsALostConnection()
{
    ConnectionAdapter::setServerWaitSeconds(2);
    frmMarvolan* w = modifyWithComment("frozen");
    QCOMPARE(ConnectionAdapter::serverWaitSeconds(), 2);
    fx.fakes.feedback->busyChanges.clear();
    // Without a time-out the save would wait for good: the server goes on by itself after 25 s.
    const ResumeWatchdog watchdog(g_server, 25000);

    g_server.suspend();
    fx.fakes.messages->shown.clear();
    QElapsedTimer clock;
    clock.start();
    qint64 heard = -1;
    fx.fakes.messages->onShow = [&](const ShownBox&) {
        if (heard < 0)
            heard = clock.elapsed();
        g_server.resume();
    };
    fx.fakes.messages->answers << Mb::Retry;
    // A click on Cancel while the window does not answer waits in the queue, as the user's click would.
    QAction* cancel = w->findChild<QAction*>("mnuCancel");
    QVERIFY(cancel);
    QTimer::singleShot(0, cancel, [cancel] {
        if (cancel->isEnabled())
            cancel->trigger();
    });
    w->mnuSave_Click();
    QCoreApplication::processEvents();
    fx.fakes.messages->onShow = {};

    QVERIFY2(heard >= 0, "no box: the save waited for the server");
    QVERIFY2(heard < 20000, qPrintable(QString("the lost connection took %1 ms").arg(heard)));
    QVERIFY2(boxes().value(0).startsWith("The incident could not be saved.\r"),
             qPrintable(boxes().join('|')));
    QVERIFY(fx.fakes.feedback->busyChanges.contains(true));
    QVERIFY(!fx.fakes.feedback->busy);
    QVERIFY2(!fx.fakes.messages->anyContains("abandon"), qPrintable(boxes().join('|')));
    verifyStored("frozen");
}

// Next while the server is silent (SIGSTOP): the window waits once, as long as the set wait, and a second
// or two for the reconnects; then it says that the server cannot be reached, never that the names list
// is empty. Once the server goes on, Retry carries on.
void TestServerRestart::nextOnASilentServer()
{
    constexpr int waitSeconds = 4;
    ConnectionAdapter::setServerWaitSeconds(waitSeconds);
    db.create(IncidentDb::MariaDB, fx);
    db.addTicket(1, 1);
    db.addTicket(2, 1);
    frmMarvolan* w = frmMarvolan::instance();
    w->show();
    auto* requestor = w->findChild<QComboBox*>("cboRequestor");
    auto* assigned = w->findChild<QComboBox*>("cboAssigned");
    auto* number = w->findChild<QLineEdit*>("txtTicketNo");
    QVERIFY(requestor && assigned && number);
    QCOMPARE(number->text(), QString("1"));
    QVERIFY(requestor->currentIndex() >= 0 && assigned->currentIndex() >= 0);
    const ResumeWatchdog watchdog(g_server, 30000);

    g_server.suspend();
    fx.fakes.messages->shown.clear();
    QElapsedTimer clock;
    clock.start();
    qint64 heard = -1;
    fx.fakes.messages->onShow = [&](const ShownBox&) {
        if (heard < 0)
            heard = clock.elapsed();
        g_server.resume();
    };
    fx.fakes.messages->answers << Mb::Retry;
    w->RecordData(DataControlAction::Next);
    fx.fakes.messages->onShow = {};
    g_server.resume();

    QVERIFY2(heard >= 0, "no box: the window never told the lost connection");
    QVERIFY2(!fx.fakes.messages->anyContains("add Names"), qPrintable(boxes().join('|')));
    QVERIFY2(boxes().value(0).startsWith("The database server cannot be reached"),
             qPrintable(boxes().join('|')));
    // One wait and the reconnects' short limits; a second wait would make it 8 s.
    QVERIFY2(heard < 2 * waitSeconds * 1000 - 500,
             qPrintable(QString("the box came after %1 ms").arg(heard)));
    QVERIFY2(!fx.fakes.messages->anyContains("Unexpected Error"), qPrintable(boxes().join('|')));
    // Once the server answered the Retry, the next incident is shown whole.
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(number->text(), QString("2"));
    QVERIFY(requestor->currentIndex() >= 0 && assigned->currentIndex() >= 0);
}

// Leaving an edit whose save failed shows the incident as stored once the server is back; the program
// never ends through the unexpected-error report.
void TestServerRestart::leavingTheEditAfterAFailedSave()
{
    frmMarvolan* w = modifyWithComment("abandoned");
    g_server.stop();
    fx.fakes.messages->answers << Mb::Cancel;
    w->mnuSave_Click();
    verifyEditKept(w, "abandoned");
    g_server.startAgain();
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Yes; // abandon the changes
    try {
        w->mnuCancel_Click();
    } catch (const ProgramEnded&) {
        QFAIL(qPrintable("the program ended: " + boxes().join(" | ")));
    }
    QCOMPARE(boxes().size(), 1);
    QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
    QCOMPARE(w->findChild<QComboBox*>("cboStatus")->currentText(), QString("Open"));
    QCOMPARE(text(w, "txtComment")->toPlainText(), QString());
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), 0);
}

// A server that stays away: every Retry keeps the edit as typed and the minute's test leaves a pending
// edit alone; once the user gives the edit up, the status test says that the server cannot be reached and
// the program ends when the user gives up there too, with the server's own words in the session log.
void TestServerRestart::serverThatNeverComesBack()
{
    frmMarvolan* w = modifyWithComment("still typing");
    g_server.stop();
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Retry << Mb::Retry << Mb::Cancel;
    w->mnuSave_Click();
    QCOMPARE(fx.fakes.messages->shown.size(), 3);
    verifyEditKept(w, "still typing");
    w->tmrReQuery_Timer();
    QCOMPARE(fx.fakes.messages->shown.size(), 3);
    verifyEditKept(w, "still typing");

    // The user gives the edit up, and with the server still away gives up waiting for it.
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Yes << Mb::Cancel;
    try {
        w->mnuCancel_Click();
        QFAIL("the program should have ended");
    } catch (const ProgramEnded& e) {
        QCOMPARE(int(e.cause), int(ExitCause::DatabaseUnavailable));
    }
    QVERIFY2(fx.fakes.messages->anyContains("The database server cannot be reached"),
             qPrintable(boxes().join('|')));
    QVERIFY2(!fx.fakes.messages->anyContains("Unexpected Error"), qPrintable(boxes().join('|')));
    // The names list that could not be read is no empty one.
    QVERIFY2(!fx.fakes.messages->anyContains("add Names"), qPrintable(boxes().join('|')));
    const QString log = logText();
    // The client library's words for a refused connection, as the server's error text.
    QVERIFY2(log.contains("Can't connect to server on '127.0.0.1'") ||
                 log.contains("Can't connect to MySQL server on '127.0.0.1'"),
             qPrintable(log));
    QVERIFY(!log.contains(TestFixture::mariadb()->password));
}

// An edit left open longer than the server keeps an idle session: the save goes through.
void TestServerRestart::editLeftOpenPastTheIdleTimeout()
{
    PrivateServer::administer("SET GLOBAL wait_timeout = 1");
    frmMarvolan* w = modifyWithComment("back from lunch");
    QThread::msleep(2500);
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    PrivateServer::administer("SET GLOBAL wait_timeout = 28800");
    QCOMPARE(boxes(), QStringList{});
    verifyStored("back from lunch");
}

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runOnPrivateServer<TestServerRestart>(g_server, argc, argv);
}
#include "test_server_restart_ui.moc"
