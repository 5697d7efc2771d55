// The report selection window offscreen: the shipped catalogue of each window, the selection and its
// calendars, the output commands and what they hand on, the catalogue's bad rows, and the windows whose
// Print opens it. The report itself is not produced: the print hook records each call.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/InputHold.h"
#include "common/modUser.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "reports/ReportMenu.h"
#include "reports/modReports.h"
#include "reports/ui/frmReports.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {

struct PrintCall
{
    int number = 0;
    QString name;
    int autoPdf = 0;
    int output = 0;
    QDate start;
    QDate end;
    QString status; // the status bar while the report is produced
};

// A catalogue row; Null for an invalid QVariant.
struct Row
{
    QVariant number, name, form, active, level, range, useStart, useEnd;
};

const QDate kToday(2024, 5, 15); // a Wednesday

} // namespace

Q_DECLARE_METATYPE(QList<Row>)

namespace {

QStringList entries(QComboBox* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << QString("%1 %2").arg(list->itemData(i).toInt()).arg(list->itemText(i));
    return out;
}

} // namespace

class TestFrmReportsUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QList<PrintCall> calls;
    frmReports* w = nullptr;

    // Escape as the window system hands a key over: to the window that has the focus.
    static void escape(QWidget* to, QEvent::Type type, bool repeat, quint64 time)
    {
        QKeyEvent e(type, Qt::Key_Escape, Qt::NoModifier, QString(), repeat);
        e.setTimestamp(time);
        QSpontaneKeyEvent::setSpontaneous(&e);
        QCoreApplication::sendEvent(to->windowHandle(), &e);
    }

    // A repeat of a held Escape as the window system sends it: marked, or, when it misses the mark, a release
    // and a press at one time, neither marked.
    static void escapeRepeat(QWidget* to, bool marked, quint64 time)
    {
        const QPointer<QWidget> target(to);
        if (!marked)
            escape(to, QEvent::KeyRelease, false, time);
        if (target)
            escape(to, QEvent::KeyPress, marked, time);
    }

    void createDatabases(int engine = MainDb::SQLite)
    {
        db.create(engine, fx);
        QCOMPARE(TestDatabase::openControl(fx), 0);
        gintUserType = 2;
    }
    // Replaces the catalogue with these rows (a table whose columns may all be empty).
    void setCatalogue(const QList<Row>& rows, bool withUserLevel = true)
    {
        gdbControl->execute("DROP TABLE Reports");
        gdbControl->execute(
            QString("CREATE TABLE Reports (ReportID INTEGER PRIMARY KEY AUTOINCREMENT, "
                    "ReportNumber INTEGER, ReportName TEXT, ReportForm TEXT, IsActive INTEGER, ") +
            (withUserLevel ? "UserLevel INTEGER, " : "") +
            "DateRange INTEGER, UseStartDate INTEGER, UseEndDate INTEGER)");
        for (const Row& r : rows) {
            QVariantList values{r.number, r.name, r.form, r.active, r.range, r.useStart, r.useEnd};
            if (withUserLevel)
                values << r.level;
            gdbControl->execute(
                QString("INSERT INTO Reports (ReportNumber, ReportName, ReportForm, IsActive, "
                        "DateRange, UseStartDate, UseEndDate") +
                    (withUserLevel ? ", UserLevel) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"
                                   : ") VALUES (?, ?, ?, ?, ?, ?, ?)"),
                values);
        }
    }
    // A dated report of frmTest: period code and date usage.
    static Row dated(int number, const QString& name, int range, int usage)
    {
        return {number, name, "frmTest", -1, 1, range, (usage & 1) ? -1 : 0, (usage & 2) ? -1 : 0};
    }
    // Loads the window for a calling window without showing it.
    frmReports* load(const QString& form)
    {
        gstrReportForm = form;
        w = frmReports::instance();
        return w;
    }
    // Shows the window through ShowReportMenu; act runs while it is up (modal), then Return unless act
    // closed it. Returns ShowReportMenu's result.
    bool showAndAct(const QString& form, const std::function<void(frmReports*)>& act)
    {
        QTimer poll;
        whenShown(poll, act);
        return ShowReportMenu(form);
    }
    // Runs act once the window shows (modal: the caller waits meanwhile), then Return unless act closed it.
    static void whenShown(QTimer& poll, const std::function<void(frmReports*)>& act)
    {
        connect(&poll, &QTimer::timeout, [&poll, act] {
            // Keys sent during a status pause would wait for it, as a user's do; the script waits as well.
            if (!frmReports::isLoaded() || !frmReports::instance()->isVisible() || inputIsHeld())
                return;
            poll.stop();
            frmReports* shown = frmReports::instance();
            act(shown);
            if (frmReports::isLoaded())
                shown->mnuReturn_Click();
        });
        poll.start(10);
    }
    template <class T> T* child(const QString& name) const { return w->findChild<T*>(name); }
    QComboBox* list() const { return child<QComboBox>("cboReportNames"); }
    QCalendarWidget* calendar(const char* name) const { return child<QCalendarWidget>(name); }
    QAction* button(const QString& key) const { return WidgetForm(w).toolbarButton(key); }
    void choose(const QString& name)
    {
        const int i = list()->findText(name);
        QVERIFY2(i >= 0, qPrintable(name));
        list()->setCurrentIndex(i);
    }
    int heightInTwips() const { return FormChrome::pixelsToTwips(w->height()); }
    QString statusText() const { return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(); }
    QStringList messages() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    QString log() const
    {
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The four output commands' menu items and buttons, enabled or not.
    bool commandsEnabled(bool on) const
    {
        for (const char* menu : {"mnuPrint", "mnuView", "mnuPDF", "mnuText"})
            if (child<QAction>(menu)->isEnabled() != on)
                return false;
        for (const char* key : {"print", "view", "pdf", "text"})
            if (button(key)->isEnabled() != on)
                return false;
        return true;
    }

private slots:
    void init()
    {
        fx.setUp();
        fx.fakes.clock->current = QDateTime(kToday, QTime(10, 30));
        gstrAppTitle = "Marvolan";
        calls.clear();
        frmReports::installHooks();
        ReportMenu::hooks().print = [this](int number, const QString& name, int autoPdf) {
            const auto* shown = frmReports::isLoaded() ? frmReports::instance() : nullptr;
            calls << PrintCall{number,
                               name,
                               autoPdf,
                               gintReportOutput,
                               gdtmReportDates[0].date(),
                               gdtmReportDates[1].date(),
                               shown ? StatusPanel(shown->findChild<QStatusBar*>("StatusBar1"), 1)->text()
                                     : QString()};
            return true;
        };
    }
    void cleanup()
    {
        frmReports::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = nullptr;
        db.drop();
        fx.tearDown();
    }

    // The shipped catalogue as each window lists it, for an administrator and a user of type 1.
    void listsTheCatalogueOfEachWindow_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("userType");
        QTest::addColumn<QStringList>("listed");
        const QStringList main = {"7 Active Employee Phone List by Department",
                                  "5 Active Employee Phone List by First Name",
                                  "6 Active Employee Phone List by Last Name",
                                  "10 Active Employee Summary",
                                  "9 Department Report",
                                  "15 Incident Activity by Assignee",
                                  "2 Incident Detail Grouped by Assignee",
                                  "21 Incidents by Requester",
                                  "17 Open and Closed Incident Detail Grouped by Product",
                                  "19 Open and Closed Incident Summary Grouped by Product",
                                  "13 Open Incident Detail Grouped by Product",
                                  "16 Open Incident Summary Grouped by Product",
                                  "18 Product Report",
                                  "14 Release Contents Report by Product, Release",
                                  "20 Release Report",
                                  "12 Request Type Report",
                                  "8 Status Code Report",
                                  "11 User Name Summary"};
        QStringList mainForUsers = main;
        mainForUsers.removeLast();
        QTest::newRow("main window, administrator") << "MainMenu" << 2 << main;
        QTest::newRow("main window, assigned incidents only") << "MainMenu" << 1 << mainForUsers;
        QTest::newRow("incident window")
            << "frmMarvolan" << 1
            << QStringList{"15 Incident Activity by Assignee",
                           "1 Incident Detail",
                           "2 Incident Detail Grouped by Assignee",
                           "21 Incidents by Requester",
                           "17 Open and Closed Incident Detail Grouped by Product",
                           "19 Open and Closed Incident Summary Grouped by Product",
                           "13 Open Incident Detail Grouped by Product",
                           "16 Open Incident Summary Grouped by Product"};
        QTest::newRow("employees") << "frmEmployees" << 1
                                   << QStringList{"7 Active Employee Phone List by Department",
                                                  "5 Active Employee Phone List by First Name",
                                                  "6 Active Employee Phone List by Last Name",
                                                  "10 Active Employee Summary"};
        QTest::newRow("products") << "frmProducts" << 1
                                  << QStringList{"17 Open and Closed Incident Detail Grouped by Product",
                                                 "19 Open and Closed Incident Summary Grouped by Product",
                                                 "13 Open Incident Detail Grouped by Product",
                                                 "16 Open Incident Summary Grouped by Product",
                                                 "18 Product Report",
                                                 "14 Release Contents Report by Product, Release",
                                                 "20 Release Report"};
        QTest::newRow("releases") << "frmReleases" << 1
                                  << QStringList{"14 Release Contents Report by Product, Release",
                                                 "20 Release Report"};
        QTest::newRow("users, administrator") << "frmUsers" << 2 << QStringList{"11 User Name Summary"};
    }
    void listsTheCatalogueOfEachWindow()
    {
        QFETCH(QString, form);
        QFETCH(int, userType);
        QFETCH(QStringList, listed);
        createDatabases();
        gintUserType = userType;
        QVERIFY(load(form));
        QCOMPARE(entries(list()), listed);
        QCOMPARE(w->windowTitle(), QString("Marvolan - Report Menu"));
        QVERIFY(messages().isEmpty());
    }

    // A window without reports in the catalogue: the message, the window closes, ShowReportMenu false.
    void windowsWithoutReports_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("userType");
        for (const char* form : {"frmCloseCodes", "frmSpecial", "frmPOs", "frmContacts", "frmPassword"})
            QTest::newRow(form) << form << 2;
        QTest::newRow("users, assigned incidents only") << "frmUsers" << 1;
    }
    void windowsWithoutReports()
    {
        QFETCH(QString, form);
        QFETCH(int, userType);
        createDatabases();
        gintUserType = userType;
        QVERIFY(!ShowReportMenu(form));
        QCOMPARE(messages(), QStringList{"There are no reports associated with this form"});
        QCOMPARE(fx.fakes.messages->shown.first().buttons, int(Mb::Information));
        QCOMPARE(fx.fakes.messages->shown.first().title, QString("Marvolan - Report Menu"));
        QVERIFY(!frmReports::isLoaded());
        QCOMPARE(gstrReportForm, form);
        QVERIFY(calls.isEmpty());
    }

    // Several reports: the short window, nothing selected, the four commands disabled; Return stays.
    void severalReportsWaitForAChoice()
    {
        createDatabases();
        QVERIFY(load("frmEmployees"));
        QCOMPARE(list()->currentIndex(), -1);
        QCOMPARE(w->reportNumber(), -1);
        QVERIFY(commandsEnabled(false));
        QVERIFY(button("return")->isEnabled());
        QCOMPARE(heightInTwips(), 2655);
        QVERIFY(!calendar("calStartDate")->isVisibleTo(w));
        QVERIFY(!calendar("calEndDate")->isVisibleTo(w));
        choose("Active Employee Summary");
        QVERIFY(commandsEnabled(true));
        QCOMPARE(w->reportNumber(), 10);
    }

    // The toolbar: its buttons in order with their tips, and the menu items they show.
    void toolbarAndMenus()
    {
        createDatabases();
        MainMenu::installHooks();
        MainMenu::instance(); // the pictures' source
        QVERIFY(load("frmEmployees"));
        QStringList keys;
        for (QAction* a : WidgetForm(w).toolbar()->actions())
            keys << (a->isSeparator() ? "|" : toolbarKey(a) + "=" + a->toolTip());
        QCOMPARE(keys, (QStringList{"|", "|", "print=Print Report", "view=View Report", "pdf=Create PDF File",
                                    "text=Create Text File", "|", "return=Return"}));
        for (const char* key : {"print", "view", "pdf", "text", "return"})
            QVERIFY2(!button(key)->icon().isNull(), key);
        const std::pair<const char*, const char*> menus[] = {{"mnuPrint", "Ctrl+P"},  {"mnuView", "Ctrl+V"},
                                                             {"mnuPDF", "Ctrl+F"},    {"mnuText", "Ctrl+T"},
                                                             {"mnuReturn", "Ctrl+R"}, {"mnuContents", "F1"}};
        for (const auto& [menu, keysOf] : menus) {
            // Help Topics shows only when there is a help file.
            QVERIFY2(child<QAction>(menu)->isVisible() ==
                         (QLatin1String(menu) != QLatin1String("mnuContents")),
                     menu);
            QCOMPARE(child<QAction>(menu)->shortcut(), QKeySequence(keysOf));
        }
        QCOMPARE(w->width(), FormChrome::twipsToPixels(6720));
        QCOMPARE(w->minimumSize(), w->maximumSize());
    }

    // The selection by date usage: which calendars show, their captions, dates and the window's height.
    void selectionByDateUsage_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("usage");
        QTest::addColumn<bool>("startShown");
        QTest::addColumn<bool>("endShown");
        QTest::addColumn<QString>("startCaption");
        QTest::addColumn<QString>("endCaption");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        QTest::addColumn<int>("height");
        QTest::newRow("no dates") << 20 << 0 << false << false << "Begin Report On"
                                  << "Report on records through" << QDate(1900, 1, 1) << kToday << 2655;
        QTest::newRow("start only") << 20 << 1 << true << false << "Report for Month of:"
                                    << "Report for Month of:" << QDate(2024, 5, 1) << QDate(2024, 5, 31)
                                    << 6450;
        QTest::newRow("end only") << 10 << 2 << false << true << "Report for Week ending:"
                                  << "Report for Week ending:" << QDate(2024, 5, 13) << QDate(2024, 5, 19)
                                  << 6450;
        QTest::newRow("both") << 90 << 3 << true << true << "Begin Report on:"
                              << "Report on Records Through:" << QDate(1900, 1, 1) << kToday << 6450;
    }
    void selectionByDateUsage()
    {
        QFETCH(int, range);
        QFETCH(int, usage);
        createDatabases();
        setCatalogue({dated(3, "Chosen", range, usage), dated(4, "Other", 0, 0)});
        QVERIFY(load("frmTest"));
        choose("Chosen");
        QTEST(calendar("calStartDate")->isVisibleTo(w), "startShown");
        QTEST(child<QLabel>("lblStartDate")->isVisibleTo(w), "startShown");
        QTEST(calendar("calEndDate")->isVisibleTo(w), "endShown");
        QTEST(child<QLabel>("lblEndDate")->isVisibleTo(w), "endShown");
        QTEST(child<QLabel>("lblStartDate")->text(), "startCaption");
        QTEST(child<QLabel>("lblEndDate")->text(), "endCaption");
        QTEST(calendar("calStartDate")->selectedDate(), "start");
        QTEST(calendar("calEndDate")->selectedDate(), "end");
        QTEST(heightInTwips(), "height");
    }

    // The four commands: the output mode, the status text while the report is produced, the report's
    // number, name and dates handed on; the standing prompt afterwards.
    void outputCommands_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("output");
        QTest::addColumn<QString>("status");
        QTest::newRow("view") << "mnuView"
                              << "view" << 2 << "Displaying";
        QTest::newRow("print") << "mnuPrint"
                               << "print" << 3 << "Printing";
        QTest::newRow("pdf") << "mnuPDF"
                             << "pdf" << 4 << "Creating PDF File MARVOLAN.PDF";
        QTest::newRow("text") << "mnuText"
                              << "text" << 5 << "Creating Text File MARVOLAN.TXT";
    }
    void outputCommands()
    {
        QFETCH(QString, menu);
        QFETCH(QString, key);
        QFETCH(int, output);
        QFETCH(QString, status);
        createDatabases();
        QVERIFY(load("frmMarvolan"));
        choose("Incident Activity by Assignee");
        child<QAction>(menu)->trigger();
        button(key)->trigger();
        QCOMPARE(calls.size(), 2);
        for (const PrintCall& c : calls) {
            QCOMPARE(c.number, 15);
            QCOMPARE(c.name, QString("Incident Activity by Assignee"));
            QCOMPARE(c.autoPdf, 0);
            QCOMPARE(c.output, output);
            QCOMPARE(c.status, status);
            QCOMPARE(c.start, QDate(2024, 5, 13)); // this week, Monday to Sunday
            QCOMPARE(c.end, QDate(2024, 5, 19));
        }
        QCOMPARE(gintReportOutput, output);
        QCOMPARE(statusText(), gstrStatusPrompt);
        QVERIFY(log().contains(status));
    }

    // A report without dates goes out for all dates: 1/1/1900 to today, after a dated choice too.
    void reportWithoutDatesAfterADatedOne()
    {
        createDatabases();
        QVERIFY(load("MainMenu"));
        choose("Open and Closed Incident Detail Grouped by Product");
        QCOMPARE(calendar("calStartDate")->selectedDate(), QDate(2024, 5, 1));
        choose("Active Employee Phone List by Last Name");
        QVERIFY(!calendar("calStartDate")->isVisibleTo(w));
        QVERIFY(!calendar("calEndDate")->isVisibleTo(w));
        child<QAction>("mnuView")->trigger();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].number, 6);
        QCOMPARE(calls[0].start, QDate(1900, 1, 1));
        QCOMPARE(calls[0].end, kToday);
    }

    // The start date alone is asked for; the hidden end date still goes with the report.
    void startOnlyKeepsItsEndDate()
    {
        createDatabases();
        setCatalogue({dated(3, "Monthly", 20, 1), dated(4, "Other", 0, 0)});
        QVERIFY(load("frmTest"));
        choose("Monthly");
        calendar("calStartDate")->setSelectedDate(QDate(2024, 4, 10));
        child<QAction>("mnuPDF")->trigger();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].start, QDate(2024, 4, 10));
        QCOMPARE(calls[0].end, QDate(2024, 5, 31));
    }

    // A command with nothing selected: the message, nothing produced, yet the mode is kept.
    void commandWithoutAChoice()
    {
        createDatabases();
        QVERIFY(load("frmEmployees"));
        w->mnuText_Click();
        QCOMPARE(messages(), QStringList{"You must Select a report"});
        QCOMPARE(fx.fakes.messages->shown.first().buttons, int(Mb::Exclamation));
        QVERIFY(calls.isEmpty());
        QCOMPARE(gintReportOutput, 5);
        QCOMPARE(statusText(), gstrStatusPrompt);
    }

    // One listed report is selected while the window loads: before it shows, its calendars are set and
    // the commands enabled; ShowReportMenu returns true after Return.
    void oneReportIsSelectedBeforeTheWindowShows()
    {
        createDatabases();
        setCatalogue({dated(7, "Weekly", 10, 3), dated(8, "Elsewhere", 0, 0)});
        gdbControl->execute("UPDATE Reports SET ReportForm = 'frmOther' WHERE ReportNumber = 8");
        bool checked = false;
        QVERIFY(showAndAct("frmTest", [&](frmReports* shown) {
            w = shown;
            QVERIFY(shown->isModal() || shown->windowModality() == Qt::ApplicationModal);
            QCOMPARE(list()->currentIndex(), 0);
            QCOMPARE(shown->reportNumber(), 7);
            QVERIFY(commandsEnabled(true));
            QVERIFY(calendar("calStartDate")->isVisible());
            QVERIFY(calendar("calEndDate")->isVisible());
            QCOMPARE(calendar("calStartDate")->selectedDate(), QDate(2024, 5, 13));
            QCOMPARE(heightInTwips(), 6450);
            checked = true;
        }));
        QVERIFY(checked);
        QVERIFY(!frmReports::isLoaded());
    }

    // Return, the close box and UnloadReportMenu each unload the window; the caller goes on.
    void waysOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("return button") << "return";
        QTest::newRow("close box") << "close";
        QTest::newRow("unload") << "unload";
        QTest::newRow("escape in the report list") << "escape";
    }
    void waysOut()
    {
        QFETCH(QString, way);
        createDatabases();
        QVERIFY(showAndAct("MainMenu", [&](frmReports* shown) {
            if (way == "return")
                WidgetForm(shown).toolbarButton("return")->trigger();
            else if (way == "close")
                shown->close();
            else if (way == "escape")
                QTest::keyClick(shown->findChild<QWidget*>("cboReportNames"), Qt::Key_Escape);
            else
                UnloadReportMenu();
            QVERIFY(!frmReports::isLoaded());
        }));
        QVERIFY(!frmReports::isLoaded());
        QVERIFY(messages().isEmpty());
    }

    // Activation reloads the list when another window has asked for the reports meanwhile.
    void activationReloadsForAnotherWindow()
    {
        createDatabases();
        QVERIFY(load("frmReleases"));
        QCOMPARE(list()->count(), 2);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w, &activate);
        QCOMPARE(list()->count(), 2);
        gstrReportForm = "frmEmployees";
        QCoreApplication::sendEvent(w, &activate);
        QCOMPARE(list()->count(), 4);
        QCOMPARE(list()->currentIndex(), -1);
    }

    // Typing in the list picks the next report starting with the letter and runs the selection.
    void typeAheadSelects()
    {
        createDatabases();
        QVERIFY(load("frmMarvolan"));
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w));
        list()->setFocus();
        QTRY_COMPARE(statusText(), QString("Select a Report Name"));
        QTest::keyClick(list(), Qt::Key_O);
        QCOMPARE(list()->currentText(), QString("Open and Closed Incident Detail Grouped by Product"));
        QCOMPARE(calendar("calEndDate")->selectedDate(), QDate(2024, 5, 31));
        QVERIFY(commandsEnabled(true));
    }

    // Help Topics (F1) opens the help file when there is one.
    void helpTopicsOpensTheHelpFile()
    {
        QFile help(fx.path("Marvolan.chm"));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();
        SetHelpFile();
        createDatabases();
        QVERIFY(load("frmEmployees"));
        QVERIFY(child<QAction>("mnuContents")->isVisible());
        child<QAction>("mnuContents")->trigger();
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        QCOMPARE(fx.fakes.processes->calls[0].target, fx.path("Marvolan.chm"));
    }

    // Bad catalogue rows: what is listed and what each listed row does.
    void badCatalogueRows_data()
    {
        QTest::addColumn<bool>("withUserLevel");
        QTest::addColumn<int>("userType");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("level column, type 1")
            << true << 1 << QStringList{"2000000000 Far above", "3 No date flags", "2 No period"};
        QTest::newRow("level column, type 2")
            << true << 2
            << QStringList{"8 Administrators", "2000000000 Far above", "3 No date flags", "2 No period"};
        QTest::newRow("no level column, type 1")
            << false << 1
            << QStringList{"8 Administrators", "2000000000 Far above", "3 No date flags", "2 No period",
                           "1 Unlevelled"};
    }
    void badCatalogueRows()
    {
        QFETCH(bool, withUserLevel);
        QFETCH(int, userType);
        createDatabases();
        // Empty levels, periods and date flags, a number far above the others, rows never listed.
        const QList<Row> rows = {
            {1, "Unlevelled", "frmTest", -1, QVariant(), 20, -1, -1},
            {2, "No period", "frmTest", -1, 1, QVariant(), -1, 0},
            {3, "No date flags", "frmTest", -1, 1, 20, QVariant(), QVariant()},
            {2000000000, "Far above", "frmTest", -1, 1, 10, -1, -1},
            {-4, "Negative", "frmTest", -1, 1, 0, 0, 0},
            {5, "", "frmTest", -1, 1, 0, 0, 0},
            {6, QVariant(), "frmTest", -1, 1, 0, 0, 0},
            {7, "Inactive", "frmTest", 0, 1, 0, 0, 0},
            {8, "Administrators", "frmTest", -1, 2, 0, 0, 0},
            {9, "Another window", "frmOther", -1, 1, 0, 0, 0},
        };
        setCatalogue(rows, withUserLevel);
        gintUserType = userType;
        QVERIFY(load("frmTest"));
        QTEST(entries(list()), "listed");
        // A period code left empty has no preset: the calendars keep the date they start at, today.
        QCOMPARE(calendar("calStartDate")->selectedDate(), kToday);
        QCOMPARE(calendar("calEndDate")->selectedDate(), kToday);
        choose("No period");
        QVERIFY(calendar("calStartDate")->isVisibleTo(w));
        QCOMPARE(child<QLabel>("lblStartDate")->text(), QString("Report for  of:"));
        QCOMPARE(calendar("calStartDate")->selectedDate(), kToday);
        // Empty date flags count as no dates.
        choose("No date flags");
        QVERIFY(!calendar("calStartDate")->isVisibleTo(w));
        QCOMPARE(heightInTwips(), 2655);
        // A number far above the others is produced as any other.
        choose("Far above");
        QCOMPARE(calendar("calStartDate")->selectedDate(), QDate(2024, 5, 13));
        w->mnuView_Click();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].number, 2000000000);
        QVERIFY(messages().isEmpty());
    }

    // A catalogue without a listable row for the window takes the no-reports path.
    void nothingListable_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::newRow("empty table") << QList<Row>{};
        QTest::newRow("only row unnamed") << QList<Row>{{3, "", "frmTest", -1, 1, 0, 0, 0}};
        QTest::newRow("only row negative") << QList<Row>{{-1, "Negative", "frmTest", -1, 1, 0, 0, 0}};
        QTest::newRow("only row inactive") << QList<Row>{{3, "Inactive", "frmTest", 0, 1, 0, 0, 0}};
    }
    void nothingListable()
    {
        QFETCH(QList<Row>, rows);
        createDatabases();
        setCatalogue(rows);
        QVERIFY(!ShowReportMenu("frmTest"));
        QCOMPARE(messages(), QStringList{"There are no reports associated with this form"});
        QVERIFY(!frmReports::isLoaded());
    }

    // The fiscal-year codes read the start month of the main database; a month that is none counts as
    // January and is logged.
    void fiscalYearOfTheMainDatabase_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QVariant>("month");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<bool>("logged");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* en = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s july", en) << e << QVariant(7) << QDate(2023, 7, 1) << false;
            QTest::addRow("%s empty", en) << e << QVariant() << QDate(2024, 1, 1) << false;
            QTest::addRow("%s 0", en) << e << QVariant(0) << QDate(2024, 1, 1) << true;
            QTest::addRow("%s 13", en) << e << QVariant(13) << QDate(2024, 1, 1) << true;
        }
    }
    void fiscalYearOfTheMainDatabase()
    {
        QFETCH(int, engine);
        QFETCH(QVariant, month);
        QFETCH(QDate, start);
        QFETCH(bool, logged);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabases(engine);
        gcnDatabase->execute("UPDATE INIFile SET FYStartMonth = ?", {month});
        setCatalogue({dated(3, "Fiscal", 40, 3), dated(4, "Other", 0, 0)});
        QVERIFY(load("frmTest"));
        choose("Fiscal");
        QCOMPARE(calendar("calStartDate")->selectedDate(), start);
        QCOMPARE(calendar("calEndDate")->selectedDate(), start.addYears(1).addDays(-1));
        QCOMPARE(log().contains("is no month: the fiscal year starts in January"), logged);
        QVERIFY(messages().isEmpty());
    }

    // The main window's Reports button and Print menu open the window with the main window's reports.
    void mainWindowOpensIt()
    {
        createDatabases();
        MainMenu::installHooks();
        MainMenu* main = MainMenu::instance();
        main->show();
        for (const char* way : {"button", "menu"}) {
            int listed = 0;
            QTimer poll;
            whenShown(poll, [&](frmReports* shown) {
                listed = shown->findChild<QComboBox*>("cboReportNames")->count();
            });
            if (QLatin1String(way) == QLatin1String("button"))
                main->findChild<QToolButton*>("cmdReports")->click();
            else
                main->findChild<QAction*>("mnuPrint")->trigger();
            QCOMPARE(listed, 18);
            QCOMPARE(gstrReportForm, QString("MainMenu"));
        }
        QVERIFY(messages().isEmpty());
    }

    // Escape pressed in a viewer over the window closes the viewer; held on, the key goes on repeating into
    // whichever window has the focus, its repeats marked as such or not (under load the system does not
    // always mark them, and sends a release and a press at one time): they close neither this window nor
    // the one the main window opens next. Once the key
    // is let go, a fresh Escape closes it.
    void escapeHeldFromAClosedViewerRunsNoMore_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("repeats marked") << true;
        QTest::newRow("repeats not marked") << false;
    }
    void escapeHeldFromAClosedViewerRunsNoMore()
    {
        QFETCH(bool, marked);
        createDatabases();
        MainMenu::installHooks();
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        QVERIFY(QTest::qWaitForWindowExposed(main));
        quint64 now = 1467; // the key's repeats come every 33 ms after a first one half a second on
        const auto repeats = [&](QWidget* to) {
            const QPointer<QWidget> target(to);
            for (int i = 0; i < 3 && target && target->isVisible(); ++i) {
                escapeRepeat(target, marked, now += 33);
                QCoreApplication::processEvents();
            }
        };
        bool viewerClosed = false;
        bool stayedUnder = false;
        QTimer poll;
        whenShown(poll, [&](frmReports* shown) {
            QDialog viewer;
            viewer.setObjectName("ReportPreview");
            viewer.setWindowModality(Qt::ApplicationModal);
            viewer.show();
            QApplication::setActiveWindow(&viewer);
            QVERIFY(QTest::qWaitForWindowActive(&viewer));
            escape(&viewer, QEvent::KeyPress, false, 1000);
            viewerClosed = !viewer.isVisible();
            QApplication::setActiveWindow(shown);
            repeats(shown);
            stayedUnder = frmReports::isLoaded();
        });
        main->findChild<QAction*>("mnuPrint")->trigger();
        QVERIFY(viewerClosed);
        QVERIFY(stayedUnder);

        bool stayedNext = false;
        bool freshCloses = false;
        QTimer again;
        whenShown(again, [&](frmReports* shown) {
            repeats(shown);
            stayedNext = frmReports::isLoaded();
            escape(shown, QEvent::KeyRelease, false, now + 20);
            escape(shown, QEvent::KeyPress, false, now + 400);
            escape(shown, QEvent::KeyRelease, false, now + 480);
            freshCloses = !frmReports::isLoaded();
        });
        main->findChild<QAction*>("mnuPrint")->trigger();
        QVERIFY(stayedNext);
        QVERIFY(freshCloses);
        QVERIFY(messages().isEmpty());
    }

    // Escape held in a viewer closes it; the same viewer shown again (its window hidden, not gone) does not
    // take the key's further presses, marked as repeats or not, until the key is let go.
    void escapeHeldRunsNoMoreInTheSameWindowShownAgain_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::newRow("repeats marked") << true;
        QTest::newRow("repeats not marked") << false;
    }
    void escapeHeldRunsNoMoreInTheSameWindowShownAgain()
    {
        QFETCH(bool, marked);
        createDatabases();
        MainMenu::installHooks();
        MainMenu::instance();
        QDialog viewer;
        viewer.setObjectName("ReportPreview");
        viewer.show();
        QApplication::setActiveWindow(&viewer);
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        escape(&viewer, QEvent::KeyPress, false, 1000);
        QVERIFY(!viewer.isVisible());

        viewer.show();
        QApplication::setActiveWindow(&viewer);
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        for (int i = 0; i < 3; ++i) {
            escapeRepeat(&viewer, marked, 1500 + 33 * i);
            QCoreApplication::processEvents();
            QVERIFY2(viewer.isVisible(), qPrintable(QString::number(i)));
        }
        escape(&viewer, QEvent::KeyRelease, false, 2000);
        escape(&viewer, QEvent::KeyPress, false, 2400);
        QVERIFY(!viewer.isVisible());
        escape(&viewer, QEvent::KeyRelease, false, 2480);
    }

    // Looked at as a user sees it: the window with both calendars.
    void screenshotWithBothCalendars()
    {
        createDatabases();
        MainMenu::installHooks();
        MainMenu::instance();
        QVERIFY(load("frmMarvolan"));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto save = [this](const QString& name) {
            QCoreApplication::processEvents();
            const QImage shot = w->grab().toImage();
            QVERIFY(shot.save(fx.path(name)));
            if (const QString dir = qEnvironmentVariable("MARVOLAN_SHOT_DIR"); !dir.isEmpty())
                shot.save(dir + "/" + name);
        };
        // The short window: the list shows whole above the status bar.
        save("report-menu-short.png");
        auto* selection = child<QWidget>("Frame2");
        const QRect frame(selection->mapTo(w, QPoint(0, 0)), selection->size());
        QVERIFY(frame.bottom() < w->findChild<QStatusBar*>("StatusBar1")->y());
        choose("Incident Activity by Assignee");
        save("report-menu.png");
        // Everything lies inside the window, and it fits a 1024 x 768 screen.
        QVERIFY(w->frameGeometry().width() <= 1024 && w->frameGeometry().height() <= 768);
        for (QWidget* c : {static_cast<QWidget*>(calendar("calStartDate")),
                           static_cast<QWidget*>(calendar("calEndDate")), static_cast<QWidget*>(list())}) {
            const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
            QVERIFY2(w->rect().contains(r), qPrintable(c->objectName()));
        }
        QVERIFY(!calendar("calStartDate")->geometry().intersects(calendar("calEndDate")->geometry()));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFrmReportsUi)
#include "test_frmreports_ui.moc"
