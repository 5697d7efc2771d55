#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <sched.h>
#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

// Several copies of the program saving new and changed incidents into one database at the same time,
// through the incident save, one of them killed in the middle of its work.
class TestConcurrency : public QObject
{
    Q_OBJECT
    TestFixture fx;

    static constexpr int kSeeded = 12;

    // What one copy reported as committed.
    struct Saves
    {
        QList<qint64> created;
        QList<QPair<qint64, QString>> changes; // incident, note of its entry
    };

    static Saves readSaves(const QByteArray& output)
    {
        Saves s;
        qint64 lastChange = -1;
        for (const QByteArray& raw : output.split('\n')) {
            const QString line = QString::fromUtf8(raw);
            if (line.startsWith("new "))
                s.created << line.section(' ', 1, 1).toLongLong();
            else if (line.startsWith("change "))
                lastChange = line.section(' ', 1, 1).toLongLong();
            else if (line.startsWith("note ") && lastChange >= 0) {
                s.changes << qMakePair(lastChange, line.mid(5));
                lastChange = -1;
            }
        }
        return s;
    }

    static std::unique_ptr<QProcess> startCopy(const QString& cs, int saves, int copy)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(MARVOLAN_CONCURRENCY_DRIVER,
                 {cs, QString::number(saves), QString::number(copy), QString::number(kSeeded)});
        return p;
    }

    // Second paths to a folder, made in a mount namespace of this test's own (its copies inherit it), so
    // that nothing stays mounted whatever happens to the test.
    QStringList mounted;
    static bool ownNamespace()
    {
        static const bool made =
            ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return made;
    }
    bool bindMount(const QString& folder, const QString& at)
    {
        if (!ownNamespace() || !QDir().mkpath(at) ||
            ::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(), nullptr,
                    MS_BIND, nullptr) != 0)
            return false;
        mounted << at;
        return true;
    }
    // A FUSE mount of the folder, as a desktop's file manager or a cloud folder makes one: bindfs passes
    // no lock on, so the copies through it and those on any other path never see each other's locks.
    bool fuseMount(const QString& folder, const QString& at)
    {
        const QString bindfs = QStandardPaths::findExecutable("bindfs");
        if (bindfs.isEmpty() || !QFileInfo::exists("/dev/fuse") || !ownNamespace() || !QDir().mkpath(at) ||
            QProcess::execute(bindfs, {folder, at}) != 0)
            return false;
        mounted << at;
        struct statfs fs
        {
        };
        return ::statfs(QFile::encodeName(at).constData(), &fs) == 0 && fs.f_type == 0x65735546;
    }

    // A copy's outcome: what it told stored, or why it was refused.
    struct Copy
    {
        std::unique_ptr<QProcess> process;
        QString route;
        QByteArray out;
    };

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        for (const QString& at : std::as_const(mounted))
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        mounted.clear();
        fx.tearDown();
    }

    // Copies reaching one file by routes whose locks meet (the file's path, a bind mount of its folder)
    // or may not (a FUSE mount: its locks stay in the mount; a share, which is another machine's view),
    // one group first and another after it, the file in either journal at the start. Every save a copy told
    // stored is in the file once and the file is sound; a copy whose locks may not meet the others' is
    // refused with the message that names the way out, and one reaching a file held in the log over a
    // share with the message for that. Without a FUSE mount the file-system hook stands for it.
    void copiesOnRoutesThatMayNotMeet_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("journal");
        const char* const rows[][3] = {
            {"local", "local", "delete"}, {"local", "bind", "wal"},   {"bind", "local", "delete"},
            {"fuse", "local", "delete"},  {"fuse", "local", "wal"},   {"local", "fuse", "wal"},
            {"local", "fuse", "delete"},  {"fuse", "bind", "delete"}, {"share", "local", "delete"},
            {"local", "share", "wal"},    {"share", "bind", "wal"},   {"share", "fuse", "delete"}};
        for (const auto& r : rows)
            QTest::addRow("%s first, then %s, file in %s", r[0], r[1], r[2]) << r[0] << r[1] << r[2];
    }
    void copiesOnRoutesThatMayNotMeet()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, journal);
        TestDatabase db("mv_routes_");
        const QString cs = db.createMain(TestDatabase::SQLite, fx);
        {
            auto conn = DbConnection::open(cs);
            IncidentSaves::seedIncidents(*conn, kSeeded);
        }
        const QString file = QFileInfo(db.file()).canonicalFilePath();
        const QString folder = QFileInfo(file).absolutePath();
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "journal");
            raw.setDatabaseName(file);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec("PRAGMA journal_mode=" + journal) && q.next());
            QCOMPARE(q.value(0).toString(), journal);
            q.finish();
            raw.close();
        }
        QSqlDatabase::removeDatabase("journal");

        // Each route: the connect string its copies use and the file system they are told of.
        QMap<QString, QPair<QString, QString>> routes;
        routes["local"] = {cs, {}};
        routes["share"] = {cs, folder + "=nfs4"};
        const auto through = [&](const QString& at) {
            return QString(cs).replace(db.file(), at + "/" + QFileInfo(file).fileName());
        };
        for (const QString& r : {first, second}) {
            if (r == "bind" && !routes.contains(r)) {
                if (!bindMount(folder, fx.path("bind")))
                    QSKIP("no bind mount can be made here");
                routes[r] = {through(fx.path("bind")), {}};
            }
            if (r == "fuse" && !routes.contains(r))
                routes[r] = fuseMount(folder, fx.path("fuse"))
                                ? qMakePair(through(fx.path("fuse")), QString())
                                : qMakePair(cs, folder + "=fuse");
        }

        constexpr int perGroup = 3;
        constexpr int perCopy = 30;
        std::vector<Copy> copies;
        const auto startGroup = [&](const QString& route) {
            const std::size_t from = copies.size();
            for (int i = 0; i < perGroup; ++i) {
                Copy c;
                c.route = route;
                c.process = std::make_unique<QProcess>();
                QStringList args{routes[route].first, QString::number(perCopy),
                                 QString::number(int(copies.size()) + 1), QString::number(kSeeded), "join"};
                if (!routes[route].second.isEmpty())
                    args << routes[route].second;
                c.process->start(MARVOLAN_CONCURRENCY_DRIVER, args);
                copies.push_back(std::move(c));
            }
            // The group is in before the next one comes: each copy told a save, or ended.
            for (std::size_t i = from; i < copies.size(); ++i) {
                Copy& c = copies[i];
                while (!c.out.contains('\n') && c.process->state() != QProcess::NotRunning) {
                    c.process->waitForReadyRead(1000);
                    c.out += c.process->readAllStandardOutput();
                }
            }
        };
        startGroup(first);
        startGroup(second);

        QList<Saves> done;
        for (Copy& c : copies) {
            QVERIFY(c.process->state() == QProcess::NotRunning || c.process->waitForFinished(120000));
            c.out += c.process->readAllStandardOutput();
            const QString err = QString::fromUtf8(c.process->readAllStandardError());
            QCOMPARE(c.process->exitStatus(), QProcess::NormalExit);
            const Saves s = readSaves(c.out);
            if (c.process->exitCode() == 0) {
                QVERIFY2(c.route != "fuse", "a copy through a FUSE mount wrote the file");
                QCOMPARE(s.created.size() + s.changes.size(), perCopy);
                done << s;
                continue;
            }
            // Refused at its open, before it stored anything.
            QVERIFY2(s.created.isEmpty() && s.changes.isEmpty(), qPrintable(c.route + ": " + err));
            const QString expected = c.route == "fuse"    ? "NFS or SMB"
                                     : c.route == "share" ? "over the network"
                                                          : "";
            QVERIFY2(!expected.isEmpty() && err.contains(expected), qPrintable(c.route + ": " + err));
        }

        auto conn = DbConnection::open(cs);
        QCOMPARE(conn->scalar("PRAGMA integrity_check").toString(), QString("ok"));
        QSet<qint64> created;
        int changes = 0;
        for (const Saves& s : std::as_const(done)) {
            for (qint64 id : s.created) {
                QVERIFY2(!created.contains(id), "two copies drew the same incident number");
                created.insert(id);
                QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = ?", {id}).toInt(), 1);
            }
            for (const auto& [id, note] : s.changes) {
                QCOMPARE(
                    conn->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = ? AND Notes = ?", {id, note})
                        .toInt(),
                    1);
                ++changes;
            }
        }
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets").toInt(), kSeeded + int(created.size()));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM HistoryLog").toInt(), int(created.size()) + changes);
    }

    void copiesSavingAtOnceKeepEveryCommittedSave_data() { TestDatabase::addEngineData(); }
    void copiesSavingAtOnceKeepEveryCommittedSave()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        TestDatabase db("mv_conc_");
        const QString cs = db.createMain(TestDatabase::Engine(engine), fx);
        {
            auto conn = DbConnection::open(cs);
            IncidentSaves::seedIncidents(*conn, kSeeded);
        }
        constexpr int copies = 3;
        constexpr int perCopy = 24;
        constexpr int victim = copies + 1;
        std::vector<std::unique_ptr<QProcess>> procs;
        for (int c = 1; c <= copies; ++c)
            procs.push_back(startCopy(cs, perCopy, c));
        // The last copy saves on and on until it is killed, most likely inside a save.
        auto doomed = startCopy(cs, 100000, victim);
        QByteArray doomedOut;
        while (readSaves(doomedOut).created.size() + readSaves(doomedOut).changes.size() < 5) {
            QVERIFY(doomed->waitForReadyRead(30000));
            doomedOut += doomed->readAllStandardOutput();
        }
        doomed->kill();
        QVERIFY(doomed->waitForFinished(30000));
        doomedOut += doomed->readAllStandardOutput();

        QList<Saves> done;
        for (auto& p : procs) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            done << readSaves(p->readAllStandardOutput());
            QCOMPARE(done.constLast().created.size() + done.constLast().changes.size(), perCopy);
        }
        done << readSaves(doomedOut);

        auto conn = DbConnection::open(cs);
        QSet<qint64> created;
        int changes = 0;
        for (const Saves& s : std::as_const(done)) {
            for (qint64 id : s.created) {
                QVERIFY2(!created.contains(id), "two copies drew the same incident number");
                created.insert(id);
                QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID = ?", {id}).toInt(), 1);
                QCOMPARE(conn->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = ? AND Notes = ?",
                                      {id, "New Incident Opened"})
                             .toInt(),
                         1);
            }
            for (const auto& [id, note] : s.changes) {
                QCOMPARE(
                    conn->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID = ? AND Notes = ?", {id, note})
                        .toInt(),
                    1);
                ++changes;
            }
        }
        // The killed copy may have committed one save it could not report; nothing is half-written.
        const int newRows =
            conn->scalar("SELECT COUNT(*) FROM Tickets").toInt() - kSeeded - int(created.size());
        const int unreported =
            conn->scalar("SELECT COUNT(*) FROM HistoryLog").toInt() - int(created.size()) - changes;
        QVERIFY2(newRows >= 0 && newRows <= unreported && unreported <= 1,
                 qPrintable(QString("%1 rows, %2 entries unreported").arg(newRows).arg(unreported)));
        QCOMPARE(conn->scalar("SELECT COUNT(*) FROM Tickets WHERE TicketID > ? AND TicketID NOT IN "
                              "(SELECT ID FROM HistoryLog WHERE Notes = 'New Incident Opened')",
                              {kSeeded})
                     .toInt(),
                 0);
        QCOMPARE(
            conn->scalar("SELECT COUNT(*) FROM HistoryLog WHERE ID NOT IN (SELECT TicketID FROM Tickets)")
                .toInt(),
            0);
    }

    void staleSaveIsChangedByAnotherUser_data() { TestDatabase::addEngineData(); }
    void staleSaveIsChangedByAnotherUser()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        TestDatabase db("mv_conc_");
        const QString cs = db.createMain(TestDatabase::Engine(engine), fx);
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
