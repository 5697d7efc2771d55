#pragma once

#include <QString>
#include <QStringList>

// The companions of a database (its write-ahead log, shared-memory index, rollback journal, writers'
// queue) that an earlier version's updater copied into the program folder with a share's files. Opened
// over the copy's own database, SQLite would replay another database's log into it.
class CarriedCompanions
{
public:
    // At the program's start, holding the folder's single-instance lock and before any database is
    // opened: every companion UpdApp.log lists as copied in since the last start is renamed aside, logged
    // and told. One that cannot be moved aside ends the program before a database is opened over it.
    static void moveAside(const QString& folder);
};
