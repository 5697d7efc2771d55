// The products, releases and contacts windows offscreen over real main databases (SQLite and the
// MariaDB server): their field rules, then each window's own rules and the bad input they meet.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "maintenance/MaintenanceWindowDriver.h"
#include "maintenance/ui/frmContacts.h"
#include "maintenance/ui/frmProducts.h"
#include "maintenance/ui/frmReleases.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/SearchScript.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

namespace {

// The field rules of a window as New and Modify apply them.
using RulesCase = MaintenanceWindowDriver::FieldRules;

// Builds the expected rules in four lists. The releases case shows their order: controls New
// unlocks, controls Modify unlocks, Save's messages in New, then Save's messages in Modify. Each
// list is given alphabetically, and the messages in the order Save is expected to show them.
RulesCase rulesOf(const QString& window)
{
    // Products unlock the same four controls in New and Modify, and the description is the one
    // required field in both modes, so each message list has a single entry.
    if (window == "frmProducts") {
        const QStringList edit = {"chkIsActive", "txtComments", "txtDescription", "txtStartDate"};
        return {edit,
                edit,
                {"Project Description is a required field"},
                {"Project Description is a required field"}};
    }
    // Modify unlocks only the comments and the date, so a stored release keeps its product and
    // number. Save in New asks for the product, the number and the date, in that order. Save in
    // Modify asks only for the date.
    if (window == "frmReleases")
        return {{"cboProduct", "txtComments", "txtRelease", "txtReleaseDate"},
                {"txtComments", "txtReleaseDate"},
                {"Please select a Product Name", "Release Number is a required field",
                 "Release Date is a required field"},
                {"Release Date is a required field"}};
    // Any name other than the two above gets the contacts rules. optReqType_0 and optReqType_1 are
    // the option pair that stores IsCustomer.
    const QStringList edit = {"optReqType_0", "optReqType_1",   "txtAddress_0", "txtAddress_1",
                              "txtCity",      "txtCompanyName", "txtEmail",     "txtFirstName",
                              "txtLastName",  "txtPhone",       "txtState",     "txtZIP"};
    // Contacts unlock and require the same controls in both modes: company, last name and first
    // name, in that order.
    return {edit,
            edit,
            {"Company Name is a required field", "Last Name is a required field",
             "First Name is a required field"},
            {"Company Name is a required field", "Last Name is a required field",
             "First Name is a required field"}};
}

} // namespace

// The driver supplies the helpers used below (press, box, mode, answer, lastMessage, messageCount,
// rows, form) and the window pointer w they act on. The fixture supplies the fakes that record
// messages, beeps, started processes and program ends.
class TestProductWindowsUi : public QObject, public MaintenanceWindowDriver
{
    Q_OBJECT

    TestFixture fx;
    // A real main database on the engine a row names. createDatabase creates and seeds it for each
    // test, and cleanup drops it.
    MainDb db;

    // Opens a window: products and releases through the main window's buttons, contacts directly (no
    // command of the main window shows it).
    RecordWindow* open(const QString& window)
    {
        // The main window is shown before any window opens, because products and releases are
        // reached only through its buttons.
        MainMenu* main = MainMenu::instance();
        main->show();
        QCoreApplication::processEvents(); // the main window's activation is over before a window loads
        // Contacts have no command on the main window, so the window is shown directly with the
        // main window passed to it.
        if (window == "frmContacts")
            frmContacts::showWindow(main);
        else
            main->findChild<QToolButton*>(window == "frmProducts" ? "cmdProducts_0" : "cmdReleases_0")
                ->click();
        // The window once it is shown, which most tests check with QVERIFY.
        // releasesWithoutProducts ignores the result because that window returns to the main
        // window instead of staying.
        return shownWindow(window);
    }
    // The product list. On releases it chooses the product; on contacts it lists the products the
    // contact holds.
    QComboBox* list() { return w->findChild<QComboBox*>("cboProduct"); }
    // The second status bar panel, which holds "Record n of m" or "Dataset is Empty".
    QString status() { return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(); }
    // Types into a box that has the focus and leaves it for another, as the Tab key does.
    void typeAndLeave(QLineEdit* into, const QString& text, QWidget* to)
    {
        // Focus is given first and events are processed, so the box's focus-in handling runs
        // before the text changes. Moving the focus away then runs the leave handling that the
        // tests inspect.
        into->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        into->setText(text);
        to->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    // Gives the driver the text to put in each box. The release date gets a valid date and the
    // release number gets a version, because the tests below show those boxes refuse other text. A
    // refused text would add a notice of its own to the required-field ones.
    QStringList requiredMessages()
    {
        return MaintenanceWindowDriver::requiredMessages([](const QString& box) {
            return box == "txtReleaseDate" ? "3/4/2026" : box == "txtRelease" ? "9.9" : "Filled";
        });
    }
    // Comments are always stored as NULL. The default start is a null QVariant, so the start date
    // is NULL too. An active product stores -1 and an inactive one stores 0.
    void product(int id, const QVariant& description, const QVariant& start = {}, bool active = true)
    {
        gcnDatabase->execute("INSERT INTO Projects (ID, Description, Comments, StartDate, IsActive) "
                             "VALUES (?, ?, NULL, ?, ?)",
                             {id, description, start, active ? -1 : 0});
    }
    // Stores the number exactly as given. "1.0.1" stays unnormalised in the table, while the
    // window shows it as 1.00.0001.
    void release(int project, const QString& number, const QVariant& date, const QVariant& comments = {})
    {
        gcnDatabase->execute(
            "INSERT INTO Releases (Project, [Release], ReleaseDate, Comments) VALUES (?, ?, ?, ?)",
            {project, number, date, comments});
    }
    // Every contact gets first name Pat and the same address, city, ZIP and phone. An empty
    // QVariant leaves the e-mail NULL. IsCustomer stores -1 for a customer and 0 otherwise.
    void contact(int customer, const QString& company, const QString& last, const QVariant& email = {},
                 bool isCustomer = true, const QVariant& state = "OR")
    {
        gcnDatabase->execute("INSERT INTO Contacts (CustomerID, CompanyName, LastName, FirstName, Address1, "
                             "City, State, ZIP, Phone, Email, IsCustomer) "
                             "VALUES (?, ?, ?, 'Pat', '1 Main St', 'Salem', ?, '97301', '555-0100', ?, ?)",
                             {customer, company, last, state, email, isCustomer ? -1 : 0});
    }
    // Seeds three products in ID order 2, 1, 3. In description order they are Accounting Suite
    // (inactive, no start date), Order Entry and Warehouse Manager. Order Entry gets releases
    // 3.01.0000 and 3.02.0000, and Warehouse Manager gets 1.0.1. Contact 250 (Acme Tools, not a
    // customer, state "wa") sorts before contact 120 (Harbor Foods).
    void createDatabase(int engine)
    {
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString(); // the lists read through a connection of their own
        gintUserType = 2;
        // Midnight starts, so a date stored from the box (which holds no time) can be matched to
        // them exactly, as productStartDate does for 02/12/2024.
        const QDateTime start(QDate(2024, 2, 12), QTime(0, 0));
        product(2, "Warehouse Manager", start);
        product(1, "Order Entry", start);
        product(3, "Accounting Suite", QVariant(), false);
        release(1, "3.01.0000", QDateTime(QDate(2025, 3, 14), QTime(0, 0)), "Spring");
        release(1, "3.02.0000", QDateTime(QDate(2025, 9, 19), QTime(0, 0)));
        release(2, "1.0.1", QDateTime(QDate(2024, 6, 28), QTime(0, 0)), "First");
        contact(120, "Harbor Foods", "Lindqvist", "erik@example.org");
        contact(250, "Acme Tools", "Baker", QVariant(), false, "wa");
        // Contact 250 holds products 2 and 3. Product 99 does not exist, so contactsShowAndSave
        // expects only two products in the list.
        gcnDatabase->execute(
            "INSERT INTO Licenses (CustomerID, ProductID) VALUES (250, 2), (250, 3), (250, 99)");
    }
    // Data rows for each of the three windows on each engine. They give the window and engine
    // columns that rulesUnlockAndRequire fetches.
    static void windowRows() { addWindowEngineRows({"frmProducts", "frmReleases", "frmContacts"}); }

public:
    TestProductWindowsUi() : MaintenanceWindowDriver(fx) {}

private slots:
    // A fresh fixture for every test function and data row.
    void init() { fx.setUp(); }
    // The windows are unloaded first, then the database is dropped, and the fixture is torn down
    // last.
    void cleanup()
    {
        unloadWindows();
        db.drop();
        fx.tearDown();
    }

    // New and Modify unlock exactly the window's controls, and Save asks for exactly its required ones.
    void rulesUnlockAndRequire_data() { windowRows(); }
    // Checks, per window and engine, that New and Modify unlock exactly the listed controls and
    // that Save shows exactly the listed messages.
    void rulesUnlockAndRequire()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // The rules for this window; any name that is not products or releases is matched against
        // the contacts rules.
        const RulesCase c = rulesOf(window);
        QVERIFY(open(window));
        // The contact's list of products held has no rule: it only shows.
        auto ruled = [&] {
            // The unlocked controls as the driver reads them. On contacts the product list is
            // taken out before comparing, because it is not one of the rules.
            QStringList names = editable();
            if (window == "frmContacts")
                names.removeAll("cboProduct");
            return names;
        };
        // The driver gets the expected rules, how to read what is unlocked, and how to read Save's
        // messages with every other required box filled.
        checkFieldRules(c, ruled, [this] { return requiredMessages(); });
    }

