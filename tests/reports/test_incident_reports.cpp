/*
 * Runs the incident reports end to end against a scratch SQLite or MariaDB database and checks
 * what they print. Each slot builds rows through addIncident and addHistory, whose defaults fill
 * every column not given. It then runs PrintReports with the output file chosen through a hook and
 * reads the PDF or text export back. The checks match regular expressions in sequence with
 * VERIFY_IN_ORDER, split pages on form feeds and count matches. init resets the report globals and
 * hooks and routes the incident number source to ticketBox. Some slots drive a layout directly
 * through makeReportLayout and setRows, or install progress hooks so the rows stream.
 */
#include "ReportTestSupport.h"

#include "common/AllocatorPolicy.h"
#include "common/DateText.h"
#include "data/JetFunctions.h"
#include "data/modDatabase.h"
#include "incidents/IncidentDb.h"
#include "reports/IncidentLayouts.h"
#include "reports/ListLayouts.h"
#include "reports/ReportData.h"
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportText.h"
#include "reports/RequestorFilter.h"
#include "reports/modReports.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

using namespace ReportTest;

namespace {

// The first of patterns not found in text after the one before it; empty when all are there in order.
QString missingInOrder(const QString& text, const QStringList& patterns)
{
    // Each pattern is searched from the end of the previous match, so the patterns must occur in
    // the given order without overlapping. Example: in "a b a", the patterns {"a", "a", "a"} match
    // at 0 and at 4, and the third, searched from 5, is returned as missing. Patterns are regular
    // expressions, so literal text containing metacharacters needs escaping.
    qsizetype from = 0;
    for (const QString& p : patterns) {
        const QRegularExpressionMatch m = QRegularExpression(p).match(text, from);
        if (!m.hasMatch())
            return p;
        from = m.capturedEnd();
    }
    return {};
}

// Wrapped in do/while(0) so it works as a single statement after an if. On failure it names the
// missing pattern and prints the whole text.
#define VERIFY_IN_ORDER(text, patterns)                                                                      \
    do {                                                                                                     \
        const QString missing_ = missingInOrder(text, patterns);                                             \
        QVERIFY2(missing_.isEmpty(), qPrintable("missing: " + missing_ + "\n" + text));                      \
    } while (0)

// Counts non-overlapping matches across the whole text. The slots use it to compare block counts
// and to check that an incident never appears.
int matches(const QString& text, const QString& pattern)
{
    int n = 0;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

// 03/02/2026 09:00 is the fake clock's today.
const QString Today = "2026-03-02 09:00:00";

} // namespace

// One fixture and one database serve all slots; init and cleanup reset them around each slot.
class TestIncidentReports : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Created per slot by db.create with the data row's engine, and dropped in cleanup.
    IncidentDb db;
    // What the incident number source installed in init returns, read by the reports as the text
    // of the incident window's number box.
    QString ticketBox;
    // Numbers the history rows from 1 in each slot; init sets it back to 0.
    int logNumber = 0;

    // An incident; columns not given take these defaults.
    void addIncident(qlonglong id, const QVariantMap& given)
    {
        // QVariantMap keeps its keys sorted, and keys() and values() come out in that same order,
        // which keeps the column list aligned with the bound values. A given key replaces its
        // default, and a given QVariant() stores NULL; for example, {"Status", 3} turns the
        // default 1 into 3.
        QVariantMap v{{"TicketID", id},
                      {"OpenDate", "2026-02-23 10:00:00"},
                      {"Status", 1},
                      {"StatusDate", "2026-02-24 11:00:00"},
                      {"Priority", 3},
                      {"RequestType", 1},
                      {"Project", 1},
                      {"AssignedTo", 1},
                      {"RequestedBy", 100},
                      {"CreatedBy", 1},
                      {"ModifiedBy", 2},
                      {"CloseCode", -1},
                      {"Description", QString("Incident %1").arg(id)}};
        for (auto it = given.cbegin(); it != given.cend(); ++it)
            v.insert(it.key(), it.value());
        // One placeholder per column.
        QStringList marks(v.size(), "?");
        db.exec("INSERT INTO Tickets (" + v.keys().join(", ") + ") VALUES (" + marks.join(", ") + ")",
                v.values());
    }

    void addHistory(qlonglong id, const QVariant& date, const QVariant& notes)
    {
        // LogNumber grows with each call, so history rows sorted by it keep the order in which
        // they were added. Who is always 1.
        db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (?, ?, ?, ?, 1)",
                {++logNumber, id, date, notes});
    }

    // Produces a report to a PDF file and returns its text; empty when nothing was produced.
    QString pdf(int number, const QString& name, int* pages = nullptr)
    {
        // Removing the file first means a run that writes nothing leaves no earlier file to be
        // read. Output 4 writes a PDF, and the hook hands back the path instead of asking for one.
        // Returns empty when PrintReports fails, and fills pages only when asked.
        const QString path = fx.path(QString("report%1.pdf").arg(number));
        QFile::remove(path);
        gintReportOutput = 4;
        modReports::hooks().chooseOutputFile = [path](const OutputFileRequest&) { return path; };
        if (!PrintReports(number, name, 0))
            return {};
        if (pages)
            *pages = pdfPages(path);
        // With MARVOLAN_SHOTS set, a copy named after the slot and data row is kept for viewing.
        if (qEnvironmentVariableIsSet("MARVOLAN_SHOTS")) // to look at
            QFile::copy(path, qEnvironmentVariable("MARVOLAN_SHOTS") + "/" + QTest::currentTestFunction() +
                                  "_" + QTest::currentDataTag() + ".pdf");
        return pdfText(path);
    }

    // Both ends are set at midnight. countListsKeepToThePeriod shows that an incident opened at
    // 23:00 on the end date still counts, so the end date covers its whole day.
    void setPeriod(const QDate& from, const QDate& to)
    {
        gdtmReportDates[0] = QDateTime(from, QTime(0, 0));
        gdtmReportDates[1] = QDateTime(to, QTime(0, 0));
    }

