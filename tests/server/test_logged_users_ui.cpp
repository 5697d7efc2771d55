/*
 * Tests the logged-users window and the LoggedUsers queries behind it. The file-database tests
 * start helper copies through RosterHolders that register in the live database's roster, then
 * drive frmLDBUsers from a zero-delay timer, because showModal only returns once the window has
 * closed. Each timer lambda reads the list, the count and the labels and may call Timer1_Timer
 * itself to refresh at once. The MariaDB tests, skipped without a configured server, count other
 * sessions on the same database and check the answer for an account that lacks the PROCESS
 * privilege.
 */
#include "server/LoggedUsers.h"
#include "server/ui/frmLDBUsers.h"

#include "RosterHolders.h"
#include "common/CommonRoutines.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

namespace {

// Collects the texts of lstUsers in their shown order.
QStringList listed(frmLDBUsers* f)
{
    QStringList out;
    auto* list = f->findChild<QListWidget*>("lstUsers");
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The count label shows the number of users, or the error code when the roster cannot be read.
QString countShown(frmLDBUsers* f)
{
    return f->findChild<QLabel*>("lblUserCount")->text();
}

} // namespace

class TestLoggedUsers : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // The live database carries a name of its own (blanks, a non-ASCII letter): the window must look at
    // its roster, not at a fixed name.
    QString liveFile() const { return fx.path("Live Daten ä.mdb"); }

    // The window takes its database from the Data Source of this connect string, as the title
    // compared later shows.
    void pointAtLiveFile()
    {
        gstrNetworkDir = fx.programDir();
        gstrDBConnect = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + liveFile() + ";Mode=ReadWrite";
        gstrControlDBFile = fx.path("Marvolan.CFG");
    }

private slots:
    void init()
    {
        fx.setUp();
        // An empty file is enough for the live database to exist for the copies and the window.
        QFile f(liveFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.tearDown();
    }

    void listsConnectedCopiesUntilTheLastLeaves()
    {
        pointAtLiveFile();
        RosterHolders copies;
        QVERIFY(copies.start(liveFile(), "desk-one", "alice"));
        QVERIFY(copies.start(liveFile(), "a-machine-with-an-even-longer-name", "bob"));
        QVERIFY(copies.start(liveFile(), "desk-three", "carol"));

        QStringList atLoad, afterKill;
        QString countAtLoad, countAfterKill, title, note, refreshTip, returnTip;
        int firstInterval = 0, laterInterval = 0;
        bool closedWhenEmpty = false;
        // Runs once showModal's own loop is turning, since showModal blocks until the window
        // closes.
        QTimer::singleShot(0, [&] {
            frmLDBUsers* f = frmLDBUsers::instance();
            QVERIFY(f && f->isVisible());
            atLoad = listed(f);
            countAtLoad = countShown(f);
            title = f->windowTitle();
            note = f->findChild<QLabel*>("lblNote")->text();
            refreshTip = f->findChild<QPushButton*>("cmdRefresh")->toolTip();
            returnTip = f->findChild<QPushButton*>("cmdReturn")->toolTip();
            firstInterval = f->Timer1()->interval();
            // Ends the copy started second, the one on the long machine name.
            copies.kill(1);
            f->Timer1_Timer();
            afterKill = listed(f);
            countAfterKill = countShown(f);
            laterInterval = f->Timer1()->interval();
            copies.killAll();
            f->Timer1_Timer();
            closedWhenEmpty = !frmLDBUsers::isLoaded();
        });
        frmLDBUsers::showModal();

        QCOMPARE(atLoad,
                 QStringList({"desk-one alice", "a-machine-with-an-even-longer-n", "desk-three carol"}));
        QCOMPARE(countAtLoad, QString("3"));
        QCOMPARE(title, "Logged Users - " + liveFile());
        QCOMPARE(gstrMsgTitle, title);
        QCOMPARE(note, QString("The screen will be automatically refreshed every 4 seconds"));
        QCOMPARE(refreshTip, QString("Re-query connections"));
        QCOMPARE(returnTip, QString("Return to Server Update"));
        // The first refresh fires after 1000 ms; after the first tick the timer runs every 4000
        // ms, matching the note.
        QCOMPARE(firstInterval, 1000);
        QCOMPARE(afterKill, QStringList({"desk-one alice", "desk-three carol"}));
        QCOMPARE(countAfterKill, QString("2"));
        QCOMPARE(laterInterval, 4000);
        // Once the roster is empty, the refresh itself closes the window.
        QVERIFY(closedWhenEmpty);
    }

    void closesAtOnceWhenNobodyIsConnected()
    {
        pointAtLiveFile();
        // A copy on another database of the folder does not count.
        RosterHolders other;
        QVERIFY(other.start(fx.path("MarvolanDB.mdb"), "desk-one", "alice"));
        bool loopRan = false;
        // The flag can only be set by an event loop; still false after showModal means the window
        // closed before entering its own.
        QTimer::singleShot(0, [&] { loopRan = true; });
        frmLDBUsers::showModal();
        QVERIFY2(!loopRan, "the window waited in its own loop");
        QVERIFY(!frmLDBUsers::isLoaded());
    }

    void rosterErrorIsListedWithItsCode()
    {
        pointAtLiveFile();
        // A directory where the roster file belongs makes reading it fail; the list then shows
        // "Error:" with the message and the code -21, and the count shows the code.
        QVERIFY(QDir().mkdir(ConnectionRoster::rosterFile(liveFile())));
        QStringList shown;
        QString count;
        QTimer::singleShot(0, [&] {
            frmLDBUsers* f = frmLDBUsers::instance();
            QVERIFY(f);
            shown = listed(f);
            count = countShown(f);
            f->findChild<QPushButton*>("cmdReturn")->click();
        });
        frmLDBUsers::showModal();
        QCOMPARE(shown, QStringList({"Error:Is a directory(-21)"}));
        QCOMPARE(count, QString("-21"));
        QVERIFY(!frmLDBUsers::isLoaded());
    }

    void closeBoxEndsTheWindow()
    {
        pointAtLiveFile();
        RosterHolders copies;
        QVERIFY(copies.start(liveFile(), "desk-one", "alice"));
        // Closing by the close box ends showModal and unloads the window just as Return does.
        QTimer::singleShot(0, [&] { frmLDBUsers::instance()->close(); });
        frmLDBUsers::showModal();
        QVERIFY(!frmLDBUsers::isLoaded());
    }

    void serverListsOtherSessionsOnTheDatabase()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        TestDatabase db("mv_lu_");
        const QString connect = db.createMain(TestDatabase::MariaDB, fx);
        auto own = DbConnection::open(connect);
        // Sessions of the set-up may linger a moment on the server.
        QTRY_COMPARE(LoggedUsers::ofServer(*own).count, 0);
        // Another session of this process is no other copy.
        QSqlDatabase ownOther = db.open();
        QVERIFY(ownOther.isOpen());
        QCOMPARE(LoggedUsers::ofServer(*own).count, 0);

        // A client of another process, its password in the environment.
        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The password is passed to the client through the environment rather than on its command
        // line.
        env.insert("MYSQL_PWD", server.password);
        other.setProcessEnvironment(env);
        other.start("mariadb", {"--no-defaults", "-h", server.host, "-P", QString::number(server.port), "-u",
                                server.user, "-D", db.databaseName(), "-e", "SELECT SLEEP(60)"});
        QVERIFY(other.waitForStarted());
        QTRY_COMPARE(LoggedUsers::ofServer(*own).count, 1);
        const auto r = LoggedUsers::ofServer(*own);
        QCOMPARE(r.users.size(), 1);
        // Without a roster row the account shows, its host without the session's port.
        QVERIFY2(QRegularExpression("^" + server.user + "@[^:]+$").match(r.users[0]).hasMatch(),
                 qPrintable(r.users[0]));

        other.kill();
        other.waitForFinished();
        QTRY_COMPARE(LoggedUsers::ofServer(*own).count, 0);
        // The second handle is released before the test database's connection is closed and
        // dropped.
        ownOther = QSqlDatabase();
        db.close();
        own->close();
        db.drop();
    }

