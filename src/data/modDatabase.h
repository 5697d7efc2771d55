#pragma once

#include "data/DbConnection.h"

#include <QString>

// The main database connection and what is known of it.
extern DbConnectionPtr gcnDatabase; // the one shared connection to the main database
extern QString gstrDBConnect;       // its stored connection string
extern int glngProviderIndex;       // ProviderIndex of the main connection; -1 while none is stored
extern QString gstrDBVersion;       // the main database's version text

namespace modDatabase {
void reset();
}
