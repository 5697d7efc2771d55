// Incident saves under contention: many copies saving new and changed incidents into one database at
// once through the incident save, against a floor run beside it: the same number of copies and saves on
// the same schema doing only the save's statements through the engines' C clients, in strict arrival
// order (ContentionFloor). SQLite is measured in both journals: the write-ahead log of a local file, and
// the rollback journal every copy uses once a copy on another machine shares the file (a roster entry of
// another machine stands in for it).
//   bench_contention [copies on SQLite] [copies on MariaDB] [runs] [saves per copy]   (default 20, 50, 3
//   and 40; MariaDB when MARVOLAN_TEST_MYSQL_PORT is set)
//   bench_contention --smoke   a couple of copies and saves on each engine: fails when either side fails
//   or stores fewer saves than asked (77, skipped, when SQLite passed and no MariaDB server is set); speed
//   is not judged
// A run in which a copy of either side failed is refused with that copy's error: no ratio is made of it.
// Aim, program against floor: p50 and p99 at most 1.3x, the slowest save at most 1.5x, throughput at
// least 0.8x; no copy's median above 1.25x the overall median; no save refused as locked (nobody holds
// the database here).
#include "ContentionFloor.h"
#include "support/CopyLineup.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "data/ConnectionRoster.h"
#include "data/WriterQueue.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <unistd.h>

namespace {

constexpr int kSeeded = 200;
constexpr int kSkipped = 77;
const QString kConnectVariable = QStringLiteral("MARVOLAN_BENCH_CONNECT");
const QString kFloorVariable = QStringLiteral("MARVOLAN_BENCH_FLOOR");
const QString kJournalVariable = QStringLiteral("MARVOLAN_BENCH_ROLLBACK");

struct Run
{
    QList<double> ms;      // every save attempt, committed or refused
    QList<double> firstMs; // each copy's first save
    QList<double> copyMedians;
    QList<int> copyNumbers; // the copy of each median
    int turnsTimedOut = 0;  // writes that left the writers' queue because their time was up (SQLite)
    int saves = 0;
    int refused = 0;
    QMap<int, int> refusedBy; // error number → how many
    int failedCopies = 0;
    QStringList errors;        // what the failed copies said
    double seconds = 0;        // from the first copy's go to the last copy's end
    long long processorUs = 0; // the copies' own processor time from their go to their end, added up
};

double percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    const qsizetype i = std::min(sorted.size() - 1, qsizetype(p / 100.0 * double(sorted.size())));
    return sorted.at(i);
}

double medianOf(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return percentile(v, 50);
}

// floor: the program's copies or the floor's (ContentionFloor) on the same kind of database.
Run runCopies(const QString& cs, const QString& floorTarget, bool server, bool rollback, int copies,
              int saves)
{
    // The connection string holds the server password: it goes through the environment, never onto a
    // command line that every account on the machine can read.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kConnectVariable, cs);
    env.insert(kFloorVariable, floorTarget);
    if (rollback)
        env.insert(kJournalVariable, QStringLiteral("1"));
    const bool floor = !floorTarget.isEmpty();
    // The copies start saving together once every one has started and connected: starting fifty
    // programs is not part of a save.
    const auto procs = CopyLineup::startReady(copies, env, [&](int c) {
        return QStringList{floor ? (server ? "--floor-server" : "--floor-file") : "--copy",
                           QString::number(saves), QString::number(c), QString::number(kSeeded)};
    });
    CopyLineup::go(procs);
    Run run;
    qint64 began = std::numeric_limits<qint64>::max(), ended = 0;
    for (auto& p : procs) {
        p->waitForFinished(-1);
        const QString said = QString::fromLocal8Bit(p->readAllStandardError()).trimmed();
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0) {
            ++run.failedCopies;
            run.errors << (said.isEmpty() ? QStringLiteral("a copy ended with %1 %2")
                                                .arg(p->exitStatus() == QProcess::NormalExit
                                                         ? QStringLiteral("exit code")
                                                         : QStringLiteral("a crash, exit"))
                                                .arg(p->exitCode())
                                          : said);
        } else if (!said.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(said));
        }
        QList<double> mine;
        const QByteArray all = p->readAllStandardOutput();
        for (const QByteArray& line : all.split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && (f[0] == "new" || f[0] == "change" || f[0] == "refused")) {
                const double ms = f[2].toDouble() / 1000.0;
                if (mine.isEmpty())
                    run.firstMs << ms;
                run.ms << ms;
                mine << ms;
                if (f[0] == "refused") {
                    ++run.refused;
                    ++run.refusedBy[f[1].toInt()];
                } else {
                    ++run.saves;
                }
            } else if (f.size() == 2 && f[0] == "timed-out") {
                run.turnsTimedOut += f[1].toInt();
            } else if (f.size() == 2 && f[0] == "processor") {
                run.processorUs += f[1].toLongLong();
            } else if (f.size() == 3 && f[0] == "span") {
                began = std::min(began, f[1].toLongLong());
                ended = std::max(ended, f[2].toLongLong());
            }
        }
        if (!mine.isEmpty()) {
            run.copyMedians << medianOf(mine);
            run.copyNumbers << int(&p - &procs.front()) + 1;
        }
    }
    run.seconds = ended > began ? double(ended - began) / 1e6 : 0;
    std::sort(run.ms.begin(), run.ms.end());
    return run;
}

