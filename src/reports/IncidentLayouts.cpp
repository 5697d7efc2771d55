/*
 * Builds the incident report layouts in code and registers them by name: incidents grouped by
 * assignee or requester, by product, and by history activity, plus two small sub-layouts for count
 * lists and history lines. Each layout's constructor adds its sections and controls through shared
 * helpers, then hooks format handlers that fill the unbound captions from the current row.
 * Per-group counters live in layout members: they are reset in group header handlers, raised in
 * incident handlers and printed in group footer handlers, so the engine must format header,
 * incident and footer in that order. Count lists and histories are fresh sub-layouts with their
 * own SQL, set into a sub-report control each time their band is formatted.
 */
#include "reports/IncidentLayouts.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "common/Services.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"
#include "reports/ReportText.h"
#include "reports/modReports.h"

namespace {

// Fonts shared by all the layouts built here, so changing one changes every layout that uses it.
const ReportFont Bold{"Arial", 10, true};
const ReportFont Plain{"Arial", 10};
const ReportFont GroupTitle{"Times New Roman", 18, true, true};
const ReportFont ProductHeading{"Arial", 14, true};
// Layout width of each main layout. RuleEnd is where rules and full-width controls stop: the
// description field ends there (1530 + 13140 = 14670), and so do the group title labels (3150 +
// 11520).
constexpr int PrintWidth = 14760;
constexpr int RuleEnd = 14670;
// The Status code that isClosedStatus treats as closed. The count-list SQL in userFooterFormat
// writes the same 3 as a literal.
constexpr int ClosedStatus = 3;
constexpr int ValueInset = 60;
// Starts every group title. productHeaderFormat compares the title it set last against this prefix
// plus the product, to tell a new product from a repeated header.
const QString TitlePrefix = QStringLiteral("Incident Report for ");

// An invalid variant (what the activity layout's reader returns for a missing column or row) and a
// null one both count as absent.
bool present(const QVariant& v)
{
    return v.isValid() && !v.isNull();
}

// Absent values become an empty string, so the text built below never contains the text of a null
// variant.
QString textOf(const QVariant& v)
{
    return present(v) ? v.toString() : QString();
}

// Reads a column of the incident being printed: the layout's row or a row read for it.
using Columns = std::function<QVariant(QAnyStringView)>;

// "Pat Lee; Buyer; 2214"
QString requesterLine(const Columns& f)
{
    // Each present column adds "; " and its text. With Title null and PhoneNumber 2214 the line is
    // "Pat Lee; 2214"; an absent name leaves the line starting with "; ".
    QString line = textOf(f("RequestedByName"));
    for (const char* column : {"Title", "PhoneNumber"}) {
        const QVariant v = f(column);
        if (present(v))
            line += "; " + v.toString();
    }
    return line;
}

// "Closed (Fixed) - 03/07/2011"
QString statusLine(const Columns& f)
{
    // A missing close reason drops the brackets, as in "Open - 03/07/2011". The date part is
    // always appended, formatted by ReportText with the mm/dd/yyyy pattern.
    QString line = textOf(f("StatusDesc"));
    const QString reason = textOf(f("CloseDesc"));
    if (!reason.isEmpty())
        line += " (" + reason + ")";
    return line + " - " + ReportText::formatValue(f("StatusDate"), QStringLiteral("mm/dd/yyyy"));
}

bool isClosedStatus(const Columns& f)
{
    // Counts as closed only when Status is present, converts to an integer, and that integer is 3.
    // So 3 or "3" qualify; null, "x" or 4 do not.
    const QVariant status = f("Status");
    bool isNumber = false;
    return present(status) && status.toInt(&isNumber) == ClosedStatus && isNumber;
}

// Calendar days from the open date to today, or to the close date for a closed incident; empty when a
// date is missing.
QString daysOpen(const Columns& f, bool closed)
{
    const QDateTime opened = ReportText::dateValue(f("OpenDate"));
    // An open incident counts up to today at midnight, read through the clock service.
    const QDateTime end =
        closed ? ReportText::dateValue(f("CloseDate")) : QDateTime(clockService().now().date(), QTime(0, 0));
    // A zero date (as DateText::isZero sees it) counts as missing, just like an invalid one.
    if (!opened.isValid() || !end.isValid() || DateText::isZero(opened) || DateText::isZero(end))
        return {};
    // Only the dates are compared, so the time of day never adds or drops a day: opened 03/01 and
    // closed 03/07 gives 6. A close date before the open date gives a negative count.
    return ReportText::groupedNumber(opened.date().daysTo(end.date()));
}

// Hides a caption whose value would print empty. The value's own field stays on the band and
// prints nothing.
void showWhenFilled(ReportLayout& l, QAnyStringView label, const QVariant& value)
{
    l.setVisible(label, !textOf(value).isEmpty());
}

// Which line 3 of the incident block shows.
enum class ThirdLine {
    RequesterAndProduct, // by assignee, activity
    AssigneeAndProduct,  // by requester
    RequesterAndAssignee // by product
};

// The names the activity layout gives the fields it fills itself.
struct BlockNames
{
    // The defaults are the names the grouped layouts use. rptTicketsByUserActivity passes its own
    // three.
    QString openDate = "Field1";
    QString priority = "Field4";
    QString fixRelease = "txtFieldRelease";
};

// The incident block: four lines from top. Values are bound; the event code fills the rest.
void addIncidentBlock(ReportSection& band, int top, ThirdLine third, const BlockNames& names = {})
{
    // Captions are bold and 270 high, right-aligned unless told otherwise, so each ends where its
    // value begins. y is added to the block's top, which lets the activity layout place the block
    // below its rule.
    auto label = [&](const QString& name, int left, int y, int width, const QString& caption,
                     ReportAlign align = ReportAlign::Right) {
        band.addLabel(name, {left, top + y, width, 270}, caption).setFont(Bold).setAlign(align);
    };
    // Values keep a little space from the right-aligned captions that end where they start.
    auto value = [&](const QString& name, int left, int y, int width, const QString& column,
                     int inset = ValueInset) -> ReportControl& {
        // The inset moves a value's left edge right and shrinks its width by the same amount,
        // keeping its right edge. At 1530 with width 1440 the field spans 1590 to 2970.
        return band.addField(name, {left + inset, top + y, width - inset, 270}, column).setFont(Plain);
    };
    label("Label20", 90, 0, 1440, "Incident No:");
    value("txtTicketID", 1530, 0, 1440, "TicketID");
    label("Label21", 3060, 0, 1440, "Date Opened:", ReportAlign::Left);
    value(names.openDate, 4500, 0, 1350, "OpenDate").setFont(Bold).setFormat("mm/dd/yyyy");
    label("Label22", 6030, 0, 1530, "Current Status:");
    // An empty column leaves a field unbound. Status, days, requester and product get their text
    // from fillIncidentBlock instead.
    value("txtStatus", 7650, 0, 4860, {});
    label("Label25", 12600, 0, 1260, "Days Open:");
    value("txtDays", 13860, 0, 810, {}).setAlign(ReportAlign::Right);

    label("Label30", 90, 270, 1440, "Priority:");
    value(names.priority, 1530, 270, 1440, "PriorityDesc");
    value("txtCloseDesc", 3060, 270, 5580, "CloseDesc");
    label("lblReportedRelease", 8730, 270, 1800, "Reported Release:");
    value("txtReportedRelease", 10620, 270, 1080, "ReportedRelease");
    label("lblFixedRelease", 11970, 270, 1530, "Fixed Release:");
    value(names.fixRelease, 13590, 270, 1080, "FixRelease");

    if (third == ThirdLine::AssigneeAndProduct) {
        label("Label23", 90, 540, 1440, "Assigned To:");
        value("txtAssignedTo", 1530, 540, 4410, "AssignedToName");
    } else {
        label("Label23", 90, 540, 1440, "Requested By:");
        value("txtRequestedBy", 1530, 540, 4410, {});
    }
    if (third == ThirdLine::RequesterAndAssignee) {
        label("label10", 6030, 540, 1530, "Assigned To:");
        value("txtProject", 7650, 540, 4320, "AssignedToName");
        label("Label32", 12060, 540, 630, "Type:", ReportAlign::Left);
        // The Type caption is left-aligned and ends exactly where its value starts (12060 + 630 =
        // 12690), so the value takes no inset.
        value("txtTypeDesc", 12690, 540, 1980, "TypeDesc", 0);
    } else {
        label("lblProduct", 6030, 540, 1530, "Product:");
        value("txtProject", 7650, 540, 4230, {});
        label("Label32", 11970, 540, 630, "Type:", ReportAlign::Left);
        value("txtTypeDesc", 12600, 540, 2070, "TypeDesc", 0);
    }

    label("Label24", 90, 810, 1440, "Description:");
    // A long description shows all its lines rather than its first.
    value("txtDescription", 1530, 810, 13140, "Description").setCanGrow();
}

// The texts of the block that the event code builds. Null columns print as empty text.
void fillIncidentBlock(ReportLayout& l, const Columns& f, ThirdLine third)
{
    if (third != ThirdLine::AssigneeAndProduct)
        l.setCaption("txtRequestedBy", requesterLine(f));
    l.setCaption("txtStatus", statusLine(f));
    // Closed incidents count to their close date, all others to today.
    l.setCaption("txtDays", daysOpen(f, isClosedStatus(f)));
    showWhenFilled(l, "lblFixedRelease", f("FixRelease"));
    showWhenFilled(l, "lblReportedRelease", f("ReportedRelease"));
    // Only these two line-3 forms have the unbound product field and the lblProduct caption. The
    // caption hides when the incident has no product.
    if (third != ThirdLine::RequesterAndAssignee) {
        const QVariant product = f("ProjectDesc");
        l.setCaption("txtProject", textOf(product));
        l.setVisible("lblProduct", present(product));
    }
    // Overwrites the bound TypeDesc value with its text, so a null type prints empty.
    l.setCaption("txtTypeDesc", textOf(f("TypeDesc")));
}

// One history entry per line; long notes show all their lines.
void addHistoryLine(ReportSection& detail)
{
    // Each detail row is one HistoryLog entry: its date starts at the block's value column, with
    // its notes beside it.
    detail.addField("txtLogDate", {1530, 0, 1350, 270}, "LogDate").setFont(Bold).setFormat("mm/dd/yyyy");
    detail.addField("txtNotes", {2970, 0, 11700, 270}, "Notes").setFont(Plain).setCanGrow();
}

void addTicketFooter(ReportSection& footer)
{
    // Each pair is a right-aligned caption followed by its value field. The value is returned so a
    // caller can restyle it.
    auto pair = [&](const QString& label, int left, int width, const QString& caption, const QString& field,
                    int valueLeft, int valueWidth, const QString& column) -> ReportControl& {
        footer.addLabel(label, {left, 0, width, 270}, caption).setFont(Bold).setAlign(ReportAlign::Right);
        return footer.addField(field, {valueLeft, 0, valueWidth, 270}, column).setFont(Plain);
    };
    pair("Label26", 90, 1440, "Created By:", "txtCreatedByName", 1620, 4320, "CreatedByName");
    pair("Label27", 6030, 1800, "Last Modified By:", "txtModifiedByName", 7920, 3240, "ModifiedByName");
    // Last Modified Date shows the incident's StatusDate, bold and formatted like the block's
    // other dates.
    pair("Label28", 11250, 1980, "Last Modified Date:", "Field2", 13320, 1350, "StatusDate")
        .setFont(Bold)
        .setFormat("mm/dd/yyyy");
    // A rule at y 360, under the footer's values, closes each incident.
    footer.addLine("Line6", QLine(90, 360, RuleEnd, 360));
}

// A group title band in Times New Roman, repeated on each page of its group.
ReportSection& addTitleGroup(ReportLayout& layout, const QString& name, const QString& groupBy,
                             const QString& label, QRect rect, ReportAlign align)
{
    // The 510 height holds the 450-high title label.
    auto& header = layout.addSection(SectionKind::GroupHeader, name, 510);
    header.groupBy = groupBy;
    header.repeat = true;
    header.keep = Keep::FirstDetail;
    // The label starts with no caption. Each layout's header handler writes "Incident Report for
    // <name>" into it.
    header.addLabel(label, rect, QString()).setFont(GroupTitle).setAlign(align);
    return header;
}

ReportControl& addProductHeading(ReportSection& band, int top, int height)
{
    return band.addField("txtProjectDesc", {0, top, 8370, height}, "ProjectDesc").setFont(ProductHeading);
}

// "Project: <product>" when the group has a product; else the bound value (empty) stays.
void productHeadingFormat(ReportLayout& l)
{
    // Reads the group's ProjectDesc column, not the field's caption, so the prefix is applied
    // afresh each time and never twice.
    const QString product = textOf(l.field("ProjectDesc"));
    if (!product.isEmpty())
        l.setCaption("txtProjectDesc", "Project: " + product);
}

// The description and count list.
std::unique_ptr<ReportLayout> subIncidentCounts()
{
    // Each row has two fields, bound to the Description and IncidentCount columns of the count SQL
    // in CountList.
    auto layout = std::make_unique<ReportLayout>("subIncidentCounts", 3615);
    auto& detail = layout->addSection(SectionKind::Detail, "Detail", 270);
    // The count holds a count of every incident on one line.
    detail.addField("txtDescription", {0, 0, 2340, 270}, "Description").setFont(Bold);
    // Reads the IncidentCount alias from CountList::select, so renaming one means renaming the
    // other.
    detail.addField("txtIncidentCount", {2430, 0, 1080, 270}, "IncidentCount")
        .setFont(Bold)
        .setAlign(ReportAlign::Right)
        .setFormat("#,##0");
    return layout;
}

// The history list of one incident in the activity report.
std::unique_ptr<ReportLayout> subTicketsByUserActivity()
{
    // Full print width. The activity layout's Detail band hosts it in SubReport1.
    auto layout = std::make_unique<ReportLayout>("subTicketsByUserActivity", PrintWidth);
    addHistoryLine(layout->addSection(SectionKind::Detail, "Detail", 240));
    return layout;
}

// One count list: what is counted and how it joins the incidents.
struct CountList
{
    // These are six SQL pieces that fillCountList joins in order, with the caller's WHERE clause
    // after join. Each piece ends in a space, so together they form one statement. control names
    // the sub-report control in the footer.
    const char* control;
    const char* select;
    const char* from;
    const char* join;
    const char* group;
    const char* having;
};

// The LEFT JOIN keeps incidents without a matching type. Counting the joined key skips them, and
// HAVING drops their null-description group, so the list shows known types only.
const CountList ByRequestType{"SubReportRequests",
                              "SELECT RequestType.Description, Count(RequestType.Type) AS IncidentCount ",
                              "FROM Tickets LEFT JOIN RequestType ",
                              "ON Tickets.RequestType = RequestType.Type ",
                              "GROUP BY RequestType.Description ",
                              "HAVING RequestType.Description Is Not Null"};
const CountList ByCloseReason{"SubReportClosures",
                              "SELECT ClosedCodes.Description, Count(ClosedCodes.Code) AS IncidentCount ",
                              "FROM Tickets LEFT JOIN ClosedCodes ",
                              "ON Tickets.CloseCode = ClosedCodes.Code ",
                              "GROUP BY ClosedCodes.Description ",
                              "HAVING ClosedCodes.Description Is Not Null"};
const CountList ByPriority{"SubReportPriorities",
                           "SELECT Priorities.Description, Count(Priorities.Priority) AS IncidentCount ",
                           "FROM Tickets LEFT JOIN Priorities ",
                           "ON Tickets.Priority = Priorities.Priority ",
                           "GROUP BY Priorities.Description ",
                           "HAVING Priorities.Description Is Not Null"};

// A fresh count list in its sub-report control, reading the given condition's incidents.
void fillCountList(ReportLayout& l, const CountList& list, const QString& where, const QVariantList& values)
{
    // Returns without change when the layout has no control of that name.
    ReportControl* control = l.control(list.control);
    if (!control)
        return;
    // A new sub-layout each call, so every group footer runs its own query for its own person or
    // product. Assigning it to subReport drops the one from the previous group.
    std::shared_ptr<ReportLayout> counts = subIncidentCounts();
    ReportDataControl& data = counts->dataControl();
    // Reads through a read-only connection built from the program's connection string.
    data.connectionString = ReadConnection::readOnlyConnect(gstrDBConnect);
    // Example for report 2: the select, then FROM Tickets LEFT JOIN Priorities ON ..., then WHERE
    // Tickets.Status <> 3 AND Tickets.AssignedTo = ?, then GROUP BY ... HAVING .... So where must
    // begin with WHERE and end in a space, and values fill the ?s in order.
    data.sql = QString(list.select) + list.from + list.join + where + list.group + list.having;
    data.values = values;
    data.userId = data.provider = data.dataSourceName = data.defaultDatabase = data.password = QString();
    control->subReport = std::move(counts);
}

void clearCountLists(ReportLayout& l, std::initializer_list<const CountList*> lists)
{
    // A footer that hides its lists then holds no sub-layout from an earlier group.
    for (const CountList* list : lists)
        if (ReportControl* c = l.control(list->control))
            c->subReport.reset();
}

ReportSection& addCountFooter(ReportLayout& layout, const QString& name, int height)
{
    auto& footer = layout.addSection(SectionKind::GroupFooter, name, height);
    // Each count footer ends its page, so the next group starts on a new one. The format handlers
    // turn this off for the last group.
    footer.newPage = NewPage::After;
    footer.addLabel("Label29", {0, 270, 1890, 270}, "Incident Count for:")
        .setFont(Bold)
        .setAlign(ReportAlign::Right);
    return footer;
}

void addCountList(ReportSection& footer, const QString& label, const QString& caption, const CountList& list,
                  int left)
{
    // The caption sits at y 630 and the list below it at y 900, both 3600 wide from left.
    footer.addLabel(label, {left, 630, 3600, 270}, caption).setFont(Bold);
    footer.addSubReport(list.control, {left, 900, 3600, 270});
}

// Incident detail grouped by assignee (reports 1 and 2) or by requester (report 21).
class rptTicketsByPerson : public ReportLayout
{
public:
    explicit rptTicketsByPerson(bool byRequester)
        : ReportLayout(byRequester ? "rptTicketsByRequestor" : "rptTicketsByUser", PrintWidth),
          m_byRequester(byRequester)
    {
        const SharedFrameWidths widths = incidentFrameWidths();
        addSharedHeader(*this, widths);
        addSection(SectionKind::PageHeader, "PageHeader", 0);
        // Groups are nested person, product, incident, and each history entry is a detail row. The
        // outer group column is the person's name, not an id.
        const QString person = byRequester ? "RequestedByName" : "AssignedToName";
        const QString header = byRequester ? "RequestorHeader" : "UserHeader";
        if (byRequester)
            addTitleGroup(*this, header, person, "lblRequestorHeader", {0, 0, RuleEnd, 450},
                          ReportAlign::Left);
        else
            addTitleGroup(*this, header, person, "lblUserHeader", {3150, 0, 11520, 450}, ReportAlign::Right);
        const QString product = byRequester ? "ProductHeader" : "ProjectHeader";
        // By requester, the product header repeats on each page. By assignee it is kept with its
        // whole group instead.
        auto& productHeader = addSection(SectionKind::GroupHeader, product, 360);
        productHeader.groupBy = "ProjectDesc";
        if (byRequester) {
            productHeader.repeat = true;
            productHeader.keep = Keep::FirstDetail;
        } else {
            productHeader.keep = Keep::WholeGroup;
        }
        addProductHeading(productHeader, 0, 360);
        // One TicketHeader per TicketID group holds the four-line block, and the detail rows under
        // it are that incident's history.
        auto& ticket = addSection(SectionKind::GroupHeader, "TicketHeader", 1080);
        ticket.groupBy = "TicketID";
        ticket.keep = Keep::WholeGroup;
        addIncidentBlock(ticket, 0, third());
        addHistoryLine(addSection(SectionKind::Detail, "Detail", 240));
        addTicketFooter(addSection(SectionKind::GroupFooter, "TicketFooter", 510));
        // An empty 360-high band, leaving a gap after each product.
        addSection(SectionKind::GroupFooter, byRequester ? "ProductFooter" : "ProjectFooter", 360);

        // The person footer holds the name, the incident count and the two count lists; only
        // report 2 fills the lists.
        auto& footer = addCountFooter(*this, "UserFooter", 1365);
        footer.addField("txtAssignedToName", {1890, 270, 2790, 270}, person)
            .setFont(Bold)
            .setAlign(ReportAlign::Right);
        // Unbound: userFooterFormat writes the count that the TicketHeader handler keeps.
        footer.addField("txtTicketCount", {4770, 270, 1440, 270}).setFont(Bold);
        addCountList(footer, "lblCountPriorities", "Incident Count By Priority Code", ByPriority, 3060);
        addCountList(footer, "lblCountRequest", "Incident Count By Request Type", ByRequestType, 6930);
        addSharedFooter(*this, widths);

        // The person header resets the count on a new person, each incident block raises it, and
        // the footer prints it and fills the lists.
        onFormat(header, [this, person] { personHeaderFormat(person); });
        onFormat(product, [this] { productHeadingFormat(*this); });
        onFormat("TicketHeader", [this] {
            fillIncidentBlock(
                *this, [this](QAnyStringView c) { return field(c); }, third());
            // Counts incidents, not history rows.
            ++mlngTicketCount;
        });
        onFormat("UserFooter", [this] { userFooterFormat(); });
    }

private:
    ThirdLine third() const
    {
        return m_byRequester ? ThirdLine::AssigneeAndProduct : ThirdLine::RequesterAndProduct;
    }

