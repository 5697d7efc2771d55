#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "reports/ReportData.h"
#include "support/PrivateServer.h"
#include "support/TestFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QUuid>

namespace {

PrivateServer g_server;

} // namespace

// A report's rows read from a MariaDB server on the run's own connection: a statement the server is still
// working on is waited for past the server wait and runs once, Cancel ends it on the server, a server that
// stops answering is still told as lost, and the rows reach the run as the server sends them.
class TestReportServerRead : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString m_dbName;
    // The server wait of every link of the copy, the main one included, lowered.
    static constexpr int WaitSeconds = 2;

    QString connectString() const
    {
        const auto s = *TestFixture::mariadb();
        return DatabaseSetup::mysqlConnectString(s.host, s.port, m_dbName, s.user, s.password);
    }

    // Statements of the server's sessions other than the asking one whose text holds marker.
    static int running(const QString& marker)
    {
        return gcnDatabase
            ->scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE ? AND ID <> "
                     "CONNECTION_ID()",
                     {"%" + marker + "%"})
            .toInt();
    }

    // How many times the server was given a statement holding marker to run (its general log).
    static int runs(const QString& marker)
    {
        return gcnDatabase
            ->scalar("SELECT COUNT(*) FROM mysql.general_log WHERE command_type IN ('Query', 'Execute') AND "
                     "CAST(argument AS CHAR) LIKE ? AND CAST(argument AS CHAR) NOT LIKE '%general_log%'",
                     {"%" + marker + "%"})
            .toInt();
    }

    // A query whose server works on it for `seconds` before the first row, marked to be found.
    static QString slowQuery(int seconds, const QString& marker)
    {
        return QString(
                   "SELECT ID, Body, w.Slept AS %1 FROM Notes, (SELECT SLEEP(%2) AS Slept) AS w ORDER BY ID")
            .arg(marker)
            .arg(seconds);
    }

