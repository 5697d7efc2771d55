#include "data/ConnectionAdapter.h"
#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "support/TestFixture.h"

#include <QProcess>
#include <QSqlQuery>

// Several copies of the program saving incidents into one database at the same time.
class TestConcurrency : public QObject
{
    Q_OBJECT
    TestFixture fx;
    DbConnectionPtr admin;
    QString mysqlDb;

    QString prepareDatabase(const QString& engine)
    {
        QString cs;
        if (engine == "sqlite") {
            const QString path = fx.path("shared.mdb");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "create-file");
                db.setDatabaseName(path);
                if (db.open())
                    QSqlQuery(db).exec("PRAGMA user_version = 1");
            }
            QSqlDatabase::removeDatabase("create-file");
            cs = "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=" +
                 ConnectionAdapter::quoteValue(path, false) + ";Mode=ReadWrite";
        } else {
            const auto m = *TestFixture::mariadb();
            const QString base =
                QString("DRIVER={MySQL ODBC 3.51 Driver};SERVER=%1:%2;DATABASE=%3;UID=%4;PWD=%5;"
                        "OPTION=165932");
            admin = DbConnection::open(base.arg(m.host).arg(m.port).arg(
                "", m.user, ConnectionAdapter::quoteValue(m.password, true)));
            mysqlDb = QString("mv_concurrency_%1").arg(QCoreApplication::applicationPid());
            admin->execute("DROP DATABASE IF EXISTS " + mysqlDb);
            admin->execute("CREATE DATABASE " + mysqlDb);
            cs = base.arg(m.host).arg(m.port).arg(mysqlDb, m.user,
                                                  ConnectionAdapter::quoteValue(m.password, true));
        }
        auto conn = DbConnection::open(cs);
        conn->execute(
            "CREATE TABLE Tickets (TicketID INT NOT NULL PRIMARY KEY, Status INT, OpenDate DATETIME, "
            "Description VARCHAR(100))");
        conn->execute("CREATE TABLE HistoryLog (LogNumber INT NOT NULL PRIMARY KEY, ID INT, [Date] DATETIME, "
                      "Notes VARCHAR(100), Who INT)");
        return cs;
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        if (admin && !mysqlDb.isEmpty())
            admin->execute("DROP DATABASE IF EXISTS " + mysqlDb);
        admin.reset();
        mysqlDb.clear();
        fx.tearDown();
    }

    void copiesSavingAtOnceLoseNoRow_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("mariadb") << "mariadb";
    }

    void copiesSavingAtOnceLoseNoRow()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        const QString cs = prepareDatabase(engine);
        constexpr int copies = 3;
        constexpr int perCopy = 40;
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int c = 1; c <= copies; ++c) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(MARVOLAN_CONCURRENCY_DRIVER, {cs, QString::number(perCopy), QString::number(c)});
            procs.push_back(std::move(p));
        }
        for (auto& p : procs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        auto conn = DbConnection::open(cs);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), copies * perCopy);
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), copies * perCopy);
        QCOMPARE(conn->scalar("SELECT MAX(TicketID) FROM Tickets").toInt(), copies * perCopy);
        for (int c = 1; c <= copies; ++c)
            QCOMPARE(conn->scalar("SELECT COUNT(*) FROM HistoryLog WHERE Who = ?", {c}).toInt(), perCopy);
        // every history entry belongs to the incident saved with it
        QCOMPARE(
            conn->scalar(
                    "SELECT COUNT(*) FROM HistoryLog LEFT JOIN Tickets ON HistoryLog.ID = Tickets.TicketID "
                    "WHERE Tickets.TicketID IS NULL")
                .toInt(),
            0);
    }

    void staleSaveIsChangedByAnotherUser_data() { copiesSavingAtOnceLoseNoRow_data(); }
    void staleSaveIsChangedByAnotherUser()
    {
        QFETCH(QString, engine);
        if (engine == "mariadb")
            MARVOLAN_REQUIRE_MARIADB();
        const QString cs = prepareDatabase(engine);
        auto first = DbConnection::open(cs);
        auto second = DbConnection::open(cs);
        first->execute("INSERT INTO Tickets (TicketID, Status, Description) VALUES (1, 1, 'open')");
        Recordset mine, theirs;
        mine.open("SELECT * FROM Tickets ORDER BY TicketID", first, Recordset::Keyset, Recordset::Optimistic);
        theirs.open("SELECT * FROM Tickets ORDER BY TicketID", second, Recordset::Keyset,
                    Recordset::Optimistic);
        QCOMPARE(mine.value("Status").toInt(), 1);
        QCOMPARE(theirs.value("Status").toInt(), 1);
        theirs.setValue("Status", 2);
        theirs.update();
        mine.setValue("Status", 3);
        try {
            mine.update();
            QFAIL("a stale save went through");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ChangedByAnotherUser));
        }
        QCOMPARE(first->scalar("SELECT Status FROM Tickets WHERE TicketID = 1").toInt(), 2);
    }
};

MARVOLAN_TEST_MAIN(TestConcurrency)
#include "test_concurrency.moc"
