// The import of project records against raw prepared inserts of the same rows, each in one transaction on
// the same connection to a real main database, the sides taken in turns. The import hashes each user's
// password: each round times it once hashing at the lowest limits (the copying alone) and once at the
// program's own limits, as a real import does; the raw side stores nothing that needs hashing. Each figure
// is the median of the rounds with their spread (lowest-highest), wall time and this process's processor
// time (the server's own work on MariaDB is not in it), with the load average before and after.
//   bench_import [incidents [rounds]]   (default 100000, three history entries each, 1000 users, 3 rounds;
//                                        MariaDB when MARVOLAN_TEST_MYSQL_PORT is set)
#include "common/AppError.h"
#include "common/PasswordHash.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "server/ProjectImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>
#include <vector>

namespace {

// The count of users written to the source; it also bounds the user ids that incidents and history
// entries refer to, since they are computed as 1 + n % Users and so stay in 1..1000 (n = 1000
// gives 1, n = 999 gives 1000).
constexpr int Users = 1000;
// Set from the second argument in main, never below 1, so the vectors handed to spread are never
// empty.
int Rounds = 3;

// Exits the process at once with status 1 instead of throwing, so the AppError handlers in main
// never see these failures.
void check(bool ok, const QSqlQuery& q, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s failed: %s\n", what, qPrintable(q.lastError().text()));
        std::exit(1);
    }
}

// The project database: the incidents with three history entries each, the users, a few code rows.
void buildSource(const QString& path, int incidents)
{
    {
        // Kept inside the inner block so that db and q are destroyed before removeDatabase is
        // called on this connection name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "bench-source");
        db.setDatabaseName(path);
        db.open();
        DatabaseSetup::runScript(db, ":/db/project/01_tables.sql");
        // All the source rows go in one transaction, committed once at the end.
        db.transaction();
        QSqlQuery q(db);
        check(q.exec("INSERT INTO ClosedCodes VALUES (1, 'Fixed'), (2, 'Duplicate')"), q, "codes");
        check(q.exec("INSERT INTO Priorities VALUES (1, 'High'), (2, 'Normal')"), q, "priorities");
        check(q.exec("INSERT INTO Projects VALUES (1, 'Product', NULL, '2020-01-01 00:00:00', -1)"), q,
              "projects");
        check(q.exec("INSERT INTO Releases VALUES (1, '1.00.0000', '2020-02-01 00:00:00', NULL)"), q,
              "releases");
        check(q.exec("INSERT INTO RequestType VALUES (1, 'Problem', NULL)"), q, "request types");
        check(q.exec("INSERT INTO Status (Code, Description, IsClosedCode) VALUES (1, 'Open', 0), (3, "
                     "'Closed', -1)"),
              q, "status");
        check(q.prepare("INSERT INTO ProjectStatus (ID, OpenDate, CloseDate, Status, StatusDate, Priority, "
                        "RequestType, Project, AssignedTo, RequestedBy, Description) "
                        "VALUES (?, '2011-01-31 10:00:00', ?, ?, '2011-01-31 10:00:00', ?, 1, 1, ?, ?, ?)"),
              q, "prepare incidents");
        // Every seventh incident is closed, with a close date and status 3; the others keep the
        // 1899-12-30 date and status 1 (id 14 is closed, id 15 is open).
        for (int id = 1; id <= incidents; ++id) {
            q.addBindValue(id);
            q.addBindValue(id % 7 == 0 ? "2011-02-01 00:00:00" : "1899-12-30 00:00:00");
            q.addBindValue(id % 7 == 0 ? 3 : 1);
            // Priority alternates: an even id gives 1, an odd id gives 2.
            q.addBindValue(1 + id % 2);
            // AssignedTo cycles over all users, RequestedBy only over users 1..300.
            q.addBindValue(1 + id % Users);
            q.addBindValue(1 + id % 300);
            q.addBindValue(QString("Incident number %1 with a description of a few words").arg(id));
            check(q.exec(), q, "incident");
        }
        check(q.prepare("INSERT INTO HistoryLog VALUES (?, ?, '2011-01-31 10:00:00', ?, ?)"), q,
              "prepare log");
        for (int n = 1; n <= incidents * 3; ++n) {
            q.addBindValue(n);
            // Three entries per incident: n = 1..3 belong to incident 1, n = 4 to incident 2.
            q.addBindValue(1 + (n - 1) / 3);
            q.addBindValue("STATUS Change: Open");
            q.addBindValue(1 + n % Users);
            check(q.exec(), q, "history");
        }
        check(q.prepare("INSERT INTO UserNames (ID, UserName, UserType, Name, Password, Ext, IsActive) "
                        "VALUES (?, ?, 4, ?, ?, '100', -1)"),
              q, "prepare users");
        for (int id = 1; id <= Users; ++id) {
            q.addBindValue(id);
            q.addBindValue(QString("user%1").arg(id));
            // User 1 is named Administrator; rawCopy leaves it out of Employees.
            q.addBindValue(id == 1 ? QString("Administrator") : QString("First%1 Last%1").arg(id));
            // Passwords are stored as plain text here; only the import hashes them, which is why
            // the raw side has no hashing.
            q.addBindValue(QString("password-%1").arg(id));
            check(q.exec(), q, "user");
        }
        db.commit();
        db.close();
    }
    QSqlDatabase::removeDatabase("bench-source");
}