    void serverWithoutProcessPrivilegeSaysSo()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        TestDatabase db("mv_lu_");
        const QString adminConnect = db.createMain(TestDatabase::MariaDB, fx);
        auto admin = DbConnection::open(adminConnect);
        QVERIFY(LoggedUsers::hasProcessPrivilege(*admin));

        // The process id keeps the account name apart from that of another run.
        const QString user = QStringLiteral("mv_noproc_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("np-%1").arg(QCoreApplication::applicationPid());
        // Accounts for both host forms are created, each dropped first so a run cut short earlier
        // does not make CREATE USER fail.
        for (const QString host : {"localhost", "127.0.0.1"}) {
            admin->execute("DROP USER IF EXISTS '" + user + "'@'" + host + "'");
            admin->execute("CREATE USER '" + user + "'@'" + host + "' IDENTIFIED BY '" + password + "'");
            admin->execute("GRANT ALL ON `" + db.databaseName() + "`.* TO '" + user + "'@'" + host + "'");
        }
        {
            // Scoped so the limited connection is released before its accounts are dropped.
            auto limited = DbConnection::open(DatabaseSetup::mysqlConnectString(
                server.host, server.port, db.databaseName(), user, password));
            QVERIFY(!LoggedUsers::hasProcessPrivilege(*limited));
            const auto r = LoggedUsers::ofServer(*limited);
            // Without the privilege the count is NoProcessPrivilege and the error text names
            // PROCESS.
            QCOMPARE(r.count, LoggedUsers::NoProcessPrivilege);
            QVERIFY(r.error.contains("PROCESS"));
        }
        for (const QString host : {"localhost", "127.0.0.1"})
            admin->execute("DROP USER IF EXISTS '" + user + "'@'" + host + "'");
        admin->close();
        db.drop();
    }
};

MARVOLAN_TEST_GUI_MAIN(TestLoggedUsers)
#include "test_logged_users_ui.moc"
