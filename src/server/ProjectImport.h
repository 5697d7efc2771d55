#pragma once

#include "data/DbConnection.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

// Import of project records: the contents of ten tables of the main database replaced by the rows of a
// project database, then the employees rebuilt from its users. A project database is an SQLite file
// holding the source tables in the main database's value forms (Project.mdb by default).
namespace ProjectImport {

// One table of the import, in import order: source table, target table.
struct TableMap
{
    QString source;
    QString target;
};
const QList<TableMap>& tables();

// The default file name of a project database.
inline constexpr char kDefaultFileName[] = "Project.mdb";

// First and last name of a user's Name: split at the first blank of the name without its outer blanks;
// no blank gives an empty first name and the whole name as last name.
struct SplitName
{
    QString first;
    QString last;
};
SplitName splitName(const QString& name);

// The connection string of a project database: the file opened read-only, its path and password quoted
// where they hold ";" so that they cannot add items (a file database has no password: it has no effect).
QString sourceConnectString(const QString& path, const QString& password);

// Opens a project database by its path with the password. Throws AppError: 3031 when the password is
// refused, 3044 when the file cannot be opened or is no database.
using SourceOpener = std::function<DbConnectionPtr(const QString& path, const QString& password)>;
DbConnectionPtr openSource(const QString& path, const QString& password);
// Test seam: replaces the opener (an empty one puts the file opener back).
void setSourceOpener(SourceOpener opener);

// Errors that say the source refused its password.
bool isPasswordRefused(int errorNumber);
inline constexpr int InvalidPassword = 3031;

// Shows how far the import is (a short text for the window's status bar).
using Progress = std::function<void(const QString&)>;

// Replaces the ten tables and the employees of target by the source's rows, as one write transaction:
// any error rolls everything back and is thrown, a value that does not fit its column included. Passwords
// arrive hashed; a stored hash beyond the program's limits is dropped. Between rows the window is
// repainted (typed input waits) and progress is told. Returns the users left without a password.
int copyAll(DbConnection& source, DbConnection& target, const Progress& progress = {});

// The whole import behind the window's Save: the question, the source opened (asking for its password
// while it is refused), the copy into the shared main connection, the closing notice. status shows a text
// in the window's status bar, progress how far the import is. The closing notice says how many users need
// a new password. Returns true when the import ran; any database error is reported as unexpected
// ("rtnUpdate"), after the main database was rolled back.
bool rtnUpdate(const QString& path, const std::function<void(const QString&)>& status,
               const Progress& progress = {});

void reset();
} // namespace ProjectImport
