/*
 * Qt Test cases for the incident rules: the view query and caption, the find prompt, calendar and
 * work-day counts, text flattening, history entry text and layout, and the mode and status rules
 * that decide which fields may be edited. Each _data slot adds named rows that its matching slot
 * reads with QFETCH and checks with QTEST, while the other slots compare values directly. Fixed
 * inputs (user 7 "Pat Lee", project name "Billing", a fixed "now") keep every expected string
 * exact.
 */
#include "incidents/IncidentDays.h"
#include "incidents/IncidentHistory.h"
#include "incidents/IncidentRules.h"
#include "incidents/IncidentText.h"
#include "incidents/IncidentView.h"
#include "support/TestFixture.h"

#include <QtTest>
#include <optional>

using std::optional;

namespace {
// Open and closed filters in the stored form, with leading and trailing blanks. The expected SQL
// keeps those blanks verbatim, which is where its double spaces come from.
const QString kOpen35 = " WHERE  Status <> 3 AND  Status <> 5 ";
const QString kClosed35 = " WHERE  Status = 3 OR  Status = 5 ";
} // namespace

// Every slot calls static helpers only, so no fixture or database is set up and rows do not depend
// on one another.
class TestIncidentRules : public QObject
{
    Q_OBJECT
private slots:
    void viewQuery_data();
    void viewQuery();
    void projectDialogCondition();
    void newIncidentCheck();
    void findPrompt_data();
    void findPrompt();
    void workDays_data();
    void workDays();
    void headerCounts_data();
    void headerCounts();
    void flattenText_data();
    void flattenText();
    void controlText();
    void historyEntries_data();
    void historyEntries();
    void historyRows();
    void closedCodes();
    void closeReasonState_data();
    void closeReasonState();
    void fixReleaseState_data();
    void fixReleaseState();
    void reopenAndCloseDate();
};

// Views 1 to 5 map to Open, Closed, All, Open for a product and All for a product, as the captions
// show. User type 1 adds "AssignedTo= 7" and "for Pat Lee", and type 2 adds neither.
void TestIncidentRules::viewQuery_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("openFilter");
    QTest::addColumn<QString>("closedFilter");
    QTest::addColumn<int>("project");
    QTest::addColumn<int>("userType");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("caption");

    QTest::newRow("open, administrator")
        << 1 << kOpen35 << kClosed35 << 0 << 2
        << "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5  ORDER BY TicketID"
        << "Viewing Open Project Incidents";
    QTest::newRow("open for product, own incidents")
        << 4 << kOpen35 << kClosed35 << 12 << 1
        << "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5 AND Project = 12 AND AssignedTo= 7 "
           "ORDER BY "
           "TicketID"
        << "Viewing Open 'Billing' Project Incidents for Pat Lee";
    QTest::newRow("all, own incidents") << 3 << kOpen35 << kClosed35 << 0 << 1
                                        << "SELECT * FROM Tickets  WHERE AssignedTo= 7 ORDER BY TicketID"
                                        << "Viewing All Project Incidents for Pat Lee";
    // The closed filter is wrapped in parentheses before "AND AssignedTo". SQL binds AND tighter
    // than OR, so without them "Status = 3 OR Status = 5 AND AssignedTo= 7" would return every
    // status-3 row. The open filter uses only ANDs and is left bare.
    QTest::newRow("closed, own incidents grouped")
        << 2 << kOpen35 << kClosed35 << 0 << 1
        << "SELECT * FROM Tickets  WHERE ( Status = 3 OR  Status = 5 ) AND AssignedTo= 7 ORDER BY TicketID"
        << "Viewing Closed Project Incidents for Pat Lee";
    QTest::newRow("closed, administrator")
        << 2 << kOpen35 << kClosed35 << 0 << 2
        << "SELECT * FROM Tickets  WHERE  Status = 3 OR  Status = 5  ORDER BY TicketID"
        << "Viewing Closed Project Incidents";
    QTest::newRow("all for product") << 5 << kOpen35 << kClosed35 << 12 << 2
                                     << "SELECT * FROM Tickets WHERE Project = 12 ORDER BY TicketID"
                                     << "Viewing All 'Billing' Project Incidents";
    // Project 0 means no product: no Project condition is added and the caption drops the quoted
    // name.
    QTest::newRow("all for no product")
        << 5 << kOpen35 << kClosed35 << 0 << 2 << "SELECT * FROM Tickets  ORDER BY TicketID"
        << "Viewing All Project Incidents";
    QTest::newRow("open for no product")
        << 4 << kOpen35 << kClosed35 << 0 << 2
        << "SELECT * FROM Tickets  WHERE  Status <> 3 AND  Status <> 5  ORDER BY TicketID"
        << "Viewing Open Project Incidents";
    // A filter of one blank stands for no closed codes. The open view then adds no WHERE at all,
    // which leaves three blanks before ORDER BY, and conditions such as AssignedTo or Project
    // start their own WHERE.
    QTest::newRow("no closed codes, open") << 1 << " "
                                           << " " << 0 << 2 << "SELECT * FROM Tickets   ORDER BY TicketID"
                                           << "Viewing Open Project Incidents";
    QTest::newRow("no closed codes, closed, own")
        << 2 << " "
        << " " << 0 << 1 << "SELECT * FROM Tickets   WHERE AssignedTo= 7 ORDER BY TicketID"
        << "Viewing Closed Project Incidents for Pat Lee";
    QTest::newRow("no closed codes, open for product, own")
        << 4 << " "
        << " " << 12 << 1 << "SELECT * FROM Tickets  WHERE Project = 12 AND AssignedTo= 7 ORDER BY TicketID"
        << "Viewing Open 'Billing' Project Incidents for Pat Lee";
}

