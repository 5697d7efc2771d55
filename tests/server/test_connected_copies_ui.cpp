#include "server/LoggedUsers.h"
#include "server/ui/frmLDBUsers.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/CommitLookup.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "support/PrivateServer.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

PrivateServer g_server;

// Running copies on the server database, each a server_copy process with two sessions.
class ServerCopies
{
public:
    ~ServerCopies()
    {
        for (auto& p : m_copies) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
    // Starts a copy of the user; true once both its sessions hold their rows.
    bool start(const QString& connect, const QString& user)
    {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("USER", user);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(MARVOLAN_SERVER_COPY), {connect});
        m_copies.push_back(std::move(p));
        return p_ready(*m_copies.back());
    }
    // Copy i runs a statement on both its sessions (made again when the server dropped them).
    bool use(size_t i)
    {
        m_copies[i]->write("use\n");
        return p_ready(*m_copies[i]);
    }
    // Ends copy i at once, as a crash would.
    void kill(size_t i)
    {
        m_copies[i]->kill();
        m_copies[i]->waitForFinished(5000);
    }

private:
    static bool p_ready(QProcess& p)
    {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(15000))
                return false;
        return p.readLine().trimmed() == "ready";
    }
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

} // namespace

// The connected-users window on a server database: one line per copy with its machine and user, also
// after a server restart; rows of ended copies never label another session; the title names the database.
class TestConnectedCopies : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString m_dbName;

    QString connectString() const
    {
        const auto s = *TestFixture::mariadb();
        return DatabaseSetup::mysqlConnectString(s.host, s.port, m_dbName, s.user, s.password);
    }
    // The line of a copy of the user: this machine's name, the user, the account.
    static QString lineOf(const QString& user)
    {
        return QSysInfo::machineHostName() + ' ' + user + " (" + TestFixture::mariadb()->user + '@';
    }

