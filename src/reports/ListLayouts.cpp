/*
 * Builds the list layouts: code, department, employee, user and product lists with one heading row
 * and one detail row per record, a three-column phone list grouped by GroupName, and two release
 * lists grouped by product. Most of them go through summaryLayout, which turns a table of Column
 * entries into heading labels and detail controls. The two release layouts share addProductGroup,
 * whose format callbacks fill in the product title and drop the last page break at the end of
 * data. Every layout gets the shared header first and the shared footer last, and listLayouts
 * pairs each layout name with its factory.
 */
#include "reports/ListLayouts.h"

#include "common/DateText.h"
#include "reports/ReportText.h"

namespace {

// Heading is used for column headings and for the bold detail values (release, incident and fix
// release); Data is used for plain detail values.
const ReportFont Heading{"Arial", 10, true};
const ReportFont Data{"Arial", 10};
const ReportFont ProductTitle{"Times New Roman", 18, true, true};

// One column of a summary layout: its heading in one or two lines and what prints under it.
struct Column
{
    // Only the heading alignment follows centred; the data keeps a. That is how rptUsers centres
    // the Name heading over left-aligned names. In a check column, x and w place the heading while
    // check places the box.
    Column(QString u, QString l, QString f, int x, int w, ReportAlign a = ReportAlign::Left, QString fmt = {},
           int check = -1, bool centred = false)
        : upper(std::move(u)), lower(std::move(l)), field(std::move(f)), left(x), width(w), align(a),
          format(std::move(fmt)), checkBoxLeft(check), headingCentred(centred)
    {
    }
    QString upper; // empty for a one-line heading
    QString lower;
    // field names the query column and also forms the control names, e.g. Description gives
    // lblDescription and txtDescription.
    QString field;
    int left;
    int width;
    ReportAlign align = ReportAlign::Left;
    QString format;
    int checkBoxLeft = -1; // a check box 270 x 270 at this left instead of text
    bool headingCentred = false;
    int top = 0; // the value's top in the detail band
    // Lets the value box stretch downward for long text; only the Comments column of rptProducts
    // sets it.
    bool grows = false;
};

// A summary layout: the shared frame, a page header of column headings, one detail row per query row.
std::unique_ptr<ReportLayout> summaryLayout(const QString& name, int width, int pageHeaderHeight,
                                            int detailHeight, const std::vector<Column>& columns)
{
    auto layout = std::make_unique<ReportLayout>(name, width);
    addSharedHeader(*layout);
    auto& header = layout->addSection(SectionKind::PageHeader, "PageHeader", pageHeaderHeight);
    auto& detail = layout->addSection(SectionKind::Detail, "Detail", detailHeight);
    // Headings sit on two fixed rows, upper at 360 and lower at 630, each 270 high, so they end at
    // 900. The callers' page header heights of 975 and 990 leave room for that.
    for (const Column& c : columns) {
        const ReportAlign headingAlign = c.headingCentred ? ReportAlign::Center : c.align;
        // A column with an empty lower gets no heading at all, even when upper is set. The
        // Comments column in rptProducts uses this to print under Description with no heading.
        if (!c.lower.isEmpty()) {
            if (!c.upper.isEmpty())
                header.addLabel("lbl" + c.field + "1", {c.left, 360, c.width, 270}, c.upper)
                    .setFont(Heading)
                    .setAlign(headingAlign);
            header.addLabel("lbl" + c.field, {c.left, 630, c.width, 270}, c.lower)
                .setFont(Heading)
                .setAlign(headingAlign);
        }
        // A check column gets only the 270-square box at checkBoxLeft and no text field; continue
        // skips the text value entirely.
        if (c.checkBoxLeft >= 0) {
            detail.addCheckBox("chk" + c.field, {c.checkBoxLeft, c.top, 270, 270}, c.field);
            continue;
        }
        detail.addField("txt" + c.field, {c.left, c.top, c.width, 270}, c.field)
            .setFont(Data)
            .setAlign(c.align)
            .setFormat(c.format)
            .setCanGrow(c.grows);
    }
    addSharedFooter(*layout);
    return layout;
}

std::unique_ptr<ReportLayout> rptStatusCodes()
{
    return summaryLayout(
        "rptStatusCodes", 10050, 975, 360,
        {{"", "Description", "Description", 90, 3870},
         {"Status", "Code", "StatusCode", 4230, 900, ReportAlign::Right},
         {"Closed", "Code?", "IsClosedCode", 5400, 900, ReportAlign::Left, "", 5760, true},
         {"Inactive", "Code?", "IsInactive", 6570, 900, ReportAlign::Left, "", 6930, true},
         {"Last", "Updated", "DateOfLastUpdate", 7740, 1440, ReportAlign::Center, "mm/dd/yyyy"}});
}

std::unique_ptr<ReportLayout> rptRequestCodes()
{
    return summaryLayout(
        "rptRequestCodes", 10050, 975, 360,
        {{"", "Description", "Description", 90, 5040},
         {"Request", "Code", "Type", 5400, 900, ReportAlign::Right},
         {"Last", "Updated", "DateOfLastUpdate", 7740, 1440, ReportAlign::Center, "mm/dd/yyyy"}});
}

std::unique_ptr<ReportLayout> rptDepartments()
{
    return summaryLayout(
        "rptDepartments", 10080, 975, 360,
        {{"", "Department Name", "Department", 0, 3690},
         {"Short", "Dept. Name", "Dept", 3870, 1170},
         {"Department", "Number", "DepartmentNo", 5220, 1170, ReportAlign::Right},
         {"", "Inactive?", "IsInactive", 6570, 990, ReportAlign::Left, "", 6930, true},
         {"Last", "Updated", "DateOfLastUpdate", 7830, 1350, ReportAlign::Left, "mm/dd/yyyy"}});
}

std::unique_ptr<ReportLayout> rptEmployees()
{
    return summaryLayout("rptEmployees", 10080, 975, 360,
                         {{"", "Employee Name", "FullName", 0, 3690},
                          {"Employee", "Number", "EmployeeNo", 3870, 1080, ReportAlign::Right},
                          {"", "Title", "Title", 5130, 2520},
                          {"", "Department", "Department", 7830, 2250}});
}

std::unique_ptr<ReportLayout> rptUsers()
{
    return summaryLayout("rptUsers", 10035, 990, 360,
                         {{"", "User Logon", "UserName", 0, 1620},
                          {"", "Emp. ID", "ID", 1710, 810, ReportAlign::Right},
                          {"", "User Name", "Name", 2610, 1890, ReportAlign::Left, "", -1, true},
                          {"", "User Type", "UserType", 4590, 1260, ReportAlign::Left, "", -1, true},
                          {"Phone", "Extension", "Ext", 5940, 1080, ReportAlign::Right},
                          {"", "MGR?", "Manager", 7110, 630, ReportAlign::Left, "", 7290},
                          {"", "Manager's Name", "ManagerName", 7830, 2160}});
}

std::unique_ptr<ReportLayout> rptProducts()
{
    // Comments prints below the description at top 360, indented to 450, with both heading lines
    // empty. Detail height 705 covers its first line (360 + 270 = 630) before it grows.
    Column comments{"", "", "Comments", 450, 9540};
    comments.top = 360;
    comments.grows = true;
    return summaryLayout("rptProducts", 10065, 975, 705,
                         {{"", "Description/Comments", "Description", 90, 7200},
                          comments,
                          {"Product", "ID", "ID", 7470, 900, ReportAlign::Right},
                          {"", "Start Date", "StartDate", 8550, 1440, ReportAlign::Center, "mm/dd/yyyy"}});
}

std::unique_ptr<ReportLayout> rptPhoneList()
{
    auto layout = std::make_unique<ReportLayout>("rptPhoneList", 10050);
    // Three columns of 3330 use 9990 of the 10050 width. The heading set below is repeated at i *
    // 3330 so that each column has its own headings.
    layout->columns = 3;
    layout->columnWidth = 3330;
    addSharedHeader(*layout);
    const ReportFont narrow{"Arial Narrow", 10};
    const ReportFont narrowBold{"Arial Narrow", 10, true};
    auto& header = layout->addSection(SectionKind::PageHeader, "PageHeader", 960);
    for (int i = 0; i < 3; ++i) {
        const int left = i * 3330;
        const QString n = QString::number(i + 1);
        header.addLabel("lblName" + n, {left, 630, 1710, 270}, "Employee Name").setFont(narrowBold);
        header.addLabel("lblDept" + n, {left + 1755, 630, 720, 270}, "Dept").setFont(narrowBold);
        // The Ext heading spans left+1710 to left+3240 and is right-aligned, so its text ends
        // where the detail txtExt box ends (2520 + 720 = 3240).
        header.addLabel("lblExt" + n, {left + 1710, 630, 1530, 270}, "Ext")
            .setFont(narrowBold)
            .setAlign(ReportAlign::Right);
    }
    auto& group = layout->addSection(SectionKind::GroupHeader, "GroupHeader1", 435);
    group.groupBy = "GroupName";
    // Asks that the group name stay with the first detail row of its group.
    group.keep = Keep::FirstDetail;
    group.addField("txtGroup", {0, 180, 3330, 270}, "GroupName").setFont({"Arial", 11, true});
    auto& detail = layout->addSection(SectionKind::Detail, "Detail", 300);
    detail.addField("txtFullName", {0, 0, 1710, 270}, "FullName").setFont(narrow);
    // Department and extension side by side, not over each other: a longer value wraps in its box.
    detail.addField("txtDept", {1755, 0, 720, 270}, "Dept").setFont(narrow);
    detail.addField("txtExt", {2520, 0, 720, 270}, "Ext").setFont(narrow).setAlign(ReportAlign::Right);
    // A zero-height footer closes each GroupName group without adding space.
    layout->addSection(SectionKind::GroupFooter, "GroupFooter1", 0);
    addSharedFooter(*layout);
    return layout;
}

// The product group of the release layouts: a title repeated on each page of the product, and a
// footer that starts a new page except after the last product.
ReportSection& addProductGroup(ReportLayout& layout, int height, const QString& titleSuffix)
{
    auto& header = layout.addSection(SectionKind::GroupHeader, "ProductHeader", height);
    header.groupBy = "ProductName";
    // The heading controls that callers add to this band repeat along with the title.
    header.repeat = true;
    // The title has no data column; its text comes only from the format callback below.
    header.addField("txtProductName", {90, 90, 9900, 450})
        .setFont(ProductTitle)
        .setAlign(ReportAlign::Center);
    // The lambdas hold a reference to layout, which the callers keep at a fixed heap address
    // through unique_ptr. A null or invalid ProductName gives an empty title rather than the
    // suffix alone. For example, product Widget with suffix " Release Contents" gives "Widget
    // Release Contents".
    layout.onFormat("ProductHeader", [&layout, titleSuffix] {
        const QVariant product = layout.field("ProductName");
        layout.setCaption("txtProductName", product.isNull() || !product.isValid()
                                                ? QString()
                                                : product.toString() + titleSuffix);
    });
    // The callback looks up ProductFooter by name when it formats, so each caller adds a
    // GroupFooter with exactly that name and sets newPage = After itself. At end of data the break
    // is switched off, so the last product is not followed by a blank page.
    layout.onFormat("ProductFooter", [&layout] {
        if (layout.eof())
            layout.section("ProductFooter")->newPage = NewPage::None;
    });
    return header;
}

void addHeading(ReportSection& band, const QString& name, QRect rect, const QString& caption,
                ReportAlign align)
{
    band.addLabel(name, rect, caption).setFont(Heading).setAlign(align);
}

std::unique_ptr<ReportLayout> rptReleases()
{
    auto layout = std::make_unique<ReportLayout>("rptReleases", 10020);
    addSharedHeader(*layout);
    // The page header has zero height because the column headings go in the repeating product
    // header instead.
    layout->addSection(SectionKind::PageHeader, "PageHeader", 0);
    auto& product = addProductGroup(*layout, 1005, "");
    addHeading(product, "lblRelease", {90, 630, 990, 270}, "Release", ReportAlign::Right);
    addHeading(product, "lblReleaseDate", {1170, 630, 1440, 270}, "Release Date", ReportAlign::Center);
    addHeading(product, "lblComments", {2700, 630, 7290, 270}, "Comments", ReportAlign::Left);
    auto& detail = layout->addSection(SectionKind::Detail, "Detail", 390);
    // The release number uses the bold Heading font to set it apart from its date and comments.
    detail.addField("txtRelease", {90, 0, 990, 270}, "Release").setFont(Heading).setAlign(ReportAlign::Right);
    detail.addField("txtReleaseDate", {1170, 0, 1440, 270}, "ReleaseDate")
        .setFont(Data)
        .setAlign(ReportAlign::Center)
        .setFormat("mm/dd/yyyy");
    detail.addField("txtComments", {2700, 0, 7290, 270}, "Comments").setFont(Data).setCanGrow();
    auto& footer = layout->addSection(SectionKind::GroupFooter, "ProductFooter", 210);
    // Rules off each product before its page break.
    footer.addLine("Line1", QLine(90, 90, 9990, 90));
    footer.newPage = NewPage::After;
    addSharedFooter(*layout);
    return layout;
}

std::unique_ptr<ReportLayout> rptReleaseContents()
{
    auto layout = std::make_unique<ReportLayout>("rptReleaseContents", 10050);
    addSharedHeader(*layout);
    layout->addSection(SectionKind::PageHeader, "PageHeader", 0);
    addProductGroup(*layout, 645, " Release Contents");
    auto& release = layout->addSection(SectionKind::GroupHeader, "ReleaseHeader", 795);
    // Nested inside the product group, this header prints again for each new FixRelease.
    release.groupBy = "FixRelease";
    // No data column: the caption is built in the callback below.
    release.addField("txtFixRelease", {90, 180, 9900, 270}).setFont(Heading);
    addHeading(release, "lblIncident", {90, 450, 990, 270}, "Incident", ReportAlign::Right);
    addHeading(release, "lblReported", {1170, 450, 1440, 270}, "Reported", ReportAlign::Center);
    addHeading(release, "lblDescription", {2700, 450, 7290, 270}, "Description", ReportAlign::Left);
    ReportLayout* l = layout.get();
    // For FixRelease 7 the text is "Fixed in Release: - 7", followed by the formatted ReleaseDate
    // in parentheses when that formats to non-empty text. A null or invalid FixRelease leaves the
    // heading blank.
    layout->onFormat("ReleaseHeader", [l] {
        const QVariant fix = l->field("FixRelease");
        QString heading;
        if (fix.isValid() && !fix.isNull()) {
            heading = "Fixed in Release: - " + fix.toString();
            const QString date = ReportText::formatValue(l->field("ReleaseDate"), "mm/dd/yyyy");
            if (!date.isEmpty())
                heading += " (" + date + ")";
        }
        l->setCaption("txtFixRelease", heading);
    });
    auto& detail = layout->addSection(SectionKind::Detail, "Detail", 495);
    detail.addField("txtTicketID", {90, 0, 990, 270}, "TicketID")
        .setFont(Heading)
        .setAlign(ReportAlign::Right);
    detail.addField("txtOpenDate", {1170, 0, 1440, 270}, "OpenDate")
        .setFont(Data)
        .setAlign(ReportAlign::Center)
        .setFormat("mm/dd/yyyy");
    detail.addField("txtTicketDescription", {2700, 0, 7290, 270}, "TicketDescription")
        .setFont(Data)
        .setCanGrow();
    // Draws a rule at 450 under each incident row, inside the 495-high band.
    detail.addLine("Line2", QLine(90, 450, 9990, 450));
    // A zero-height ReleaseFooter closes the inner release group ahead of the product footer.
    layout->addSection(SectionKind::GroupFooter, "ReleaseFooter", 0);
    auto& footer = layout->addSection(SectionKind::GroupFooter, "ProductFooter", 360);
    footer.addLine("Line1", QLine(90, 270, 9990, 270));
    footer.newPage = NewPage::After;
    addSharedFooter(*layout);
    return layout;
}

} // namespace

// Each name matches the name its factory passes to ReportLayout, and each call of a factory builds
// a new layout.
std::vector<std::pair<QString, ReportLayoutFactory>> listLayouts()
{
    return {{"rptStatusCodes", rptStatusCodes},
            {"rptRequestCodes", rptRequestCodes},
            {"rptDepartments", rptDepartments},
            {"rptEmployees", rptEmployees},
            {"rptUsers", rptUsers},
            {"rptProducts", rptProducts},
            {"rptPhoneList", rptPhoneList},
            {"rptReleases", rptReleases},
            {"rptReleaseContents", rptReleaseContents}};
}