private slots:
    // Each slot starts with no single product chosen, the real report definitions, the incident
    // number taken from ticketBox, and a period from 1900 to the fake clock's today.
    void init()
    {
        fx.setUp();
        logNumber = 0;
        ticketBox.clear();
        glngProjectID = 0;
        modReports::hooks().definitionFor = ReportDefinitionFor;
        modReports::SetIncidentNumberSource([this] { return ticketBox; });
        setPeriod(QDate(1900, 1, 1), QDate(2026, 3, 2));
    }

    // The number source is cleared so that no lambda bound to this object's ticketBox outlives the
    // slot.
    void cleanup()
    {
        modReports::SetIncidentNumberSource({});
        db.drop();
        fx.tearDown();
    }

    // Once a report is written, the memory its run took goes back to the system. With the program's
    // allocator policy (a large free top kept for the pages' drawing) nothing but the give-back after
    // the run returns it, and only memory already let go can be given back.
    void memoryOfTheRunGoesBackOnceWritten()
    {
        // The policy is applied before anything is allocated. Incident 1 is then copied, every
        // column but TicketID, to the numbers 2 through 40000. The recursive CTE yields 39,999
        // numbers, each joined to incident 1's single row, giving 40,000 incidents in all.
        applyAllocatorPolicy();
        db.create(TestDatabase::SQLite, fx);
        addIncident(1, {});
        const QString columns = db.scalar("SELECT group_concat(name, ', ') FROM pragma_table_info('Tickets') "
                                          "WHERE name <> 'TicketID'")
                                    .toString();
        db.exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 40000) "
                "INSERT INTO Tickets (TicketID, " +
                columns + ") SELECT n.i, " + columns + " FROM n, Tickets WHERE TicketID = 1");
        const QString path = fx.path("memory.pdf");
        gintReportOutput = 4;
        modReports::hooks().chooseOutputFile = [path](const OutputFileRequest&) { return path; };
        // Reads RssAnon, in kB, from /proc/self/status. It gives -1 when the file cannot be read
        // or has no such line, and the check on before then fails.
        const auto anonKb = [] {
            QFile f("/proc/self/status");
            if (!f.open(QIODevice::ReadOnly))
                return -1L;
            for (const QByteArray& line : f.readAll().split('\n'))
                if (line.startsWith("RssAnon:"))
                    return line.mid(8).trimmed().split(' ').value(0).toLong();
            return -1L;
        };
        // Releases what setup has already let go before the baseline is taken, so the difference
        // shows only memory still held after the run.
        giveBackFreeMemory();
        const long before = anonKb();
        QVERIFY(before > 0);
        QVERIFY(PrintReports(2, "Incident Report", 0));
        const long after = anonKb();
        // More than 1000 pages shows the run was large; at most 12 * 1024 kB, that is 12 MB, may
        // remain afterwards.
        QVERIFY(pdfPages(path) > 1000);
        QVERIFY2(after - before < 12 * 1024,
                 qPrintable(QString("%1 MB kept after the run").arg((after - before) / 1024.0, 0, 'f', 1)));
    }

    // Joined rows repeat their incident's dates: each row still carries its own values, dates read as
    // dates and Null as Null, whether a value repeats the one above it or not.
    void rowsCarryTheirOwnValues_data() { TestDatabase::addEngineData(); }
    // The left join repeats an incident's columns on every history row. Incident 8, which has no
    // history, gives a single row whose LogDate and Notes are NULL. Incident 9 closes before it
    // opens, and is stored just as given.
    void rowsCarryTheirOwnValues()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        addIncident(7, {{"OpenDate", "2026-02-23 10:00:00"}, {"CloseDate", "2026-02-25 08:00:00"}});
        addHistory(7, "2026-02-24 09:00:00", "first");
        addHistory(7, "2026-02-24 09:00:00", "same moment");
        addHistory(7, QVariant(), "no date");
        addHistory(7, "2026-02-24 09:00:00", "same moment again");
        addIncident(8, {{"OpenDate", "2026-02-23 10:00:00"}});
        addIncident(9, {{"OpenDate", "2026-02-26 07:30:00"}, {"CloseDate", "2026-02-25 08:00:00"}});
        addHistory(9, "2026-02-27 16:45:00", "last");

        // The bound value 7 selects incidents 7, 8 and 9.
        const ReportData data = readReportRows(
            "SELECT Tickets.TicketID, OpenDate, CloseDate, HistoryLog.Date AS LogDate, Notes FROM Tickets "
            "LEFT JOIN HistoryLog ON Tickets.TicketID = HistoryLog.ID WHERE Tickets.TicketID >= ? "
            "ORDER BY Tickets.TicketID, HistoryLog.LogNumber",
            {7});
        QCOMPARE(data.columns, (QStringList{"TicketID", "OpenDate", "CloseDate", "LogDate", "Notes"}));
        // Expected dates come from the same conversion the program applies to stored text.
        const auto at = [](const char* stored) { return QVariant(DateText::fromStorage(stored)); };
        const QVariant null;
        const std::vector<QVariantList> expected{
            {7, at("2026-02-23 10:00:00"), at("2026-02-25 08:00:00"), at("2026-02-24 09:00:00"), "first"},
            {7, at("2026-02-23 10:00:00"), at("2026-02-25 08:00:00"), at("2026-02-24 09:00:00"),
             "same moment"},
            {7, at("2026-02-23 10:00:00"), at("2026-02-25 08:00:00"), null, "no date"},
            {7, at("2026-02-23 10:00:00"), at("2026-02-25 08:00:00"), at("2026-02-24 09:00:00"),
             "same moment again"},
            {8, at("2026-02-23 10:00:00"), null, null, null},
            {9, at("2026-02-26 07:30:00"), at("2026-02-25 08:00:00"), at("2026-02-27 16:45:00"), "last"},
        };
        // Validity is compared first, so a NULL never passes for a value. Dates must arrive as
        // QDateTime with the same value; all other values are compared as strings.
        QCOMPARE(data.rows.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r) {
            for (int c = 0; c < expected[r].size(); ++c) {
                const QVariant& got = data.rows[r].at(c);
                const QVariant& want = expected[r].at(c);
                const QString where = QString("row %1 column %2").arg(r).arg(c);
                QVERIFY2(got.isValid() == want.isValid(), qPrintable(where));
                if (want.typeId() == QMetaType::QDateTime) {
                    QVERIFY2(got.typeId() == QMetaType::QDateTime, qPrintable(where));
                    QVERIFY2(got.toDateTime() == want.toDateTime(), qPrintable(where));
                } else if (want.isValid()) {
                    QVERIFY2(got.toString() == want.toString(), qPrintable(where));
                }
            }
        }
    }

    void oneIncidentToTheAutomaticPdf_data() { TestDatabase::addEngineData(); }
    // The run with -1 as its third argument is read back from modReports::automaticPdfPath(),
    // where the checks expect it.
    void oneIncidentToTheAutomaticPdf()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        addIncident(42, {{"OpenDate", "2011-01-10 16:00:00"},
                         {"CloseDate", "2011-01-15 08:00:00"},
                         {"Status", 3},
                         {"StatusDate", "2011-01-15 08:00:00"},
                         {"CloseCode", 1},
                         {"FixRelease", "2.1"},
                         {"Title", "Buyer"},
                         {"PhoneNumber", "2214"},
                         {"Description", "Printer jams"}});
        addHistory(42, "2011-01-11 09:00:00", "Looked at it");
        addHistory(42, "2011-01-14 09:00:00", "Replaced the roller");
        addIncident(43, {{"Description", "Another incident"}});
        // A stale file is written there first, so a single page holding this incident's text
        // proves this run replaced it.
        QFile stale(modReports::automaticPdfPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("another incident's report");
        stale.close();

        // The report reads this through the number source that init installed.
        ticketBox = "42";
        gintReportOutput = 4;
        QVERIFY(PrintReports(1, "Incident Detail", -1));
        const QString path = modReports::automaticPdfPath();
        QCOMPARE(pdfPages(path), 1);
        const QString text = pdfText(path);
        // Days Open is 5 from 01/10 16:00 to 01/15 08:00, even though fewer than five full days
        // passed. The history is listed newest first.
        VERIFY_IN_ORDER(text,
                        (QStringList{"Incident Detail", "Incident Report for Ann Admin", "Project: Billing",
                                     "Incident No:\\s*42\\s+Date Opened:\\s*01/10/2011\\s+Current Status:\\s*"
                                     "Closed \\(Fixed\\) - 01/15/2011\\s+Days Open:\\s*5\\n",
                                     "Priority:\\s*3 - Normal\\s+Fixed\\s+Fixed Release:\\s*2.1\\n",
                                     "Requested By:\\s*Rita Requester; Buyer; 2214\\s+Product:\\s*Billing\\s+"
                                     "Type:\\s*Problem Report",
                                     "Description:\\s*Printer jams", "01/14/2011\\s+Replaced the roller",
                                     "01/11/2011\\s+Looked at it",
                                     "Created By:\\s*Ann Admin\\s+Last Modified By:\\s*Ted Tech\\s+"
                                     "Last Modified Date:\\s*01/15/2011",
                                     "Incident Count for:\\s*Ann Admin\\s+1\\n",
                                     "Report - Incident Detail\\s+Page 1 of\\s+1"}));
        // No reported release was set, the count lists stay off, and incident 43 is not the one
        // asked for.
        for (const char* absent : {"Reported Release:", "Incident Count By", "Another incident"})
            QVERIFY2(!text.contains(absent), absent);

        // A box without a number: nothing to report, and no file from before stays to be mailed.
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("another incident's report");
        stale.close();
        // "NEW" is not a number, so the run fails with one message and removes the stale automatic
        // file.
        ticketBox = "NEW";
        QVERIFY(!PrintReports(1, "Incident Detail", -1));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("Nothing to report"));

        // No incident window loaded: nothing either.
        modReports::SetIncidentNumberSource({});
        QVERIFY(!PrintReports(1, "Incident Detail", -1));
        QVERIFY(!QFile::exists(path));
    }

    // A report reads through connections of its own that only read: on a file whose text order is still to
    // be moved while another program holds its write lock, the report neither waits for the lock nor
    // tries the move.
    void reportReadsAFileWhoseMoveWaitsForALock()
    {
        // Incident 42 is written through the main connection before the lock is taken.
        db.create(TestDatabase::SQLite, fx);
        addIncident(42, {{"Description", "Printer jams"}});
        const QString file = modDatabase::databaseFile(gstrDBConnect);
        {
            // An entry in SQLite's own order and the layout of a file not moved yet.
            QSqlQuery q(gcnDatabase->database());
            QVERIFY(q.exec("CREATE TABLE Remarks (Name VARCHAR(20) COLLATE NOCASE)"));
            QVERIFY(q.exec("PRAGMA user_version = 0"));
        }
        // A second connection on the same file; BEGIN IMMEDIATE takes the write lock and holds it
        // through the report.
        QSqlDatabase locker = QSqlDatabase::addDatabase("QSQLITE", "locker");
        // Closes the connection, drops this handle to it and only then removes it by name, so Qt
        // finds no handle still in use.
        const auto dropLocker = qScopeGuard([&] {
            locker.close();
            locker = QSqlDatabase();
            QSqlDatabase::removeDatabase("locker");
        });
        locker.setDatabaseName(file);
        QVERIFY(locker.open());
        QSqlQuery hold(locker);
        QVERIFY(hold.exec("BEGIN IMMEDIATE"));

        // With progress, the rows are read on the report's own connection.
        struct Steps : ReportProgress
        {
            // Never cancels; installing a progress hook at all is what makes the report read on
            // its own connection.
            bool step(const QString&, int, int) override { return true; }
            bool wasCancelled() const override { return false; }
        };
        modReports::hooks().startProgress = [](const QString&) { return std::make_unique<Steps>(); };
        // Clears the hook even when a check fails, so later slots run without progress.
        const auto restore = qScopeGuard([] { modReports::hooks().startProgress = nullptr; });
        const QString text = pdf(13, "Open Incident Detail Grouped by Product");
        QVERIFY2(text.contains("Printer jams"), qPrintable(text));
        // The lock is released before the database and the log are read.
        QVERIFY(hold.exec("ROLLBACK"));
        QFile log(fx.path("Marvolan.log"));
        // Passes when there is no log at all, or when the log records no failed move. A
        // user_version still at 0 then shows that no move was made.
        QVERIFY(!log.open(QIODevice::ReadOnly) || !log.readAll().contains("could not be moved"));
        QCOMPARE(gcnDatabase->scalar("PRAGMA user_version").toInt(), 0);
    }

    void assigneeGroupsWithCountLists_data() { TestDatabase::addEngineData(); }
    // Ted's incidents split 10 and 6 by priority, 4 and 12 by request type, and 8 and 8 by
    // product, as the final count lists show.
    void assigneeGroupsWithCountLists()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Ted: sixteen open incidents, enough for three pages, of two types and two priorities.
        for (int i = 0; i < 16; ++i) {
            addIncident(100 + i, {{"AssignedTo", 2},
                                  {"Priority", i < 10 ? 2 : 4},
                                  {"RequestType", i < 4 ? 2 : 1},
                                  {"Project", i < 8 ? 1 : 2}});
            addHistory(100 + i, "2026-02-25 10:00:00", QString("Note %1").arg(i));
        }
        // Not counted: a closed incident of Ted's, one without request type, one without priority.
        addIncident(200, {{"AssignedTo", 2}, {"Status", 3}, {"CloseDate", "2026-02-27 00:00:00"}});
        addIncident(201, {{"AssignedTo", 2}, {"RequestType", QVariant()}, {"Priority", QVariant()}});
        // The unassigned incident forms the <Unassigned> group, which comes first in name order.
        addIncident(300, {{"AssignedTo", QVariant()}, {"Description", "Nobody's"}});
        // Ann's only incident supplies the Critical and Question lines of her count lists.
        addIncident(301, {{"AssignedTo", 1}, {"Priority", 1}, {"RequestType", 3}});

        int pages = 0;
        // Set to 0 before this run; requesterGroupsShowTheAssignee sets 2 for the opposite case.
        gintReportNumber = 0;
        const QString text = pdf(2, "Incident Report", &pages);
        QVERIFY2(pages >= 5, qPrintable(text));
        // SkipEmptyParts drops the empty piece after the last form feed, so the number of pieces
        // equals the number of pages.
        const QStringList pageTexts = text.split('\f', Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pages);
        // Groups in name order, each on pages of its own, the title on every page of its group.
        QVERIFY(pageTexts[0].contains("Incident Report for <Unassigned>"));
        VERIFY_IN_ORDER(pageTexts[0],
                        (QStringList{"Nobody's", "Incident Count for:\\s*1\\n",
                                     "Incident Count By Priority Code\\s+Incident Count By Request Type"}));
        // Critical belongs to Ann's incident, so it must not show in the count lists on the
        // unassigned page.
        QVERIFY(!pageTexts[0].contains("Critical"));
        VERIFY_IN_ORDER(
            pageTexts[1],
            (QStringList{"Incident Report for Ann Admin", "Incident Count for:\\s*Ann Admin\\s+1\\n",
                         "Incident Count By Priority Code\\s+Incident Count By Request Type",
                         "Critical\\s+1\\s+Question\\s+1"}));
        for (int p = 2; p < pages; ++p) {
            QVERIFY2(pageTexts[p].contains("Incident Report for Ted Tech"), qPrintable(pageTexts[p]));
            // Blocks stay whole on a page.
            QCOMPARE(matches(pageTexts[p], "Incident No:"), matches(pageTexts[p], "Created By:"));
        }
        // Ted's group takes at least three of the pages.
        QVERIFY(pages - 2 >= 3);
        VERIFY_IN_ORDER(
            pageTexts.last(),
            (QStringList{"Incident Count for:\\s*Ted Tech\\s+17\\n", "High\\s+10\\s+Enhancement Request\\s+4",
                         "Low\\s+6\\s+Problem Report\\s+12", QString("Page %1 of\\s+%1").arg(pages)}));
        // The project heading prints once per group that has Billing: the unassigned group, Ann's
        // and Ted's. It is not repeated on Ted's later pages.
        QCOMPARE(matches(text, "Project: Billing"), 3);
        // 19 is Ted's 16 plus incidents 201, 300 and 301; the closed incident 200 is not among
        // them.
        QCOMPARE(matches(text, "Incident No:"), 19);
        QCOMPARE(matches(text, "Incident No:\\s*200\\s"), 0);
    }

    // Names the program's order takes as equal (case, an accent, a trailing blank) are groups of their own:
    // each printed once, whole, with its own count, however their rows interleave by product and number.
    void namesAlikeAreWholeGroups_data()
    {
        // counted is the pattern whose last capture is collected, and counts is what those
        // captures must read, in print order.
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("counted"); // a line each group prints once, with its count
        QTest::addColumn<QStringList>("counts");
        for (int engine : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)}) {
            const char* e = engine == TestDatabase::SQLite ? "sqlite" : "mariadb";
            const QString countLine = "Incident Count for:\\s*(.*\\S)\\s+(\\d+)\\n";
            // Assignees, and in each its two products.
            QTest::addRow("%s 2 assignees", e) << engine << 2 << countLine << QStringList{"2", "2", "2", "2"};
            // Product k gets incident 500+k and incident 504+((k+3) mod 4), so each product has
            // two.
            QTest::addRow("%s 13 products", e)
                << engine << 13 << countLine << QStringList{"2", "2", "2", "2"};
            // Activity counts per product and then per assignee. Assignee k has incidents 500+k
            // and 504+k on products k and (k+1) mod 4, so each assignee prints 1, 1 and then 2.
            QTest::addRow("%s 15 activity", e)
                << engine << 15 << countLine
                << QStringList{"1", "1", "2", "1", "1", "2", "1", "1", "2", "1", "1", "2"};
            QTest::addRow("%s 21 requesters", e)
                << engine << 21 << countLine << QStringList{"2", "2", "2", "2"};
            // The phone lists' headings: a letter alone on its line.
            const QString letter = "(?m)^\\s*(\\S)\\s*$";
            // A, a and Á come from the first names; two employees' "Alice" share A. R and S come
            // from the employees the database already holds.
            QTest::addRow("%s 5 first letters", e)
                << engine << 5 << letter << QStringList{"A", "a", "Á", "R", "S"};
            // The surnames Baker, baker, Baker and "Baker " give only B and b; R and S come again
            // from the existing employees.
            QTest::addRow("%s 6 last letters", e) << engine << 6 << letter << QStringList{"B", "b", "R", "S"};
        }
    }
    void namesAlikeAreWholeGroups()
    {
        QFETCH(int, engine);
        QFETCH(int, number);
        QFETCH(QString, counted);
        QFETCH(QStringList, counts);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Each row is a variant of the first: case, an accent, a trailing blank.
        const QString alike[][2] = {{"Alice", "Baker"},
                                    {"alice", "baker"},
                                    {QString::fromUtf8("Álice"), "Baker"},
                                    {"Alice", "Baker "}};
        const QString products[] = {"Widget", "widget", QString::fromUtf8("Wídget"), "Widget "};
        for (int k = 0; k < 4; ++k) {
            // One user, one employee and one product per variant, with ids 10 to 13 and 110 to
            // 113.
            db.exec("INSERT INTO UserNames (ID, UserName, UserType, FirstName, LastName, Name) "
                    "VALUES (?, ?, 1, ?, ?, ?)",
                    {10 + k, QString("user%1").arg(k), alike[k][0], alike[k][1],
                     alike[k][0] + " " + alike[k][1]});
            db.addEmployee(110 + k, alike[k][0], alike[k][1]);
            db.exec("INSERT INTO Projects (ID, Description, IsActive) VALUES (?, ?, -1)",
                    {10 + k, products[k]});
        }
        // Each of them on every fourth incident, so that incidents of names alike follow one another.
        for (int i = 0; i < 8; ++i) {
            // i mod 4 picks both the assignee and the requester; the product shifts by one for i
            // from 4 on.
            addIncident(500 + i, {{"AssignedTo", 10 + i % 4},
                                  {"RequestedBy", 110 + i % 4},
                                  {"Project", 10 + (i + i / 4) % 4}});
            addHistory(500 + i, "2026-02-25 10:00:00", QString("Note %1").arg(i));
        }
        // Report 21 asks for requesters through the dialog hook. Here the hook stores ALL with
        // employees 110 to 113 and reports a choice made, without any window.
        if (number == 21)
            RequestorFilter::setDialog([] {
                RequestorFilter::store(RequesterChoice::All, {110, 111, 112, 113});
                return true;
            });
        const auto noDialog = qScopeGuard([] { RequestorFilter::setDialog({}); });
        const QString text = pdf(number, "Names Alike");
        QStringList got;
        auto it = QRegularExpression(counted).globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // lastCapturedIndex takes group 2, the count, from countLine, and group 1, the letter,
            // from the heading pattern.
            got << m.captured(m.lastCapturedIndex());
        }
        QVERIFY2(got == counts, qPrintable(got.join(' ') + "\n" + text));
    }

    void productReports_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("number");
        QTest::addColumn<QStringList>("inOrder");
        QTest::addColumn<QStringList>("absent");
        QTest::addColumn<int>("pages");
        // These lines are printed only by reports that count open and closed incidents; the
        // open-only rows 13 and 16 must lack them.
        const QStringList counts{"Open Count:", "Closed Count:", "Incident Count By Resolution"};
        for (int engine : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)}) {
            const char* e = engine == TestDatabase::SQLite ? "sqlite" : "mariadb";
            // In Payroll, incident 20 closed the day it opened, so it shows Days Open 0. Incident
            // 21 has been open since the default 02/23, which is 7 days to the fake today of
            // 03/02.
            QTest::addRow("%s 17", e)
                << engine << 17
                << QStringList{"Open and Closed Incident Detail Grouped by Product",
                               "Incident Report for Billing",
                               "Incident No:\\s*10\\s",
                               "Requested By:\\s*Rita Requester\\s+Assigned To:\\s*Ann Admin\\s+Type:",
                               "02/25/2026\\s+Billing note",
                               "Incident Count for:\\s*Billing\\s+2\\s+Open Count:\\s*2\\s+Closed "
                               "Count:\\s*0\\n",
                               "Incident Count By Priority Code\\s+Incident Count By Request Type\\s+"
                               "Incident Count By Resolution\\n",
                               "Normal\\s+2\\s+Problem Report\\s+2\\n",
                               "Page 1 of\\s+2",
                               "\\f",
                               "Incident Report for Payroll",
                               "Incident No:\\s*20\\s.*Closed \\(Fixed\\) - 02/27/2026\\s+Days Open:\\s*0\\n",
                               "Incident No:\\s*21\\s.*Waiting for Requester - .*Days Open:\\s*7\\n",
                               "Requested By:\\s*Sam Sender; Buyer; 2214\\s",
                               "Incident Count for:\\s*Payroll\\s+2\\s+Open Count:\\s*1\\s+Closed "
                               "Count:\\s*1\\n",
                               "Normal\\s+2\\s+Problem Report\\s+2\\s+Fixed\\s+1\\n",
                               "Page 2 of\\s+2"}
                << QStringList{} << 2;
            // The summary gives headings and counts but no history notes.
            QTest::addRow("%s 19", e) << engine << 19
                                      << QStringList{"Open and Closed Incident Summary Grouped by Product",
                                                     "Incident Report for Billing",
                                                     "Open Count:\\s*2",
                                                     "\\f",
                                                     "Incident Report for Payroll",
                                                     "Closed Count:\\s*1"}
                                      << QStringList{"Billing note"} << 2;
            // Only open incidents appear: Billing's two and Payroll's incident 21, since status 5
            // counts as open.
            QTest::addRow("%s 13", e) << engine << 13
                                      << QStringList{"Open Incident Detail Grouped by Product",
                                                     "Incident Report for Billing",
                                                     "Billing note",
                                                     "Incident Count for:\\s*Billing\\s+2\\n",
                                                     "\\f",
                                                     "Incident Report for Payroll",
                                                     "Incident Count for:\\s*Payroll\\s+1\\n"}
                                      << counts << 2;
            // Open counts only, with no history notes.
            QTest::addRow("%s 16", e) << engine << 16
                                      << QStringList{"Open Incident Summary Grouped by Product",
                                                     "Incident Count for:\\s*Billing\\s+2\\n",
                                                     "Incident Count for:\\s*Payroll\\s+1\\n"}
                                      << (counts + QStringList{"Billing note"}) << 2;
        }
    }
    void productReports()
    {
        QFETCH(int, engine);
        QFETCH(int, number);
        QFETCH(QStringList, inOrder);
        QFETCH(QStringList, absent);
        QFETCH(int, pages);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Status 3 counts as closed even when the table no longer marks it; a marked status 5 does not.
        db.exec("UPDATE Status SET IsClosedCode = 0 WHERE StatusCode = 3");
        db.exec("UPDATE Status SET IsClosedCode = -1 WHERE StatusCode = 5");
        // With no title and no phone, the requester line shows the name alone, unlike incident
        // 21's "Sam Sender; Buyer; 2214".
        addIncident(10, {{"Title", QVariant()}, {"PhoneNumber", QVariant()}});
        addHistory(10, "2026-02-25 10:00:00", "Billing note");
        addIncident(11, {});
        // Closed on the day it opened.
        addIncident(20, {{"Project", 2},
                         {"Status", 3},
                         {"OpenDate", "2026-02-27 08:00:00"},
                         {"CloseDate", "2026-02-27 17:00:00"},
                         {"StatusDate", "2026-02-27 17:00:00"},
                         {"CloseCode", 1}});
        // Status 5, marked closed in the table above, still counts as open.
        addIncident(21, {{"Project", 2},
                         {"Status", 5},
                         {"RequestedBy", 101},
                         {"Title", "Buyer"},
                         {"PhoneNumber", "2214"}});
        // Without a product: never listed.
        addIncident(30, {{"Project", QVariant()}, {"Description", "Productless"}});
        int got = 0;
        const QString text = pdf(number, "Incidents by Product", &got);
        // Two pages, one per product.
        QCOMPARE(got, pages);
        VERIFY_IN_ORDER(text, inOrder);
        // "Productless" is added to every row's list of absent texts.
        for (const QString& a : absent + QStringList{"Productless"})
            QVERIFY2(!text.contains(a), qPrintable(a + "\n" + text));
    }

    void oneProductChosenHasNoPageBreak()
    {
        db.create(TestDatabase::SQLite, fx);
        addIncident(10, {});
        addIncident(20, {{"Project", 2}});
        // With product 2 alone there is one page and no page break, and Billing does not print.
        glngProjectID = 2;
        int pages = 0;
        const QString text = pdf(17, "Incidents by Product", &pages);
        QCOMPARE(pages, 1);
        QVERIFY(text.contains("Incident Report for Payroll"));
        QVERIFY(!text.contains("Billing"));
    }

    void countListsKeepToThePeriod()
    {
        db.create(TestDatabase::SQLite, fx);
        // Opened within the period.
        addIncident(10, {{"OpenDate", "2026-02-10 10:00:00"}, {"Priority", 1}});
        // Opened on the last day of the period: counted.
        addIncident(11, {{"OpenDate", "2026-02-20 23:00:00"}, {"Priority", 1}});
        // Opened before and closed within: counted; opened and closed before: left out.
        addIncident(12, {{"OpenDate", "2026-01-05 10:00:00"},
                         {"Status", 3},
                         {"CloseDate", "2026-02-15 10:00:00"},
                         {"CloseCode", 2},
                         {"Priority", 1}});
        // Opened and closed before the period.
        addIncident(13, {{"OpenDate", "2026-01-05 10:00:00"},
                         {"Status", 3},
                         {"CloseDate", "2026-01-15 10:00:00"},
                         {"CloseCode", 2},
                         {"Priority", 1}});
        // Incidents 10, 11 and 12 give Billing 3, with 2 open (10 and 11) and 1 closed (12). All
        // three have priority 1, and 12's close code is the single resolution counted.
        setPeriod(QDate(2026, 2, 1), QDate(2026, 2, 20));
        const QString text = pdf(19, "Incidents by Product");
        VERIFY_IN_ORDER(
            text,
            (QStringList{"02/01/2026 Through 02/20/2026",
                         "Incident Count for:\\s*Billing\\s+3\\s+Open Count:\\s*2\\s+Closed Count:\\s*1",
                         "Critical\\s+3\\s+Problem Report\\s+3\\s+Works as Designed\\s+1\\n"}));
    }

    void activityOverThePeriod_data() { TestDatabase::addEngineData(); }
    void activityOverThePeriod()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // A three-line description, checked whole below.
        addIncident(50, {{"AssignedTo", 2},
                         {"OpenDate", "2026-01-10 10:00:00"},
                         {"ReportedRelease", "1.5"},
                         {"Description", "Totals are wrong\nafter the month end\nfor every branch"}});
        // The period selects an incident through history within it, but the incident then prints
        // its whole history, newest first.
        addHistory(50, "2026-01-15 10:00:00", "Before the period");
        addHistory(50, "2026-02-10 10:00:00", "Within the period");
        addHistory(50, "2026-03-01 10:00:00", "After the period");
        addIncident(51, {{"AssignedTo", 2}, {"Project", 2}});
        addHistory(51, "2026-02-11 10:00:00", "Payroll work");
        addIncident(52, {{"AssignedTo", 1}});
        addHistory(52, "2026-02-12 10:00:00", "Admin work");
        // Incident 53's only history predates the period, so it is left out.
        addIncident(53, {{"AssignedTo", 1}, {"Description", "Quiet incident"}});
        addHistory(53, "2026-01-12 10:00:00", "Long ago");
        setPeriod(QDate(2026, 2, 1), QDate(2026, 2, 28));
        int pages = 0;
        const QString text = pdf(15, "Incident Activity", &pages);
        // Three pages: Ann's group, then Ted's two products, each on a page of its own.
        QCOMPARE(pages, 3);
        const QStringList p = text.split('\f', Qt::SkipEmptyParts);
        VERIFY_IN_ORDER(p[0],
                        (QStringList{"Incident Detail Grouped by Assignee", "Incident Report for Ann Admin",
                                     "Project: Billing", "Incident No:\\s*52\\s", "02/12/2026\\s+Admin work",
                                     "Incident Count for:\\s*Billing\\s+1\\n",
                                     "Incident Count for:\\s*Ann Admin\\s+1\\n"}));
        // Days Open 51 counts from 01/10 to the fake today of 03/02: 21 days left in January, 28
        // in February and 2 in March.
        VERIFY_IN_ORDER(
            p[1],
            (QStringList{"Incident Report for Ted Tech", "Project: Billing",
                         "Incident No:\\s*50\\s+Date Opened:\\s*01/10/2026\\s+Current Status:\\s*"
                         "Open - 02/24/2026\\s+Days Open:\\s*51\\n",
                         "Priority:\\s*3 - Normal\\s+Reported Release:\\s*1.5\\n",
                         "Requested By:\\s*Rita Requester\\s+Product:\\s*Billing",
                         // The whole description, the history under it.
                         "Description:\\s*Totals are wrong\\s+after the month end\\s+for every branch\\s+"
                         "03/01/2026\\s+After the period",
                         "02/10/2026\\s+Within the period", "01/15/2026\\s+Before the period",
                         "Incident Count for:\\s*Billing\\s+1\\n"}));
        VERIFY_IN_ORDER(
            p[2], (QStringList{"Incident Report for Ted Tech", "Project: Payroll", "Incident No:\\s*51\\s",
                               "02/11/2026\\s+Payroll work", "Incident Count for:\\s*Payroll\\s+1\\n",
                               "Incident Count for:\\s*Ted Tech\\s+2\\n", "Page 3 of\\s+3"}));
        QVERIFY(!text.contains("Quiet incident"));
        QVERIFY(!text.contains("Fixed Release:"));
    }

    void activityGoesOnPastADeletedIncident()
    {
        db.create(TestDatabase::SQLite, fx);
        addIncident(60, {{"Description", "Still here"}});
        addHistory(60, "2026-02-10 10:00:00", "Kept");
        // The layout runs directly on the rows given here, as if they were read before incident 59
        // was deleted.
        auto layout = makeReportLayout("rptTicketsByUserActivity");
        ReportData rows;
        rows.columns = QStringList{"AssignedToName", "AssignedTo", "ProjectDesc", "TicketID"};
        rows.rows.push_back({"Ann Admin", 1, "Billing", 59}); // deleted since the rows were read
        rows.rows.push_back({"Ann Admin", 1, "Billing", 60});
        // History whose incident is gone altogether comes without a number and is not counted.
        rows.rows.push_back({"Ann Admin", 1, "Billing", QVariant()});
        // setRows hands the layout these rows in place of its query's.
        layout->dataControl().setRows(rows);
        QVERIFY(layout->run());
        const QString text = ReportOutput::toText(layout->document());
        // Incident 59 prints with its details empty. The group count of 2 takes 59 and 60, but not
        // the row without a number.
        VERIFY_IN_ORDER(text,
                        (QStringList{"Incident No:\\s*59\\s+Date Opened:\\s*Current Status:\\s*Days Open:\\n",
                                     "Priority:\\s*\\n", "Requested By:\\s*Type:\\n", "Incident No:\\s*60\\s",
                                     "Still here", "Kept", "Incident Count for:\\s*Billing\\s+2\\n"}));
    }

    // The activity layout looks up every incident's details and history as it prints it: each incident
    // gets its own rows from the statements kept prepared, and the report's sort settings are set once
    // for the run, not at every lookup, and are back as they were once it ends. The lookups keep the
    // connection's own page cache: a sort's worth of it is for the run's own rows.
    void activityLookupsKeepTheirStatementsAndSettings()
    {
        db.create(TestDatabase::SQLite, fx);
        auto settings = [] {
            return QStringList{gcnDatabase->scalar("PRAGMA temp_store").toString(),
                               gcnDatabase->scalar("PRAGMA cache_size").toString()};
        };
        const QStringList before = settings();
        QCOMPARE(before.value(0), QString("2")); // scratch tables in memory outside a report
        QStringList during;
        // The raw SQLite handle under the Qt connection, so the trace sees every statement run on
        // it.
        sqlite3* handle = JetFunctions::sqliteHandle(gcnDatabase->database());
        QVERIFY(handle);
        int pragmas = 0;
        sqlite3_trace_v2(
            handle, SQLITE_TRACE_STMT,
            [](unsigned, void* counter, void*, void* sql) {
                if (qstrnicmp(static_cast<const char*>(sql), "PRAGMA", 6) == 0)
                    ++*static_cast<int*>(counter);
                return 0;
            },
            &pragmas);
        // Removes the trace on every exit, since the counter is a local of this slot.
        const auto untrace = qScopeGuard([handle] { sqlite3_trace_v2(handle, 0, nullptr, nullptr); });
        // Builds rows for the given number of incidents from 700 on, all in one group. The counter
        // is reset just before the run.
        auto run = [&](int incidents) {
            ReportData rows;
            rows.columns = QStringList{"AssignedToName", "AssignedTo", "ProjectDesc", "TicketID"};
            for (int i = 0; i < incidents; ++i)
                rows.rows.push_back({"Ann Admin", 1, "Billing", 700 + i});
            auto layout = makeReportLayout("rptTicketsByUserActivity");
            layout->dataControl().setRows(rows);
            // Reads the settings mid-run and then restores the counter, so these two reads are not
            // counted as the report's.
            layout->onFormat("ProjectFooter", [&] {
                const int counted = pragmas; // the looking is not the report's
                during = settings();
                pragmas = counted;
            });
            pragmas = 0;
            if (!layout->run())
                return QString();
            return ReportOutput::toText(layout->document());
        };
        for (int i = 0; i < 12; ++i) {
            addIncident(700 + i, {{"Description", QString("Description of %1").arg(700 + i)}});
            addHistory(700 + i, "2026-02-10 10:00:00", QString("History of %1").arg(700 + i));
        }
        const QString text = run(12);
        QStringList order;
        for (int i = 0; i < 12; ++i)
            order << QString("Incident No:\\s*%1\\s").arg(700 + i)
                  << QString("Description of %1\\s+02/10/2026\\s+History of %1\\n").arg(700 + i);
        VERIFY_IN_ORDER(text, order);
        const int twelve = pragmas;
        QVERIFY(!run(3).isEmpty());
        QCOMPARE(pragmas, twelve);
        QVERIFY2(twelve <= 6, qPrintable(QString::number(twelve)));
        QCOMPARE(settings(), before);
        // During the run temp_store is 1, while cache_size keeps its earlier value.
        QCOMPARE(during, (QStringList{"1", before.value(1)})); // scratch tables in files, the cache as it was
    }

    // An incident's details that cannot be read are a part of the report missing: the report is not made
    // and says why, and the program goes on.
    void activityWhoseDetailsCannotBeReadIsNotMade()
    {
        db.create(TestDatabase::SQLite, fx);
        addIncident(60, {{"Description", "Still here"}});
        // Renaming the table makes the detail lookup for incident 60 fail.
        db.exec("ALTER TABLE RequestType RENAME TO RequestTypeGone");
        auto layout = makeReportLayout("rptTicketsByUserActivity");
        ReportData rows;
        rows.columns = QStringList{"AssignedToName", "AssignedTo", "ProjectDesc", "TicketID"};
        rows.rows.push_back({"Ann Admin", 1, "Billing", 60});
        layout->dataControl().setRows(rows);
        const QString path = fx.path("activity.pdf");
        // A ProgramEnded here would mean the failure ended the program, which this slot forbids.
        try {
            QVERIFY(!CreatePDFFile(*layout, 0, path));
        } catch (const ProgramEnded&) {
            QFAIL("the program was ended");
        }
        QVERIFY(!QFile::exists(path));
        QVERIFY(layout->failed());
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString said = fx.fakes.messages->shown[0].text;
        // The message must name both the incident and the missing table.
        QVERIFY2(said.startsWith("The report could not be made.\n\n") && said.contains("incident 60") &&
                     said.contains("RequestType"),
                 qPrintable(said));
        // The terminator records no end.
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
    }

    void requesterGroupsShowTheAssignee_data() { TestDatabase::addEngineData(); }
    void requesterGroupsShowTheAssignee()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Incident 70 is Ted's, 71 is unassigned on Payroll, and 72 is requested by 101.
        addIncident(70, {{"AssignedTo", 2}});
        addIncident(71, {{"AssignedTo", QVariant()}, {"Project", 2}});
        addIncident(72, {{"RequestedBy", 101}});
        // The dialog hook chooses requester 100 alone, so incident 72 is left out.
        RequestorFilter::setDialog([] {
            RequestorFilter::store(RequesterChoice::All, {100});
            return true;
        });
        gintReportNumber = 2; // a previous report 2 switches no count lists on here
        int pages = 0;
        const QString text = pdf(21, "Incidents by Requester", &pages);
        RequestorFilter::setDialog({});
        QCOMPARE(pages, 1);
        VERIFY_IN_ORDER(
            text,
            (QStringList{"Incident Report for Rita Requester", "Project: Billing", "Incident No:\\s*70\\s",
                         "Assigned To:\\s*Ted Tech\\s+Product:\\s*Billing", "Project: Payroll",
                         "Incident No:\\s*71\\s", "Assigned To:\\s*Product:\\s*Payroll",
                         "Incident Count for:\\s*Rita Requester\\s+2\\n"}));
        for (const char* absent : {"Requested By:", "Incident Count By", "Sam Sender"})
            QVERIFY2(!text.contains(absent), absent);
        QCOMPARE(matches(text, "Incident No:\\s*72\\s"), 0);
    }

    // What is printed is printed whole and as stored: the widest incident number the column holds, and a
    // title that reads like a date, in the PDF and in the text export.
    void valuesPrintWholeAndAsStored_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("output");
        for (int engine : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)}) {
            const char* e = engine == TestDatabase::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s pdf", e) << engine << 4;
            QTest::addRow("%s text", e) << engine << 5;
        }
    }
    void valuesPrintWholeAndAsStored()
    {
        QFETCH(int, engine);
        QFETCH(int, output);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // The widest number the column holds: SQLite's holds 64 bits, the server's 32.
        const qlonglong widest = engine == TestDatabase::SQLite ? std::numeric_limits<qlonglong>::min()
                                                                : std::numeric_limits<qint32>::min();
        // The most negative value has the longest decimal text, sign included. The title is text
        // shaped like a date and must print exactly as stored.
        addIncident(widest, {{"Title", "2026-12-15 00:00:01"}, {"PhoneNumber", "2214"}});
        addHistory(widest, "2026-02-25 10:00:00", "Looked at it");
        // The detail report takes this number through the number source.
        ticketBox = QString::number(widest);
        const QString path = fx.path(output == 4 ? "whole.pdf" : "whole.txt");
        gintReportOutput = output;
        modReports::hooks().chooseOutputFile = [path](const OutputFileRequest&) { return path; };
        QVERIFY(PrintReports(1, "Incident Detail", 0));
        QString text;
        if (output == 4) {
            text = pdfText(path);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(file.readAll());
        }
        // On the line, or whole on a line of its own under it when the box is too narrow for it.
        const QString number = QRegularExpression::escape(QString::number(widest));
        // Escaped so the number is matched as literal text.
        VERIFY_IN_ORDER(text, (QStringList{"Incident No:(\\s*|[^\\n]*\\n\\s*)" + number + "\\s",
                                           "Requested By:\\s*Rita Requester; 2026-12-15 00:00:01; 2214\\s"}));
        // A date conversion would print an ISO 'T' between the date and the time.
        QVERIFY2(!text.contains("T00:00:01"), qPrintable(text));

        // An employee's title in the list of employees.
        db.exec("UPDATE Employees SET Title = '2026-12-15 00:00:01' WHERE EmployeeNo = 100");
        QVERIFY(PrintReports(10, "Active Employee Summary", 0));
        // For the text export, the text is reset here and read from the file below.
        text = output == 4 ? pdfText(path) : QString();
        if (output == 5) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            text = QString::fromUtf8(file.readAll());
        }
        // Report 10 lists the surname, the first name, the number and the title.
        VERIFY_IN_ORDER(text, (QStringList{"Requester, Rita\\s+100\\s+2026-12-15 00:00:01\\s"}));
        QVERIFY2(!text.contains("T00:00:01"), qPrintable(text));
    }

    // A requester whose name the query joins into something that reads like a date prints as named, and
    // a note that is one long number wraps within the page, every digit in order: in the PDF (nothing
    // drawn over anything else or off the page) and in the text export alike.
    void joinedNamesAndLongNumbersPrintAsStored_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("output");
        for (int engine : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)}) {
            const char* e = engine == TestDatabase::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s pdf", e) << engine << 4;
            QTest::addRow("%s text", e) << engine << 5;
        }
    }
    void joinedNamesAndLongNumbersPrintAsStored()
    {
        QFETCH(int, engine);
        QFETCH(int, output);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Joined with a blank, the first and last names read "2026-12-15 00:00:01".
        db.exec(
            "UPDATE Employees SET FirstName = '2026-12-15', LastName = '00:00:01' WHERE EmployeeNo = 100");
        // 250 digits with no blank to break at.
        const QString note = QString("1234567890").repeated(25);
        addIncident(90, {});
        addHistory(90, "2026-02-25 10:00:00", note);
        const QString path = fx.path(output == 4 ? "joined.pdf" : "joined.txt");
        gintReportOutput = output;
        modReports::hooks().chooseOutputFile = [path](const OutputFileRequest&) { return path; };
        // For the PDF, a non-empty result from wordsOutOfPlace replaces the text with a message
        // starting "out of place:". That fails the next pattern and shows what was misplaced.
        const auto read = [&] {
            if (output == 4) {
                const QString misplaced = wordsOutOfPlace(path);
                return misplaced.isEmpty() ? pdfText(path) : "out of place: " + misplaced;
            }
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QVERIFY(PrintReports(2, "Incident Report", 0));
        QString text = read();
        VERIFY_IN_ORDER(text, (QStringList{"Requested By:\\s*2026-12-15 00:00:01\\s"}));
        // Neither the ISO form nor the US date form may appear.
        QVERIFY2(!text.contains("T00:00:01") && !text.contains("12/15/2026"), qPrintable(text));
        // Every digit of the note in order, read down from where it starts.
        QString digits;
        if (output == 4) {
            digits = numberReadDown(path, note);
        } else {
            // Finds the first line that holds the note's first ten digits and keeps that column.
            // Each line from there gives the first word starting two characters to its left.
            // Collection stops at a word that is not digits, at an empty piece, or once 250 digits
            // are in hand.
            qsizetype column = -1;
            for (const QString& line : text.split('\n')) {
                if (column < 0 && (column = line.indexOf(note.left(10))) < 0)
                    continue;
                const QString piece =
                    line.mid(std::max<qsizetype>(0, column - 2)).trimmed().section(' ', 0, 0);
                if (digits.size() >= note.size() || piece.isEmpty() || !piece.at(0).isDigit())
                    break;
                digits += piece;
            }
        }
        QCOMPARE(digits, note);

        // Report 5, the phone list, prints the same joined name.
        QVERIFY(PrintReports(5, "Active Employee Phone List", 0));
        text = read();
        VERIFY_IN_ORDER(text, (QStringList{"2026-12-15 00:00:01\\s"}));
        QVERIFY2(!text.contains("T00:00:01") && !text.contains("12/15/2026"), qPrintable(text));
    }

    void nullColumnsAndLongNotes_data() { TestDatabase::addEngineData(); }
    void nullColumnsAndLongNotes()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // Every column filled from a lookup is NULL, as are the dates and the description.
        addIncident(80, {{"OpenDate", QVariant()},
                         {"StatusDate", QVariant()},
                         {"Status", QVariant()},
                         {"RequestType", QVariant()},
                         {"RequestedBy", QVariant()},
                         {"Project", QVariant()},
                         {"Priority", QVariant()},
                         {"CreatedBy", QVariant()},
                         {"ModifiedBy", QVariant()},
                         {"Description", QVariant()}});
        QString notes;
        // As much as the server's note column holds (64 KB).
        const QString line = "Zeile %1 der Notiz, ein wenig länger als nötig\n";
        // Stops before another line would take the UTF-8 size to 65535 bytes. ä and ö take two
        // bytes each, so bytes are counted rather than characters.
        for (int i = 0; (notes + line).toUtf8().size() < 65535; ++i)
            notes += line.arg(i, 4, 10, QChar('0'));
        // The note has no date.
        addHistory(80, QVariant(), notes);
        ticketBox = "80";
        int pages = 0;
        const QString text = pdf(1, "Incident Detail", &pages);
        // More than three pages for a single incident.
        QVERIFY2(pages > 3, qPrintable(QString::number(pages)));
        // The last line's first two words, "Zeile" and its number, mark the end of the note.
        VERIFY_IN_ORDER(
            text, (QStringList{"Incident No:\\s*80\\s+Date Opened:\\s*Current Status:\\s*-\\s+Days Open:\\n",
                               "Requested By:\\s*Type:\\n", "Description:\\s*\\n", "Zeile 0000 der Notiz",
                               "Zeile 0001 der Notiz", notes.trimmed().section('\n', -1).section(' ', 0, 1),
                               "Created By:\\s*Last Modified By:\\s*Last Modified Date:\\n",
                               "Incident Count for:\\s*Ann Admin\\s*1\\n",
                               QString("Page %1 of\\s+%1").arg(pages)}));
        // Each line of the notes on a line of its own.
        QCOMPARE(matches(text, "Zeile \\d{4} der Notiz, ein wenig länger als nötig\\n"), notes.count('\n'));
        // No product, so no product line.
        QVERIFY(!text.contains("Product:"));
    }

    // An incident too long for what is left of the first page starts there under its headings rather
    // than leave the first page with headings alone; its closing lines and count never go on alone to
    // a page of their own, whichever line fills the page.
    void longIncidentStartsUnderItsHeadings_data() { TestDatabase::addEngineData(); }
    void longIncidentStartsUnderItsHeadings()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // 28 lines run onto a second page; with 18 or 21 the count, with 22 the closing lines and the
        // count would be all that is left for it (with 21 after the product's empty footer).
        for (int lines : {28, 18, 21, 22}) {
            // History is deleted before tickets, and both each round, so every round starts from
            // incident 90 alone.
            db.exec("DELETE FROM HistoryLog");
            db.exec("DELETE FROM Tickets");
            addIncident(90, {{"Description", "Long story"}});
            for (int i = 0; i < lines; ++i)
                addHistory(90, "2026-02-25 10:00:00",
                           QString("Step %1 of the work").arg(i, 2, 10, QChar('0')));
            ticketBox = "90";
            int pages = 0;
            const QString text = pdf(1, "Incident Detail", &pages);
            // tag puts the line count into failure messages.
            const QString tag = QString("%1 lines: ").arg(lines);
            QCOMPARE(matches(text, "Step \\d\\d of the work"), lines);
            // Whatever the line count, the result is exactly two pages.
            QVERIFY2(pages == 2, qPrintable(tag + text));
            const QStringList pageTexts = text.split('\f', Qt::SkipEmptyParts);
            QCOMPARE(pageTexts.size(), 2);
            VERIFY_IN_ORDER(pageTexts[0], (QStringList{"Incident Detail", "Incident Report for Ann Admin",
                                                       "Project: Billing", "Incident No:\\s*90\\s",
                                                       "Description:\\s*Long story", "Step 00 of the work"}));
            // The second page repeats the group heading and carries the last step, the closing
            // lines and the count.
            VERIFY_IN_ORDER(
                pageTexts[1],
                (QStringList{"Incident Report for Ann Admin", QString("Step %1 of the work").arg(lines - 1),
                             "Created By:", "Incident Count for:\\s*Ann Admin\\s+1\\n", "Page 2 of\\s+2"}));
        }
    }

    // Every incident report's group heading prints the whole name it is filled with, however long and
    // whether it breaks or not, in the PDF and in the text export alike.
    void headingsFilledFromDataPrintWhole_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        for (int engine : {int(TestDatabase::SQLite), int(TestDatabase::MariaDB)})
            for (const auto& [number, name] :
                 std::initializer_list<std::pair<int, const char*>>{{2, "Incident Report"},
                                                                    {13, "Incidents by Product"},
                                                                    {15, "Incident Activity"},
                                                                    {16, "Incidents by Product"},
                                                                    {17, "Incidents by Product"},
                                                                    {19, "Incidents by Product"},
                                                                    {21, "Incidents by Requester"}})
                QTest::addRow("%s %d", engine == TestDatabase::SQLite ? "sqlite" : "mariadb", number)
                    << engine << number << QString(name);
    }
    void headingsFilledFromDataPrintWhole()
    {
        QFETCH(int, engine);
        QFETCH(int, number);
        QFETCH(QString, name);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // A long name with a hyphen, Greek and Chinese characters.
        const QString assignee =
            "Anastasia Wilhelmina Featherstonehaugh-Cholmondeley Ω 王小明 of the Northern Support Division";
        QString product;
        // Appends "Product0 ", "Product1 " and so on until there are at least 120 characters, then
        // drops the trailing blank.
        for (int i = 0; product.size() < 120; ++i)
            product += QString("Product%1 ").arg(i);
        product = product.trimmed();
        // As long as the column takes: a project import on a file fills 200 letters, a server column less.
        int surnameLength = 200;
        if (engine == TestDatabase::MariaDB) {
            QSqlQuery q(gcnDatabase->database());
            QVERIFY(
                q.exec(
                    "SELECT CHARACTER_MAXIMUM_LENGTH FROM INFORMATION_SCHEMA.COLUMNS WHERE "
                    "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'Employees' AND COLUMN_NAME = 'LastName'") &&
                q.next());
            // On MariaDB the surname takes the column's declared length, capped at 200.
            surnameLength = std::min(200, q.value(0).toInt());
        }
        const QString surname(surnameLength, QChar('Q'));
        db.exec("UPDATE UserNames SET Name = ? WHERE ID = 1", {assignee});
        db.exec("UPDATE Projects SET Description = ? WHERE ID = 1", {product});
        db.exec("UPDATE Employees SET FirstName = 'Maximiliana', LastName = ? WHERE EmployeeNo = 100",
                {surname});
        addIncident(10, {});
        addIncident(11, {{"Status", 3}, {"CloseDate", "2026-02-27 00:00:00"}, {"CloseCode", 1}});
        addHistory(10, "2026-02-25 10:00:00", "Looked at it");
        addHistory(11, "2026-02-26 10:00:00", "Fixed it");
        // Used by report 21, which asks for its requesters.
        RequestorFilter::setDialog([] {
            RequestorFilter::store(RequesterChoice::All, {100});
            return true;
        });
        const auto noDialog = qScopeGuard([] { RequestorFilter::setDialog({}); });
        setPeriod(QDate(2026, 2, 1), QDate(2026, 3, 2));
        // The PDF comes first, then the same report is written to a text file.
        const QString pdfText = pdf(number, name);
        QVERIFY(!pdfText.isEmpty());

        const QString textPath = fx.path("report.txt");
        gintReportOutput = 5;
        modReports::hooks().chooseOutputFile = [textPath](const OutputFileRequest&) { return textPath; };
        QVERIFY(PrintReports(number, name, 0));
        QFile file(textPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString exported = QString::fromUtf8(file.readAll());

        // Lines wrap at a blank or inside a long word: compared without the blanks.
        const auto squeezed = [](QString t) { return t.remove(QRegularExpression("\\s+")); };
        const QStringList whole{squeezed(assignee), squeezed(product), "Maximiliana" + surname,
                                "<Unassigned>", "<NoProduct>"};
        for (const QString& text : {pdfText, exported}) {
            const QString flat = squeezed(text);
            const QString prefix = "IncidentReportfor";
            int headings = 0;
            // Each heading is searched from one past the previous one and must be followed by one
            // of the whole names or by the placeholders <Unassigned> and <NoProduct>.
            for (qsizetype at = flat.indexOf(prefix); at >= 0; at = flat.indexOf(prefix, at + 1)) {
                ++headings;
                const QString after = flat.mid(at + prefix.size());
                QVERIFY2(std::any_of(whole.begin(), whole.end(),
                                     [&](const QString& w) { return after.startsWith(w); }),
                         qPrintable(after.left(300) + "\n" + text));
            }
            // Report 16 is not required to print a heading.
            if (number != 16)
                QVERIFY2(headings > 0, qPrintable(text));
        }
    }

    // Every count field of every layout (the counts of a group, the count lists, the page count) holds a
    // count of every incident of a large database on one line: "1,000,000" never breaks into "1,000,00"
    // and a "0" below it.
    void everyCountFieldHoldsASevenDigitCountOnOneLine()
    {
        std::vector<QString> names;
        // Layout names come from both registries.
        for (const auto& [name, factory] : listLayouts())
            names.push_back(name);
        for (const auto& [name, factory] : incidentLayouts())
            names.push_back(name);
        // Every field checked is recorded here, and the fields listed at the end must be among
        // them, so a change to the filter cannot drop them unnoticed.
        QStringList checked;
        for (const QString& name : names) {
            const std::unique_ptr<ReportLayout> layout = makeReportLayout(name);
            QVERIFY2(layout, qPrintable(name));
            for (const auto& section : layout->sections())
                for (const auto& c : section->controls()) {
                    // Only fields with a summary, or named with Count, are checked; all other
                    // controls are skipped.
                    if (c->kind != ControlKind::Field ||
                        (c->summary == Summary::None && !c->name.contains("Count")))
                        continue;
                    const QString where = name + "." + c->name;
                    checked << where;
                    // A million, and the largest seven-digit count, both with grouping commas.
                    for (const QString& count : {QString("1,000,000"), QString("9,999,999")}) {
                        const double width = ReportText::width(c->font, count);
                        QVERIFY2(
                            width <= c->rect.width(),
                            qPrintable(
                                QString("%1: %2 twips for %3").arg(where).arg(width).arg(c->rect.width())));
                        // Wrapping at the field's width must leave the count on a single line.
                        QCOMPARE(ReportText::wrap(c->font, count, c->rect.width()), QStringList{count});
                    }
                }
        }
        // The fields that broke at a million: the product footer's counts, the count lists', the pages'.
        for (const char* known : {"rptTicketsByProduct.txtTicketCount", "rptTicketsByProduct.txtOpenCount",
                                  "rptTicketsByProduct.txtClosedCount", "subIncidentCounts.txtIncidentCount",
                                  "rptTicketsByUser.txtTicketCount", "rptTicketsByUserActivity.Field2",
                                  "rptStatusCodes.txtPageCount", "rptTicketsByProduct.txtPageCount"})
            QVERIFY2(checked.contains(known), qPrintable(checked.join(' ')));
    }

    // With progress, the rows are read on a connection of their own while the first pages are made from
    // them, in memory and then through the spill file: the report is the same as one read whole first.
    void rowsReadWhilePrintedGiveTheSameReport_data() { TestDatabase::addEngineData(); }
    void rowsReadWhilePrintedGiveTheSameReport()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // 300 incidents alternating between products 2 and 1, each with a description long enough
        // for two lines.
        for (int id = 1; id <= 300; ++id) {
            addIncident(id,
                        {{"Project", 1 + id % 2},
                         {"Description", QString("Incident %1, a description long enough to take a second "
                                                 "line on the page, and then some more words")
                                             .arg(id)}});
            addHistory(id, "2026-02-24 09:00:00", QString("Note %1").arg(id));
        }
        // Read whole first, with no progress hook.
        const QString whole = pdf(13, "Open Incident Detail Grouped by Product");
        QVERIFY2(whole.contains(QRegularExpression("Incident No:\\s*300\\s")), qPrintable(whole.right(2000)));

        struct Steps : ReportProgress
        {
            int* steps;
            explicit Steps(int* n) : steps(n) {}
            // Counts its calls and never cancels.
            bool step(const QString&, int, int) override { return ++*steps > 0; }
            bool wasCancelled() const override { return false; }
        };
        int steps = 0;
        modReports::hooks().startProgress = [&](const QString&) { return std::make_unique<Steps>(&steps); };
        // With only 2048 bytes held in memory, rows soon go through the spill file.
        ReportDataControl::setHeldBytes(2048);
        const auto restore = qScopeGuard([] {
            modReports::hooks().startProgress = nullptr;
            ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes);
        });
        const QString streamed = pdf(13, "Open Incident Detail Grouped by Product");
        QVERIFY(steps > 0);
        // Identical text shows that streaming changed neither the order nor the content.
        QCOMPARE(streamed, whole);
    }

    // Cancel while the server still runs the report's query ends the query there and then: the run does
    // not wait for it, and the server is not left running it.
    void cancelEndsTheQueryOnTheServer()
    {
        MARVOLAN_REQUIRE_ENGINE(TestDatabase::MariaDB);
        db.create(TestDatabase::MariaDB, fx);
        // Wraps the real definition and only swaps its query for one the server holds for 120
        // seconds, with no bound values.
        modReports::hooks().definitionFor = [](int number, const ReportContext& context) {
            auto d = ReportDefinitionFor(number, context);
            d->query.sql = "SELECT Projects.* FROM Projects WHERE ID = 1 AND SLEEP(120) = 0";
            d->query.values.clear();
            return d;
        };
        struct Stopper : ReportProgress
        {
            QElapsedTimer* clock;
            qint64* cancelledAt;
            explicit Stopper(QElapsedTimer* c, qint64* at) : clock(c), cancelledAt(at) {}
            // The first step after 500 ms records the cancel; from then on step returns false and
            // wasCancelled returns true.
            bool step(const QString&, int, int) override
            {
                // A moment into the query, the user cancels.
                if (*cancelledAt < 0 && clock->elapsed() > 500)
                    *cancelledAt = clock->elapsed();
                return *cancelledAt < 0;
            }
            bool wasCancelled() const override { return *cancelledAt >= 0; }
        };
        QElapsedTimer clock;
        qint64 cancelledAt = -1;
        modReports::hooks().startProgress = [&](const QString&) {
            return std::make_unique<Stopper>(&clock, &cancelledAt);
        };
        const auto restore = qScopeGuard([] { modReports::hooks().startProgress = nullptr; });
        gintReportOutput = 4;
        const QString path = fx.path("never.pdf");
        modReports::hooks().chooseOutputFile = [path](const OutputFileRequest&) { return path; };
        clock.start();
        // The run fails, and no file is written.
        QVERIFY(!PrintReports(18, "Product Report", 0));
        const qint64 ended = clock.elapsed();
        QVERIFY(cancelledAt >= 0);
        // Without the query ended on the server, the run would wait for it (or the link's time-out).
        QVERIFY2(ended - cancelledAt < 30000, qPrintable(QString("%1 %2").arg(cancelledAt).arg(ended)));
        QVERIFY(!QFile::exists(path));
        // Counts other connections still running the sleeping query, or gives -1 if the count
        // fails. The own connection is excluded because this query's text also contains
        // "SLEEP(120)". The check then retries for up to 10 s until the count is 0.
        const auto running = [] {
            QSqlQuery q(gcnDatabase->database());
            return q.exec("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                          "WHERE INFO LIKE '%SLEEP(120)%' AND ID <> CONNECTION_ID()") &&
                           q.next()
                       ? q.value(0).toInt()
                       : -1;
        };
        // A loaded server lists a killed query for a moment after it is told; one left running stays 120 s.
        QTRY_COMPARE_WITH_TIMEOUT(running(), 0, 10000);
    }
};

MARVOLAN_REPORT_TEST_MAIN(TestIncidentReports)
#include "test_incident_reports.moc"
