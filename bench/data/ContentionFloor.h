#pragma once

// The yardstick of the contention bench: one copy doing only the statements of an incident save, through
// the engines' own C clients, in the fewest round trips the engine allows, waiting in strict arrival order
// (SQLite: a ticket lock file like the writers' queue, waited on without a time limit; MariaDB: the
// program's keyed block, whose history key is drawn under SELECT ... FOR UPDATE, with the write's mark,
// run by the server in one go). Same saves, same schema, same journal, synchronous, busy wait, collation,
// isolation, lock wait and time-outs as the program. A save it cannot make the way the program does ends
// the copy with the error: such a floor measures nothing. Otherwise it does the save as fast as it can be
// done: its statements prepared once, their values bound before its turn among the writers, and the
// processor given up on leaving the turn as the program's queue does.

#include <QString>
#include <cstdio>
#include <ctime>
#include <functional>

namespace ContentionFloor {

// The processor time this copy has used, in microseconds: what its saves cost it, waits left out.
inline long long processorUs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (long long)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
}

// target: the database file (SQLite) or the database on the test server (MariaDB, reached through the
// test server's variables); rollbackJournal: the file in the rollback journal instead of the write-ahead
// log. Writes the lines IncidentSaves::runCopy writes ("new", "change", "refused"), then its span on the
// wall clock ("span <from> <to>") and the processor time it used meanwhile ("processor <us>").
int runCopy(bool server, const QString& target, bool rollbackJournal, int saves, int copy, int seeded,
            FILE* out, const std::function<void()>& ready);

} // namespace ContentionFloor