// Only the five fetched columns vary. Project name, user id and full name are fixed so the
// expected captions can name them.
void TestIncidentRules::viewQuery()
{
    QFETCH(int, view);
    QFETCH(QString, openFilter);
    QFETCH(QString, closedFilter);
    QFETCH(int, project);
    QFETCH(int, userType);
    IncidentView::Request r;
    r.view = view;
    r.openFilter = openFilter;
    r.closedFilter = closedFilter;
    r.projectId = project;
    r.projectName = "Billing";
    r.userType = userType;
    r.userId = 7;
    r.userFullName = "Pat Lee";
    const auto q = IncidentView::build(r);
    QTEST(q.sql, "sql");
    QTEST(q.caption, "caption");
}

void TestIncidentRules::projectDialogCondition()
{
    // View 4 with closed codes continues the open filter with "AND ". With no codes, or for view
    // 5, the condition starts a fresh "WHERE ".
    QCOMPARE(IncidentView::projectDialogCondition(4, kOpen35), kOpen35 + "AND ");
    QCOMPARE(IncidentView::projectDialogCondition(4, " "), QString("WHERE "));
    QCOMPARE(IncidentView::projectDialogCondition(5, kOpen35), QString("WHERE "));
}

void TestIncidentRules::newIncidentCheck()
{
    // The user condition joins the open filter with AND. With a blank filter it begins its own
    // WHERE instead.
    QCOMPARE(IncidentView::newIncidentCheckQuery(kOpen35, 7),
             "SELECT DISTINCTROW  TicketID, Status, AssignedTo From Tickets " + kOpen35 +
                 " AND AssignedTo = 7");
    QCOMPARE(IncidentView::newIncidentCheckQuery(" ", 7),
             QString("SELECT DISTINCTROW  TicketID, Status, AssignedTo From Tickets   WHERE AssignedTo = 7"));
}

void TestIncidentRules::findPrompt_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("open") << 1 << "Please Enter the OPEN Incident Number to Locate";
    QTest::newRow("closed") << 2 << "Please Enter the CLOSED Incident Number to Locate";
    QTest::newRow("all") << 3 << "Please Enter the OPEN or CLOSED Incident Number to Locate";
    // Views 4 and 5 have no state word, which leaves two blanks between "the" and "Incident".
    QTest::newRow("by product") << 4 << "Please Enter the  Incident Number to Locate";
    QTest::newRow("all by product") << 5 << "Please Enter the  Incident Number to Locate";
}

void TestIncidentRules::findPrompt()
{
    QFETCH(int, view);
    QTEST(IncidentView::findPrompt(view), "prompt");
}

