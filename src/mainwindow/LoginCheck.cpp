/*
 * Checks a typed name and password against every UserNames row whose UserType is above 0. The name
 * is compared without regard to letter case, and the password is checked in code, against either a
 * hash or the scrambled form. The login succeeds only when exactly one row matches. The columns of
 * that row fill a LoggedInUser, which becomes the logged-in user, and its MgrID selects
 * gintUnassignedID. A password still stored in the scrambled form is hashed again on that
 * successful login.
 */
#include "mainwindow/LoginCheck.h"

#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "common/ScrambleText.h"
#include "common/modUser.h"

#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// A column the result set lacks gives an invalid QVariant, which the converters below treat as
// null, giving 0 or empty text instead of failing.
QVariant column(const QSqlQuery& q, const char* name)
{
    const int i = q.record().indexOf(QLatin1String(name));
    return i < 0 ? QVariant() : q.value(i);
}

// NULL gives 0, and a value that is not numeric also converts to 0.
long toLong(const QVariant& v)
{
    return v.isNull() ? 0 : static_cast<long>(v.toLongLong());
}
int toInt(const QVariant& v)
{
    return v.isNull() ? 0 : v.toInt();
}
QString toText(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// A row whose name and password both matched. legacyPassword marks a stored value in the scrambled
// form, which is rehashed only if this row turns out to be the single match.
struct Candidate
{
    LoggedInUser user;
    bool legacyPassword = false;
};

// An empty stored password never matches, so a row without one cannot log in. A stored hash is
// verified; any other value is compared with the typed text after scrambling. legacy is set to
// true on that second path, whether or not the password matched.
bool passwordMatches(const QString& typed, const QString& stored, bool* legacy)
{
    *legacy = false;
    if (stored.isEmpty())
        return false;
    if (PasswordHash::isPasswordHash(stored))
        return PasswordHash::verifyPassword(typed, stored);
    *legacy = true;
    return ScrambleText(typed, ScrambleMode::Scramble, ScrambleTable::Passwords) == stored;
}

// Replaces an old scrambled password by its hash. A failure leaves the old form for the next login and
// does not refuse a user who typed the right password.
void upgradePassword(const DbConnectionPtr& connection, long id, const QString& typed)
{
    try {
        connection->execute("UPDATE UserNames SET Password = ? WHERE ID = ?",
                            {PasswordHash::hashPassword(typed), static_cast<qlonglong>(id)});
    } catch (const AppError& e) {
        WriteLog("ValidateLogin: stored password of user " + QString::number(id) +
                 " not replaced by a hash (" + QString::number(e.number) + " " + e.text + ")");
    }
}

} // namespace

LoginCheck::Result LoginCheck::ValidateLogin(const DbConnectionPtr& connection, const QString& userName,
                                             const QString& password)
{
    // Both typed fields are checked before the connection, so empty input is reported even when no
    // database is open.
    if (userName.isEmpty())
        return Result::NameRequired;
    if (password.isEmpty())
        return Result::PasswordRequired;
    if (!connection || !connection->isOpen())
        throw AppError(ErrNo::ObjectClosed, "The main database is not open");

    // The name is compared here rather than in SQL so that letters outside ASCII match whatever their
    // case on every engine, and the password never enters a query.
    QSqlQuery q = connection->query("SELECT * FROM UserNames WHERE UserType > 0");
    QList<Candidate> matches;
    // Every row is read instead of stopping at the first hit, so two rows with the same name and
    // password are both counted.
    while (q.next()) {
        const QVariant name = column(q, "UserName");
        // Rows with a NULL name are skipped. Example: the typed "admin" or "ADMIN" both match a
        // stored "Admin".
        if (name.isNull() || name.toString().compare(userName, Qt::CaseInsensitive) != 0)
            continue;
        Candidate c;
        if (!passwordMatches(password, toText(column(q, "Password")), &c.legacyPassword))
            continue;
        c.user.id = toLong(column(q, "ID"));
        c.user.departmentNo = toInt(column(q, "DepartmentNo"));
        c.user.userName = name.toString();
        c.user.fullName = modUser::fullName(column(q, "FirstName"), column(q, "LastName"));
        c.user.userType = toInt(column(q, "UserType"));
        c.user.ext = toText(column(q, "Ext"));
        c.user.manager = toInt(column(q, "Manager"));
        c.user.mgrId = toLong(column(q, "MgrID"));
        matches.append(c);
    }
    // A read error throws instead of letting a decision rest on the rows read so far.
    if (q.lastError().isValid())
        throw AppError(ErrNo::Generic, q.lastError().text());
    q.finish();

    if (matches.isEmpty())
        return Result::NoMatch;
    // When several rows match, none is picked: nobody is logged in and nothing is written.
    if (matches.size() != 1)
        return Result::NotUnique;

    const Candidate& c = matches.first();
    // The rehash comes after the uniqueness check, so a login with more than one match leaves
    // every stored password untouched.
    if (c.legacyPassword)
        upgradePassword(connection, c.user.id, password);
    modUser::setLoggedInUser(c.user);
    // The lookup uses the new user's MgrID; it gives 0 when that group has no placeholder user.
    gintUnassignedID = UnassignedID(connection, c.user.mgrId);
    return Result::LoggedIn;
}

int LoginCheck::UnassignedID(const DbConnectionPtr& connection, long managerGroup)
{
    // The name range is compared as text in the engine's own ordering, and the manager group is
    // passed as a bound parameter.
    const QVariant id = connection->scalar("SELECT ID FROM UserNames"
                                           " WHERE UserName >= 'UNASSIGNED0' "
                                           " AND UserName <= 'UNASSIGNED9' "
                                           " AND MgrID = ?",
                                           {static_cast<qlonglong>(managerGroup)});
    // When there is no row or the ID is NULL, the result is 0.
    return id.isValid() && !id.isNull() ? id.toInt() : 0;
}
