#pragma once

// The yardstick of the contention bench: one copy doing only the statements of an incident save, through
// the engines' own C clients, waiting in strict arrival order (SQLite: the same ticket lock file as the
// writers' queue, waited on without a time limit; MariaDB: the history key drawn under SELECT ... FOR
// UPDATE). Same saves, same schema, same journal, synchronous and isolation settings as the program.

#include <QString>
#include <cstdio>
#include <functional>

namespace ContentionFloor {

// target: the database file (SQLite) or the database on the test server (MariaDB, reached through the
// test server's variables). Writes the lines IncidentSaves::runCopy writes ("new", "change", "refused").
int runCopy(bool server, const QString& target, int saves, int copy, int seeded, FILE* out,
            const std::function<void()>& ready);

} // namespace ContentionFloor