    void personHeaderFormat(const QString& person)
    {
        // A header repeated at the top of a page continues its group and its count.
        const QVariant name = field(person);
        // The first header of the report, or one with a name unlike the last one seen, starts a
        // new count.
        if (!m_seenGroup || name != m_groupName)
            mlngTicketCount = 0;
        m_seenGroup = true;
        m_groupName = name;
        // By requester, a null name leaves the bare prefix as the title.
        if (m_byRequester) {
            setCaption("lblRequestorHeader", TitlePrefix + textOf(name));
            return;
        }
        if (!present(name)) {
            setCaption("lblUserHeader", TitlePrefix + "<Unassigned>");
            m_assignedTo = -1; // no incident carries it: the unassigned group's lists stay empty
        } else {
            setCaption("lblUserHeader", TitlePrefix + name.toString());
            // Keeps the assignee's id for the footer's count queries, which filter on it.
            m_assignedTo = field("AssignedTo").toLongLong();
        }
    }

    void userFooterFormat()
    {
        setCaption("txtTicketCount", ReportText::groupedNumber(mlngTicketCount));
        // The last group does not throw a page after the report's end.
        if (eof())
            section("UserFooter")->newPage = NewPage::None;
        // Count lists appear only in report 2 (by assignee). Other reports hide the captions and
        // drop any sub-layouts.
        const bool lists = !m_byRequester && gintReportNumber == 2;
        for (const char* label : {"lblCountRequest", "lblCountPriorities"})
            setVisible(label, lists);
        if (!lists) {
            clearCountLists(*this, {&ByRequestType, &ByPriority});
            return;
        }
        // Only this assignee's incidents whose status is not 3 are counted.
        const QString where = "WHERE Tickets.Status <> 3 AND Tickets.AssignedTo = ? ";
        fillCountList(*this, ByRequestType, where, {m_assignedTo});
        fillCountList(*this, ByPriority, where, {m_assignedTo});
    }