    // Exit asks about an edit in progress (No keeps it), then ends the program as the main window's Exit.
    void exitEndsTheProgram_data()
    {
        // Each window pairs with a box that its Modify unlocks, so typing in it leaves an edit in
        // progress.
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::newRow("products") << "frmProducts"
                                  << "txtDescription";
        QTest::newRow("releases") << "frmReleases"
                                  << "txtComments";
        QTest::newRow("contacts") << "frmContacts"
                                  << "txtCity";
    }
    void exitEndsTheProgram()
    {
        QFETCH(QString, window);
        QFETCH(QString, box);
        createDatabase(MainDb::SQLite);
        QVERIFY(open(window));
        // Exit is a menu item of the window itself, and it must be visible there.
        QAction* exit = form().menuItem("mnuExit");
        QVERIFY(exit && exit->isVisible());
        // Modify, then a typed text. The check on gblnDataChanged shows the edit counts as
        // unsaved.
        press("modify");
        this->box(box)->setText("pending");
        QVERIFY(gblnDataChanged);
        // Answers are queued and taken in order by the next questions. No here keeps the edit.
        answer(Mb::No);
        exit->trigger();
        QVERIFY(
            lastMessage().startsWith("The changes that you are currently working on have not been saved"));
        // Declining leaves the window shown, still in Modify, with the pending text in place.
        QVERIFY(w->isVisible());
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(this->box(box)->text(), QString("pending"));
        // Yes discards the edit. The program end arrives as a thrown ProgramEnded, so the QFAIL
        // after the trigger runs only if nothing ended.
        answer(Mb::Yes);
        try {
            exit->trigger();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::Normal);
        }
        // After the end the window is hidden, and the main connection is either gone or closed.
        QVERIFY(!w->isVisible());
        QVERIFY(!gcnDatabase || !gcnDatabase->isOpen());
    }

    // Find by each option of the three windows, in the window's order, on the rows held in the program;
    // then find-next to the following matches, staying at the last. "*" separates the rows shown in turn.
    void findByEachOption_data()
    {
        // One row per search option. The search dialog's captions, the box that shows the result
        // and the rows shown in turn are the expectations.
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("captions");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("found"); // empty: not found
        // Three caption slots joined by '|', with an empty part for each hidden button. Products
        // offer one option and releases offer two.
        const QString products = "Search for Product||";
        const QString releases = "Search for Product Name|Search for Release Number|";
        const QString contacts = "Search for Company Name|Search for Last Name|Search for First Name";
        // Find scans from the top, not from the row shown. After movenext the window is on Cabinet
        // Network, and "0%" still finds 100% Uptime, the first row.
        QTest::newRow("net inside a product") << "frmProducts" << 0 << "net" << products << "txtDescription"
                                              << "Cabinet Network*Cabinet Network";
        QTest::newRow("per cent taken literally")
            << "frmProducts" << 0 << "0%" << products << "txtDescription"
            << "100% Uptime*100% Uptime";
        // An underscore matches only itself, and no product holds one, so the search ends in the
        // not-found notice.
        QTest::newRow("underscore taken literally")
            << "frmProducts" << 0 << "_" << products << "txtDescription"
            << "";
        // Product search matches the text anywhere in the description, with case ignored. "ER"
        // finds Order Entry, then Warehouse Manager, and skips Tax Accounting.
        QTest::newRow("er, then the next") << "frmProducts" << 0 << "ER" << products << "txtDescription"
                                           << "Order Entry*Warehouse Manager*Warehouse Manager";
        // Option 0 on releases searches the product name, so "acc" finds Tax Accounting's only
        // release.
        QTest::newRow("acc inside a product name") << "frmReleases" << 0 << "acc" << releases << "txtRelease"
                                                   << "7.04.0012*7.04.0012";
        // Release numbers are matched at or after the typed text in text order. "1.02.0000" and
        // "1.0.1" are before "1.2" because '0' comes before '2', so they are skipped; 3.01.0000,
        // 3.02.0000 and 7.04.0012 match in window order.
        QTest::newRow("1.2 as text") << "frmReleases" << 1 << "1.2" << releases << "txtRelease"
                                     << "3.01.0000*3.02.0000*7.04.0012*7.04.0012";
        // No stored number reaches "9" in text order, so the search ends in the not-found notice.
        QTest::newRow("a release past every number") << "frmReleases" << 1 << "9" << releases << "txtRelease"
                                                     << "";
        // Contacts follow company order: Acme Tools, Harbor Foods, Zenith. "h" matches from Harbor
        // Foods on, and find-next stays on Zenith.
        QTest::newRow("company") << "frmContacts" << 0 << "h" << contacts << "txtCompanyName"
                                 << "Harbor Foods*Zenith*Zenith";
        // Searching last names still walks in company order. Only Moore is at or after "M", so
        // Zenith is shown.
        QTest::newRow("last name in company order")
            << "frmContacts" << 1 << "M" << contacts << "txtCompanyName"
            << "Zenith*Zenith";
        // Pat and Pat are at or after "Pat", and so is Zoe, so all three contacts are shown in
        // company order.
        QTest::newRow("first name") << "frmContacts" << 2 << "Pat" << contacts << "txtCompanyName"
                                    << "Acme Tools*Harbor Foods*Zenith*Zenith";
        // Only the text before the apostrophe is searched, so "O'Brien" works as "O". It matches
        // Zenith only, and no find-next follows.
        QTest::newRow("O'Brien is searched as O")
            << "frmContacts" << 0 << "O'Brien" << contacts << "txtCompanyName"
            << "Zenith";
        QTest::newRow("non-ASCII letters") << "frmContacts" << 1 << "ø" << contacts << "txtCompanyName"
                                           << "";
    }
    // Adds products 4 and 5, renames product 3 to Tax Accounting, and gives it release 7.04.0012.
    // It also adds release 1.02.0000 to Order Entry and contact 300 (Zenith, Moore, Zoe), so every
    // option has more than one row to pass over.
    void findByEachOption()
    {
        QFETCH(QString, window);
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(QString, captions);
        QFETCH(QString, box);
        QFETCH(QString, found);
        createDatabase(MainDb::SQLite);
        product(4, "Cabinet Network");
        product(5, "100% Uptime");
        gcnDatabase->execute("UPDATE Projects SET Description = 'Tax Accounting' WHERE ID = 3");
        release(3, "7.04.0012", QDateTime(QDate(2021, 1, 15), QTime(0, 0)));
        release(1, "1.02.0000", QDateTime(QDate(2024, 1, 15), QTime(0, 0)));
        contact(300, "Zenith", "Moore", "z@example.org");
        gcnDatabase->execute("UPDATE Contacts SET FirstName = 'Zoe' WHERE CustomerID = 300");
        QVERIFY(open(window));
        press("movenext");
        // The text before the search, so a not-found case can check that the row shown has not
        // moved.
        const QString before = this->box(box)->text();
        // Empty parts are skipped, so an empty "found" gives an empty list, which means not found.
        const QStringList shownInTurn = found.split('*', Qt::SkipEmptyParts);
        QStringList offered;
        // Set before the press that shows the search dialog. It records which options are visible,
        // types into the focused box, then picks the option.
        whenSearchShows(this, [&](SearchScreen* s) {
            for (int i = 0; i < 3; ++i)
                offered << (s->optionButton(i)->isVisible() ? s->optionCaption(i) : QString());
            QTest::keyClicks(QApplication::focusWidget(), typed);
            s->optionButton(option)->click();
        });
        const int messages = messageCount();
        press("search");
        QCOMPARE(offered.join('|'), captions);
        QCOMPARE(mode(), short(RecordMode::Browse));
        if (shownInTurn.isEmpty()) {
            QCOMPARE(messageCount(), messages + 1);
            // The notice quotes the typed text up to the first apostrophe; text without an
            // apostrophe is quoted whole.
            QCOMPARE(lastMessage(), "No information found for '" + typed.section('\'', 0, 0) +
                                        "'\r\nBe sure the correct key and search function were specified");
            QCOMPARE(this->box(box)->text(), before);
            return;
        }
        // The products window's status bar gives the position of the row found.
        const auto positionShown = [&] {
            if (window == "frmProducts")
                QCOMPARE(
                    status(),
                    QString("Record %1 of %2").arg(w->records().absolutePosition()).arg(glngRecordCount[0]));
        };
        QCOMPARE(messageCount(), messages);
        QCOMPARE(this->box(box)->text(), shownInTurn.first());
        positionShown();
        for (int i = 1; i < shownInTurn.size(); ++i) {
            press("findnext");
            QCOMPARE(this->box(box)->text(), shownInTurn.at(i));
            positionShown();
        }
        // The moves count from the row shown.
        const int at = glngRecordPosition[0];
        QCOMPARE(at, w->records().absolutePosition());
        QCOMPARE(messageCount(), messages);
    }

    // Find-next without a Find of the window's own, even after a Find in another window, stays put.
    void findNextNeedsTheWindowsOwnFind()
    {
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmProducts"));
        // A Find in products, followed by a return to the main window, leaves criteria set by
        // another window.
        searchFor(this, "Order", 0);
        press("search");
        QCOMPARE(box("txtDescription")->text(), QString("Order Entry"));
        press("return");
        QVERIFY(open("frmReleases"));
        // Find-next in releases, which has no Find of its own yet, leaves the row where movenext
        // put it.
        press("movenext");
        const QString shown = box("txtRelease")->text();
        press("findnext");
        QCOMPARE(box("txtRelease")->text(), shown);
        // The status bar tells the found row's position, though the release window's display does not.
        searchFor(this, "Warehouse", 0);
        press("search");
        QCOMPARE(box("txtRelease")->text(), QString("1.00.0001"));
        QCOMPARE(
            status(),
            QString("Record %1 of %2").arg(w->records().absolutePosition()).arg(w->records().recordCount()));
    }

    // ------------------------------------------------------------------ products

    // An empty table: "Dataset is Empty", only New; a new product shows "NEW", starts ticked, gets number 1.
    void productsEmptyAndNew()
    {
        createDatabase(MainDb::SQLite);
        // With no products the window opens in NoRecords, and Modify stays disabled.
        gcnDatabase->execute("DELETE FROM Projects");
        QVERIFY(open("frmProducts"));
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(status(), QString("Dataset is Empty"));
        QVERIFY(!form().toolbarButton("modify")->isEnabled());
        press("new");
        // A new row shows "NEW" until it is saved.
        QCOMPARE(box("txtID")->text(), QString("NEW"));
        QVERIFY(w->findChild<QCheckBox*>("chkIsActive")->isChecked());
        // The defaults New fills in, such as the ticked checkbox, do not count as a change.
        QVERIFY(!gblnDataChanged);
        QCOMPARE(QApplication::focusWidget(), box("txtDescription"));
        box("txtDescription")->setText("Help Desk");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The number is the largest plus one, which is 1 on an empty table. The untouched start
        // date is stored as NULL.
        QCOMPARE(rows("Projects", " WHERE ID = 1 AND IsActive <> 0 AND StartDate IS NULL"), 1);
        QCOMPARE(status(), QString("Record 1 of 1"));
    }

    // Two copies on one product: the other copy corrects the description in a way the column's own order
    // takes for no change (letter case, an accent, a trailing blank); this copy changes only the comments.
    // Its save is refused as changed by another user and shows the other copy's description with its own
    // comments; saving again keeps both. The start date, never touched, keeps its stored time.
    void anotherCopysChangeIsNeverUndone_data()
    {
        // Three changes to "Accounting Suite" that a comparison by the column's collation may take
        // for no change: letter case, an accent and a trailing blank.
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("theirs");
        for (const int engine : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* name = engine == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s letter case", name) << engine << "ACCOUNTING SUITE";
            QTest::addRow("%s accent", name) << engine << "Accóunting Suite";
            QTest::addRow("%s trailing blank", name) << engine << "Accounting Suite ";
        }
    }
    void anotherCopysChangeIsNeverUndone()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QString, theirs);
        createDatabase(engine);
        // A start time of 13:45 on a window that shows only the date. The final check shows the
        // untouched date is not written back from the box, which would drop the time.
        const QDateTime start(QDate(2024, 2, 12), QTime(13, 45));
        gcnDatabase->execute("UPDATE Projects SET StartDate = ?, Comments = 'Old' WHERE ID = 3", {start});
        QVERIFY(open("frmProducts"));
        QCOMPARE(box("txtDescription")->text(), QString("Accounting Suite"));
        press("modify");
        box("txtComments")->setText("Mine");
        // A second connection stands for the other copy. It writes after Modify, so its change
        // lands after this window read the row.
        DbConnectionPtr other = DbConnection::open(db.connectString());
        other->execute("UPDATE Projects SET Description = ? WHERE ID = 3", {theirs});
        const int before = messageCount();
        // Save is called directly instead of through the toolbar.
        w->cmdSave();
        QCOMPARE(messageCount(), before + 1);
        QVERIFY2(lastMessage().startsWith("This Data has changed since you first found it.\r"),
                 qPrintable(lastMessage()));
        // The notice must not speak of both copies changing one thing, since this copy changed
        // only the comments.
        QVERIFY2(!lastMessage().contains("both changed"), qPrintable(lastMessage()));
        QCOMPARE(gcnDatabase->scalar("SELECT Description FROM Projects WHERE ID = 3").toString(), theirs);
        QCOMPARE(mode(), short(RecordMode::Modify));
        // The refused save leaves the window in Modify, showing their description next to this
        // copy's comments.
        QCOMPARE(box("txtDescription")->text(), theirs);
        QCOMPARE(box("txtComments")->text(), QString("Mine"));

        // The second save goes through with no further notice, keeping their description and these
        // comments.
        w->cmdSave();
        QCOMPARE(messageCount(), before + 1);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(gcnDatabase->scalar("SELECT Description FROM Projects WHERE ID = 3").toString(), theirs);
        QCOMPARE(gcnDatabase->scalar("SELECT Comments FROM Projects WHERE ID = 3").toString(),
                 QString("Mine"));
        const QVariant stored = gcnDatabase->scalar("SELECT StartDate FROM Projects WHERE ID = 3");
        // An engine may return the date as a QDateTime or as text, so text is parsed before
        // comparing.
        QCOMPARE(stored.typeId() == QMetaType::QDateTime ? stored.toDateTime()
                                                         : DateText::parse(stored.toString()),
                 start);
        other->close();
    }

    // A new product gets the largest number plus one; the first product in description order is shown.
    void productsNewShowsTheFirst()
    {
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmProducts"));
        // The first product in description order is shown on opening: Accounting Suite, inactive.
        QCOMPARE(box("txtDescription")->text(), QString("Accounting Suite"));
        QVERIFY(!w->findChild<QCheckBox*>("chkIsActive")->isChecked());
        QCOMPARE(status(), QString("Record 1 of 3"));
        press("movelast");
        press("new");
        box("txtDescription")->setText("Zebra");
        w->findChild<QCheckBox*>("chkIsActive")->setChecked(false);
        press("save");
        // The new number is 3 + 1 = 4. The cleared checkbox is stored as 0.
        QCOMPARE(rows("Projects", " WHERE ID = 4 AND Description = 'Zebra' AND IsActive = 0"), 1);
        // After the save the first row is shown again, not the new one, and the count grows to 4.
        QCOMPARE(box("txtDescription")->text(), QString("Accounting Suite"));
        QCOMPARE(glngRecordCount[0], 4);
        QCOMPARE(status(), QString("Record 1 of 4"));
    }

    // Enter on the active box moves on as from the edit boxes: a date typed next lands in the start date.
    void enterOnTheActiveBoxMovesOn()
    {
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmProducts"));
        press("new");
        // The keys are typed into the description so the new row has its required field.
        QTest::keyClicks(box("txtDescription"), "Help Desk");
        QCheckBox* active = w->findChild<QCheckBox*>("chkIsActive");
        active->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), active);
        // Return on the checkbox moves the focus to the start date. It does not toggle the box,
        // which is still ticked afterwards.
        QTest::keyClick(active, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), box("txtStartDate"));
        QCoreApplication::processEvents(); // the box has selected its text
        // The date is typed into whichever widget has the focus, which proves the focus landed in
        // the start date.
        QTest::keyClicks(QApplication::focusWidget(), "03/04/2026");
        QCOMPARE(box("txtStartDate")->text(), QString("03/04/2026"));
        QVERIFY(active->isChecked());
        press("save");
        QCOMPARE(rows("Projects", " WHERE Description = 'Help Desk' AND StartDate IS NOT NULL"), 1);
    }

    // The start date as it is left: read month first, or refused with a notice and the focus back.
    void productStartDate_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("refused");
        // Month first: 1/2/2003 is shown as 01/02/2003, January 2.
        QTest::newRow("month first") << "1/2/2003"
                                     << "01/02/2003" << false;
        // A two-digit year is read as 2003.
        QTest::newRow("two-digit year") << "1/2/03"
                                        << "01/02/2003" << false;
        QTest::newRow("no month 13") << "13/45/2003"
                                     << "" << true;
        // 2024 has no 30 February, so the text is refused even though each number is in range.
        QTest::newRow("no 30 February") << "2/30/2024"
                                        << "" << true;
        QTest::newRow("letters") << "abc"
                                 << "" << true;
        // An empty box is accepted without a notice.
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void productStartDate()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(bool, refused);
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmProducts"));
        press("movelast"); // Warehouse Manager, started 02/12/2024
        QCOMPARE(box("txtStartDate")->text(), QString("02/12/2024"));

        // Leaving the box in browse mode changes nothing.
        typeAndLeave(box("txtStartDate"), typed, box("txtDescription"));
        QCOMPARE(box("txtStartDate")->text(), typed);
        QCOMPARE(messageCount(), 0);
        // Moving away and back shows the stored date again, which drops the browse-mode text
        // before Modify.
        press("movefirst");
        press("movelast");

        press("modify");
        // The beep count before leaving, so a refusal must add exactly one beep.
        const int beeps = fx.fakes.feedback->beeps;
        typeAndLeave(box("txtStartDate"), typed, box("txtComments"));
        // A valid date is shown in MM/dd/yyyy; a refused one empties the box.
        QCOMPARE(box("txtStartDate")->text(), shown);
        // A refusal shows an OK-only exclamation notice titled Product Maintenance and puts the
        // focus back in the date box.
        if (refused) {
            QCOMPARE(lastMessage(), QString("Invalid Date Format"));
            QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Exclamation));
            QCOMPARE(fx.fakes.messages->shown.last().title, QString("Product Maintenance"));
            QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
            QCOMPARE(QApplication::focusWidget(), box("txtStartDate"));
        } else {
            QCOMPARE(messageCount(), 0);
        }
        // Worked case: "2/30/2024" is refused and empties the box, so the save keeps 2024-02-12.
        // "1/2/03" saves 2003-01-02.
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // An empty box keeps the stored date.
        const QDate stored = shown.isEmpty() ? QDate(2024, 2, 12) : QDate(2003, 1, 2);
        QCOMPARE(box("txtStartDate")->text(), stored.toString("MM/dd/yyyy"));
        // The stored value is the date at midnight.
        QCOMPARE(rows("Projects", " WHERE ID = 2 AND StartDate = ?", {QDateTime(stored, QTime(0, 0))}), 1);
    }

    // A save straight from the date box reads the box first: a text that is no date is refused, not dropped.
    void productSaveFromTheDateBox()
    {
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmProducts"));
        press("modify");
        // The focus stays in the box, with no leave, so only the save can read the text.
        box("txtStartDate")->setFocus(Qt::TabFocusReason);
        box("txtStartDate")->setText("2/30/2024");
        press("save");
        // The save is stopped in Modify, and the focus goes back to the date box.
        QCOMPARE(lastMessage(), QString("Invalid Date Format"));
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(QApplication::focusWidget(), box("txtStartDate"));
        box("txtStartDate")->setText("3/4/2025");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The corrected text 3/4/2025 is stored as March 4 for ID 3, the first product shown.
        QCOMPARE(
            rows("Projects", " WHERE ID = 3 AND StartDate = ?", {QDateTime(QDate(2025, 3, 4), QTime(0, 0))}),
            1);
    }

    // Print names the product shown for the reports; the Help menu's web items open their links.
    void productPrintAndLinks()
    {
        createDatabase(MainDb::SQLite);
        // Product 1 becomes ID 12 with blanks around its description. The blanks sort it first,
        // and print passes the name on trimmed.
        gcnDatabase->execute("UPDATE Projects SET ID = 12, Description = '  Order Entry  ' WHERE ID = 1");
        gstrWebsite = "https://desk.example.org/";
        gstrWebsite2 = "www.example.com";
        gstrWebName = gstrWebName2 = "Marvolan";
        QVERIFY(open("frmProducts"));
        QCOMPARE(box("txtID")->text(), QString("12")); // leading blanks sort first
        press("print");
        // Print fills the project number and name the reports read. It also writes a log line
        // naming the window.
        QCOMPARE(glngProjectID, 12L);
        QCOMPARE(gstrProjectName, QString("Order Entry"));
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(log.readAll()).contains("(frmProducts)"));

        // Each web item of the Help menu must be visible, and triggering it starts a process
        // through the fake.
        for (const char* item : {"mnuWeb1", "mnuWeb2"}) {
            QAction* a = form().menuItem(item);
            QVERIFY(a->isVisible());
            a->trigger();
        }
        QCOMPARE(fx.fakes.processes->calls.size(), 2);
        QCOMPARE(fx.fakes.processes->calls.at(0).target, QString("https://desk.example.org/"));
        // The second address is given without a scheme, so only its containment in the target is
        // checked.
        QVERIFY(fx.fakes.processes->calls.at(1).target.contains("www.example.com"));
    }

    // ------------------------------------------------------------------ releases

    // Without a product with a description the window says so and goes back to the main window.
    void releasesWithoutProducts_data()
    {
        // Two ways to have no product with a description: no rows at all, or only empty
        // descriptions.
        QTest::addColumn<QString>("products");
        QTest::newRow("no product") << "DELETE FROM Projects";
        QTest::newRow("only empty descriptions") << "UPDATE Projects SET Description = ''";
    }
    void releasesWithoutProducts()
    {
        QFETCH(QString, products);
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute(products);
        // The result is not checked; the window shows its notice and goes back instead of staying.
        open("frmReleases");
        QCOMPARE(messageCount(), 1);
        QCOMPARE(lastMessage(), QString("Products must be defined before Release information can be added"));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Information));
        QCOMPARE(fx.fakes.messages->shown.last().title, QString("Release Maintenance"));
        QVERIFY(MainMenu::instance()->isVisible());
        // Unloading is not immediate, so the check waits until the window is no longer loaded.
        QTRY_VERIFY(!IsFormLoaded("frmReleases"));
    }

    // Release numbers in the normalised form, on display and on leaving the box, in every mode.
    void releaseNumbersNormalised_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        // The major part is kept, the minor part is padded to two digits and the third part to
        // four. 10.5.20 becomes 10.05.0020, and a missing part counts as zero.
        QTest::newRow("1.0.1") << "1.0.1"
                               << "1.00.0001";
        QTest::newRow("2") << "2"
                           << "2.00.0000";
        QTest::newRow("1.2") << "1.2"
                             << "1.02.0000";
        QTest::newRow("10.5.20") << "10.5.20"
                                 << "10.05.0020";
        QTest::newRow("empty") << ""
                               << "";
        // No version: never padded (and then cut by the box), refused while a release is edited.
        QTest::newRow("a name") << "O'Brien"
                                << "";
        QTest::newRow("four parts") << "1.2.3.4"
                                    << "";
    }
    void releaseNumbersNormalised()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // A row whose typed text is not empty but whose expected display is empty is one the box
        // refuses.
        const bool refused = !typed.isEmpty() && shown.isEmpty();
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmReleases"));
        // The last release is Warehouse Manager's, stored as 1.0.1.
        press("movelast");
        // Stored as 1.0.1, shown normalised; the stored text stays until the row is saved.
        QCOMPARE(box("txtRelease")->text(), QString("1.00.0001"));
        QCOMPARE(rows("Releases", " WHERE [Release] = '1.0.1'"), 1);
        // In browse mode a valid number is shown normalised and a refused one stays as typed.
        // Neither marks a change or shows a notice.
        typeAndLeave(box("txtRelease"), typed, box("txtComments"));
        QCOMPARE(box("txtRelease")->text(), refused ? typed : shown);
        QVERIFY(!gblnDataChanged);
        QCOMPARE(messageCount(), 0);

        // New puts the focus in the product list with nothing chosen.
        press("new");
        QCOMPARE(QApplication::focusWidget(), list());
        QCOMPARE(list()->currentIndex(), -1);
        typeAndLeave(box("txtRelease"), typed, box("txtReleaseDate"));
        if (!refused) {
            QCOMPARE(box("txtRelease")->text(), shown);
            QCOMPARE(messageCount(), 0);
            return;
        }
        QCOMPARE(box("txtRelease")->text(), typed);
        QCOMPARE(lastMessage(), QString("The Release Number must be a version number (e.g., 1.0.1)"));
        QCOMPARE(QApplication::focusWidget(), box("txtRelease"));
        // Saved from the box: refused the same way, nothing stored.
        list()->setCurrentIndex(0);
        box("txtReleaseDate")->setText("01/02/2026");
        const int before = messageCount();
        press("save");
        QCOMPARE(messageCount(), before + 1);
        QCOMPARE(lastMessage(), QString("The Release Number must be a version number (e.g., 1.0.1)"));
        QCOMPARE(mode(), short(RecordMode::New));
        // Still three releases, so the refused save stored nothing.
        QCOMPARE(rows("Releases"), 3);
    }

    // The date is read silently as it is left; a save from either box applies that rule first, so the
    // release number is stored normalised and a text that is no date is refused as a missing date.
    void releaseDatesAndSaveFromTheBox_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("month first") << "1/2/2003"
                                     << "01/02/2003";
        QTest::newRow("two-digit year") << "1/2/03"
                                        << "01/02/2003";
        QTest::newRow("no month 13") << "13/45/2003"
                                     << "";
        QTest::newRow("no 30 February") << "2/30/2024"
                                        << "";
    }
    void releaseDatesAndSaveFromTheBox()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmReleases"));
        // Modify puts the focus in the date box, the first control it unlocks.
        press("modify");
        QCOMPARE(QApplication::focusWidget(), box("txtReleaseDate"));
        // Leaving the date box is silent: a valid date is shown normalised, an invalid one empties
        // the box, and no notice is shown.
        typeAndLeave(box("txtReleaseDate"), typed, box("txtComments"));
        QCOMPARE(box("txtReleaseDate")->text(), shown);
        QCOMPARE(messageCount(), 0);
        // Yes is queued for any question Cancel asks about the edit.
        answer(Mb::Yes);
        press("cancel");

        press("new");
        list()->setCurrentIndex(list()->findText("Order Entry"));
        QVERIFY(!gblnDataChanged); // choosing a product marks nothing
        // Typing a number marks the change, where choosing the product did not.
        box("txtRelease")->setText("4.1");
        QVERIFY(gblnDataChanged);
        // The date is typed with the focus left in its box, so Save must read it first.
        box("txtReleaseDate")->setFocus(Qt::TabFocusReason);
        box("txtReleaseDate")->setText(typed);
        press("save");
        // A refused date counts as a missing date. The number was already normalised, 4.1 to
        // 4.01.0000, and nothing was stored.
        if (shown.isEmpty()) {
            QCOMPARE(lastMessage(), QString("Release Date is a required field"));
            QCOMPARE(mode(), short(RecordMode::New));
            QCOMPARE(box("txtRelease")->text(), QString("4.01.0000"));
            QCOMPARE(rows("Releases"), 3);
            return;
        }
        QCOMPARE(mode(), short(RecordMode::Browse));
        // Stored with the number normalised and the date at midnight of January 2, 2003.
        QCOMPARE(rows("Releases", " WHERE Project = 1 AND [Release] = '4.01.0000' AND ReleaseDate = ?",
                      {QDateTime(QDate(2003, 1, 2), QTime(0, 0))}),
                 1);
        // The first row in the window's order is shown again.
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        // The count takes in the new release: 3 + 1.
        QCOMPARE(glngRecordCount[0], 4);
    }

    // A release that exists already is refused with its notice; the entries stay for a correction.
    void releaseThatExists_data() { TestDatabase::addEngineData(); }
    void releaseThatExists()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        QVERIFY(open("frmReleases"));
        press("movenext");
        press("new");
        list()->setCurrentIndex(list()->findText("Order Entry"));
        // "3.2" normalises to 3.02.0000, which Order Entry already has.
        box("txtRelease")->setText("3.2");
        box("txtReleaseDate")->setText("05/06/2026");
        box("txtComments")->setText("again");
        // Save starts from the number box, so the box's own handling runs before the duplicate
        // check.
        box("txtRelease")->setFocus(Qt::TabFocusReason);
        press("save");
        QCOMPARE(lastMessage(), QString("A record for this release already exists.  Update canceled"));
        QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Exclamation));
        QCOMPARE(mode(), short(RecordMode::New));
        QCOMPARE(box("txtComments")->text(), QString("again"));
        // The entries stay, and Save stays enabled for a correction.
        QVERIFY(form().toolbarButton("save")->isEnabled());
        QCOMPARE(rows("Releases"), 3);

        // 3.3 normalises to 3.03.0000, a new number, so this save goes through.
        box("txtRelease")->setText("3.3");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(rows("Releases", " WHERE Project = 1 AND [Release] = '3.03.0000' AND Comments = 'again'"),
                 1);

        // Refused again, then Cancel: back to the row shown before New without a further error.
        press("movenext");
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));
        press("new");
        list()->setCurrentIndex(list()->findText("Order Entry"));
        box("txtRelease")->setText("3.3");
        box("txtReleaseDate")->setText("05/06/2026");
        press("save");
        QCOMPARE(lastMessage(), QString("A record for this release already exists.  Update canceled"));
        // Yes answers Cancel's question, and the window goes back to 3.02.0000, the row shown
        // before New.
        answer(Mb::Yes);
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));
        QCOMPARE(rows("Releases"), 4);
    }

    // Another copy deletes the release, or gives it another number, between this save's commit and the
    // window's reading of its rows: the save is told stored and the stored releases are shown; the program
    // stays up.
    void releaseGoneBeforeItsSaveIsReadBack_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("other");
        for (const char* other : {"deleted", "renumbered"}) {
            QTest::addRow("sqlite, %s", other) << int(MainDb::SQLite) << QString(other);
            QTest::addRow("mariadb, %s", other) << int(MainDb::MariaDB) << QString(other);
        }
    }
    void releaseGoneBeforeItsSaveIsReadBack()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QString, other);
        createDatabase(engine);
        QVERIFY(open("frmReleases"));
        press("movenext");
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));
        press("modify");
        box("txtComments")->setText("mine");
        DbConnectionPtr second = DbConnection::open(db.connectString());
        bool running = false;
        bool ran = false;
        // Runs the other copy's statement once, on the first busy-off after a busy-on. For
        // example, onBusy(true) sets running; the next onBusy(false) runs the statement and sets
        // ran; every later call returns at once.
        fx.fakes.feedback->onBusy = [&](bool busy) {
            if (busy || !running || ran) {
                running = running || busy;
                return;
            }
            ran = true;
            second->execute(other == "deleted"
                                ? "DELETE FROM Releases WHERE Project = 1 AND [Release] = '3.02.0000'"
                                : "UPDATE Releases SET [Release] = '3.09.0000' WHERE Project = 1 AND "
                                  "[Release] = '3.02.0000'");
        };
        // An ended program arrives as ProgramEnded; it is turned into a failure quoting the last
        // notice.
        try {
            press("save");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + lastMessage()));
        }
        // The hook is cleared so later busy changes run nothing.
        fx.fakes.feedback->onBusy = nullptr;
        QVERIFY(ran);
        // The fake terminator recorded no end, so the program is still up.
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        QVERIFY2(lastMessage().contains("Your changes were stored") &&
                     lastMessage().contains("could not be found again"),
                 qPrintable(lastMessage()));
        QCOMPARE(mode(), short(RecordMode::Browse));
        // Deleted leaves two releases and no edit. Renumbered keeps three, and this copy's
        // comments are on the renumbered row.
        QCOMPARE(rows("Releases"), other == "deleted" ? 2 : 3);
        QCOMPARE(rows("Releases", " WHERE Comments = 'mine'"), other == "deleted" ? 0 : 1);
        // The stored releases are shown, and move as ever.
        QCOMPARE(glngRecordCount[0], rows("Releases"));
        // Moves still work after the refreshed read, in Browse.
        press("movelast");
        QCOMPARE(mode(), short(RecordMode::Browse));
        second->close();
    }

    // Modify writes the date and comments of the row shown; a release whose product is gone shows no
    // product and keeps its product number.
    void releaseModifyAndLostProduct_data() { TestDatabase::addEngineData(); }
    void releaseModifyAndLostProduct()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // Project 7 has no product, so the list shows none and the stored "0.9" appears as
        // 0.09.0000. In this order it is the last row.
        release(7, "0.9", QDateTime(QDate(2020, 1, 1), QTime(0, 0)), "orphan");
        QVERIFY(open("frmReleases"));
        press("movelast");
        QCOMPARE(box("txtRelease")->text(), QString("0.09.0000"));
        QCOMPARE(list()->currentIndex(), -1);
        QCOMPARE(mode(), short(RecordMode::Browse));
        press("modify");
        box("txtComments")->setText("still here");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The save keeps project 7, writes the number normalised as 0.09.0000 and stores the new
        // comments.
        QCOMPARE(
            rows("Releases", " WHERE Project = 7 AND [Release] = '0.09.0000' AND Comments = 'still here'"),
            1);
        QCOMPARE(box("txtComments")->text(), QString("still here"));
        QCOMPARE(box("txtRelease")->text(), QString("0.09.0000"));

        // Print with no product chosen names none.
        glngProjectID = 5;
        press("print");
        QCOMPARE(glngProjectID, 0L);
        // The first release is Order Entry's, so print names product 1.
        press("movefirst");
        press("print");
        QCOMPARE(glngProjectID, 1L);
        QCOMPARE(gstrProjectName, QString("Order Entry"));
    }

    // Delete asks first; the release after the deleted one is shown (the first, the middle), the one before
    // after the last.
    void releaseDelete_data() { TestDatabase::addEngineData(); }
    void releaseDelete()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // 2.00.0000 sorts first among Order Entry's releases, so it is the first row shown.
        release(1, "2.00.0000", QDateTime(QDate(2024, 12, 2), QTime(0, 0)));
        QVERIFY(open("frmReleases"));
        QCOMPARE(box("txtRelease")->text(), QString("2.00.0000"));
        answer(Mb::Yes);
        // Deleting the first row shows the next, 3.01.0000, and the count drops to 3.
        press("delete");
        QCOMPARE(rows("Releases"), 3);
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        QCOMPARE(glngRecordCount[0], 3);

        press("movenext");
        // No keeps the row, and the last notice is the question itself.
        answer(Mb::No);
        press("delete");
        QCOMPARE(lastMessage(), QString("Are you sure you want to delete this record?"));
        QCOMPARE(rows("Releases"), 3);
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));

        answer(Mb::Yes);
        // Deleting the middle row 3.02.0000 shows the next, Warehouse Manager's 1.00.0001.
        press("delete");
        QCOMPARE(rows("Releases", " WHERE [Release] = '3.02.0000'"), 0);
        QCOMPARE(box("txtRelease")->text(), QString("1.00.0001"));
        QCOMPARE(glngRecordCount[0], 2);
        answer(Mb::Yes);
        // Deleting the last row shows the one before, 3.01.0000. One more delete empties the
        // table, and the window goes to NoRecords with an empty box.
        press("delete");
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        answer(Mb::Yes);
        press("delete");
        QCOMPARE(rows("Releases"), 0);
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(box("txtRelease")->text(), QString());
    }

    // Two copies on one release: the other copy changes one column after this one showed the row (in a
    // way the column's order may take for no change), this copy edits another. The save is refused as
    // changed by another user and shows what is stored with this copy's edit kept; saving again keeps
    // both. A date never touched keeps its stored time of day.
    void releaseAnotherCopysChangeIsNeverUndone_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("theirSql"); // empty: no other copy
        QTest::addColumn<QVariant>("theirs");
        QTest::addColumn<QString>("myBox");
        QTest::addColumn<QString>("mine");
        // Their date carries a time of day, which the saved row must keep.
        const QDateTime later(QDate(2025, 3, 15), QTime(13, 45));
        const QString comments =
            "UPDATE Releases SET Comments = ? WHERE Project = 1 AND [Release] = '3.01.0000'";
        const QString date =
            "UPDATE Releases SET ReleaseDate = ? WHERE Project = 1 AND [Release] = '3.01.0000'";
        for (const int engine : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* name = engine == MainDb::SQLite ? "sqlite" : "mariadb";
            // Each engine gets a row for their comments, their letter case and their trailing
            // blank against this copy's date. It also gets their date against this copy's
            // comments, and a row with no other copy.
            QTest::addRow("%s their comments, my date", name)
                << engine << comments << QVariant("Summer") << "txtReleaseDate"
                << "04/01/2025";
            QTest::addRow("%s their letter case, my date", name)
                << engine << comments << QVariant("SPRING") << "txtReleaseDate"
                << "04/01/2025";
            QTest::addRow("%s their trailing blank, my date", name)
                << engine << comments << QVariant("Spring ") << "txtReleaseDate"
                << "04/01/2025";
            QTest::addRow("%s their date, my comments", name)
                << engine << date << QVariant(later) << "txtComments"
                << "Mine";
            QTest::addRow("%s alone, my comments", name) << engine << QString() << QVariant() << "txtComments"
                                                         << "Mine";
        }
    }
    void releaseAnotherCopysChangeIsNeverUndone()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QString, theirSql);
        QFETCH(QVariant, theirs);
        QFETCH(QString, myBox);
        QFETCH(QString, mine);
        createDatabase(engine);
        // The stored date gets a time of day before the window reads it, so writing the date back
        // from the box would lose 10:30.
        const QDateTime read(QDate(2025, 3, 14), QTime(10, 30));
        gcnDatabase->execute(
            "UPDATE Releases SET ReleaseDate = ? WHERE Project = 1 AND [Release] = '3.01.0000'", {read});
        QVERIFY(open("frmReleases"));
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        press("modify");
        box(myBox)->setText(mine);
        const int before = messageCount();
        if (!theirSql.isEmpty()) {
            DbConnectionPtr other = DbConnection::open(db.connectString());
            other->execute(theirSql, {theirs});
            other->close();
            // With another copy's change in place, the first save is refused with one notice, and
            // the window stays in Modify.
            w->cmdSave();
            QCOMPARE(messageCount(), before + 1);
            QVERIFY2(lastMessage().startsWith("This Data has changed since you first found it.\r"),
                     qPrintable(lastMessage()));
            QVERIFY2(!lastMessage().contains("both changed"), qPrintable(lastMessage()));
            QCOMPARE(mode(), short(RecordMode::Modify));
            QCOMPARE(box(myBox)->text(), mine);
            // Their value is shown: a text goes to the comments box, a date to the date box as
            // date only.
            if (theirs.typeId() == QMetaType::QString)
                QCOMPARE(box("txtComments")->text(), theirs.toString());
            else
                QCOMPARE(box("txtReleaseDate")->text(), QString("03/15/2025"));
        }
        // The second save goes through. With no other copy, the first save is this one and shows
        // no notice.
        w->cmdSave();
        QCOMPARE(messageCount(), before + (theirSql.isEmpty() ? 0 : 1));
        QCOMPARE(mode(), short(RecordMode::Browse));
        const QString where = " FROM Releases WHERE Project = 1 AND [Release] = '3.01.0000'";
        const QVariant comments = gcnDatabase->scalar("SELECT Comments" + where);
        const QVariant stored = gcnDatabase->scalar("SELECT ReleaseDate" + where);
        const QDateTime date = stored.typeId() == QMetaType::QDateTime ? stored.toDateTime()
                                                                       : DateText::parse(stored.toString());
        // Worked case: "alone" stores Mine with the date still 2025-03-14 10:30. "their date"
        // keeps 2025-03-15 13:45. With my date, their comments stay and the date is 2025-04-01 at
        // midnight.
        if (myBox == "txtComments") {
            QCOMPARE(comments.toString(), mine);
            QCOMPARE(date, theirSql.isEmpty() ? read : theirs.toDateTime());
        } else {
            QCOMPARE(comments.toString(), theirs.toString());
            QCOMPARE(date, QDateTime(QDate(2025, 4, 1), QTime(0, 0)));
        }
        QCOMPARE(rows("Releases"), 3);
    }

    // A release another copy changed while this one shows it: Delete deletes nothing, shows what is stored
    // and asks again; declined, the release stays; asked again later, it goes.
    void releaseDeleteAfterAnotherCopysChange_data() { TestDatabase::addEngineData(); }
    void releaseDeleteAfterAnotherCopysChange()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        QVERIFY(open("frmReleases"));
        QCOMPARE(box("txtComments")->text(), QString("Spring"));
        DbConnectionPtr other = DbConnection::open(db.connectString());
        // The other copy adds only a trailing blank, a change a comparison by the column's
        // collation may not see.
        other->execute(
            "UPDATE Releases SET Comments = 'Spring ' WHERE Project = 1 AND [Release] = '3.01.0000'");
        other->close();
        // Two answers are queued for the delete: Yes to the first question, No to the one asked
        // again after the stored row is shown.
        answer(Mb::Yes);
        answer(Mb::No);
        press("delete");
        QVERIFY2(lastMessage().startsWith(
                     "This record has been changed by another user since you first found it."),
                 qPrintable(lastMessage()));
        // Nothing is deleted, and the window now shows the stored comments with their trailing
        // blank.
        QCOMPARE(rows("Releases"), 3);
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        QCOMPARE(box("txtComments")->text(), QString("Spring "));

        // Asked again with Yes, the release goes, and the next one, 3.02.0000, is shown.
        answer(Mb::Yes);
        press("delete");
        QCOMPARE(lastMessage(), QString("Are you sure you want to delete this record?"));
        QCOMPARE(rows("Releases"), 2);
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));
    }

    // A release another copy deleted while this one shows it: Delete says so, the program goes on, and the
    // release after it is shown.
    void releaseAnotherCopyDeleted_data() { TestDatabase::addEngineData(); }
    void releaseAnotherCopyDeleted()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        QVERIFY(open("frmReleases"));
        QCOMPARE(box("txtRelease")->text(), QString("3.01.0000"));
        DbConnectionPtr other = DbConnection::open(db.connectString());
        other->execute("DELETE FROM Releases WHERE Project = 1 AND [Release] = '3.01.0000'");
        // Yes to the delete question. The other copy's delete is already done, so the row is
        // missing by then.
        answer(Mb::Yes);
        try {
            press("delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + lastMessage()));
        }
        QCOMPARE(lastMessage(), QString("This record has already been deleted by another user."));
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The release after the missing one is shown, and the count is 2.
        QCOMPARE(box("txtRelease")->text(), QString("3.02.0000"));
        QCOMPARE(glngRecordCount[0], 2);
        other->close();
    }

    // ------------------------------------------------------------------ contacts

    // What a contact shows: Null e-mail as empty, the option pair, the state as stored, the products held.
    void contactsShowAndSave_data() { TestDatabase::addEngineData(); }
    void contactsShowAndSave()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        QVERIFY(open("frmContacts"));
        // Acme Tools sorts before Harbor Foods, so contact 250 is shown first.
        QCOMPARE(box("txtCompanyName")->text(), QString("Acme Tools"));
        QCOMPARE(box("txtEmail")->text(), QString());
        QCOMPARE(box("txtState")->text(), QString("wa"));
        // IsCustomer 0 checks the second option.
        QVERIFY(w->findChild<QRadioButton*>("optReqType_1")->isChecked());
        // Two products held (a licence of a missing product adds nothing), by description, the first chosen.
        QCOMPARE(list()->count(), 2);
        QCOMPARE(list()->itemText(0), QString("Accounting Suite"));
        QCOMPARE(list()->itemText(1), QString("Warehouse Manager"));
        QCOMPARE(list()->currentIndex(), 0);
        QVERIFY(list()->isVisible());
        QVERIFY(w->findChild<QTableWidget*>("grdLicense")->isVisible());
        QVERIFY(w->findChild<QLabel*>("lblProduct")->isVisible());

        press("modify");
        // Modify puts the focus in the company name.
        QCOMPARE(QApplication::focusWidget(), box("txtCompanyName"));
        // Leaving the state box upper-cases it.
        typeAndLeave(box("txtState"), "wa", box("txtZIP"));
        QCOMPARE(box("txtState")->text(), QString("WA"));
        press("save");
        // The e-mail left untouched is written back as read: Null, not empty text.
        QCOMPARE(
            rows("Contacts", " WHERE CustomerID = 250 AND State = 'WA' AND Email IS NULL AND IsCustomer = 0"),
            1);

        // Contact without licences: no list, no grid; the label stays.
        press("movenext");
        QCOMPARE(box("txtCompanyName")->text(), QString("Harbor Foods"));
        // Harbor Foods is a customer, so the first option is checked.
        QVERIFY(w->findChild<QRadioButton*>("optReqType_0")->isChecked());
        QVERIFY(!list()->isVisible());
        QVERIFY(!w->findChild<QTableWidget*>("grdLicense")->isVisible());
        QVERIFY(w->findChild<QLabel*>("lblProduct")->isVisible());
    }

    // Every box and the option pair mark a change, so an edit of any of them can be saved.
    void contactEditsMarkAChange_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");
        // The same text goes into every text box under test, and the saved column must hold it.
        QTest::newRow("city") << "txtCity"
                              << "City"
                              << "Eugene";
        QTest::newRow("ZIP") << "txtZIP"
                             << "ZIP"
                             << "Eugene";
        QTest::newRow("phone") << "txtPhone"
                               << "Phone"
                               << "Eugene";
        QTest::newRow("second address line") << "txtAddress_1"
                                             << "Address2"
                                             << "Eugene";
        // Contact 250 stores 0, so choosing the first option is a change, and it is saved as -1.
        QTest::newRow("option pair") << "optReqType_0"
                                     << "IsCustomer"
                                     << "-1";
    }
    void contactEditsMarkAChange()
    {
        QFETCH(QString, control);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        createDatabase(MainDb::SQLite);
        QVERIFY(open("frmContacts"));
        press("modify");
        // Modify by itself marks nothing.
        QVERIFY(!gblnDataChanged);
        // An option is checked; any other control is treated as a text box.
        if (auto* option = w->findChild<QRadioButton*>(control))
            option->setChecked(true);
        else
            box(control)->setText(stored);
        QVERIFY(gblnDataChanged);
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The column is read back as text and compared with the expected stored value.
        QCOMPARE(gcnDatabase->scalar("SELECT " + column + " FROM Contacts WHERE CustomerID = 250").toString(),
                 stored);
    }

    // A new contact's number is the largest plus one (100 for the first); the first contact is shown.
    void contactNumbers_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::addColumn<int>("number");
        // 250 + 1 = 251. An empty table starts at 100.
        QTest::newRow("after 250") << false << 251;
        QTest::newRow("first") << true << 100;
    }
    void contactNumbers()
    {
        QFETCH(bool, empty);
        QFETCH(int, number);
        createDatabase(MainDb::SQLite);
        if (empty)
            gcnDatabase->execute("DELETE FROM Contacts");
        QVERIFY(open("frmContacts"));
        if (empty) {
            // An empty table opens in NoRecords with the product list hidden.
            QCOMPARE(mode(), short(RecordMode::NoRecords));
            QVERIFY(!list()->isVisible());
        }
        const int count = glngRecordCount[0];
        press("new");
        box("txtCompanyName")->setText("Zenith");
        box("txtLastName")->setText("O'Brien");
        // An apostrophe and a non-ASCII letter, both stored exactly as typed.
        box("txtFirstName")->setText("Åsa");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The untouched e-mail of a new contact is stored as empty text, not NULL. With no option
        // chosen, IsCustomer is stored as 0.
        QCOMPARE(rows("Contacts",
                      " WHERE CustomerID = ? AND LastName = ? AND FirstName = ? AND Email = '' "
                      "AND IsCustomer = 0",
                      {number, "O'Brien", QString("Åsa")}),
                 1);
        QCOMPARE(glngRecordCount[0], count + 1);
        // Without other contacts the new one is the only row. Otherwise Acme Tools is still first.
        QCOMPARE(box("txtCompanyName")->text(), QString(empty ? "Zenith" : "Acme Tools"));
    }

    // A contact whose number is Null (a table laid out with another key) holds no products.
    void contactWithoutNumber()
    {
        createDatabase(MainDb::SQLite);
        // The table is rebuilt with its own ID key, so CustomerID can be NULL.
        gcnDatabase->execute("DROP TABLE Contacts");
        gcnDatabase->execute("CREATE TABLE Contacts (ID INTEGER NOT NULL PRIMARY KEY, CustomerID INTEGER, "
                             "CompanyName TEXT, LastName TEXT, FirstName TEXT, Address1 TEXT, Address2 TEXT, "
                             "City TEXT, State TEXT, ZIP TEXT, Phone TEXT, Email TEXT, IsCustomer INTEGER)");
        gcnDatabase->execute("INSERT INTO Contacts (ID, CustomerID, CompanyName, LastName, FirstName) "
                             "VALUES (1, NULL, 'Nobody Inc', 'Null', 'Ned')");
        // A licence for customer 0. A NULL number read as 0 would list product 1; the empty list
        // shows it is not.
        gcnDatabase->execute("INSERT INTO Licenses (CustomerID, ProductID) VALUES (0, 1)");
        QVERIFY(open("frmContacts"));
        QCOMPARE(box("txtCompanyName")->text(), QString("Nobody Inc"));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(list()->count(), 0);
        QVERIFY(!list()->isVisible());
        QVERIFY(!w->findChild<QTableWidget*>("grdLicense")->isVisible());
        // A NULL IsCustomer checks the second option.
        QVERIFY(w->findChild<QRadioButton*>("optReqType_1")->isChecked());
    }

    // Under a real display: MARVOLAN_PRODUCT_WINDOW_SHOTS=<folder> keeps a picture of each window, the
    // release window on a found release.
    void screenshots()
    {
        // The folder comes from the environment; without it the test is skipped.
        const QString dir = qEnvironmentVariable("MARVOLAN_PRODUCT_WINDOW_SHOTS");
        if (dir.isEmpty())
            QSKIP("no screenshots asked for");
        createDatabase(MainDb::SQLite);
        for (const char* window : {"frmProducts", "frmReleases", "frmContacts"}) {
            QVERIFY(open(window));
            if (QString(window) == "frmReleases") { // on a found release
                searchFor(this, "Warehouse", 0);
                press("search");
                QCOMPARE(box("txtRelease")->text(), QString("1.00.0001"));
            }
            // Each window's picture is saved under its own name in that folder.
            QVERIFY(w->grab().save(dir + "/" + window + ".png"));
            // Yes answers any question on closing. The wait until w is null keeps the next open
            // from finding the closed window.
            answer(Mb::Yes);
            w->close();
            QTRY_VERIFY(w.isNull());
        }
    }
};

// Runs the test class as a GUI test.
MARVOLAN_TEST_GUI_MAIN(TestProductWindowsUi)
#include "test_product_windows_ui.moc"
