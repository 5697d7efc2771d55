// Record windows (employees, departments) on a MariaDB server of the test's own that stops, comes back,
// stays away or is suspended, and a second copy changing the same employee: a save that cannot reach the
// server keeps what was typed and offers Retry and Cancel; a field both copies changed is named with what
// the other copy stored before anything overwrites it.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/ConnectionAdapter.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "framework/SetToolBar.h"
#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "maintenance/MaintenanceWindowDriver.h"
#include "maintenance/OpenFromMain.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/PrivateServer.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

namespace {

PrivateServer g_server;

} // namespace

class TestRecordServerUi : public QObject, public MaintenanceWindowDriver
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

    void createDatabase()
    {
        db.create(MainDb::MariaDB, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString();
        gintUserType = 2;
        gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES "
                             "(10, 'ACCOUNTING', 'Acct', 0)");
        gcnDatabase->execute(
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName, DepartmentNo, Title, Ext) "
            "VALUES (100, 'Adams', 'Ann', 10, 'Clerk', '101')");
    }
    RecordWindow* open(const QString& window)
    {
        if (window == "frmEmployees")
            w = openFromMain(window, "mnuEmployees");
        else
            w = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", window);
        return w;
    }
    // An edit of the window's kind: a changed employee, a new department with a drawn number.
    void startEdit(const QString& window)
    {
        QVERIFY(open(window));
        if (window == "frmEmployees") {
            press("modify");
            box("txtTitle")->setText("Manager");
        } else {
            press("new");
            box("txtDepartmentNo")->setText("NEW");
            box("txtDepartment")->setText("SHIPPING");
            box("txtDeptShort")->setText("Ship");
        }
    }
    void verifyEditKept(const QString& window)
    {
        QCOMPARE(mode(), short(window == "frmEmployees" ? RecordMode::Modify : RecordMode::New));
        QVERIFY(gblnDataChanged);
        if (window == "frmEmployees")
            QCOMPARE(box("txtTitle")->text(), QString("Manager"));
        else
            QCOMPARE(box("txtDepartment")->text(), QString("SHIPPING"));
    }
    int storedEdits(const QString& window)
    {
        return window == "frmEmployees" ? rows("Employees", " WHERE EmployeeNo = 100 AND Title = 'Manager'")
                                        : rows("Departments", " WHERE Department = 'SHIPPING'");
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    // A click on the toolbar's Cancel made while the window does not answer: it waits in the queue and
    // comes in whenever events are next handled, as the user's click would.
    void clickCancelMeanwhile()
    {
        QAction* cancel = form().toolbarButton("cancel");
        QVERIFY(cancel);
        QTimer::singleShot(0, cancel, [cancel] {
            if (cancel->isEnabled())
                cancel->trigger();
        });
    }
    static void windows()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("employee changed") << "frmEmployees";
        QTest::newRow("department added") << "frmDept";
    }

public:
    TestRecordServerUi() : MaintenanceWindowDriver(fx) {}