private slots:
    void init()
    {
        g_server.ensureRunning();
        fx.setUp();
        m_dbName = "mv_cc_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        PrivateServer::administer("CREATE DATABASE " + m_dbName);
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        g_server.ensureRunning();
        PrivateServer::administer("DROP DATABASE IF EXISTS " + m_dbName);
        fx.tearDown();
    }

    // Two copies, two sessions each: the window lists two copies under the database's name.
    void windowListsEachCopyOnceUnderTheDatabase()
    {
        ServerCopies copies;
        QVERIFY(copies.start(connectString(), "alice"));
        QVERIFY(copies.start(connectString(), "bob"));
        auto own = DbConnection::open(connectString());
        QStringList shown;
        QString count, title;
        QTimer::singleShot(0, [&] {
            frmLDBUsers* f = frmLDBUsers::instance();
            QVERIFY(f);
            auto* list = f->findChild<QListWidget*>("lstUsers");
            for (int i = 0; i < list->count(); ++i)
                shown << list->item(i)->text();
            count = f->findChild<QLabel*>("lblUserCount")->text();
            title = f->windowTitle();
            f->close();
        });
        frmLDBUsers::showModal([own] { return LoggedUsers::ofServer(*own); });

        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown[0].startsWith(lineOf("alice")), qPrintable(shown.join('|')));
        QVERIFY2(shown[1].startsWith(lineOf("bob")), qPrintable(shown.join('|')));
        QCOMPARE(count, QString("2"));
        const QString database = m_dbName + " on " + TestFixture::mariadb()->host + ':' +
                                 QString::number(TestFixture::mariadb()->port);
        QCOMPARE(title, "Logged Users - " + database);
        QCOMPARE(gstrMsgTitle, title);
    }

    // After a restart the copies that carry on are listed with their labels again; a copy that ended
    // before it is not listed, and its row names no session that now carries its old id.
    void restartKeepsTheLabelsAndDropsEndedCopies()
    {
        ServerCopies copies;
        QVERIFY(copies.start(connectString(), "alice"));
        QVERIFY(copies.start(connectString(), "bob"));
        QVERIFY(copies.start(connectString(), "carol"));
        auto own = DbConnection::open(connectString());
        LoggedUsers::Result before = LoggedUsers::ofServer(*own);
        QCOMPARE(before.count, 3);
        copies.kill(2); // carol's copy ends without a word
        // The rows' times are whole seconds: the restart comes two seconds after carol's row, so that the
        // row is surely of the earlier run.
        QThread::msleep(2000);

        g_server.restart();
        QVERIFY(copies.use(0));
        QVERIFY(copies.use(1));
        // A client of another kind, on a session that carries carol's old id (the server counts its ids
        // from the start again after a restart).
        const auto s = *TestFixture::mariadb();
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MYSQL_PWD", s.password);
        client.setProcessEnvironment(env);
        client.start("mariadb", {"--no-defaults", "-h", s.host, "-P", QString::number(s.port), "-u", s.user,
                                 "-D", m_dbName, "-e", "SELECT SLEEP(60)"});
        QVERIFY(client.waitForStarted());
        struct EndClient
        {
            QProcess& p;
            ~EndClient()
            {
                p.kill();
                p.waitForFinished();
            }
        } endClient{client};
        qlonglong clientId = 0;
        QTRY_VERIFY((clientId = own->scalar("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO = "
                                            "'SELECT SLEEP(60)'")
                                    .toLongLong()) > 0);
        const qlonglong carols =
            own->scalar("SELECT MIN(SessionID) FROM ConnectedCopies WHERE UserName = 'carol'").toLongLong();
        own->execute("DELETE FROM ConnectedCopies WHERE SessionID = ?", {clientId}); // older rows of that id
        QCOMPARE(
            own->execute("UPDATE ConnectedCopies SET SessionID = ? WHERE SessionID = ?", {clientId, carols}),
            1);

        const LoggedUsers::Result after = LoggedUsers::ofServer(*own);
        const QString users = after.users.join('|');
        QCOMPARE(after.count, 3);
        const auto linesOf = [&](const QString& start) {
            return std::count_if(after.users.begin(), after.users.end(),
                                 [&](const QString& l) { return l.startsWith(start); });
        };
        QVERIFY2(linesOf(lineOf("alice")) == 1, qPrintable(users));
        QVERIFY2(linesOf(lineOf("bob")) == 1, qPrintable(users));
        QVERIFY2(!users.contains("carol"), qPrintable(users));
        const QRegularExpression account("^" + s.user + "@[^ :]+$");
        QVERIFY2(std::count_if(after.users.begin(), after.users.end(),
                               [&](const QString& l) { return account.match(l).hasMatch(); }) == 1,
                 qPrintable(users));
        // The ended copy's row is gone from the table as well.
        QCOMPARE(own->scalar("SELECT COUNT(*) FROM ConnectedCopies WHERE UserName = 'carol'").toInt(), 0);
    }

    // A server start that cannot be read leaves no roster row to be judged: the sessions are listed by
    // their accounts, and the copies' rows stay.
    void unreadableServerStartListsAccounts()
    {
        ServerCopies copies;
        QVERIFY(copies.start(connectString(), "alice"));
        auto own = DbConnection::open(connectString());
        CommitLookup::setSessionReadsFail(true);
        struct Restore
        {
            ~Restore() { CommitLookup::setSessionReadsFail(false); }
        } restore;
        const LoggedUsers::Result r = LoggedUsers::ofServer(*own);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QCOMPARE(r.count, 2); // the copy's two sessions
        const QRegularExpression account("^" + TestFixture::mariadb()->user + "@[^ :]+$");
        for (const QString& line : r.users)
            QVERIFY2(account.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(own->scalar("SELECT COUNT(*) FROM ConnectedCopies WHERE UserName = 'alice'").toInt(), 2);
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runOnPrivateServer<TestConnectedCopies>(g_server, argc, argv);
}
#include "test_connected_copies_ui.moc"
