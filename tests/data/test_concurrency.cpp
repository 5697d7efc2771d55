#include "data/DbConnection.h"
#include "data/Recordset.h"
#include "support/IncidentSaves.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QProcess>
#include <QSet>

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

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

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
