// A fast typist fills and saves a new department, employee and incident through the windows offscreen,
// with the program's real pauses: every key queued with no delay after Tab, Save clicked at once, and the
// database holds exactly what was typed (as the window's own case rule gives it).

#include "common/AppGlobals.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "incidents/IncidentDb.h"
#include "incidents/ui/frmMarvolan.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"
#include "support/TypedInput.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolBar>
#include <QtTest>

// Each test opens a window and presses New while the fake pauses are active, then switches to the
// event-loop pauser so the queued keys meet the program's real delays. Finally it reads back the
// saved row.
class TestFastTypistUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    IncidentDb db;
    // The QPointer becomes null if the window is deleted elsewhere, so cleanup never deletes it
    // twice.
    QPointer<QWidget> w;
    // Holds the fixture's fake pauser while the real one is installed; cleanup puts it back.
    std::unique_ptr<Pauser> m_fakePauses;

    void useRealPauses()
    {
        m_fakePauses = std::move(services().pauser);
        services().pauser = makeEventLoopPauser();
    }
    // Triggers the main menu's action and takes the visible top-level window with the requested
    // object name. It returns null if none is found or the window is never exposed.
    QWidget* openFromMain(const QString& window, const QString& menuItem)
    {
        MainMenu* main = MainMenu::instance();
        main->show();
        QApplication::setActiveWindow(main);
        main->findChild<QAction*>(menuItem)->trigger();
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == window && top->isVisible())
                w = top;
        if (!w || !QTest::qWaitForWindowExposed(w))
            return nullptr;
        QApplication::setActiveWindow(w);
        return w;
    }
    // The toolbar button of the key, to be clicked as the user does.
    QWidget* toolbarButton(const QString& key)
    {
        // Returns the toolbar's own button widget for the action, so a click goes through the
        // widget just as a user's click does.
        QAction* a = WidgetForm(w).toolbarButton(key);
        auto* bar = w->findChild<QToolBar*>("Toolbar1");
        return a && bar ? bar->widgetForAction(a) : nullptr;
    }
    // Returns the first row's columns as strings, or an empty list when the query finds no row.
    QStringList row(const QString& sql, const QVariantList& binds = {})
    {
        QStringList out;
        QSqlQuery q = gcnDatabase->query(sql, binds);
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i).toString();
        return out;
    }

private slots:
    void init()
    {
        fx.setUp();
        db.create(IncidentDb::SQLite, fx);
        gstrDBConnect = db.connectString(); // the lists read the database the windows show
    }
    void cleanup()
    {
        // Only a RecordWindow is deleted directly, while the incident window and the main menu go
        // through unload. Posted deletions are flushed before the database is dropped.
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

    void newDepartment()
    {
        QVERIFY(openFromMain("frmDept", "mnuDepartments"));
        RecordWindowDriver::press(w, "new");
        // Real pauses start after New, so only the typing and the Save click run with them.
        useRealPauses();
        TypedInput::Typist typist;
        // The three boxes receive 30, Marketing and Mktg. Department comes back as MARKETING and
        // Dept as typed, following the window's case rule.
        typist.text(w, "30").tab(w).text(w, "Marketing").tab(w).text(w, "Mktg").click(toolbarButton("save"));
        QVERIFY(typist.run());
        QCOMPARE(RecordWindowDriver::lastMessage(fx.fakes), QString());
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(row("SELECT Department, Dept FROM Departments WHERE DepartmentNo = 30"),
                 (QStringList{"MARKETING", "Mktg"}));
    }

    void newEmployee()
    {
        QVERIFY(openFromMain("frmEmployees", "mnuEmployees"));
        RecordWindowDriver::press(w, "new");
        useRealPauses();
        TypedInput::Typist typist;
        typist.text(w, "321").tab(w).text(w, "O'Brien").tab(w).text(w, "Maria").tab(w).text(w, "S");
        typist.tab(w).text(w, "Analyst").click(toolbarButton("save"));
        QVERIFY(typist.run());
        QCOMPARE(RecordWindowDriver::lastMessage(fx.fakes), QString());
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        // O'Brien is stored with its apostrophe. DepartmentNo comes back as 1, the single
        // department the seed adds, though no department was typed.
        QCOMPARE(row("SELECT LastName, FirstName, DepartmentNo, Title FROM Employees WHERE EmployeeNo = 321"),
                 (QStringList{"O'Brien", "Maria", "1", "Analyst"}));
    }

    void newIncident()
    {
        auto* incident = frmMarvolan::instance();
        incident->show();
        QVERIFY(QTest::qWaitForWindowExposed(incident));
        QApplication::setActiveWindow(incident);
        w = incident;
        // The lists are set directly rather than typed; each one must find its text or the test
        // fails with that list's name.
        incident->mnuNew_Click();
        // The lists as chosen; the text boxes typed.
        for (const auto& [name, text] : {std::pair{"cboRequestor", "Rita Requester"},
                                         {"cboProject", "Billing"},
                                         {"cboAssigned", "Ted Tech"},
                                         {"cboStatus", "Open"},
                                         {"cboRequest", "Problem Report"},
                                         {"cboPriority", "Normal"}}) {
            auto* c = incident->findChild<QComboBox*>(name);
            c->setCurrentIndex(c->findText(text));
            QVERIFY2(c->currentIndex() >= 0, name);
        }
        fx.fakes.messages->shown.clear(); // the empty table's notice at the load
        useRealPauses();
        TypedInput::Typist typist;
        // The click lands in the description box. After the description is typed, Tab moves to the
        // next box, which takes the second text.
        typist.click(incident->findChild<QPlainTextEdit*>("txtDescription"))
            .text(w, "Printer jams on page 2")
            .tab(w)
            .text(w, "Called the vendor")
            .click(toolbarButton("save"));
        QVERIFY(typist.run());
        QCOMPARE(RecordWindowDriver::lastMessage(fx.fakes), QString());
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(row("SELECT Description FROM Tickets WHERE Description LIKE 'Printer%'"),
                 QStringList{"Printer jams on page 2"});
        // The second text is saved as notes in HistoryLog, exactly once.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM HistoryLog WHERE Notes LIKE '%Called the vendor%'").toInt(),
                 1);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestFastTypistUi)
#include "test_fast_typist_ui.moc"
