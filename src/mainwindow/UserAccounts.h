#pragma once

#include "data/DbConnection.h"
#include "framework/RecordDeclaration.h"

#include <QString>
#include <QVariant>

// The user maintenance window and the own-information window over UserNames: their declarations and the
// rules of the columns they build themselves.
namespace UserAccounts {

// Administrators' window over every user, in last-name order.
RecordDeclaration users();
// The logged-in user's own row (bound by its ID).
RecordDeclaration ownInformation(qlonglong userId);

// The Name column: the trimmed first name, one blank, the trimmed last name.
QString fullName(const QString& firstName, const QString& lastName);

// True when a user other than exceptId (invalid: any user) holds the login name, whatever the letter
// case. Compared here rather than by the database's collation, which folds the case of ASCII letters only.
bool nameHeldByAnother(const DbConnectionPtr& connection, const QString& userName, const QVariant& exceptId);

// The save's refusal of a login name another user holds.
constexpr int kDuplicateUser = 32101;
// "This User already exists in the database." and "Update Canceled." on two lines.
QString duplicateUserMessage();

} // namespace UserAccounts