// The machine is shared: the figures mean little without the load they were taken under.
QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() >= 3 ? fields.mid(0, 3).join(' ') : QByteArray("unknown");
}

struct Figures
{
    double p50 = 0, p99 = 0, max = 0, throughput = 0, spread = 0, first = 0;
    double processorUs = 0; // per save attempt
    int refused = 0, locked = 0, failed = 0;
};

Figures figuresOf(const Run& r)
{
    Figures f;
    f.p50 = percentile(r.ms, 50);
    f.p99 = percentile(r.ms, 99);
    f.max = r.ms.isEmpty() ? 0 : r.ms.constLast();
    f.throughput = r.seconds > 0 ? r.saves / r.seconds : 0;
    f.spread = f.p50 > 0 && !r.copyMedians.isEmpty()
                   ? *std::max_element(r.copyMedians.cbegin(), r.copyMedians.cend()) / f.p50
                   : 0;
    f.first = medianOf(r.firstMs);
    f.processorUs = r.saves + r.refused > 0 ? double(r.processorUs) / (r.saves + r.refused) : 0;
    f.refused = r.refused;
    f.locked = r.refusedBy.value(ErrNo::RecordLocked) + r.refusedBy.value(ErrNo::RecordLockedAlt);
    f.failed = r.failedCopies;
    return f;
}

void print(const char* engine, const char* who, int run, const Figures& f, const Run& r)
{
    std::printf(
        "%s run %d %-7s p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  %6.1f saves/s  slowest copy's "
        "median %.2fx  first save median %6.2f ms  processor %5.0f us a save  refused %d (locked %d)  "
        "failed copies %d\n",
        engine, run, who, f.p50, f.p99, f.max, f.throughput, f.spread, f.first, f.processorUs, f.refused,
        f.locked, f.failed);
    // The slowest copies by their median, to tell a copy that always waits longest from chance.
    QList<int> order(r.copyMedians.size());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return r.copyMedians[a] > r.copyMedians[b]; });
    QStringList slowest;
    for (int i = 0; i < std::min<qsizetype>(3, order.size()); ++i)
        slowest << QString::asprintf("copy %d %.2fx", r.copyNumbers[order[i]],
                                     f.p50 > 0 ? r.copyMedians[order[i]] / f.p50 : 0);
    // The floor's copies wait in the order without a limit: only the program's can leave it.
    const QString left = qstrcmp(who, "program") == 0 && qstrncmp(engine, "SQLite", 6) == 0
                             ? QString::asprintf("; writes that left the queue by time-out: %d of %d",
                                                 r.turnsTimedOut, r.saves + r.refused)
                             : QString();
    std::printf("%s run %d %-7s slowest copies: %s%s\n", engine, run, who, qPrintable(slowest.join(", ")),
                qPrintable(left));
    for (auto it = r.refusedBy.cbegin(); it != r.refusedBy.cend(); ++it)
        std::printf("%s run %d %-7s refused with error %d: %d\n", engine, run, who, it.key(), it.value());
}

