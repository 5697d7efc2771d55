// The four code-table windows offscreen over real main databases (SQLite and the MariaDB server):
// the record-window cycle they share, then each window's own rules.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "maintenance/CodeTableWindows.h"
#include "maintenance/ui/frmCloseCodes.h"
#include "maintenance/ui/frmDept.h"
#include "maintenance/ui/frmRequest.h"
#include "maintenance/ui/frmStatus.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "reports/ui/ReportWindows.h"
#include "reports/ui/frmReports.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

namespace {

// What a window's shared cycle needs to know of it.
struct WindowCase
{
    QString table;
    QString keyBox;
    QStringList editNew;        // controls New unlocks
    QStringList editModify;     // controls Modify unlocks
    QStringList requiredNew;    // messages of the required fields, in order, in New
    QStringList requiredModify; // the same in Modify
    bool deletes = true;
};

WindowCase caseOf(const QString& window)
{
    if (window == "frmCloseCodes")
        return {"ClosedCodes",
                "txtCode",
                {"txtDescription"},
                {"txtDescription"},
                {"Description is a required field"},
                {"Description is a required field"}};
    if (window == "frmRequest")
        return {"RequestType",
                "txtType",
                {"txtDescription"},
                {"txtDescription"},
                {"Description is a required field"},
                {"Description is a required field"}};
    if (window == "frmStatus")
        return {"Status",
                "txtStatusCode",
                {"txtDescription", "chkType", "chkInactive"},
                {"txtDescription", "chkType", "chkInactive"},
                {"Description is a required field"},
                {"Description is a required field"},
                false};
    return {"Departments",
            "txtDepartmentNo",
            {"txtDepartmentNo", "txtDepartment", "txtDeptShort", "chkInactive"},
            {"txtDepartment", "txtDeptShort", "chkInactive"},
            {"Department Number must be numeric", "Full Department Name is a required field",
             "Short Department Name is a required field"},
            {"Full Department Name is a required field", "Short Department Name is a required field"}};
}

} // namespace

