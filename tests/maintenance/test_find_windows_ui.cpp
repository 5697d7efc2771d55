// Find, find-next and Delete in the record windows that search, offscreen over real main databases (SQLite
// and the MariaDB server), each window opened from the main window and searched through the search dialog.

#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modSearch.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "maintenance/OpenFromMain.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/SearchScript.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QtTest>

namespace {

// A window that searches: the main window's command that opens it, the box that tells its rows apart,
// the search captions it offers and the rows it is searched over.
struct SearchingWindow
{
    QString command;
    QString rowBox;
    QStringList captions;
    QStringList seed;
    QStringList order; // the rows as the window shows them
};

const QHash<QString, SearchingWindow>& searchingWindows()
{
    static const QHash<QString, SearchingWindow> windows = {
        // In type-then-name order: Lab, Zenith (type 1), Annex, Main Office (type 2).
        {"frmSpecial",
         {"mnuSpecial",
          "txtName",
          {"Search for Name/Location"},
          {"INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Zenith', '100')",
           "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (2, 'Main Office', '200')",
           "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (2, 'Annex', '300')",
           "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Lab', '400')"},
          {"Lab", "Zenith", "Annex", "Main Office"}}},
        // In product-then-number order, as text: 10, 7 (product 1), 5A, 99 (product 2).
        {"frmPOs",
         {"mnuPOs",
          "txtPONumber",
          {"Search for Purchase Order Number"},
          {"INSERT INTO Projects (ID, Description, IsActive) VALUES (1, 'Help Desk', -1)",
           "INSERT INTO Projects (ID, Description, IsActive) VALUES (2, 'Web Site', -1)",
           "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (100, 1, '7', 10, 5)",
           "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (101, 1, '10', 10, 5)",
           "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (102, 2, '99', 10, 5)",
           "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (103, 2, '5A', 10, 5)"},
          {"10", "7", "5A", "99"}}},
        // In name order: Adams, Baker, O'Brien, Oates, Zimmer.
        {"frmEmployees",
         {"mnuEmployees",
          "txtLastName",
          {"Search for Employee Last Name"},
          {"INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (100, 'Zimmer', 'Zoe')",
           "INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (101, 'Oates', 'Otto')",
           "INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (102, 'O''Brien', 'Pat')",
           "INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (103, 'Baker', 'Bea')",
           "INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (104, 'Adams', 'Ann')"},
          {"Adams", "Baker", "O'Brien", "Oates", "Zimmer"}}},
    };
    return windows;
}

} // namespace

class TestFindWindowsUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QPointer<RecordWindow> w;

    RecordWindow* open(const QString& window)
    {
        w = openFromMain(window, searchingWindows().value(window).command);
        return w;
    }
    void press(const QString& key)
    {
        QAction* a = WidgetForm(w).toolbarButton(key);
        QVERIFY2(a, qPrintable(key));
        QVERIFY2(a->isEnabled(), qPrintable(key + " is disabled"));
        a->trigger();
        QCoreApplication::processEvents();
    }
    QString shown(const QString& window)
    {
        return w->findChild<QLineEdit*>(searchingWindows().value(window).rowBox)->text();
    }
    // The status bar's text for a row of the seed shown.
    static QString positionOf(const QString& window, const QString& row)
    {
        const QStringList order = searchingWindows().value(window).order;
        return QString("Record %1 of %2").arg(order.indexOf(row) + 1).arg(order.size());
    }
    QString status() { return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(); }
    void createDatabase(int engine, const QString& window)
    {
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
        gintUserType = 2;
        for (const QString& sql : searchingWindows().value(window).seed)
            gcnDatabase->execute(sql);
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        delete w.data();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        db.drop();
        fx.tearDown();
    }

    // From the second row: Find, then find-next until it stays. "found" lists the rows shown after Find and
    // after each find-next; "notFound" the text the not-found message quotes (the row shown before stays).
    void findsAndFindsNext_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("notFound");
        struct Row
        {
            const char* name;
            const char* window;
            int option;
            const char* typed;
            const char* found;
            const char* notFound;
        };
        const Row rows[] = {
            // A row of a lower type wins over a closer name of a higher type.
            {"special: M finds Zenith", "frmSpecial", 0, "M", "Zenith|Main Office|Main Office", ""},
            {"special: case ignored", "frmSpecial", 0, "main", "Zenith|Main Office|Main Office", ""},
            {"special: past every value", "frmSpecial", 0, "zzz", "Zenith|Zenith", "zzz"},
            {"special: cancelled", "frmSpecial", -1, "Lab", "Zenith|Zenith", ""},
            // Order numbers are text: 10 before 7, and 5 finds 7.
            {"orders: 5 finds 7", "frmPOs", 0, "5", "7|5A|99|99", ""},
            {"orders: 10 itself", "frmPOs", 0, "10", "10|7|5A|99|99", ""},
            {"orders: past every value", "frmPOs", 0, "A", "7|7", "A"},
            {"orders: percent is no wildcard", "frmPOs", 0, "%", "10|7|5A|99|99", ""},
            {"employees: O'Brien searches O", "frmEmployees", 0, "O'Brien", "O'Brien|Oates|Zimmer|Zimmer",
             ""},
            {"employees: a letter", "frmEmployees", 0, "b", "Baker|O'Brien|Oates|Zimmer|Zimmer", ""},
            {"employees: past every value", "frmEmployees", 0, "zzz", "Baker|Baker", "zzz"},
            {"employees: apostrophe first", "frmEmployees", 0, "'x", "Baker|Baker", ""},
            // Every character weighs as the server's case-insensitive columns weigh it: "_" and "[" after
            // every letter, quotes before them, "Ö" as "O".
            {"employees: underscore is a character", "frmEmployees", 0, "Z_", "Baker|Baker", "Z_"},
            {"employees: bracket is a character", "frmEmployees", 0, "[", "Baker|Baker", "["},
            {"employees: quote is a character", "frmEmployees", 0, "\"", "Adams|Baker", ""},
            {"employees: star is a character", "frmEmployees", 0, "O*", "Oates|Zimmer", ""},
            {"employees: accents folded", "frmEmployees", 0, "Ö", "O'Brien|Oates|Zimmer|Zimmer", ""},
        };
        for (const Row& r : rows)
            for (int engine : {int(MainDb::SQLite), int(MainDb::MariaDB)})
                QTest::addRow("%s, %s", r.name, engine == MainDb::SQLite ? "sqlite" : "mariadb")
                    << r.window << engine << r.option << QString::fromUtf8(r.typed)
                    << QString::fromUtf8(r.found) << QString::fromUtf8(r.notFound);
    }
    void findsAndFindsNext()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(QString, found);
        QFETCH(QString, notFound);
        createDatabase(engine, window);
        open(window);
        press("movenext");
        const QStringList captions = searchingWindows().value(window).captions;
        whenSearchShows(this, [&](SearchScreen* s) {
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(s->optionCaption(i), captions.value(i));
                QCOMPARE(s->optionButton(i)->isVisible(), i < captions.size());
            }
            QTest::keyClicks(QApplication::focusWidget(), typed);
            (option < 0 ? s->cancelButton() : s->optionButton(option))->click();
        });
        const int shownBefore = fx.fakes.messages->shown.size();
        press("search");
        const QStringList rows = found.split('|');
        QCOMPARE(shown(window), rows.first());
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(status(), positionOf(window, rows.first()));
        if (notFound.isEmpty()) {
            QCOMPARE(fx.fakes.messages->shown.size(), shownBefore);
        } else {
            QCOMPARE(fx.fakes.messages->shown.size(), shownBefore + 1);
            QCOMPARE(fx.fakes.messages->shown.last().text,
                     "No information found for '" + notFound +
                         "'\r\nBe sure the correct key and search function were specified");
        }
        for (int i = 1; i < rows.size(); ++i) {
            press("findnext");
            QCOMPARE(shown(window), rows.at(i));
            QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
            QCOMPARE(status(), positionOf(window, rows.at(i)));
        }
        QCOMPARE(fx.fakes.messages->shown.size(), shownBefore + (notFound.isEmpty() ? 0 : 1));
        // The next move counts from the row shown.
        press("moveprior");
        QVERIFY2(status().startsWith("Record "), qPrintable(status()));
        QVERIFY(status() != "Record 0 of " + QString::number(glngRecordCount[0]));
    }

    // After Delete the status bar tells the position of the row shown among the rows left: the next row
    // in the deleted one's place, or the one before when the last went.
    void deleteShowsThePositionOfTheRowShown_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("engine");
        for (const char* window : {"frmSpecial", "frmPOs"}) // the employees window deletes nothing
            for (int engine : {int(MainDb::SQLite), int(MainDb::MariaDB)})
                QTest::addRow("%s, %s", window, engine == MainDb::SQLite ? "sqlite" : "mariadb")
                    << window << engine;
    }
    void deleteShowsThePositionOfTheRowShown()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine, window);
        open(window);
        QStringList order = searchingWindows().value(window).order;
        const auto position = [&order](const QString& row) {
            return QString("Record %1 of %2").arg(order.indexOf(row) + 1).arg(order.size());
        };
        press("movenext");
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("delete");
        order.removeAt(1);
        QCOMPARE(shown(window), order.at(1));
        QCOMPARE(status(), position(order.at(1)));

        press("movelast");
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("delete");
        order.removeLast();
        QCOMPARE(shown(window), order.last());
        QCOMPARE(status(), position(order.last()));
    }

    // A row added in this window is found in its place in the window's order, on both engines; the count
    // takes it in.
    void findsARowAddedHere_data() { TestDatabase::addEngineData(); }
    void findsARowAddedHere()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine, "frmEmployees");
        open("frmEmployees");
        press("new");
        w->findChild<QLineEdit*>("txtEmployeeNo")->setText("NEW");
        w->findChild<QLineEdit*>("txtLastName")->setText("Carter");
        w->findChild<QLineEdit*>("txtFirstName")->setText("Cy");
        press("save");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(shown("frmEmployees"), QString("Adams"));
        QCOMPARE(glngRecordCount[0], 6);
        searchFor(this, "C", 0);
        press("search");
        QCOMPARE(shown("frmEmployees"), QString("Carter"));
        press("findnext");
        QCOMPARE(shown("frmEmployees"), QString("O'Brien"));
        press("movelast");
        QCOMPARE(shown("frmEmployees"), QString("Zimmer"));
    }

    // Criteria belong to the window that built them: find-next in another window moves nothing.
    void findNextUsesOnlyItsOwnWindowsFind()
    {
        createDatabase(MainDb::SQLite, "frmSpecial");
        for (const QString& sql : searchingWindows().value("frmEmployees").seed)
            gcnDatabase->execute(sql);
        open("frmSpecial");
        searchFor(this, "M", 0);
        press("search");
        QCOMPARE(shown("frmSpecial"), QString("Zenith"));
        press("return");
        QTRY_VERIFY(w.isNull());
        open("frmEmployees");
        QVERIFY(!gstrFindCriteria.isEmpty());
        press("findnext");
        QCOMPARE(shown("frmEmployees"), QString("Adams"));
        press("movenext");
        press("findnext");
        QCOMPARE(shown("frmEmployees"), QString("Baker"));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFindWindowsUi)
#include "test_find_windows_ui.moc"
