#pragma once

// Incident saves as the incident window hands them to IncidentStore, made by copies of the program that
// run at once: the concurrency test's driver and the contention benchmark.

#include "data/DbConnection.h"
#include "incidents/IncidentStore.h"

#include <QString>
#include <QTextStream>
#include <functional>

namespace IncidentSaves {

// Incidents 1..count, for the changes to pick from; written before any copy starts.
void seedIncidents(DbConnection& conn, int count);

// One copy: `saves` saves, new and changed incidents in turn (a change picks one of the seeded incidents
// and starts from the row as stored, as Modify does). After each committed save one line goes to out:
//   "new <incident> <microseconds>" or "change <incident> <microseconds>"
// and, for the note of the entry it wrote, the line "note <text>". A save refused because another copy
// changed the row first is made again from the stored row; one refused as locked is retried.
// Returns 0, or 1 after an unexpected error (written to stderr). `ready`, when given, runs once the
// connection is open, before the first save (a caller that starts many copies lines them up there).
// flushEach: each save's lines are written at once (a copy that is killed has told what it stored);
// else they wait in out until the caller writes them.
// join, when given, is the open's join step (the copy takes its place among the connected copies).
int runCopy(const QString& connectString, int saves, int copy, int seeded, QTextStream& out,
            const std::function<void()>& ready = {}, bool flushEach = true,
            const DbConnection::JoinStep& join = {});

// The history note of a copy's save number n.
QString noteOf(int copy, int n);

// The values of a copy's save number n: a new incident (ticketId 0) or a change of ticketId, without the
// row as read that a change starts from.
IncidentChange saveOf(qint64 ticketId, int copy, int n);

} // namespace IncidentSaves