    bool m_byRequester;
    long mlngTicketCount = 0;
    qlonglong m_assignedTo = -1;
    bool m_seenGroup = false;
    QVariant m_groupName;
};

// Incidents by product: detail or summary, open only or open and closed with counts and count lists.
class rptTicketsByProduct : public ReportLayout
{
public:
    // Grouped by product, then incident, with history entries as detail rows. Open, closed and
    // total counts are kept per product.
    rptTicketsByProduct() : ReportLayout("rptTicketsByProduct", PrintWidth)
    {
        const SharedFrameWidths widths = incidentFrameWidths(6210);
        addSharedHeader(*this, widths);
        addSection(SectionKind::PageHeader, "PageHeader", 0);
        auto& product = addSection(SectionKind::GroupHeader, "ProductHeader", 510);
        product.groupBy = "ProjectDesc";
        product.repeat = true;
        product.addLabel("lblUserHeader", {3150, 0, 11520, 450})
            .setFont(GroupTitle)
            .setAlign(ReportAlign::Right);
        auto& ticket = addSection(SectionKind::GroupHeader, "TicketHeader", 1080);
        ticket.groupBy = "TicketID";
        ticket.keep = Keep::WholeGroup;
        addIncidentBlock(ticket, 0, ThirdLine::RequesterAndAssignee);
        addHistoryLine(addSection(SectionKind::Detail, "Detail", 240));
        addTicketFooter(addSection(SectionKind::GroupFooter, "TicketFooter", 510));

        // The footer holds the product name, total, open and closed counts, and three count lists.
        // Everything after the total shows only in reports 17 and 19.
        auto& footer = addCountFooter(*this, "ProductFooter", 1170);
        auto count = [&](const QString& label, int left, int width, const QString& caption,
                         const QString& field, int fieldLeft) {
            if (!label.isEmpty())
                footer.addLabel(label, {left, 270, width, 270}, caption)
                    .setFont(Bold)
                    .setAlign(ReportAlign::Right);
            // Wide enough for a count of every incident ("1,000,000") on one line.
            footer.addField(field, {fieldLeft, 270, 1080, 270}).setFont(Bold).setAlign(ReportAlign::Right);
        };
        footer.addField("txtAssignedToName", {1890, 270, 3960, 270}, "ProjectDesc")
            .setFont(Bold)
            .setAlign(ReportAlign::Right);
        // The total has no caption of its own: it follows the product name under "Incident Count
        // for:".
        count({}, 0, 0, {}, "txtTicketCount", 5940);
        count("lblOpenCount", 7110, 1710, "Open Count:", "txtOpenCount", 8910);
        count("lblClosedCount", 10800, 2160, "Closed Count:", "txtClosedCount", 13050);
        addCountList(footer, "lblCountPriorities", "Incident Count By Priority Code", ByPriority, 3060);
        addCountList(footer, "lblCountRequest", "Incident Count By Request Type", ByRequestType, 6930);
        addCountList(footer, "lblCountResolution", "Incident Count By Resolution", ByCloseReason, 10800);
        addSharedFooter(*this, widths);

        reportStart = [this] {
            // When sharedReportStart returns false, the rest of this setup is skipped.
            if (!sharedReportStart(*this))
                return;
            mlngTicketCount = 0;
            // One product chosen: no page after its footer.
            if (glngProjectID > 0)
                section("ProductFooter")->newPage = NewPage::None;
        };
        onFormat("ProductHeader", [this] { productHeaderFormat(); });
        onFormat("TicketHeader", [this] {
            const Columns f = [this](QAnyStringView c) { return field(c); };
            fillIncidentBlock(*this, f, ThirdLine::RequesterAndAssignee);
            // Status 3 counts as closed whatever the status table marks.
            ++(isClosedStatus(f) ? mlngClosedCount : mlngOpenCount);
            // Every incident raises the total and exactly one of the open and closed counts, so
            // open plus closed equals the total.
            ++mlngTicketCount;
        });
        onFormat("ProductFooter", [this] { productFooterFormat(); });
    }

private:
    // The header repeats on each page. Counts reset and the product id is taken only when the
    // title this header would set differs from the one shown. So a repeated "Widget" header
    // continues its counts, while "Widget" after "Gadget" starts at 0.
    void productHeaderFormat()
    {
        const QVariant product = field("ProjectDesc");
        if (control("lblUserHeader")->text != TitlePrefix + textOf(product)) {
            mlngTicketCount = mlngOpenCount = mlngClosedCount = 0;
            m_productId = field("Project");
        }
        // With no product, the id becomes 0, and the footer's count queries filter on that value.
        if (!present(product)) {
            setCaption("lblUserHeader", TitlePrefix + "<No Product>");
            m_productId = 0;
        } else {
            setCaption("lblUserHeader", TitlePrefix + product.toString());
        }
    }