// 2024-03-04 is a Monday. Calendar days are the plain date difference. Work days move a weekend
// end back to Friday and a weekend start forward to Monday. For example, Sat 9 to Wed 13 becomes
// Mon 11 to Wed 13, giving 2, and Fri 8 to Mon 11 gives 1.
void TestIncidentRules::workDays_data()
{
    QTest::addColumn<QDate>("opened");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("work");
    QTest::newRow("Mon-Fri") << QDate(2024, 3, 4) << QDate(2024, 3, 8) << 4 << 4;
    QTest::newRow("Fri-Mon") << QDate(2024, 3, 8) << QDate(2024, 3, 11) << 3 << 1;
    QTest::newRow("Sat-Sun") << QDate(2024, 3, 9) << QDate(2024, 3, 10) << 1 << 0;
    // weekend ends go back to the Friday, weekend starts forward to the Monday
    QTest::newRow("Mon-Sun") << QDate(2024, 3, 4) << QDate(2024, 3, 10) << 6 << 4;
    QTest::newRow("Mon-Sat") << QDate(2024, 3, 4) << QDate(2024, 3, 9) << 5 << 4;
    QTest::newRow("Sat-Wed") << QDate(2024, 3, 9) << QDate(2024, 3, 13) << 4 << 2;
    QTest::newRow("Sun-Wed") << QDate(2024, 3, 10) << QDate(2024, 3, 13) << 3 << 2;
    QTest::newRow("Sat-Sun, a week later") << QDate(2024, 3, 9) << QDate(2024, 3, 17) << 8 << 4;
    QTest::newRow("Wed-Tue") << QDate(2024, 3, 6) << QDate(2024, 3, 12) << 6 << 4;
    QTest::newRow("two weeks") << QDate(2024, 3, 4) << QDate(2024, 3, 18) << 14 << 10;
    // Tue 5 to Tue 19 is two full weeks (10 work days), and Tue 19 to Mon 25 adds 4, for 14.
    QTest::newRow("Tue-Mon, 20 days") << QDate(2024, 3, 5) << QDate(2024, 3, 25) << 20 << 14;
    QTest::newRow("same day") << QDate(2024, 3, 7) << QDate(2024, 3, 7) << 0 << 0;
    // An end before the start gives a negative calendar count, but the work count never goes below
    // zero.
    QTest::newRow("end before start") << QDate(2024, 3, 15) << QDate(2024, 3, 4) << -11 << 0;
}

void TestIncidentRules::workDays()
{
    QFETCH(QDate, opened);
    QFETCH(QDate, end);
    QTEST(IncidentDays::calendarDays(opened, end), "days");
    QTEST(IncidentDays::workDays(opened, end), "work");
}

// A Null close date, or the 1899-12-30 zero date, counts as still open: the counts run to "now"
// and closeText stays empty. A real close date is shown as MM/dd/yyyy.
void TestIncidentRules::headerCounts_data()
{
    QTest::addColumn<QVariant>("openDate");
    QTest::addColumn<QVariant>("closeDate");
    QTest::addColumn<QString>("closeText");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("work");
    // "now" is Monday 03/18/2024 15:00
    QTest::newRow("open, Null close") << QVariant("2024-03-04 10:00:00") << QVariant() << "" << 14 << 10;
    QTest::newRow("open, zero date") << QVariant("2024-03-04 10:00:00") << QVariant("1899-12-30 00:00:00")
                                     << "" << 14 << 10;
    // Opened at 23:59 and closed at 00:01 four dates later still gives 4 days, so only the dates
    // count, not the times.
    QTest::newRow("closed") << QVariant("2024-03-04 23:59:00") << QVariant("2024-03-08 00:01:00")
                            << "03/08/2024" << 4 << 4;
    QTest::newRow("closed before opened")
        << QVariant("2024-03-15 00:00:00") << QVariant("2024-03-04 00:00:00") << "03/04/2024" << -11 << 0;
    // The same rule must hold when the variants carry QDateTime values rather than text.
    QTest::newRow("date-time values")
        << QVariant(QDateTime(QDate(2024, 3, 4), QTime(8, 0)))
        << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0))) << "" << 14 << 10;
}

void TestIncidentRules::headerCounts()
{
    QFETCH(QVariant, openDate);
    QFETCH(QVariant, closeDate);
    // The fixed "now" makes the open rows exact: Mon 4 to Mon 18 is 14 calendar days and 10 work
    // days.
    const auto c = IncidentDays::counts(openDate, closeDate, QDateTime(QDate(2024, 3, 18), QTime(15, 0)));
    QTEST(c.closeText, "closeText");
    QTEST(c.daysOpen, "days");
    QTEST(c.workDays, "work");
}

void TestIncidentRules::flattenText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flat");
    // Only a CR LF pair becomes "; ". Each pair is replaced on its own, so two pairs in a row give
    // "; ; ".
    QTest::newRow("pair inside") << "a\r\nb"
                                 << "a; b";
    QTest::newRow("pair at end") << "a\r\n"
                                 << "a; ";
    QTest::newRow("empty") << ""
                           << "";
    // A lone CR or lone LF is left as it is, so only text that went through controlText is
    // flattened line by line.
    QTest::newRow("lone CR and LF kept") << "a\rb\nc"
                                         << "a\rb\nc";
    // Quotes, tabs and non-ASCII characters pass through unchanged, so the flattened text is not
    // escaped.
    QTest::newRow("quotes, tabs, non-ASCII") << "it's \"x\"\t\u00e9\u4e2d\r\n\r\nend"
                                             << "it's \"x\"\t\u00e9\u4e2d; ; end";
}

