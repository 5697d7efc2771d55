// Saves by many copies while report 13 is read from a large SQLite file, beside the same saves for as long
// with no report: the longest gap between two commits (of any copy), the saves refused, and the save times.
//   bench_long_read [copies] [incidents] [seconds] [--rollback]   (default 20, 1000000 and 180)
// With --rollback the same saves and report run once more with the file in the rollback journal (as on a
// share: a copy on another machine is put in the roster), for the figures of a read that holds writers.
// The file is filled once (bench_reports --fill); report 13 runs in a child of its own (bench_reports
// --route-child pdf: rows read, formatted, paginated, written to PDF) while the copies save new incidents
// back to back. The copies stop when the report ends, or after the seconds given (the report is then
// stopped). Aim: with the report, the longest commit gap stays a moment (well under a second) and no
// save is refused.
#include "common/AppError.h"
#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "incidents/IncidentStore.h"
#include "support/CopyLineup.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QString kConnectVariable = QStringLiteral("MARVOLAN_BENCH_CONNECT");
const QString kStopVariable = QStringLiteral("MARVOLAN_BENCH_STOP");

QByteArray loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return "unknown";
    return f.readAll().split(' ').mid(0, 3).join(' ');
}

// One copy: new incidents saved back to back until the stop file appears. Per attempt one line:
// "saved <end us> <us>" or "refused <error> <end us> <us>".
int runCopy(int copy)
{
    const QString stop = qEnvironmentVariable(qPrintable(kStopVariable));
    try {
        auto conn = DbConnection::open(qEnvironmentVariable(qPrintable(kConnectVariable)));
        IncidentStore store(conn);
        if (!CopyLineup::awaitGo())
            return 1;
        for (int n = 0; !QFileInfo::exists(stop); ++n) {
            const IncidentChange c = IncidentSaves::saveOf(0, copy, n);
            QElapsedTimer t;
            t.start();
            try {
                store.save(c);
                std::printf("saved %lld %lld\n", CopyLineup::nowUs(), t.nsecsElapsed() / 1000);
            } catch (const AppError& e) {
                if (e.number != ErrNo::RecordLocked && e.number != ErrNo::RecordLockedAlt)
                    throw;
                std::printf("refused %d %lld %lld\n", e.number, CopyLineup::nowUs(), t.nsecsElapsed() / 1000);
            }
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "copy %d: error %d: %s\n", copy, e.number, qPrintable(e.text));
        return 1;
    }
    return 0;
}

struct Side
{
    QList<long long> commits; // end times, us
    QList<double> ms;         // every attempt
    QMap<int, int> refused;   // error → count
    int failedCopies = 0;
    long long began = 0, ended = 0;
    double reportMs = -1;    // -1: no report; -2: stopped at the limit
    QByteArray route;        // the report child's line: ROUTE pdf <pages> <peak KB> <first page ms> <ms> ...
    QByteArray reportFailed; // how the report child ended when it failed: the side is refused
};

double percentile(const QList<double>& sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    return sorted.at(std::min(sorted.size() - 1, qsizetype(p / 100.0 * double(sorted.size()))));
}

// The copies save from the go until the report child ends (or the limit), or for `seconds` without one.
Side runSide(const QString& connect, int copies, const QString& dir, bool withReport, double seconds)
{
    const QString stop = dir + (withReport ? "/stop-report" : "/stop-alone");
    QFile::remove(stop);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kConnectVariable, connect);
    env.insert(kStopVariable, stop);
    const auto procs = CopyLineup::startReady(
        copies, env,
        [](int c) {
            return QStringList{"--copy", QString::number(c)};
        },
        QProcess::ForwardedErrorChannel);
    Side side;
    side.began = CopyLineup::nowUs();
    CopyLineup::go(procs);
    // Standard output is read as it comes: a copy must never stall on a full pipe.
    QList<QByteArray> output(copies);
    const auto drain = [&] {
        for (int c = 0; c < copies; ++c)
            output[c] += procs[c]->readAllStandardOutput();
    };
    QElapsedTimer t;
    t.start();
    if (withReport) {
        QProcess report;
        report.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment renv = QProcessEnvironment::systemEnvironment();
        renv.insert("QT_QPA_PLATFORM", "offscreen");
        report.setProcessEnvironment(renv);
        // Saves are under way before the report starts.
        QThread::msleep(500);
        QElapsedTimer r;
        r.start();
        report.start(QCoreApplication::applicationDirPath() + "/bench_reports",
                     {"--route-child", "pdf", connect, dir});
        while (!report.waitForFinished(100)) {
            drain();
            if (t.elapsed() > seconds * 1000) {
                report.kill(); // the child started here, by its own handle
                report.waitForFinished(-1);
                side.reportMs = -2;
                break;
            }
        }
        if (side.reportMs != -2) {
            side.reportMs = double(r.elapsed());
            // A child that crashed or failed, even after its line, ran something else than the report.
            const QByteArray out = report.readAllStandardOutput();
            if (report.exitStatus() != QProcess::NormalExit)
                side.reportFailed = "it ended by a signal (" + QByteArray::number(report.exitCode()) + ")";
            else if (report.exitCode() != 0)
                side.reportFailed = "it ended with exit code " + QByteArray::number(report.exitCode());
            else if (!out.contains("ROUTE pdf"))
                side.reportFailed = "it said no result: " + out;
            else
                side.route = out.mid(out.indexOf("ROUTE pdf")).split('\n').constFirst();
        }
        // The saves go on for a moment after the report, as before it.
        QThread::msleep(500);
    } else {
        while (t.elapsed() < seconds * 1000) {
            drain();
            QThread::msleep(100);
        }
    }
    QFile(stop).open(QIODevice::WriteOnly);
    for (int c = 0; c < copies; ++c) {
        procs[c]->waitForFinished(-1);
        drain();
        if (procs[c]->exitStatus() != QProcess::NormalExit || procs[c]->exitCode() != 0)
            ++side.failedCopies;
        for (const QByteArray& line : output[c].split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.size() == 3 && f[0] == "saved") {
                side.commits << f[1].toLongLong();
                side.ms << f[2].toDouble() / 1000.0;
            } else if (f.size() == 4 && f[0] == "refused") {
                ++side.refused[f[1].toInt()];
                side.ms << f[3].toDouble() / 1000.0;
            }
        }
    }
    side.ended = CopyLineup::nowUs();
    std::sort(side.commits.begin(), side.commits.end());
    std::sort(side.ms.begin(), side.ms.end());
    return side;
}