private slots:
    void init()
    {
        g_server.ensureRunning();
        fx.setUp();
        m_dbName = "mv_rread_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        ConnectionAdapter::setServerWaitSeconds(WaitSeconds);
        PrivateServer::administer("CREATE DATABASE " + m_dbName + " CHARACTER SET utf8mb4");
        gstrDBConnect = connectString();
        gcnDatabase = DbConnection::open(gstrDBConnect);
        gcnDatabase->execute("CREATE TABLE Notes (ID INT PRIMARY KEY, Body VARCHAR(50))");
        for (int i = 1; i <= 3; ++i)
            gcnDatabase->execute("INSERT INTO Notes (ID, Body) VALUES (?, ?)",
                                 {i, QString("Note %1").arg(i)});
    }
    void cleanup()
    {
        g_server.ensureRunning(); // never leaves the server suspended
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        QTRY_COMPARE_WITH_TIMEOUT(ReportDataControl::workersRunning(), 0, 60000);
        if (gcnDatabase)
            gcnDatabase->close();
        gcnDatabase.reset();
        PrivateServer::administer("SET GLOBAL general_log = 0");
        PrivateServer::administer("DROP DATABASE IF EXISTS " + m_dbName);
        fx.tearDown();
    }

    // The rows come as the driver reads them on the main connection: every kind of column, Nulls, a text
    // longer than a column's first room, values bound in the query.
    void rowsComeAsTheDriverReadsThem()
    {
        gcnDatabase->execute(
            "CREATE TABLE Mixed (N INT PRIMARY KEY, Tiny TINYINT, Small SMALLINT, Big BIGINT, "
            "Positive INT UNSIGNED, Amount DOUBLE, Price DECIMAL(10,2), Name VARCHAR(40), Body LONGTEXT, "
            "Opened DATETIME, Due DATE, Picture BLOB)");
        for (int i = 1; i <= 40; ++i) {
            const bool null = i % 5 == 0;
            gcnDatabase->execute(
                "INSERT INTO Mixed VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {i, null ? QVariant() : QVariant(i % 100 - 50), null ? QVariant() : QVariant(i * 300),
                 null ? QVariant() : QVariant(qlonglong(9000000000) + i),
                 null ? QVariant() : QVariant(uint(i)), null ? QVariant() : QVariant(i * 1.25),
                 null ? QVariant() : QVariant(QString("%1.05").arg(i)),
                 null ? QVariant() : QVariant(i % 3 ? QString("Łódź 東京 %1").arg(i) : QString("")),
                 null ? QVariant() : QVariant(QString(i * 100, QChar('a' + i % 26))),
                 null ? QVariant()
                      : QVariant(QDateTime(QDate(2025, 1 + i % 12, 1 + i % 28), QTime(10, i, 5))),
                 null ? QVariant() : QVariant(QDate(2026, 1 + i % 12, 1 + i % 28)),
                 null ? QVariant() : QVariant(QByteArray(i, char(i)))});
        }
        const QString sql =
            "SELECT N, Tiny, Small, Big, Positive, Amount, Price, Name, Body, Opened, Due, "
            "Picture, Len(Body) AS Length, Count(*) AS Counted FROM Mixed WHERE N > ? AND "
            "Opened >= ? AND Name <> ? GROUP BY N, Tiny, Small, Big, Positive, Amount, Price, "
            "Name, Body, Opened, Due, Picture ORDER BY N";
        const QVariantList values{2, QDateTime(QDate(2024, 12, 31), QTime(0, 0)), QString("none")};
        std::vector<QVariantList> expected;
        {
            ReportRowReader reader(sql, values);
            for (QVariantList row; reader.next(row);)
                expected.push_back(row);
        }
        QVERIFY(expected.size() > 20);

        const auto describe = [](const QVariant& v) {
            return QString("%1/%2/%3/%4")
                .arg(v.isValid())
                .arg(v.isNull())
                .arg(v.typeId())
                .arg(v.typeId() == QMetaType::QByteArray ? QString(v.toByteArray().toHex()) : v.toString());
        };
        ReportDataControl data;
        data.connectionString = connectString();
        data.sql = sql;
        data.values = values;
        QVERIFY(data.open([](int) { return true; }));
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        int i = 0;
        for (; data.fetch(i); ++i) {
            QVERIFY(i < int(expected.size()));
            const QVariantList& row = *data.row(i);
            QCOMPARE(row.size(), expected[size_t(i)].size());
            for (qsizetype c = 0; c < row.size(); ++c) {
                const QVariant& want = expected[size_t(i)][c];
                QVERIFY2(describe(row[c]) == describe(want),
                         qPrintable(QString("row %1 column %2: %3 read as %4")
                                        .arg(i)
                                        .arg(c)
                                        .arg(describe(want), describe(row[c]))));
                if (want.typeId() == QMetaType::QDateTime)
                    QCOMPARE(row[c].toDateTime().timeSpec(), want.toDateTime().timeSpec());
            }
        }
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        QCOMPARE(i, int(expected.size()));
    }

    // A statement the server works on for longer than the server wait is waited for, runs once and
    // gives its rows; the server is not taken for silent meanwhile (another link of the copy stays as it
    // was).
    void statementLongerThanTheWaitIsWaitedForAndRunsOnce()
    {
        PrivateServer::administer("SET GLOBAL log_output = 'TABLE'");
        PrivateServer::administer("SET GLOBAL general_log = 1");
        auto other = DbConnection::open(gstrDBConnect);
        int remade = 0;
        other->whenReconnected([&](DbConnection&) { ++remade; });
        QCOMPARE(other->scalar("SELECT COUNT(*) FROM Notes").toInt(), 3);

        const QString marker = "Slow" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ReportDataControl data;
        data.connectionString = connectString();
        data.sql = slowQuery(5, marker);
        int looks = 0;
        QElapsedTimer took;
        took.start();
        QVERIFY(data.open([&](int) {
            ++looks;
            return true;
        }));
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        QStringList bodies;
        for (int i = 0; data.fetch(i); ++i)
            bodies << data.row(i)->at(1).toString();
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        QCOMPARE(bodies, QStringList({"Note 1", "Note 2", "Note 3"}));
        QVERIFY2(took.elapsed() >= 4500, qPrintable(QString::number(took.elapsed())));
        QVERIFY(looks > 10); // the progress box was kept up meanwhile
        QCOMPARE(runs(marker), 1);
        QCOMPARE(other->scalar("SELECT COUNT(*) FROM Notes").toInt(), 3);
        QCOMPARE(remade, 0);
    }

    // Cancel ends the statement the server runs, before the server wait ran out and after, within a
    // second; nothing of the run is left running on the server.
    void cancelEndsTheStatementOnTheServer_data()
    {
        QTest::addColumn<int>("cancelAtMs");
        QTest::newRow("within the wait") << 1000;
        QTest::newRow("past the wait") << 3500;
    }
    void cancelEndsTheStatementOnTheServer()
    {
        QFETCH(int, cancelAtMs);
        const QString marker = "Cancelled" + QUuid::createUuid().toString(QUuid::Id128).left(8);
        ReportDataControl data;
        data.connectionString = connectString();
        data.sql = slowQuery(30, marker);
        QElapsedTimer took;
        took.start();
        qint64 cancelledAt = -1;
        const bool opened = data.open([&](int) {
            if (took.elapsed() < cancelAtMs)
                return true;
            if (cancelledAt < 0)
                cancelledAt = took.elapsed();
            return false;
        });
        const qint64 returnedAt = took.elapsed();
        QVERIFY(!opened);
        QVERIFY(cancelledAt >= 0);
        QVERIFY2(returnedAt - cancelledAt < 1000,
                 qPrintable(QString("Cancel at %1 ms, back at %2 ms").arg(cancelledAt).arg(returnedAt)));
        QTRY_COMPARE_WITH_TIMEOUT(running(marker), 0, qMax<qint64>(0, cancelledAt + 1000 - took.elapsed()));
        // And it stays so: no run of it again.
        QTest::qWait(2500);
        QCOMPARE(running(marker), 0);
    }

    // A server that stops answering while the report's statement runs is told as lost after the server
    // wait, not waited on for the statement's whole time.
    void silentServerIsToldAsLost()
    {
        const ResumeWatchdog watchdog(g_server, 40000);
        ReportDataControl data;
        data.connectionString = connectString();
        data.sql = slowQuery(30, "Silenced");
        QElapsedTimer took;
        took.start();
        qint64 silentAt = -1;
        const bool opened = data.open([&](int) {
            if (silentAt < 0 && took.elapsed() >= 1000) {
                g_server.suspend();
                silentAt = took.elapsed();
            }
            return true;
        });
        const qint64 toldAt = took.elapsed();
        g_server.resume();
        QVERIFY(opened);
        QVERIFY(silentAt >= 0);
        QVERIFY(data.failed());
        QVERIFY2(data.failure().contains("lost", Qt::CaseInsensitive), qPrintable(data.failure()));
        // The next look at the server (every two seconds), its wait and the short greeting after it; far
        // from the statement's 30 s.
        QVERIFY2(toldAt - silentAt < 2000 + WaitSeconds * 1000 + 4000,
                 qPrintable(QString("silent at %1 ms, told at %2 ms").arg(silentAt).arg(toldAt)));
    }

    // The rows reach the run as the server sends them: the first are in while the server still works
    // towards the last (a result held whole by the client would give none before its end).
    void rowsComeAsTheServerSendsThem()
    {
        // The server wait as a user has it, longer than the stall: what shows here is how the rows come.
        ConnectionAdapter::setServerWaitSeconds(ConnectionAdapter::DefaultServerWaitSeconds);
        ReportDataControl data;
        data.connectionString = connectString();
        data.sql = "SELECT seq AS N, REPEAT('x', 20000) AS Pad, SLEEP(IF(seq = 50, 4, 0)) AS Slept FROM "
                   "seq_1_to_60";
        QElapsedTimer took;
        took.start();
        QVERIFY(data.open([](int) { return true; }));
        const qint64 firstRows = took.elapsed();
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        QVERIFY2(firstRows < 3000, qPrintable(QString::number(firstRows)));
        int n = 0;
        while (data.fetch(n)) {
            QCOMPARE(data.row(n)->at(0).toInt(), n + 1);
            data.release(n);
            ++n;
        }
        QVERIFY2(!data.failed(), qPrintable(data.failure()));
        QCOMPARE(n, 60);
        QVERIFY2(took.elapsed() >= 3500, qPrintable(QString::number(took.elapsed())));
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runOnPrivateServer<TestReportServerRead>(g_server, argc, argv);
}
#include "test_report_server_read.moc"
