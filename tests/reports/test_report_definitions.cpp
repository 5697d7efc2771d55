// What each report number produces besides its rows (those are checked on both engines by the query
// table): layouts, pages, titles, the period and its bound, and the requester fragment.

#include "common/modUser.h"
#include "reports/ReportDefinitions.h"
#include "reports/RequestorFilter.h"
#include "support/TestFixture.h"

namespace {

// Fixed "today" so the all-dates rule and the period checks never depend on the clock; a period
// from 1/1/1900 counts as all dates only when its end reaches this day.
const QDate kToday(2026, 6, 1);

// Builds the context every report test starts from: a period, the fixed today, and open and closed
// filters with a single status code each. Tests then set user, product, incident box or requester
// fields on their own copy.
ReportContext periodContext(QDate start, QDate end)
{
    ReportContext c;
    c.reportName = "Incidents by Requester";
    c.startDate = start;
    c.endDate = end;
    c.today = kToday;
    c.openFilter = " WHERE  Status <> 3 ";
    c.closedFilter = " WHERE  Status = 3 ";
    return c;
}

// Period values are expected to be bound as midnight at the start of a day, so the tests compare
// against this form rather than against dates.
QDateTime midnight(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

class TestReportDefinitions : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    // Each test function gets its own fixture, and the order of the steps below keeps each test's
    // state its own.
    void cleanup()
    {
        // Clears any dialog a test installed before the fixture is torn down, so a dialog stub
        // from dialogChoiceReachesTheReport cannot answer for a later test.
        RequestorFilter::setDialog({});
        fx.tearDown();
    }

    // Numbers with no report: a negative, zero, the gaps 3 and 4, and 22, one past the highest
    // number in the page table.
    void numbersWithoutReport_data()
    {
        QTest::addColumn<int>("number");
        for (int n : {-1, 0, 3, 4, 22})
            QTest::addRow("%d", n) << n;
    }
    void numbersWithoutReport()
    {
        QFETCH(int, number);
        // ReportDefinitionFor gives a result that tests false for these numbers, even with a valid
        // period.
        QVERIFY(!ReportDefinitionFor(number, periodContext(QDate(2011, 1, 1), QDate(2011, 1, 31))));
    }

    // Each number's layout and page under a period that applies.
    void pageOfEachNumber_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("periodShown");
        QTest::addColumn<bool>("detail");
        // One row per number keeps each report's expectations together; orientation values are
        // compared exactly as listed. Reports 1 and 20 have an empty title.
        const struct
        {
            int number;
            const char* layout;
            int orientation;
            const char* title;
            bool periodShown;
            bool detail;
        } rows[] = {
            {1, "rptTicketsByUser", 2, "", false, true},
            {2, "rptTicketsByUser", 2, "Incident Detail Grouped by Assignee", true, true},
            {5, "rptPhoneList", 1, "Active Employee Phone List", false, true},
            {6, "rptPhoneList", 1, "Active Employee Phone List", false, true},
            {7, "rptPhoneList", 1, "Active Employee Phone List", false, true},
            {8, "rptStatusCodes", 1, "Status Code Summary", false, true},
            {9, "rptDepartments", 1, "Department Name Summary", false, true},
            {10, "rptEmployees", 1, "Active Employee Summary", false, true},
            {11, "rptUsers", 1, "User Name Summary", false, true},
            {12, "rptRequestCodes", 1, "Request Type Summary", false, true},
            {13, "rptTicketsByProduct", 2, "Open Incident Detail Grouped by Product", true, true},
            {14, "rptReleaseContents", 1, "Release Contents Report by Product, Release", false, true},
            {15, "rptTicketsByUserActivity", 2, "Incident Detail Grouped by Assignee", true, true},
            {16, "rptTicketsByProduct", 2, "Open Incident Summary Grouped by Product", true, false},
            {17, "rptTicketsByProduct", 2, "Open and Closed Incident Detail Grouped by Product", true, true},
            {18, "rptProducts", 1, "Product Report", false, true},
            {19, "rptTicketsByProduct", 2, "Open and Closed Incident Summary Grouped by Product", true,
             false},
            {20, "rptReleases", 1, "", false, true},
            {21, "rptTicketsByRequestor", 2, "Incidents by Requester", true, true},
        };
        // Rows are named by report number, so a failure names the report.
        for (const auto& r : rows)
            QTest::addRow("%d", r.number)
                << r.number << r.layout << r.orientation << r.title << r.periodShown << r.detail;
    }
    void pageOfEachNumber()
    {
        QFETCH(int, number);
        // January 2011 is not the all-dates range, so every report that shows a period shows it
        // here.
        const auto d = ReportDefinitionFor(number, periodContext(QDate(2011, 1, 1), QDate(2011, 1, 31)));
        QVERIFY(d);
        QCOMPARE(d->number, number);
        QTEST(d->layout, "layout");
        QTEST(d->orientation, "orientation");
        QTEST(d->pageTitle, "title");
        QFETCH(bool, periodShown);
        // The period text is both dates as MM/dd/yyyy joined by " Through ", and it is empty for
        // reports that do not show it.
        QCOMPARE(d->periodText, periodShown ? QString("01/01/2011 Through 01/31/2011") : QString());
        QTEST(d->detailVisible, "detail");
        // Every placeholder in the SQL has exactly one bound value, checked for every report. For
        // example, report 17 has four placeholders and four values.
        QCOMPARE(d->query.sql.count('?'), d->query.values.size());
        // Report 7 is the only report that renames labels.
        QCOMPARE(d->labelCaptions.isEmpty(), number != 7);
    }

