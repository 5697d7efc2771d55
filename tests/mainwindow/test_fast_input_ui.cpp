// A fast user against the windows offscreen, with the program's real pauses: keys typed with no delay
// after Tab or after a click, and single clicks on controls without the focus, queued as the window
// system queues them; and a second request for a window that is still loading.

#include "MainDb.h"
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

namespace {

constexpr char kAdminPassword[] = "Adm1n-pw";

// The fake pauser, with one more request run inside the first event pass it is asked for.
class RequestInsidePass : public Pauser
{
public:
    explicit RequestInsidePass(std::unique_ptr<Pauser> inner) : m_inner(std::move(inner)) {}
    void sleep(int ms) override { m_inner->sleep(ms); }
    void processEvents() override
    {
        if (request) {
            const auto once = std::move(request);
            request = nullptr;
            once();
        }
        m_inner->processEvents();
    }
    std::function<void()> request;

private:
    std::unique_ptr<Pauser> m_inner;
};

QString textOf(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return {};
}

QString nameOf(QWidget* w)
{
    return w ? w->objectName() : QString("(none)");
}

} // namespace

class TestFastInputUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QPointer<QWidget> w;

    void createDatabase()
    {
        TestDatabase::openControl(fx);
        db.create(MainDb::SQLite, fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
        db.addUser(1, "ADMIN", 2, PasswordHash::hashPassword(kAdminPassword), "Ada", "Admin");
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
        login->findChild<QLineEdit*>("txtPassword")->setText(kAdminPassword);
        login->ValidateLogin();
        QVERIFY(!frmLogin::isLoaded());
        fx.fakes.messages->shown.clear();
    }

    // Opens the window as the user does (the contacts window has no main-window command here).
    QWidget* open(const QString& window, const QString& menuItem)
    {
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        if (window == "frmContacts")
            frmContacts::showWindow(main);
        else
            main->findChild<QAction*>(menuItem)->trigger();
        QWidget* shown = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                shown = top;
        if (!shown || !QTest::qWaitForWindowExposed(shown))
            return nullptr;
        QApplication::setActiveWindow(shown);
        w = shown;
        return shown;
    }
    template <class T = QWidget> T* control(const QString& name) { return w->findChild<T*>(name); }
    // Puts the focus on a control the way the program does, and lets its hint and pause pass.
    bool focusOn(QWidget* c)
    {
        c->setFocus(Qt::OtherFocusReason);
        return TypedInput::settle() && QApplication::focusWidget() == c;
    }
    // The program's own pauses from here on (windows open faster with the fake ones).
    void useRealPauses()
    {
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

private slots:
    void init()
    {
        fx.setUp();
        createDatabase();
    }
    void cleanup()
    {
        if (auto* rw = qobject_cast<RecordWindow*>(w.data()))
            delete rw;
        frmMarvolan::unload();
        MainMenu::unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (m_fakePauses)
            services().pauser = std::move(m_fakePauses);
        db.drop();
        fx.tearDown();
    }

    // Keys typed with no delay after Tab land whole in the box Tab goes to, whatever it held before.
    void keysRightAfterTab_data() { windowRows(); }
    void keysRightAfterTab()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, command);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, typed);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, command);
        useRealPauses();
        QVERIFY2(focusOn(control(from)), qPrintable(nameOf(QApplication::focusWidget())));

        TypedInput::Typist typist;
        typist.tab(w).text(w, typed);
        QVERIFY(typist.run());
        QCOMPARE(nameOf(QApplication::focusWidget()), to);
        QCOMPARE(textOf(control(to)), typed);
    }

    // Keys typed with no delay after a click on another box land whole in the clicked box.
    void keysRightAfterClick_data() { windowRows(); }
    void keysRightAfterClick()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, command);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, typed);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, command);
        useRealPauses();
        QVERIFY(focusOn(control(from)));
        QWidget* box = control(to);
        if (auto* e = qobject_cast<QLineEdit*>(box))
            e->clear();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(box))
            p->clear();

        TypedInput::Typist typist;
        typist.click(box).text(w, typed);
        QVERIFY(typist.run());
        QCOMPARE(nameOf(QApplication::focusWidget()), to);
        QCOMPARE(textOf(box), typed);
    }

    // One click on a check box or an option button without the focus sets it.
    void clickOnUnfocusedChoiceActs_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("button");
        QTest::newRow("status check box") << "frmStatus"
                                          << "mnuStatus"
                                          << "txtDescription"
                                          << "chkType";
        QTest::newRow("product check box") << "frmProducts"
                                           << "mnuProducts"
                                           << "txtDescription"
                                           << "chkIsActive";
        QTest::newRow("contact option button") << "frmContacts"
                                               << ""
                                               << "txtCompanyName"
                                               << "optReqType_1";
    }
    void clickOnUnfocusedChoiceActs()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        QFETCH(QString, from);
        QFETCH(QString, button);
        QVERIFY(open(window, menuItem));
        RecordWindowDriver::press(w, "new");
        auto* b = control<QAbstractButton>(button);
        QVERIFY(b->isEnabled() && b->isVisible());
        const bool before = b->isChecked();
        useRealPauses();
        QVERIFY(focusOn(control(from)));
        QVERIFY(QApplication::focusWidget() != b);

        TypedInput::Typist typist;
        typist.click(b);
        QVERIFY(typist.run());
        QCOMPARE(QApplication::focusWidget(), b);
        QCOMPARE(b->isChecked(), !before);
    }

    // One click on a main-window button without the focus runs its command.
    void clickOnUnfocusedButtonActs()
    {
        MainMenu* main = MainMenu::instance();
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main));
        QApplication::setActiveWindow(main);
        useRealPauses();
        auto* status = main->findChild<QToolButton*>("cmdStatus");
        QVERIFY(status->focusPolicy() & Qt::ClickFocus);
        status->setFocus(Qt::OtherFocusReason);
        QVERIFY(TypedInput::settle());

        TypedInput::Typist typist;
        typist.click(main->findChild<QToolButton*>("cmdDepartment"));
        QVERIFY(typist.run());
        w = RecordWindowDriver::shown("frmDept");
        QVERIFY(w);
    }

    // In the search dialog, text typed at once and then one click on an option searches with that text.
    void clickOnSearchOptionActs()
    {
        QVERIFY(open("frmEmployees", "mnuEmployees"));
        useRealPauses();
        QCOMPARE(control<QLineEdit>("txtLastName")->text(), QString("Adams"));
        bool typed = false;
        auto* poll = new QTimer(this);
        poll->setInterval(5);
        connect(poll, &QTimer::timeout, this, [&typed, poll] {
            auto* s = qobject_cast<SearchScreen*>(QApplication::activeModalWidget());
            if (!s || !s->isVisible() || typed)
                return;
            typed = true;
            poll->stop();
            auto* typist = new TypedInput::Typist(s);
            typist->text(s, "Ba").click(s->optionButton(0));
            typist->start();
            // Never leave the test waiting on the dialog.
            QTimer::singleShot(8000, s, [s] {
                if (s->isVisible())
                    s->cancelButton()->click();
            });
        });
        poll->start();
        RecordWindowDriver::press(w, "search");
        QVERIFY(typed);
        QCOMPARE(control<QLineEdit>("txtLastName")->text(), QString("Baker"));
    }

    // A second request for a single-instance window while its first is still loading neither shows the
    // half-loaded window nor unloads it: the window comes up once, whole.
    void secondRequestWhileLoading_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("menuItem");
        const char* rows[][2] = {
            {"frmCloseCodes", "mnuCloseCodes"}, {"frmRequest", "mnuRequests"},
            {"frmStatus", "mnuStatus"},         {"frmDept", "mnuDepartments"},
            {"frmSpecial", "mnuSpecial"},       {"frmPOs", "mnuPOs"},
            {"frmEmployees", "mnuEmployees"},   {"frmProducts", "mnuProducts"},
            {"frmReleases", "mnuReleases"},     {"frmContacts", ""},
            {"frmUsers", "mnuUsers"},           {"frmPassword", "mnuPassword"},
            {"frmMarvolan", "mnuMarvolan"},
        };
        for (const auto& r : rows)
            QTest::newRow(r[0]) << r[0] << r[1];
    }
    void secondRequestWhileLoading()
    {
        QFETCH(QString, window);
        QFETCH(QString, menuItem);
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        QCoreApplication::processEvents();
        auto pauser = std::make_unique<RequestInsidePass>(std::move(services().pauser));
        RequestInsidePass* requests = pauser.get();
        services().pauser = std::move(pauser);
        // Whether the window was on screen when the second request came and once it was answered.
        QList<bool> shownAround;
        auto request = [&] {
            if (window == "frmContacts")
                frmContacts::showWindow(main);
            else
                main->findChild<QAction*>(menuItem)->trigger();
        };
        auto loadingWindow = [&]() -> QWidget* {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->objectName() == window)
                    return top;
            return nullptr;
        };
        requests->request = [&] {
            QPointer<QWidget> loading = loadingWindow();
            QVERIFY(loading);
            shownAround << loading->isVisible();
            request();
            QVERIFY(loading);
            shownAround << loading->isVisible();
        };
        request();
        QVERIFY(!requests->request); // the second request came while the window loaded
        QCOMPARE(shownAround, (QList<bool>{false, false}));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w = loadingWindow();
        QVERIFY(w);
        QVERIFY(w->isVisible());
        if (qobject_cast<RecordWindow*>(w.data()))
            QVERIFY(!main->isVisible()); // a record window's load hides the main window
        // At most the empty table's notice, once; never "Products must be defined".
        QVERIFY2(fx.fakes.messages->shown.size() <= 1, qPrintable(RecordWindowDriver::lastMessage(fx.fakes)));
        QVERIFY(!fx.fakes.messages->anyContains("must be defined"));
        if (window == "frmReleases")
            QVERIFY(w->findChild<QComboBox*>("cboProduct")->count() > 0);
        int copies = 0;
        for (QWidget* top : QApplication::topLevelWidgets())
            copies += top->objectName() == window ? 1 : 0;
        QCOMPARE(copies, 1);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFastInputUi)
#include "test_fast_input_ui.moc"