private slots:
    void init()
    {
        g_server.ensureRunning();
        fx.setUp();
    }
    void cleanup()
    {
        fx.fakes.messages->onShow = {};
        g_server.ensureRunning();
        unloadWindows();
        db.drop();
        fx.tearDown();
    }

    // The server restarts under an employee's edit: the save goes through without a word. Saved while the
    // server is away: "could not be saved" with Retry and Cancel, the edit kept through Cancel, and a Retry
    // once the server is back stores it once.
    void saveWhileTheServerIsAway_data() { windows(); }
    void saveWhileTheServerIsAway()
    {
        QFETCH(QString, window);
        createDatabase();
        if (window == "frmEmployees") {
            startEdit(window);
            g_server.restart();
            fx.fakes.messages->shown.clear();
            w->cmdSave();
            QCOMPARE(boxes(), QStringList{});
            QCOMPARE(mode(), short(RecordMode::Browse));
            QCOMPARE(storedEdits(window), 1);
            gcnDatabase->execute("UPDATE Employees SET Title = 'Clerk'");
            unloadWindows();
        }

        startEdit(window);
        g_server.stop();
        fx.fakes.messages->shown.clear();
        answer(Mb::Cancel);
        try {
            w->cmdSave();
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + boxes().join(" | ")));
        }
        QCOMPARE(messageCount(), 1);
        const ShownBox first = fx.fakes.messages->shown[0];
        QVERIFY2(first.text.startsWith("The record could not be saved.\r"), qPrintable(first.text));
        QCOMPARE(first.buttons & 0xF, Mb::RetryCancel);
        verifyEditKept(window);

        // The server comes back while the next box is open.
        fx.fakes.messages->shown.clear();
        answer(Mb::Retry);
        fx.fakes.messages->onShow = [](const ShownBox&) {
            if (!QTest::currentTestFailed())
                g_server.startAgain();
        };
        w->cmdSave();
        fx.fakes.messages->onShow = {};
        QCOMPARE(messageCount(), 1);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(storedEdits(window), 1);
    }

    // A save that cannot reach the server: the busy pointer is off while the Retry/Cancel box asks, after
    // a Retry that fails again, and after Cancel; it was on while the save waited.
    void busyPointerOffWhileAskedAndAfterCancel()
    {
        createDatabase();
        startEdit("frmEmployees");
        g_server.stop();
        QList<bool> busyWhenAsked;
        fx.fakes.messages->onShow = [&](const ShownBox&) { busyWhenAsked << fx.fakes.feedback->busy; };
        fx.fakes.feedback->busyChanges.clear();
        answer(Mb::Retry);
        answer(Mb::Cancel);
        w->cmdSave();
        fx.fakes.messages->onShow = {};
        QCOMPARE(busyWhenAsked, QList<bool>({false, false}));
        QVERIFY(fx.fakes.feedback->busyChanges.contains(true));
        QVERIFY(!fx.fakes.feedback->busy);
        verifyEditKept("frmEmployees");
    }

    // A server that stays away: every Retry keeps the edit; once the user gives the edit up, the status
    // test says that the server cannot be reached, and the copy ends when the user gives up there too,
    // never by the unexpected-error report.
    void serverThatNeverComesBack()
    {
        createDatabase();
        startEdit("frmEmployees");
        g_server.stop();
        fx.fakes.messages->shown.clear();
        answer(Mb::Retry);
        answer(Mb::Retry);
        answer(Mb::Cancel);
        w->cmdSave();
        QCOMPARE(messageCount(), 3);
        verifyEditKept("frmEmployees");
        // The main window's timer leaves a pending edit alone.
        QVERIFY(gblnDataChanged);

        fx.fakes.messages->shown.clear();
        answer(Mb::Yes);    // abandon the changes
        answer(Mb::Cancel); // no waiting for the server
        try {
            w->cmdCancel();
            modDatabaseStatus::runTimedTest();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::DatabaseUnavailable));
        }
        QVERIFY2(fx.fakes.messages->anyContains("abandon the changes"), qPrintable(boxes().join('|')));
        QVERIFY2(fx.fakes.messages->anyContains("The database server cannot be reached"),
                 qPrintable(boxes().join('|')));
        QVERIFY2(!fx.fakes.messages->anyContains("Unexpected Error"), qPrintable(boxes().join('|')));
    }

    // A suspended server (SIGSTOP) answers nothing: after the set wait the save hears a lost connection
    // and offers Retry under which the edit is kept; the busy pointer shows meanwhile, and a Cancel clicked
    // during the wait never asks to abandon changes that were saved.
    void suspendedServerIsALostConnection()
    {
        createDatabase();
        SaveSetting("Marvolan", "Database", "ServerWaitSeconds", "2");
        QCOMPARE(OpenMainDatabase(), 0);
        QCOMPARE(ConnectionAdapter::serverWaitSeconds(), 2);
        startEdit("frmEmployees");
        fx.fakes.feedback->busyChanges.clear();

        // Without a time-out the save would wait for good: the server goes on by itself after 25 s.
        const ResumeWatchdog watchdog(g_server, 25000);

        g_server.suspend();
        fx.fakes.messages->shown.clear();
        QElapsedTimer clock;
        clock.start();
        qint64 heard = -1;
        fx.fakes.messages->onShow = [&](const ShownBox&) {
            if (heard < 0)
                heard = clock.elapsed();
            g_server.resume();
        };
        answer(Mb::Retry);
        clickCancelMeanwhile();
        w->cmdSave();
        QCoreApplication::processEvents(); // any click still waiting comes in now
        fx.fakes.messages->onShow = {};

        QVERIFY2(heard >= 0, "no box: the save waited for the server");
        QVERIFY2(heard < 20000, qPrintable(QString("the lost connection took %1 ms").arg(heard)));
        QVERIFY2(boxes().value(0).startsWith("The record could not be saved.\r"),
                 qPrintable(boxes().join('|')));
        QVERIFY(fx.fakes.feedback->busyChanges.contains(true));
        QVERIFY(!fx.fakes.feedback->busy);
        QVERIFY2(!fx.fakes.messages->anyContains("abandon"), qPrintable(boxes().join('|')));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(storedEdits("frmEmployees"), 1);
    }

    // Two copies change the same employee: the field only the other changed merges in, the field both
    // changed keeps this user's entry and is named with the other copy's value; the second save stores
    // the merge.
    void fieldBothCopiesChangedIsNamed()
    {
        createDatabase();
        QVERIFY(open("frmEmployees"));
        press("modify");
        box("txtTitle")->setText("Team Lead");
        box("txtEmail")->setText("ann@example.org");
        DbConnectionPtr other = DbConnection::open(db.connectString());
        other->execute("UPDATE Employees SET Title = 'Manager', Ext = '999' WHERE EmployeeNo = 100");
        fx.fakes.messages->shown.clear();
        w->cmdSave();
        QCOMPARE(messageCount(), 1);
        const QString message = lastMessage();
        QVERIFY2(message.startsWith("This Data has changed since you first found it.\r"),
                 qPrintable(message));
        QVERIFY2(message.contains("\rJob Title: Manager"), qPrintable(message));
        QVERIFY2(!message.contains("Phone"), qPrintable(message));
        QVERIFY2(!message.contains("Email"), qPrintable(message));
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(box("txtTitle")->text(), QString("Team Lead"));
        QCOMPARE(box("txtPhone")->text(), QString("999"));
        QCOMPARE(box("txtEmail")->text(), QString("ann@example.org"));
        QCOMPARE(rows("Employees", " WHERE Title = 'Manager'"), 1);

        fx.fakes.messages->shown.clear();
        w->cmdSave();
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(
            rows("Employees", " WHERE Title = 'Team Lead' AND Ext = '999' AND Email = 'ann@example.org'"), 1);
        other->close();
    }
};

int main(int argc, char** argv)
{
    TestFixture::prepareProcessEnvironment();
    QApplication app(argc, argv);
    QTEST_SET_MAIN_SOURCE_PATH
    return runOnPrivateServer<TestRecordServerUi>(g_server, argc, argv);
}
#include "test_record_server_ui.moc"
