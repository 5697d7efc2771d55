// The special numbers, purchase orders and employees windows offscreen over real main databases (SQLite
// and the MariaDB server), opened from the main window: their field rules, lists, number boxes and saves.

#include "common/AppGlobals.h"
#include "common/ColorRef.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "maintenance/MaintenanceWindowDriver.h"
#include "maintenance/OpenFromMain.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

// Drives the special numbers, purchase orders and employees windows, each opened from the main
// window's menu, over a fresh database of the engine each test asks for. Every slot calls
// createDatabase, which seeds a fixed set of rows; init has already set up the fixture, and
// cleanup unloads the windows, drops the database and tears the fixture down, in that order. open
// stores the window in w, and the driver's helpers such as press, box, mode and answer work on it.
// Tests check the stored rows through gcnDatabase and check the faked message boxes and feedback
// held in fx. takenEmployeeNumber starts this same binary again as a second process, running
// copyAddsEmployees against the same database.
class TestReferenceWindowsUi : public QObject, public MaintenanceWindowDriver
{
    Q_OBJECT

    TestFixture fx;
    // Creates the main database for the engine the test picked; cleanup drops it.
    MainDb db;

    RecordWindow* open(const QString& window)
    {
        // Maps each window's name to the main menu command that opens it; with QHash::value, a
        // name missing from the table gives an empty command.
        static const QHash<QString, QString> commands = {
            {"frmSpecial", "mnuSpecial"}, {"frmPOs", "mnuPOs"}, {"frmEmployees", "mnuEmployees"}};
        // Every open replaces w, so the helpers always act on the window opened last.
        w = openFromMain(window, commands.value(window));
        return w;
    }
    // Finds the combo box by object name among w's children.
    QComboBox* list(const QString& name) { return w->findChild<QComboBox*>(name); }
    QVariant scalar(const QString& sql) { return gcnDatabase->scalar(sql); }
    void choose(const QString& name, const QString& text)
    {
        QComboBox* c = list(name);
        // findText returns -1 for text that is not in the list, and setCurrentIndex(-1) clears the
        // choice, so a misspelt entry leaves nothing chosen.
        c->setCurrentIndex(c->findText(text));
    }
    QStringList requiredMessages()
    {
        // The callback supplies the text put in each box while the required messages are gathered:
        // "NEW" for the employee number and "7" for every other box.
        return MaintenanceWindowDriver::requiredMessages(
            [](const QString& box) { return box == "txtEmployeeNo" ? "NEW" : "7"; });
    }
    void createDatabase(int engine)
    {
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
        gintUserType = 2;
        // The tests depend on these numbers: order 101 is the largest, so the next order is 102;
        // employee 150 is the largest, so "new" draws 151; department 20 and project 2 are
        // inactive; employee 150 belongs to department 20, which cboDept does not offer.
        const QStringList seed = {
            "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Lab', '400')",
            "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (2, 'Main Office', '200')",
            "INSERT INTO Projects (ID, Description, IsActive) VALUES (1, 'Help Desk', -1)",
            "INSERT INTO Projects (ID, Description, IsActive) VALUES (2, 'Old Site', 0)",
            "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (100, 1, 'PO-1', 40, "
            "12.5)",
            "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (101, 2, 'PO-2', 8, 8)",
            "INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES (10, 'ACCOUNTING', "
            "'Acct', 0)",
            "INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES (20, 'CLOSED', "
            "'Cl', -1)",
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext, UserID, "
            "ComputerName, Email) VALUES (100, 'Adams', 'Ann', 10, 'Clerk', '101', 'aadams', 'PC1', "
            "'a@x.org')",
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo) VALUES (150, 'Baker', "
            "'Bea', 20)",
        };
        // The statements run in order on the connection that db.create and openControl left in
        // gcnDatabase.
        for (const QString& sql : seed)
            gcnDatabase->execute(sql);
    }

public:
    TestReferenceWindowsUi() : MaintenanceWindowDriver(fx) {}

private slots:
    // Only the fixture is prepared here, because the engine for each database comes from the
    // test's data row.
    void init() { fx.setUp(); }
    void cleanup()
    {
        // Windows are unloaded before the database is dropped, and the fixture is torn down last.
        unloadWindows();
        db.drop();
        fx.tearDown();
    }

