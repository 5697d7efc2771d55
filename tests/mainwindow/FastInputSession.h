/*
 * Builds a GUI test session on a SQLite main database seeded with two users and a few code-table
 * rows, logs in as the administrator through the login dialog, and opens edit windows through the
 * main menu's actions. setUp() must run first, and open() then records the shown window in w,
 * which control() and tearDown() rely on. windowRows() supplies the data columns that test
 * functions fetch. useRealPauses() swaps the service pauser for an event-loop one and keeps the
 * fake one, which tearDown() restores before dropping the database.
 */
#pragma once

// A fast user against the windows offscreen, with the program's real pauses: the main database with a row
// or two for every window, logged in as the administrator, and the windows opened as the user does.

#include "mainwindow/MainDb.h"
#include "common/AppGlobals.h"
#include "common/PasswordHash.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/SearchScreen.h"
#include "framework/ui/WidgetForm.h"
#include "incidents/ui/frmMarvolan.h"
#include "maintenance/ui/frmContacts.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/frmLogin.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"
#include "support/TypedInput.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

namespace FastInput {

// The login dialog is given this text and the ADMIN row stores its hash, so both must come from
// this one constant.
inline constexpr char kAdminPassword[] = "Adm1n-pw";

// The fake pauser, with one more request run inside the first event pass it is asked for.
class RequestInsidePass : public Pauser
{
public:
    // Takes ownership of the wrapped pauser; sleep() is passed straight on to it.
    explicit RequestInsidePass(std::unique_ptr<Pauser> inner) : m_inner(std::move(inner)) {}
    void sleep(int ms) override { m_inner->sleep(ms); }
    void processEvents() override
    {
        if (request) {
            // The request is moved out and cleared before it runs, so it runs once; a request it
            // sets while running waits for the next pass.
            const auto once = std::move(request);
            request = nullptr;
            once();
        }
        // The wrapped pauser's pass always follows the request, whether or not one was set.
        m_inner->processEvents();
    }
    std::function<void()> request;

private:
    std::unique_ptr<Pauser> m_inner;
};

// Null or any widget other than a line edit, plain text edit or combo box gives an empty string,
// since qobject_cast on those yields null.
inline QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

inline QString nameOf(QWidget* w)
{
    // Null gives "(none)" so a missing widget can still be named in a failure message.
    return w ? w->objectName() : QString("(none)");
}

} // namespace FastInput

class FastInputSession
{
protected:
    TestFixture fx;
    MainDb db;
    // A QPointer, so it turns null if the window is deleted elsewhere, and tearDown() then deletes
    // nothing.
    QPointer<QWidget> w;

