// Keyset recordset and optimistic Update against raw QSqlQuery doing the same work, in the same run.
// The updates run inside one transaction on both sides: the time the disk takes to flush each commit
// varies from run to run and would hide what the data layer adds.
//   bench_dataaccess [incidents]      (default 100000; MariaDB when MARVOLAN_TEST_MYSQL_PORT is set)
#include "data/ConnectionAdapter.h"
#include "data/DbConnection.h"
#include "data/Recordset.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {

// The recordset walk and the recordset update both open this view. The raw sides read their keys
// with the same filter and order, so both sides visit the same tickets in the same order.
const char* ViewSql = "SELECT * FROM Tickets WHERE Status <> 3 ORDER BY TicketID";
// Caps the rows changed per timed run. Both update loops also stop early if the view has fewer
// rows.
constexpr int Updates = 2000;

// On failure it prints the driver's error and exits with code 1, so no timing is ever reported for
// a query that did not run.
void check(bool ok, const QSqlQuery& q)
{
    if (!ok) {
        std::fprintf(stderr, "query failed: %s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// Builds 100,000 incidents with three history entries each, in batches.
void fill(const DbConnectionPtr& conn, int incidents)
{
    // On MySQL the text columns become VARCHAR(255). On the other engine they become
    // case-insensitive TEXT.
    const bool my = conn->engine() == DbEngine::MySQL;
    const QString text = my ? "VARCHAR(255)" : "TEXT COLLATE NOCASE";
    conn->execute(
        QString("CREATE TABLE Tickets (TicketID INT NOT NULL PRIMARY KEY, OpenDate DATETIME, "
                "CloseDate DATETIME, Status INT, StatusDate DATETIME, Priority INT, RequestType INT, "
                "Project INT, AssignedTo INT, RequestedBy INT, Description %1)")
            .arg(text));
    conn->execute(
        QString("CREATE TABLE HistoryLog (LogNumber INT NOT NULL PRIMARY KEY, ID INT, [Date] DATETIME, "
                "Notes %1, Who INT)")
            .arg(text));
    conn->execute("CREATE INDEX HistoryLogID ON HistoryLog (ID)");
    QSqlDatabase db = conn->database();
    const QString date = "'2011-01-31 10:00:00'";
    constexpr int batch = 500;
    // One transaction spans the whole fill, so the batches commit once at the end.
    conn->beginTrans();
    QSqlQuery q(db);
    // Each pass builds one multi-row INSERT per table of up to 500 rows. For 1200 incidents the
    // passes cover ids 1-500, 501-1000 and 1001-1200, and the inner test id <= incidents trims the
    // last pass.
    for (int start = 1; start <= incidents; start += batch) {
        QStringList tickets, logs;
        for (int id = start; id < start + batch && id <= incidents; ++id) {
            // Placeholder %2 fills both OpenDate and StatusDate. Every id divisible by 7 gets
            // Status 3 and a CloseDate equal to the open date. Other ids get 1 + id % 5, which
            // also yields 3 when id % 5 is 2 (id 2, for example), so the view's Status <> 3 filter
            // drops more than every seventh row.
            tickets << QString("(%1,%2,%3,%4,%2,%5,%6,%7,%8,%9,'Incident number %1 with a description')")
                           .arg(id)
                           .arg(date)
                           .arg(id % 7 == 0 ? date : "'1899-12-30 00:00:00'")
                           .arg(id % 7 == 0 ? 3 : 1 + id % 5)
                           .arg(1 + id % 4)
                           .arg(1 + id % 6)
                           .arg(1 + id % 20)
                           .arg(1 + id % 15)
                           .arg(100 + id % 300);
            // Each incident gets three log rows numbered (id - 1) * 3 + k + 1. Id 1 gets 1-3 and
            // id 2 gets 4-6, so the primary keys never repeat.
            for (int k = 0; k < 3; ++k)
                logs << QString("(%1,%2,%3,'STATUS Change: Open',%4)")
                            .arg((id - 1) * 3 + k + 1)
                            .arg(id)
                            .arg(date)
                            .arg(100 + id % 300);
        }
        check(q.exec("INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, "
                     "RequestType, "
                     "Project, AssignedTo, RequestedBy, Description) VALUES " +
                     tickets.join(',')),
              q);
        // The Date column is quoted with backticks on MySQL and double quotes otherwise.
        check(q.exec(QString("INSERT INTO HistoryLog (LogNumber, ID, %1, Notes, Who) VALUES ")
                         .arg(my ? "`Date`" : "\"Date\"") +
                     logs.join(',')),
              q);
    }
    conn->commitTrans();
}

// Runs work the given number of times and returns the fastest run in milliseconds. The 1e300 start
// means the first run always replaces it.
double best(int runs, const std::function<void()>& work)
{
    double bestMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        bestMs = std::min(bestMs, double(t.nsecsElapsed()) / 1e6);
    }
    return bestMs;
}

void benchEngine(const char* name, const DbConnectionPtr& conn)
{
    QSqlDatabase db = conn->database();
    // Every value read is added here, and the sum is used at the end, so the reads in the timed
    // loops are not idle work.
    long long sink = 0;

    const double rsWalk = best(3, [&] {
        Recordset rs;
        rs.open(ViewSql, conn, Recordset::Keyset, Recordset::Optimistic);
        for (rs.moveFirst(); !rs.EOF(); rs.moveNext())
            sink += rs.value("TicketID").toLongLong() + rs.value("Status").toInt() +
                    rs.value("Description").toString().size() +
                    rs.value("OpenDate").toDateTime().date().day();
    });
    // Mimics a keyset by hand: it reads all matching keys first, then runs one prepared single-row
    // SELECT per key. Positions 0, 3, 10 and 1 are TicketID, Status, Description and OpenDate in
    // the CREATE TABLE column order.
    const double rawWalk = best(3, [&] {
        QSqlQuery keys(db);
        keys.setForwardOnly(true);
        check(keys.exec("SELECT TicketID FROM Tickets WHERE Status <> 3 ORDER BY TicketID"), keys);
        QVector<QVariant> ids;
        while (keys.next())
            ids << keys.value(0);
        // Releases the key result before the row query runs on the same connection.
        keys.finish();
        QSqlQuery row(db);
        row.setForwardOnly(true);
        check(row.prepare("SELECT * FROM Tickets WHERE TicketID = ?"), row);
        for (const QVariant& id : ids) {
            row.bindValue(0, id);
            check(row.exec(), row);
            if (row.next()) {
                // On SQLite the OpenDate is read as text and parsed with an explicit format. On
                // MySQL it converts straight to a date-time.
                const QString opened = row.value(1).toString();
                sink += row.value(0).toLongLong() + row.value(3).toInt() + row.value(10).toString().size() +
                        (conn->engine() == DbEngine::MySQL
                             ? row.value(1).toDateTime().date().day()
                             : QDateTime::fromString(opened, "yyyy-MM-dd HH:mm:ss").date().day());
            }
            row.finish();
        }
    });

    // Raised at the start of every timed update run, shared by both sides, so the priority written
    // changes from run to run. For example, priority 2 with flip 1 becomes 1 + 3 % 4 = 4.
    int flip = 0;
    const double rsUpdate = best(3, [&] {
        ++flip;
        Recordset rs;
        rs.open(ViewSql, conn, Recordset::Keyset, Recordset::Optimistic);
        rs.moveFirst();
        // The transaction starts after the recordset is open, but the timer covers both the open
        // and the updates.
        conn->beginTrans();
        for (int i = 0; i < Updates && !rs.EOF(); ++i, rs.moveNext()) {
            sink += rs.value("Priority").toInt();
            rs.setValue("Priority", 1 + (rs.value("Priority").toInt() + flip) % 4);
            rs.update();
        }
        conn->commitTrans();
    });
    // Does by hand what the optimistic recordset does: it reads the row, then updates it only
    // where TicketID and the Priority just read both still match.
    const double rawUpdate = best(3, [&] {
        ++flip;
        QSqlQuery keys(db);
        keys.setForwardOnly(true);
        check(keys.exec("SELECT TicketID FROM Tickets WHERE Status <> 3 ORDER BY TicketID"), keys);
        QVector<QVariant> ids;
        while (keys.next())
            ids << keys.value(0);
        keys.finish();
        QSqlQuery row(db), upd(db);
        row.setForwardOnly(true);
        upd.setForwardOnly(true);
        check(row.prepare("SELECT * FROM Tickets WHERE TicketID = ?"), row);
        check(upd.prepare("UPDATE Tickets SET Priority = ? WHERE TicketID = ? AND Priority = ?"), upd);
        conn->beginTrans();
        for (int i = 0; i < Updates && i < ids.size(); ++i) {
            row.bindValue(0, ids[i]);
            check(row.exec(), row);
            row.next();
            // Column 5 is Priority in the table's column order.
            const int priority = row.value(5).toInt();
            row.finish();
            sink += priority;
            upd.bindValue(0, 1 + (priority + flip) % 4);
            upd.bindValue(1, ids[i]);
            upd.bindValue(2, priority);
            check(upd.exec(), upd);
            // Exits with code 3 if the conditional UPDATE matched anything other than exactly one
            // row.
            if (upd.numRowsAffected() != 1)
                std::exit(3);
            upd.finish();
        }
    });

    // A ratio above 1 means the data layer took longer than the raw queries.
    std::printf("%-8s keyset open+walk: recordset %8.1f ms, raw %8.1f ms, ratio %.2f\n", name, rsWalk,
                rawWalk, rsWalk / rawWalk);
    std::printf("%-8s %d optimistic updates: recordset %8.1f ms, raw %8.1f ms, ratio %.2f\n", name, Updates,
                rsUpdate, rawUpdate, rsUpdate / rawUpdate);
    std::fflush(stdout);
    // Reads sink so its sum counts as used. It prints only in the unlikely case that the sum is
    // exactly 42.
    if (sink == 42)
        std::printf(" ");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The first argument sets the incident count. std::atoi gives 0 for text that is not a number.
    const int incidents = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    try {
        {
            // Creates the file as SQLite through its own named connection and writes user_version
            // 1. DbConnection then opens the same path through a Jet-style connection string.
            const QString path = dir.filePath("bench.mdb");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-create");
                db.setDatabaseName(path);
                db.open();
                QSqlQuery(db).exec("PRAGMA user_version = 1");
            }
            // Runs after the inner scope so the QSqlDatabase handle is already destroyed when its
            // connection is removed.
            QSqlDatabase::removeDatabase("bench-create");
            auto conn = DbConnection::open(
                "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=" +
                ConnectionAdapter::quoteValue(path, false) + ";Mode=ReadWrite");
            fill(conn, incidents);
            benchEngine("SQLite", conn);
        }
        const QByteArray port = qgetenv("MARVOLAN_TEST_MYSQL_PORT");
        if (port.isEmpty()) {
            std::printf("MariaDB  skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
            return 0;
        }
        // Placeholders %1 to %5 are server host, port, database, user and password. The admin
        // connection passes an empty database name.
        const QString base = QString("DRIVER={MySQL ODBC 3.51 Driver};SERVER=%1:%2;DATABASE=%3;UID=%4;PWD=%5;"
                                     "OPTION=165932");
        const QString host = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_HOST", "127.0.0.1");
        const QString user = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_USER", "marvolan_test");
        const QString pwd =
            ConnectionAdapter::quoteValue(qEnvironmentVariable("MARVOLAN_TEST_MYSQL_PASSWORD"), true);
        // The process id in the name keeps runs that overlap from sharing a database.
        const QString dbName = QString("mv_bench_%1").arg(QCoreApplication::applicationPid());
        auto admin = DbConnection::open(base.arg(host, QString(port), "", user, pwd));
        // The benchmark database is dropped only after the inner scope has destroyed its
        // connection.
        admin->execute("CREATE DATABASE " + dbName);
        {
            auto conn = DbConnection::open(base.arg(host, QString(port), dbName, user, pwd));
            fill(conn, incidents);
            benchEngine("MariaDB", conn);
        }
        admin->execute("DROP DATABASE " + dbName);
    } catch (const AppError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number, qPrintable(e.text));
        return 1;
    }
    return 0;
}
