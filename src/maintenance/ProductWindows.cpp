/*
 * Declares the product, release and contact maintenance windows, and holds the queries, notices
 * and checks those windows use. All three builders share one searching toolbar mask, list find
 * options over view columns and keep the toolbar bookmark. Fields a window writes itself are
 * either marked Write::None or left out of the list. The queries take their values through ?
 * placeholders. isReleaseNumber tests a typed release number, and productNumber turns a key box's
 * text into the number the product reports take.
 */
#include "maintenance/ProductWindows.h"

#include <QRegularExpression>

#include "common/NumberText.h"

#include <cmath>
#include <limits>

namespace ProductWindows {

namespace {
using Show = RecordField::Show;
using Write = RecordField::Write;
using KeyRule = RecordDeclaration::KeyRule;
using Match = FindOption::Match;

// Modify, New, Save, Cancel, Delete, Print, the moves, search and find-next, Return.
constexpr int kSearchingWindow = 0x6EB8;
} // namespace

const char* const kProductListSql = "SELECT ID, Description FROM Projects ORDER BY Description;";
// The WHERE tests only Licenses.CustomerID, so the LEFT JOIN keeps licenses with no matching
// product row, giving null ID and Description. DISTINCT folds several licenses of one product for
// the same customer into one row.
const char* const kLicensedProductsSql = "SELECT DISTINCT ID, Description, CustomerID FROM Licenses "
                                         "LEFT JOIN Projects ON Licenses.ProductID = Projects.ID "
                                         "WHERE CustomerID = ? ORDER BY Description";
const char* const kReleaseRowSql = "SELECT * FROM Releases WHERE Project = ? AND [Release] = ?";
// The always-false condition returns the table's columns with no rows.
const char* const kNoReleaseSql = "SELECT * FROM Releases WHERE 1 = 0";
const char* const kNoProductsMessage = "Products must be defined before Release information can be added";
const char* const kReleaseExistsMessage = "A record for this release already exists.  Update canceled";
const char* const kInvalidDateMessage = "Invalid Date Format";
const char* const kReleaseNumberMessage = "The Release Number must be a version number (e.g., 1.0.1)";

bool isReleaseNumber(const QString& text)
{
    // Nine digits at most per part keep every part a whole number when it is normalised.
    static const QRegularExpression version("^[0-9]{1,9}(\\.[0-9]{1,9}){0,2}$");
    return text.isEmpty() || version.match(text).hasMatch();
}

RecordDeclaration products()
{
    RecordDeclaration d;
    d.screenName = "Product Maintenance";
    d.toolbarMask = kSearchingWindow;
    d.viewSql = "SELECT * FROM Projects ORDER BY Description;";
    d.table = "Projects";
    d.keyColumn = "ID";
    d.keyRule = KeyRule::GeneratedShown;
    d.keyControl = "txtID";
    d.keyDescription = "Project ID";
    // The start date is written by the window itself: only a date replaces the stored one.
    d.fields = {{"ID", "txtID", Show::Text, Write::None},
                {"Description", "txtDescription", Show::Text, Write::AsTyped},
                {"Comments", "txtComments", Show::Text, Write::AsTyped},
                {"IsActive", "chkIsActive", Show::Check, Write::Checked},
                {"StartDate", "txtStartDate", Show::Date, Write::None}};
    d.loadLocation = "frmProducts:Form_Load";
    d.showsPosition = true;
    // Contains matches the text anywhere in Description, whereas the other find options in this
    // file use AtOrAfter.
    d.findOptions = {{"Search for Product", "Description", Match::Contains}};
    d.toolbarKeepsBookmark = true;
    d.newFocus = d.modifyFocus = "txtDescription";
    d.focusHints = {{"txtDescription", "Please enter the Project Description"},
                    {"txtComments", "Please enter any Comments (optional)"},
                    {"txtStartDate", "Please enter the Project Start Date (optional)"},
                    {"chkIsActive", "Is this Product still Active?"}};
    return d;
}

RecordDeclaration releases()
{
    RecordDeclaration d;
    d.screenName = "Release Maintenance";
    d.toolbarMask = kSearchingWindow;
    // The LEFT JOIN keeps releases whose product row is gone, with a null Description; rows sort
    // by product ID, then release, then date, not by product name.
    d.viewSql = "SELECT Projects.Description, Releases.Project, Releases.Release, "
                "Releases.ReleaseDate, Releases.Comments "
                "FROM Releases LEFT JOIN Projects ON Releases.Project = Projects.ID "
                "ORDER BY Releases.Project, Releases.Release, Releases.ReleaseDate ";
    d.table = "Releases";
    // No keyColumn is set: a release row is found by product and release number together, the two
    // values that kReleaseRowSql binds.
    d.keyRule = KeyRule::WindowOwn;
    d.keyControl = "txtRelease";
    d.keyDescription = "Release Number";
    // The product list and the release number are shown by the window (the list by item data, the
    // number normalised); the row is written by the window through the table itself.
    d.fields = {{"Comments", "txtComments", Show::Text, Write::AsTyped},
                {"ReleaseDate", "txtReleaseDate", Show::Date, Write::None}};
    d.loadLocation = "frmReleases:Form_Load";
    // Release numbers compare as text, the typed text unchanged.
    d.findOptions = {{"Search for Product Name", "Description", Match::Contains},
                     {"Search for Release Number", "Release", Match::AtOrAfter}};
    d.toolbarKeepsBookmark = true;
    // New starts at cboProduct, which has no entry in the field list; Modify starts at the release
    // date.
    d.newFocus = "cboProduct";
    d.modifyFocus = "txtReleaseDate";
    d.focusHints = {{"txtRelease", "Please enter the Release Number (e.g., 1.0.1)"},
                    {"txtReleaseDate", "Please enter the Release Date"},
                    {"txtComments", "Please enter any Comments (optional)"}};
    return d;
}

RecordDeclaration contacts()
{
    RecordDeclaration d;
    d.screenName = "Contact Information Maintenance";
    d.toolbarMask = kSearchingWindow;
    d.viewSql = "SELECT * FROM Contacts ORDER BY CompanyName, LastName, FirstName";
    d.table = "Contacts";
    d.keyColumn = "CustomerID";
    // The key column CustomerID gets no keyControl, unlike the other two builders.
    d.keyRule = KeyRule::WindowOwn;
    d.keyDescription = "Customer Number";
    // The two address lines and the option pair are members of control arrays: the window shows and
    // writes them.
    d.fields = {{"CompanyName", "txtCompanyName", Show::Text, Write::AsTyped},
                {"LastName", "txtLastName", Show::Text, Write::AsTyped},
                {"FirstName", "txtFirstName", Show::Text, Write::AsTyped},
                {"City", "txtCity", Show::Text, Write::AsTyped},
                {"State", "txtState", Show::Text, Write::AsTyped},
                {"ZIP", "txtZIP", Show::Text, Write::AsTyped},
                {"Phone", "txtPhone", Show::Text, Write::AsTyped},
                {"Email", "txtEmail", Show::Text, Write::AsTyped}};
    d.loadLocation = "frmContacts:Form_Load";
    d.upperCaseOnLeave = {"txtState"};
    d.findOptions = {{"Search for Company Name", "CompanyName", Match::AtOrAfter},
                     {"Search for Last Name", "LastName", Match::AtOrAfter},
                     {"Search for First Name", "FirstName", Match::AtOrAfter}};
    d.toolbarKeepsBookmark = true;
    d.newFocus = d.modifyFocus = "txtCompanyName";
    // One hint serves both address lines, named by control-array index 0 and 1.
    const QString address = "Please enter the Contact's Address (optional)";
    d.focusHints = {{"txtCompanyName", "Please enter the Company Name"},
                    {"txtFirstName", "Please enter the Contact's First Name"},
                    {"txtLastName", "Please enter the Contact's Last Name"},
                    {"txtAddress_0", address},
                    {"txtAddress_1", address},
                    {"txtState", "Please enter the State"},
                    {"txtEmail", "Please enter your Email Address (optional)"}};
    return d;
}

long productNumber(const QString& keyText)
{
    // Rounds half to even, so '2.5' gives 2 and '3.5' gives 4.
    const double n = NumberText::roundHalfEven(NumberText::value(keyText));
    // Tested before the cast, because converting a NaN, infinite or out-of-int-range double to an
    // integer is undefined. Such values, like 3000000000, give 0, just as no number does.
    if (!std::isfinite(n) || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return 0;
    return static_cast<long>(n);
}

} // namespace ProductWindows
