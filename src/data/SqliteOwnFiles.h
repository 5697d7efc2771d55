#pragma once

#include <QString>

class DatabaseFolder;
struct sqlite3_file;

// SQLite's file layer for every connection of the process: SQLite reaches only a database's own files.
// Each database file is opened through a handle of its folder, kept while the file is open; its journal,
// log and log index are opened through that handle, never through a link, never blocking, and only as
// regular files of one name. Nothing is deleted or looked at but those companions, and a leftover journal
// that names a super-journal (one file of a transaction across several databases, which the program never
// writes) is refused instead of played back: its recovery would open and delete the file it names.
// SQLite's own locks stay as they are.
namespace SqliteOwnFiles {

// Makes the layer SQLite's default for every connection opened from then on, the Qt driver's included.
// Called before a connection is opened; any later call does nothing.
void install();
// Why the layer last refused a file on this thread, naming it; empty when it refused none since the last
// call. SQLite reports such a refusal as a file it could not open.
QString takeRefusal();
// Takes the log's shared index away from a database file opened through the layer, so that SQLite can no
// longer open the write-ahead log on it: a statement that meets the file in the log fails ("unable to
// open") instead of following it there. Only for a file whose connection has no log open (its journal
// mode is not WAL). False for a file the layer did not open.
bool withoutLog(sqlite3_file* file);

// The folder the connection about to be opened on this thread checked its database in, or null once it
// is open: the database SQLite opens by the folder's path is reached through the folder's handle and must
// be the file found there. A path that leads to another file than the one already open under it (its
// folder moved away and made again while the copy runs) is refused by name, as is a file swapped in since
// the check.
void expect(const DatabaseFolder* folder);

// Why `path` is not opened as a database, naming it; empty when it may be. A file named as the journal,
// log, log index, roster or writers' queue of a database that is open or lies beside it is one of that
// database's files: opened and closed as a database of its own it would drop the locks the database's
// connections hold on it. SQLite's opens through the layer are refused the same way.
QString companionRefusal(const QString& path);

} // namespace SqliteOwnFiles
