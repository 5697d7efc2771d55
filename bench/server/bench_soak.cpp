// Soak of incident saves against lost links: copies (processes) save new and changed incidents on a
// private MariaDB server of their own while sessions are killed at random and the server is restarted;
// every copy presses Retry whenever it is told the outcome is not known or the server is away. At the
// end every save must be stored exactly once and every refusal be a real conflict.
//   bench_soak [copies] [seconds] [restarts]   (default 12 copies, 90 s, 3 restarts)
// Each save carries a token of its own in its history note (and, when new, its description). Not run by
// ctest: build bench_soak and run it by hand (it starts and stops its server with scripts/mariadb-test.sh).
#include "common/AppError.h"
#include "data/DbConnection.h"
#include "incidents/IncidentStore.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QString kConnectVariable = QStringLiteral("MARVOLAN_SOAK_CONNECT");
constexpr int kSeeded = 20;

IncidentChange changeFor(DbConnection& conn, qint64 target, const QString& token)
{
    IncidentChange c;
    c.isNew = target == 0;
    c.ticketId = target;
    c.userId = 1;
    c.now = QDateTime::currentDateTime();
    c.openDate = c.now;
    c.historyDate = c.now;
    c.requestedBy = 100;
    c.who = 100;
    c.status = 1;
    c.priority = 1;
    c.requestType = 1;
    c.project = 1;
    c.assignedTo = 1;
    c.closeCode = -1;
    c.description = token;
    c.historyNotes = c.isNew ? QStringList{QStringLiteral("New Incident Opened"), token} : QStringList{token};
    if (!c.isNew) {
        QStringList columns;
        for (const auto& [column, value] : IncidentStore::rowValues(c)) {
            Q_UNUSED(value);
            if (column != "DateLastModified" && column != "ModifiedBy")
                columns << column;
        }
        QSqlQuery q =
            conn.query("SELECT " + columns.join(", ") + " FROM Tickets WHERE TicketID = ?", {target});
        if (q.next())
            for (int i = 0; i < columns.size(); ++i)
                c.originals.insert(columns.at(i), conn.fromEngine(q.value(i)));
        q.finish();
    }
    return c;
}

// One copy: saves until its time is up; Retry (with the pending mark) whenever it is not told stored or
// refused. Lines: "stored <token> <id>", "refused <token> real|false", "retry <number>".
int runCopy(const QString& cs, int copy, int seconds)
{
    QTextStream out(stdout);
    QElapsedTimer clock;
    clock.start();
    // Past this a copy gives up and says so: a save that never settles is a finding, not a wait.
    const qint64 giveUpMs = seconds * 1000LL + 120000;
    DbConnectionPtr conn;
    while (!conn) {
        try {
            conn = DbConnection::open(cs, 10);
        } catch (const AppError&) {
            if (clock.elapsed() > giveUpMs) {
                std::fprintf(stderr, "copy %d: could not connect\n", copy);
                return 2;
            }
            QThread::msleep(300);
        }
    }
    for (int n = 0; clock.elapsed() < seconds * 1000LL; ++n) {
        const QString token = QStringLiteral("soak c%1 s%2").arg(copy).arg(n);
        const qint64 target = n % 2 == 0 ? 0 : 1 + QRandomGenerator::global()->bounded(kSeeded);
        IncidentChange c;
        WriteMark pending;
        bool made = false;
        for (;;) {
            try {
                if (!made) {
                    c = changeFor(*conn, target, token);
                    made = true;
                }
                const qint64 id = IncidentStore(conn).save(c, &pending);
                out << "stored " << token << ' ' << id << '\n';
                break;
            } catch (const AppError& e) {
                if (e.number == ErrNo::ChangedByAnotherUser) {
                    // Real when the stored description is no longer the one this copy read.
                    bool real = false;
                    for (;;) {
                        try {
                            real =
                                conn->scalar("SELECT Description FROM Tickets WHERE TicketID = ?", {target})
                                    .toString() != c.originals.value("Description").toString();
                            break;
                        } catch (const AppError&) {
                            if (clock.elapsed() > giveUpMs) {
                                out << "stuck " << token << '\n';
                                out.flush();
                                return 3;
                            }
                            QThread::msleep(200);
                        }
                    }
                    out << "refused " << token << ' ' << (real ? "real" : "false") << '\n';
                    break;
                }
                out << "retry " << e.number << '\n';
                if (e.number != ErrNo::OutcomeNotKnown && e.number != ErrNo::CannotOpenDatabase &&
                    e.number != ErrNo::ConnectionLost && e.number != ErrNo::RecordLocked &&
                    e.number != ErrNo::RecordLockedAlt) {
                    std::fprintf(stderr, "copy %d: unexpected %d: %s\n", copy, e.number, qPrintable(e.text));
                    out.flush();
                    return 1;
                }
                if (clock.elapsed() > giveUpMs) {
                    out << "stuck " << token << '\n';
                    out.flush();
                    return 3;
                }
                QThread::msleep(200); // the user reads the box and presses Retry
            }
        }
        out.flush();
    }
    return 0;
}