// The same rows written with raw prepared statements: the columns renamed as the import does, values as
// read, no hashing.
void rawCopy(DbConnection& source, DbConnection& target)
{
    // For each table the import maps, rawCopy reads every column of the source and inserts them
    // under the same names, except for the two renames below, binding by position.
    QSqlDatabase src = source.database();
    QSqlDatabase dst = target.database();
    target.beginTrans();
    for (const ProjectImport::TableMap& t : ProjectImport::tables()) {
        QSqlQuery del(dst);
        // The target table is emptied first, so the rows from the previous run, raw or import, are
        // gone before the same ids are written again.
        check(del.exec("DELETE FROM " + t.target), del, "delete");
        QSqlQuery rows(src);
        // Forward-only lets the driver hand rows over one at a time instead of keeping them for
        // moving backwards.
        rows.setForwardOnly(true);
        check(rows.exec("SELECT * FROM " + t.source), rows, "read");
        // The record taken after exec gives the field order; the column list and the bindings
        // below both use that same index.
        const QSqlRecord rec = rows.record();
        QStringList cols, marks;
        for (int i = 0; i < rec.count(); ++i) {
            QString c = rec.fieldName(i);
            if (t.source == "ProjectStatus" && c == "ID")
                c = "TicketID";
            if (t.source == "Status" && c == "Code")
                c = "StatusCode";
            // quoteName quotes the column for the target's engine, so the same code serves SQLite
            // and MariaDB.
            cols << target.quoteName(c);
            marks << "?";
        }
        QSqlQuery ins(dst);
        check(ins.prepare("INSERT INTO " + t.target + " (" + cols.join(',') + ") VALUES (" + marks.join(',') +
                          ")"),
              ins, "prepare");
        while (rows.next()) {
            for (int i = 0; i < rec.count(); ++i)
                ins.bindValue(i, rows.value(i));
            check(ins.exec(), ins, "insert");
        }
    }
    QSqlQuery del(dst);
    // Employees is derived from UserNames rather than copied.
    check(del.exec("DELETE FROM Employees"), del, "delete");
    QSqlQuery users(src);
    users.setForwardOnly(true);
    check(users.exec("SELECT ID, UserName, UserType, Ext, Name FROM UserNames"), users, "users");
    QSqlQuery ins(dst);
    check(ins.prepare("INSERT INTO Employees (EmployeeNo, FirstName, LastName, UserID, EmployeeType, Ext) "
                      "VALUES (?, ?, ?, ?, ?, ?)"),
          ins, "prepare employees");
    while (users.next()) {
        const QString name = users.value(4).toString();
        if (name == "Administrator")
            continue;
        // The name is split at its first blank: "First17 Last17" gives FirstName First17 and
        // LastName Last17; a name with no blank gives an empty first name and the whole name as
        // the last name.
        const qsizetype blank = name.indexOf(' ');
        ins.bindValue(0, users.value(0));
        ins.bindValue(1, blank < 0 ? QString() : name.left(blank));
        ins.bindValue(2, blank < 0 ? name : name.mid(blank + 1));
        ins.bindValue(3, users.value(1));
        ins.bindValue(4, users.value(2));
        ins.bindValue(5, users.value(3));
        check(ins.exec(), ins, "employee");
    }
    // One commit for all tables, so the raw side pays for a single transaction, as the import
    // does.
    target.commitTrans();
}

