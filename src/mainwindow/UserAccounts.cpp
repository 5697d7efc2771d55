/*
 * Builds the two record-window declarations over the UserNames table, and the helpers for the
 * columns those windows fill in themselves. users declares the administrators' view of every row,
 * with a generated key that is shown. ownInformation binds one row by its ID and declares its key
 * as the window's own, so no rows are added there. fullName forms the Name column.
 * nameHeldByAnother, kDuplicateUser and duplicateUserMessage let a save refuse a login name that
 * another row already holds.
 */
#include "mainwindow/UserAccounts.h"

#include "common/CommonUtilities.h"
#include "data/modSQL.h"

#include <QSqlError>
#include <QSqlQuery>

namespace UserAccounts {

namespace {
using Show = RecordField::Show;
using Write = RecordField::Write;
} // namespace

RecordDeclaration users()
{
    RecordDeclaration d;
    d.screenName = "Update Users Screen";
    d.toolbarMask = 0x6CA8; // New, Modify, Save, Cancel, Print, the moves and Return
    // Only this unbound view text goes through CleanSQL; the query with a bind in ownInformation
    // is used as written.
    d.viewSql = CleanSQL("SELECT * FROM UserNames ORDER BY LastName, FirstName");
    d.table = "UserNames";
    d.keyColumn = "ID";
    d.keyRule = RecordDeclaration::KeyRule::GeneratedShown;
    d.keyControl = "txtID";
    d.keyDescription = "User ID";
    // The lists, the password, Name and IsActive are the window's own.
    d.fields = {{"ID", "txtID", Show::Text, Write::None},
                {"UserName", "txtUserName", Show::Text, Write::AsTyped},
                {"FirstName", "txtFirstName", Show::Text, Write::Trimmed},
                {"LastName", "txtLastName", Show::Text, Write::Trimmed},
                {"Ext", "txtExt", Show::Text, Write::Trimmed},
                {"Email", "txtEmail", Show::Text, Write::AsTyped},
                {"DateOfLastUpdate", "txtUpdate", Show::Date, Write::Now}};
    d.print = RecordDeclaration::PrintRoute::ReportMenu;
    d.quietCancel = true;
    d.upperCaseOnLeave = {"txtUserName"};
    d.newFocus = "txtFirstName";
    // Modify puts the focus on cboType, which is not among the declared fields because the lists
    // are the window's own.
    d.modifyFocus = "cboType";
    d.focusHints = {{"txtID", "Please enter Employee Number or 'NEW' for automatic assignment"},
                    {"txtFirstName", "Please enter your First Name"},
                    {"txtLastName", "Please enter your Last Name"},
                    {"cboType", "Select the type of User"},
                    {"txtUserName", "Enter the User's Login ID"},
                    {"txtPassword", "Please enter your password"},
                    {"txtExt", "Please enter your Phone Extension (optional)"},
                    {"txtEmail", "Please enter your Email Address (optional)"}};
    return d;
}

RecordDeclaration ownInformation(qlonglong userId)
{
    RecordDeclaration d;
    d.screenName = "Update Password Screen";
    d.toolbarMask = 0x4C08; // Modify, Save, Cancel and Return
    d.viewSql = "SELECT UserName, Name, Password, Ext, DateOfLastUpdate FROM UserNames WHERE ID = ?";
    // The single bind fills the one ? placeholder, so the view yields at most the logged-in user's
    // row.
    d.viewBinds = {userId};
    d.table = "UserNames";
    d.keyColumn = "ID";
    d.keyRule = RecordDeclaration::KeyRule::WindowOwn; // no new rows here
    d.keyControl = "txtUserName";
    // The login name is shown, never written; the password and the extension are the window's own.
    d.fields = {{"UserName", "txtUserName", Show::Text, Write::None},
                {"Name", "txtName", Show::Text, Write::Trimmed},
                {"Ext", "txtExt", Show::Text, Write::None},
                {"DateOfLastUpdate", "txtUpdate", Show::Date, Write::Now}};
    d.print = RecordDeclaration::PrintRoute::ReportMenu;
    d.loadLocation = "frmPassword:Form_Load";
    d.loadFieldsLocation = "LoadFields";
    // The chained assignment gives New and Modify the same first field.
    d.newFocus = d.modifyFocus = "txtName";
    d.focusHints = {{"txtName", "Please enter your full name"},
                    {"txtPassword", "Please enter your password"},
                    {"txtExt", "Please enter your Phone Extension (optional)"}};
    return d;
}

QString fullName(const QString& firstName, const QString& lastName)
{
    // The two parts are trimmed but not checked for empty: " Ann " and "  Lee" give "Ann Lee",
    // while "Ann" and "" give "Ann " with a trailing blank.
    return TrimBlanks(firstName) + u' ' + TrimBlanks(lastName);
}

bool nameHeldByAnother(const DbConnectionPtr& connection, const QString& userName, const QVariant& exceptId)
{
    // Every row that has a login name is read and compared in code, so the work grows with the
    // size of the table.
    QSqlQuery q = connection->query("SELECT ID, UserName FROM UserNames WHERE UserName IS NOT NULL");
    bool held = false;
    // The loop condition checks held before it reads another row, so the scan stops at the first
    // match.
    while (!held && q.next()) {
        // Skipping the row being saved lets that row keep its own name; an invalid exceptId skips
        // no row.
        if (exceptId.isValid() && q.value(0).toLongLong() == exceptId.toLongLong())
            continue;
        // Qt's case-insensitive compare folds non-ASCII letters as well, so "ÉVA" and "éva" count
        // as the same name.
        held = q.value(1).toString().compare(userName, Qt::CaseInsensitive) == 0;
    }
    // A read error is raised as an AppError instead of being reported as "not held", so a failed
    // scan does not let a save go ahead.
    if (q.lastError().isValid())
        throw AppError(ErrNo::Generic, q.lastError().text());
    q.finish();
    return held;
}

QString duplicateUserMessage()
{
    return "This User already exists in the database.\nUpdate Canceled.";
}

} // namespace UserAccounts
