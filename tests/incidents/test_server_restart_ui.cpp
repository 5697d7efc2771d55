#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabaseStatus.h"
#include "framework/SetToolBar.h"
#include "incidents/IncidentDb.h"
#include "incidents/IncidentStore.h"
#include "incidents/ui/frmMarvolan.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace {

// A MariaDB server of the test's own (never the one the other tests share), stopped and started again on
// the same port and data folder, as an administrator's restart would.
class PrivateServer
{
public:
    // Starts the server with the test script and points the test variables at it.
    bool start()
    {
        if (!m_root.isValid())
            return false;
        m_dir = m_root.path() + "/server";
        if (!script("start"))
            return false;
        QFile env(m_dir + "/env");
        if (!env.open(QIODevice::ReadOnly))
            return false;
        const QString prefix = "export ";
        for (const QString& line : QString::fromUtf8(env.readAll()).split('\n', Qt::SkipEmptyParts)) {
            const qsizetype eq = line.indexOf('=');
            if (line.startsWith(prefix) && eq > 0)
                qputenv(qPrintable(line.mid(prefix.size(), eq - prefix.size())), line.mid(eq + 1).toUtf8());
        }
        m_running = true;
        return TestFixture::mariadb().has_value();
    }

    // Ends the server by its pid and waits until it is gone; its data stays.
    void stop()
    {
        QFile f(m_dir + "/pid");
        QVERIFY2(f.open(QIODevice::ReadOnly), "the test server wrote no pid file");
        const pid_t pid = f.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QVERIFY(::kill(pid, SIGTERM) == 0);
        QElapsedTimer t;
        t.start();
        while (!gone(pid)) {
            QVERIFY2(t.elapsed() < 30000, "the test server did not stop within 30 s");
            QThread::msleep(50);
        }
        m_running = false;
        QVERIFY(!answers());
    }

    // Starts it again on the same port and data folder, and waits until the port answers.
    void startAgain()
    {
        QVERIFY(script("restart"));
        QElapsedTimer t;
        t.start();
        while (!answers()) {
            QVERIFY2(t.elapsed() < 30000, "the test server's port did not answer within 30 s");
            QThread::msleep(50);
        }
        m_running = true;
    }

    void restart()
    {
        stop();
        startAgain();
    }

    void ensureRunning()
    {
        if (!m_running)
            startAgain();
    }

    // Stops the server and deletes its data.
    void remove()
    {
        if (!m_dir.isEmpty())
            script("stop");
    }

    // A statement as the server's administrator, on a session of its own.
    static void administer(const QString& sql)
    {
        const TestFixture::MariaDB s = *TestFixture::mariadb();
        DbConnection::open(DatabaseSetup::mysqlConnectString(s.host, s.port, "", s.user, s.password))
            ->execute(sql);
    }

private:
    bool script(const QString& command)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(qEnvironmentVariable("MARVOLAN_SOURCE_DIR") + "/scripts/mariadb-test.sh", {command, m_dir});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    static bool gone(pid_t pid)
    {
        if (::kill(pid, 0) != 0)
            return errno == ESRCH;
        // Ended but not yet reaped by whoever adopted it.
        QFile stat(QString("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        return close > 0 && s.mid(close + 2, 1) == "Z";
    }

    static bool answers()
    {
        const auto s = TestFixture::mariadb();
        QTcpSocket socket;
        socket.connectToHost(s->host, quint16(s->port));
        return socket.waitForConnected(1000);
    }

    QTemporaryDir m_root;
    QString m_dir;
    bool m_running = false;
};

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

    // The server comes back while the next box is open.
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Retry;
    fx.fakes.messages->onShow = [](const ShownBox&) {
        if (!QTest::currentTestFailed())
            g_server.startAgain();
    };
    w->mnuSave_Click();
    fx.fakes.messages->onShow = {};
    QCOMPARE(fx.fakes.messages->shown.size(), 1);
    verifyStored("rebooted the router");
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
// edit alone; once the user gives the edit up, the status test's notice ends the program, with the
// server's own words in the session log.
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

    // The user gives the edit up: with the server still away, the status test's notice ends the program.
    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Yes;
    try {
        w->mnuCancel_Click();
        QFAIL("the program should have ended");
    } catch (const ProgramEnded& e) {
        QCOMPARE(int(e.cause), int(ExitCause::DatabaseUnavailable));
    }
    QVERIFY2(fx.fakes.messages->anyContains("Database not currently available."),
             qPrintable(boxes().join('|')));
    QVERIFY2(!fx.fakes.messages->anyContains("Unexpected Error"), qPrintable(boxes().join('|')));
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

// Runs on a server of its own, started here: skipped where the test script started none or the server
// programs are not installed.
int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    if (!TestFixture::mariadb() || QStandardPaths::findExecutable("mariadbd").isEmpty() ||
        QStandardPaths::findExecutable("mariadb-install-db").isEmpty()) {
        std::puts("SKIP: no MariaDB server programs or no test server (MARVOLAN_TEST_MYSQL_PORT unset)");
        return 77;
    }
    if (!g_server.start()) {
        std::fputs("the private MariaDB server did not start\n", stderr);
        g_server.remove();
        return 1;
    }
    int result = 0;
    {
        TestServerRestart tc;
        QTEST_SET_MAIN_SOURCE_PATH
        result = QTest::qExec(&tc, argc, argv);
    }
    g_server.remove();
    return result;
}
#include "test_server_restart_ui.moc"
