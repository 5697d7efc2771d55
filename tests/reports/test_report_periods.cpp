// The period presets of the report selection: captions, preset dates and the periods worked out for the
// codes without a preset, on a fixed today and fiscal start month.

#include "reports/ReportPeriods.h"
#include "support/TestFixture.h"

#include <QtTest>

namespace {
const QString kBegin = "Begin Report on:";
const QString kThrough = "Report on Records Through:";
// The calendars as an earlier choice left them.
const QDate kPriorStart(2024, 5, 15);
const QDate kPriorEnd(2024, 6, 20);
const QString kPriorCaption = "earlier caption";
} // namespace

class TestReportPeriods : public QObject
{
    Q_OBJECT

private slots:
    // A choice with dates, as the window makes it: the reset, then the presets.
    void choosingAReport_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("usage");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<int>("fyStart");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<QString>("startCaption");
        QTest::addColumn<QString>("endCaption");
        auto row = [](const char* name, int code, int usage, QDate today, int fy, QDate start, QDate end,
                      QString startCaption = kBegin, QString endCaption = kThrough) {
            QTest::newRow(name) << code << usage << today << fy << start << end << startCaption << endCaption;
        };
        const QDate d(2024, 3, 15);
        row("today", 0, 3, d, 1, d, d);
        row("yesterday over a leap day", 1, 3, QDate(2024, 3, 1), 1, QDate(2024, 2, 29), QDate(2024, 2, 29));
        row("tomorrow", 2, 3, d, 1, QDate(2024, 3, 16), QDate(2024, 3, 16));
        row("this week over the new year", 10, 3, QDate(2025, 1, 1), 1, QDate(2024, 12, 30),
            QDate(2025, 1, 5));
        row("this week on its Sunday", 10, 3, QDate(2024, 3, 10), 1, QDate(2024, 3, 4), QDate(2024, 3, 10));
        row("this week on its Monday", 10, 3, QDate(2024, 3, 11), 1, QDate(2024, 3, 11), QDate(2024, 3, 17));
        row("last week from its Monday", 11, 3, QDate(2024, 3, 13), 1, QDate(2024, 3, 4), QDate(2024, 3, 11));
        row("last week on a Sunday", 11, 3, QDate(2024, 3, 10), 1, QDate(2024, 2, 26), QDate(2024, 3, 4));
        row("next week from its Monday", 12, 3, QDate(2024, 3, 13), 1, QDate(2024, 3, 18),
            QDate(2024, 3, 25));
        row("this month, leap February", 20, 3, QDate(2024, 2, 10), 1, QDate(2024, 2, 1), QDate(2024, 2, 29));
        row("this month, plain February", 20, 3, QDate(2023, 2, 10), 1, QDate(2023, 2, 1),
            QDate(2023, 2, 28));
        row("last month from the 31st, leap", 21, 3, QDate(2024, 3, 31), 1, QDate(2024, 2, 1),
            QDate(2024, 2, 29));
        row("last month from the 31st", 21, 3, QDate(2023, 3, 31), 1, QDate(2023, 2, 1), QDate(2023, 2, 28));
        row("next month from the 31st", 22, 3, QDate(2024, 1, 31), 1, QDate(2024, 2, 1), QDate(2024, 2, 29));
        row("next month over the year end", 22, 3, QDate(2024, 12, 5), 1, QDate(2025, 1, 1),
            QDate(2025, 1, 31));
        row("this year", 30, 3, QDate(2024, 2, 29), 1, QDate(2024, 1, 1), QDate(2024, 12, 31));
        row("last year from a leap day", 31, 3, QDate(2024, 2, 29), 1, QDate(2023, 1, 1),
            QDate(2023, 12, 31));
        row("next year", 32, 3, QDate(2024, 2, 29), 1, QDate(2025, 1, 1), QDate(2025, 12, 31));
        row("fiscal year from July", 40, 3, d, 7, QDate(2023, 7, 1), QDate(2024, 6, 30));
        row("last fiscal year from July", 41, 3, d, 7, QDate(2022, 7, 1), QDate(2023, 6, 30));
        row("next fiscal year from July", 42, 3, d, 7, QDate(2024, 7, 1), QDate(2025, 6, 30));
        row("fiscal year on its first day", 40, 3, QDate(2024, 7, 1), 7, QDate(2024, 7, 1),
            QDate(2025, 6, 30));
        row("last fiscal year from March on a leap day", 41, 3, QDate(2024, 2, 29), 3, QDate(2022, 3, 1),
            QDate(2023, 2, 28));
        row("fiscal year in the calendar year", 40, 3, d, 1, QDate(2024, 1, 1), QDate(2024, 12, 31));
        row("fiscal start month 0 counts as January", 40, 3, d, 0, QDate(2024, 1, 1), QDate(2024, 12, 31));
        row("fiscal start month 13 counts as January", 40, 3, d, 13, QDate(2024, 1, 1), QDate(2024, 12, 31));
        row("all dates", 90, 3, d, 1, QDate(1900, 1, 1), d);
        // Captions by the date usage.
        row("month of, start only", 20, 1, QDate(2024, 5, 15), 1, QDate(2024, 5, 1), QDate(2024, 5, 31),
            "Report for Month of:", "Report for Month of:");
        row("week ending, end only", 11, 2, QDate(2024, 3, 13), 1, QDate(2024, 3, 4), QDate(2024, 3, 11),
            "Report for Week ending:", "Report for Week ending:");
        row("fiscal year of", 41, 1, d, 7, QDate(2022, 7, 1), QDate(2023, 6, 30),
            "Report for Fiscal Year of:", "Report for Fiscal Year of:");
        row("a code without a unit", 60, 1, d, 1, kPriorStart, kPriorEnd,
            "Report for  of:", "Report for  of:");
        row("no period code", ReportPeriods::NoPeriod, 2, d, 1, kPriorStart, kPriorEnd,
            "Report for  ending:", "Report for  ending:");
        // Codes without a preset: the period comes from the calendars.
        row("days: the end date", 5, 1, d, 1, kPriorEnd, kPriorEnd,
            "Report for Date of:", "Report for Date of:");
        row("week ending the end date", 15, 2, d, 1, QDate(2024, 6, 14), kPriorEnd,
            "Report for Week ending:", "Report for Week ending:");
        row("the start date's month", 25, 1, d, 1, QDate(2024, 5, 1), QDate(2024, 5, 31),
            "Report for Month of:", "Report for Month of:");
        row("the end date's year", 35, 1, d, 1, QDate(2024, 1, 1), QDate(2024, 12, 31),
            "Report for Year of:", "Report for Year of:");
        row("the fiscal year of today", 45, 2, d, 7, QDate(2023, 7, 1), QDate(2024, 6, 30),
            "Report for Fiscal Year ending:", "Report for Fiscal Year ending:");
        // From June the calendars span two fiscal years, and today lies in a third one.
        row("the fiscal year of today, not of the calendars", 45, 2, QDate(2023, 3, 15), 6, QDate(2022, 6, 1),
            QDate(2023, 5, 31), "Report for Fiscal Year ending:", "Report for Fiscal Year ending:");
        row("both dates stay", 35, 3, d, 1, kPriorStart, kPriorEnd);
        row("both dates stay without a code", ReportPeriods::NoPeriod, 3, d, 1, kPriorStart, kPriorEnd);
    }
    void choosingAReport()
    {
        QFETCH(int, code);
        QFETCH(int, usage);
        QFETCH(QDate, today);
        QFETCH(int, fyStart);
        ReportCalendars c{kPriorStart, kPriorEnd, kPriorCaption, kPriorCaption};
        ResetCalendarDates(code, usage, c, today, fyStart);
        SetCalendarDates(code, usage, c, today, fyStart);
        QTEST(c.start, "start");
        QTEST(c.end, "end");
        QTEST(c.startCaption, "startCaption");
        QTEST(c.endCaption, "endCaption");
    }

    // The week codes start on the Monday of the week before or after this one and end a week later,
    // whatever today's weekday.
    void weekCodesEndAWeekOn()
    {
        for (int code : {11, 12}) {
            for (QDate today(2024, 3, 4); today <= QDate(2024, 3, 10); today = today.addDays(1)) {
                ReportCalendars c{kPriorStart, kPriorEnd, {}, {}};
                SetCalendarDates(code, 3, c, today, 1);
                QCOMPARE(c.start.dayOfWeek(), 1);
                QCOMPARE(c.end, c.start.addDays(7));
                QCOMPARE(c.start, code == 11 ? QDate(2024, 2, 26) : QDate(2024, 3, 11));
            }
        }
    }

    // A usage of 0 (or none known) leaves the captions; the preset dates are still written.
    void noUsageKeepsTheCaptions()
    {
        ReportCalendars c{kPriorStart, kPriorEnd, kPriorCaption, kPriorCaption};
        SetCalendarDates(20, 0, c, QDate(2024, 5, 15), 1);
        QCOMPARE(c.startCaption, kPriorCaption);
        QCOMPARE(c.endCaption, kPriorCaption);
        QCOMPARE(c.start, QDate(2024, 5, 1));
    }

    void calendarDate_data()
    {
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<QDate>("date");
        QTest::newRow("a day") << 3 << 15 << 2024 << QDate(2024, 3, 15);
        QTest::newRow("the earliest start") << 1 << 1 << 1900 << QDate(1900, 1, 1);
        QTest::newRow("leap day") << 2 << 29 << 2024 << QDate(2024, 2, 29);
        QTest::newRow("no leap day") << 2 << 29 << 2023 << QDate();
        QTest::newRow("no month") << 0 << 15 << 2024 << QDate();
        QTest::newRow("no day") << 3 << 0 << 2024 << QDate();
        QTest::newRow("no year") << 3 << 15 << 0 << QDate();
    }
    void calendarDate()
    {
        QFETCH(int, month);
        QFETCH(int, day);
        QFETCH(int, year);
        QTEST(CalendarDate(month, day, year), "date");
    }
};

MARVOLAN_TEST_MAIN(TestReportPeriods)
#include "test_report_periods.moc"