class TestCodeWindowsUi : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    QPointer<RecordWindow> w;

    // Opens a window through the main window's command, as the user does.
    RecordWindow* open(const QString& window)
    {
        static const QHash<QString, QString> buttons = {{"frmCloseCodes", "cmdCloseCodes"},
                                                        {"frmRequest", "cmdRequests"},
                                                        {"frmStatus", "cmdStatus"},
                                                        {"frmDept", "cmdDepartment"}};
        w = RecordWindowDriver::openFrom(MainMenu::instance(), buttons.value(window), window);
        return w;
    }
    WidgetForm form() { return WidgetForm(w); }
    QLineEdit* box(const QString& name) { return w->findChild<QLineEdit*>(name); }
    QCheckBox* check(const QString& name) { return w->findChild<QCheckBox*>(name); }
    short mode() { return gintRecordMode[0]; }
    int rows(const QString& table, const QString& where = {})
    {
        return gcnDatabase->scalar("SELECT COUNT(*) FROM " + table + where).toInt();
    }
    void press(const QString& key) { RecordWindowDriver::press(w, key); }
    void answer(int button) { fx.fakes.messages->answers.enqueue(button); }
    QString lastMessage() { return RecordWindowDriver::lastMessage(fx.fakes); }
    // Moves the focus from one box to another as the Tab key does.
    void leave(QWidget* from, QWidget* to)
    {
        from->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        to->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }
    static RecordDeclaration declarationOf(const QString& window)
    {
        if (window == "frmCloseCodes")
            return CodeTableWindows::closeCodes();
        if (window == "frmRequest")
            return CodeTableWindows::requestTypes();
        if (window == "frmStatus")
            return CodeTableWindows::statusCodes();
        return CodeTableWindows::departments();
    }
    // The key of the first row in the window's order.
    QString firstKey(const QString& window)
    {
        return gcnDatabase->scalar(declarationOf(window).viewSql).toString();
    }
    // The controls the rules leave editable now.
    QStringList editable()
    {
        QStringList out;
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (e->objectName().startsWith("txt") && !e->isReadOnly() && e->isVisible())
                out << e->objectName();
        for (QCheckBox* c : w->findChildren<QCheckBox*>())
            if (c->isEnabled())
                out << c->objectName();
        out.sort();
        return out;
    }
    // Enabled toolbar groups: new, modify, save, cancel, delete, print, movenext.
    QString states()
    {
        QString s;
        for (const char* key : {"new", "modify", "save", "cancel", "delete", "print", "movenext"}) {
            QAction* a = form().toolbarButton(key);
            s += a && a->isEnabled() ? '1' : '0';
        }
        return s;
    }
    // Fills what a new row needs.
    void fillNew(const QString& window, const QString& name = "ZZ NEW ENTRY")
    {
        if (window == "frmDept") {
            box("txtDepartmentNo")->setText("NEW");
            box("txtDepartment")->setText(name);
            box("txtDeptShort")->setText("New");
        } else {
            box("txtDescription")->setText(name);
        }
    }
    // Saves again and again, filling the field each message puts the focus on; the messages in order.
    QStringList requiredMessages()
    {
        QStringList messages;
        for (int i = 0; i < 8 && (mode() == RecordMode::New || mode() == RecordMode::Modify); ++i) {
            const int shown = fx.fakes.messages->shown.size();
            w->cmdSave();
            if (fx.fakes.messages->shown.size() == shown)
                break;
            messages << lastMessage();
            auto* focus = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            if (!focus)
                break;
            focus->setText(focus->objectName() == "txtDepartmentNo" ? "NEW" : "Filled");
        }
        return messages;
    }
    static void windowRows()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("engine");
        for (const char* window : {"frmCloseCodes", "frmRequest", "frmStatus", "frmDept"}) {
            QTest::newRow(QString("%1 sqlite").arg(window).toLatin1()) << window << int(MainDb::SQLite);
            QTest::newRow(QString("%1 mariadb").arg(window).toLatin1()) << window << int(MainDb::MariaDB);
        }
    }
    // Callers skip a MariaDB row first: a skip inside this helper would only leave the helper.
    void createDatabase(int engine)
    {
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gintUserType = 2;
        gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) "
                             "VALUES (10, 'ACCOUNTING', 'Acct', 0)");
        gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) "
                             "VALUES (20, 'SUPPORT', 'Sup', 0)");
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

    // An empty table: no record, only New; New then Cancel goes back to the empty window.
    void emptyTable_data() { windowRows(); }
    void emptyTable()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const WindowCase c = caseOf(window);
        gcnDatabase->execute("DELETE FROM " + c.table);
        open(window);
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(box(c.keyBox)->text(), QString());
        QCOMPARE(states(), QString("1000000"));
        QVERIFY(form().toolbarButton("return")->isEnabled());
        if (window == "frmStatus")
            QCOMPARE(lastMessage(),
                     QString("There are no matching records in the Database\nBegin by adding new records"));
        else
            QVERIFY(fx.fakes.messages->shown.isEmpty());
        press("new");
        QCOMPARE(mode(), short(RecordMode::New));
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(states(), QString("1000000"));

        // The first row saved into the empty table gets number 1.
        press("new");
        fillNew(window);
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box(c.keyBox)->text(), QString("1"));
        QCOMPARE(rows(c.table), 1);
    }

    // A new row: the count goes up by one and the first row of the query's order is shown.
    void newSaveShowsTheFirstRow_data() { windowRows(); }
    void newSaveShowsTheFirstRow()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const WindowCase c = caseOf(window);
        open(window);
        const int before = rows(c.table);
        QCOMPARE(glngRecordCount[0], before);
        press("movelast");
        press("new");
        QCOMPARE(box(c.keyBox)->text(), QString(window == "frmStatus" ? "NEW" : ""));
        QVERIFY(!gblnDataChanged);
        fillNew(window);
        QVERIFY(gblnDataChanged);
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(glngRecordCount[0], before + 1);
        QCOMPARE(rows(c.table), before + 1);
        QCOMPARE(box(c.keyBox)->text(), firstKey(window));
    }

    // New and Modify unlock exactly the window's controls, and Save asks for exactly its required ones.
    void rulesUnlockAndRequire_data() { windowRows(); }
    void rulesUnlockAndRequire()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const WindowCase c = caseOf(window);
        open(window);
        QCOMPARE(editable(), QStringList());
        press("new");
        QStringList expected = c.editNew;
        expected.sort();
        QCOMPARE(editable(), expected);
        QCOMPARE(requiredMessages(), c.requiredNew);
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(editable(), QStringList());

        press("modify");
        expected = c.editModify;
        expected.sort();
        QCOMPARE(editable(), expected);
        for (const QString& name : c.editModify)
            if (QLineEdit* e = box(name))
                e->clear();
        QCOMPARE(requiredMessages(), c.requiredModify);
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

    // Cancel answered No keeps the edit; Yes shows the stored row again. A pending edit asks before a move.
    void pendingEditsAsk_data() { windowRows(); }
    void pendingEditsAsk()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open(window);
        const QString description = window == "frmDept" ? "txtDepartment" : "txtDescription";
        const QString stored = box(description)->text();
        const QString key = box(caseOf(window).keyBox)->text();

        // A change in browse mode marks nothing.
        box(description)->setText("browsing");
        QVERIFY(!gblnDataChanged);
        press("movefirst");

        press("modify");
        box(description)->setText("Edited");
        QVERIFY(gblnDataChanged);
        answer(Mb::No);
        press("cancel");
        QVERIFY(
            lastMessage().startsWith("The changes that you are currently working on have not been saved"));
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(box(description)->text(), QString("Edited"));

        answer(Mb::No);
        w->RecordData(DataControlAction::Next);
        QCOMPARE(box(caseOf(window).keyBox)->text(), key);
        QCOMPARE(mode(), short(RecordMode::Modify));

        answer(Mb::Yes);
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box(description)->text(), stored);
        QVERIFY(!gblnDataChanged);
    }

    // Return or the close box answered No keeps the window with its edit; Yes brings the main window back.
    void returnAndCloseBox_data() { windowRows(); }
    void returnAndCloseBox()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open(window);
        QVERIFY(!MainMenu::instance()->isVisible());
        press("new");
        fillNew(window, "Pending");
        answer(Mb::No);
        press("return");
        QVERIFY(w->isVisible());
        QCOMPARE(mode(), short(RecordMode::New));
        answer(Mb::No);
        w->close();
        QVERIFY(w->isVisible());
        QCOMPARE(mode(), short(RecordMode::New));
        answer(Mb::Yes);
        w->close();
        QVERIFY(MainMenu::instance()->isVisible());
        QTRY_VERIFY(w.isNull());
    }

    // A toolbar key while the window is hidden does nothing.
    void toolbarWhileHidden_data() { windowRows(); }
    void toolbarWhileHidden()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open(window);
        w->hide();
        form().toolbarButton("new")->trigger();
        w->ToolbarButtonClick("modify");
        QCOMPARE(mode(), short(RecordMode::Browse));
        w->show();
        w->ToolbarButtonClick("Modify"); // keys are compared exactly
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

    // Delete answered No keeps the row; deleting the only row leaves the window without records.
    void deleteNoAndOnlyRow_data() { windowRows(); }
    void deleteNoAndOnlyRow()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const WindowCase c = caseOf(window);
        if (!c.deletes) {
            open(window);
            QVERIFY(!form().toolbarButton("delete") || !form().toolbarButton("delete")->isVisible());
            QVERIFY(!form().menuItem("mnuDelete")->isVisible());
            return;
        }
        open(window);
        const int before = rows(c.table);
        press("movenext");
        const QString second = box(c.keyBox)->text();
        answer(Mb::No);
        press("delete");
        QCOMPARE(lastMessage(), QString("Are you sure you want to delete this record?"));
        QCOMPARE(rows(c.table), before);
        // Close codes count again and show the first row, whatever the answer.
        if (window == "frmCloseCodes")
            QCOMPARE(box(c.keyBox)->text(), firstKey(window));
        else
            QCOMPARE(box(c.keyBox)->text(), second);

        w->close();
        QTRY_VERIFY(w.isNull());
        const QString key = "[" + declarationOf(window).keyColumn + "]";
        const QVariant last = gcnDatabase->scalar("SELECT MAX(" + key + ") FROM " + c.table);
        gcnDatabase->execute("DELETE FROM " + c.table + " WHERE " + key + " <> ?", {last});
        open(window);
        QCOMPARE(glngRecordCount[0], 1);
        answer(Mb::Yes);
        press("delete");
        QCOMPARE(rows(c.table), 0);
        QCOMPARE(mode(), short(RecordMode::NoRecords));
        QCOMPARE(states(), QString("1000000"));
        QCOMPARE(box(c.keyBox)->text(), QString());
    }
    // After Delete the status bar tells the position of the row shown among the rows left: the next row
    // in the deleted one's place, the one before when the last went, the first where the window counts
    // again.
    void deleteShowsThePositionOfTheRowShown_data() { windowRows(); }
    void deleteShowsThePositionOfTheRowShown()
    {
        QFETCH(QString, window);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const WindowCase c = caseOf(window);
        if (!c.deletes)
            return;
        if (window == "frmDept")
            for (const int n : {30, 40})
                gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) "
                                     "VALUES (?, ?, 'Dep', 0)",
                                     {n, QString("DEPARTMENT %1").arg(n)});
        open(window);
        const int before = rows(c.table);
        QVERIFY2(before >= 3, qPrintable(QString::number(before)));
        const auto status = [this] {
            return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text();
        };
        const auto position = [](int at, int of) { return QString("Record %1 of %2").arg(at).arg(of); };
        const bool countsAgain = declarationOf(window).reloadAfterDelete;

        press("movenext");
        answer(Mb::Yes);
        press("delete");
        QCOMPARE(rows(c.table), before - 1);
        QCOMPARE(status(), position(countsAgain ? 1 : 2, before - 1));
        if (countsAgain)
            QCOMPARE(box(c.keyBox)->text(), firstKey(window));

        press("movelast");
        answer(Mb::Yes);
        press("delete");
        QCOMPARE(rows(c.table), before - 2);
        QCOMPARE(status(), position(countsAgain ? 1 : before - 2, before - 2));
    }

    // What each window declares, as the user meets it: the title, the toolbar in order, the rows in the
    // window's order (by key box), the key box during New, and where New and Modify put the focus.
    void windowAsDeclared_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("toolbar");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("newKey");
        QTest::addColumn<QString>("newFocus");
        QTest::addColumn<QString>("modifyFocus");
        const QString withDelete =
            "new modify save cancel delete print movefirst moveprior movenext movelast return";
        const QString withoutDelete =
            "new modify save cancel print movefirst moveprior movenext movelast return";
        QTest::newRow("close codes") << "frmCloseCodes"
                                     << "Update Close Codes Screen" << withDelete << "4 3 1 5 2"
                                     << ""
                                     << "txtDescription"
                                     << "txtDescription";
        QTest::newRow("request types") << "frmRequest"
                                       << "Update Request Type Screen" << withDelete << "4 2 1 3"
                                       << ""
                                       << "txtDescription"
                                       << "txtDescription";
        QTest::newRow("status codes") << "frmStatus"
                                      << "Status Code Maintenance Screen" << withoutDelete << "3 2 4 1 5"
                                      << "NEW"
                                      << "txtDescription"
                                      << "chkType";
        QTest::newRow("departments") << "frmDept"
                                     << "Update Department Screen" << withDelete << "10 20"
                                     << ""
                                     << "txtDepartmentNo"
                                     << "txtDepartment";
    }
    void windowAsDeclared()
    {
        QFETCH(QString, window);
        QFETCH(QString, title);
        QFETCH(QString, toolbar);
        QFETCH(QString, order);
        QFETCH(QString, newKey);
        QFETCH(QString, newFocus);
        QFETCH(QString, modifyFocus);
        createDatabase(MainDb::SQLite);
        open(window);
        QCOMPARE(w->windowTitle(), "Marvolan - " + title);
        QCOMPARE(gstrMsgTitle, title);
        QStringList keys;
        for (QAction* a : w->findChild<QToolBar*>("Toolbar1")->actions())
            if (!a->isSeparator())
                keys << toolbarKey(a);
        QCOMPARE(keys.join(' '), toolbar);
        const WindowCase c = caseOf(window);
        QStringList shown{box(c.keyBox)->text()};
        for (int i = 1; i < glngRecordCount[0]; ++i) {
            press("movenext");
            shown << box(c.keyBox)->text();
        }
        QCOMPARE(shown.join(' '), order);
        press("new");
        QCOMPARE(box(c.keyBox)->text(), newKey);
        QCOMPARE(QApplication::focusWidget()->objectName(), newFocus);
        press("cancel");
        press("modify");
        QCOMPARE(QApplication::focusWidget()->objectName(), modifyFocus);
    }

    // ------------------------------------------------------------------ each window's own rules

    // Close codes and request types upper-case the description on leaving it, in every mode; only an
    // edited record counts that as a change. The stored text is trimmed.
    void descriptionUpperCasedOnLeave_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("close codes") << "frmCloseCodes";
        QTest::newRow("request types") << "frmRequest";
        QTest::newRow("departments") << "frmDept";
    }
    void descriptionUpperCasedOnLeave()
    {
        QFETCH(QString, window);
        createDatabase(MainDb::SQLite);
        open(window);
        const RecordDeclaration d = declarationOf(window);
        QLineEdit* description = box(d.upperCaseOnLeave.first());
        QLineEdit* other = box(d.keyControl);
        description->setText("lower in browse");
        leave(description, other);
        QCOMPARE(description->text(), QString("LOWER IN BROWSE"));
        QVERIFY(!gblnDataChanged);

        press("modify");
        description->setText("  with blanks  ");
        leave(description, window == "frmDept" ? box("txtDeptShort") : other);
        QCOMPARE(description->text(), QString("  WITH BLANKS  "));
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        const QString column = window == "frmDept" ? "Department" : "Description";
        QCOMPARE(rows(d.table, " WHERE " + column + " = 'WITH BLANKS'"), 1);

        // Save while the caret is still in the box: the same rules.
        press("modify");
        QCOMPARE(QApplication::focusWidget(), description);
        description->setText(" caret still here ");
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        // Names compare without case: the stored text itself is read back.
        QCOMPARE(gcnDatabase
                     ->scalar("SELECT " + column + " FROM " + d.table + " WHERE " + column +
                              " = 'CARET STILL HERE'")
                     .toString(),
                 QString("CARET STILL HERE"));
    }

    // Close codes show no date; request types and status codes show today's date after a save.
    void dateOfLastUpdate_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("close codes") << "frmCloseCodes";
        QTest::newRow("request types") << "frmRequest";
        QTest::newRow("status codes") << "frmStatus";
    }
    void dateOfLastUpdate()
    {
        QFETCH(QString, window);
        createDatabase(MainDb::SQLite);
        open(window);
        QLineEdit* date = box("txtUpdate");
        if (window == "frmCloseCodes") {
            QVERIFY(!date->isVisible());
            QVERIFY(!w->findChild<QWidget*>("lblUpdate")->isVisible());
            return;
        }
        fx.fakes.clock->current = QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12));
        press("modify");
        box("txtDescription")->setText("Dated");
        press("save");
        QCOMPARE(date->text(), QString("03/04/2026"));
    }

    // Print: the direct reports by number, previewed modelessly over the window; close codes open the
    // report selection, which has no report for them and says so.
    void printRoutes_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("preview");
        QTest::newRow("close codes") << "frmCloseCodes"
                                     << "" << QStringList{"There are no reports associated with this form"}
                                     << "";
        QTest::newRow("request types") << "frmRequest"
                                       << "PrintReports: 12 Request Type Report produced (output 0)"
                                       << QStringList{} << "Request Type Report";
        QTest::newRow("status codes") << "frmStatus"
                                      << "PrintReports: 8 Status Code Report produced (output 0)"
                                      << QStringList{} << "Status Code Report";
        QTest::newRow("departments") << "frmDept"
                                     << "PrintReports: 9 Department Report produced (output 0)"
                                     << QStringList{} << "Department Report";
    }
    void printRoutes()
    {
        QFETCH(QString, window);
        QFETCH(QString, logged);
        QFETCH(QStringList, messages);
        QFETCH(QString, preview);
        InstallReportWindowHooks();
        createDatabase(MainDb::SQLite);
        frmReports::installHooks();
        open(window);
        fx.fakes.messages->shown.clear();
        press("print");
        QStringList shown;
        for (const ShownBox& b : fx.fakes.messages->shown)
            shown << b.text;
        QCOMPARE(shown, messages);
        QVERIFY(!frmReports::isLoaded());
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(log.readAll()).contains(logged), qPrintable(logged));
        QWidget* shownPreview = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->objectName() == "ReportPreview" && top->isVisible())
                shownPreview = top;
        QCOMPARE(shownPreview ? shownPreview->windowTitle() : QString(), preview);
        delete shownPreview;
        QCOMPARE(mode(), short(RecordMode::Browse));
    }

    // Status codes: a new code gets the next number whatever the code box says; Modify starts on the
    // closed box; a code marked closed moves its incidents at the main window's next activation.
    void statusCodes()
    {
        createDatabase(MainDb::SQLite);
        open("frmStatus");
        press("new");
        QCOMPARE(box("txtStatusCode")->text(), QString("NEW"));
        QCOMPARE(QApplication::focusWidget(), box("txtDescription"));
        box("txtDescription")->setText("  Awaiting Parts  ");
        press("save");
        QCOMPARE(rows("Status", " WHERE StatusCode = 6 AND Description = 'Awaiting Parts'"), 1);

        QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 "));
        // "On Hold" is code 4.
        while (box("txtStatusCode")->text() != "4")
            press("movenext");
        press("modify");
        QCOMPARE(QApplication::focusWidget(), check("chkType"));
        check("chkType")->setChecked(true);
        QVERIFY(gblnDataChanged);
        press("save");
        QVERIFY(check("chkType")->isChecked());
        QCOMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 ")); // not before the activation
        press("return");
        QVERIFY(MainMenu::instance()->isVisible());
        QTRY_COMPARE(gstrClosedFilter, QString(" WHERE  Status = 3 OR  Status = 4 "));
    }

    // Department numbers as typed, in New, on both engines; refused ones leave the edit as it was, without
    // a beep. Every number the key column cannot store is refused by the window itself.
    void departmentNumbers_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("stored");
        const QString numeric = "Department Number must be numeric";
        const QString large = "Department Number must be less than 32767";
        const QString small = "Department Number must not be less than -32768";
        const QString taken = "Department Number 10 is already used by another record.\n"
                              "Please enter another Department Number.";
        const struct
        {
            const char* name;
            QString typed, message;
            int stored;
        } cases[] = {
            {"NEW", "NEW", {}, 21},
            {"new", "new", {}, 21},
            {"blank before NEW", " NEW", numeric, 0},
            {"empty", "", numeric, 0},
            {"0", "0", numeric, 0},
            {"abc", "abc", numeric, 0},
            {"32767", "32767", {}, 32767},
            {"32768", "32768", large, 0},
            {"-5", "-5", {}, -5},
            {"-32768", "-32768", {}, -32768},
            {"-32769", "-32769", small, 0},
            {"-32768.6", "-32768.6", small, 0},
            {"-1e20", "-1e20", small, 0},
            {"12ab", "12ab", {}, 12},
            {"1 2", "1 2", {}, 12},
            {"&H10", "&H10", {}, 16},
            {"12.5", "12.5", {}, 12},
            {"taken", "10", taken, 0},
        };
        for (const auto& [engine, label] :
             {std::pair{int(MainDb::SQLite), "sqlite"}, std::pair{int(MainDb::MariaDB), "mariadb"}})
            for (const auto& c : cases)
                QTest::newRow(QString("%1 %2").arg(c.name, label).toLatin1())
                    << engine << c.typed << c.message << c.stored;
    }
    void departmentNumbers()
    {
        QFETCH(int, engine);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(int, stored);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open("frmDept");
        press("new");
        QCOMPARE(box("txtDepartmentNo")->text(), QString());
        QCOMPARE(QApplication::focusWidget(), box("txtDepartmentNo"));
        box("txtDepartmentNo")->setText(typed);
        box("txtDepartment")->setText("Quality");
        box("txtDeptShort")->setText("  qa Team ");
        const int beeps = fx.fakes.feedback->beeps;
        press("save");
        if (message.isEmpty()) {
            QCOMPARE(mode(), short(RecordMode::Browse));
            QCOMPARE(rows("Departments", " WHERE DepartmentNo = " + QString::number(stored) +
                                             " AND Department = 'Quality' AND Dept = '  qa Team '"),
                     1);
            // The first of the rows shown before, not the new one.
            QCOMPARE(box("txtDepartmentNo")->text(), QString("10"));
            return;
        }
        QCOMPARE(lastMessage(), message);
        QCOMPARE(fx.fakes.messages->shown.last().buttons, int(Mb::OKOnly | Mb::Exclamation));
        QCOMPARE(mode(), short(RecordMode::New));
        QCOMPARE(box("txtDepartmentNo")->text(), typed);
        QCOMPARE(box("txtDeptShort")->text(), QString("  qa Team "));
        QCOMPARE(QApplication::focusWidget(), box("txtDepartmentNo"));
        if (typed != "10")
            QCOMPARE(fx.fakes.feedback->beeps, beeps);
        QCOMPARE(rows("Departments"), 2);
    }

    // Two copies adding departments with "NEW" at the same time draw distinct numbers: each copy is this
    // test program again, running copyAddsDepartments on the same database.
    void twoCopiesDrawDistinctNumbers_data()
    {
        TestDatabase::addEngineColumn();
        TestDatabase::addEngineRows("");
    }
    void twoCopiesDrawDistinctNumbers()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        const int before = rows("Departments");
        constexpr int kEach = 8;
        std::vector<std::unique_ptr<QProcess>> copies;
        for (int copy = 0; copy < 2; ++copy) {
            auto p = std::make_unique<QProcess>();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("MARVOLAN_COPY_DB", db.connectString());
            env.insert("MARVOLAN_COPY_NAME", QString("COPY %1").arg(copy));
            env.insert("MARVOLAN_COPY_ROWS", QString::number(kEach));
            p->setProcessEnvironment(env);
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(QCoreApplication::applicationFilePath(), {"copyAddsDepartments"});
            copies.push_back(std::move(p));
        }
        for (auto& p : copies) {
            QVERIFY(p->waitForFinished(120000));
            QVERIFY2(p->exitCode() == 0, p->readAll().constData());
        }
        QCOMPARE(rows("Departments"), before + 2 * kEach);
        QCOMPARE(
            gcnDatabase->scalar("SELECT COUNT(*) FROM Departments WHERE Department LIKE 'COPY %'").toInt(),
            2 * kEach);
        QCOMPARE(gcnDatabase->scalar("SELECT COUNT(DISTINCT DepartmentNo) FROM Departments").toInt(),
                 before + 2 * kEach);
    }

    // One copy of twoCopiesDrawDistinctNumbers (does nothing when run on its own).
    void copyAddsDepartments()
    {
        const QString connect = qEnvironmentVariable("MARVOLAN_COPY_DB");
        if (connect.isEmpty())
            QSKIP("run by twoCopiesDrawDistinctNumbers");
        const bool server = !connect.contains(".mdb", Qt::CaseInsensitive);
        TestDatabase::openControl(fx, server ? 5 : 2, connect);
        gstrDBConnect = connect;
        gcnDatabase = DbConnection::open(connect);
        gintUserType = 2;
        open("frmDept");
        const QString name = qEnvironmentVariable("MARVOLAN_COPY_NAME");
        const int count = qEnvironmentVariableIntValue("MARVOLAN_COPY_ROWS");
        for (int i = 0; i < count; ++i) {
            press("new");
            fillNew("frmDept", QString("%1 %2").arg(name).arg(i));
            press("save");
            QVERIFY2(mode() == RecordMode::Browse, qPrintable(lastMessage()));
        }
        TestDatabase::closeShared();
    }

    // The number test also holds in Modify (a stored 0 cannot be saved) and for a drawn number.
    void departmentNumberLimits()
    {
        createDatabase(MainDb::SQLite);
        gcnDatabase->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (0, 'ZERO', 'z')");
        open("frmDept");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("0"));
        press("modify");
        QCOMPARE(QApplication::focusWidget(), box("txtDepartment"));
        box("txtDepartment")->setText("NOUGHT");
        press("save");
        QCOMPARE(lastMessage(), QString("Department Number must be numeric"));
        QCOMPARE(mode(), short(RecordMode::Modify));
        answer(Mb::Yes);
        press("cancel");

        gcnDatabase->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (32767, 'TOP', 't')");
        press("new");
        box("txtDepartmentNo")->setText("NEW");
        box("txtDepartment")->setText("Over");
        box("txtDeptShort")->setText("o");
        press("save");
        QCOMPARE(lastMessage(), QString("Department Number must be less than 32767"));
        QCOMPARE(mode(), short(RecordMode::New));
        QCOMPARE(rows("Departments", " WHERE DepartmentNo > 32767"), 0);
    }

    // Texts with quotes, semicolons, line breaks and other letters are stored as typed; a Null column shows
    // as an empty box; an over-long description is refused by its rule.
    void awkwardTexts_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(MainDb::SQLite);
        QTest::newRow("mariadb") << int(MainDb::MariaDB);
    }
    void awkwardTexts()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        gcnDatabase->execute("DELETE FROM Departments");
        gcnDatabase->execute(
            "INSERT INTO Departments (DepartmentNo, Department, Dept) VALUES (5, NULL, NULL)");
        gcnDatabase->execute("INSERT INTO Status (StatusCode, Description) VALUES (9, NULL)");
        open("frmDept");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("5"));
        QCOMPARE(box("txtDepartment")->text(), QString());
        QCOMPARE(box("txtDeptShort")->text(), QString());
        w->close();
        QTRY_VERIFY(w.isNull());

        open("frmStatus");
        QCOMPARE(box("txtStatusCode")->text(), QString("9")); // a Null description sorts first
        QCOMPARE(box("txtDescription")->text(), QString());
        const QString awkward = "O'Brien; \"Größe\"\nDROP TABLE Status; --";
        press("new");
        box("txtDescription")->setText(awkward);
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(gcnDatabase->scalar("SELECT Description FROM Status WHERE StatusCode = 10").toString(),
                 awkward);
        // The rule's length holds the box to 50 characters.
        press("new");
        box("txtDescription")->setText(QString(51, u'x'));
        QCOMPARE(box("txtDescription")->text(), QString(50, u'x'));
    }

    // A save the database refuses keeps the edit: a row changed or deleted by another copy, a row locked
    // by another copy (Retry and Cancel).
    void refusedSaves_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(MainDb::SQLite);
        QTest::newRow("mariadb") << int(MainDb::MariaDB);
    }
    void refusedSaves()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        open("frmDept");
        auto other = DbConnection::open(db.connectString());

        // Locked by another copy: Retry tries again, Cancel keeps the edit.
        if (engine == MainDb::SQLite)
            gcnDatabase->execute("PRAGMA busy_timeout = 50");
        else
            gcnDatabase->execute("SET SESSION innodb_lock_wait_timeout = 1");
        press("modify");
        box("txtDepartment")->setText("LOCKED OUT");
        other->beginTrans();
        if (engine == MainDb::MariaDB)
            other->execute("UPDATE Departments SET Dept = Dept WHERE DepartmentNo = 10");
        answer(Mb::Retry);
        answer(Mb::Cancel);
        const int shown = fx.fakes.messages->shown.size();
        // The busy pointer is off while the box asks and after Cancel.
        QList<bool> busyWhenAsked;
        fx.fakes.messages->onShow = [&](const ShownBox&) { busyWhenAsked << fx.fakes.feedback->busy; };
        press("save");
        fx.fakes.messages->onShow = {};
        QCOMPARE(busyWhenAsked, QList<bool>({false, false}));
        QVERIFY(!fx.fakes.feedback->busy);
        QCOMPARE(fx.fakes.messages->shown.size(), shown + 2);
        for (int i = shown; i < shown + 2; ++i) {
            QVERIFY(
                fx.fakes.messages->shown.at(i).text.startsWith("Record Currently Locked by Another User"));
            QCOMPARE(fx.fakes.messages->shown.at(i).buttons, int(Mb::RetryCancel));
        }
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(box("txtDepartment")->text(), QString("LOCKED OUT"));
        other->rollbackTrans();
        press("save");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(rows("Departments", " WHERE Department = 'LOCKED OUT'"), 1);

        // Changed by another copy since it was read: the edit stays, nothing of it is written.
        press("modify");
        box("txtDepartment")->setText("MINE");
        other->execute(
            "UPDATE Departments SET Department = 'THEIRS', DateOfLastUpdate = ? WHERE DepartmentNo = 10",
            {QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))});
        press("save");
        QVERIFY(fx.fakes.messages->shown.last().buttons & Mb::Exclamation);
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(box("txtDepartment")->text(), QString("MINE"));
        QCOMPARE(rows("Departments", " WHERE Department = 'THEIRS'"), 1);
        answer(Mb::Yes);
        press("cancel");

        // Deleted by another copy while shown: refused with a notice, the typed values stay until Cancel.
        press("movenext");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("20"));
        press("modify");
        box("txtDepartment")->setText("GHOST");
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 20");
        press("save");
        QVERIFY(fx.fakes.messages->shown.last().buttons & Mb::Exclamation);
        QCOMPARE(mode(), short(RecordMode::Modify));
        QCOMPARE(box("txtDepartment")->text(), QString("GHOST"));
        answer(Mb::Yes);
        press("cancel");
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(rows("Departments"), 1);
        other->close();
    }

    // Two copies on the departments: a department the other copy deleted, or changed, while this one shows
    // it. Delete says the other copy deleted it and shows the next department, the program goes on; a
    // department changed meanwhile is shown as stored now and the question asked again. A move onto a
    // department the other copy deleted shows the nearest one the move was heading for, and the status
    // bar counts it among the departments stored now.
    void departmentsAnotherCopyDeletedOrChanged_data()
    {
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << int(MainDb::SQLite);
        QTest::newRow("mariadb") << int(MainDb::MariaDB);
    }
    void departmentsAnotherCopyDeletedOrChanged()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createDatabase(engine);
        for (const int n : {30, 40, 50})
            gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) "
                                 "VALUES (?, ?, 'Dep', 0)",
                                 {n, QString("DEPARTMENT %1").arg(n)});
        open("frmDept");
        auto other = DbConnection::open(db.connectString());
        const auto status = [this] {
            return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text();
        };

        press("movenext");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("20"));
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 20");
        answer(Mb::Yes);
        try {
            press("delete");
        } catch (const ProgramEnded&) {
            QFAIL(qPrintable("the program ended: " + lastMessage()));
        }
        QCOMPARE(lastMessage(), QString("This record has already been deleted by another user."));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtDepartmentNo")->text(), QString("30"));
        QCOMPARE(glngRecordCount[0], 4);
        QCOMPARE(glngRecordPosition[0], 2);

        // Changed meanwhile (a letter's case only): asked again over what is stored now; No keeps it.
        other->execute("UPDATE Departments SET Department = 'Department 30' WHERE DepartmentNo = 30");
        QString shownWhenAsked;
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            if (b.text.startsWith("This record has been changed"))
                shownWhenAsked = box("txtDepartment")->text();
        };
        answer(Mb::Yes);
        answer(Mb::No);
        press("delete");
        fx.fakes.messages->onShow = {};
        QVERIFY2(lastMessage().startsWith(
                     "This record has been changed by another user since you first found it."),
                 qPrintable(lastMessage()));
        QCOMPARE(shownWhenAsked, QString("Department 30"));
        QCOMPARE(box("txtDepartment")->text(), QString("Department 30"));
        QCOMPARE(rows("Departments", " WHERE DepartmentNo = 30"), 1);
        QCOMPARE(mode(), short(RecordMode::Browse));

        // Previous onto a department deleted by the other copy: the one before it, counted anew.
        press("movelast");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("50"));
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 40");
        press("moveprior");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("30"));
        QCOMPARE(status(), QString("Record 2 of 3"));
        QCOMPARE(glngRecordPosition[0], 2);
        QCOMPARE(glngRecordCount[0], 3);
        press("movenext");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("50"));
        QCOMPARE(status(), QString("Record 3 of 3"));
        // Next onto the last one, deleted: nothing after it, the one before.
        press("moveprior");
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 50");
        press("movenext");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("30"));
        QCOMPARE(status(), QString("Record 2 of 2"));
        // Modify on the last one shown, deleted meanwhile: told, and the nearest one left is shown and
        // counted among the departments stored now.
        for (const int n : {60, 70})
            other->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) "
                           "VALUES (?, ?, 'Dep', 0)",
                           {n, QString("DEPARTMENT %1").arg(n)});
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 10");
        press("movefirst");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("30"));
        press("movelast");
        QCOMPARE(box("txtDepartmentNo")->text(), QString("70"));
        other->execute("DELETE FROM Departments WHERE DepartmentNo = 70");
        press("modify");
        QVERIFY2(lastMessage().startsWith("This record has been deleted by another user"),
                 qPrintable(lastMessage()));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtDepartmentNo")->text(), QString("60"));
        QCOMPARE(status(), QString("Record 2 of 2"));
        other->close();
    }

    // Under a real display: MARVOLAN_CODE_WINDOW_SHOTS=<folder> keeps a picture of each window, the
    // departments window in New mode.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("MARVOLAN_CODE_WINDOW_SHOTS");
        if (dir.isEmpty())
            QSKIP("no screenshots asked for");
        createDatabase(MainDb::SQLite);
        for (const char* window : {"frmCloseCodes", "frmRequest", "frmStatus", "frmDept"}) {
            open(window);
            if (QString(window) == "frmDept") {
                press("new");
                box("txtDepartmentNo")->setText("NEW");
            }
            QVERIFY(w->grab().save(dir + "/" + window + ".png"));
            answer(Mb::Yes);
            w->close();
            QTRY_VERIFY(w.isNull());
        }
    }
};

MARVOLAN_TEST_GUI_MAIN(TestCodeWindowsUi)
#include "test_code_windows_ui.moc"