    void createDatabase()
    {
        TestDatabase::openControl(fx);
        db.create(MainDb::SQLite, fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
        // The name is typed below in lower case against the stored ADMIN, so the session relies on
        // the login accepting either case.
        db.addUser(1, "ADMIN", 2, PasswordHash::hashPassword(FastInput::kAdminPassword), "Ada", "Admin");
        db.addUser(2, "TED", 1, PasswordHash::hashPassword("tedpw"), "Ted", "Tech");
        const QStringList seed = {
            "INSERT INTO SpecialNumbers (Type, Name, Ext) VALUES (1, 'Lab', '400')",
            "INSERT INTO Projects (ID, Description, IsActive) VALUES (1, 'Help Desk', -1)",
            "INSERT INTO Releases (Project, [Release]) VALUES (1, '1.00.0000')",
            "INSERT INTO POs (ID, ProjectNo, PONumber, Hours, RemainingHours) VALUES (100, 1, 'PO-1', 40, "
            "12)",
            "INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES (10, 'ACCOUNTING', "
            "'Acct', 0)",
            "INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES (20, 'SUPPORT', "
            "'Sup', 0)",
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo) VALUES (100, 'Adams', "
            "'Ann', 10)",
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo) VALUES (150, 'Baker', "
            "'Bea', 20)",
            "INSERT INTO Contacts (ID, CustomerID, CompanyName, LastName, FirstName) VALUES (1, 250, "
            "'Acme', 'Cole', 'Cy')",
        };
        for (const QString& sql : seed)
            gcnDatabase->execute(sql);
        frmLogin* login = frmLogin::instance();
        login->findChild<QLineEdit*>("txtUserName")->setText("admin");
        login->findChild<QLineEdit*>("txtPassword")->setText(FastInput::kAdminPassword);
        // QVERIFY in a void helper returns only from this helper, so a failed login is recorded
        // but setUp() goes on.
        login->ValidateLogin();
        QVERIFY(!frmLogin::isLoaded());
        // Messages raised while setting up are cleared, so each test sees only its own.
        fx.fakes.messages->shown.clear();
    }

    // Opens the window as the user does (the contacts window has no main-window command here).
    QWidget* open(const QString& window, const QString& menuItem)
    {
        MainMenu* main = MainMenu::instance();
        main->show();
        // The main menu is shown and made active first, as it is for a user, before a command
        // runs.
        QApplication::setActiveWindow(main);
        if (window == "frmContacts")
            frmContacts::showWindow(main);
        else
            main->findChild<QAction*>(menuItem)->trigger();
        QWidget* shown = nullptr;
        // The last visible top-level widget with the name wins; hidden ones of the same name are
        // skipped.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                shown = top;
        // Null if no such window is visible or it is not exposed within qWaitForWindowExposed's
        // default wait.
        if (!shown || !QTest::qWaitForWindowExposed(shown))
            return nullptr;
        QApplication::setActiveWindow(shown);
        // Set only on success, so after a failed open w keeps its earlier value.
        w = shown;
        return shown;
    }
    // Dereferences w, so it needs an earlier successful open().
    template <class T = QWidget> T* control(const QString& name) { return w->findChild<T*>(name); }
    // Puts the focus on a control the way the program does, and lets its hint and pause pass.
    bool focusOn(QWidget* c)
    {
        c->setFocus(Qt::OtherFocusReason);
        // True only if the pending events settle and the focus is still on c afterwards.
        return TypedInput::settle() && QApplication::focusWidget() == c;
    }
    // The program's own pauses from here on (windows open faster with the fake ones).
    void useRealPauses()
    {
        // Call at most once per test: a second call would move the real pauser into m_fakePauses
        // and lose the fake one.
        m_fakePauses = std::move(services().pauser);
        services().pauser = makeEventLoopPauser();
    }
    std::unique_ptr<Pauser> m_fakePauses;

    // Every window on the table: the command that opens it, the edit that starts, the control the focus is
    // on and the text box Tab takes it to.
    static void windowRows()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("typed");
        // Each row lists its data tag first, then its values in column order.
        const struct
        {
            const char *row, *window, *menuItem, *command, *from, *to, *typed;
        } rows[] = {
            {"close codes", "frmCloseCodes", "mnuCloseCodes", "new", "txtCode", "txtDescription",
             "marketing"},
            {"request types", "frmRequest", "mnuRequests", "new", "txtType", "txtDescription", "Sales call"},
            {"status codes", "frmStatus", "mnuStatus", "new", "txtStatusCode", "txtDescription", "On hold"},
            {"departments new", "frmDept", "mnuDepartments", "new", "txtDepartmentNo", "txtDepartment",
             "marketing"},
            {"departments modify", "frmDept", "mnuDepartments", "modify", "txtDepartment", "txtDeptShort",
             "Sales"},
            {"special numbers", "frmSpecial", "mnuSpecial", "new", "cboType", "txtName", "Front desk"},
            {"purchase orders", "frmPOs", "mnuPOs", "new", "cboProduct", "txtPONumber", "PO-7731"},
            {"employees new", "frmEmployees", "mnuEmployees", "new", "txtEmployeeNo", "txtLastName",
             "O'Brien"},
            {"employees modify", "frmEmployees", "mnuEmployees", "modify", "txtLastName", "txtFirstName",
             "Maria"},
            {"products", "frmProducts", "mnuProducts", "new", "txtID", "txtDescription", "Payroll suite"},
            {"releases", "frmReleases", "mnuReleases", "new", "cboProduct", "txtRelease", "2.10.3"},
            {"contacts", "frmContacts", "", "new", "txtCompanyName", "txtFirstName", "Maria"},
            {"users", "frmUsers", "mnuUsers", "new", "txtFirstName", "txtLastName", "Sales"},
            {"own information", "frmPassword", "mnuPassword", "modify", "txtUserName", "txtName",
             "marketing"},
            {"incident description", "frmMarvolan", "mnuMarvolan", "new", "cboPriority", "txtDescription",
             "Printer jams"},
            {"incident comment", "frmMarvolan", "mnuMarvolan", "new", "txtDescription", "txtComment",
             "Called back"},
        };
        for (const auto& r : rows)
            QTest::newRow(r.row) << r.window << r.menuItem << r.command << r.from << r.to << r.typed;
    }

    void setUp()
    {
        fx.setUp();
        createDatabase();
    }
    void tearDown()
    {
        // Only a record window is deleted here; the incident window and main menu are unloaded
        // below.
        if (auto* rw = qobject_cast<RecordWindow*>(w.data()))
            delete rw;
        frmMarvolan::unload();
        MainMenu::unload();
        // Objects queued for deferred deletion are destroyed now, before the pauser is restored
        // and the database dropped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Set only when useRealPauses() ran.
        if (m_fakePauses)
            services().pauser = std::move(m_fakePauses);
        db.drop();
        fx.tearDown();
    }
};