QString sourceDir()
{
    return QStringLiteral(MARVOLAN_SOURCE_DIR);
}

bool script(const QString& what, const QString& dir)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(sourceDir() + "/scripts/mariadb-test.sh", {what, dir});
    if (!p.waitForFinished(180000)) {
        std::fprintf(stderr, "mariadb-test.sh %s did not finish within 180 s\n", qPrintable(what));
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() == 4 && a.at(1) == "--copy") {
        const QString cs = qEnvironmentVariable(qPrintable(kConnectVariable));
        qunsetenv(qPrintable(kConnectVariable));
        return runCopy(cs, a.at(2).toInt(), a.at(3).toInt());
    }
    const int copies = a.size() > 1 ? a.at(1).toInt() : 12;
    const int seconds = a.size() > 2 ? a.at(2).toInt() : 90;
    const int restarts = a.size() > 3 ? a.at(3).toInt() : 3;

    QTemporaryDir tmp(QDir::tempPath() + "/mv-soak-XXXXXX");
    const QString dir = tmp.path() + "/server";
    if (!script("start", dir)) {
        std::fprintf(stderr, "the private server did not start\n");
        return 1;
    }
    {
        QFile env(dir + "/env");
        env.open(QIODevice::ReadOnly);
        for (const QByteArray& line : env.readAll().split('\n')) {
            const QByteArray l = line.startsWith("export ") ? line.mid(7) : line;
            const int eq = l.indexOf('=');
            if (eq > 0)
                qputenv(l.left(eq).constData(), l.mid(eq + 1));
        }
    }
    int result = 0;
    {
        TestFixture fx;
        fx.setUp();
        TestDatabase db("mv_soak_");
        const QString cs = db.createMain(TestDatabase::MariaDB, fx);
        auto watch = DbConnection::open(cs, 10);
        IncidentSaves::seedIncidents(*watch, kSeeded);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kConnectVariable, cs); // never on a command line
        std::vector<std::unique_ptr<QProcess>> procs;
        // Each copy writes its lines to a file: a pipe nobody drains would stop it once full.
        const auto outputFile = [&](int c) { return tmp.path() + QStringLiteral("/copy-%1.out").arg(c); };
        for (int c = 1; c <= copies; ++c) {
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->setStandardOutputFile(outputFile(c));
            p->setProcessEnvironment(env);
            p->start(QCoreApplication::applicationFilePath(),
                     {"--copy", QString::number(c), QString::number(seconds)});
            procs.push_back(std::move(p));
        }
        // The killer: a random session of the copies every 150 ms; the server restarted `restarts` times.
        std::printf("soak: %d copies started on %s, %d s, %d restarts\n", copies, qPrintable(dir), seconds,
                    restarts);
        std::fflush(stdout);
        QElapsedTimer clock;
        clock.start();
        int kills = 0, restarted = 0, stuckCopies = 0;
        // A copy's own state changes only when its end is noticed: each is asked without waiting.
        const auto running = [&] {
            int n = 0;
            for (auto& p : procs)
                if (p->state() != QProcess::NotRunning && !p->waitForFinished(0))
                    ++n;
            return n;
        };
        // Copies give up 120 s after their time; past 180 s the driver ends the ones still there.
        const qint64 hardStopMs = seconds * 1000LL + 180000;
        qint64 lastReport = 0;
        for (int left = running(); left > 0; left = running()) {
            QCoreApplication::processEvents();
            if (clock.elapsed() - lastReport >= 10000) {
                lastReport = clock.elapsed();
                std::printf("soak: %lld s, %d copies running, %d sessions killed, %d restarts\n",
                            clock.elapsed() / 1000, left, kills, restarted);
                std::fflush(stdout);
            }
            if (clock.elapsed() > hardStopMs) {
                for (auto& p : procs)
                    if (p->state() != QProcess::NotRunning) {
                        p->kill();
                        p->waitForFinished(5000);
                        ++stuckCopies;
                    }
                std::printf("soak: %d copies did not finish and were ended\n", stuckCopies);
                break;
            }
            if (restarted < restarts &&
                clock.elapsed() > (restarted + 1) * seconds * 1000LL / (restarts + 1)) {
                std::printf("soak: %lld s, restarting the server\n", clock.elapsed() / 1000);
                std::fflush(stdout);
                QElapsedTimer r;
                r.start();
                const bool ok = script("restart", dir);
                ++restarted;
                std::printf("soak: restart %d %s after %lld ms\n", restarted, ok ? "done" : "FAILED",
                            r.elapsed());
                std::fflush(stdout);
                continue;
            }
            try {
                QList<qint64> ids;
                QSqlQuery q = watch->query(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = ? AND ID <> CONNECTION_ID()",
                    {db.databaseName()});
                while (q.next())
                    ids << q.value(0).toLongLong();
                q.finish();
                if (!ids.isEmpty()) {
                    const qint64 id = ids.at(QRandomGenerator::global()->bounded(int(ids.size())));
                    try {
                        watch->execute("KILL CONNECTION " + QString::number(id));
                        ++kills;
                    } catch (const AppError&) {
                        // gone already
                    }
                }
            } catch (const AppError&) {
                // the server is restarting
            }
            QThread::msleep(150);
        }
        std::printf("soak: copies done after %lld s; checking the database\n", clock.elapsed() / 1000);
        std::fflush(stdout);
        int failed = 0;
        QHash<QString, qint64> stored;
        int refusedReal = 0, refusedFalse = 0, retries = 0;
        QHash<QString, int> retriesBy;
        int stuckSaves = 0;
        for (int i = 0; i < int(procs.size()); ++i) {
            if (procs[i]->exitStatus() != QProcess::NormalExit || procs[i]->exitCode() != 0)
                ++failed;
            QFile f(outputFile(i + 1));
            f.open(QIODevice::ReadOnly);
            for (const QByteArray& line : f.readAll().split('\n')) {
                const QString l = QString::fromUtf8(line);
                if (l.startsWith("stored "))
                    stored.insert(l.section(' ', 1, 3), l.section(' ', 4).toLongLong());
                else if (l.startsWith("refused "))
                    (l.endsWith("real") ? refusedReal : refusedFalse)++;
                else if (l.startsWith("retry ")) {
                    ++retries;
                    ++retriesBy[l.section(' ', 1)];
                } else if (l.startsWith("stuck "))
                    ++stuckSaves;
            }
        }
        // What the database holds: each token's entries, and each new incident's rows (on a fresh link:
        // the killer's went with the restarts).
        watch = DbConnection::open(cs, 10);
        QHash<QString, int> entries, incidents;
        QSqlQuery q = watch->query("SELECT Notes FROM HistoryLog WHERE Notes LIKE 'soak %'");
        while (q.next())
            ++entries[q.value(0).toString()];
        q.finish();
        QSqlQuery t = watch->query("SELECT Description FROM Tickets WHERE Description LIKE 'soak %'");
        QHash<QString, int> described;
        while (t.next())
            ++described[t.value(0).toString()];
        t.finish();
        int once = 0, twice = 0, lost = 0, unreported = 0;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            const int n = entries.value(it.key());
            if (n == 1)
                ++once;
            else if (n == 0)
                ++lost;
            else
                ++twice;
        }
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!stored.contains(it.key()))
                ++unreported;
        int newRowsTwice = 0;
        for (auto it = described.cbegin(); it != described.cend(); ++it)
            if (it.value() > 1 && it.key().section(' ', 2).mid(1).toInt() % 2 == 0)
                ++newRowsTwice;
        Q_UNUSED(incidents);
        std::printf("soak: %d copies, %d s, %d sessions killed, %d server restarts, %d copies failed, "
                    "%d saves never settled, %d copies ended by the driver\n",
                    copies, seconds, kills, restarted, failed, stuckSaves, stuckCopies);
        std::printf("soak: %d saves told stored: %d stored once, %d more than once, %d not found; %d stored "
                    "but never told stored; %d new incidents stored twice\n",
                    int(stored.size()), once, twice, lost, unreported, newRowsTwice);
        std::printf("soak: refusals: %d real conflicts, %d not real; Retry pressed %d times", refusedReal,
                    refusedFalse, retries);
        for (auto it = retriesBy.cbegin(); it != retriesBy.cend(); ++it)
            std::printf(" (%s: %d)", qPrintable(it.key()), it.value());
        std::printf("\n");
        const bool ok = failed == 0 && stuckSaves == 0 && stuckCopies == 0 && twice == 0 && lost == 0 &&
                        unreported == 0 && refusedFalse == 0 && newRowsTwice == 0 && restarted == restarts;
        std::printf("soak: every save stored exactly once and every refusal real: %s\n", ok ? "yes" : "NO");
        result = ok ? 0 : 1;
        watch.reset();
        db.drop();
        fx.tearDown();
    }
    script("stop", dir);
    return result;
}