    void productFooterFormat()
    {
        setCaption("txtTicketCount", ReportText::groupedNumber(mlngTicketCount));
        if (eof())
            section("ProductFooter")->newPage = NewPage::None;
        // Reports 17 and 19 show the open and closed counts and the lists. Others hide them and
        // drop any lists built for an earlier product.
        const bool counts = gintReportNumber == 17 || gintReportNumber == 19;
        for (const char* name : {"lblOpenCount", "lblClosedCount", "txtOpenCount", "txtClosedCount",
                                 "lblCountRequest", "lblCountResolution", "lblCountPriorities"})
            setVisible(name, counts);
        if (!counts) {
            clearCountLists(*this, {&ByRequestType, &ByCloseReason, &ByPriority});
            return;
        }
        setCaption("txtOpenCount", ReportText::groupedNumber(mlngOpenCount));
        setCaption("txtClosedCount", ReportText::groupedNumber(mlngClosedCount));
        // The incidents of the product opened or closed within the period, whatever their status.
        const QVariant start = QDateTime(gdtmReportDates[0].date(), QTime(0, 0));
        // The period is half-open over whole days. Dates 03/01 to 03/31 give OpenDate >= 03/01
        // 00:00 and < 04/01 00:00, so the last day counts in full.
        const QVariant bound = QDateTime(gdtmReportDates[1].date().addDays(1), QTime(0, 0));
        QString where = "WHERE ";
        QVariantList values;
        // The product filter is added only once a heading has set an id. The ? order must match
        // values: product first, then start, bound, start, bound.
        if (m_productId.isValid()) {
            where += "(((Tickets.Project) = ?)) AND ";
            values << m_productId;
        }
        where += "((OpenDate>=? AND OpenDate<?) OR (CloseDate>=? AND CloseDate<?)) ";
        values << start << bound << start << bound;
        for (const CountList* list : {&ByRequestType, &ByCloseReason, &ByPriority})
            fillCountList(*this, *list, where, values);
    }

