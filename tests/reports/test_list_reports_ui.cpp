/*
 * Drives the list reports end to end against an SQLite test database filled from a fixed fixture,
 * and checks what they produce as PDF, text export, printed output and preview. For each test,
 * init builds the database, opens the shared connection and installs hooks: the file dialog hook
 * records each request in asked and answers with chosen. cleanup deletes previews, closes the
 * shared connection and tears the fixture down. Tests set gintReportOutput and call PrintReports,
 * or build a layout with runLayout and run it themselves. Results are read from the output file,
 * the layout's document, the log and the fake message boxes. Several tests act during a run
 * through timers and posted clicks, to press Cancel, close the viewer or type into another window.
 */
#include "ReportTestSupport.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ui/modPrinter.h"
#include "data/DbConnection.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"
#include "reports/ReportLayouts.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPageView.h"
#include "reports/ReportText.h"
#include "reports/modReports.h"
#include "reports/ui/ReportPreview.h"
#include "reports/ui/ReportWindows.h"
#include "support/TestDatabase.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <sys/stat.h>

using namespace ReportTest;

namespace {

// The context of a list report: no period, the fixture's day.
ReportContext listContext()
{
    // The period starts far back and ends at today, so it covers every dated fixture row. today is
    // also the printed date the footer patterns below expect.
    ReportContext c;
    c.today = QDate(2026, 3, 2);
    c.startDate = QDate(1900, 1, 1);
    c.endDate = c.today;
    return c;
}

// init runs these in order through execAll. Each table is emptied and refilled, so every test
// starts with exactly these rows. They include NULL names, apostrophes written as doubled quotes,
// accented letters, a terminated employee, an employee without a department, a release of product
// 99 that has no Projects row, a ticket with no fix release and a three-line ticket description.
const char* const Fixture[] = {
    "DELETE FROM Status",
    "INSERT INTO Status VALUES (1, 'Open', 0, 0, '2011-03-07 00:00:00')",
    "INSERT INTO Status VALUES (3, 'Closed', -1, 0, NULL)",
    "INSERT INTO Status VALUES (6, 'O''Brien Ärger', 0, -1, '2010-11-02 13:45:00')",
    "INSERT INTO Status VALUES (7, NULL, 0, 0, NULL)",
    "DELETE FROM RequestType",
    "INSERT INTO RequestType VALUES (1, 'Problem Report', '2011-01-31 00:00:00')",
    "INSERT INTO RequestType VALUES (2, 'Enhancement Request', NULL)",
    "INSERT INTO RequestType VALUES (5, NULL, NULL)",
    "DELETE FROM Departments",
    "INSERT INTO Departments VALUES (10, 'SUPPORT', 'Supp', 0, '2010-11-02 00:00:00')",
    "INSERT INTO Departments VALUES (20, 'ÉCOLE O''NEIL', 'Éc', -1, NULL)",
    "INSERT INTO Departments VALUES (30, NULL, NULL, 0, NULL)",
    "DELETE FROM Employees",
    "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, Terminated) "
    "VALUES (1, 'Smith', 'John', 10, 'Engineer', '101', 0)",
    "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, Terminated) "
    "VALUES (2, 'O''Neil', 'Zoë', 20, 'Händler', '202', 0)",
    "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, Terminated) "
    "VALUES (3, 'Gone', 'Old', 10, 'Former', '303', -1)",
    "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, Terminated) "
    "VALUES (4, 'Nodept', 'Ann', NULL, NULL, NULL, 0)",
    "DELETE FROM UserNames",
    "INSERT INTO UserNames (ID, UserName, UserType, Name, Ext, DepartmentNo, Manager, MgrID) "
    "VALUES (1, 'admin', 2, 'Administrator', '100', 10, -1, NULL)",
    "INSERT INTO UserNames (ID, UserName, UserType, Name, Ext, DepartmentNo, Manager, MgrID) "
    "VALUES (2, 'zoe', 4, 'Zoë O''Neil', NULL, NULL, 0, 1)",
    "INSERT INTO UserNames (ID, UserName, UserType, Name, Ext, DepartmentNo, Manager, MgrID) "
    "VALUES (3, 'zed', 3, 'Zoë Ñandú O''Brien-Łódź', '300', NULL, 0, NULL)",
    "DELETE FROM Projects",
    "INSERT INTO Projects (ID, Description, Comments, StartDate) VALUES (1, 'Widget', 'Main product', "
    "'2011-01-15 00:00:00')",
    "INSERT INTO Projects (ID, Description, Comments, StartDate) VALUES (2, 'Gadget ü', 'Small', NULL)",
    "DELETE FROM Releases",
    "INSERT INTO Releases VALUES (1, '1.0', '2010-11-02 00:00:00', 'first')",
    "INSERT INTO Releases VALUES (1, '2.0', NULL, NULL)",
    "INSERT INTO Releases VALUES (2, '0.9', '2010-01-01 00:00:00', 'beta')",
    "INSERT INTO Releases VALUES (99, 'x', NULL, 'no product')",
    "DELETE FROM Tickets",
    "INSERT INTO Tickets (TicketID, Project, FixRelease, OpenDate, Description) "
    "VALUES (100, 1, '1.0', '2010-10-01 00:00:00', 'Crash on start')",
    "INSERT INTO Tickets (TicketID, Project, FixRelease, OpenDate, Description) "
    "VALUES (101, 1, '2.0', '2011-02-01 00:00:00', 'Slow\nwhen the list is long\nand the disk is full')",
    "INSERT INTO Tickets (TicketID, Project, FixRelease, OpenDate, Description) "
    "VALUES (102, 2, '0.9', NULL, 'Gadget bug')",
    "INSERT INTO Tickets (TicketID, Project, FixRelease, OpenDate, Description) "
    "VALUES (103, 1, NULL, '2011-01-01 00:00:00', 'Not fixed')",
};

// Whether the texts appear in this order in text.
QString missingInOrder(const QString& text, const QStringList& expected)
{
    // Each pattern is a regular expression, searched from where the previous match ended, so order
    // matters. Returns the first pattern that fails, or an empty string when all match; an empty
    // list returns empty. Example: for text "a b c" and patterns {"c", "a"}, "c" ends at 5, "a" is
    // not found after that, and "a" comes back.
    int from = 0;
    for (const QString& e : expected) {
        const QRegularExpression re(e);
        const QRegularExpressionMatch m = re.match(text, from);
        if (!m.hasMatch())
            return e;
        from = m.capturedEnd();
    }
    return {};
}

// A click posted to a widget's middle, as the window system would deliver it: it waits in the queue
// like the user's own.
void postClick(QWidget* w)
{
    // The widget's middle in its own coordinates, and the same point on the screen for the event's
    // global position.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(local);
    // postEvent takes ownership of the event and only queues it. It is delivered when some event
    // loop processes posted events, such as the passes a running report makes. So the click lands
    // during the run, not at once as sendEvent would deliver it. The release event carries no held
    // buttons, as a real release does.
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                                                   Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                                   Qt::NoButton, Qt::NoModifier));
}

// Returns the first visible ReportPreview among the top-level widgets, or nullptr when none is up.
// Hidden previews still waiting for deletion are skipped.
ReportPreview* shownPreview()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<ReportPreview*>(w); p && p->isVisible())
            return p;
    return nullptr;
}

} // namespace

