// The special numbers, purchase orders and employees windows offscreen over real main databases (SQLite
// and the MariaDB server), opened from the main window: their field rules, lists, number boxes and saves.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

class TestReferenceWindowsUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QPointer<RecordWindow> w;

    RecordWindow* open(const QString& window)
    {
        static const QHash<QString, QString> commands = {
            {"frmSpecial", "mnuSpecial"}, {"frmPOs", "mnuPOs"}, {"frmEmployees", "mnuEmployees"}};
        MainMenu* main = MainMenu::instance();
        main->show();
        main->findChild<QAction*>(commands.value(window))->trigger();
        w = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                w = qobject_cast<RecordWindow*>(top);
        if (!w || !QTest::qWaitForWindowExposed(w))
            qWarning() << "window not shown" << window;
        QApplication::setActiveWindow(w);
        return w;
    }
    QLineEdit* box(const QString& name) { return w->findChild<QLineEdit*>(name); }
    QComboBox* list(const QString& name) { return w->findChild<QComboBox*>(name); }
    short mode() { return gintRecordMode[0]; }
    QVariant scalar(const QString& sql) { return gcnDatabase->scalar(sql); }
    void press(const QString& key)
    {
        QAction* a = WidgetForm(w).toolbarButton(key);
        QVERIFY2(a, qPrintable(key));
        QVERIFY2(a->isEnabled(), qPrintable(key + " is disabled"));
        a->trigger();
        QCoreApplication::processEvents();
    }
    void answer(int button) { fx.fakes.messages->answers.enqueue(button); }
    QString lastMessage()
    {
        return fx.fakes.messages->shown.isEmpty() ? QString() : fx.fakes.messages->shown.last().text;
    }
    void choose(const QString& name, const QString& text)
    {
        QComboBox* c = list(name);
        c->setCurrentIndex(c->findText(text));
    }
    // The controls the rules leave editable now.
    QStringList editable()
    {
        QStringList out;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (e->objectName().startsWith("txt") && !e->isReadOnly())
                out << e->objectName();
        for (QComboBox* c : w->findChildren<QComboBox*>())
            if (c->objectName().startsWith("cbo") && c->isEnabled() && !c->property("readOnly").toBool())
                out << c->objectName();
        for (QCheckBox* c : w->findChildren<QCheckBox*>())
            if (c->isEnabled())
                out << c->objectName();
        out.sort();
        return out;
    }
    // Saves again and again, filling the control each message puts the focus on; the messages in order.
    QStringList requiredMessages()
    {
        QStringList messages;
        for (int i = 0; i < 12 && (mode() == RecordMode::New || mode() == RecordMode::Modify); ++i) {
            const int shown = fx.fakes.messages->shown.size();
            w->cmdSave();
            if (fx.fakes.messages->shown.size() == shown)
                break;
            messages << lastMessage();
            QWidget* focus = QApplication::focusWidget();
            if (auto* e = qobject_cast<QLineEdit*>(focus))
                e->setText(e->objectName() == "txtEmployeeNo" ? "NEW" : "7");
            else if (auto* c = qobject_cast<QComboBox*>(focus))
                c->setCurrentIndex(0);
            else
                break;
        }
        return messages;
    }
    void createDatabase(int engine)
    {
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
        gintUserType = 2;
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
        for (const QString& sql : seed)
            gcnDatabase->execute(sql);
    }
    static void engineRows(const QStringList& windows)
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("engine");
        for (const QString& window : windows) {
            QTest::addRow("%s sqlite", qPrintable(window)) << window << int(MainDb::SQLite);
            QTest::addRow("%s mariadb", qPrintable(window)) << window << int(MainDb::MariaDB);
        }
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

    // New and Modify unlock exactly the window's controls, and Save asks for exactly its required ones.
    void rulesUnlockAndRequire_data() { engineRows({"frmSpecial", "frmPOs", "frmEmployees"}); }
    void rulesUnlockAndRequire()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        createDatabase(engine);
        struct Rules
        {
            QStringList editNew, editModify, requiredNew, requiredModify;
        };
        static const QHash<QString, Rules> rules = {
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
        const Rules r = rules.value(window);
        open(window);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(editable(), QStringList());
        press("new");
        QStringList expected = r.editNew;
        expected.sort();
        QCOMPARE(editable(), expected);
        QCOMPARE(requiredMessages(), r.requiredNew);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(editable(), QStringList());

        press("modify");
        expected = r.editModify;
        expected.sort();
        QCOMPARE(editable(), expected);
        for (const QString& name : r.editModify)
            if (QLineEdit* e = box(name))
                e->clear();
        QCOMPARE(requiredMessages(), r.requiredModify);
        QCOMPARE(mode(), short(RecordMode::Browse));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestReferenceWindowsUi)
#include "test_reference_windows_ui.moc"
