#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// A user's password in a window's masked box. The stored value is a hash (or, until its next login, the
// old scrambled form), so the box never shows it: it shows a fixed placeholder when a password is
// stored, which fills the box for the required-field rule, and only text the user put into the box is
// hashed and written.
namespace StoredPassword {

// The placeholder of a stored password.
QString placeholder();
// What the box shows for the column's value: the placeholder, or "" when no password is stored.
QString shownFor(const QVariant& stored);
// The value to write for a box that shows boxText after showing shown; edited: the user typed into it.
// std::nullopt: the box was left alone and the stored value stays. A changed box is trimmed of
// blanks and hashed; a box left empty writes Null.
std::optional<QVariant> toStore(const QString& boxText, const QString& shown, bool edited);

} // namespace StoredPassword
