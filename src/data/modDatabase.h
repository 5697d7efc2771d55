#pragma once

#include "data/DbConnection.h"
#include "data/Recordset.h"

#include <QString>
#include <functional>
#include <memory>

// The main database connection and what is known of it.
extern DbConnectionPtr gcnDatabase; // the one shared connection to the main database
extern QString gstrDBConnect;       // its stored connection string
extern int glngProviderIndex;       // ProviderIndex of the main connection; -1 while none is stored
extern QString gstrDBVersion;       // the main database's version text
extern QString gstrDBLocation;      // folder of a local database ("/" at the end), else the data source
extern QString gstrNetworkDir;      // folder of a database on a network file system, or the server
                                    // installation's shared folder on a server database
extern QString gstrSourceDir;       // the setup medium's folder (server installation)

// The record windows' recordsets: replaced by new, closed ones at every open of the main database, so
// whatever a window had open on the previous connection is dropped.
extern std::shared_ptr<Recordset> grsTickets;
extern std::shared_ptr<Recordset> grsStatus;
extern std::shared_ptr<Recordset> grsUserNames;
extern std::shared_ptr<Recordset> grsEmployees;
extern std::shared_ptr<Recordset> grsDepartments;
extern std::shared_ptr<Recordset> grsRequestType;
extern std::shared_ptr<Recordset> grsSpecialNumbers;
extern std::shared_ptr<Recordset> grsProducts;
extern std::shared_ptr<Recordset> grsReleases;
extern std::shared_ptr<Recordset> grsPOs;
extern std::shared_ptr<Recordset> grsContacts;

// ProviderIndex values (DataProviders.ID).
namespace ProviderIndex {
constexpr int Jet351 = 1;
constexpr int Jet40 = 2;
constexpr int SqlServer = 3;
constexpr int Oracle = 4;
constexpr int MySQL = 5;
} // namespace ProviderIndex

// The stored connection string of a provider, in the stored format; values that could be read as more
// than one item are quoted. providerName is the driver name of provider 5. Empty for unknown providers.
QString ConnectionString(int provider, const QString& dataSource, const QString& password,
                         const QString& server, const QString& loginId, const QString& providerName);

// Builds, stores (settings group 1) and opens the connection. 0 when open, else the error number.
// For provider 4 the data source is handed back holding the server name.
int BuildConnection(int provider, QString& dataSource, QString& password, QString& server, QString& loginId);
// Opens gstrDBConnect as the main connection. 0 when open; on failure asks retry/exit (Cancel ends the
// program) and returns the error number.
int OpenMainDatabase();
// Closes the main connection and the list-fill connection and gives up this copy's roster entry; never
// fails.
void CloseMainDatabase();
// Reads INIFile.Version into gstrDBVersion and sets the database labels; ignores every error.
void ReadMainDatabaseInfo();
// DataProviders.ProviderName of a provider; empty when there is none.
QString GetProviderName(int provider);
// The value of one item (key with its "=", any case) of a connection string; quoted values unquoted.
QString ParseDBConnect(const QString& connect, const QString& key);
// The start-up loop: returns only with the main database open.
void rtnOpenNetworkDatabase();
// Stores the current connection, derives the locations, sets the labels and the per-user settings.
void SaveINIValues();
// Writes ADIR, DDIR, NDIR (unless withNetworkDir is false) and SDIR under the application's section where
// they changed.
void WriteRegistryKeys(const QString& appName, const QString& section, bool withNetworkDir = true);

namespace modDatabase {

// What the windows side installs (the main window's labels, the selection window).
struct Hooks
{
    // Sets the caption of the main window's lblDatabase(index); creates and loads the main window.
    std::function<void(int index, const QString& caption)> setDatabaseLabel;
    // Shows the database selection window modally.
    std::function<void()> showDatabaseWindow;
};
Hooks& hooks();

// The last captions given to lblDatabase(0) and lblDatabase(1).
QString databaseLabel(int index);
void setDatabaseLabel(int index, const QString& caption);

// The password item of a stored connection string of a provider, and the string with another password
// (empty: none); a string of an unknown provider comes back as it is.
QString connectionPassword(int provider, const QString& connect);
QString withConnectionPassword(int provider, const QString& connect, const QString& password);

// What the main window's second database label shows: the data source of a file database, or the
// database and its server ("marvolan on db.example.com:3306", "marvolan on data source Helpdesk").
QString locationCaption(const QString& connect);

// The database file of a file-database connection string (providers 1 and 2, or a DSN-less SQLite
// string); empty for a server connection.
QString databaseFile(const QString& connect);

// Writes this session's row (machine, user, process) into the server database's ConnectedCopies table, so
// that the connected-users list tells copies apart; a failure is logged and changes nothing else. The row is
// written again each time the connection is made again.
void joinServerRoster(DbConnection& conn);

// The type of the file system that holds the open file fd, by fstatfs (links and bind mounts resolved):
// "ext4" (ext2 to ext4), "xfs", "btrfs", "f2fs", "zfs", "tmpfs", "overlay", "fuse", "nfs", "cifs"...,
// else the type's number in hex. realPath is the file's real path, which the test seam is asked with.
QString fileSystemType(int fd, const QString& realPath);
// The name fileSystemType gives to the type number fstatfs reports; an unknown number in hex.
QString fileSystemTypeName(quint64 magic);
// True only for the types known to be a disk of this machine; every FUSE and unknown type is a share.
bool isLocalFileSystemType(const QString& type);
// True where the locks a copy takes reach every other copy of the file: a local disk, NFS and SMB. On a
// FUSE or unknown file system a copy cannot trust that another copy's locks reach it.
bool locksReachEveryCopy(const QString& type);
// True when the path lies on a file system not known to be local: the file itself (its links followed),
// else the nearest folder above it that exists.
bool isOnNetworkFileSystem(const QString& path);
// Test seam: the type of the file system a real path lies on, standing for fstatfs (an empty answer:
// fstatfs's own). Tests give the shares they plant this way.
using FileSystemTypeOf = std::function<QString(const QString& realPath)>;
void setFileSystemType(FileSystemTypeOf typeOf);
// True when the file lies in the folder the installation records for updates (INIFile's UpdateAppDir):
// that folder is shared wherever the file is opened from, the machine that holds it included. The folders
// are compared by device and inode, whatever path reaches them; a recorded folder that cannot be looked at
// here counts as the file's (none recorded: false).
bool isInUpdateFolder(const QString& file, const QString& updateFolder);

// Test seam: checks that the database file may be opened for reading and writing; returns 0 or errno.
using AccessCheck = std::function<int(const QString& path)>;
void setAccessCheck(AccessCheck check);

// True when this installation can open databases of the provider (1, 2 SQLite files; 5 MariaDB/MySQL).
bool providerSupported(int provider);

// The SQL dialect of gstrDBConnect (SetSQLGlobals).
void setDialect();
// Settings group 1: the provider and the connection string into the settings row.
void saveConnectionSettings(int provider, const QString& connect);

void reset();
} // namespace modDatabase
