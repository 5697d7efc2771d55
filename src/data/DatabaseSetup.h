#pragma once

#include "data/DbConnection.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

// Creating the program's databases from the scripts of db/ (compiled in under :/db/): the control
// database (always SQLite), the main database on SQLite or MariaDB, the demo data. Every function
// refuses to touch an existing database and throws AppError with a message fit for the user; a failed
// creation leaves nothing behind.
namespace DatabaseSetup {

// Layout of the control database's settings row.
enum class SettingsLayout {
    Scrambled, // table INI: values by position, scrambled
    Plain,     // table INIFile: values by column name
};

struct ControlOptions
{
    SettingsLayout layout = SettingsLayout::Scrambled;
    int providerIndex = -1; // ProviderIndex of the stored main connection; -1: none stored
    QString dbConnect;      // the stored main connection string
};

// Driver name of provider 5, as the control database lists it.
inline constexpr char kMySqlDriverName[] = "MySQL ODBC 3.51 Driver";
// File name of the main file database.
inline constexpr char kMainDatabaseFile[] = "MarvolanDB.mdb";

// Stored connection strings (provider 2, provider 5). Values holding ";" are quoted ("..." resp. {...}).
QString sqliteConnectString(const QString& path);
QString mysqlConnectString(const QString& host, int port, const QString& database, const QString& user,
                           const QString& password);

// A database on a MariaDB/MySQL server and the account the program connects with.
struct ServerDatabase
{
    QString host;
    int port = 3306;
    QString database;
    QString user;
    QString password;
    // The server item of the stored connection: the port rides in it as host:port.
    QString server() const;
};

// The program's version in the normal form major.MM.NNNN.
QString programVersion();

// Creates the control database file (mode 0600) with its settings row, every db/control/*.sql in name
// order, and nothing when the file exists already (AppError).
void createControlDatabase(const QString& path, const ControlOptions& options = {});

// Creates the main database named by a stored connection string: a new SQLite file (refused when the
// file exists) or a MariaDB database (refused when it holds tables, or when the server does not run with
// lower_case_table_names=1). Tables, code tables and the INIFile row of programName (default: the
// executable's name) with the program's version.
void createMainDatabase(const QString& connectString, const QString& programName = {});

// Adds the demo data to a freshly created main database; every demo user gets a hash of the given
// password. Returns the demo's user names.
QStringList loadDemoData(QSqlDatabase db, const QString& adminPassword);
QStringList loadDemoData(const QString& connectString, const QString& adminPassword);
inline QStringList loadDemoData(const DbConnectionPtr& conn, const QString& adminPassword)
{
    return loadDemoData(conn->database(), adminPassword);
}

// A small project database to import (db/project, db/project-demo): a new SQLite file, readable by its
// owner only since it keeps its users' passwords as typed; every user gets the given password. Refused
// when the file exists. Returns the user names.
QStringList createProjectDatabase(const QString& path, const QString& usersPassword);

// Adds an administrator account (user type 2) to a main database.
void addAdministrator(const QString& connectString, const QString& userName, const QString& password);

// The demo in a program directory: <dir>/<exeName>.CFG holding the demo connection and
// <dir>/MarvolanDB.mdb with the demo data, both created only when both are missing.
enum class DemoState { Created, AlreadyPresent };
DemoState setUpDemo(const QString& dir, const QString& exeName, const QString& adminPassword);
// True when the demo would need creating (neither file is there). Throws when only one of the two is,
// unless it is a control database pointed at a server database.
bool demoNeedsCreating(const QString& dir, const QString& exeName);

// A program directory whose control database (<dir>/<exeName>.CFG) can be written: an existing, writable
// folder, and a control database there that reads as one when present. Throws AppError otherwise.
void checkProgramDirectory(const QString& dir, const QString& exeName);
// Points a program directory at a server database: its control database, created (0600, with its tables
// and rows) when missing, gets the provider 5 connection in the form the program stores after a
// successful Make Connection. Returns the control database's path.
QString pointProgramDirectory(const QString& dir, const QString& exeName, const ServerDatabase& target);
// Points the control database of dir at a database reached through an ODBC data source (a "DSN=..."
// string): refused unless the string opens a database that holds the program's tables. Returns the
// control database's path.
QString pointProgramDirectoryAtSource(const QString& dir, const QString& exeName,
                                      const QString& connectString);
// Connects to a server database and checks that it holds the program's tables (AppError otherwise).
void checkServerDatabase(const ServerDatabase& target);
// Moves an existing database file to the program's text order, also one whose move was refused before
// for its rows (once the names it took as one were told apart); returns what was done, throws with the
// reason when the move is refused again.
QString moveTextOrder(const QString& file);
// Test seam for checkProgramDirectory: access(2) on a path with a mode; 0 or an errno value.
using AccessCheck = std::function<int(const QString& path, int mode)>;
void setAccessCheck(AccessCheck check);

// Runs one script of db/ (":/db/..." or a file path) on an open database; returns the statements run.
int runScript(QSqlDatabase db, const QString& scriptPath);
// Splits a script into its statements (comments dropped, ";" inside quotes kept).
QStringList splitStatements(const QString& script);
// The scripts of a folder under db/, in name order.
QStringList scriptsIn(const QString& folder);

} // namespace DatabaseSetup