// Each private slot is one test. QtTest calls init before each and cleanup after, so every test
// gets a fresh fixture directory, database and set of hooks. fx supplies the fixture paths and the
// fake message boxes that record what would have been shown.
class TestListReports : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // The main database of the test. It is filled through a connection of its own before the
    // shared connection is opened.
    std::unique_ptr<TestDatabase> db;
    QString chosen; // what the file dialog answers
    // Every file request the report code made through the chooseOutputFile hook, in order. Tests
    // read it to tell whether a dialog was asked for, and with which title, folder, file name and
    // filter.
    QList<OutputFileRequest> asked;

    // Runs the statements on a separate connection and then closes it, so the shared connection
    // sees their effect. A failing statement records a failure that names the statement and the
    // driver's error text.
    void execAll(const QStringList& statements)
    {
        QSqlDatabase check = db->open();
        for (const QString& s : statements) {
            QSqlQuery q(check);
            QVERIFY2(q.exec(s), qPrintable(s + ": " + q.lastError().text()));
        }
        db->close();
    }

    QString logText() const
    {
        // The program's log in the fixture directory. If the file cannot be opened this is an
        // empty string, so checks for a line in it fail.
        QFile log(fx.path("Marvolan.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    std::unique_ptr<ReportLayout> runLayout(int number)
    {
        // Builds the layout of a report the way PrintReports would, without running it. It uses
        // the definition for the list context and copies its SQL and bound values into the
        // layout's data control. The definition is dereferenced without a check, so number must be
        // one ReportDefinitionFor knows. Callers run the layout or hand it on.
        const std::optional<ReportDefinition> d = ReportDefinitionFor(number, listContext());
        auto layout = makeReportLayout(d->layout);
        layout->dataControl().sql = d->query.sql;
        layout->dataControl().values = d->query.values;
        return layout;
    }

private slots:
    // Installs the report window hooks once for the whole run. init installs them again for each
    // test before it replaces two of them.
    void initTestCase() { InstallReportWindowHooks(); }

    void init()
    {
        // The order matters. The database is created, filled through its own connection and
        // closed, and only then opened as the shared connection the reports read from.
        fx.setUp();
        db = std::make_unique<TestDatabase>();
        db->createMain(TestDatabase::SQLite, fx);
        QStringList fixture;
        for (const char* s : Fixture)
            fixture << QString::fromUtf8(s);
        execAll(fixture);
        db->openShared();
        // The hooks are set back for each test because tests replace definitionFor,
        // chooseOutputFile and preview. The file hook answers with chosen. chosen is cleared, so a
        // test that sets nothing gets the empty name a cancelled dialog gives.
        InstallReportWindowHooks();
        modReports::hooks().definitionFor = ReportDefinitionFor;
        modReports::hooks().chooseOutputFile = [this](const OutputFileRequest& r) {
            asked << r;
            return chosen;
        };
        chosen.clear();
        asked.clear();
    }

    void cleanup()
    {
        // Deleted later: a viewer takes its own top-level parts (the zoom box's list) with it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "ReportPreview")
                w->deleteLater();
        // Deletes the previews now instead of at the next event loop pass. That way no viewer
        // outlives the shared connection or the fixture directory removed below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        TestDatabase::closeShared();
        db.reset();
        fx.tearDown();
    }

    void everyListReportAsPdfAndText_data()
    {
        // Each row gives a report number and the name passed to PrintReports. It also gives
        // regular expressions that must match, in order, in both the PDF's text and the text
        // export, and the expected page count. Rows whose name is NULL sort first and print with
        // only their code, as the \n\s+7 pattern shows.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("inOrder"); // patterns, in reading order of the PDF
        QTest::addColumn<int>("pages");
        // The footer every one-page report ends with: its name, the page count and the printed
        // date. The gaps are matched as \s+, so any run of spaces or line breaks between the parts
        // passes.
        const QString footer = "Report - %1\\s+Page 1 of\\s+1\\s+Report Printed on 03/02/2026";
        // Status rows print in order of description: the NULL one (code 7), Closed, O'Brien Ärger,
        // Open. Non-NULL update dates print as month/day/year.
        QTest::newRow("status codes") << 8 << "Status Code Report"
                                      << QStringList{"Status Code Report",
                                                     "Status Code Summary",
                                                     "Status\\s+Closed\\s+Inactive\\s+Last",
                                                     "Description\\s+Code\\s+Code\\?\\s+Code\\?\\s+Updated",
                                                     "\\n\\s+7\\s",
                                                     "Closed\\s+3",
                                                     "O'Brien Ärger\\s+6.*11/02/2010",
                                                     "Open\\s+1.*03/07/2011",
                                                     footer.arg("Status Code Report")}
                                      << 1;
        // The NULL type 5 prints only its code. Enhancement Request has no date, so a line break
        // follows its code right away.
        QTest::newRow("request types")
            << 12 << "Request Type Report"
            << QStringList{"Request Type Summary",           "Request\\s+Last",
                           "Description\\s+Code\\s+Updated", "\\n\\s+5\\n",
                           "Enhancement Request\\s+2\\n",    "Problem Report\\s+1\\s+01/31/2011",
                           footer.arg("Request Type Report")}
            << 1;
        QTest::newRow("departments") << 9 << "Department Report"
                                     << QStringList{"Department Name Summary",
                                                    "Department Name\\s+Dept. Name\\s+Number\\s+Inactive\\?",
                                                    "\\n\\s+30\\s",
                                                    // accents fold as on MariaDB: É sorts as E
                                                    "ÉCOLE O'NEIL\\s+Éc\\s+20",
                                                    "SUPPORT\\s+Supp\\s+10.*11/02/2010",
                                                    footer.arg("Department Report")}
                                     << 1;
        // The terminated employee 3 is absent, which is checked again below. Nodept has an empty
        // title and department, so its line ends at the number.
        QTest::newRow("employees") << 10 << "Employee Report"
                                   << QStringList{"Active Employee Summary",
                                                  "Employee Name\\s+Number\\s+Title\\s+Department",
                                                  "Nodept, Ann\\s+4\\n",
                                                  "O'Neil, Zoë\\s+2\\s+Händler\\s+ÉCOLE O'NEIL",
                                                  "Smith, John\\s+1\\s+Engineer\\s+SUPPORT",
                                                  footer.arg("Employee Report")}
                                   << 1;
        // zoe's MgrID 1 makes her line end with admin's name, Administrator. zed's long name and
        // user type wrap within their own columns.
        QTest::newRow("users")
            << 11 << "User Report"
            << QStringList{"User Name Summary",
                           "User Logon\\s+Emp. ID\\s+User Name\\s+User Type\\s+Extension\\s+"
                           "MGR\\?\\s+Manager's Name",
                           "admin\\s+1\\s+Administrator\\s+Administrator\\s+100",
                           // Long values wrap in their columns, whole; "Ñ" sorts with "N", before "O".
                           "zed\\s+3\\s+Zoë "
                           "Ñandú\\s+Contractor/\\s+300[^\\n]*\\n\\s*O'Brien-Łódź\\s+Developer",
                           "zoe\\s+2\\s+Zoë O'Neil\\s+User.*Administrator", footer.arg("User Report")}
            << 1;
        // Each product's comments print on the line below its description. Gadget ü has no start
        // date, so its line ends at the ID.
        QTest::newRow("products") << 18 << "Product Report"
                                  << QStringList{"Product Report",
                                                 "Description/Comments\\s+ID\\s+Start Date",
                                                 "Gadget ü\\s+2\\n",
                                                 "Small",
                                                 "Widget\\s+1\\s+01/15/2011",
                                                 "Main product",
                                                 footer.arg("Product Report")}
                                  << 1;
        // Names print first name first, under headings of their initial letter: A, J and Z. Three
        // sets of column headings run across the page. Supp and Éc are the departments' short
        // names.
        QTest::newRow("phone list by first name")
            << 5 << "Active Employee Phone List by First Name"
            << QStringList{"Active Employee Phone List",
                           "Employee Name\\s+Dept\\s+Ext\\s+Employee Name\\s+Dept\\s+Ext\\s+Employee "
                           "Name\\s+Dept\\s+Ext",
                           "A\\n",
                           "Ann Nodept",
                           "J\\n",
                           "John Smith\\s+Supp\\s+101",
                           "Z\\n",
                           "Zoë O'Neil\\s+Éc\\s+202",
                           footer.arg("Active Employee Phone List by First Name")}
            << 1;
        // By last name, the same active employees fall under N, O and S and print last name first.
        QTest::newRow("phone list by last name")
            << 6 << "Active Employee Phone List by Last Name"
            << QStringList{"N\\n",
                           "Nodept, Ann",
                           "O\\n",
                           "O'Neil, Zoë\\s+Éc\\s+202",
                           "S\\n",
                           "Smith, John\\s+Supp",
                           footer.arg("Active Employee Phone List by Last Name")}
            << 1;
        // Grouped under each department's full name, so the Dept column is dropped, as checked
        // below.
        QTest::newRow("phone list by department")
            << 7 << "Active Employee Phone List by Department"
            << QStringList{"Employee Name\\s+Extension\\s+Employee Name\\s+Extension",
                           "ÉCOLE O'NEIL",
                           "O'Neil, Zoë\\s+202",
                           "SUPPORT",
                           "Smith, John\\s+101",
                           footer.arg("Active Employee Phone List by Department")}
            << 1;
        // One page per product, with the text pages split by a form feed. Gadget ü's release 0.9
        // is on page 1 and Widget's 1.0 and 2.0 on page 2. Each page repeats the column headings
        // and its own "Page n of 2".
        QTest::newRow("releases") << 20 << "Release Report"
                                  << QStringList{"Gadget ü",
                                                 "Release\\s+Release Date\\s+Comments",
                                                 "0.9\\s+01/01/2010\\s+beta",
                                                 "Page 1 of\\s+2",
                                                 "\\f",
                                                 "Widget",
                                                 "Release\\s+Release Date\\s+Comments",
                                                 "1.0\\s+11/02/2010\\s+first",
                                                 "2.0",
                                                 "Page 2 of\\s+2"}
                                  << 2;
        // Per product: each release, with its date in parentheses where known, and the tickets
        // fixed in it. Widget's 2.0 has no date, so nothing follows its name. Ticket 101's
        // three-line description is matched across its line breaks.
        QTest::newRow("release contents")
            << 14 << "Release Contents Report by Product, Release"
            << QStringList{"Gadget ü Release Contents",
                           "Fixed in Release: - 0.9 \\(01/01/2010\\)",
                           "Incident\\s+Reported\\s+Description",
                           "102\\s+Gadget bug",
                           "\\f",
                           "Widget Release Contents",
                           "Fixed in Release: - 2.0\\n",
                           "101\\s+02/01/2011\\s+Slow\\s+when the list is long\\s+"
                           "and the disk is full\\s",
                           "Fixed in Release: - 1.0 \\(11/02/2010\\)",
                           "100\\s+10/01/2010\\s+Crash on start",
                           "Report - Release Contents Report by Product, "
                           "Release\\s+Page 2 of\\s+2"}
            << 2;
    }
    void everyListReportAsPdfAndText()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QStringList, inOrder);
        QFETCH(int, pages);
        // Output 4 writes a PDF to the file the hook answers with. The PDF must have the expected
        // page count.
        gintReportOutput = 4;
        chosen = fx.path("report.pdf");
        QVERIFY(PrintReports(number, name, 0));
        QCOMPARE(pdfPages(chosen), pages);
        if (qEnvironmentVariableIsSet("MARVOLAN_SHOTS")) // to look at
            QFile::copy(chosen,
                        qEnvironmentVariable("MARVOLAN_SHOTS") + "/" + QTest::currentDataTag() + ".pdf");
        const QString pdf = pdfText(chosen);
        // On failure, the message names the first pattern not found and shows the whole extracted
        // text.
        QVERIFY2(missingInOrder(pdf, inOrder).isEmpty(),
                 qPrintable(missingInOrder(pdf, inOrder) + "\n" + pdf));
        // Report 7 groups by department and has no Dept column. Reports 10 and 5 leave out
        // terminated employees, so that employee's first name must not appear.
        if (number == 7)
            QVERIFY(!pdf.contains("Dept"));
        if (number == 10 || number == 5)
            QVERIFY(!pdf.contains("Old"));

        // Output 5 exports text. Pages are separated by form feeds, so n pages hold n - 1 of them,
        // and the same patterns must match in the same order.
        gintReportOutput = 5;
        chosen = fx.path("report.txt");
        QVERIFY(PrintReports(number, name, 0));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QCOMPARE(text.count('\f'), pages - 1);
        QVERIFY2(missingInOrder(text, inOrder).isEmpty(),
                 qPrintable(missingInOrder(text, inOrder) + "\n" + text));
        // PrintReports leaves the report's number in gintReportNumber.
        QCOMPARE(gintReportNumber, number);
    }

    void emptyTableSaysNothingToReportOnce()
    {
        // With no Status rows the run stops before the file dialog. No request is recorded, no
        // file is written and the message is shown exactly once.
        execAll({"DELETE FROM Status"});
        gintReportOutput = 4;
        chosen = fx.path("report.pdf");
        QVERIFY(!PrintReports(8, "Status Code Report", 0));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("Nothing to report"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
        // The application's title, not the report window's name.
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Marvolan"));
        QVERIFY(asked.isEmpty());
        QVERIFY(!QFile::exists(chosen));
    }

    void phoneListColumnsDoNotOverlap_data()
    {
        // Department and extension values that overflow their boxes in different ways: with
        // spaces, as one unbroken word, with group separators, or as 30 digits that cannot fit on
        // one line.
        QTest::addColumn<QString>("dept");
        QTest::addColumn<QString>("ext");
        QTest::newRow("short name, extension") << "FieldSvc"
                                               << "555-9999 C2";
        QTest::newRow("name of words") << "Field Services North"
                                       << "555-9999 x1234";
        QTest::newRow("one long word") << "FIELDSERVICESNORTH"
                                       << "5559999";
        // Numbers wider than the box: on a line of their own, inside the column, the next column beside.
        QTest::newRow("grouped number") << "FieldSvc"
                                        << "1,234,567.89";
        QTest::newRow("thirty digits") << "FieldSvc" << QString("123456789").repeated(3) + "012";
    }
    void phoneListColumnsDoNotOverlap()
    {
        QFETCH(QString, dept);
        QFETCH(QString, ext);
        // The layout is fed rows directly, with no query. Frieda comes first with the values under
        // test, then 60 followers in the same group F, named Fay Follower00 to Fay Follower59,
        // with empty department and extension.
        auto layout = makeReportLayout("rptPhoneList");
        ReportData rows;
        rows.columns = {"GroupName", "FullName", "Dept", "Ext"};
        rows.rows.push_back({"F", "Frieda Fieldworker", dept, ext});
        // Enough names after hers to fill her column and start the next beside her.
        for (int i = 0; i < 60; ++i)
            rows.rows.push_back(
                {"F", QString("Fay Follower%1").arg(i, 2, 10, QChar('0')), QString(), QString()});
        layout->dataControl().setRows(rows);
        QVERIFY(layout->run());
        const ReportPage& page = layout->document().page(0);
        // The last follower can only be on page 1 if the names flow into a second column beside
        // Frieda's.
        QVERIFY2(find(page, "Fay Follower59"), "the names do not reach the next column");
        std::vector<const ReportItem*> drawn;
        for (const ReportItem& item : page.items)
            if (item.kind == ReportItem::Text && !item.text.isEmpty())
                drawn.push_back(&item);
        // No two drawn texts whose rectangles share some height may overlap across the page. Each
        // text's extent is x plus its printed width, not its rectangle's width, so text that runs
        // past its box is caught. Pairs that only touch, one's bottom at the other's top, are
        // skipped.
        for (const ReportItem* a : drawn)
            for (const ReportItem* b : drawn) {
                if (a == b || a->rect.bottom() <= b->rect.top() || b->rect.bottom() <= a->rect.top())
                    continue;
                const double aEnd = a->x + ReportText::width(a->font, a->text);
                QVERIFY2(aEnd <= b->x || b->x + ReportText::width(b->font, b->text) <= a->x,
                         qPrintable(a->text + " over " + b->text));
            }
        const ReportItem* name = find(page, "Frieda Fieldworker");
        QVERIFY(name);
        // Whatever does not fit its box wraps within it, all of it.
        const auto whole = [&](const QString& value, double left) {
            QString joined;
            for (const ReportItem* item : drawn)
                if (item->rect.left() == left && item->rect.top() >= name->rect.top())
                    joined += item->text;
            return joined.remove(' ') == QString(value).remove(' ');
        };
        const double boxLeft = layout->margins.left();
        QVERIFY2(whole(dept, boxLeft + 1755), qPrintable(texts(page).join('|')));
        QVERIFY2(whole(ext, boxLeft + 2520), qPrintable(texts(page).join('|')));
        // Nothing of her department or extension crosses into the next column.
        for (const ReportItem* item : drawn)
            if (item->rect.left() >= boxLeft + 1755 && item->rect.left() < boxLeft + layout->columnWidth &&
                item->rect.top() >= name->rect.top())
                QVERIFY2(item->x + ReportText::width(item->font, item->text) <= boxLeft + layout->columnWidth,
                         qPrintable(item->text));
    }

    // Numbers wider than their boxes print whole, in the PDF as in the text export: a long description of
    // a release's incident wraps within the page, and in the phone lists (in three columns) an extension
    // wraps within its column. Nothing is drawn over anything else or off the page.
    void wideNumbersPrintWholeInPdfAndText_data()
    {
        // Report 14 gets the 300 digits as ticket 100's description. Phone lists 5, 6 and 7 each
        // get a grouped number and a 30-digit extension for employee 1. All three phone lists are
        // called with the same name.
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        const QString digits300 = QString("1234567890").repeated(30);
        const QString digits30 = QString("9876543210").repeated(3);
        QTest::newRow("release contents, 300 digits")
            << 14 << "Release Contents Report by Product, Release" << digits300;
        for (int number : {5, 6, 7}) {
            QTest::addRow("phone list %d, grouped number", number) << number << "Active Employee Phone List"
                                                                   << "1,234,567.89";
            QTest::addRow("phone list %d, 30 digits", number)
                << number << "Active Employee Phone List" << digits30;
        }
    }
    void wideNumbersPrintWholeInPdfAndText()
    {
        QFETCH(int, number);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QStringList statements;
        if (number == 14) {
            statements << "UPDATE Tickets SET Description = '" + value + "' WHERE TicketID = 100";
        } else {
            statements << "UPDATE Employees SET Ext = '" + value + "' WHERE EmployeeNo = 1";
            // Names enough to fill the first column and go on in the next, beside the extension.
            for (int i = 0; i < 70; ++i)
                statements << QString(
                                  "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, "
                                  "Title, Ext, Terminated) VALUES (%1, 'Jones%2', 'Jim', 10, 'T', '7', 0)")
                                  .arg(500 + i)
                                  .arg(i, 2, 10, QChar('0'));
        }
        execAll(statements);
        gintReportOutput = 4;
        chosen = fx.path("wide.pdf");
        QVERIFY(PrintReports(number, name, 0));
        if (qEnvironmentVariableIsSet("MARVOLAN_SHOTS")) // to look at
            QFile::copy(chosen,
                        qEnvironmentVariable("MARVOLAN_SHOTS") + "/" + QTest::currentDataTag() + ".pdf");
        const QString misplaced = wordsOutOfPlace(chosen);
        QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
        // Every digit, in order: the lines of the number follow each other (the row beside it in the next
        // column aside).
        // The text export read down from the line the number starts on, at the column it starts in, while the
        // lines go on with its digits: every digit, in order (what the next column holds on those lines
        // aside).
        const auto whole = [&](const QString& text) {
            // Finds the first line that holds the value's first eight characters and takes that
            // position as the column. From that line on, it reads the first word of each line,
            // starting two characters left of the column. It appends each word that is only
            // digits, commas and dots, and stops at any other word or once it holds as many
            // characters as the value. It returns empty on an exact match and otherwise reports
            // what it read. For "1,234,567.89" the prefix is "1,234,56"; if the whole value fits
            // on one line, the next line ends the read.
            static const QRegularExpression digits("^[0-9,.]+$");
            QString read;
            qsizetype column = -1;
            for (const QString& line : text.split('\n')) {
                if (column < 0) {
                    column = line.indexOf(value.left(8));
                    if (column < 0)
                        continue;
                }
                // max keeps mid from getting a negative start when the number begins in the first
                // two columns. The two-character slack accepts a continued line that begins
                // slightly left of where the number began.
                const QString piece =
                    line.mid(std::max<qsizetype>(0, column - 2)).trimmed().section(' ', 0, 0);
                if (read.size() >= value.size() || !digits.match(piece).hasMatch())
                    break;
                read += piece;
            }
            return read == value ? QString() : "read \"" + read + "\"";
        };
        // The digits read down the PDF must equal the value exactly, with none lost or reordered.
        QCOMPARE(numberReadDown(chosen, value), value);

        gintReportOutput = 5;
        chosen = fx.path("wide.txt");
        QVERIFY(PrintReports(number, name, 0));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        QVERIFY2(whole(text).isEmpty(), qPrintable(whole(text) + "\n" + text));
    }

    // 38 employees, four to an initial, fill the first column and part of the second, which starts within a
    // group: one page, and in the
    // text export rows of the two columns side by side on shared lines, each column at its own place.
    void phoneListInColumnsAsPdfAndText()
    {
        // All fixture employees are removed, so only these 38 are listed. First names are Alex,
        // Blex and so on to Jlex, four per initial from i / 4, so J gets two. Last names run
        // Person00 to Person37 and extensions 100 to 137.
        QStringList statements{"DELETE FROM Employees"};
        QStringList names;
        for (int i = 0; i < 38; ++i) {
            const QString first = QString(QChar('A' + i / 4)) + "lex";
            const QString last = QString("Person%1").arg(i, 2, 10, QChar('0'));
            names << first + " " + last;
            // After %1 takes the number, arg(last, first) fills %2 and %3 in one call, and the
            // last arg fills %4.
            statements << QString("INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, "
                                  "Title, Ext, Terminated) VALUES (%1, '%2', '%3', 10, 'T', '%4', 0)")
                              .arg(i + 1)
                              .arg(last, first)
                              .arg(100 + i);
        }
        execAll(statements);
        gintReportOutput = 4;
        chosen = fx.path("phones.pdf");
        QVERIFY(PrintReports(5, "Active Employee Phone List by First Name", 0));
        // No second page of column headings alone.
        QCOMPARE(pdfPages(chosen), 1);
        if (qEnvironmentVariableIsSet("MARVOLAN_SHOTS")) // to look at
            QFile::copy(chosen, qEnvironmentVariable("MARVOLAN_SHOTS") + "/phones.pdf");
        const QString pdf = pdfText(chosen);
        for (const QString& name : names)
            QVERIFY2(pdf.contains(name), qPrintable(name));

        gintReportOutput = 5;
        chosen = fx.path("phones.txt");
        QVERIFY(PrintReports(5, "Active Employee Phone List by First Name", 0));
        QFile f(chosen);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // No form feed appears, so the text export is a single page as well.
        QVERIFY(!text.contains(QChar(12)));
        const QRegularExpression name("[A-J]lex Person\\d\\d");
        // Matches a lone capital A to J, between spaces or at a line edge: a group heading. It
        // does not match the initial inside a name such as Alex, because a letter follows it
        // there.
        const QRegularExpression letter("(^| )([A-J])(?= |$)");
        QSet<qsizetype> nameColumns;
        int shared = 0;
        int found = 0;
        // For each line, records where every name starts and counts lines that hold more than one
        // name. found must reach 38, one per name, and some lines must carry both columns side by
        // side.
        for (const QString& line : text.split('\n')) {
            int onLine = 0;
            for (auto it = name.globalMatch(line); it.hasNext(); ++onLine, ++found)
                nameColumns << it.next().capturedStart();
            shared += onLine > 1;
        }
        QCOMPARE(found, 38);
        QVERIFY2(shared > 0, qPrintable(text));
        // The rows of a column start in one place, and every group letter at the start of a column.
        QCOMPARE(nameColumns.size(), 2);
        for (const QString& line : text.split('\n'))
            for (auto it = letter.globalMatch(line); it.hasNext();) {
                const auto m = it.next();
                QVERIFY2(nameColumns.contains(m.capturedStart(2)), qPrintable(line + "\n" + text));
            }
    }

    void failedQueryIsNotReportedAsEmpty()
    {
        // A missing table: the box names the failure as the log has it, and no file is made.
        execAll({"DROP TABLE Status"});
        gintReportOutput = 4;
        chosen = fx.path("report.pdf");
        // gstrMsgTitle is set to a different title so the title check shows the box does not use
        // it.
        gstrMsgTitle = "Marvolan - Report Menu";
        QVERIFY(!PrintReports(8, "Status Code Report", 0));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox& box = fx.fakes.messages->shown[0];
        QVERIFY2(!box.text.contains("Nothing to report"), qPrintable(box.text));
        QVERIFY2(box.text.contains("Report query failed") && box.text.contains("Status", Qt::CaseInsensitive),
                 qPrintable(box.text));
        QCOMPARE(box.buttons, Mb::OKOnly | Mb::Exclamation);
        QCOMPARE(box.title, QString("Marvolan"));
        // The box's last line is the database's failure text. The log must hold the same text,
        // both on its own and in the line that records the report as not made.
        const QString failure = box.text.section('\n', -1);
        QVERIFY2(logText().contains(failure), qPrintable(failure + "\n" + logText()));
        // Logged as not made, as every other failure of a report is.
        QVERIFY2(logText().contains("Report rptStatusCodes not made: " + failure), qPrintable(logText()));
        QVERIFY(!QFile::exists(chosen));
    }

    void fileDialogIsAskedInTheProgramDirectory_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("filter");
        // Each row gives an output, the default file name and a filter of pipe-separated
        // description and pattern pairs, for PDF (4) and text (5).
        QTest::newRow("pdf") << 4 << "Marvolan.pdf"
                             << "Adobe Acrobat Files (*.pdf)|*.PDF|All Files (*.*)|*.*";
        QTest::newRow("text") << 5 << "Marvolan.TXT"
                              << "Text Files (*.TXT)|*.TXT|All Files (*.*)|*.*";
    }
    void fileDialogIsAskedInTheProgramDirectory()
    {
        QFETCH(int, output);
        QFETCH(QString, fileName);
        QFETCH(QString, filter);
        gintReportOutput = output;
        const QString before = QDir::currentPath();
        QTemporaryDir elsewhere;
        // Replaces init's hook. It records the request, changes the current directory as browsing
        // in a real dialog might, and answers with an empty name, as a cancel does.
        modReports::hooks().chooseOutputFile = [&](const OutputFileRequest& r) {
            asked << r;
            QDir::setCurrent(elsewhere.path()); // the user wandered off, then cancelled
            return QString();
        };
        // The flag asks for the automatic file on reports 1 and 2 only.
        QVERIFY(!PrintReports(8, "Status Code Report", 1));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QString("Select Output File Name"));
        QCOMPARE(asked[0].initialDir, gstrAppPath);
        QCOMPARE(asked[0].fileName, fileName);
        QCOMPARE(asked[0].filter, filter);
        // After the cancelled dialog the current directory must be back where it was. A cancel
        // shows no message and writes neither the automatic PDF nor the default file.
        QCOMPARE(QDir::currentPath(), before);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(!QFile::exists(modReports::automaticPdfPath()));
        QVERIFY(!QFile::exists(gstrAppPath + fileName));
    }

    void unwritableExportSaysSoAndLeavesNothing_data()
    {
        QTest::addColumn<int>("output");
        QTest::newRow("pdf") << 4;
        QTest::newRow("text") << 5;
    }
    void unwritableExportSaysSoAndLeavesNothing()
    {
        QFETCH(int, output);
        // A plain file named notAFolder makes the folder part of the chosen path a file, so the
        // export cannot create report.out under it.
        QFile blocker(fx.path("notAFolder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        gintReportOutput = output;
        chosen = fx.path("notAFolder/report.out");
        QVERIFY(!PrintReports(9, "Department Report", 0));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("The report could not be written to " + chosen));
        // No file starting with report and no PDF may be left in the program directory, neither
        // the output nor a partial one.
        QVERIFY(QDir(fx.programDir()).entryList({"report*", "*.pdf"}, QDir::Files).isEmpty());
    }

    // Cancel in the progress window, pressed while the rows are read or the pages written, ends the
    // export quietly: the chosen file keeps what it held and nothing is left beside it.
    void cancelInTheProgressWindowKeepsThePreviousFile_data()
    {
        QTest::addColumn<int>("output");
        QTest::addColumn<int>("afterSteps");
        QTest::newRow("pdf, while reading") << 4 << 0;
        QTest::newRow("pdf, while writing") << 4 << 1;
        QTest::newRow("text, while reading") << 5 << 0;
        QTest::newRow("text, while writing") << 5 << 1;
    }
    void cancelInTheProgressWindowKeepsThePreviousFile()
    {
        QFETCH(int, output);
        QFETCH(int, afterSteps);
        // Adds 600 products, IDs 1001 to 1600, so the run lasts long enough for the progress
        // window to show.
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        chosen = fx.path("products.out");
        // The chosen file already has content, which must survive the cancelled export unchanged.
        QFile previous(chosen);
        QVERIFY(previous.open(QIODevice::WriteOnly));
        previous.write("the report of yesterday");
        previous.close();
        // The window's events run while the report works: Cancel is pressed there, as a user would.
        int steps = 0;
        bool shown = false;
        // Runs on every timer tick while the report processes events. Once the ReportProgress
        // window is up, afterSteps 0 cancels at the first tick that finds it. afterSteps 1 cancels
        // at the second tick, so the run gets one step further first.
        auto cancel = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(w);
                    dialog && dialog->objectName() == "ReportProgress") {
                    shown = true;
                    if (steps++ >= afterSteps)
                        dialog->cancel();
                }
        };
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, cancel);
        // A zero interval fires on every pass of the event loop, including the passes the run
        // makes itself.
        timer.start(0);
        gintReportOutput = output;
        QVERIFY(!PrintReports(18, "Product Report", 0));
        timer.stop();
        QVERIFY(shown);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(previous.open(QIODevice::ReadOnly));
        QCOMPARE(previous.readAll(), QByteArray("the report of yesterday"));
        // Only the chosen file remains under the products prefix, with no temporary file left
        // beside it.
        QCOMPARE(QDir(fx.programDir()).entryList({"products*"}, QDir::Files), QStringList{"products.out"});
        QVERIFY(logText().contains("cancelled"));
    }

    // Keys typed into another window while a report runs reach it once the run is over, in order: the
    // run's event passes neither deliver them meanwhile (a second command could start inside the first)
    // nor lose them.
    void inputElsewhereWaitsForTheRun()
    {
        // The same 600 extra products, so the timer fires many times during the run.
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        QLineEdit elsewhere;
        elsewhere.show();
        bool posted = false;
        QString duringRun;
        QTimer timer;
        // On the first tick, a and b are posted to the line edit as press and release pairs. Every
        // tick adds the edit's text to duringRun, which must stay empty while the run holds the
        // keys. Qt's key codes for letters are consecutive, so Key_A plus the offset gives Key_B
        // for b.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!posted) {
                for (const char c : {'a', 'b'}) {
                    QCoreApplication::postEvent(&elsewhere,
                                                new QKeyEvent(QEvent::KeyPress, Qt::Key_A + (c - 'a'),
                                                              Qt::NoModifier, QString(QChar(c))));
                    QCoreApplication::postEvent(&elsewhere,
                                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_A + (c - 'a'),
                                                              Qt::NoModifier, QString(QChar(c))));
                }
                posted = true;
            }
            duringRun += elsewhere.text();
        });
        timer.start(0);
        chosen = fx.path("products.pdf");
        gintReportOutput = 4;
        QVERIFY(PrintReports(18, "Product Report", 0));
        timer.stop();
        QVERIFY(posted);
        QCOMPARE(duringRun, QString());
        // QTRY_COMPARE keeps processing events until the held keys arrive after the run, in the
        // order they were typed.
        QTRY_COMPARE(elsewhere.text(), QString("ab"));
    }

    // What the user is asked after a run (the file name, the preview) is never covered by the progress
    // window, nor blocked by it: an empty one used to come up over it a few seconds later (the
    // progress dialog's own timer).
    void progressStaysAwayWhileTheUserIsAsked_data()
    {
        QTest::addColumn<int>("output");
        QTest::newRow("file name") << 4;
        QTest::newRow("preview") << 1;
    }
    void progressStaysAwayWhileTheUserIsAsked()
    {
        QFETCH(int, output);
        bool asking = false;
        bool covered = false;
        // Stands in for a dialog that stays up for 4.5 seconds. It pumps events in 20-millisecond
        // slices and notes whether a visible ReportProgress window appears in that time. The wait
        // is longer than QProgressDialog's default minimum duration of 4 seconds, so a progress
        // dialog left running would come up within it.
        const auto ask = [&] {
            asking = true;
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < 4500) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->objectName() == "ReportProgress" && w->isVisible())
                        covered = true;
            }
        };
        modReports::hooks().chooseOutputFile = [&](const OutputFileRequest& r) {
            asked << r;
            ask();
            return QString(); // the user cancels the file dialog
        };
        modReports::hooks().preview = [&](std::shared_ptr<ReportPageView>, const QString&) { ask(); };
        gintReportOutput = output;
        const bool produced = PrintReports(9, "Department Report", 0);
        QVERIFY(asking);
        QVERIFY(!covered);
        // With output 4 the dialog is cancelled, so nothing is produced. Output 1 shows the
        // preview, which counts as produced.
        QCOMPARE(produced, output == 1);
    }

    // The rows are read and the query finished before the pages are made: another copy saves while a
    // report is being made. Rows past the memory budget go to a file and print the same.
    void rowsAreReadAtOnceAndSpilledPastTheBudget()
    {
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                 "INSERT INTO Projects (ID, Description, Comments, StartDate) "
                 "SELECT 1000 + i, 'Product ' || i, 'Comments on ' || i, '2011-03-07 00:00:00' FROM n"});
        // The reference run holds all 302 product rows in memory. Its text export is what the
        // spilled run must match.
        auto held = runLayout(18);
        QVERIFY(held->run());
        const QString expected = ReportOutput::toText(held->document());
        QVERIFY(expected.contains("Product 300"));

        // A 4,096-byte budget sends most rows to the spill file. The scope guard restores the
        // default budget however the test ends, so later tests are not affected.
        ReportDataControl::setHeldBytes(4096);
        const auto restore =
            qScopeGuard([] { ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes); });
        auto spilled = runLayout(18);
        bool saved = false;
        // On the first progress call, a second connection updates product 1. execute returns the
        // number of rows changed, so saved is true only if that write went through while the run
        // was going on. Returning true lets the run continue.
        spilled->progress = [&](int, int) {
            if (!saved) {
                DbConnectionPtr other = DbConnection::open(db->connectString());
                saved = other->execute("UPDATE Projects SET Comments = 'saved meanwhile' WHERE ID = 1") == 1;
                other->close();
            }
            return true;
        };
        QVERIFY(spilled->run());
        QVERIFY(saved);
        // The output still equals the reference made before the update. The run therefore printed
        // the rows it had read, not the changed comment.
        QCOMPARE(ReportOutput::toText(spilled->document()), expected);
    }

    void automaticPdfIsReplacedWholeOrRemoved()
    {
        // A stale automatic PDF. Flag 1 with an empty name writes to the automatic path without
        // asking for a file, and must replace it with this report.
        QFile stale(modReports::automaticPdfPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("another incident's report");
        stale.close();
        auto layout = runLayout(8);
        QVERIFY(CreatePDFFile(*layout, 1, QString()));
        QVERIFY(pdfText(modReports::automaticPdfPath()).contains("Closed"));
        QVERIFY(asked.isEmpty());

        // With no rows, CreatePDFFile fails and the automatic file must be gone, with neither the
        // stale nor a partial report left. The *.pdf* pattern also catches names that continue
        // after .pdf.
        execAll({"DELETE FROM Status"});
        auto empty = runLayout(8);
        QVERIFY(!CreatePDFFile(*empty, 1, QString()));
        QVERIFY(!QFile::exists(modReports::automaticPdfPath()));
        QVERIFY(QDir(fx.programDir()).entryList({"*.pdf*"}, QDir::Files).isEmpty());
    }

    void companyLogoIsDrawnAndABadOneIgnored()
    {
        // A 400 x 100 logo is four times wider than high. Fitted to the 3,960-wide box it is 990
        // high, less than the box's 1,350, so the width decides the size. Its corner at 1080, 720
        // is the portrait page's left and top margin.
        QImage logo(400, 100, QImage::Format_RGB32);
        logo.fill(Qt::blue);
        QVERIFY(logo.save(fx.path("CompanyLogo.BMP"), "BMP"));
        auto layout = runLayout(8);
        QVERIFY(layout->run());
        int images = 0;
        for (const ReportItem& item : layout->document().page(0).items)
            if (item.kind == ReportItem::Image) {
                ++images;
                // Fitted into its 3,960 x 1,350 box from the top-left, proportions kept.
                QCOMPARE(item.rect, QRectF(1080, 720, 3960, 990));
            }
        QCOMPARE(images, 1);

        QFile::remove(fx.path("CompanyLogo.BMP"));
        // The BMP is removed and replaced by a GIF that holds no picture. The report must still be
        // made, with no image item and no message.
        QFile bad(fx.path("CompanyLogo.GIF"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("this is no picture");
        bad.close();
        auto again = runLayout(8);
        QVERIFY(again->run());
        for (const ReportItem& item : again->document().page(0).items)
            QVERIFY(item.kind != ReportItem::Image);
        QVERIFY(find(again->document().page(0), "Open"));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    void longCommentsRunOverPages()
    {
        QString comments;
        // Appends the words Kommentar0, Kommentar1 and so on until the text reaches 64 KiB. The
        // text is bound as a parameter instead of being spliced into the SQL. Gadget ü sorts
        // before Widget, so its comments must flow over several pages before Widget prints.
        for (int i = 0; comments.size() < 64 * 1024; ++i)
            comments += QString("Kommentar%1 ").arg(i);
        QSqlDatabase check = db->open();
        QSqlQuery q(check);
        q.prepare("UPDATE Projects SET Comments = ? WHERE ID = 2");
        q.addBindValue(comments);
        QVERIFY(q.exec());
        db->close();
        auto layout = runLayout(18);
        QVERIFY(layout->run());
        const ReportDocument& doc = layout->document();
        QVERIFY(doc.pageCount() > 3);
        const QString text = ReportOutput::toText(doc);
        QVERIFY(text.contains("Kommentar0 "));
        // The last word shows the comment printed to its end. Widget and the final "Page n of" on
        // the last page show that later pages are still made and numbered.
        QVERIFY(text.contains(comments.trimmed().section(' ', -1)));
        QVERIFY(find(doc.page(doc.pageCount() - 1), "Widget"));
        QVERIFY(find(doc.page(doc.pageCount() - 1), QString("Page %1 of ").arg(doc.pageCount())));
    }

    void printsThroughTheProgramPrinter()
    {
        const QString out = fx.path("printed.pdf");
        // ProgramPrinter writes to a PDF file here, so output 3, printing, can be checked without
        // a printer. The file name is cleared afterwards so the setting does not carry into later
        // tests.
        ProgramPrinter().setOutputFormat(QPrinter::PdfFormat);
        ProgramPrinter().setOutputFileName(out);
        gintReportOutput = 3;
        QVERIFY(PrintReports(12, "Request Type Report", 0));
        ProgramPrinter().setOutputFileName(QString());
        QCOMPARE(pdfPages(out), 1);
        const QString text = pdfText(out);
        QVERIFY(text.contains("Request Type Summary"));
        QVERIFY(QRegularExpression("Page 1 of\\s+1").match(text).hasMatch());
        // The log records the report number, its name and the output used.
        QVERIFY(logText().contains("PrintReports: 12 Request Type Report produced (output 3)"));
    }

    // A print to a file the printer dialog named never goes into the program's own files: the open
    // database named there is refused before the report is made, and keeps every byte.
    void printToTheProgramsOwnFileIsRefused()
    {
        const QString database = fx.path("MarvolanDB.mdb");
        // A fingerprint of the database file from stat: inode, size and modification time to the
        // nanosecond. Replacing, truncating or writing the file changes it.
        const auto look = [&database] {
            struct stat st
            {
            };
            ::stat(QFile::encodeName(database).constData(), &st);
            return QString("%1 %2 %3.%4")
                .arg(st.st_ino)
                .arg(st.st_size)
                .arg(st.st_mtim.tv_sec)
                .arg(st.st_mtim.tv_nsec);
        };
        const QString before = look();
        ProgramPrinter().setOutputFormat(QPrinter::PdfFormat);
        ProgramPrinter().setOutputFileName(database);
        gintReportOutput = 3;
        const bool printed = PrintReports(12, "Request Type Report", 0);
        ProgramPrinter().setOutputFileName(QString());
        QVERIFY(!printed);
        QVERIFY(fx.fakes.messages->anyContains("The report cannot be printed to " + database +
                                               ": that is the open database"));
        QCOMPARE(look(), before);
        // The shared connection still reads the database and finds its single INIFile row.
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(*) FROM INIFile").toInt(), 1);
    }

    void noPrinterSaysSo()
    {
        ProgramPrinter().setOutputFileName(QString());
        // With native format and no output file the printer is the system's. If a printer is
        // named, this check cannot apply, so the test is skipped.
        ProgramPrinter().setOutputFormat(QPrinter::NativeFormat);
        if (ProgramPrinter().outputFormat() == QPrinter::NativeFormat &&
            !ProgramPrinter().printerName().isEmpty())
            QSKIP("a printer is set up on this machine");
        gintReportOutput = 3;
        // Said before the report is made: a report whose query would fail says only that.
        modReports::hooks().definitionFor = [](int number, const ReportContext& context) {
            std::optional<ReportDefinition> d = ReportDefinitionFor(number, context);
            if (d)
                d->query.sql = "SELECT Description FROM NoSuchTable";
            return d;
        };
        QVERIFY(!PrintReports(8, "Status Code Report", 0));
        // Exactly one box, about the printer, so the failing query never ran.
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown[0].text.startsWith("No printer is set up"),
                 qPrintable(fx.fakes.messages->shown[0].text));
        // It names where the printer is chosen.
        QVERIFY(fx.fakes.messages->shown[0].text.contains("File, PrintSetup... in the incident window"));
    }

    void previewIsModelessFromAWindowAndModalFromADialog()
    {
        // Output 0 opens the preview from a window. The preview is modeless, maximized and titled
        // with the report name, and PrintReports returns while it is still up.
        gintReportOutput = 0;
        QVERIFY(PrintReports(9, "Department Report", 0));
        ReportPreview* preview = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ReportPreview*>(w))
                preview = p;
        QVERIFY(preview);
        QVERIFY(preview->isVisible());
        QVERIFY(!preview->isModal());
        QCOMPARE(preview->windowTitle(), QString("Department Report"));
        QVERIFY(preview->windowState() & Qt::WindowMaximized);
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        const QString shots = qEnvironmentVariable("MARVOLAN_SHOTS", QDir::tempPath());
        QVERIFY(preview->grab().save(shots + "/report_preview.png"));
        preview->close();
        // close schedules the preview's deletion. Sending DeferredDelete now removes it before the
        // modal part begins.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // From a modal window the preview is modal and returns when closed.
        QDialog selection;
        bool wasModal = false;
        bool gaveUp = false;
        // Runs inside selection.exec(), so the report starts from a modal dialog. PrintReports
        // returns only after the modal preview is closed, which keeps poll and waited, locals of
        // this lambda, alive while polling goes on.
        QTimer::singleShot(0, &selection, [&] {
            gintReportOutput = 2;
            // The preview is closed once it is up, however long a loaded machine takes to show it; past
            // the bound whatever modal window is up goes, so that the test fails instead of hanging.
            QTimer poll;
            QElapsedTimer waited;
            waited.start();
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* up = QApplication::activeModalWidget();
                if (auto* modal = qobject_cast<ReportPreview*>(up)) {
                    wasModal = modal->isModal();
                    modal->reject();
                    poll.stop();
                } else if (waited.elapsed() > 60000) {
                    gaveUp = true;
                    poll.stop();
                    if (up && up != &selection)
                        up->close();
                }
            });
            poll.start(10);
            PrintReports(8, "Status Code Report", 0);
            // Ends selection.exec() once the report is done, so the test can continue.
            selection.accept();
        });
        selection.exec();
        QVERIFY(!gaveUp);
        QVERIFY(wasModal);
    }

    void previewDrawsTheSamePages()
    {
        auto layout = runLayout(9);
        QVERIFY(layout->run());
        QImage page(612, 792, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        // Both factors are 0.05: 612 / 12,240 and 792 / 15,840. The page is drawn at one twentieth
        // of its size with its proportions kept.
        painter.scale(612.0 / 12240, 792.0 / 15840);
        ReportOutput::drawPage(painter, layout->document().page(0));
        painter.end();
        int dark = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x)
                dark += qGray(page.pixel(x, y)) < 128;
        // More than 500 dark pixels show that text and lines were drawn and the page is not blank.
        QVERIFY(dark > 500);
    }

    void numbersWithoutAReportDoNothing_data()
    {
        // Numbers with no report behind them, including zero and a negative one.
        QTest::addColumn<int>("number");
        QTest::newRow("3") << 3;
        QTest::newRow("4") << 4;
        QTest::newRow("0") << 0;
        QTest::newRow("22") << 22;
        QTest::newRow("-1") << -1;
    }
    void numbersWithoutAReportDoNothing()
    {
        QFETCH(int, number);
        gintReportOutput = 4;
        chosen = fx.path("report.pdf");
        QVERIFY(!PrintReports(number, "Anything", 0));
        // The number is stored even though nothing runs. Nothing is asked, shown or logged.
        QCOMPARE(gintReportNumber, number);
        QVERIFY(asked.isEmpty());
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(!logText().contains("PrintReports"));
    }

    void reportWithoutItsLayoutIsNotBuiltYet()
    {
        // A definition whose layout does not exist. PrintReports must fail quietly, leaving only a
        // line in the log.
        modReports::hooks().definitionFor = [](int number, const ReportContext&) {
            ReportDefinition d;
            d.number = number;
            d.layout = "rptNotThere";
            return std::optional<ReportDefinition>(d);
        };
        QVERIFY(!PrintReports(2, "Incident Detail Grouped by Assignee", 0));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(logText().contains(
            "PrintReports: report 2 is not available yet (Incident Detail Grouped by Assignee)"));
    }

    void pageSetUpAndCaptions_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QMargins>("margins");
        // Orientation 1, portrait, gives left and right margins of 1080. Orientation 2, landscape,
        // gives 480. Both have a top of 720 and a bottom of 360.
        QTest::newRow("portrait") << 1 << QMargins(1080, 720, 1080, 360);
        QTest::newRow("landscape") << 2 << QMargins(480, 720, 480, 360);
    }
    void pageSetUpAndCaptions()
    {
        QFETCH(int, orientation);
        QFETCH(QMargins, margins);
        modReports::hooks().definitionFor = [orientation](int number, const ReportContext& context) {
            auto d = ReportDefinitionFor(number, context);
            d->orientation = orientation;
            d->periodText = "01/01/2011 Through 01/31/2011";
            return d;
        };
        std::shared_ptr<ReportLayout> shown;
        // The preview hook only keeps the layout the viewer would show, so its settings and
        // captions can be read after the run.
        modReports::hooks().preview = [&](std::shared_ptr<ReportPageView> view, const QString&) {
            shown = view->layout();
        };
        gintReportOutput = 2;
        QVERIFY(PrintReports(8, "Status Code Report", 0));
        QVERIFY(shown);
        QCOMPARE(shown->orientation, orientation);
        QCOMPARE(shown->margins, margins);
        // The captions come from the report name, the list context's printed date and the period
        // text the definition carries.
        QCOMPARE(shown->control("lblReportHeader")->text, QString("Status Code Report"));
        QCOMPARE(shown->control("lblReportName")->text, QString("Report - Status Code Report"));
        QCOMPARE(shown->control("lblReportDate")->text, QString("Report Printed on 03/02/2026"));
        QCOMPARE(shown->control("lblPageHeader")->text, QString("Status Code Summary"));
        QCOMPARE(shown->control("lblReportPeriod")->text, QString("01/01/2011 Through 01/31/2011"));
        QCOMPARE(shown->caption, QString("Status Code Report"));
        // The report's own connection only reads.
        QCOMPARE(shown->dataControl().connectionString, ReadConnection::readOnlyConnect(gstrDBConnect));
    }

    // The viewer opens with the first page while the run still makes the rest, draws the page turned
    // to, pages by keys and buttons, zooms, and prints every page from the spool.
    void viewerShowsThePagesTurnedTo()
    {
        // Adds 3,000 products, making a report of more than 40 pages.
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        ReportDocument::setHeldBytes(64 * 1024); // most pages go to the spool
        const auto restoreHeld =
            qScopeGuard([] { ReportDocument::setHeldBytes(ReportDocument::DefaultHeldBytes); });
        bool openedWhileRunning = false;
        int pagesAtOpen = 0;
        // Keeps the hook that was in place, so the real viewer still opens. Records whether the
        // run was still going, and how many pages existed, when the viewer opened.
        const auto present = modReports::hooks().preview;
        modReports::hooks().preview = [&](std::shared_ptr<ReportPageView> view, const QString& title) {
            openedWhileRunning = view->running();
            pagesAtOpen = view->pageCount();
            present(std::move(view), title);
            // To look at: the viewer while the run goes on.
            shownPreview()->grab().save(qEnvironmentVariable("MARVOLAN_SHOTS", QDir::tempPath()) +
                                        "/report_viewer_running.png");
        };
        gintReportOutput = 2;
        QVERIFY(PrintReports(18, "Product Report", 0));
        QVERIFY(openedWhileRunning);
        ReportPreview* preview = shownPreview();
        QVERIFY(preview);
        ReportPageView& view = preview->view();
        const int pages = view.pageCount();
        // More than 40 pages in all and fewer at opening show the viewer came up before the run
        // ended. By the time PrintReports returns, the run is over.
        QVERIFY2(pages > 40 && pagesAtOpen < pages, qPrintable(QString("%1 %2").arg(pagesAtOpen).arg(pages)));
        QVERIFY(!view.running());
        auto* label = preview->findChild<QLabel*>("lblPages");
        QCOMPARE(label->text(), QString("Page 1 of %1").arg(pages));
        QVERIFY(QTest::qWaitForWindowExposed(preview));

        QWidget* scroll = preview->findChild<QWidget*>("scrPage");
        // page() counts from 0 and the label from 1. Two PageDowns from the first page show Page
        // 3, and PageUp then leaves page index 1.
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QTest::keyClick(scroll, Qt::Key_PageDown);
        QCOMPARE(label->text(), QString("Page 3 of %1").arg(pages));
        QTest::keyClick(scroll, Qt::Key_PageUp);
        QCOMPARE(view.page(), 1);
        QTest::keyClick(scroll, Qt::Key_End);
        QCOMPARE(label->text(), QString("Page %1 of %1").arg(pages));
        // On the last page Next is disabled. Previous goes to pages - 2, Home to 0 and Last to
        // pages - 1.
        QVERIFY(!preview->findChild<QToolButton*>("btnNext")->isEnabled());
        QTest::mouseClick(preview->findChild<QToolButton*>("btnPrevious"), Qt::LeftButton);
        QCOMPARE(view.page(), pages - 2);
        QTest::keyClick(scroll, Qt::Key_Home);
        QCOMPARE(view.page(), 0);
        QTest::mouseClick(preview->findChild<QToolButton*>("btnLast"), Qt::LeftButton);
        QCOMPARE(view.page(), pages - 1);

        // The page shown is the page turned to: its own page number, drawn at the zoom chosen.
        auto* page = preview->findChild<QLabel*>("lblPage");
        // The width of the page drawn at the fitted zoom, compared again after the zoom changes.
        const int fittedWidth = page->pixmap().width();
        view.setPercent(100);
        // At 100%, the page's 12,240 units at 1,440 per inch are drawn at the screen's dots per
        // inch. At 96 dpi that is 12,240 * 96 / 1,440 = 816 pixels.
        QCOMPARE(page->pixmap().width(), int(std::lround(12240 * preview->logicalDpiY() / 1440.0)));
        // Zoom in steps 100% up to 125%. Fitting to width again gives back the first width.
        QTest::mouseClick(preview->findChild<QToolButton*>("btnZoomIn"), Qt::LeftButton);
        QCOMPARE(view.percent(), 125);
        view.setFit(ReportPageView::Fit::Width);
        QCOMPARE(page->pixmap().width(), fittedWidth);
        // The last page, where the view now is, drawn at 5%. Some pixels darker than 160 show it
        // has content.
        const QImage last = view.image(0.05);
        int dark = 0;
        for (int y = 0; y < last.height(); ++y)
            for (int x = 0; x < last.width(); ++x)
                dark += qGray(last.pixel(x, y)) < 160;
        QVERIFY(dark > 20);
        view.goTo(1);
        const QString shots = qEnvironmentVariable("MARVOLAN_SHOTS", QDir::tempPath());
        QVERIFY(preview->grab().save(shots + "/report_viewer.png"));

        // Print: every page, on the program's printer, a page at a time.
        const QString out = fx.path("printed.pdf");
        ProgramPrinter().setOutputFormat(QPrinter::PdfFormat);
        ProgramPrinter().setOutputFileName(out);
        // Print sends every page to the program's printer, here a PDF file. Its page count equals
        // the viewer's, and it holds the last product and the last page number.
        QTest::mouseClick(preview->findChild<QToolButton*>("btnPrint"), Qt::LeftButton);
        ProgramPrinter().setOutputFileName(QString());
        QCOMPARE(pdfPages(out), pages);
        const QString printed = pdfText(out);
        QVERIFY(printed.contains("Product 3000"));
        QVERIFY(QRegularExpression(QString("Page %1 of\\s+%1").arg(pages)).match(printed).hasMatch());

        // Closing lets the pages go.
        const std::weak_ptr<ReportLayout> layout = view.layout();
        QTest::keyClick(preview, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!shownPreview());
        QVERIFY(layout.expired());
    }

    // Closing the viewer while the run still makes pages stops the run: nothing is called made.
    void closingTheViewerStopsTheRun()
    {
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        const auto present = modReports::hooks().preview;
        std::weak_ptr<ReportLayout> layout;
        int pagesAtClose = 0;
        // Wraps the viewer hook. After the real viewer opens, a click on Close is posted, so the
        // run's own event processing delivers it while pages are still being made.
        modReports::hooks().preview = [&](std::shared_ptr<ReportPageView> view, const QString& title) {
            layout = view->layout();
            pagesAtClose = view->pageCount();
            present(std::move(view), title);
            postClick(shownPreview()->findChild<QToolButton*>("btnClose"));
        };
        gintReportOutput = 2;
        // Closing stops the run. PrintReports returns false, the layout is released, the log says
        // cancelled and not produced, and no message is shown.
        QVERIFY(!PrintReports(18, "Product Report", 0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(pagesAtClose > 0);
        QVERIFY(!shownPreview());
        QVERIFY(layout.expired());
        QVERIFY(logText().contains("Report rptProducts cancelled"));
        QVERIFY(!logText().contains("Product Report produced"));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // The viewer opens with the first page while the rest of the rows are still read: a long report is not
    // read to its end first. Closed at once, it stops the read where it is.
    void viewerOpensBeforeTheLastRowIsRead()
    {
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        // 101 cubed is 1,030,301. The three-way join of Projects with itself gives more rows than
        // that, so a count below it shows the viewer opened before the read finished.
        const int rows = 101 * 101 * 101;
        // The definition's query is replaced by the join, and its bound values are cleared because
        // the join takes none.
        modReports::hooks().definitionFor = [](int number, const ReportContext& context) {
            auto d = ReportDefinitionFor(number, context);
            d->query.sql = "SELECT Projects.* FROM Projects, Projects AS P2, Projects AS P3";
            d->query.values.clear();
            return d;
        };
        const auto present = modReports::hooks().preview;
        int taken = -1;
        modReports::hooks().preview = [&](std::shared_ptr<ReportPageView> view, const QString& title) {
            // The rows read when the viewer opens. Close is then posted, as in the previous test.
            taken = view->layout()->dataControl().rowCount();
            present(std::move(view), title);
            postClick(shownPreview()->findChild<QToolButton*>("btnClose"));
        };
        gintReportOutput = 2;
        QVERIFY(!PrintReports(18, "Product Report", 0));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(taken > 0);
        QVERIFY2(taken < rows, qPrintable(QString::number(taken)));
        QVERIFY(!shownPreview());
        QVERIFY(logText().contains("Report rptProducts cancelled"));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // Rows that cannot all be spooled fail the run even when its first pages are made already: the report
    // is not shown or written as made with the rows it had.
    void rowsThatCannotBeSpooledFailTheRun_data()
    {
        QTest::addColumn<int>("output");
        QTest::newRow("view") << 2;
        QTest::newRow("pdf") << 4;
    }
    void rowsThatCannotBeSpooledFailTheRun()
    {
        QFETCH(int, output);
        // Adds 6,000 products with longer comments. With a 16 KiB budget for rows held in memory,
        // most of them must be spilled.
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Comments on a product with a few words more' FROM n"});
        ReportDataControl::setHeldBytes(16 * 1024);
        const auto restoreHeld =
            qScopeGuard([] { ReportDataControl::setHeldBytes(ReportDataControl::DefaultHeldBytes); });
        chosen = fx.path("never.pdf");
        gintReportOutput = output;
        // The limit holds only while the run goes on.
        FileSizeLimit limit(96 * 1024);
        QVERIFY(limit.isOn());
        const bool produced = PrintReports(18, "Product Report", 0);
        limit.lift();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The run must fail. No preview is left up and no file is written. One message says the
        // report could not be made and points to the temporary folder, and the log records nothing
        // as produced.
        QVERIFY(!produced);
        QVERIFY(!shownPreview());
        QVERIFY(!QFile::exists(chosen));
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const QString said = fx.fakes.messages->shown.first().text;
        QVERIFY2(said.startsWith("The report could not be made") && said.contains("temporary folder"),
                 qPrintable(said));
        QVERIFY(!logText().contains("Product Report produced"));
    }

    // The progress window takes its own clicks while the run holds everyone else's: Cancel, clicked
    // while rows are formatted, stops the run before its last row.
    void cancelClickedInTheProgressWindowStopsTheRun()
    {
        // A layout built in code: one Detail section 300 high, with a single field bound to column
        // N. It is fed 4,000 rows directly, so no database is involved.
        ReportLayout layout("rptSlow", 9990);
        layout.addSection(SectionKind::Detail, "Detail", 300).addField("f", {0, 0, 3000, 270}, "N");
        ReportData rows;
        rows.columns = {"N"};
        const int total = 4000;
        for (int i = 0; i < total; ++i)
            rows.rows.push_back({QString("Row %1").arg(i)});
        layout.dataControl().setRows(rows);
        int formatted = 0;
        bool clicked = false;
        // Called for each Detail row. It sleeps 1 ms, so 4,000 rows take at least 4 seconds. The
        // first time it finds the ReportProgress window visible, it posts a click to that window's
        // push button. The click takes effect only if the progress window gets input during the
        // run.
        layout.onFormat("Detail", [&] {
            ++formatted;
            QThread::usleep(1000); // a slow report: the window shows after half a second
            if (clicked)
                return;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "ReportProgress" && w->isVisible())
                    if (auto* cancel = w->findChild<QPushButton*>()) {
                        postClick(cancel);
                        clicked = true;
                    }
        });
        // Another window stays up whose input the run holds, while the progress window must still
        // get its click.
        QLineEdit elsewhere;
        elsewhere.show();
        const std::unique_ptr<ReportProgress> progress = startReportProgress("Slow");
        QVERIFY(!RunReport(layout, progress.get()));
        QVERIFY(clicked);
        QVERIFY(layout.cancelled());
        QVERIFY2(formatted < total, qPrintable(QString::number(formatted)));
        // The run stopped before its last row, and a cancelled run keeps no pages at all.
        QVERIFY(layout.document().isEmpty());
    }

    // The progress window comes from the click, while the query itself still runs (a sort of millions of
    // rows before the first one), and its Cancel stops the query where it is.
    void progressAndCancelWhileTheQueryRuns()
    {
        // Adds 250 products, making 252, so the three-way join yields 252 cubed, about 16 million
        // rows. The ORDER BY must sort all of them before the first row comes back.
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        modReports::hooks().definitionFor = [](int number, const ReportContext& context) {
            auto d = ReportDefinitionFor(number, context);
            d->query.sql = "SELECT Projects.* FROM Projects, Projects AS P2, Projects AS P3 "
                           "ORDER BY P2.Description DESC, P3.Comments, P3.ID DESC, Projects.Description";
            d->query.values.clear();
            return d;
        };
        QElapsedTimer clock;
        qint64 shownAt = -1;
        qint64 repainted = 0;
        QTimer timer;
        // Every 20 ms, counts the ticks on which the progress window is visible; it can only be
        // visible if events are processed during the query. On the first such tick, records when
        // the window appeared and posts a click on its Cancel button.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "ReportProgress" && w->isVisible()) {
                    ++repainted;
                    if (shownAt < 0) {
                        shownAt = clock.elapsed();
                        postClick(w->findChild<QPushButton*>());
                    }
                }
        });
        timer.start(20);
        gintReportOutput = 4;
        chosen = fx.path("never.pdf");
        clock.start();
        QVERIFY(!PrintReports(18, "Product Report", 0));
        const qint64 ended = clock.elapsed();
        timer.stop();
        // The window must come up within two seconds of the call, and the query must stop within
        // ten seconds of the click. No file and no message may be left.
        QVERIFY2(shownAt >= 0 && shownAt < 2000, qPrintable(QString::number(shownAt)));
        QVERIFY(repainted > 0);
        // Left to run, the sort takes half a minute; stopped, it ends at its next check (about a second
        // apart while the sort writes a run of rows to its temporary file).
        QVERIFY2(ended - shownAt < 10000, qPrintable(QString("%1 %2").arg(shownAt).arg(ended)));
        QVERIFY(logText().contains("Report rptProducts cancelled"));
        QVERIFY(!QFile::exists(chosen));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // The release contents list ends on its last incident, however full its last page: an empty footer
    // (a release's, the report's) after the product footer's page break, or one that no longer fits the
    // page, never starts a page of its own.
    void releaseContentsEndsOnItsLastIncident()
    {
        // Runs every count from 18 to 60. Odd tickets go to Widget (project 1) in release 1.0 and
        // even ones to Gadget ü (project 2) in release 0.9, so page breaks fall at many different
        // points on the last page.
        for (int n = 18; n <= 60; ++n) {
            execAll({"DELETE FROM Tickets",
                     QString("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < %1) "
                             "INSERT INTO Tickets (TicketID, Project, FixRelease, OpenDate, Description) "
                             "SELECT 1000 + i, 2 - (i %% 2), CASE WHEN i %% 2 = 0 THEN '0.9' ELSE '1.0' END, "
                             "'2010-10-01 00:00:00', 'Incident ' || (1000 + i) FROM k")
                         .arg(n)
                         .replace("%%", "%")});
            auto layout = runLayout(14);
            QVERIFY(layout->run());
            const ReportDocument& doc = layout->document();
            const QString tag = QString("%1 incidents, %2 pages").arg(n).arg(doc.pageCount());
            // Both products have a page of their own, and the last page ends with the last incident.
            bool lastFound = false;
            for (const QString& t : texts(doc.page(doc.pageCount() - 1)))
                lastFound = lastFound || t.startsWith(QString("Incident %1").arg(n % 2 ? 1000 + n : 999 + n));
            QVERIFY2(lastFound, qPrintable(tag + "\n" + texts(doc.page(doc.pageCount() - 1)).join('|')));
            // Every page must hold an incident. All ticket IDs run from 1001 to 1060, so each
            // incident's text starts with "Incident 1".
            for (int p = 0; p < doc.pageCount(); ++p) {
                bool incident = false;
                for (const QString& t : texts(doc.page(p)))
                    incident = incident || t.startsWith("Incident 1");
                QVERIFY2(incident, qPrintable(tag + QString(": page %1 holds no incident").arg(p + 1)));
            }
        }
    }

    // From the run's first step the window system's input is taken in and held: a key meant for another
    // window reaches it after the run, and a key that is that window's shortcut does not start its
    // command inside the run.
    void shortcutsElsewhereDoNotStartDuringTheRun()
    {
        execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
                 "INSERT INTO Projects (ID, Description, Comments) "
                 "SELECT 1000 + i, 'Product ' || i, 'Two lines of comments' FROM n"});
        QWidget elsewhere;
        // A window with a line edit and a Ctrl+S action. savedDuringRun counts the triggers that
        // happen while running is set.
        auto* edit = new QLineEdit(&elsewhere);
        auto* save = new QAction("Save", &elsewhere);
        save->setShortcut(QKeySequence("Ctrl+S"));
        elsewhere.addAction(save);
        int saved = 0;
        bool running = false;
        int savedDuringRun = 0;
        QObject::connect(save, &QAction::triggered, [&] {
            ++saved;
            savedDuringRun += running;
        });
        elsewhere.show();
        elsewhere.activateWindow();
        edit->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        bool typed = false;
        QTimer timer;
        // Once during the run, Ctrl+S and X are typed at the window through its QWindow, the path
        // real input takes.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (typed || !running)
                return;
            typed = true;
            QTest::keyClick(elsewhere.windowHandle(), Qt::Key_S, Qt::ControlModifier);
            QTest::keyClick(elsewhere.windowHandle(), Qt::Key_X);
        });
        timer.start(0);
        chosen = fx.path("products.pdf");
        gintReportOutput = 4;
        running = true;
        QVERIFY(PrintReports(18, "Product Report", 0));
        running = false;
        timer.stop();
        QVERIFY(typed);
        // The shortcut must not fire inside the run, and the x must reach the edit once the run is
        // over.
        QCOMPARE(savedDuringRun, 0);
        QTRY_COMPARE(edit->text(), QString("x"));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestListReports)
#include "test_list_reports_ui.moc"