    // In browse mode a locked list is drawn in the locked colour, as the locked boxes beside it are, and
    // in New the list that New unlocks leaves it.
    void lockedListsShowTheLockedColour_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("name");
        // Each row names a window and the list that is locked in browse mode.
        QTest::newRow("special numbers") << "frmSpecial"
                                         << "cboType";
        QTest::newRow("purchase orders") << "frmPOs"
                                         << "cboProduct";
    }
    void lockedListsShowTheLockedColour()
    {
        QFETCH(QString, window);
        QFETCH(QString, name);
        // A colour check does not depend on the engine, so SQLite is enough.
        createDatabase(MainDb::SQLite);
        open(window);
        // Inside the frame, above the text.
        const auto field = [this, &name] {
            // Grabs the combo box and samples one pixel a third of the way across and 3 pixels
            // down; for a list 150 pixels wide that is (50, 3), inside the frame and above the
            // text.
            const QImage shot = list(name)->grab().toImage();
            return shot.pixelColor(shot.width() / 3, 3);
        };
        QCOMPARE(field(), ColorRef::toColor(glngLockedColor));
        // New unlocks this list, so its colour must no longer be the locked one.
        press("new");
        QVERIFY(field() != ColorRef::toColor(glngLockedColor));
    }

    // New and Modify unlock exactly the window's controls, and Save asks for exactly its required ones.
    void rulesUnlockAndRequire_data() { addWindowEngineRows({"frmSpecial", "frmPOs", "frmEmployees"}); }
    void rulesUnlockAndRequire()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // For each window the lists are: the controls open in New, the controls open in Modify,
        // the required messages of a save in New, and those of a save in Modify. The employee
        // number is open only in New, which fits employeeSaves, where Modify never changes the
        // number.
        static const QHash<QString, FieldRules> rules = {
            {"frmSpecial",
             {{"cboType", "txtName", "txtPhone"},
              {"txtPhone"},
              {"Please select a Type of Number", "Name or Location is a required field",
               "Phone or FAX Number is a required field"},
              {"Phone or FAX Number is a required field"}}},
            {"frmPOs",
             {{"cboProduct", "txtPONumber", "txtHours", "txtRemainingHours"},
              {"txtHours", "txtRemainingHours"},
              {"Please select a Product Name", "Purchase Order Number is a required field",
               "Project Hours Remaining is a required field"},
              {"Project Hours Remaining is a required field"}}},
            {"frmEmployees",
             {{"txtEmployeeNo", "txtLastName", "txtFirstName", "cboDept", "txtTitle", "txtPhone", "txtUserID",
               "txtComputerName", "txtEmail", "chkTerminated"},
              {"txtLastName", "txtFirstName", "cboDept", "txtTitle", "txtPhone", "txtUserID",
               "txtComputerName", "txtEmail", "chkTerminated"},
              {"An Employee Number is required.\r\nEnter 'NEW' to automatically generate an Employee Number",
               "Last Name is a required field", "First Name is a required field"},
              {"Last Name is a required field", "First Name is a required field"}}},
        };
        open(window);
        QCOMPARE(mode(), short(RecordMode::Browse));
        // checkFieldRules gets one callback that reads the editable controls and another that
        // collects the required messages.
        checkFieldRules(
            rules.value(window), [this] { return editable(); }, [this] { return requiredMessages(); });
    }

    // Name and number as typed; no kind chosen writes none (a new row) or keeps the stored one (a change).
    void specialNumbersStoreWhatIsTyped_data() { addWindowEngineRows({"frmSpecial"}); }
    void specialNumbersStoreWhatIsTyped()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open("frmSpecial");
        // In browse mode the list shows the first row's kind; seeded type 1 reads as "Emergency".
        QCOMPARE(list("cboType")->currentText(), QString("Emergency"));
        press("new");
        // New puts the focus on the kind list.
        QCOMPARE(QApplication::focusWidget(), list("cboType"));
        choose("cboType", "Fax");
        // Choosing an entry in the list alone marks the data as changed.
        QVERIFY(gblnDataChanged);
        // Leading and trailing blanks in the name and number are stored as typed, as the query
        // below shows.
        box("txtName")->setText("  Front Desk  ");
        box("txtPhone")->setText(" 555-0100 ");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtName")->text(), QString("Lab")); // the first row, not the new one
        // The two seeded rows plus the new one.
        QCOMPARE(glngRecordCount[0], 3);
        // "Fax" is stored as Type 4.
        QCOMPARE(scalar("SELECT COUNT(*) FROM SpecialNumbers WHERE Name = '  Front Desk  ' AND "
                        "Ext = ' 555-0100 ' AND Type = 4")
                     .toInt(),
                 1);
        // The seeded row has no update date; the new row shows today's date as MM/dd/yyyy.
        QCOMPARE(box("txtDateofLastUpdate")->text(), QString());
        press("movelast");
        QCOMPARE(box("txtName")->text(), QString("  Front Desk  "));
        QCOMPARE(box("txtDateofLastUpdate")->text(), clockService().now().date().toString("MM/dd/yyyy"));

        // A row of a kind the list lacks shows no kind; a change keeps its stored kind.
        gcnDatabase->execute("UPDATE SpecialNumbers SET Type = 99 WHERE Name = 'Lab'");
        press("movelast");
        // Moving away and back reads the changed row again.
        press("movefirst");
        QCOMPARE(list("cboType")->currentIndex(), -1);
        press("modify");
        // Modify opens only the phone box, so the focus goes there.
        QCOMPARE(QApplication::focusWidget(), box("txtPhone"));
        box("txtPhone")->setText("401");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtName")->text(), QString("Lab")); // back to the changed row
        // The kind the list could not show is written back unchanged.
        QCOMPARE(scalar("SELECT Type FROM SpecialNumbers WHERE Name = 'Lab' AND Ext = '401'").toInt(), 99);
    }

    // Hours are the number the text begins with; a number no database holds is refused with the entries
    // kept. The first order of an empty table gets 100, the next the largest plus one, also after the
    // largest was deleted.
    void orderHours_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("stored"); // NaN: refused
        // Hours are the number at the start of the text; "abc" and "" store 0.
        QTest::newRow("fraction") << "12.5" << 12.5;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("words after") << "40 hours" << 40.0;
        // A blank inside the digits is skipped, so "1 000" stores 1000.
        QTest::newRow("blank inside") << "1 000" << 1000.0;
        QTest::newRow("negative") << "-3" << -3.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        // 1e400 is past the range of a double, so the row is refused; NaN marks a refusal.
        QTest::newRow("too large") << "1e400" << qQNaN();
    }
    void orderHours()
    {
        QFETCH(QString, typed);
        QFETCH(double, stored);
        createDatabase(MainDb::SQLite);
        // With the table empty the first ID is 100, and the window opens with no records.
        gcnDatabase->execute("DELETE FROM POs");
        open("frmPOs");
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        press("new");
        choose("cboProduct", "Old Site"); // inactive products are offered too
        box("txtPONumber")->setText("PO-9");
        box("txtHours")->setText(typed);
        box("txtRemainingHours")->setText("0.1");
        w->cmdSave();
        // For a refused row the message names the typed text, the window stays in New with the
        // entry kept, and nothing is stored.
        if (qIsNaN(stored)) {
            QCOMPARE(lastMessage(), QString("\"1e400\" is too large a number of hours to be stored."));
            QCOMPARE(mode(), short(RecordMode::New));
            QCOMPARE(box("txtHours")->text(), typed);
            QCOMPARE(scalar("SELECT COUNT(*) FROM POs").toInt(), 0);
            return;
        }
        QCOMPARE(mode(), short(RecordMode::Browse));
        // The first order in an empty table gets 100.
        QCOMPARE(scalar("SELECT ID FROM POs").toInt(), 100);
        QCOMPARE(scalar("SELECT Hours FROM POs").toDouble(), stored);
        // "Old Site" is seeded as project 2.
        QCOMPARE(scalar("SELECT ProjectNo FROM POs").toInt(), 2);
        // What is shown reads back as what is stored: a save without edits keeps it.
        QCOMPARE(box("txtRemainingHours")->text(), QString("0.1"));
        press("modify");
        // A save with no edits must not change the stored values: 0.1 shown reads back as 0.1.
        w->cmdSave();
        QCOMPARE(scalar("SELECT RemainingHours FROM POs").toDouble(), 0.1);
        QCOMPARE(scalar("SELECT Hours FROM POs").toDouble(), stored);
    }

    void orderNumbersFrom100()
    {
        // This test runs only when a MariaDB server is available.
        MARVOLAN_REQUIRE_MARIADB();
        createDatabase(MainDb::MariaDB);
        open("frmPOs");
        // Each order is added with Help Desk, a number and 1 remaining hour; the hours box stays
        // empty.
        auto add = [&](const QString& number) {
            press("new");
            choose("cboProduct", "Help Desk");
            box("txtPONumber")->setText(number);
            box("txtRemainingHours")->setText("1");
            press("save");
            QCOMPARE(mode(), short(RecordMode::Browse));
        };
        add("PO-3");
        // The seeded orders end at 101, so 101 plus 1 gives 102.
        QCOMPARE(scalar("SELECT ID FROM POs WHERE PONumber = 'PO-3'").toInt(), 102);
        gcnDatabase->execute("DELETE FROM POs WHERE ID = 102");
        add("PO-4");
        // After 102 is deleted the largest left is 101 again, so the next order gets 102 once
        // more.
        QCOMPARE(scalar("SELECT ID FROM POs WHERE PONumber = 'PO-4'").toInt(), 102);
        // An order whose product is gone shows none, and a change keeps the stored product.
        gcnDatabase->execute("DELETE FROM Projects WHERE ID = 1");
        // return closes the window; w becomes null once the window is gone, and QTRY_VERIFY
        // handles events until it is.
        press("return");
        QTRY_VERIFY(w.isNull());
        // Reopening the window rebuilds the product list without project 1.
        open("frmPOs");
        QCOMPARE(box("txtPONumber")->text(), QString("PO-1"));
        QCOMPARE(list("cboProduct")->currentIndex(), -1);
        press("modify");
        box("txtRemainingHours")->setText("2");
        press("save");
        // The order keeps project 1 even though the list could not show it.
        QCOMPARE(scalar("SELECT ProjectNo FROM POs WHERE ID = 100").toInt(), 1);
    }

    // The number check runs before the field rules, in New and Modify; fractions round halves to even, and a
    // number outside the 32-bit range is refused as out of range.
    void employeeNumbers_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored"); // 0: refused with the message
        QTest::addColumn<QString>("message");
        const QString required =
            "An Employee Number is required.\r\nEnter 'NEW' to automatically generate an Employee Number";
        const QString range = "The Employee Number is out of range.\r\nEnter a number from -2147483648 to "
                              "2147483647, or 'NEW' to automatically generate an Employee Number";
        // Halves round to even: 12.5 gives 12 and 13.5 gives 14.
        QTest::newRow("fraction rounds") << "12.5" << 12 << QString();
        QTest::newRow("fraction rounds up") << "13.5" << 14 << QString();
        QTest::newRow("empty") << "" << 0 << required;
        QTest::newRow("letters") << "abc" << 0 << required;
        // Zero counts as no number, so it gets the required message.
        QTest::newRow("zero") << "0" << 0 << required;
        QTest::newRow("words after") << "40 hours" << 40 << QString();
        QTest::newRow("blank inside") << "1 000" << 1000 << QString();
        QTest::newRow("negative") << "-3" << -3 << QString();
        QTest::newRow("exponent") << "1e3" << 1000 << QString();
        // 2147483647 is the largest 32-bit signed value; one past it in either direction gets the
        // range message.
        QTest::newRow("largest") << "2147483647" << 2147483647 << QString();
        QTest::newRow("too large") << "1e400" << 0 << range;
        QTest::newRow("past 32 bits") << "2147483648" << 0 << range;
        QTest::newRow("below 32 bits") << "-2147483649" << 0 << range;
        // "NEW" with a trailing blank is not taken as NEW.
        QTest::newRow("NEW with a blank") << "NEW " << 0 << required;
        // Upper or lower case both draw a number: the seeded largest, 150, plus one.
        QTest::newRow("new in lower case") << "new" << 151 << QString();
    }
    void employeeNumbers()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, message);
        createDatabase(MainDb::SQLite);
        open("frmEmployees");
        press("new");
        // New puts the focus on the number box, which starts empty.
        QCOMPARE(QApplication::focusWidget(), box("txtEmployeeNo"));
        QCOMPARE(box("txtEmployeeNo")->text(), QString());
        box("txtEmployeeNo")->setText(typed);
        // The last name is typed with blanks, yet the query below finds it as 'Cole', so it is
        // stored without them.
        box("txtLastName")->setText(" Cole ");
        box("txtFirstName")->setText("Cy");
        w->cmdSave();
        if (stored == 0) {
            QCOMPARE(lastMessage(), message);
            // A refused number gets an OK box with the exclamation icon, and the focus goes back
            // to the number box.
            QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Exclamation));
            QCOMPARE(mode(), short(RecordMode::New));
            QCOMPARE(QApplication::focusWidget(), box("txtEmployeeNo"));
            // Only the two seeded employees remain.
            QCOMPARE(scalar("SELECT COUNT(*) FROM Employees").toInt(), 2);
            return;
        }
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(scalar("SELECT EmployeeNo FROM Employees WHERE LastName = 'Cole'").toInt(), stored);
        QCOMPARE(box("txtLastName")->text(), QString("Adams")); // the first in name order
    }

    // Optional boxes are written only when not empty; the e-mail as typed; Modify never changes the number;
    // an inactive department shows none and is kept; Delete refuses.
    void employeeSaves()
    {
        MARVOLAN_REQUIRE_MARIADB();
        createDatabase(MainDb::MariaDB);
        open("frmEmployees");
        QCOMPARE(list("cboDept")->count(), 1); // the inactive department is not offered
        QCOMPARE(list("cboDept")->currentText(), QString("ACCOUNTING"));
        // The toolbar offers no visible Delete.
        QVERIFY(!WidgetForm(w).toolbarButton("delete") ||
                !WidgetForm(w).toolbarButton("delete")->isVisible());
        const int beeps = fx.fakes.feedback->beeps;
        // The menu's Delete beeps once and explains instead of deleting.
        w->findChild<QAction*>("mnuDelete")->trigger();
        QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
        QCOMPARE(lastMessage(),
                 QString("You cannot delete an employee record\r\nIf the record is in error, make "
                         "a correction\r\n-or-\r\nIf the entry is no longer valid, check the "
                         "'Terminated' box to prevent the employee from showing up on Active "
                         "Reports"));
        QCOMPARE(scalar("SELECT COUNT(*) FROM Employees").toInt(), 2);

        press("modify");
        // An emptied title keeps 'Clerk'; a phone of blanks is stored as ''; the user ID is
        // trimmed to 'ann'; the e-mail keeps its blanks; "NEW" in Modify leaves number 100.
        box("txtTitle")->clear();
        box("txtPhone")->setText("   ");
        box("txtUserID")->setText(" ann ");
        box("txtEmail")->setText(" a@y.org ");
        box("txtEmployeeNo")->setText("NEW");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(
            scalar("SELECT COUNT(*) FROM Employees WHERE EmployeeNo = 100 AND Title = 'Clerk' AND Ext = '' "
                   "AND UserID = 'ann' AND ComputerName = 'PC1' AND Email = ' a@y.org '")
                .toInt(),
            1);
        // After the save the box shows the stored title again.
        QCOMPARE(box("txtTitle")->text(), QString("Clerk"));

        // Records run in name order, so the next one is Baker.
        press("movenext");
        QCOMPARE(box("txtLastName")->text(), QString("Baker"));
        // Department 20 is inactive and not in the list, so nothing is chosen.
        QCOMPARE(list("cboDept")->currentIndex(), -1);
        press("modify");
        w->findChild<QCheckBox*>("chkTerminated")->setChecked(true);
        press("save");
        // The terminated flag is saved while the stored department 20 is kept.
        QCOMPARE(scalar("SELECT DepartmentNo FROM Employees WHERE EmployeeNo = 150").toInt(), 20);
        QVERIFY(scalar("SELECT Terminated FROM Employees WHERE EmployeeNo = 150").toInt() != 0);
    }

    // A save writes back the fields the user left as they were stored: a title edit leaves a last name
    // stored with leading blanks, and a first name with a trailing one, as they are.
    void untouchedFieldsStayAsStored_data() { TestDatabase::addEngineData(); }
    void untouchedFieldsStayAsStored()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // Blanks are stored that a typed last name would lose, as employeeNumbers shows.
        gcnDatabase->execute(
            "UPDATE Employees SET LastName = '  Adams', FirstName = 'Ann ' WHERE EmployeeNo = 100");
        open("frmEmployees");
        // The box shows the stored blanks.
        QCOMPARE(box("txtLastName")->text(), QString("  Adams"));
        press("modify");
        box("txtTitle")->setText("Manager");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(scalar("SELECT Title FROM Employees WHERE EmployeeNo = 100").toString(), QString("Manager"));
        QCOMPARE(scalar("SELECT LastName FROM Employees WHERE EmployeeNo = 100").toString(),
                 QString("  Adams"));
        QCOMPARE(scalar("SELECT FirstName FROM Employees WHERE EmployeeNo = 100").toString(),
                 QString("Ann "));
    }

    // A number another copy (a second process) has taken is refused with the entries kept; "NEW" then draws
    // past it. New numbers start at 100 in an empty table.
    void takenEmployeeNumber_data() { TestDatabase::addEngineData(); }
    void takenEmployeeNumber()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        // An empty table puts the window in NoRecords, and the first drawn number is 100.
        gcnDatabase->execute("DELETE FROM Employees");
        open("frmEmployees");
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MARVOLAN_COPY_DB", db.connectString());
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        // The second process runs this binary with only copyAddsEmployees as its test; the connect
        // string reaches it through MARVOLAN_COPY_DB.
        copy.start(QCoreApplication::applicationFilePath(), {"copyAddsEmployees"});
        QVERIFY(copy.waitForFinished(120000));
        // The copy's merged output is the failure text.
        QVERIFY2(copy.exitCode() == 0, copy.readAll().constData());
        QCOMPARE(scalar("SELECT EmployeeNo FROM Employees WHERE LastName = 'Copy'").toInt(), 100);

        press("new");
        // Types the number the copy has just taken.
        box("txtEmployeeNo")->setText("100");
        box("txtLastName")->setText("Mine");
        box("txtFirstName")->setText("Me");
        press("save");
        QCOMPARE(lastMessage(),
                 QString("Employee number 100 has already been assigned.\r\nPlease ensure that the "
                         "Employee information already exists.\r\nCorrect the Employee Number.  "
                         "If you would like to assign a random Employee Number (not recommended), "
                         "enter 'NEW' as the employee number."));
        // A taken number gets a critical OK box, and the window stays in New with what was typed.
        QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Critical));
        QCOMPARE(mode(), short(RecordMode::New));
        QVERIFY(gblnDataChanged);
        QCOMPARE(box("txtLastName")->text(), QString("Mine"));
        box("txtEmployeeNo")->setText("NEW");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // "NEW" draws past the copy's 100, giving 101.
        QCOMPARE(scalar("SELECT EmployeeNo FROM Employees WHERE LastName = 'Mine'").toInt(), 101);
    }

    // The copy of takenEmployeeNumber (does nothing when run on its own): the first employee with "NEW".
    void copyAddsEmployees()
    {
        const QString connect = qEnvironmentVariable("MARVOLAN_COPY_DB");
        // With no connect string in the environment the slot skips, so a normal run does nothing
        // here.
        if (connect.isEmpty())
            QSKIP("run by takenEmployeeNumber");
        // A connect string without ".mdb" is treated as a server.
        const bool server = !connect.contains(".mdb", Qt::CaseInsensitive);
        TestDatabase::openControl(fx, server ? 5 : 2, connect);
        gstrDBConnect = connect;
        // The copy opens its own connection to the shared database.
        gcnDatabase = DbConnection::open(connect);
        gintUserType = 2;
        open("frmEmployees");
        press("new");
        box("txtEmployeeNo")->setText("new");
        box("txtLastName")->setText("Copy");
        box("txtFirstName")->setText("Other");
        press("save");
        // On failure the last message box explains why.
        QVERIFY2(mode() == RecordMode::Browse, qPrintable(lastMessage()));
        // Closes what openControl opened before the process exits.
        TestDatabase::closeShared();
    }

    // "&Exit" asks about unsaved changes; No keeps the window, Yes ends the program as the main window's
    // Exit does.
    void exitAsksThenEnds_data() { addWindowEngineRows({"frmSpecial", "frmPOs"}); }
    void exitAsksThenEnds()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        // A single engine is enough, so MariaDB rows skip.
        if (engine == MainDb::MariaDB)
            QSKIP("the same on both engines");
        createDatabase(engine);
        open(window);
        press("modify");
        // Edits a box that Modify opens in each window, as the field rules list it.
        QLineEdit* edited = box(window == "frmSpecial" ? "txtPhone" : "txtRemainingHours");
        edited->setText("9");
        // No to the unsaved-changes question keeps the window open and in Modify.
        answer(Mb::No);
        QAction* exit = w->findChild<QAction*>("mnuExit");
        exit->trigger();
        QVERIFY(lastMessage().startsWith("The changes that you are currently working on"));
        QVERIFY(w->isVisible());
        QCOMPARE(mode(), short(RecordMode::Modify));
        answer(Mb::Yes);
        // An ending program arrives here as ProgramEnded, which must carry the normal cause.
        try {
            exit->trigger();
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::Normal);
        }
    }

    // Under a real display: MARVOLAN_SCREENSHOTS=<folder> keeps a picture of each window.
    void screenshots()
    {
        // Skips unless a folder is given.
        const QString folder = qEnvironmentVariable("MARVOLAN_SCREENSHOTS");
        if (folder.isEmpty())
            QSKIP("no screenshots asked for");
        createDatabase(MainDb::SQLite);
        for (const char* window : {"frmSpecial", "frmPOs", "frmEmployees"}) {
            open(window);
            // Modify shows the windows in their editing state.
            press("modify");
            QVERIFY(w->grab().save(folder + "/" + window + ".png"));
            // Each window must fit in 1024 by 768.
            QVERIFY(w->width() <= 1024 && w->height() <= 768);
            // Yes lets Cancel abandon the edit; return then closes the window before the next one
            // opens.
            answer(Mb::Yes);
            press("cancel");
            press("return");
            QTRY_VERIFY(w.isNull());
        }
    }
};

MARVOLAN_TEST_GUI_MAIN(TestReferenceWindowsUi)
#include "test_reference_windows_ui.moc"