// rollback: the file in the rollback journal, as every copy opens it beside a copy on another machine.
Run measure(TestDatabase::Engine engine, bool floor, bool rollback, int copies, int saves)
{
    TestFixture fx;
    fx.setUp();
    TestDatabase db(floor ? "mv_floor_" : "mv_bench_");
    const QString cs = db.createMain(engine, fx);
    std::unique_ptr<ConnectionRoster> elsewhere;
    if (rollback)
        elsewhere =
            ConnectionRoster::join(db.file(), QStringLiteral("another-machine"), QStringLiteral("bench"));
    const QString wanted = rollback ? QStringLiteral("delete") : QStringLiteral("wal");
    {
        auto conn = DbConnection::open(cs);
        IncidentSaves::seedIncidents(*conn, kSeeded);
        // A run in another journal than the one asked for would be measured under the wrong name.
        if (engine == TestDatabase::SQLite) {
            const QString mode = conn->scalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower();
            if (mode != wanted) {
                Run r;
                r.failedCopies = 1;
                r.errors << QStringLiteral("the file is in journal mode %1, not %2").arg(mode, wanted);
                db.drop();
                fx.tearDown();
                return r;
            }
        }
    }
    const bool server = engine == TestDatabase::MariaDB;
    const QString target = !floor ? QString() : server ? db.databaseName() : db.file();
    // What the side before left to be written (its files, the seeding) goes to the disk now, not during
    // this side's commits: otherwise whichever side runs second waits on the first one's writes.
    ::sync();
    Run r = runCopies(cs, target, server, rollback, copies, saves);
    elsewhere.reset();
    db.drop();
    fx.tearDown();
    return r;
}

// A side whose copies failed, or stored fewer saves than asked, gives no figures: its zeros would turn into
// ratios that mean nothing. Says why and returns false.
bool ran(const char* engine, const char* who, int run, const Run& r, int expected)
{
    if (r.failedCopies == 0 && r.saves == expected)
        return true;
    std::printf("%s run %d REFUSED: the %s side stored %d of %d saves, %d copies failed\n", engine, run, who,
                r.saves, expected, r.failedCopies);
    for (const QString& e : r.errors)
        std::printf("%s run %d %s error: %s\n", engine, run, who, qPrintable(e));
    std::fflush(stdout);
    return false;
}

