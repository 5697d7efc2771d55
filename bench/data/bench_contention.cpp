// Incident saves under contention: many copies saving new and changed incidents into one database at
// once through the incident save, against the median of the same saves made by one copy alone.
//   bench_contention [copies on SQLite] [copies on MariaDB]   (default 20 and 50; MariaDB when
//   MARVOLAN_TEST_MYSQL_PORT is set)
// Aim: the 99th percentile at most 25 times the uncontended median, and no save over 1 s.
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kSeeded = 200;
const QString kConnectVariable = QStringLiteral("MARVOLAN_BENCH_CONNECT");
constexpr int kSavesPerCopy = 40;
constexpr int kAloneSaves = 200;

struct Run
{
    QList<double> ms; // every save attempt, committed or refused
    int refused = 0;
    QMap<int, int> refusedBy;            // error number → how many
    QMap<QString, QList<double>> byKind; // new, change, refused → their times
    int failedCopies = 0;
};

Run runCopies(const QString& cs, int copies, int saves)
{
    std::vector<std::unique_ptr<QProcess>> procs;
    // The connection string holds the server password: it goes through the environment, never onto a
    // command line that every account on the machine can read.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kConnectVariable, cs);
    for (int c = 1; c <= copies; ++c) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProcessEnvironment(env);
        p->start(QCoreApplication::applicationFilePath(),
                 {"--copy", QString::number(saves), QString::number(c), QString::number(kSeeded)});
        procs.push_back(std::move(p));
    }
    // The copies start saving together once every one has started and connected: starting fifty
    // programs is not part of a save. A copy still starting is not yet Running, so each is waited for
    // to start first; otherwise the go went out at once and most copies' start-up ran beside the saves.
    for (auto& p : procs) {
        p->waitForStarted(-1);
        while (!p->canReadLine() && p->state() == QProcess::Running)
            p->waitForReadyRead(100);
        p->readLine();
    }
    for (auto& p : procs) {
        p->write("go\n");
        p->waitForBytesWritten(-1);
    }
    Run run;
    for (auto& p : procs) {
        p->waitForFinished(-1);
        if (p->exitStatus() != QProcess::NormalExit || p->exitCode() != 0)
            ++run.failedCopies;
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && (f[0] == "new" || f[0] == "change" || f[0] == "refused")) {
                run.ms << f[2].toDouble() / 1000.0;
                run.byKind[QString::fromLatin1(f[0])] << f[2].toDouble() / 1000.0;
            }
            if (f[0] == "refused") {
                ++run.refused;
                ++run.refusedBy[f[1].toInt()];
            }
        }
    }
    std::sort(run.ms.begin(), run.ms.end());
    for (auto& list : run.byKind)
        std::sort(list.begin(), list.end());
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

// The server's total time spent waiting for row locks and the number of such waits.
QPair<qint64, qint64> rowLockWaits(DbConnection& conn)
{
    QPair<qint64, qint64> out{0, 0};
    QSqlQuery q = conn.query("SHOW GLOBAL STATUS WHERE Variable_name IN ('Innodb_row_lock_time', "
                             "'Innodb_row_lock_waits')");
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("Innodb_row_lock_time"))
            out.first = q.value(1).toLongLong();
        else
            out.second = q.value(1).toLongLong();
    }
    q.finish();
    return out;
}

double percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    const qsizetype i = std::min(sorted.size() - 1, qsizetype(p / 100.0 * double(sorted.size())));
    return sorted.at(i);
}

void bench(TestDatabase::Engine engine, const char* name, int copies)
{
    TestFixture fx;
    fx.setUp();
    TestDatabase db("mv_bench_");
    const QString cs = db.createMain(engine, fx);
    {
        auto conn = DbConnection::open(cs);
        IncidentSaves::seedIncidents(*conn, kSeeded);
    }
    auto probe = DbConnection::open(cs);
    const bool server = probe->engine() == DbEngine::MySQL;
    const Run alone = runCopies(cs, 1, kAloneSaves);
    const double median = percentile(alone.ms, 50);
    const auto locksBefore = server ? rowLockWaits(*probe) : QPair<qint64, qint64>{};
    const Run busy = runCopies(cs, copies, kSavesPerCopy);
    const auto locksAfter = server ? rowLockWaits(*probe) : QPair<qint64, qint64>{};
    probe.reset();
    const double p50 = percentile(busy.ms, 50), p99 = percentile(busy.ms, 99);
    const double slowest = busy.ms.isEmpty() ? 0 : busy.ms.constLast();
    std::printf("%s: uncontended median %.2f ms\n", name, median);
    std::printf("%s, %d copies x %d saves: p50 %.2f ms (%.1fx), p99 %.2f ms (%.1fx), slowest %.2f ms "
                "(%.1fx); %d refused, %d copies failed\n",
                name, copies, kSavesPerCopy, p50, p50 / median, p99, p99 / median, slowest, slowest / median,
                busy.refused, busy.failedCopies);
    for (auto it = busy.byKind.cbegin(); it != busy.byKind.cend(); ++it)
        std::printf("%s: %d %s saves: p50 %.2f ms, p99 %.2f ms, slowest %.2f ms\n", name, int(it->size()),
                    qPrintable(it.key()), percentile(*it, 50), percentile(*it, 99), it->constLast());
    if (server)
        std::printf("%s: row lock waits while contended: %lld, %lld ms in all\n", name,
                    locksAfter.second - locksBefore.second, locksAfter.first - locksBefore.first);
    for (auto it = busy.refusedBy.cbegin(); it != busy.refusedBy.cend(); ++it)
        std::printf("%s: refused with error %d: %d\n", name, it.key(), it.value());
    std::printf("%s: aim p99 <= 25x median: %s; no save over 1 s: %s\n", name,
                p99 <= 25 * median ? "met" : "MISSED", slowest <= 1000 ? "met" : "MISSED");
    std::fflush(stdout);
    db.drop();
    fx.tearDown();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && qstrcmp(argv[1], "--copy") == 0) {
        QCoreApplication app(argc, argv);
        QTextStream out(stdout);
        const QStringList a = app.arguments();
        const QString cs = qEnvironmentVariable(qPrintable(kConnectVariable));
        qunsetenv(qPrintable(kConnectVariable));
        return IncidentSaves::runCopy(cs, a.at(2).toInt(), a.at(3).toInt(), a.at(4).toInt(), out, [&] {
            out << "ready\n";
            out.flush();
            QFile in;
            if (in.open(stdin, QIODevice::ReadOnly))
                in.readLine(); // the go
        });
    }
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    const int sqliteCopies = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int mariadbCopies = argc > 2 ? QByteArray(argv[2]).toInt() : 50;
    std::printf("load average at start: %s\n", loadAverage().constData());
    bench(TestDatabase::SQLite, "SQLite", sqliteCopies);
    if (TestFixture::mariadb())
        bench(TestDatabase::MariaDB, "MariaDB", mariadbCopies);
    else
        std::printf("MariaDB: skipped (MARVOLAN_TEST_MYSQL_PORT unset)\n");
    std::printf("load average at end: %s\n", loadAverage().constData());
    return 0;
}
