// The incident window's display path against the raw work it needs, measured in the same run:
//  - open view 3 (all incidents) and show the first incident, against reading the view's keys and the
//    first incident's display queries on one open connection plus one repaint of the window;
//  - move to the next incident, against that incident's display queries plus one repaint.
// Both sides are warmed up first. Then the memory the process took for the open view (VmRSS after the
// view is open, less VmRSS before the window existed). The specified status pause is a pause: the fake
// pauser skips it on both sides.
//   bench_incidents [--million] [--engine sqlite|mariadb]
// runs 10,000 and 100,000 incidents (and 1,000,000 with --million) on SQLite and, when the test server's
// variables are set (MARVOLAN_TEST_MYSQL_PORT ...), on MariaDB; each size in a process of its own, so
// that the memory figures do not carry over.
#include "common/AppGlobals.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/modDataControls.h"
#include "incidents/ui/frmMarvolan.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kMoves = 200;
constexpr int kWarmMoves = 20;
constexpr int kOpens = 5;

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

void run(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql)) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// Lookup rows, then the incidents with one history entry each, in multi-row inserts of generated numbers.
void fill(QSqlDatabase db, int incidents)
{
    db.transaction();
    QSqlQuery q(db);
    for (int i = 1; i <= 50; ++i)
        run(q, QString("INSERT INTO Employees (EmployeeNo, FirstName, LastName) VALUES (%1, 'First%1', "
                       "'Last%1')")
                   .arg(100 + i));
    for (int i = 1; i <= 20; ++i)
        run(q,
            QString("INSERT INTO UserNames (ID, UserName, UserType, Name) VALUES (%1, 'u%1', 2, 'User %1')")
                .arg(i));
    for (int i = 1; i <= 10; ++i) {
        run(q,
            QString("INSERT INTO Projects (ID, Description, IsActive) VALUES (%1, 'Product %1', -1)").arg(i));
        run(q, QString("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (%1, %2, 'PO-%1')")
                   .arg(100 + i)
                   .arg(i));
    }
    constexpr int batch = 1000;
    for (int start = 1; start <= incidents; start += batch) {
        QStringList tickets, logs;
        for (int i = start; i < start + batch && i <= incidents; ++i) {
            const int project = i % 10 + 1;
            tickets << QString(
                           "(%1, '2025-06-02 00:00:00', '1899-12-30 00:00:00', %2, '2025-06-03 10:00:00', "
                           "3, 1, %3, '', '1.00.0000', 0, %4, %5, -1, 'Incident %1: the report prints the "
                           "wrong totals after a discount.', %6)")
                           .arg(i)
                           .arg(i % 5 + 1)
                           .arg(project)
                           .arg(i % 20 + 1)
                           .arg(101 + i % 50)
                           .arg(100 + project);
            logs << QString("(%1, %1, '2025-06-02 09:00:00', 'New Incident Opened', %2)")
                        .arg(i)
                        .arg(101 + i % 50);
        }
        run(q,
            "INSERT INTO Tickets (TicketID, OpenDate, CloseDate, Status, StatusDate, Priority, RequestType, "
            "Project, FixRelease, ReportedRelease, IsBeta, AssignedTo, RequestedBy, CloseCode, Description, "
            "POID) VALUES " +
                tickets.join(','));
        run(q, "INSERT INTO HistoryLog (LogNumber, ID, `Date`, Notes, Who) VALUES " + logs.join(','));
    }
    if (!db.commit()) {
        std::fprintf(stderr, "fill failed: %s\n", qPrintable(db.lastError().text()));
        std::exit(1);
    }
}

// The queries one display runs, on one open connection: the row, the nine lists, the history.
void rawDisplay(QSqlDatabase& db, bool mysql, int ticketId, bool withLists)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare("SELECT * FROM Tickets WHERE TicketID = ?");
    q.addBindValue(ticketId);
    q.exec();
    q.next();
    const int project = q.value("Project").toInt();
    q.finish();
    const QString join = mysql ? "CONCAT(FirstName, ' ', LastName)" : "FirstName || ' ' || LastName";
    const QStringList lists{
        "SELECT ID, Name FROM UserNames ORDER BY Name",
        "SELECT EmployeeNo, " + join + " AS FullName FROM Employees ORDER BY FirstName,LastName",
        "SELECT ID, Description FROM Projects ORDER BY Description",
        "SELECT Code, Description FROM ClosedCodes ORDER BY Description",
        "SELECT StatusCode, Description FROM Status WHERE IsInactive = 0 ORDER BY Description",
        "SELECT Priority, Description FROM Priorities ORDER BY Priority",
        "SELECT Type, Description FROM RequestType ORDER BY Description",
        "SELECT DepartmentNo, Department FROM Departments WHERE IsInactive = 0 ORDER BY Department",
        "SELECT * FROM POs WHERE ProjectNo = " + QString::number(project) + " ORDER BY PONumber"};
    if (withLists) {
        for (const QString& sql : lists) {
            QSqlQuery l(db);
            l.setForwardOnly(true);
            l.exec(sql);
            while (l.next()) {
            }
        }
    }
    QSqlQuery hq(db);
    hq.setForwardOnly(true);
    hq.prepare(mysql
                   ? "SELECT `Date`, Notes FROM HistoryLog WHERE ID = ? ORDER BY `Date` DESC, LogNumber DESC"
                   : "SELECT Date, Notes FROM HistoryLog WHERE ID = ? ORDER BY Date DESC, LogNumber DESC");
    hq.addBindValue(ticketId);
    hq.exec();
    while (hq.next()) {
    }
}

