#pragma once

#include <QString>

// The end of a server installation run: the database of the server installation records the server
// directory as the installation's folder (a file database before the program first opens it, so that it
// is opened in the rollback journal), the main connection points at it and is stored, and a copy of the
// control database goes to the server directory (its connection without the password, which each client
// types once), then the local one is reopened.
// 0 on success, -1 when the new connection does not open. Unexpected errors end the program.
int UpdateControlDB(const QString& serverDirectory);

// Where the control database's copy goes: the server directory, the program's name and the extension of
// the control database file.
QString ControlDatabaseCopyName(const QString& serverDirectory);
