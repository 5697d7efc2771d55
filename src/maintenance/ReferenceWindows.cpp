/*
 * Declares the special numbers, purchase order and employee maintenance windows, and supplies the
 * hour and employee-number conversions and the employee notices those windows use. Special numbers
 * and purchase orders take the toolbar with Delete; employees take the one without it.
 * employeeNumberOf sorts typed text into a generate request, a typed number, an out-of-range
 * refusal or, for a rounded 0, the default result. The hour helpers read and print hours without
 * rounding.
 */
#include "maintenance/ReferenceWindows.h"

#include "common/NumberText.h"

#include <cmath>
#include <limits>

namespace ReferenceWindows {

namespace {
using Show = RecordField::Show;
using Write = RecordField::Write;
using KeyRule = RecordDeclaration::KeyRule;
using Match = FindOption::Match;

// New, Modify, Save, Cancel, Print, the moves, Find and Return; with or without Delete.
constexpr int kWithDelete = 0x6EB8;
// Only employees uses this mask.
constexpr int kWithoutDelete = 0x6CB8;
} // namespace

RecordDeclaration specialNumbers()
{
    RecordDeclaration d;
    d.screenName = "Special Numbers Maintenance";
    d.toolbarMask = kWithDelete;
    d.viewSql = "SELECT * FROM SpecialNumbers ORDER BY Type, Name;";
    d.table = "SpecialNumbers";
    d.keyRule = KeyRule::WindowOwn; // the table's own hidden key identifies a row; the window writes none
    // The kind of number (cboType) is the window's own: an entry of the list, or nothing written.
    d.fields = {{"Name", "txtName", Show::Text, Write::AsTyped},
                {"Ext", "txtPhone", Show::Text, Write::AsTyped},
                {"DateOfLastUpdate", "txtDateofLastUpdate", Show::Date, Write::Now}};
    // New starts at the type list, which has no field entry, and Modify starts at the phone box.
    d.newFocus = "cboType";
    d.modifyFocus = "txtPhone";
    d.focusHints = {{"cboType", "Please select the Type of Special Number"},
                    {"txtName", "Please enter the Location or Individual's Name"},
                    {"txtPhone", "Please enter the Extension or Phone Number"}};
    d.loadLocation = "frmSpecial:Form_Load";
    // Name is searched AtOrAfter, as are the find options of the other two windows.
    d.findOptions = {{"Search for Name/Location", "Name", Match::AtOrAfter}};
    d.toolbarKeepsBookmark = true;
    return d;
}

RecordDeclaration purchaseOrders()
{
    RecordDeclaration d;
    d.screenName = "Purchase Order Maintenance";
    d.toolbarMask = kWithDelete;
    d.viewSql = "SELECT * FROM POs ORDER BY ProjectNo, PONumber";
    d.table = "POs";
    d.keyColumn = "ID";
    d.keyRule = KeyRule::WindowOwn; // drawn from 100, never shown
    // The product (cboProduct) and the two hour counts are the window's own.
    d.fields = {{"PONumber", "txtPONumber", Show::Text, Write::AsTyped}};
    d.newFocus = "cboProduct";
    d.modifyFocus = "txtRemainingHours";
    d.focusHints = {{"cboProduct", "Please select the Product"},
                    {"txtPONumber", "Please enter the Purchase Order Number"},
                    {"txtHours", "Please enter the Total of Number of PO Hours (optional)"},
                    {"txtRemainingHours", "Please enter the Number of Hours Remaining on the PO"}};
    d.loadLocation = "frmPOs:Form_Load";
    d.findOptions = {{"Search for Purchase Order Number", "PONumber", Match::AtOrAfter}};
    d.toolbarKeepsBookmark = true;
    return d;
}

RecordDeclaration employees()
{
    RecordDeclaration d;
    d.screenName = "Employee Maintenance";
    d.toolbarMask = kWithoutDelete;
    d.viewSql = "SELECT * FROM Employees ORDER BY LastName, FirstName";
    d.table = "Employees";
    d.keyColumn = "EmployeeNo";
    d.keyRule = KeyRule::WindowOwn; // typed, or "NEW" for the next one from 100
    d.keyControl = "txtEmployeeNo";
    d.keyDescription = "Employee Number";
    // The department list and the four boxes written only when not empty are the window's own.
    d.fields = {{"LastName", "txtLastName", Show::Text, Write::Trimmed},
                {"FirstName", "txtFirstName", Show::Text, Write::Trimmed},
                {"EmployeeNo", "txtEmployeeNo", Show::Text, Write::None},
                {"Title", "txtTitle", Show::Text, Write::None},
                {"UserID", "txtUserID", Show::Text, Write::None},
                {"ComputerName", "txtComputerName", Show::Text, Write::None},
                {"Ext", "txtPhone", Show::Text, Write::None},
                {"Terminated", "chkTerminated", Show::Check, Write::Checked},
                {"Email", "txtEmail", Show::Text, Write::AsTyped},
                {"DateOfLastUpdate", "txtDateofLastUpdate", Show::Date, Write::Now}};
    // In the field list above, five fields carry Write::None: the key EmployeeNo and the four
    // boxes the comment there names as written only when not empty.
    d.newFocus = "txtEmployeeNo";
    d.modifyFocus = "txtLastName";
    d.focusHints = {
        {"txtEmployeeNo", "Please enter the Employee's Badge Number or 'NEW' to auto-generate a number"},
        {"txtLastName", "Please enter the Employee's Last Name"},
        {"txtFirstName", "Please enter the Employee's First Name"},
        {"cboDept", "Please select the Employee's Department"},
        {"txtTitle", "Please enter the Employee's Job Title (optional)"},
        {"txtPhone", "Please enter the Extension or Phone Number"},
        {"txtUserID", "Please enter the Employee's Login ID (optional)"},
        {"txtComputerName", "Please enter the Computer Name used by Employee (optional)"},
        {"txtEmail", "Please enter your Email Address (optional)"},
        {"chkTerminated", "Check this box to indicate the employee no longer has a phone extension"}};
    d.loadLocation = "frmEmployees:Form_Load";
    // Unlike the other two builders, this one sets no toolbarKeepsBookmark, so the declaration's
    // default applies.
    d.findOptions = {{"Search for Employee Last Name", "LastName", Match::AtOrAfter}};
    return d;
}

double hoursOf(const QString& text)
{
    // No rounding is applied, so '7.25' stays 7.25, whereas an employee number would be rounded.
    return NumberText::value(text);
}

QString hoursText(double hours)
{
    // Gives the shortest text that reads back as the same double: 7.5 gives '7.5' and 8.0 gives
    // '8'.
    return QString::number(hours, 'g', QLocale::FloatingPointShortest);
}

bool hoursStorable(const QString& text)
{
    // Only finiteness is tested, so negative hours pass and only NaN or infinite values are
    // refused.
    return std::isfinite(hoursOf(text));
}

EmployeeNumber employeeNumberOf(const QString& text)
{
    // The word is matched whole and in any case: 'new' generates, while ' NEW' with a space goes
    // on to be read as a number.
    if (text.compare(QLatin1String("NEW"), Qt::CaseInsensitive) == 0)
        return {EmployeeNumber::Outcome::Generate, 0};
    const double v = NumberText::roundHalfEven(NumberText::value(text));
    // A rounded 0, from '0' or '0.4', returns the default-constructed result rather than Typed
    // with 0.
    if (v == 0)
        return {};
    // The negated range test sends NaN, which fails both comparisons, to OutOfRange as well;
    // 2147483647.5 rounds to 2147483648 and is refused.
    if (!(v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max()))
        return {EmployeeNumber::Outcome::OutOfRange, 0};
    // After the range test, the qint32 conversion is defined.
    return {EmployeeNumber::Outcome::Typed, qint32(v)};
}

QString employeeNumberRequiredMessage()
{
    return QStringLiteral("An Employee Number is required.\r\nEnter 'NEW' to automatically generate an "
                          "Employee Number");
}

QString employeeNumberRangeMessage()
{
    // The bounds quoted are those of the qint32 range tested in employeeNumberOf.
    return QStringLiteral("The Employee Number is out of range.\r\nEnter a number from -2147483648 to "
                          "2147483647, or 'NEW' to automatically generate an Employee Number");
}

QString employeeNumberTakenMessage(const QString& typed)
{
    // The number is inserted as typed, not as the rounded value.
    return "Employee number " + typed +
           " has already been assigned.\r\nPlease ensure that the Employee information already exists.\r\n"
           "Correct the Employee Number.  If you would like to assign a random Employee Number (not "
           "recommended), enter 'NEW' as the employee number.";
}

QString employeeDeleteRefusal()
{
    // The notice points to the Terminated box, the chkTerminated field written with
    // Write::Checked.
    return QStringLiteral("You cannot delete an employee record\r\nIf the record is in error, make a "
                          "correction\r\n-or-\r\nIf the entry is no longer valid, check the 'Terminated' box "
                          "to prevent the employee from showing up on Active Reports");
}

} // namespace ReferenceWindows