QVector<int> rawKeys(QSqlDatabase& db)
{
    QSqlQuery keys(db);
    keys.setForwardOnly(true);
    keys.exec("SELECT TicketID FROM Tickets ORDER BY TicketID");
    QVector<int> ids;
    while (keys.next())
        ids << keys.value(0).toInt();
    return ids;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Milliseconds of one call of work.
double timeMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

int runOne(QApplication& app, bool mysql, int incidents)
{
    TestFixture fx;
    fx.setUp();
    TestDatabase base("mvbench_");
    const TestDatabase::Engine engine = mysql ? TestDatabase::MariaDB : TestDatabase::SQLite;
    const QString connect = base.createMain(engine, fx);
    QSqlDatabase raw = base.open();
    QElapsedTimer fillTimer;
    fillTimer.start();
    fill(raw, incidents);
    const double fillS = fillTimer.nsecsElapsed() / 1e9;
    DatabaseSetup::ControlOptions options;
    options.providerIndex = mysql ? ProviderIndex::MySQL : ProviderIndex::Jet40;
    options.dbConnect = connect;
    DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
    OpenControlDatabase();
    base.openShared();
    gstrOpenFilter = " WHERE  Status <> 3 ";
    gstrClosedFilter = " WHERE  Status = 3 ";
    glngUserID = 1;
    gintUserType = 2;

    // Raw side, warmed up first.
    QVector<int> ids = rawKeys(raw);
    rawDisplay(raw, mysql, ids.first(), true);
    for (int i = 0; i < kWarmMoves; ++i)
        rawDisplay(raw, mysql, 2 + i, true);
    ids.clear();
    ids.squeeze();
    const long rssBefore = rssKb();

    frmMarvolan* w = frmMarvolan::instance();
    w->show();
    app.processEvents();
    const auto repaint = [&] { w->repaint(); };

    // Opening the view: the window warm (view 3 opened once before), against the raw keys and first display.
    w->mnuView_Click(3);
    const long rssOpen = rssKb();
    // Taken in turns, so that a busy moment of the machine falls on both sides alike.
    QVector<double> openRuns, rawOpenRuns;
    for (int i = 0; i < kOpens; ++i) {
        openRuns << timeMs([&] {
            w->mnuView_Click(3);
            app.processEvents(); // the paint it asked for
        });
        rawOpenRuns << timeMs([&] {
            const QVector<int> keys = rawKeys(raw);
            rawDisplay(raw, mysql, keys.first(), true);
            repaint();
        });
    }
    const double openMs = median(openRuns);
    const double rawOpenMs = median(rawOpenRuns);

    // Moves: the window from the first incident on; the raw side over the same incidents.
    for (int i = 0; i < kWarmMoves; ++i)
        w->RecordData(DataControlAction::Next);
    const int first = kWarmMoves + 2;
    double moveMs = 0, rawMoveMs = 0, rawRowMs = 0;
    for (int i = 0; i < kMoves; ++i) {
        moveMs += timeMs([&] {
            w->RecordData(DataControlAction::Next);
            app.processEvents();
        });
        rawMoveMs += timeMs([&] {
            rawDisplay(raw, mysql, first + i, true);
            repaint();
        });
        rawRowMs += timeMs([&] {
            rawDisplay(raw, mysql, first + i, false);
            repaint();
        });
    }
    moveMs /= kMoves;
    rawMoveMs /= kMoves;
    rawRowMs /= kMoves;

    std::printf("%s, %d incidents (filled in %.1f s)\n", mysql ? "MariaDB" : "SQLite", incidents, fillS);
    std::printf("  open view 3 + first display: window %8.2f ms, raw %8.2f ms, ratio %5.2f\n", openMs,
                rawOpenMs, openMs / rawOpenMs);
    std::printf("  next + display:              window %8.3f ms, raw %8.3f ms, ratio %5.2f"
                "   (raw without the lists %.3f ms, ratio %.2f)\n",
                moveMs, rawMoveMs, moveMs / rawMoveMs, rawRowMs, moveMs / rawRowMs);
    std::printf("  memory with the view open:   %+ld KB over %ld KB before the window\n", rssOpen - rssBefore,
                rssBefore);
    std::fflush(stdout);

    frmMarvolan::unload();
    app.processEvents();
    raw = QSqlDatabase();
    base.close();
    TestDatabase::closeShared();
    base.drop();
    fx.tearDown();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == "--one")
        return runOne(app, args.at(2) == "mariadb", args.at(3).toInt());

    QList<int> sizes{10000, 100000};
    if (args.contains("--million"))
        sizes << 1000000;
    QStringList engines{"sqlite", "mariadb"};
    if (const int at = args.indexOf("--engine"); at > 0 && at + 1 < args.size())
        engines = {args.at(at + 1)};
    if (engines.contains("mariadb") && !TestFixture::mariadb()) {
        std::printf("MariaDB: skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
        engines.removeAll("mariadb");
    }
    int failures = 0;
    for (const QString& engine : engines) {
        for (int size : sizes) {
            QProcess one;
            one.setProcessChannelMode(QProcess::ForwardedChannels);
            one.start(app.applicationFilePath(), {"--one", engine, QString::number(size)});
            if (!one.waitForFinished(-1) || one.exitStatus() != QProcess::NormalExit || one.exitCode() != 0)
                ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