void TestIncidentRules::flattenText()
{
    QFETCH(QString, text);
    QTEST(IncidentText::flattenText(text), "flat");
}

void TestIncidentRules::controlText()
{
    // Each bare LF becomes CR LF, and an existing CR LF is not doubled.
    QCOMPARE(IncidentText::controlText("a\nb\r\nc\n"), QString("a\r\nb\r\nc\r\n"));
    QCOMPARE(IncidentText::flattenText(IncidentText::controlText("line 1\nline 2")),
             QString("line 1; line 2"));
    // A 40000-character text gains exactly the two characters of "; ", which shows that no length
    // limit is applied.
    const QString big(40000, QChar('x'));
    QCOMPARE(IncidentText::flattenText(big + "\r\n").size(), big.size() + 2);
}

void TestIncidentRules::historyEntries_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<bool>("statusChanged");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QStringList>("entries");
    // A new incident gives "New Incident Opened" even when statusChanged is true; the status entry
    // appears only for a change. A comment is flattened and given " - Comment Added" with its
    // blanks kept, and a comment of only whitespace adds nothing.
    QTest::newRow("new") << true << true << "" << QStringList{"New Incident Opened"};
    QTest::newRow("new with comment") << true << false << "first\r\nlook"
                                      << QStringList{"New Incident Opened", "first; look - Comment Added"};
    QTest::newRow("status change and comment")
        << false << true << "  done  " << QStringList{"STATUS Change: Closed", "  done   - Comment Added"};
    QTest::newRow("nothing changed") << false << false << "" << QStringList{};
    QTest::newRow("blank comment") << false << false << "   \t " << QStringList{};
}

void TestIncidentRules::historyEntries()
{
    QFETCH(bool, isNew);
    QFETCH(bool, statusChanged);
    QFETCH(QString, comment);
    QTEST(IncidentHistory::entries(isNew, statusChanged, "Closed", comment), "entries");
}

void TestIncidentRules::historyRows()
{
    // The three heights fit 220 twips times (length / 100 + 1) in integer division: 99 gives 220,
    // 100 gives 440 and 250 gives 660.
    QCOMPARE(IncidentHistory::rowHeightTwips(QString(250, 'n')), 660);
    QCOMPARE(IncidentHistory::rowHeightTwips(QString(99, 'n')), 220);
    QCOMPARE(IncidentHistory::rowHeightTwips(QString(100, 'n')), 440);
    QCOMPARE(IncidentHistory::countLabel(0), QString("Total Number of History Logs: 0"));

    // A long entry is cut for the list; the viewer's text gives it back whole without its added breaks.
    QCOMPARE(IncidentHistory::listPreview("short note"), QString("short note"));
    // Text exactly at the limit is unchanged. One character more is cut to the limit and ends with
    // U+2026.
    const QString atLimit(IncidentHistory::kListPreviewChars, u'x');
    QCOMPARE(IncidentHistory::listPreview(atLimit), atLimit);
    QCOMPARE(IncidentHistory::listPreview(atLimit + "y"), atLimit + QChar(0x2026));
    // A character outside the basic plane is never split.
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The surrogate pair sits at limit-1 and limit, so cutting at the limit would split it. The
    // whole pair is dropped instead, leaving limit-1 characters plus the ellipsis.
    const QString astral = QString(IncidentHistory::kListPreviewChars - 1, u'x') + pair + "tail";
    QCOMPARE(IncidentHistory::listPreview(astral),
             QString(IncidentHistory::kListPreviewChars - 1, u'x') + QChar(0x2026));
    // The notes cover blank-separated words, one unbroken run, existing line breaks, and a
    // surrogate pair that straddles position 500.
    const QStringList longNotes{QString("word ").repeated(900), QString(2500, u'z'),
                                "first line\n" + QString(1500, u'q') + "\nlast",
                                QString(499, u'x') + pair + QString(600, u'y')};
    // For every note, no line of the viewer text exceeds 500 characters. Removing all LFs gives
    // back the note, so breaks are only ever added.
    for (const QString& n : longNotes) {
        const QString text = IncidentHistory::viewerText(n, 500);
        for (const QString& line : text.split(u'\n'))
            QVERIFY2(line.size() <= 500, qPrintable(QString::number(line.size())));
        QCOMPARE(QString(text).remove(u'\n'), QString(n).remove(u'\n'));
        QCOMPARE(text.count(u'\n') >= n.count(u'\n'), true);
    }
    // Broken after a blank where one is near, and no surrogate pair split.
    QVERIFY(IncidentHistory::viewerText(QString("word ").repeated(900), 500)
                .startsWith(QString("word ").repeated(100) + "\n"));
    // A break at 500 would fall inside the pair, so it is placed at 499 and the pair starts the
    // next line.
    QVERIFY(IncidentHistory::viewerText(longNotes[3], 500).startsWith(QString(499, u'x') + "\n" + pair));
    // The summary puts "Current Status:" and the change text on separate lines, with a blank CR LF
    // line between them.
    QCOMPARE(IncidentHistory::changeSummary("Open", "STATUS Change: Open"),
             QString("Current Status: Open\r\n\r\nSTATUS Change: Open"));
}

