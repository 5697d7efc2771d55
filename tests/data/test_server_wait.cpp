#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "framework/modComboHelpers.h"
#include "support/PrivateServer.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QUuid>

namespace {

PrivateServer g_server;

} // namespace

// A server that goes silent (suspended) or away while a copy works or sits idle: a command waits for it
// once, as long as the set wait, and the periodic database check offers Retry until the server answers.
class TestServerWait : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString m_dbName;

    // odbc: through unixODBC and MariaDB Connector/ODBC instead of the server's own route.
    QString connectString(bool odbc = false) const
    {
        const auto s = *TestFixture::mariadb();
        return odbc ? TestDatabase::mariadbOdbcConnectString(s.host, s.port, m_dbName, s.user, s.password)
                    : DatabaseSetup::mysqlConnectString(s.host, s.port, m_dbName, s.user, s.password);
    }

    // The copy as it runs: its control database, then the main database on the server.
    void openCopy()
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = connectString();
        DatabaseSetup::createMainDatabase(gstrDBConnect);
        gstrDBLocation = m_dbName;
        glngProviderIndex = 5;
        QCOMPARE(OpenMainDatabase(), 0);
    }

    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }

private slots:
    void init()
    {
        g_server.ensureRunning();
        fx.setUp();
        m_dbName = "mv_wait_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        gstrAppTitle = "Marvolan";
        gstrVersion = "8.01.0012";
        modDatabaseStatus::setInstalledVersionSource([] { return QString(); });
    }
    void cleanup()
    {
        fx.fakes.messages->onShow = {};
        g_server.ensureRunning(); // never leaves the server suspended
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        CloseMainDatabase();
        PrivateServer::administer("DROP DATABASE IF EXISTS " + m_dbName);
        fx.tearDown();
    }

    // A silent server costs the set wait once: the reconnect right after the loss does not wait for the
    // server's greeting as long again.
    void silentServerCostsOneWait_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("odbc");
        for (const bool odbc : {false, true}) {
            const char* route = odbc ? ", odbc" : "";
            QTest::addRow("read%s", route) << "read" << odbc;
            QTest::addRow("write, silent at its start%s", route) << "begin" << odbc;
            QTest::addRow("write, silent inside%s", route) << "inside" << odbc;
            QTest::addRow("write, silent at its commit%s", route) << "commit" << odbc;
        }
    }
    void silentServerCostsOneWait()
    {
        QFETCH(QString, command);
        QFETCH(bool, odbc);
        constexpr int waitSeconds = 4;
        ConnectionAdapter::setServerWaitSeconds(waitSeconds);
        PrivateServer::administer("CREATE DATABASE " + m_dbName);
        auto conn = DbConnection::open(connectString(odbc));
        QCOMPARE(conn->engine(), odbc ? DbEngine::ODBC : DbEngine::MySQL);
        conn->execute("CREATE TABLE Notes (ID INT PRIMARY KEY, Body VARCHAR(50))");
        conn->execute("INSERT INTO Notes (ID, Body) VALUES (1, 'first')");
        // Without the time-outs the command would wait for good: the server goes on by itself.
        const ResumeWatchdog watchdog(g_server, 30000);

        QElapsedTimer clock;
        int error = 0;
        if (command != "inside" && command != "commit") {
            g_server.suspend();
            clock.start();
        }
        try {
            if (command == "read") {
                conn->scalar("SELECT Body FROM Notes WHERE ID = 1");
            } else {
                conn->writeTransaction([&] {
                    if (command == "inside") {
                        g_server.suspend();
                        clock.start();
                    }
                    conn->execute("INSERT INTO Notes (ID, Body) VALUES (2, 'second')");
                    if (command == "commit") {
                        g_server.suspend();
                        clock.start();
                    }
                });
            }
        } catch (const AppError& e) {
            error = e.number;
        }
        const qint64 waited = clock.elapsed();
        g_server.resume();
        // At the commit the outcome is not known (no mark can be written through ODBC, or the server is
        // away for the lookup): never a frozen window, never "stored".
        QVERIFY2(error == ErrNo::CannotOpenDatabase || error == ErrNo::ConnectionLost ||
                     (command == "commit" && error == ErrNo::OutcomeNotKnown),
                 qPrintable(QString::number(error)));
        QVERIFY2(waited >= waitSeconds * 1000 - 300, qPrintable(QString("%1 ms").arg(waited)));
        // The wait and the one second the reconnect gives the server; two waits would be 8 s.
        QVERIFY2(waited < waitSeconds * 1000 + 2000, qPrintable(QString("%1 ms").arg(waited)));
        // Once the server goes on, the same connection works again.
        QCOMPARE(conn->scalar("SELECT Body FROM Notes WHERE ID = 1").toString(), QString("first"));
    }

    // A list read while the server is silent: the read waits once, the reconnect after it gives the
    // server's greeting its short limit, and the list is told as unreachable, never as an empty one. The
    // status test's read on the main connection that follows does not wait for the server again.
    void silentServerAtAListRead_data()
    {
        QTest::addColumn<bool>("odbc");
        QTest::newRow("server's own route") << false;
        QTest::newRow("odbc") << true;
    }
    void silentServerAtAListRead()
    {
        QFETCH(bool, odbc);
        constexpr int waitSeconds = 4;
        ConnectionAdapter::setServerWaitSeconds(waitSeconds);
        DatabaseSetup::createMainDatabase(connectString());
        gstrDBConnect = connectString(odbc);
        gcnDatabase = DbConnection::open(gstrDBConnect);
        gcnDatabase->execute("INSERT INTO Employees (EmployeeNo, FirstName, LastName) VALUES (1, 'Rita', "
                             "'Requester')");
        const QString names = "SELECT EmployeeNo, FirstName+' '+LastName AS FullName FROM Employees ORDER BY "
                              "FirstName,LastName";
        QList<ComboEntry> entries;
        QCOMPARE(readComboEntries(names, "EmployeeNo", "FullName", entries), 0);
        QCOMPARE(entries.size(), 1);
        // Without the time-outs the read would wait for good: the server goes on by itself.
        const ResumeWatchdog watchdog(g_server, 30000);

        g_server.suspend();
        QElapsedTimer clock;
        clock.start();
        int told = 0;
        entries.clear();
        try {
            const int result = readComboEntries(names, "EmployeeNo", "FullName", entries);
            QFAIL(qPrintable(
                QString("the list was read as %1 with %2 entries").arg(result).arg(entries.size())));
        } catch (const AppError& e) {
            told = e.number;
        }
        const qint64 listed = clock.elapsed();
        int statusTold = 0;
        try {
            gcnDatabase->scalar("SELECT Version FROM INIFile");
        } catch (const AppError& e) {
            statusTold = e.number;
        }
        const qint64 waited = clock.elapsed();
        g_server.resume();
        QVERIFY2(told == ErrNo::CannotOpenDatabase || told == ErrNo::ConnectionLost,
                 qPrintable(QString::number(told)));
        QVERIFY2(statusTold == ErrNo::CannotOpenDatabase || statusTold == ErrNo::ConnectionLost,
                 qPrintable(QString::number(statusTold)));
        QVERIFY2(listed >= waitSeconds * 1000 - 300, qPrintable(QString("%1 ms").arg(listed)));
        // One wait and the short limits of the reconnects; a second wait would make it 8 s.
        QVERIFY2(waited < 2 * waitSeconds * 1000 - 500,
                 qPrintable(QString("%1 ms, the list after %2 ms").arg(waited).arg(listed)));
        // Once the server goes on, the list reads again.
        entries.clear();
        QCOMPARE(readComboEntries(names, "EmployeeNo", "FullName", entries), 0);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).text, QString("Rita Requester"));
    }

    // A link the server dropped at once (its session ended; a restart does the same) is lost, not silent:
    // the copy's other links are not made again on its account. Here the loss stays unmended for a while
    // (a write's transaction went with it), as a reconnect to a server still starting leaves it.
    void linkDroppedAtOnceLeavesTheOtherLinksAlone()
    {
        ConnectionAdapter::setServerWaitSeconds(4);
        PrivateServer::administer("CREATE DATABASE " + m_dbName);
        auto dropped = DbConnection::open(connectString());
        dropped->execute("CREATE TABLE Notes (ID INT PRIMARY KEY, Body VARCHAR(50))");
        auto other = DbConnection::open(connectString());
        int remade = 0;
        other->whenReconnected([&](DbConnection&) { ++remade; });
        QCOMPARE(other->scalar("SELECT COUNT(*) FROM Notes").toInt(), 0);
        const qlonglong session = dropped->scalar("SELECT CONNECTION_ID()").toLongLong();
        dropped->beginTrans();
        PrivateServer::administer(QString("KILL CONNECTION %1").arg(session));

        QElapsedTimer clock;
        clock.start();
        int error = 0;
        try {
            dropped->execute("INSERT INTO Notes (ID, Body) VALUES (1, 'first')");
        } catch (const AppError& e) {
            error = e.number;
        }
        QCOMPARE(error, int(ErrNo::ConnectionLost));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString("%1 ms").arg(clock.elapsed())));
        QCOMPARE(other->scalar("SELECT COUNT(*) FROM Notes").toInt(), 0);
        QCOMPARE(remade, 0);
        try {
            dropped->rollbackTrans();
        } catch (const AppError&) {
            // the transaction is gone with the link either way
        }
        QCOMPARE(dropped->scalar("SELECT COUNT(*) FROM Notes").toInt(), 0);
    }

    // A copy idle at its main menu while the server is away: its timed check says that the server cannot
    // be reached and offers Retry; once the server answers, Retry carries on where it was. Only the user
    // ends the copy, by giving up.
    void idleCopyWaitsForTheServer_data()
    {
        QTest::addColumn<QString>("outage");
        QTest::addColumn<bool>("back");
        QTest::newRow("suspended, back") << "suspend" << true;
        QTest::newRow("stopped, back") << "stop" << true;
        QTest::newRow("stopped, the user gives up") << "stop" << false;
    }
    void idleCopyWaitsForTheServer()
    {
        QFETCH(QString, outage);
        QFETCH(bool, back);
        ConnectionAdapter::setServerWaitSeconds(2);
        openCopy();
        const ResumeWatchdog watchdog(g_server, 60000);
        if (outage == "suspend")
            g_server.suspend();
        else
            g_server.stop();
        fx.fakes.messages->shown.clear();
        if (back) {
            // The first box finds the server still away; the user waits, and the server comes back.
            fx.fakes.messages->answers << Mb::Retry << Mb::Retry;
            fx.fakes.messages->onShow = [&, seen = 0](const ShownBox&) mutable {
                if (++seen == 2)
                    g_server.ensureRunning();
            };
        } else {
            fx.fakes.messages->answers << Mb::Retry << Mb::Cancel;
        }
        int ended = -1;
        try {
            QVERIFY(modDatabaseStatus::runTimedTest());
        } catch (const ProgramEnded& e) {
            ended = int(e.cause);
        }
        g_server.ensureRunning();

        QCOMPARE(ended, back ? -1 : int(ExitCause::DatabaseUnavailable));
        QCOMPARE(boxes().size(), 2);
        for (const ShownBox& b : fx.fakes.messages->shown) {
            QVERIFY2(
                b.text.startsWith("The database server cannot be reached (" + m_dbName + " on 127.0.0.1:"),
                qPrintable(b.text));
            QCOMPARE(b.buttons & 7, int(Mb::RetryCancel));
        }
        QVERIFY2(!fx.fakes.messages->anyContains("Registry settings"), qPrintable(boxes().join('|')));
        if (back) {
            // The copy works on: the database read again, the next check passes without a box.
            QVERIFY(gcnDatabase);
            QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM INIFile").toInt(), 1);
            fx.fakes.messages->shown.clear();
            QVERIFY(modDatabaseStatus::runTimedTest());
            QCOMPARE(boxes(), QStringList{});
        } else {
            QVERIFY(!gcnDatabase);
        }
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runOnPrivateServer<TestServerWait>(g_server, argc, argv);
}
#include "test_server_wait.moc"