// Wall time of work, in seconds, from the timer's nanoseconds.
double seconds(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return t.nsecsElapsed() / 1e9;
}

// Processor time of the whole process, all threads included, from the POSIX per-process clock.
double processorSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The first three fields of /proc/loadavg, the 1, 5 and 15 minute averages; "?" when the file
// cannot be opened.
QString loadAverage()
{
    QFile f("/proc/loadavg");
    if (!f.open(QIODevice::ReadOnly))
        return "?";
    return QString::fromLatin1(f.readAll()).section(' ', 0, 2);
}

struct Timed
{
    double wall = 0;
    double cpu = 0;
};

// Processor time is read before and after, while seconds measures wall time in between; the two
// are not taken at exactly the same moments.
Timed timed(const std::function<void()>& work)
{
    const double cpu = processorSeconds();
    const double wall = seconds(work);
    return {wall, processorSeconds() - cpu};
}

// "median (lowest-highest)" of the values
QString spread(std::vector<double> v, const char* format)
{
    std::sort(v.begin(), v.end());
    const auto f = [format](double x) { return QString::asprintf(format, x); };
    return f(v[v.size() / 2]) + " (" + f(v.front()) + "-" + f(v.back()) + ")";
}

// Source and target are opened once and reused by every round and every side. Each round runs raw,
// then the import with fast hashing, then the import with real hashing, in that order.
void benchEngine(const char* engine, const QString& targetConnect, const QString& sourcePath)
{
    auto target = DbConnection::open(targetConnect);
    auto source = ProjectImport::openSource(sourcePath, {});
    const QString loadBefore = loadAverage();
    std::vector<double> raw, rawCpu, fast, fastCpu, real, realCpu, fastRatio, realRatio;
    for (int round = 0; round < Rounds; ++round) {
        const Timed r = timed([&] { rawCopy(*source, *target); });
        // Fast hashing is switched on only around the first import.
        PasswordHash::setFastHashing(true);
        const Timed f = timed([&] { ProjectImport::copyAll(*source, *target); });
        // as a real import runs: every password hashed at the program's own limits
        PasswordHash::setFastHashing(false);
        const Timed h = timed([&] { ProjectImport::copyAll(*source, *target); });
        // Switched back on after the real run, so that the next round starts in the same state.
        PasswordHash::setFastHashing(true);
        raw.push_back(r.wall);
        rawCpu.push_back(r.cpu);
        fast.push_back(f.wall);
        fastCpu.push_back(f.cpu);
        real.push_back(h.wall);
        realCpu.push_back(h.cpu);
        // Each ratio is taken against the same round's raw time; the median of the ratios need not
        // equal the ratio of the median times.
        fastRatio.push_back(f.wall / r.wall);
        realRatio.push_back(h.wall / r.wall);
        std::printf("%-8s round %d: raw %.2f s, import %.2f s (fast hashing), %.2f s (real hashing)\n",
                    engine, round + 1, r.wall, f.wall, h.wall);
    }
    // Counted after the last round, whose final step was the real-hashing import, so these are the
    // rows that import wrote.
    const qlonglong tickets = target->scalar("SELECT COUNT(*) FROM Tickets").toLongLong();
    const qlonglong history = target->scalar("SELECT COUNT(*) FROM HistoryLog").toLongLong();
    std::printf("%-8s %lld incidents, %lld history entries; median (lowest-highest) of %d rounds\n", engine,
                tickets, history, Rounds);
    std::printf("%-8s raw inserts           %s s wall, %s s processor\n", engine,
                qPrintable(spread(raw, "%.2f")), qPrintable(spread(rawCpu, "%.2f")));
    std::printf("%-8s import, fast hashing  %s s wall, %s s processor, ratio %s\n", engine,
                qPrintable(spread(fast, "%.2f")), qPrintable(spread(fastCpu, "%.2f")),
                qPrintable(spread(fastRatio, "%.2f")));
    std::printf("%-8s import, real hashing  %s s wall, %s s processor, ratio %s\n", engine,
                qPrintable(spread(real, "%.2f")), qPrintable(spread(realCpu, "%.2f")),
                qPrintable(spread(realRatio, "%.2f")));
    std::printf("%-8s load average %s before, %s after\n", engine, qPrintable(loadBefore),
                qPrintable(loadAverage()));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each round shows as it ends, also into a file
    // atoi gives 0 for text that is not a number, which builds a source with no incidents.
    const int incidents = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (argc > 2)
        Rounds = std::max(1, std::atoi(argv[2]));
    // The directory holds both database files and is removed when it goes out of scope.
    QTemporaryDir dir;
    try {
        const QString sourcePath = dir.filePath("Project.mdb");
        buildSource(sourcePath, incidents);

        // The passwords' hashes at the program's own limits, measured on a sample; each round below
        // imports once at the lowest limits, so that the ratio shows what the copying costs, and once at
        // the program's limits, as a real import does.
        constexpr int Sample = 10;
        // Ten hashes are timed and the mean is scaled up to all users: 0.5 s for the sample gives
        // 50 ms a password and 50 s for 1000 users.
        const double hashing = seconds([] {
            for (int i = 0; i < Sample; ++i)
                PasswordHash::hashPassword(QString("password-%1").arg(i));
        });
        std::printf("hashing  %.1f ms a password: %.1f s for %d users\n", hashing * 1000 / Sample,
                    hashing / Sample * Users, Users);

        const QString file = dir.filePath("MarvolanDB.mdb");
        // The main database is created fresh in the temporary directory before the SQLite run.
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(file), "Marvolan");
        benchEngine("SQLite", DatabaseSetup::sqliteConnectString(file), sourcePath);

        const QByteArray port = qgetenv("MARVOLAN_TEST_MYSQL_PORT");
        // Without a port the benchmark ends after SQLite with status 0.
        if (port.isEmpty()) {
            std::printf("MariaDB  skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
            return 0;
        }
        const QString host = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_HOST", "127.0.0.1");
        const QString user = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_USER", "marvolan_test");
        const QString pwd = qEnvironmentVariable("MARVOLAN_TEST_MYSQL_PASSWORD");
        // The process id keeps concurrent runs on the same server from sharing a database.
        const QString dbName = QString("mv_bench_import_%1").arg(QCoreApplication::applicationPid());
        const QString cs = DatabaseSetup::mysqlConnectString(host, port.toInt(), dbName, user, pwd);
        DatabaseSetup::createMainDatabase(cs, "Marvolan");
        // On a failure the database is dropped, through a connection with no database selected,
        // before the error is rethrown to the outer handler.
        try {
            benchEngine("MariaDB", cs, sourcePath);
        } catch (const AppError&) {
            DbConnection::open(DatabaseSetup::mysqlConnectString(host, port.toInt(), "", user, pwd))
                ->execute("DROP DATABASE " + dbName);
            throw;
        }
        DbConnection::open(DatabaseSetup::mysqlConnectString(host, port.toInt(), "", user, pwd))
            ->execute("DROP DATABASE " + dbName);
    } catch (const AppError& e) {
        // Reports the AppError's number and text and returns status 1; failures reported through
        // check have already ended the process.
        std::fprintf(stderr, "failed: %d %s\n", e.number, qPrintable(e.text));
        return 1;
    }
    return 0;
}
