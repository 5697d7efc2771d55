/*
 * Builds the record-window declarations of four code tables, each returned by value as a fresh
 * RecordDeclaration. A declaration ties each column to its control with a show style and a write
 * rule. It also names the view query, table, key column and key rule, and sets printing,
 * upper-casing, focus and hints. print chooses between printing the window's own report and
 * opening the report menu under the given name.
 */
#include "maintenance/CodeTableWindows.h"

#include "reports/modReports.h"

namespace CodeTableWindows {

namespace {
using Show = RecordField::Show;
using Write = RecordField::Write;
using KeyRule = RecordDeclaration::KeyRule;
using PrintRoute = RecordDeclaration::PrintRoute;

// New, Modify, Save, Cancel, Delete, Print, the moves and Return.
constexpr int kWithDelete = 0x6EA8;
// Used only by statusCodes; the other three windows take kWithDelete.
constexpr int kWithoutDelete = 0x6CA8;
} // namespace

RecordDeclaration closeCodes()
{
    RecordDeclaration d;
    d.screenName = "Update Close Codes Screen";
    d.toolbarMask = kWithDelete;
    d.viewSql = "SELECT * FROM ClosedCodes ORDER BY Description";
    d.table = "ClosedCodes";
    d.keyColumn = "Code";
    d.keyRule = KeyRule::Generated;
    d.keyControl = "txtCode";
    d.keyDescription = "Close Code";
    // The key is Write::None, so its value comes from the Generated rule rather than from txtCode;
    // the description is trimmed before it is written.
    d.fields = {{"Code", "txtCode", Show::Text, Write::None},
                {"Description", "txtDescription", Show::Text, Write::Trimmed}};
    // Close codes set no report number, so print opens the report menu for them.
    d.print = PrintRoute::ReportMenu;
    // Only this window sets reloadAfterDelete; the others keep the declaration's default.
    d.reloadAfterDelete = true;
    d.upperCaseOnLeave = {"txtDescription"};
    d.newFocus = d.modifyFocus = "txtDescription";
    d.focusHints = {{"txtDescription", "Enter the Close Code Description"}};
    return d;
}

RecordDeclaration requestTypes()
{
    RecordDeclaration d;
    d.screenName = "Update Request Type Screen";
    d.toolbarMask = kWithDelete;
    d.viewSql = "SELECT * FROM RequestType ORDER BY Description;";
    d.table = "RequestType";
    d.keyColumn = "Type";
    d.keyRule = KeyRule::Generated;
    d.keyControl = "txtType";
    d.keyDescription = "Type Code";
    // DateOfLastUpdate is Write::Now: the stamp is set at write time, and txtUpdate only shows it
    // as a date.
    d.fields = {{"Type", "txtType", Show::Text, Write::None},
                {"Description", "txtDescription", Show::Text, Write::Trimmed},
                {"DateOfLastUpdate", "txtUpdate", Show::Date, Write::Now}};
    d.print = PrintRoute::Report;
    d.reportNumber = 12;
    d.reportName = "Request Type Report";
    d.upperCaseOnLeave = {"txtDescription"};
    d.newFocus = d.modifyFocus = "txtDescription";
    d.focusHints = {{"txtDescription", "Enter the Request Type Description"}};
    return d;
}

RecordDeclaration statusCodes()
{
    RecordDeclaration d;
    d.screenName = "Status Code Maintenance Screen";
    d.toolbarMask = kWithoutDelete;
    d.viewSql = "SELECT * FROM Status ORDER BY Description;";
    d.table = "Status";
    d.keyColumn = "StatusCode";
    d.keyRule = KeyRule::GeneratedShown;
    d.keyControl = "txtStatusCode";
    d.keyDescription = "Status Code";
    // Both check boxes use Write::Checked, so their state rather than any text is what gets
    // stored.
    d.fields = {{"StatusCode", "txtStatusCode", Show::Text, Write::None},
                {"Description", "txtDescription", Show::Text, Write::Trimmed},
                {"IsClosedCode", "chkType", Show::Check, Write::Checked},
                {"DateOfLastUpdate", "txtUpdate", Show::Date, Write::Now},
                {"IsInactive", "chkInactive", Show::Check, Write::Checked}};
    d.print = PrintRoute::Report;
    d.reportNumber = 8;
    d.reportName = "Status Code Report";
    d.noRecordsNotice = true;
    d.newFocus = "txtDescription";
    // A new status starts at the description, while Modify skips it and starts at chkType.
    d.modifyFocus = "chkType";
    d.focusHints = {{"txtDescription", "Please enter Status Code Description"},
                    {"chkType", "Check box if this is a CLOSED code"},
                    {"chkInactive", "Check box if this code is no longer in use"}};
    return d;
}

RecordDeclaration departments()
{
    RecordDeclaration d;
    d.screenName = "Update Department Screen";
    d.toolbarMask = kWithDelete;
    d.viewSql = "SELECT * FROM Departments ORDER BY DepartmentNo;";
    d.table = "Departments";
    d.keyColumn = "DepartmentNo";
    // WindowOwn leaves the key to the window; the hint's 'NEW' is the word that
    // DepartmentNumber::isNewWord accepts in any case.
    d.keyRule = KeyRule::WindowOwn;
    d.keyControl = "txtDepartmentNo";
    d.keyDescription = "Department Number";
    // Dept is written AsTyped, so spaces kept in the short name are stored, unlike the trimmed
    // Department.
    d.fields = {{"DepartmentNo", "txtDepartmentNo", Show::Text, Write::None},
                {"Department", "txtDepartment", Show::Text, Write::Trimmed},
                {"Dept", "txtDeptShort", Show::Text, Write::AsTyped},
                {"DateOfLastUpdate", "txtUpdate", Show::Date, Write::Now},
                {"IsInactive", "chkInactive", Show::Check, Write::Checked}};
    d.print = PrintRoute::Report;
    d.reportNumber = 9;
    d.reportName = "Department Report";
    d.upperCaseOnLeave = {"txtDepartment"};
    d.newFocus = "txtDepartmentNo";
    d.modifyFocus = "txtDepartment";
    d.focusHints = {{"txtDepartmentNo", "Enter the Department Number or 'NEW' to auto-generate a number"},
                    {"txtDepartment", "Enter the Department Name"},
                    {"txtDeptShort", "Please enter the Short Department Name (for phone lists)"}};
    return d;
}

void print(const RecordDeclaration& window, const QString& windowName)
{
    // Only Report routes read reportNumber and reportName; closeCodes is routed to ReportMenu, so
    // for it this branch opens the menu under windowName.
    if (window.print == PrintRoute::Report)
        PrintReports(window.reportNumber, window.reportName, 0);
    else
        ShowReportMenu(windowName);
}

} // namespace CodeTableWindows
