#pragma once

#include "data/DbConnection.h"

#include <QString>

// The check of a typed login name and password against UserNames. Passwords are stored as libsodium
// hashes and compared in code, never in SQL; a stored value that is no hash is the old scrambled form,
// accepted once and replaced by a hash at that login. Names match whatever their letter case.
namespace LoginCheck {

enum class Result {
    NameRequired,     // nothing typed as the name
    PasswordRequired, // nothing typed as the password
    NoMatch,          // no user of a type above 0 with that name and password
    NotUnique,        // more than one row matched: nobody is logged in, no failure is counted
    LoggedIn,         // the user's globals are set
};

// On LoggedIn the logged-in user's globals are replaced as a whole and gintUnassignedID is looked up.
// Database errors come out as AppError.
Result ValidateLogin(const DbConnectionPtr& connection, const QString& userName, const QString& password);

// The ID of the UNASSIGNED0..UNASSIGNED9 placeholder user of a manager group; 0 when there is none.
int UnassignedID(const DbConnectionPtr& connection, long managerGroup);

} // namespace LoginCheck