// A side whose report child or copies failed gives no figures. Says why and returns false.
bool ran(const char* name, const Side& s)
{
    if (s.reportFailed.isEmpty() && s.failedCopies == 0)
        return true;
    std::printf("%-9s REFUSED: %s%s%s%d copies failed\n", name,
                s.reportFailed.isEmpty() ? "" : "the report child failed: ", s.reportFailed.constData(),
                s.reportFailed.isEmpty() ? "" : "; ", s.failedCopies);
    std::fflush(stdout);
    return false;
}

// False when the side was refused.
bool print(const char* name, const Side& s)
{
    if (!ran(name, s))
        return false;
    long long gap = 0;
    long long at = 0;
    for (qsizetype i = 1; i < s.commits.size(); ++i)
        if (s.commits[i] - s.commits[i - 1] > gap) {
            gap = s.commits[i] - s.commits[i - 1];
            at = s.commits[i - 1] - s.began;
        }
    int refused = 0;
    for (int n : s.refused)
        refused += n;
    const double seconds = double(s.ended - s.began) / 1e6;
    std::printf("%-9s %6lld saves in %6.1f s (%6.1f/s)  longest commit gap %8.1f ms (at %.1f s)  refused %d  "
                "save p50 %7.2f ms  p99 %8.2f ms  max %8.2f ms  failed copies %d",
                name, static_cast<long long>(s.commits.size()), seconds, s.commits.size() / seconds,
                gap / 1000.0, at / 1e6, refused, percentile(s.ms, 50), percentile(s.ms, 99),
                s.ms.isEmpty() ? 0.0 : s.ms.constLast(), s.failedCopies);
    if (s.reportMs >= 0)
        std::printf("  report %.1f s (%s pages)", s.reportMs / 1000.0,
                    s.route.split(' ').value(2, "?").constData());
    else if (s.reportMs == -2)
        std::printf("  report stopped at the limit");
    std::printf("\n");
    for (auto it = s.refused.cbegin(); it != s.refused.cend(); ++it)
        std::printf("%-9s refused with error %d: %d\n", name, it.key(), it.value());
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--copy") == 0) {
        QCoreApplication app(argc, argv);
        return runCopy(std::atoi(argv[2]));
    }
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int incidents = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000000;
    const double seconds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 180;
    TestFixture fx;
    fx.setUp();
    TestDatabase db("mv_longread_");
    const QString connect = db.createMain(TestDatabase::SQLite, fx);
    QTemporaryDir dir;

    QElapsedTimer t;
    t.start();
    QProcess fill;
    fill.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    fill.start(QCoreApplication::applicationDirPath() + "/bench_reports",
               {"--fill", QString::number(incidents), db.file()});
    fill.waitForFinished(-1);
    if (fill.exitStatus() != QProcess::NormalExit || fill.exitCode() != 0) {
        std::printf("the fill failed\n");
        return 1;
    }
    {
        auto conn = DbConnection::open(connect);
        std::printf("%d incidents made in %.1f s; journal mode %s; %d copies; load average %s\n", incidents,
                    t.elapsed() / 1000.0, qPrintable(conn->scalar("PRAGMA journal_mode").toString()), copies,
                    loadAverage().constData());
    }
    std::fflush(stdout);

    const Side report = runSide(connect, copies, dir.path(), true, seconds);
    bool refused = !print("report", report);
    const Side alone =
        runSide(connect, copies, dir.path(), false, std::max(1.0, double(report.ended - report.began) / 1e6));
    refused = !print("no report", alone) || refused;
    if (argc > 4 && std::strcmp(argv[4], "--rollback") == 0) {
        // Every copy then opens the file in the rollback journal, as it does beside a copy on another
        // machine.
        auto elsewhere = ConnectionRoster::join(db.file(), "another-machine", "bench");
        {
            auto conn = DbConnection::open(connect);
            std::printf("journal mode %s\n", qPrintable(conn->scalar("PRAGMA journal_mode").toString()));
        }
        const Side rollback = runSide(connect, copies, dir.path(), true, seconds);
        refused = !print("rollback", rollback) || refused;
    }
    std::printf("load average at end: %s\n", loadAverage().constData());
    db.drop();
    fx.tearDown();
    return refused ? 1 : 0;
}