void TestIncidentRules::closedCodes()
{
    // The codes are read in the order the filter lists them, and a blank filter gives an empty
    // list.
    QCOMPARE(IncidentRules::closedCodes(" WHERE  Status = 3 OR  Status = 13 "), (QList<int>{3, 13}));
    QCOMPARE(IncidentRules::closedCodes(" "), QList<int>{});
}

// In these rows the close reason is editable only in modes 1 and 2, and only with a selected
// status that the filter lists as closed. Status 3 alone is not enough when the filter omits it.
void TestIncidentRules::closeReasonState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("status"); // -1: nothing selected
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("editable");
    const QString f = " WHERE  Status = 3 OR  Status = 13 ";
    QTest::newRow("modify, open status") << 1 << 1 << f << false;
    QTest::newRow("modify, closed 13") << 1 << 13 << f << true;
    QTest::newRow("new, closed 3") << 2 << 3 << f << true;
    QTest::newRow("browse, closed 13") << 0 << 13 << f << false;
    QTest::newRow("no status") << 1 << -1 << f << false;
    QTest::newRow("3 not listed") << 1 << 3 << " WHERE  Status = 13 " << false;
    QTest::newRow("no closed codes") << 2 << 3 << " " << false;
}

void TestIncidentRules::closeReasonState()
{
    QFETCH(int, mode);
    QFETCH(int, status);
    QFETCH(QString, filter);
    // -1 in the data means no status is selected and is passed as nullopt.
    const optional<int> s = status < 0 ? std::nullopt : optional<int>(status);
    QTEST(IncidentRules::closeReasonEditable(mode, s, filter), "editable");
}

// In these rows the fix release is editable only in modes 1 and 2, and only with code 1. Browse
// mode, another code or no code gives false.
void TestIncidentRules::fixReleaseState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("editable");
    QTest::newRow("modify, code 1") << 1 << 1 << true;
    QTest::newRow("new, code 1") << 2 << 1 << true;
    QTest::newRow("modify, code 2") << 1 << 2 << false;
    QTest::newRow("modify, none") << 1 << -100 << false;
    QTest::newRow("browse, code 1") << 0 << 1 << false;
}

void TestIncidentRules::fixReleaseState()
{
    QFETCH(int, mode);
    QFETCH(int, code);
    // -100 marks no code and is passed as nullopt.
    const optional<int> c = code == -100 ? std::nullopt : optional<int>(code);
    QTEST(IncidentRules::fixReleaseEditable(mode, c), "editable");
}

void TestIncidentRules::reopenAndCloseDate()
{
    using IncidentRules::asksReopen;
    // Across these cases the answer is true only for mode 1 with a third argument of 3 and a
    // second argument that is absent or not 3.
    QVERIFY(asksReopen(1, 1, 3));
    QVERIFY(asksReopen(1, std::nullopt, 3));
    QVERIFY(!asksReopen(1, 3, 3));
    QVERIFY(!asksReopen(2, 1, 3));
    QVERIFY(!asksReopen(1, 1, 2));
    // Code 3 fills the close date; 13, although it is in a closed filter elsewhere, does not.
    QVERIFY(IncidentRules::fillsCloseDate(3));
    QVERIFY(!IncidentRules::fillsCloseDate(13));
    QVERIFY(!IncidentRules::statusChanged(2, 2));
    QVERIFY(IncidentRules::statusChanged(2, 3));
    // No previous status counts as a change.
    QVERIFY(IncidentRules::statusChanged(std::nullopt, 3));
}

MARVOLAN_TEST_MAIN(TestIncidentRules)
#include "test_incident_rules.moc"
