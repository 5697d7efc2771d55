#pragma once

#include "data/DbConnection.h"

// The control database (<exe>.CFG in the program directory, an SQLite file): settings row, providers,
// field rules, report catalogue.
extern DbConnectionPtr gdbControl;

namespace modOpenControlDB {
void reset();
}