    // Counts of the current product: productHeaderFormat resets them and productFooterFormat
    // prints them.
    long mlngTicketCount = 0;
    long mlngOpenCount = 0;
    long mlngClosedCount = 0;
    QVariant m_productId; // invalid until the first product heading
};

// The incidents with history in the period, each with its current data and its whole history.
class rptTicketsByUserActivity : public ReportLayout
{
public:
    // Grouped by assignee, then product. Each detail row is one incident, whose data are read
    // afresh and whose history is attached as a sub-report.
    rptTicketsByUserActivity() : ReportLayout("rptTicketsByUserActivity", PrintWidth)
    {
        const SharedFrameWidths widths = incidentFrameWidths();
        addSharedHeader(*this, widths);
        addSection(SectionKind::PageHeader, "PageHeader", 0);
        addTitleGroup(*this, "UserHeader", "AssignedToName", "lblUserHeader", {3150, 0, 11520, 450},
                      ReportAlign::Right);
        // The product header draws a rule at its top with the product heading below it.
        auto& project = addSection(SectionKind::GroupHeader, "ProjectHeader", 540);
        project.groupBy = "ProjectDesc";
        project.repeat = true;
        project.keep = Keep::FirstDetail;
        project.addLine("Line6", QLine(0, 0, RuleEnd, 0));
        addProductHeading(project, 180, 360);

        auto& detail = addSection(SectionKind::Detail, "Detail", 1530);
        detail.addLine("Line7", QLine(0, 90, RuleEnd, 90));
        // The block starts at y 180, under the detail's rule at y 90, and uses its own field
        // names. The history list follows at y 1260.
        addIncidentBlock(detail, 180, ThirdLine::RequesterAndProduct,
                         {"txtOpenDate", "txtPriority", "txtFixedRelease"});
        detail.addSubReport("SubReport1", {0, 1260, RuleEnd, 270});

        // Each count line is a running count of TicketID rows that restarts with the named group.
        // Each detail row is one incident, so every incident counts once.
        auto countLine = [](ReportSection& footer, const QString& label, const QString& nameField,
                            const QString& column, const QString& countField, const QString& group) {
            footer.addLabel(label, {0, 270, 1890, 270}, "Incident Count for:")
                .setFont(Bold)
                .setAlign(ReportAlign::Right);
            footer.addField(nameField, {1980, 270, 2700, 270}, column)
                .setFont(Bold)
                .setAlign(ReportAlign::Right);
            auto& count = footer.addField(countField, {4770, 270, 1440, 270}, "TicketID").setFont(Plain);
            count.setFormat("#,##0");
            count.summary = Summary::RunningCount;
            count.resetGroup = group;
        };
        countLine(addSection(SectionKind::GroupFooter, "ProjectFooter", 795), "Label31", "Field1",
                  "ProjectDesc", "Field2", "ProjectHeader");
        // The user footer breaks the page after itself. Its handler turns that off at the end of
        // the rows.
        auto& userFooter = addSection(SectionKind::GroupFooter, "UserFooter", 825);
        userFooter.newPage = NewPage::After;
        countLine(userFooter, "Label29", "txtAssignedToName", "AssignedToName", "txtTicketCount",
                  "UserHeader");
        addSharedFooter(*this, widths);

        // A null assignee prints as "<Unassigned>".
        onFormat("UserHeader", [this] {
            const QVariant name = field("AssignedToName");
            setCaption("lblUserHeader", TitlePrefix + (present(name) ? name.toString() : "<Unassigned>"));
        });
        // The product heading is filled only while rows remain.
        onFormat("ProjectHeader", [this] {
            if (!eof())
                productHeadingFormat(*this);
        });
        onFormat("Detail", [this] { detailFormat(); });
        // From the first user footer on, each user header is set to begin a new page.
        onFormat("UserFooter", [this] {
            if (eof())
                section("UserFooter")->newPage = NewPage::None;
            section("UserHeader")->newPage = NewPage::Before;
        });
        // At the end, the last history sub-layout is released from SubReport1.
        reportEnd = [this] {
            if (ReportControl* history = control("SubReport1"))
                history->subReport.reset();
        };
    }

private:
    void detailFormat()
    {
        const QVariant ticket = field("TicketID");
        // A new history sub-layout per incident, reading that incident's HistoryLog entries newest
        // first.
        std::shared_ptr<ReportLayout> history = subTicketsByUserActivity();
        GetTicketDetail(ticket);
        ReportDataControl& data = history->dataControl();
        data.connectionString = ReadConnection::readOnlyConnect(gstrDBConnect);
        data.sql = "SELECT Date AS LogDate, Who, Notes FROM HistoryLog WHERE ID = ? ORDER BY Date DESC";
        data.values = {ticket};
        data.userId = data.provider = data.dataSourceName = data.defaultDatabase = data.password = QString();
        control("SubReport1")->subReport = std::move(history);
        // Set on each detail, so product headers formatted after an incident begin a new page.
        section("ProjectHeader")->newPage = NewPage::Before;
    }