    // The department is report 7's group heading: its column headings go, the extensions are named.
    void phoneListByDepartmentHeadings()
    {
        // The all-dates range is used here because the headings do not depend on the period.
        const auto d = ReportDefinitionFor(7, periodContext(QDate(1900, 1, 1), kToday));
        QVERIFY(d);
        for (const char* n : {"1", "2", "3"}) {
            QVERIFY(d->labelCaptions.contains(QString("lblDept") + n));
            // The label is checked with contains first, because value() also returns an empty
            // string for a missing key; this way a blanked caption is told apart from an absent
            // one.
            QCOMPARE(d->labelCaptions.value(QString("lblDept") + n), QString());
            QCOMPARE(d->labelCaptions.value(QString("lblExt") + n), QString("Extension"));
        }
        // Exactly six captions: three department labels blanked and three extension labels named.
        QCOMPARE(d->labelCaptions.size(), 6);
    }

    // The all-dates rule, on a report that filters on dates and one that only shows the period.
    void allDatesRule_data()
    {
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<bool>("allDates");
        // All dates needs a start of exactly 1/1/1900 and an end on or after today. Ending one day
        // early, or starting one day late, gives an ordinary period.
        QTest::newRow("1/1/1900 to today") << QDate(1900, 1, 1) << kToday << true;
        QTest::newRow("1/1/1900 to a later day") << QDate(1900, 1, 1) << QDate(2030, 1, 1) << true;
        QTest::newRow("1/1/1900 to yesterday") << QDate(1900, 1, 1) << kToday.addDays(-1) << false;
        QTest::newRow("1/2/1900 to today") << QDate(1900, 1, 2) << kToday << false;
    }
    void allDatesRule()
    {
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(bool, allDates);
        const ReportContext c = periodContext(start, end);
        QCOMPARE(IsAllDates(c), allDates);
        const QString shown = start.toString("MM/dd/yyyy") + " Through " + end.toString("MM/dd/yyyy");
        // These are the five reports whose page shows the period, the rows marked true in the page
        // table.
        for (int number : {2, 13, 15, 17, 21}) {
            const auto d = ReportDefinitionFor(number, c);
            QVERIFY(d);
            QCOMPARE(d->periodText, allDates ? QString() : shown);
            // report 2 shows the period and never filters on it
            const bool filters = !allDates && number != 2;
            // Only when the period filters does a definition carry a valid bound and a "Date<?"
            // comparison in its SQL. Under all dates, neither appears.
            QCOMPARE(d->periodBound.isValid(), filters);
            QCOMPARE(d->query.sql.contains("Date<?"), filters);
        }
    }

    // The period is bound from its first moment up to midnight after its last day, exclusive.
    void periodValuesAreBound()
    {
        const ReportContext c = periodContext(QDate(2011, 1, 1), QDate(2011, 1, 31));
        const auto byProduct = ReportDefinitionFor(17, c);
        QVERIFY(byProduct);
        // The bound is midnight after the last day. For example, an end of 31 Jan 2011 becomes 1
        // Feb 2011 00:00, so anything stamped during the 31st stays inside.
        QCOMPARE(byProduct->periodBound, midnight(2011, 2, 1));
        // Report 17 binds the start and the bound twice, in that order; report 15 binds them once.
        const QVariantList incidentPeriod{midnight(2011, 1, 1), midnight(2011, 2, 1), midnight(2011, 1, 1),
                                          midnight(2011, 2, 1)};
        QCOMPARE(byProduct->query.values, incidentPeriod);
        // The dates reach the query only as bound values, never as MM/dd text written into the
        // SQL.
        QVERIFY(!byProduct->query.sql.contains("01/"));
        const auto activity = ReportDefinitionFor(15, c);
        QVERIFY(activity);
        QCOMPARE(activity->query.values, (QVariantList{midnight(2011, 1, 1), midnight(2011, 2, 1)}));
    }