// Runs the program's copies and the floor's; false when a run was refused. aim: judge the figures.
bool bench(TestDatabase::Engine engine, const char* name, int copies, int runs, int saves, bool aim,
           bool rollback = false)
{
    std::printf("%s, %d copies x %d saves, %d runs; load average %s\n", name, copies, saves, runs,
                loadAverage().constData());
    QList<double> p50, p99, max, throughput, spread, processor;
    int locked = 0;
    for (int i = 1; i <= runs; ++i) {
        // Turn about, so neither side always runs on the warmer machine.
        Run program, floor;
        if (i % 2) {
            program = measure(engine, false, rollback, copies, saves);
            floor = measure(engine, true, rollback, copies, saves);
        } else {
            floor = measure(engine, true, rollback, copies, saves);
            program = measure(engine, false, rollback, copies, saves);
        }
        const bool programRan = ran(name, "program", i, program, copies * saves);
        const bool floorRan = ran(name, "floor", i, floor, copies * saves);
        if (!programRan || !floorRan)
            return false;
        const Figures p = figuresOf(program), f = figuresOf(floor);
        print(name, "program", i, p, program);
        print(name, "floor", i, f, floor);
        p50 << p.p50 / f.p50;
        p99 << p.p99 / f.p99;
        max << p.max / f.max;
        throughput << p.throughput / f.throughput;
        spread << p.spread;
        locked += p.locked;
        processor << (f.processorUs > 0 ? p.processorUs / f.processorUs : 0);
        std::printf("%s run %d program/floor: p50 %.2fx  p99 %.2fx  max %.2fx  throughput %.2fx  processor a "
                    "save %.2fx (%+.0f us); load average %s\n",
                    name, i, p50.constLast(), p99.constLast(), max.constLast(), throughput.constLast(),
                    processor.constLast(), p.processorUs - f.processorUs, loadAverage().constData());
        std::fflush(stdout);
    }
    if (!aim)
        return true;
    const auto range = [](QList<double> v) {
        std::sort(v.begin(), v.end());
        return QString::asprintf("%.2fx (%.2f-%.2f)", percentile(v, 50), v.constFirst(), v.constLast());
    };
    std::printf("%s median of %d runs, program/floor (spread): p50 %s  p99 %s  max %s  throughput %s  "
                "processor a save %s; slowest copy's median %s of the overall; locked refusals %d\n",
                name, runs, qPrintable(range(p50)), qPrintable(range(p99)), qPrintable(range(max)),
                qPrintable(range(throughput)), qPrintable(range(processor)), qPrintable(range(spread)),
                locked);
    const bool met = medianOf(p50) <= 1.3 && medianOf(p99) <= 1.3 && medianOf(max) <= 1.5 &&
                     medianOf(throughput) >= 0.8 && medianOf(spread) <= 1.25 && locked == 0;
    std::printf("%s aim (p50, p99 <= 1.3x; max <= 1.5x; throughput >= 0.8x; copy median <= 1.25x; no "
                "locked): %s\n",
                name, met ? "met" : "MISSED");
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strncmp(argv[1], "--floor-", 8) == 0) {
        QCoreApplication app(argc, argv);
        const QString target = qEnvironmentVariable(qPrintable(kFloorVariable));
        return ContentionFloor::runCopy(qstrcmp(argv[1], "--floor-server") == 0, target,
                                        qEnvironmentVariableIsSet(qPrintable(kJournalVariable)),
                                        atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), stdout,
                                        [] { CopyLineup::awaitGo(); });
    }
    if (argc == 5 && qstrcmp(argv[1], "--copy") == 0) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        const QString cs = qEnvironmentVariable(qPrintable(kConnectVariable));
        qunsetenv(qPrintable(kConnectVariable));
        long long began = 0, processor = 0;
        // The lines wait until the copy is done, as the floor's do.
        const int rc = IncidentSaves::runCopy(
            cs, atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), out,
            [&] {
                out.flush();
                CopyLineup::awaitGo();
                began = CopyLineup::nowUs();
                processor = ContentionFloor::processorUs();
            },
            false);
        out << "span " << began << ' ' << CopyLineup::nowUs() << '\n'
            << "processor " << ContentionFloor::processorUs() - processor << '\n'
            << "timed-out " << WriterQueue::turnsTimedOut() << '\n';
        return rc;
    }
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--smoke") == 0) {
        if (!bench(TestDatabase::SQLite, "SQLite", 2, 1, 4, false) ||
            !bench(TestDatabase::SQLite, "SQLite rollback journal", 2, 1, 4, false, true))
            return 1;
        if (!TestFixture::mariadb()) {
            std::printf("MariaDB: skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
            return kSkipped;
        }
        return bench(TestDatabase::MariaDB, "MariaDB", 2, 1, 4, false) ? 0 : 1;
    }
    const int sqliteCopies = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int mariadbCopies = argc > 2 ? QByteArray(argv[2]).toInt() : 50;
    const int runs = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 3;
    const int saves = argc > 4 ? std::max(1, QByteArray(argv[4]).toInt()) : 40;
    bool ok = true;
    if (sqliteCopies > 0) {
        ok = bench(TestDatabase::SQLite, "SQLite", sqliteCopies, runs, saves, true) && ok;
        ok = bench(TestDatabase::SQLite, "SQLite rollback journal", sqliteCopies, runs, saves, true, true) &&
             ok;
    }
    if (mariadbCopies > 0 && TestFixture::mariadb())
        ok = bench(TestDatabase::MariaDB, "MariaDB", mariadbCopies, runs, saves, true) && ok;
    else if (mariadbCopies > 0)
        std::printf("MariaDB: skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
    std::printf("load average at end: %s\n", loadAverage().constData());
    return ok ? 0 : 1;
}
