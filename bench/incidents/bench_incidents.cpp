// Opening view 3 and showing the first incident, and moving to the next one, in the incident window with
// 100,000 incidents, against the raw queries the same display needs on one open connection; then the
// process's memory with the view open.
#include "common/AppGlobals.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/modDataControls.h"
#include "incidents/ui/frmMarvolan.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>

namespace {

constexpr int kIncidents = 100000;
constexpr int kMoves = 200;

long rssKb()
{
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void fill(const QString& file)
{
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-fill");
    db.setDatabaseName(file);
    db.open();
    QSqlQuery q(db);
    q.exec("BEGIN");
    for (int i = 1; i <= 50; ++i)
        q.exec(QString(
                   "INSERT INTO Employees (EmployeeNo, FirstName, LastName) VALUES (%1, 'First%1', 'Last%1')")
                   .arg(100 + i));
    for (int i = 1; i <= 20; ++i)
        q.exec(
            QString("INSERT INTO UserNames (ID, UserName, UserType, Name) VALUES (%1, 'u%1', 2, 'User %1')")
                .arg(i));
    for (int i = 1; i <= 10; ++i) {
        q.exec(
            QString("INSERT INTO Projects (ID, Description, IsActive) VALUES (%1, 'Product %1', -1)").arg(i));
        q.exec(QString("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (%1, %2, 'PO-%1')")
                   .arg(100 + i)
                   .arg(i));
    }
    QSqlQuery t(db);
    t.prepare(
        "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
        "Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CloseCode, Description, "
        "POID) "
        "VALUES (?, '2025-06-02 00:00:00', '1899-12-30 00:00:00', ?, '2025-06-03 10:00:00', 3, 1, ?, '', "
        "'1.00.0000', 0, ?, ?, -1, ?, ?)");
    QSqlQuery h(db);
    h.prepare("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (?, ?, '2025-06-02 09:00:00', "
              "'New Incident Opened', ?)");
    for (int i = 1; i <= kIncidents; ++i) {
        const int project = i % 10 + 1;
        t.addBindValue(i);
        t.addBindValue(i % 5 + 1);
        t.addBindValue(project);
        t.addBindValue(i % 20 + 1);
        t.addBindValue(101 + i % 50);
        t.addBindValue(QString("Incident %1: the report prints the wrong totals after a discount.").arg(i));
        t.addBindValue(100 + project);
        t.exec();
        h.addBindValue(i);
        h.addBindValue(i);
        h.addBindValue(101 + i % 50);
        h.exec();
    }
    q.exec("COMMIT");
    db.close();
}

// The queries one display runs, on one open connection: the row, the eight lists, the orders, the history.
void rawDisplay(QSqlDatabase& db, int ticketId)
{
    QSqlQuery q(db);
    q.exec(QString("SELECT * FROM Tickets WHERE TicketID = %1").arg(ticketId));
    q.next();
    const QStringList lists{
        "SELECT ID, Name FROM UserNames ORDER BY Name",
        "SELECT EmployeeNo, FirstName || ' ' || LastName AS FullName FROM Employees ORDER BY "
        "FirstName,LastName",
        "SELECT ID, Description FROM Projects ORDER BY Description",
        "SELECT Code, Description FROM ClosedCodes ORDER BY Description",
        "SELECT StatusCode, Description FROM Status WHERE IsInactive = 0 ORDER BY Description",
        "SELECT Priority, Description FROM Priorities ORDER BY Priority",
        "SELECT Type, Description FROM RequestType ORDER BY Description",
        "SELECT DepartmentNo, Department FROM Departments WHERE IsInactive = 0 ORDER BY Department",
        "SELECT * FROM POs WHERE ProjectNo = 1 ORDER BY PONumber"};
    for (const QString& sql : lists) {
        QSqlQuery l(db);
        l.exec(sql);
        while (l.next()) {
        }
    }
    QSqlQuery hq(db);
    hq.exec(QString("SELECT Date, Notes FROM HistoryLog WHERE ID = %1 ORDER BY Date DESC, LogNumber DESC")
                .arg(ticketId));
    while (hq.next()) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    TestFixture fx;
    fx.setUp();
    const QString file = fx.path("MarvolanDB.mdb");
    const QString connect = DatabaseSetup::sqliteConnectString(file);
    DatabaseSetup::createMainDatabase(connect, "Marvolan");
    fill(file);
    DatabaseSetup::ControlOptions options;
    options.providerIndex = 2;
    options.dbConnect = connect;
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
    OpenControlDatabase();
    gstrDBConnect = connect;
    gcnDatabase = DbConnection::open(connect);
    gstrOpenFilter = " WHERE  Status <> 3 ";
    gstrClosedFilter = " WHERE  Status = 3 ";
    glngUserID = 1;
    gintUserType = 2;

    // Raw: the view's keys, then the first incident's display; then moves.
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "bench-raw");
    raw.setDatabaseName(file);
    raw.open();
    QElapsedTimer timer;
    timer.start();
    {
        QSqlQuery keys(raw);
        keys.setForwardOnly(true);
        keys.exec("SELECT TicketID FROM Tickets ORDER BY TicketID");
        QVector<int> ids;
        while (keys.next())
            ids << keys.value(0).toInt();
        rawDisplay(raw, ids.first());
    }
    const double rawOpenMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 2; i < 2 + kMoves; ++i)
        rawDisplay(raw, i);
    const double rawMoveMs = timer.nsecsElapsed() / 1e6 / kMoves;

    const long rssBefore = rssKb();
    frmMarvolan* w = frmMarvolan::instance();
    w->show();
    app.processEvents();
    timer.restart();
    w->mnuView_Click(3);
    const double openMs = timer.nsecsElapsed() / 1e6;
    const long rssOpen = rssKb();
    timer.restart();
    for (int i = 0; i < kMoves; ++i)
        w->RecordData(DataControlAction::Next);
    const double moveMs = timer.nsecsElapsed() / 1e6 / kMoves;

    std::printf("incidents: %d (SQLite)\n", kIncidents);
    std::printf("open view 3 + first display: window %.1f ms, raw %.1f ms, ratio %.1f\n", openMs, rawOpenMs,
                openMs / rawOpenMs);
    std::printf("move to next + display:      window %.2f ms, raw %.2f ms, ratio %.1f\n", moveMs, rawMoveMs,
                moveMs / rawMoveMs);
    std::printf("memory (VmRSS): %ld KB before the window, %ld KB with view 3 open (+%ld KB)\n", rssBefore,
                rssOpen, rssOpen - rssBefore);
    frmMarvolan::unload();
    app.processEvents();
    raw.close();
    gcnDatabase->close();
    fx.tearDown();
    return 0;
}