    // The user's and the product's numbers are bound after the period, in the order of their conditions.
    void userAndProductBound()
    {
        ReportContext c = periodContext(QDate(2011, 1, 1), QDate(2011, 1, 31));
        c.userType = 1;
        c.userId = 5;
        c.projectId = 12;
        const auto d = ReportDefinitionFor(13, c);
        QVERIFY(d);
        // The first four values are report 13's period values. After them come the user's number
        // and then the product's, both as qlonglong.
        QCOMPARE(d->query.values.mid(4), (QVariantList{qlonglong(5), qlonglong(12)}));
        QVERIFY(d->query.sql.contains("AND AssignedTo=? AND Project=? ORDER BY"));
        // a user of another type sees every incident
        c.userType = 2;
        // For this user type, the AssignedTo value is gone: the four period values plus the
        // product leave five.
        QCOMPARE(ReportDefinitionFor(13, c)->query.values.size(), 5);
    }

    void oneIncidentNumber_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QVariant>("bound");
        // A box whose trimmed text is a whole number binds that number. Anything else binds a null
        // value, so "NEW", an empty box and extra text all give the same one-placeholder SQL.
        QTest::newRow("number") << "42" << QVariant(qlonglong(42));
        QTest::newRow("blanks around") << " 42 " << QVariant(qlonglong(42));
        QTest::newRow("new incident") << "NEW" << QVariant();
        QTest::newRow("empty") << "" << QVariant();
        QTest::newRow("more than a number") << "42 OR 1=1" << QVariant();
    }
    void oneIncidentNumber()
    {
        QFETCH(QString, box);
        QFETCH(QVariant, bound);
        ReportContext c = periodContext(QDate(2011, 1, 1), QDate(2011, 1, 31));
        c.ticketNoText = box;
        const auto d = ReportDefinitionFor(1, c);
        QVERIFY(d);
        // Exactly one value is bound, whatever the box holds.
        QCOMPARE(d->query.values, QVariantList{bound});
        QVERIFY(d->query.sql.contains("WHERE TicketID=? ORDER BY"));
        // Report 1 has neither a title nor a period text, whatever incident is asked for.
        QCOMPARE(d->pageTitle, QString());
        QCOMPARE(d->periodText, QString());
    }

    // Report 21's title says which incidents the requester dialog chose.
    void byRequesterTitle_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("requesters");
        QTest::addColumn<QString>("title");
        // Choice -1 means nothing is stored before SelectRequestors runs.
        QTest::newRow("no choice yet") << -1 << ""
                                       << "Incidents by Requester";
        QTest::newRow("all, nobody") << 0 << ""
                                     << "Incidents by Requester";
        // "All" changes the title only when requesters were chosen, while open and closed change
        // it even with nobody chosen.
        QTest::newRow("all, two requesters") << 0 << "100,105"
                                             << "Open & Closed Incidents by Requester";
        QTest::newRow("open, two requesters") << 1 << "100,105"
                                              << "Open Incidents by Requester";
        QTest::newRow("open, nobody") << 1 << ""
                                      << "Open Incidents by Requester";
        QTest::newRow("closed, one requester") << 2 << "100"
                                               << "Closed Incidents by Requester";
    }
    void byRequesterTitle()
    {
        QFETCH(int, choice);
        QFETCH(QString, requesters);
        QList<qint64> ids;
        // SkipEmptyParts turns an empty list into no ids, not into one id parsed from an empty
        // string.
        for (const QString& id : requesters.split(',', Qt::SkipEmptyParts))
            ids << id.toLongLong();
        ReportContext c = periodContext(QDate(1900, 1, 1), kToday);
        // The globals are given the same filters as the context before SelectRequestors builds the
        // fragment.
        gstrOpenFilter = c.openFilter;
        gstrClosedFilter = c.closedFilter;
        if (choice >= 0)
            RequestorFilter::store(static_cast<RequesterChoice>(choice), ids);
        // SelectRequestors fills the context's requester choice and fragment, which
        // ReportDefinitionFor then uses for report 21's title and SQL.
        SelectRequestors(c);
        const auto d = ReportDefinitionFor(21, c);
        QVERIFY(d);
        QTEST(d->pageTitle, "title");
        // the fragment follows the report's own conditions, its values after theirs
        QVERIFY(d->query.sql.contains("IS NOT NULL " + c.requesterFilter.sql + "ORDER BY"));
        // Under all dates report 21 binds no period values, so its values are exactly the
        // fragment's.
        QCOMPARE(d->query.values, c.requesterFilter.values);
    }

    // The requester fragment: the status condition grouped, then the requesters in the order given.
    void requesterFragment_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("openFilter");
        QTest::addColumn<QString>("closedFilter");
        QTest::addColumn<QString>("requesters");
        QTest::addColumn<QString>("sql");
        // With two codes, the open filter joins them with AND and the closed filter with OR.
        const QString open2 = " WHERE  Status <> 3 AND  Status <> 5 ";
        const QString closed2 = " WHERE  Status = 3 OR  Status = 5 ";
        QTest::newRow("all, nobody") << 0 << open2 << closed2 << ""
                                     << "";
        // "All" adds no status group. The requesters are ORed in one parenthesized group, in the
        // order given: 105 before 100.
        QTest::newRow("all, two") << 0 << open2 << closed2 << "105,100"
                                  << " AND (RequestedBy = ? OR RequestedBy = ?) ";
        QTest::newRow("open, one") << 1 << " WHERE  Status <> 3 "
                                   << " WHERE  Status = 3 "
                                   << "100"
                                   << " AND (Status <> 3) AND (RequestedBy = ?) ";
        QTest::newRow("open, nobody") << 1 << open2 << closed2 << ""
                                      << " AND (Status <> 3 AND  Status <> 5) ";
        // The OR of the closed codes stays inside its parentheses, so it cannot loosen the AND
        // that joins the requester group.
        QTest::newRow("closed codes grouped") << 2 << open2 << closed2 << "100"
                                              << " AND (Status = 3 OR  Status = 5) AND (RequestedBy = ?) ";
        // A filter of only a blank gives no status group, leaving just the requesters.
        QTest::newRow("closed, no closed code") << 2 << " "
                                                << " "
                                                << "100"
                                                << " AND (RequestedBy = ?) ";
        // A lowercase where is dropped the same way as WHERE.
        QTest::newRow("where in any case") << 1 << " where  Status <> 3 "
                                           << " "
                                           << ""
                                           << " AND (Status <> 3) ";
    }
    void requesterFragment()
    {
        QFETCH(int, choice);
        QFETCH(QString, openFilter);
        QFETCH(QString, closedFilter);
        QFETCH(QString, requesters);
        QList<qint64> ids;
        // The expected values mirror the ids as qlonglong, one for each RequestedBy placeholder.
        QVariantList values;
        for (const QString& id : requesters.split(',', Qt::SkipEmptyParts)) {
            ids << id.toLongLong();
            values << qlonglong(id.toLongLong());
        }
        const ReportQuery f =
            RequestorFilter::fragment(static_cast<RequesterChoice>(choice), ids, openFilter, closedFilter);
        QTEST(f.sql, "sql");
        QCOMPARE(f.values, values);
    }

    // A button's choice reaches the report; the dialog closed otherwise leaves the previous choice.
    void dialogChoiceReachesTheReport()
    {
        gstrOpenFilter = " WHERE  Status <> 3 ";
        gstrClosedFilter = " WHERE  Status = 3 ";
        ReportContext c = periodContext(QDate(1900, 1, 1), kToday);
        // With no dialog installed, SelectRequestors returns false and leaves no choice and an
        // empty fragment.
        QVERIFY(!SelectRequestors(c)); // no dialog installed: nothing chosen yet
        QCOMPARE(c.requesterChoice, RequesterChoice::None);
        QVERIFY(c.requesterFilter.sql.isEmpty());

        // The stub stores a choice the way a dialog button would, then reports that a choice was
        // made.
        RequestorFilter::setDialog([] {
            RequestorFilter::store(RequesterChoice::Closed, {104});
            return true;
        });
        QVERIFY(SelectRequestors(c));
        QCOMPARE(c.requesterChoice, RequesterChoice::Closed);
        // Closed with requester 104 gives the closed status group followed by one requester
        // placeholder.
        QCOMPARE(c.requesterFilter.sql, QString(" AND (Status = 3) AND (RequestedBy = ?) "));

        RequestorFilter::setDialog([] { return false; }); // the close box
        ReportContext next = periodContext(QDate(1900, 1, 1), kToday);
        // A fresh context still receives the stored Closed choice and requester 104, so the stored
        // choice outlives the dialog call that set it.
        QVERIFY(!SelectRequestors(next));
        QCOMPARE(next.requesterChoice, RequesterChoice::Closed);
        QCOMPARE(next.requesterFilter.values, QVariantList{qlonglong(104)});
    }
};

MARVOLAN_TEST_MAIN(TestReportDefinitions)
#include "test_report_definitions.moc"