    // Reads one incident and fills the block. An incident deleted since the report's rows were read
    // keeps its number and prints empty fields.
    void GetTicketDetail(const QVariant& ticket)
    {
        ReportData detail;
        try {
            // One row joined from the incident and its lookup tables. It carries the aliases the
            // block's bound fields and fillIncidentBlock read, along with every Tickets column.
            detail = readReportRows(
                "SELECT UserNames.Name AS AssignedToName, "
                "Status.Description AS StatusDesc, "
                "ClosedCodes.Description AS CloseDesc, "
                "tblModifiedBy.Name AS ModifiedByName, "
                "tblCreatedBy.Name AS CreatedByName, "
                "Projects.Description AS ProjectDesc, "
                "Employees.FirstName+' '+Employees.LastName AS RequestedByName, "
                "Str(Tickets.Priority)+' - '+Priorities.Description AS PriorityDesc, "
                "Tickets.*, RequestType.Description AS TypeDesc "
                "FROM ((((((((Tickets "
                "LEFT JOIN Status ON Tickets.Status = Status.StatusCode) "
                "LEFT JOIN UserNames ON Tickets.AssignedTo = UserNames.ID) "
                "LEFT JOIN UserNames AS tblCreatedBy ON Tickets.CreatedBy = tblCreatedBy.ID) "
                "LEFT JOIN UserNames AS tblModifiedBy ON Tickets.ModifiedBy = tblModifiedBy.ID) "
                "LEFT JOIN ClosedCodes ON Tickets.CloseCode = ClosedCodes.Code) "
                "LEFT JOIN Projects ON Tickets.Project = Projects.ID) "
                "LEFT JOIN Employees ON Tickets.RequestedBy = Employees.EmployeeNo) "
                "LEFT JOIN Priorities ON Tickets.Priority = Priorities.Priority) "
                "LEFT JOIN RequestType ON Tickets.RequestType = RequestType.Type "
                "WHERE (((Tickets.TicketID)=?))",
                {ticket});
        } catch (const AppError& e) {
            // A part of the report missing, said as a sub-report's failed query is: the report is not made.
            const QString why = QString("Report query failed (%1): %2").arg(e.number).arg(e.text);
            // The error is logged, then passed to fail() together with the incident number.
            WriteLog(why);
            fail("A part of the report (the details of incident " + ticket.toString() +
                 ") could not be read.\n" + why);
            return;
        }
        // No row means the incident is gone since the report's own rows were read.
        const bool found = !detail.rows.empty();
        // Reads columns by name from the single row. A missing column or row reads as an invalid
        // variant, which prints empty.
        const Columns f = [&detail, found](QAnyStringView column) {
            const int c = detail.column(column.toString());
            return found && c >= 0 ? detail.rows.front().value(c) : QVariant();
        };
        // Each bound field of the Detail band takes its text from this row in its own format. The
        // incident number is the exception: it keeps the report row's value.
        ReportSection* band = section("Detail");
        for (const auto& c : band->controls())
            if (c->kind == ControlKind::Field && !c->dataField.isEmpty() && c->name != "txtTicketID")
                c->text = ReportText::formatValue(f(c->dataField), c->format);
        if (found) {
            fillIncidentBlock(*this, f, ThirdLine::RequesterAndProduct);
            return;
        }
        // With no row, the computed captions are blanked and the release and product captions
        // hidden.
        for (const char* name : {"txtRequestedBy", "txtStatus", "txtDays", "txtProject", "txtTypeDesc"})
            setCaption(name, QString());
        for (const char* name : {"lblFixedRelease", "lblReportedRelease", "lblProduct"})
            setVisible(name, false);
    }
};

} // namespace

// Pairs each layout name with its factory; each name matches the one its layout passes to
// ReportLayout. The two sub-layouts are listed too, so they can also be built by name.
std::vector<std::pair<QString, ReportLayoutFactory>> incidentLayouts()
{
    return {{"rptTicketsByUser", [] { return std::make_unique<rptTicketsByPerson>(false); }},
            {"rptTicketsByRequestor", [] { return std::make_unique<rptTicketsByPerson>(true); }},
            {"rptTicketsByProduct", [] { return std::make_unique<rptTicketsByProduct>(); }},
            {"rptTicketsByUserActivity", [] { return std::make_unique<rptTicketsByUserActivity>(); }},
            {"subIncidentCounts", subIncidentCounts},
            {"subTicketsByUserActivity", subTicketsByUserActivity}};
}
