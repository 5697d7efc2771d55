/*
 * Builds the incident saves that copies of the program make at once, and runs one copy's loop of
 * saves through IncidentStore. saveOf fills the fixed values of a copy's save number. changeOf
 * adds, for a change of a stored ticket, that row's current values as its originals, read over the
 * copy's own connection. runCopy opens that connection, alternates new and changed incidents, and
 * writes each committed or refused save to the stream. seedIncidents must have written its rows
 * before any copy starts, so changes have tickets to pick.
 */
#include "support/IncidentSaves.h"

#include "common/AppError.h"
#include "incidents/IncidentStore.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>

namespace {

// A new incident comes back exactly as saveOf made it. A change also gets originals from every
// rowValues column except DateLastModified and ModifiedBy. If the ticket has no row, originals
// stay empty.
IncidentChange changeOf(DbConnection& conn, qint64 ticketId, int copy, int n)
{
    IncidentChange c = IncidentSaves::saveOf(ticketId, copy, n);
    if (!c.isNew) {
        // The row as shown when Modify began.
        static const QStringList columns = [&c] {
            QStringList out;
            for (const auto& [column, value] : IncidentStore::rowValues(c)) {
                Q_UNUSED(value);
                if (column != "DateLastModified" && column != "ModifiedBy")
                    out << column;
            }
            return out;
        }();
        static const QString read = "SELECT " + columns.join(", ") + " FROM Tickets WHERE TicketID = ?";
        // Kept prepared, as the window keeps its recordset's.
        auto q = conn.statement(conn.translate(read));
        conn.run(*q, {ticketId}, "IncidentSaves");
        if (q->next()) {
            for (int i = 0; i < columns.size(); ++i)
                c.originals.insert(columns.at(i), conn.fromEngine(q->value(i)));
        }
        // Ends the read before the save, so no result set stays open on the connection while the
        // store writes.
        q->finish();
    }
    return c;
}

} // namespace

QString IncidentSaves::noteOf(int copy, int n)
{
    return QStringLiteral("copy %1 save %2").arg(copy).arg(n);
}

IncidentChange IncidentSaves::saveOf(qint64 ticketId, int copy, int n)
{
    IncidentChange c;
    // A ticketId of 0 is what marks the save as a new incident.
    c.isNew = ticketId == 0;
    c.ticketId = ticketId;
    c.userId = copy;
    c.now = QDateTime::currentDateTime();
    c.openDate = c.now;
    c.statusDate = c.now;
    c.historyDate = c.now;
    c.requestedBy = 100;
    c.who = 100;
    c.status = 1;
    // Cycles through 1, 2 and 3: save 4 gets priority 2, save 5 gets 3.
    c.priority = 1 + n % 3;
    c.requestType = 1;
    c.project = 1;
    c.assignedTo = copy;
    c.closeCode = -1;
    c.description = IncidentSaves::noteOf(copy, n);
    c.historyNotes = {c.isNew ? QStringLiteral("New Incident Opened") : IncidentSaves::noteOf(copy, n)};
    return c;
}

void IncidentSaves::seedIncidents(DbConnection& conn, int count)
{
    conn.writeTransaction([&] {
        for (int id = 1; id <= count; ++id)
            conn.execute("INSERT INTO Tickets (TicketID, OpenDate, Status, Priority, RequestType, Project, "
                         "AssignedTo, RequestedBy, CloseCode, Description, FixRelease, ReportedRelease, "
                         "IsBeta) VALUES (?, ?, 1, 1, 1, 1, 1, 100, -1, ?, '', '', 0)",
                         {id, QDateTime::currentDateTime(), QStringLiteral("seeded %1").arg(id)});
    });
}

int IncidentSaves::runCopy(const QString& connectString, int saves, int copy, int seeded, QTextStream& out,
                           const std::function<void()>& ready, bool flushEach,
                           const DbConnection::JoinStep& join)
{
    const auto said = [&] {
        if (flushEach)
            out.flush();
    };
    try {
        auto conn = join ? DbConnection::open(connectString, 30, join) : DbConnection::open(connectString);
        IncidentStore store(conn);
        if (ready)
            ready();
        for (int n = 0; n < saves; ++n) {
            // With no seeded rows every save is new. Otherwise even n make new incidents, and odd
            // n change a ticket picked from 1..seeded (seeded 10 picks 1 to 10).
            const bool isNew = n % 2 == 0 || seeded == 0;
            const qint64 target = isNew ? 0 : 1 + QRandomGenerator::global()->bounded(seeded);
            // The same target is tried again until a save commits, with no limit on attempts.
            for (;;) {
                QElapsedTimer t;
                t.start();
                try {
                    // The row as read may meet another copy's write too: looked at again.
                    const IncidentChange c = changeOf(*conn, target, copy, n);
                    // Restarted so the reported microseconds cover only store.save, not the read
                    // before it.
                    t.restart();
                    const qint64 id = store.save(c);
                    out << (isNew ? "new " : "change ") << id << ' ' << t.nsecsElapsed() / 1000 << '\n'
                        << "note " << c.historyNotes.constFirst() << '\n';
                    said();
                    break;
                } catch (const AppError& e) {
                    // What the user would do: look again and save again, or Retry.
                    if (e.number != ErrNo::ChangedByAnotherUser && e.number != ErrNo::RecordLocked &&
                        e.number != ErrNo::RecordLockedAlt)
                        throw;
                    out << "refused " << e.number << ' ' << t.nsecsElapsed() / 1000 << '\n';
                    said();
                }
            }
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "copy %d: error %d: %s\n", copy, e.number, qPrintable(e.text));
        return 1;
    }
    return 0;
}
