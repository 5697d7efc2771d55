/*
 * Drives the incident window through its menu, toolbar, timer and focus handlers against a freshly
 * created database, then checks the controls, the global record state (gintRecordMode,
 * glngRecordCount, gblnDataChanged and others) and the stored rows. Each test builds its data
 * through the IncidentDb member and opens the window through openWindow. It reads results back
 * through the HistoryLog helpers and through the boxes the fixture's fake messages recorded.
 * Answers queued on those fakes steer every prompt in order. init prepares the fixture before each
 * test and cleanup takes everything down again, so no window, hook or database outlives a test.
 */
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/LockableComboBox.h"
#include "framework/ui/modFormControls.h"
#include "incidents/IncidentDays.h"
#include "incidents/IncidentDb.h"
#include "incidents/IncidentHistory.h"
#include "incidents/modProject.h"
#include "incidents/ui/frmMarvolan.h"
#include "incidents/ui/frmNewInfo.h"
#include "incidents/ui/frmSelectProject.h"
#include "mainwindow/ui/MainMenu.h"
#include "reports/ReportMenu.h"
#include "reports/modReports.h"
#include "reports/ui/frmReports.h"
#include "support/FaultyFiles.h"
#include "support/TestFixture.h"
#include "support/TypedInput.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <QRadioButton>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QtTest>
#include <sqlite3.h>

// QtTest runs each private slot as a test function; a slot whose name ends in _data supplies the
// rows that the slot of the same name without the suffix reads with QFETCH.
class TestFrmMarvolan : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test function, so each test starts on a new fixture with the main window
    // and about box hooks in place.
    void init()
    {
        // The fixture goes first, before the hooks are installed, so the hooks are installed into
        // a fixture that is already prepared.
        fx.setUp();
        MainMenu::installHooks(); // the main window and the about box, as the program installs them
    }
    void cleanup();

    void newAndModifyUnlockTheIncidentFields();
    void validationAsksForTheRequiredFields_data();
    void validationAsksForTheRequiredFields();
    // Each _data slot that calls IncidentDb::addEngineData provides the "engine" column that its
    // test fetches and hands to MARVOLAN_REQUIRE_ENGINE and db.create.
    void incidentLifeCycle_data() { IncidentDb::addEngineData("", true); }
    void incidentLifeCycle();
    void emptyViewStaysWithoutRecords();
    void longHistoryNoteCutForTheList();
    void keysTypedWhileTheWindowOpens();
    void newIncidentOutsideTheViewStaysShown_data() { IncidentDb::addEngineData("", true); }
    void newIncidentOutsideTheViewStaysShown();
    void ownIncidentsOnlyForType1_data() { IncidentDb::addEngineData(); }
    void ownIncidentsOnlyForType1();
    void changedByAnotherCopy_data() { IncidentDb::addEngineData("", true); }
    void changedByAnotherCopy();
    void closedByAnotherCopyTellsTheConflictFirst_data() { IncidentDb::addEngineData(); }
    void closedByAnotherCopyTellsTheConflictFirst();
    void modifyStartsFromTheStoredRow_data() { IncidentDb::addEngineData("", true); }
    void modifyStartsFromTheStoredRow();
    void releaseBoxes_data();
    void releaseBoxes();
    void emptyReleasesStoredAsEmptyText_data() { IncidentDb::addEngineData(); }
    void emptyReleasesStoredAsEmptyText();
    void emptyViewStillAsksForTheProduct();
    void tabRuleAfterEveryDisplay_data();
    void tabRuleAfterEveryDisplay();
    void lockedRowRetryThenCancel_data() { IncidentDb::addEngineData(); }
    void lockedRowRetryThenCancel();
    void unscriptedRetryLoopFailsFast();
    void awkwardTexts_data() { IncidentDb::addEngineData("", true); }
    void awkwardTexts();
    void leftRequesterAndAssignee();
    void reportedReleasePreset();
    void typedDates();
    void findByNumber();
    void reportsReadTheShownIncidentNumber();
    void tabsWithPendingEdit();
    void navigationAsksFirst();
    void newIncidentNotice();
    void autoSendSwitch();
    void productViews();
    void closeBoxKeepsPendingEdit();
    void timerLeavesEditsAlone();
    void sendUpdateNotToOneself();
    void projectDialogShownModally();
    void fieldFocusEventsOnlyOnMoves_data();
    void fieldFocusEventsOnlyOnMoves();
    void f1ShowsTheHelpFile();
    void printOpensTheReportSelection();
    void leavingTextBoxesTrimsBlanksOnly_data();
    void leavingTextBoxesTrimsBlanksOnly();
    void databaseAnswersKeepTheIncident_data();
    void databaseAnswersKeepTheIncident();

private:
    // Returns the single frmMarvolan instance, shown; cleanup unloads it, so each test gets a
    // window that loads its view from that test's database.
    frmMarvolan* openWindow()
    {
        frmMarvolan* w = frmMarvolan::instance();
        w->show();
        return w;
    }
    // Finds a child control by object name and type; qFatal ends the run at once on a missing or
    // differently typed control rather than handing a null pointer to the test.
    template <class T> T* c(frmMarvolan* w, const char* name)
    {
        T* t = w->findChild<T*>(name);
        if (!t)
            qFatal("no control %s", name);
        return t;
    }
    // Selects a combo box entry by its visible text. A QVERIFY2 failure returns only from this
    // helper: the test is marked failed but the caller goes on with the selection unchanged.
    static void pick(QComboBox* cbo, const QString& text)
    {
        const int i = cbo->findText(text);
        QVERIFY2(i >= 0, qPrintable(text));
        cbo->setCurrentIndex(i);
    }
    // Sets every field the save requires (requester, product, assignee, status, request type,
    // priority and description) to values present in the test database, so that a save after New
    // succeeds.
    void fillNew(frmMarvolan* w, const QString& description = "Printer jams")
    {
        pick(c<QComboBox>(w, "cboRequestor"), "Rita Requester");
        pick(c<QComboBox>(w, "cboProject"), "Billing");
        pick(c<QComboBox>(w, "cboAssigned"), "Ted Tech");
        pick(c<QComboBox>(w, "cboStatus"), "Open");
        pick(c<QComboBox>(w, "cboRequest"), "Problem Report");
        pick(c<QComboBox>(w, "cboPriority"), "Normal");
        c<QPlainTextEdit>(w, "txtDescription")->setPlainText(description);
    }
    // Notes of one incident's history entries in LogNumber order, which is the order they were
    // written; an incident without entries gives an empty list.
    QStringList notes(qlonglong id)
    {
        QStringList out;
        QSqlQuery q =
            gcnDatabase->query("SELECT Notes FROM HistoryLog WHERE ID = ? ORDER BY LogNumber", {id});
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // HistoryLog.[Date] of an incident's entries, in the order they were written.
    QList<QDateTime> entryTimes(qlonglong id)
    {
        QList<QDateTime> out;
        QSqlQuery q =
            gcnDatabase->query("SELECT [Date] FROM HistoryLog WHERE ID = ? ORDER BY LogNumber", {id});
        while (q.next())
            out << IncidentDays::toDateTime(gcnDatabase->fromEngine(q.value(0)));
        return out;
    }
    // Texts of every box the fake messages recorded since `shown` was last cleared; tests clear it
    // just before an action so the list holds only what that action showed.
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    // Names of the visible, named controls a user could change now. Each kind has its own test: a
    // line edit must not be read-only and must be enabled up to the window, a plain text edit only
    // not read-only, a LockableComboBox not read-only and enabled, a check box or radio button
    // enabled. Widgets of any other type, unnamed ones and Qt's internal "qt_" children are left
    // out.
    static QSet<QString> editableFields(frmMarvolan* w)
    {
        QSet<QString> out;
        for (QWidget* x : w->findChildren<QWidget*>()) {
            const QString n = x->objectName();
            if (n.isEmpty() || n.startsWith("qt_") || !x->isVisible())
                continue;
            bool editable = false;
            if (auto* l = qobject_cast<QLineEdit*>(x))
                editable = !l->isReadOnly() && l->isEnabledTo(w);
            else if (auto* p = qobject_cast<QPlainTextEdit*>(x))
                editable = !p->isReadOnly();
            else if (auto* cb = qobject_cast<LockableComboBox*>(x))
                editable = !cb->isReadOnly() && cb->isEnabled();
            else if (qobject_cast<QCheckBox*>(x) || qobject_cast<QRadioButton*>(x))
                editable = x->isEnabled();
            else
                continue;
            if (editable)
                out.insert(n);
        }
        return out;
    }

    // Holds the fakes the tests script and inspect (messages, clock, feedback, mail, processes,
    // terminator) and the paths of the test's files.
    TestFixture fx;
    // Creates the incidents database each test asks for, adds tickets, runs direct SQL and opens a
    // second connection; cleanup drops it.
    IncidentDb db;
};

// Tears down in dependency order: the window is unloaded first, then the dialog hooks are reset,
// since several tests install hooks that capture their locals by reference and would otherwise
// outlive them.
void TestFrmMarvolan::cleanup()
{
    frmMarvolan::unload();
    frmSelectProject::setShowHook({});
    frmNewInfo::setShowHook({});
    MainMenu::unload();
    // Deletes the objects queued with deleteLater now, so none of them is still alive when the
    // database is dropped below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // grsTickets may be null when no window ever opened a recordset; it is closed only when set.
    if (grsTickets)
        grsTickets->close();
    db.drop();
    fx.tearDown();
}

// Checks which controls New and Modify unlock, and that the close reason and fix release unlock
// only when the status and close reason allow them.
void TestFrmMarvolan::newAndModifyUnlockTheIncidentFields()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    const QSet<QString> edited{"cboRequestor", "cboProject",         "cboAssigned",
                               "cboStatus",    "txtReportedRelease", "cboRequest",
                               "cboPriority",  "txtDescription",     "txtComment"};
    // In Browse mode, right after opening, no field may be changed.
    QCOMPARE(editableFields(w), QSet<QString>{});
    w->mnuNew_Click();
    // gintRecordMode is indexed by tab; index 0 is the incident's main tab.
    QCOMPARE(gintRecordMode[0], short(RecordMode::New));
    // New and Modify must unlock exactly the same nine fields; the close reason and fix release
    // stay locked until the status says Closed.
    QCOMPARE(editableFields(w), edited);
    QVERIFY(!gblnDataChanged); // nothing typed yet: Save stays off
    // The incident on display lends its requester and assignee; the rest starts empty.
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->currentText(), QString("Rita Requester"));
    QCOMPARE(c<QComboBox>(w, "cboAssigned")->currentText(), QString("Ann Admin"));
    QCOMPARE(c<QComboBox>(w, "cboStatus")->currentIndex(), -1);
    QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), QString());
    w->mnuCancel_Click();
    w->mnuModify_Click();
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QCOMPARE(editableFields(w), edited);
    // Closing unlocks the close reason, close reason 1 the fix release.
    pick(c<QComboBox>(w, "cboStatus"), "Closed");
    QVERIFY(editableFields(w).contains("cboClosed"));
    QVERIFY(!editableFields(w).contains("txtFixRelease"));
    pick(c<QComboBox>(w, "cboClosed"), "Fixed");
    QVERIFY(editableFields(w).contains("txtFixRelease"));
    // Another close reason locks the fix release again, so the box follows each change of the
    // close reason, not only the first.
    pick(c<QComboBox>(w, "cboClosed"), "Duplicate");
    QVERIFY(!editableFields(w).contains("txtFixRelease"));
}

// One row per required field, naming the control to empty and the one box the save must show; the
// last row empties nothing and expects a successful save.
void TestFrmMarvolan::validationAsksForTheRequiredFields_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("message");
    QTest::newRow("requester") << "cboRequestor"
                               << "Please select a Requestor";
    QTest::newRow("product") << "cboProject"
                             << "Please select a Product";
    QTest::newRow("status") << "cboStatus"
                            << "Please select a Status";
    QTest::newRow("request type") << "cboRequest"
                                  << "Please select a Request Type";
    QTest::newRow("priority") << "cboPriority"
                              << "Please select a Priority";
    QTest::newRow("description") << "txtDescription"
                                 << "Description is a required field";
    QTest::newRow("optional fields empty") << ""
                                           << "";
}

void TestFrmMarvolan::validationAsksForTheRequiredFields()
{
    QFETCH(QString, control);
    QFETCH(QString, message);
    db.create(IncidentDb::SQLite, fx);
    frmMarvolan* w = openWindow();
    w->mnuNew_Click();
    fillNew(w);
    // A combo box is emptied by clearing its selection, the description by blanks only, so blanks
    // must count as no description.
    if (!control.isEmpty()) {
        QWidget* x = w->findChild<QWidget*>(control);
        if (auto* cbo = qobject_cast<QComboBox*>(x))
            cbo->setCurrentIndex(-1);
        else
            static_cast<QPlainTextEdit*>(x)->setPlainText("   ");
    }
    // Cleared so that boxes() holds only what the save showed.
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    if (message.isEmpty()) {
        QCOMPARE(boxes(), QStringList{});
        // All required fields given: no box and exactly one stored ticket.
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets").toInt(), 1);
    } else {
        QCOMPARE(boxes(), QStringList{message});
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets").toInt(), 0);
        // A refused save stays in New mode, so the user can complete the fields without retyping.
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
    }
}

// Follows one incident through a whole life: created with a comment, changed, closed, a refused
// and an accepted re-opening, a save that writes no history, the history tab and two comment-only
// saves.
void TestFrmMarvolan::incidentLifeCycle()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    frmMarvolan* w = openWindow();
    // An empty database opens with the no-records notice and leaves the window in NoRecords mode.
    QVERIFY(boxes().contains("There are no matching records in the Database\nBegin by adding new records"));
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));

    // A new incident with a comment.
    w->mnuNew_Click();
    // Until saved, the number box shows NEW instead of a number.
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("NEW"));
    // The description holds quotes and a line break; the stored text has the break replaced by ";
    // " as checked below.
    fillNew(w, "Printer \"jams\"\nline two");
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("first look");
    QVERIFY(gblnDataChanged);
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("1"));
    QCOMPARE(db.scalar("SELECT Description FROM Tickets WHERE TicketID = 1").toString(),
             QString("Printer \"jams\"; line two"));
    QCOMPARE(db.scalar("SELECT CreatedBy FROM Tickets WHERE TicketID = 1").toInt(), 1);
    // The first save writes two entries: the opening note, then the comment with its suffix.
    QCOMPARE(notes(1), (QStringList{"New Incident Opened", "first look - Comment Added"}));
    // After a save the comment box is empty again, ready for the next comment.
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString());
    QCOMPARE(glngRecordCount[0], 1);

    // Status change with a comment.
    w->mnuModify_Click();
    // The fake clock puts today at 03/02/2026, shown month first with a four-digit year.
    QCOMPARE(c<QLineEdit>(w, "txtStatusDate")->text(), QString("03/02/2026"));
    pick(c<QComboBox>(w, "cboStatus"), "In Progress");
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("working on it");
    // Advances the clock by 3600 + 900 + 30 = 4530 seconds, in milliseconds, so this save happens
    // at 10:15:30 instead of 09:00.
    fx.fakes.clock->advance((3600 + 15 * 60 + 30) * 1000);
    w->mnuSave_Click();
    // mid(2) skips the two entries of the first save; a status change and a comment give one entry
    // each.
    QCOMPARE(notes(1).mid(2), (QStringList{"STATUS Change: In Progress", "working on it - Comment Added"}));
    // Entries dated today carry the moment of their save.
    QCOMPARE(entryTimes(1), (QList<QDateTime>{QDateTime(QDate(2026, 3, 2), QTime(9, 0)),
                                              QDateTime(QDate(2026, 3, 2), QTime(9, 0)),
                                              QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30)),
                                              QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30))}));

    // Closing: the close date is today; close reason 1 takes a fix release.
    w->mnuModify_Click();
    pick(c<QComboBox>(w, "cboStatus"), "Closed");
    QCOMPARE(c<QLineEdit>(w, "txtCloseDate")->text(), QString("03/02/2026"));
    pick(c<QComboBox>(w, "cboClosed"), "Fixed");
    c<QLineEdit>(w, "txtFixRelease")->setText("2.1.7");
    w->mnuSave_Click();
    // Closed is stored as status 3 and the Fixed close reason as close code 1.
    QCOMPARE(db.scalar("SELECT Status FROM Tickets WHERE TicketID = 1").toInt(), 3);
    QCOMPARE(db.scalar("SELECT CloseCode FROM Tickets WHERE TicketID = 1").toInt(), 1);
    QCOMPARE(IncidentDays::toDateTime(
                 gcnDatabase->fromEngine(db.scalar("SELECT CloseDate FROM Tickets WHERE TicketID = 1")))
                 .date(),
             QDate(2026, 3, 2));
    QCOMPARE(notes(1).last(), QString("STATUS Change: Closed"));
    QCOMPARE(c<QLineEdit>(w, "txtCloseDate")->text(), QString("03/02/2026"));

    // Re-opening asks; No keeps it closed.
    w->mnuModify_Click();
    fx.fakes.messages->shown.clear();
    // Answers are taken from the queue in the order boxes appear; No must put the status back to
    // Closed.
    fx.fakes.messages->answers.enqueue(Mb::No);
    pick(c<QComboBox>(w, "cboStatus"), "Open");
    QCOMPARE(boxes(),
             QStringList{"You are re-opening a closed incident.\r\nAre you sure you want to continue?"});
    QCOMPARE(c<QComboBox>(w, "cboStatus")->currentText(), QString("Closed"));
    // With Yes, the re-opening clears the close date, the close reason and the fix release at
    // once, before any save.
    fx.fakes.messages->answers.enqueue(Mb::Yes);
    pick(c<QComboBox>(w, "cboStatus"), "Open");
    QCOMPARE(c<QLineEdit>(w, "txtCloseDate")->text(), QString());
    QCOMPARE(c<QComboBox>(w, "cboClosed")->currentIndex(), -1);
    QCOMPARE(c<QLineEdit>(w, "txtFixRelease")->text(), QString());
    w->mnuSave_Click();
    // A cleared close reason is stored as -1 and the close date as a value
    // IncidentDays::isOpenCloseDate accepts, not as a missing value.
    QCOMPARE(db.scalar("SELECT CloseCode FROM Tickets WHERE TicketID = 1").toInt(), -1);
    QCOMPARE(db.scalar("SELECT FixRelease FROM Tickets WHERE TicketID = 1").toString(), QString());
    QVERIFY(
        IncidentDays::isOpenCloseDate(gcnDatabase->fromEngine(db.scalar("SELECT CloseDate FROM Tickets"))));
    QCOMPARE(c<QLineEdit>(w, "txtCloseDate")->text(), QString());

    // A save without status change or comment writes no entry.
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtDescription")->setPlainText("Printer jams daily");
    w->mnuSave_Click();
    // Six entries so far: 2 from creation, 2 from the status change with comment, 1 for closing
    // and 1 for re-opening; the description-only save adds none.
    QCOMPARE(notes(1).size(), 6);
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), QString("Printer jams daily"));

    // The history tab: newest first, with its count.
    c<QTabWidget>(w, "SSTab1")->setCurrentIndex(1);
    auto* grid = c<QTableWidget>(w, "dbgHistoryLog");
    QCOMPARE(grid->rowCount(), 6);
    QCOMPARE(grid->item(0, 2)->text(), QString("STATUS Change: Open"));
    QCOMPARE(grid->item(5, 2)->text(), QString("New Incident Opened"));
    // with the date and time of each entry
    const QList<QDateTime> times = entryTimes(1);
    // The grid lists the newest first, so row r holds entry 5 - r; dates are shown month/day with
    // a two-digit year.
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(grid->item(row, 0)->text(), QString("03/02/26"));
        QCOMPARE(grid->item(row, 1)->text(), times.at(5 - row).toString("HH:mm:ss"));
    }
    // The bottom row is the first entry, written before the clock moved.
    QCOMPARE(grid->item(5, 1)->text(), QString("09:00:00"));
    // The clock was not advanced again, so every later entry is dated at or after 10:15:30.
    QVERIFY(times.last() >= QDateTime(QDate(2026, 3, 2), QTime(10, 15, 30)));
    QCOMPARE(c<QLabel>(w, "lblHistoryCount")->text(), QString("Total Number of History Logs: 6"));
    // The header names the incident on every tab.
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("1"));

    // A change of only a comment writes the incident's values as they stand: stored all the same, the
    // second time too.
    c<QTabWidget>(w, "SSTab1")->setCurrentIndex(0);
    // The same comment-only edit runs twice, so the second save starts from the row the first one
    // just wrote.
    for (const QString& comment : {QString("still on it"), QString("nearly done")}) {
        w->mnuModify_Click();
        c<QPlainTextEdit>(w, "txtComment")->setPlainText(comment);
        fx.fakes.messages->shown.clear();
        w->mnuSave_Click();
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(notes(1).last(), comment + " - Comment Added");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
    }
}

// A new incident the open view would not select (closed at once) is still the record shown after its save.
void TestFrmMarvolan::newIncidentOutsideTheViewStaysShown()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    frmMarvolan* w = openWindow();
    w->mnuNew_Click();
    fillNew(w, "first");
    w->mnuSave_Click();
    // Before the second incident the view holds one record.
    QCOMPARE(glngRecordCount[0], 1);

    w->mnuNew_Click();
    fillNew(w, "closed at once");
    pick(c<QComboBox>(w, "cboStatus"), "Closed");
    pick(c<QComboBox>(w, "cboClosed"), "Fixed");
    c<QLineEdit>(w, "txtFixRelease")->setText("2.1.7");
    fx.fakes.messages->shown.clear();
    // The second incident is closed at creation, so the open view would not select it; the checks
    // below require it to stay on display anyway.
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    QCOMPARE(db.scalar("SELECT Status FROM Tickets WHERE TicketID = 2").toInt(), 3);
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("2"));
    QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), QString("closed at once"));
    // Both incidents are counted after the save, with the new one at position 2.
    QCOMPARE(glngRecordCount[0], 2);
    QCOMPARE(glngRecordPosition[0], 2);
    QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
}

// An imported note of millions of characters: the list shows its start, a double-click the whole of it.
void TestFrmMarvolan::longHistoryNoteCutForTheList()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    // About five million characters: "word " repeated a million times, then "end", with no line
    // breaks.
    const QString huge = QString("word ").repeated(1000000) + "end";
    // Rows are written directly; the huge note has the later date, so the grid, newest first,
    // shows it in row 0.
    db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (1, 1, ?, ?, 1)",
            {QDateTime(QDate(2026, 3, 1), QTime(9, 0)), "short note"});
    db.exec("INSERT INTO HistoryLog (LogNumber, ID, Date, Notes, Who) VALUES (2, 1, ?, ?, 1)",
            {QDateTime(QDate(2026, 3, 2), QTime(9, 0)), huge});
    frmMarvolan* w = openWindow();
    c<QTabWidget>(w, "SSTab1")->setCurrentIndex(1);
    auto* grid = c<QTableWidget>(w, "dbgHistoryLog");
    QCOMPARE(grid->rowCount(), 2);
    QVERIFY(grid->isVisible());
    const QString shown = grid->item(0, 2)->text();
    // The list shows the first kListPreviewChars characters followed by the ellipsis character
    // U+2026.
    QCOMPARE(shown, huge.left(IncidentHistory::kListPreviewChars) + QChar(0x2026));
    QCOMPARE(grid->item(1, 2)->text(), QString("short note"));
    // A note short enough to show whole carries no data under Qt::UserRole.
    QVERIFY(!grid->item(1, 2)->data(Qt::UserRole).isValid());
    QCOMPARE(c<QLabel>(w, "lblHistoryCount")->text(), QString("Total Number of History Logs: 2"));

    // A double-click on the short note opens nothing; on the long one, a viewer of the whole text.
    emit grid->cellDoubleClicked(1, 2);
    QVERIFY(!w->findChild<QDialog*>("historyNoteViewer"));
    emit grid->cellDoubleClicked(0, 2);
    auto* viewer = w->findChild<QDialog*>("historyNoteViewer");
    QVERIFY(viewer && viewer->isVisible());
    QString whole = viewer->findChild<QPlainTextEdit*>()->toPlainText();
    // The note holds no line breaks, so removing any from the viewer's text must leave exactly the
    // note.
    QCOMPARE(whole.remove(u'\n'), huge);
    viewer->close();
}

// Keys typed while the incident window opens, queued for the main window that hides meanwhile, reach the
// opened window's focused field, in order.
void TestFrmMarvolan::keysTypedWhileTheWindowOpens()
{
    db.create(IncidentDb::SQLite, fx);
    MainMenu* main = MainMenu::instance();
    main->show();
    // Makes the main window the active one, so its queued key events are meant for it.
    QApplication::setActiveWindow(main);
    const QString typed = "abc";
    for (const QChar ch : typed) {
        // Maps a lowercase letter to its Qt key code: 'b' gives Key_A + 1, which is Key_B.
        const int key = Qt::Key_A + (ch.unicode() - 'a');
        // Posted rather than sent, so the presses and releases wait in the queue while the
        // incident window opens below.
        QCoreApplication::postEvent(main, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, QString(ch)));
        QCoreApplication::postEvent(main,
                                    new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch)));
    }
    // Opens the incident window from the main menu with the six key events still queued.
    main->mnuMarvolan_Click();
    frmMarvolan* w = frmMarvolan::instance();
    QVERIFY(w->isVisible());

    // Where each key press goes from here on.
    TypedInput::KeyPressRecorder recorder;
    QCoreApplication::processEvents();
    QString arrived;
    for (const auto& [receiver, text] : recorder.presses) {
        auto* widget = qobject_cast<QWidget*>(receiver.data());
        // Every press must land on a widget of the incident window; the receiver may be null once
        // its object is gone, which fails the check with "(gone)".
        QVERIFY2(widget && widget->window() == w, receiver ? receiver->metaObject()->className() : "(gone)");
        // Each press reaches the focused field first (it may then travel up to its parents).
        if (widget == w->focusWidget())
            arrived += text;
    }
    QCOMPARE(arrived, typed);
}

// With no records, Modify, Save and Print leave the mode and the database untouched.
void TestFrmMarvolan::emptyViewStaysWithoutRecords()
{
    db.create(IncidentDb::SQLite, fx);
    frmMarvolan* w = openWindow();
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
    w->mnuModify_Click();
    w->mnuSave_Click();
    w->mnuPrint_Click();
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets").toInt(), 0);
    // New on an empty view, then Cancel: back to no records, no second notice.
    w->mnuNew_Click();
    // With no incident on display there is no requester or assignee to lend, so both start empty.
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->currentIndex(), -1);
    QCOMPARE(c<QComboBox>(w, "cboAssigned")->currentIndex(), -1);
    fx.fakes.messages->shown.clear();
    w->mnuCancel_Click();
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
    QCOMPARE(boxes(), QStringList{});
}

// Tickets 1 and 3 are assigned to user 2, tickets 2 and 4 to user 1 and ticket 5 to nobody, with
// tickets 3 and 4 closed. For a type 1 user the open view shows only ticket 1, the closed view
// only ticket 3 and the all view both; a type 2 user sees all five.
void TestFrmMarvolan::ownIncidentsOnlyForType1()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(1, 1, 2);
    db.addTicket(2, 1, 1);
    db.addTicket(3, 3, 2);
    db.addTicket(4, 3, 1);
    db.addTicket(5, 2, QVariant());
    // User type, number and name are globals the window reads when it builds its view and its
    // label.
    gintUserType = 1;
    glngUserID = 2;
    gstrUserFullName = "Ted Tech";
    frmMarvolan* w = openWindow();
    QCOMPARE(c<QLabel>(w, "lblView")->text(), QString("Viewing Open Project Incidents for Ted Tech"));
    QCOMPARE(glngRecordCount[0], 1);
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("1"));
    w->mnuView_Click(2);
    QCOMPARE(glngRecordCount[0], 1);
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("3"));
    w->mnuView_Click(3);
    QCOMPARE(c<QLabel>(w, "lblView")->text(), QString("Viewing All Project Incidents for Ted Tech"));
    QCOMPARE(glngRecordCount[0], 2);
    gintUserType = 2;
    w->mnuView_Click(3);
    QCOMPARE(glngRecordCount[0], 5);
}

// Two copies change incident 1: this one's changes and comment survive the other's save, field by field.
void TestFrmMarvolan::changedByAnotherCopy()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    pick(c<QComboBox>(w, "cboRequest"), "Question");
    c<QPlainTextEdit>(w, "txtDescription")->setPlainText("mine");
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("checked the logs");
    // A second connection to the same database stands for another copy of the program.
    DbConnectionPtr other = db.other();
    // The other copy changes the description, which this copy also changed, and the priority,
    // which this copy left alone.
    other->execute("UPDATE Tickets SET Description = 'theirs', Priority = 1 WHERE TicketID = 1");
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    // The description both changed is named with the other copy's text; the request type only this user
    // changed and the priority only the other changed are not.
    QCOMPARE(boxes(), QStringList{"This Data has changed since you first found it.\rWhat is stored now is "
                                  "shown with your changes: check them, then save again or cancel.\r\rYou "
                                  "and the other user both changed these fields. Your entries are on the "
                                  "screen; saving again replaces what the other user stored:\r"
                                  "Description: theirs"});
    // The conflict box has only an OK button and the critical icon.
    QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly + Mb::Critical);
    // The first save stores nothing: the other copy's description and the original request type
    // stay.
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), QString("theirs"));
    QCOMPARE(db.scalar("SELECT RequestType FROM Tickets").toInt(), 1);
    QCOMPARE(notes(1), QStringList{});
    // Still editing: the other copy's priority, this user's request type, description and comment.
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QVERIFY(gblnDataChanged);
    QVERIFY(w->findChild<QAction*>("mnuSave")->isEnabled());
    // Priority 1 is shown as Critical: the other copy's stored value is taken into the screen
    // where this user made no change.
    QCOMPARE(c<QComboBox>(w, "cboPriority")->currentText(), QString("Critical"));
    QCOMPARE(c<QComboBox>(w, "cboRequest")->currentText(), QString("Question"));
    QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), QString("mine"));
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("checked the logs"));
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->currentText(), QString("Rita Requester"));

    // The second save, after the conflict was shown, stores this user's fields over the other
    // copy's and keeps its priority.
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
    QCOMPARE(db.scalar("SELECT Priority FROM Tickets").toInt(), 1);
    QCOMPARE(db.scalar("SELECT RequestType FROM Tickets").toInt(), 3);
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), QString("mine"));
    QCOMPARE(notes(1), QStringList{"checked the logs - Comment Added"});

    // Deleted by the other copy: nothing can take the changes, and the message says so.
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("too late");
    other->execute("DELETE FROM Tickets WHERE TicketID = 1");
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes().value(0),
             QString("This Data has changed since you first found it.\rAny changes made will be lost"));
    // After a deletion the edit ends and the pending changes are dropped, so the history keeps
    // only its one earlier entry.
    QVERIFY(gintRecordMode[0] != RecordMode::Modify);
    QVERIFY(!gblnDataChanged);
    QCOMPARE(notes(1).size(), 1);
}

// Another copy closed the incident while this user moved it on: the save tells the conflict first, with the
// user's entries on the screen, and only then asks about re-opening the incident the other copy closed.
void TestFrmMarvolan::closedByAnotherCopyTellsTheConflictFirst()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    pick(c<QComboBox>(w, "cboStatus"), "In Progress");
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("called the user back");
    DbConnectionPtr other = db.other();
    // Status 3 is Closed, so this user's move to In Progress now re-opens a closed incident.
    other->execute("UPDATE Tickets SET Status = 3 WHERE TicketID = 1");
    fx.fakes.messages->shown.clear();
    QStringList onScreen; // the comment and status as each box showed
    // Records the comment and status on screen each time a box shows, proving that neither box
    // appears over reverted fields.
    fx.fakes.messages->onShow = [&](const ShownBox&) {
        onScreen << c<QPlainTextEdit>(w, "txtComment")->toPlainText() + " / " +
                        c<QComboBox>(w, "cboStatus")->currentText();
    };
    // OK answers the conflict box and Yes the re-opening question that follows it.
    fx.fakes.messages->answers.enqueue(Mb::OK);
    fx.fakes.messages->answers.enqueue(Mb::Yes);
    w->mnuSave_Click();
    const QStringList shown = boxes();
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(0).startsWith("This Data has changed since you first found it."),
             qPrintable(shown.at(0)));
    QCOMPARE(shown.at(1),
             QString("You are re-opening a closed incident.\r\nAre you sure you want to continue?"));
    QCOMPARE(onScreen, QStringList(2, "called the user back / In Progress"));
    // Still editing, re-opened: saving again stores this user's status and comment.
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    // The first save stores nothing; the other copy's Closed status stays until the save is
    // repeated.
    QCOMPARE(db.scalar("SELECT Status FROM Tickets").toInt(), 3);
    fx.fakes.messages->onShow = {};
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    // Status 2 is In Progress, this user's choice.
    QCOMPARE(db.scalar("SELECT Status FROM Tickets").toInt(), 2);
    QCOMPARE(notes(1).last(), QString("called the user back - Comment Added"));
}

// Modify reads the incident again: an edit starts from what is stored, and its comment is never refused.
void TestFrmMarvolan::modifyStartsFromTheStoredRow()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(1, 1);
    db.addTicket(2, 1);
    frmMarvolan* w = openWindow();
    QCOMPARE(c<QComboBox>(w, "cboPriority")->currentText(), QString("Normal"));
    DbConnectionPtr other = db.other();
    // Changed behind the window's back; Modify must show these values instead of those on screen
    // before it.
    other->execute("UPDATE Tickets SET Priority = 1, Status = 2 WHERE TicketID = 1");
    w->mnuModify_Click();
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QCOMPARE(c<QComboBox>(w, "cboPriority")->currentText(), QString("Critical"));
    QCOMPARE(c<QComboBox>(w, "cboStatus")->currentText(), QString("In Progress"));
    // Loading the stored row on Modify is not a change of the user's, so nothing counts as changed
    // yet.
    QVERIFY(!gblnDataChanged);
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("seen");
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{});
    QCOMPARE(db.scalar("SELECT Priority FROM Tickets WHERE TicketID = 1").toInt(), 1);
    QCOMPARE(notes(1), QStringList{"seen - Comment Added"});

    // An incident deleted meanwhile starts no edit.
    other->execute("DELETE FROM Tickets WHERE TicketID = 1");
    w->mnuModify_Click();
    // Modify on a deleted incident must not enter Modify mode.
    QVERIFY(gintRecordMode[0] != RecordMode::Modify);
}

// The normal form is major, then a two-digit minor, then a four-digit revision: "1.2.3" becomes
// 1.02.0003 and "8" becomes 8.00.0000. An empty expected value means the text is refused: SQL
// text, exponents, four or five parts, a ten-digit number, negatives, digits from other scripts
// and empty parts.
void TestFrmMarvolan::releaseBoxes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // empty: refused
    QTest::newRow("three parts") << "1.2.3"
                                 << "1.02.0003";
    QTest::newRow("major only") << "8"
                                << "8.00.0000";
    QTest::newRow("blanks around") << " 2.1 "
                                   << "2.01.0000";
    QTest::newRow("normal form") << "10.00.0042"
                                 << "10.00.0042";
    QTest::newRow("sql text") << "'; DROP TABLE Tickets; --"
                              << "";
    QTest::newRow("exponent") << "1e308"
                              << "";
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "";
    QTest::newRow("four parts") << "8.1.12.5"
                                << "";
    QTest::newRow("no revision room") << "12345.1"
                                      << "";
    QTest::newRow("ten digits") << "1234567890"
                                << "";
    QTest::newRow("negative") << "-1.2"
                              << "";
    QTest::newRow("other digits") << "\u0663.\u0661"
                                  << "";
    QTest::newRow("empty part") << "1..2"
                                << "";
}

// A release that is not a version number is refused on leaving its box and on save, with the text kept;
// a version number is shown and stored in its normal form.
void TestFrmMarvolan::releaseBoxes()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    // Closing with the Fixed reason unlocks the fix release, so both release boxes can be typed
    // in.
    pick(c<QComboBox>(w, "cboStatus"), "Closed");
    pick(c<QComboBox>(w, "cboClosed"), "Fixed");
    const QStringList names{"txtReportedRelease", "txtFixRelease"};
    const QStringList messages{
        "Reported Release must be a version number such as 2.1.7 (major.minor.revision)",
        "Fix Release must be a version number such as 2.1.7 (major.minor.revision)"};
    for (int i = 0; i < 2; ++i) {
        auto* box = c<QLineEdit>(w, qPrintable(names[i]));
        box->setText(typed);
        fx.fakes.messages->shown.clear();
        // A focus-out event with TabFocusReason is sent directly; the window runs its leave checks
        // only for moves such as tab or click, as fieldFocusEventsOnlyOnMoves shows.
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &leave);
        QCOMPARE(boxes(), stored.isEmpty() ? QStringList{messages[i]} : QStringList{});
        // A refused text stays as typed; an accepted one is replaced by its normal form.
        QCOMPARE(box->text(), stored.isEmpty() ? typed : stored);
    }
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    if (!stored.isEmpty()) {
        QCOMPARE(boxes(), QStringList{});
        QCOMPARE(db.scalar("SELECT ReportedRelease FROM Tickets").toString(), stored);
        QCOMPARE(db.scalar("SELECT FixRelease FROM Tickets").toString(), stored);
        return;
    }
    // Refused on save, box by box, with everything typed kept; nothing is stored until both are right.
    QCOMPARE(boxes(), QStringList{messages[0]});
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QCOMPARE(c<QLineEdit>(w, "txtReportedRelease")->text(), typed);
    // Correcting the reported release alone moves the save's refusal on to the fix release.
    c<QLineEdit>(w, "txtReportedRelease")->setText("2.1");
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{messages[1]});
    QCOMPARE(c<QLineEdit>(w, "txtFixRelease")->text(), typed);
    // Nothing reaches the database until both boxes are right: the status is still 1 and the
    // reported release still the one the ticket was created with.
    QCOMPARE(db.scalar("SELECT Status FROM Tickets").toInt(), 1);
    QCOMPARE(db.scalar("SELECT ReportedRelease FROM Tickets").toString(), QString("1.00.0000"));
    c<QLineEdit>(w, "txtFixRelease")->setText("2.2");
    w->mnuSave_Click();
    // "2.1" is stored as 2.01.0000 and "2.2" as 2.02.0000.
    QCOMPARE(db.scalar("SELECT ReportedRelease FROM Tickets").toString(), QString("2.01.0000"));
    QCOMPARE(db.scalar("SELECT FixRelease FROM Tickets").toString(), QString("2.02.0000"));
}

// Checks that emptied release boxes are stored as empty texts; the queries compare with '', which
// a NULL would not match.
void TestFrmMarvolan::emptyReleasesStoredAsEmptyText()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    // The ticket is created closed (status 3), so the closed view selects it.
    db.addTicket(1, 3);
    frmMarvolan* w = openWindow();
    w->mnuView_Click(2);
    // Closed and fixed, both releases emptied: stored as empty texts.
    w->mnuModify_Click();
    pick(c<QComboBox>(w, "cboClosed"), "Fixed");
    c<QLineEdit>(w, "txtReportedRelease")->clear();
    c<QLineEdit>(w, "txtFixRelease")->clear();
    w->mnuSave_Click();
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets WHERE ReportedRelease = '' AND FixRelease = ''").toInt(),
             1);
    // Re-opened: the fix release is emptied by the save, also as an empty text.
    db.exec("UPDATE Tickets SET FixRelease = '3.00.0000'");
    w->mnuModify_Click();
    fx.fakes.messages->answers.enqueue(Mb::Yes);
    pick(c<QComboBox>(w, "cboStatus"), "Open");
    w->mnuSave_Click();
    QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets WHERE ReportedRelease = '' AND FixRelease = '' AND "
                       "Status = 1")
                 .toInt(),
             1);
}

// The project dialog comes in every mode but New and Modify, an empty view (no records) included.
void TestFrmMarvolan::emptyViewStillAsksForTheProduct()
{
    db.create(IncidentDb::SQLite, fx);
    int asked = 0;
    // The hook takes the place of showing the dialog: it counts each request and fills the list
    // but never confirms a product.
    frmSelectProject::setShowHook([&](frmSelectProject& d) {
        ++asked;
        d.LoadProjects();
    });
    frmMarvolan* w = openWindow();
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
    // Views 5 and 4 both ask for a product, even with no records on display.
    w->mnuView_Click(5);
    QCOMPARE(asked, 1);
    QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
    w->mnuView_Click(4);
    QCOMPARE(asked, 2);
    // During an edit the view keeps its product and asks nothing.
    w->mnuNew_Click();
    // Reloading the fields for view 5 during New keeps the view's product and shows no dialog.
    w->LoadFields(5);
    QCOMPARE(asked, 2);
}

// Tab 2 is the contact tab and tab 1 the history tab; each row names the way the next incident is
// brought on screen.
void TestFrmMarvolan::tabRuleAfterEveryDisplay_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("display");
    QTest::newRow("contact tab, move") << 2 << "move";
    QTest::newRow("contact tab, refresh") << 2 << "refresh";
    QTest::newRow("contact tab, find") << 2 << "find";
    QTest::newRow("history tab, move") << 1 << "move";
    QTest::newRow("history tab, view") << 1 << "view";
}

// On the history and contact tabs New and Modify stay off, whatever display brought the incident.
void TestFrmMarvolan::tabRuleAfterEveryDisplay()
{
    QFETCH(int, tab);
    QFETCH(QString, display);
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    db.addTicket(2, 1);
    frmMarvolan* w = openWindow();
    // Collects which of New and Modify are enabled, from the menu and from Toolbar1 by toolbarKey,
    // so the menu and toolbar are checked together.
    auto offered = [w] {
        QStringList out;
        for (const char* name : {"mnuNew", "mnuModify"})
            if (w->findChild<QAction*>(name)->isEnabled())
                out << name;
        for (QAction* a : w->findChild<QToolBar*>("Toolbar1")->actions())
            if ((toolbarKey(a) == "new" || toolbarKey(a) == "modify") && a->isEnabled())
                out << toolbarKey(a);
        return out;
    };
    QCOMPARE(offered(), (QStringList{"mnuNew", "mnuModify", "new", "modify"}));
    c<QTabWidget>(w, "SSTab1")->setCurrentIndex(tab);
    QCOMPARE(offered(), QStringList{});
    if (display == "move") {
        w->RecordData(DataControlAction::Next);
    } else if (display == "refresh") {
        w->mnuRefresh_Click();
    } else if (display == "view") {
        w->mnuView_Click(3);
    } else {
        // The input queued here answers FindTicket's prompt for an incident number.
        fx.fakes.messages->inputs << "2";
        w->FindTicket();
    }
    // The mode of the tab on display must be Browse after the display.
    QVERIFY(gintRecordMode[tab] == RecordMode::Browse);
    QCOMPARE(offered(), QStringList{});
    c<QTabWidget>(w, "SSTab1")->setCurrentIndex(0);
    // Back on the main tab, both commands are offered again.
    QCOMPARE(offered(), (QStringList{"mnuNew", "mnuModify", "new", "modify"}));
}

void TestFrmMarvolan::lockedRowRetryThenCancel()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    db.addTicket(1, 1);
    // Short waits for a lock, so that the test takes seconds.
    if (engine == IncidentDb::SQLite)
        QSqlQuery(gcnDatabase->database()).exec("PRAGMA busy_timeout = 200");
    else
        gcnDatabase->execute("SET SESSION innodb_lock_wait_timeout = 1");
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    pick(c<QComboBox>(w, "cboStatus"), "On Hold");
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("waiting for parts");

    DbConnectionPtr other = db.other();
    // The other copy holds an open transaction; on MariaDB the row is locked with SELECT ... FOR
    // UPDATE, and next() runs the query up to the row.
    other->beginTrans();
    if (engine == IncidentDb::MariaDB)
        other->query("SELECT * FROM Tickets WHERE TicketID = 1 FOR UPDATE").next();
    // Retry then Cancel: the save waits for the lock twice and shows two boxes.
    fx.fakes.messages->answers << Mb::Retry << Mb::Cancel;
    fx.fakes.messages->shown.clear();
    // A timer tick while the save's box is open never runs the status test.
    bool testAllowedDuringBox = true;
    // Each wait for the lock shows the busy pointer; the box comes with the normal one.
    bool busyDuringEachWait = true;
    bool busyDuringBox = false;
    fx.fakes.feedback->busyChanges.clear();
    // Checked at each box: the timed status test must be disallowed, a busy pointer must have been
    // set during the wait before the box, and the pointer must be normal while the box shows.
    // busyChanges is cleared after each box so the next check sees only the next wait.
    fx.fakes.messages->onShow = [&](const ShownBox&) {
        testAllowedDuringBox = modDatabaseStatus::timedTestAllowed();
        busyDuringEachWait = busyDuringEachWait && fx.fakes.feedback->busyChanges.contains(true);
        busyDuringBox = busyDuringBox || fx.fakes.feedback->busy;
        fx.fakes.feedback->busyChanges.clear();
    };
    w->mnuSave_Click();
    fx.fakes.messages->onShow = {};
    QVERIFY(!testAllowedDuringBox);
    QVERIFY(busyDuringEachWait);
    QVERIFY(!busyDuringBox);
    QCOMPARE(fx.fakes.messages->shown.size(), 2);
    for (const ShownBox& b : fx.fakes.messages->shown) {
        QVERIFY2(b.text.startsWith("Record Currently Locked by Another User\r"), qPrintable(b.text));
        // The 0xF mask keeps the button-set part of the flags and drops icon bits such as
        // Critical.
        QCOMPARE(b.buttons & 0xF, Mb::RetryCancel);
    }
    // Cancel keeps the edit as typed.
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("waiting for parts"));
    QCOMPARE(c<QComboBox>(w, "cboStatus")->currentText(), QString("On Hold"));
    // Rolling back releases the lock; the cancelled save stored nothing, so the status is still 1.
    other->rollbackTrans();
    QCOMPARE(db.scalar("SELECT Status FROM Tickets").toInt(), 1);

    // Once the other copy lets go, Save stores it all.
    w->mnuSave_Click();
    // Status 4 is On Hold, with both history entries written by the one save.
    QCOMPARE(db.scalar("SELECT Status FROM Tickets").toInt(), 4);
    QCOMPARE(notes(1), (QStringList{"STATUS Change: On Hold", "waiting for parts - Comment Added"}));
}

// A save that keeps failing, with nobody scripted to answer its Retry/Cancel box: the fake messages end
// the loop and fail the test at once instead of letting it run into the suite's time-out.
void TestFrmMarvolan::unscriptedRetryLoopFailsFast()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("never stored");
    // With HistoryLog gone every save fails the same way, so Retry can never succeed.
    db.exec("DROP TABLE HistoryLog");
    fx.fakes.messages->shown.clear();
    // The failure the fake messages raise is declared expected; Continue lets the checks below
    // still run.
    QEXPECT_FAIL("", "an unscripted box answered Retry for ever fails the test", Continue);
    w->mnuSave_Click();
    const auto& shown = fx.fakes.messages->shown;
    // Exactly kRepeatLimit boxes are shown: the first answered Retry, the last Cancel, after which
    // the edit is still open.
    QCOMPARE(shown.size(), FakeMessages::kRepeatLimit);
    QVERIFY(shown.first().text.startsWith("The incident could not be saved.\r"));
    QCOMPARE(shown.first().answer, Mb::Retry);
    QCOMPARE(shown.last().answer, Mb::Cancel);
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
}

void TestFrmMarvolan::awkwardTexts()
{
    QFETCH(int, engine);
    MARVOLAN_REQUIRE_ENGINE(engine);
    db.create(engine, fx);
    frmMarvolan* w = openWindow();
    // Single and double quotes, a backslash, a tab, a line break, non-ASCII letters, an SQL
    // comment, LIKE wildcards and SQL text, all of which must be stored as typed.
    const QString odd =
        "O'Brien said \"it's\" \\ broken;\ttab\nZ\u00fcrich \u65e5\u672c -- %_ ; DROP TABLE Tickets";
    w->mnuNew_Click();
    fillNew(w, odd);
    c<QPlainTextEdit>(w, "txtComment")->setPlainText(odd);
    w->mnuSave_Click();
    // The expected text is the same with the line break turned into "; ", in the description, the
    // note and the box shown after the save.
    QString flat = odd;
    flat.replace("\n", "; ");
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), flat);
    QCOMPARE(notes(1).last(), flat + " - Comment Added");
    QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), flat);

    // The longest description the window takes, in characters of three bytes each.
    const QString longest(16000, QChar(0x65e5));
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtDescription")->setPlainText(longest);
    c<QPlainTextEdit>(w, "txtComment")->setPlainText(longest);
    w->mnuSave_Click();
    // 16000 characters of three bytes each, 48000 bytes, are stored whole in the description and
    // in the note.
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), longest);
    QCOMPARE(notes(1).last(), longest + " - Comment Added");

    // 64 KB is refused with a message; nothing typed is lost.
    const QString tooLong(64 * 1024, 'x');
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtDescription")->setPlainText(tooLong);
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    // A 65536-character description is refused by character count, the edit stays open with the
    // text in full, and the stored description is unchanged.
    QCOMPARE(boxes(), QStringList{"Description must be 16000 characters or less"});
    QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
    QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText().size(), tooLong.size());
    QCOMPARE(db.scalar("SELECT Description FROM Tickets").toString(), longest);
}

// The stored requester (102) and assignee (3) are no longer offered; a save must ask for a new
// requester and leave the assignee empty.
void TestFrmMarvolan::leftRequesterAndAssignee()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1, 3);
    db.exec("UPDATE Tickets SET RequestedBy = 102");
    frmMarvolan* w = openWindow();
    // Shown as stored...
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->currentText(), QString("Gone Away"));
    QCOMPARE(c<QComboBox>(w, "cboAssigned")->currentText(), QString("Old Timer"));
    // ...but no longer offered for a change.
    w->mnuModify_Click();
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->currentIndex(), -1);
    QCOMPARE(c<QComboBox>(w, "cboAssigned")->currentIndex(), -1);
    QCOMPARE(c<QComboBox>(w, "cboRequestor")->findText("Gone Away"), -1);
    fx.fakes.messages->shown.clear();
    w->mnuSave_Click();
    QCOMPARE(boxes(), QStringList{"Please select a Requestor"});
    pick(c<QComboBox>(w, "cboRequestor"), "Sam Sender");
    w->mnuSave_Click();
    // Sam Sender is employee 101; the emptied assignee is stored as NULL.
    QCOMPARE(db.scalar("SELECT RequestedBy FROM Tickets").toInt(), 101);
    QVERIFY(db.scalar("SELECT AssignedTo FROM Tickets").isNull());
}

void TestFrmMarvolan::reportedReleasePreset()
{
    db.create(IncidentDb::SQLite, fx);
    // Both tickets belong to Billing, with releases 9.00.0000 and 10.00.0000.
    db.addTicket(1, 1, 1, 1, "2026-02-23 10:00:00", "9.00.0000");
    db.addTicket(2, 1, 1, 1, "2026-02-23 10:00:00", "10.00.0000");
    frmMarvolan* w = openWindow();
    w->mnuNew_Click();
    auto* release = c<QLineEdit>(w, "txtReportedRelease");
    pick(c<QComboBox>(w, "cboProject"), "Payroll"); // no incidents, no releases
    // The release is preset when the product box loses focus; a product without incidents leaves
    // it empty.
    w->cboProject_LostFocus();
    QCOMPARE(release->text(), QString());
    pick(c<QComboBox>(w, "cboProject"), "Billing");
    w->cboProject_LostFocus();
    // With the two Billing releases, the preset is 9.00.0000.
    QCOMPARE(release->text(), QString("9.00.0000"));
    // New offers only active products; the stored ones still show.
    QCOMPARE(c<QComboBox>(w, "cboProject")->findText("Legacy"), -1);
}

// Invalid dates revert and beep: an impossible date, a status date before the open date of
// 02/23/2026 and a text that is not a date. A valid two-digit year is shown with four digits.
void TestFrmMarvolan::typedDates()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    auto* statusDate = c<QLineEdit>(w, "txtStatusDate");
    auto* openDate = c<QLineEdit>(w, "txtOpenDate");
    const int beeps = fx.fakes.feedback->beeps;
    statusDate->setText("13/45/2026");
    w->txtStatusDate_LostFocus();
    QCOMPARE(statusDate->text(), QString("03/02/2026"));
    statusDate->setText("2/1/26");
    w->txtStatusDate_LostFocus(); // before the open date of 02/23/2026
    QCOMPARE(statusDate->text(), QString("03/02/2026"));
    statusDate->setText("2/25/26");
    w->txtStatusDate_LostFocus();
    QCOMPARE(statusDate->text(), QString("02/25/2026"));
    openDate->setText("yesterday");
    w->txtOpenDate_LostFocus();
    QCOMPARE(openDate->text(), QString("03/02/2026"));
    // Three refusals, three beeps; the valid date makes no sound.
    QCOMPARE(fx.fakes.feedback->beeps - beeps, 3);
}

void TestFrmMarvolan::reportsReadTheShownIncidentNumber()
{
    db.create(IncidentDb::SQLite, fx);
    for (int i = 1; i <= 2; ++i)
        db.addTicket(i, 1);
    // With no window open, the reports read no incident number.
    QCOMPARE(modReports::IncidentNumberText(), QString());
    frmMarvolan* w = openWindow();
    const QString shown = c<QLineEdit>(w, "txtTicketNo")->text();
    QVERIFY(!shown.isEmpty());
    QCOMPARE(modReports::IncidentNumberText(), shown);
    // Moves in a direction that exists, whichever incident is first on display.
    w->RecordData(shown == "1" ? DataControlAction::Next : DataControlAction::Previous);
    QVERIFY(modReports::IncidentNumberText() != shown);
    QCOMPARE(modReports::IncidentNumberText(), c<QLineEdit>(w, "txtTicketNo")->text());
    frmMarvolan::unload();
    // Unloading the window clears the number the reports read.
    QCOMPARE(modReports::IncidentNumberText(), QString());
}

void TestFrmMarvolan::findByNumber()
{
    db.create(IncidentDb::SQLite, fx);
    for (int i = 1; i <= 3; ++i)
        db.addTicket(i, 1);
    frmMarvolan* w = openWindow();
    auto* number = c<QLineEdit>(w, "txtTicketNo");
    // Blanks around the number are trimmed before the search.
    fx.fakes.messages->inputs << " 2 ";
    w->FindTicket();
    QCOMPARE(number->text(), QString("2"));
    QCOMPARE(fx.fakes.messages->prompts.last(), QString("Please Enter the OPEN Incident Number to Locate"));

    fx.fakes.messages->shown.clear();
    fx.fakes.messages->inputs << "abc";
    w->FindTicket();
    // A text that is not a number is refused, and the incident on display stays.
    QCOMPARE(boxes(), QStringList{"'abc' is not an Incident Number."});
    QCOMPARE(number->text(), QString("2"));

    fx.fakes.messages->shown.clear();
    fx.fakes.messages->inputs << "99";
    w->FindTicket();
    QCOMPARE(boxes(), QStringList{"No Record was found for Incident Number: 99"});
    QCOMPARE(number->text(), QString("2"));
    // A failed search keeps the record position, so Next goes from 2 to 3.
    w->RecordData(DataControlAction::Next);
    QCOMPARE(number->text(), QString("3"));

    fx.fakes.messages->shown.clear();
    fx.fakes.messages->answers << Mb::Cancel;
    // No input is queued, so the prompt counts as cancelled; the Cancel answers the retry
    // question.
    w->FindTicket(); // cancelled input, then Cancel on the retry question
    QCOMPARE(boxes(), QStringList{"No Incident Number was entered \rDo you wish to Retry?"});

    // Unsaved changes are asked about first; No keeps them and asks no number.
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("pending");
    const int prompts = fx.fakes.messages->prompts.size();
    // No to the unsaved-changes question ends the search before any prompt, with the edit still
    // pending.
    fx.fakes.messages->answers << Mb::No;
    w->FindTicket();
    QCOMPARE(fx.fakes.messages->prompts.size(), prompts);
    QVERIFY(gblnDataChanged);
}

void TestFrmMarvolan::tabsWithPendingEdit()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    auto* tabs = c<QTabWidget>(w, "SSTab1");
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("pending");
    const int beeps = fx.fakes.feedback->beeps;
    // During an edit the tab change is refused with one beep and the edit is kept.
    tabs->setCurrentIndex(2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("pending"));
    // Yes answers Cancel's question and abandons the changes, so tabs can be changed again.
    fx.fakes.messages->answers << Mb::Yes; // abandon the changes
    w->mnuCancel_Click();
    tabs->setCurrentIndex(2);
    QCOMPARE(w->currentTab(), 2);
    QCOMPARE(c<QLineEdit>(w, "txtContactName")->text(), QString("Rita Requester"));
    QCOMPARE(c<QComboBox>(w, "cboPO")->currentText(), QString("PO-B1"));
    QVERIFY(c<QRadioButton>(w, "optReqType_1")->isChecked());
    // On the contact tab New and Modify stay off.
    QVERIFY(!w->findChild<QAction*>("mnuNew")->isEnabled());
    QVERIFY(!w->findChild<QAction*>("mnuModify")->isEnabled());
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("1"));
}

void TestFrmMarvolan::navigationAsksFirst()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    db.addTicket(2, 1);
    frmMarvolan* w = openWindow();
    auto* number = c<QLineEdit>(w, "txtTicketNo");
    w->Toolbar1_ButtonClick("movenext");
    QCOMPARE(number->text(), QString("2"));
    const int beeps = fx.fakes.feedback->beeps;
    // Next on the last incident beeps and stays where it is.
    w->Toolbar1_ButtonClick("movenext");
    QCOMPARE(number->text(), QString("2"));
    QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("pending");
    // No to the unsaved-changes question keeps the edit and the incident on display; Yes below
    // drops the edit and moves.
    fx.fakes.messages->answers << Mb::No;
    w->RecordData(DataControlAction::First);
    QCOMPARE(number->text(), QString("2"));
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("pending"));
    fx.fakes.messages->answers << Mb::Yes;
    w->RecordData(DataControlAction::First);
    QCOMPARE(number->text(), QString("1"));
    QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));

    // Each incident keeps its own purchase order through a save made on the first tab.
    db.exec("UPDATE Tickets SET Project = 2, POID = 101 WHERE TicketID = 2");
    w->RecordData(DataControlAction::Next);
    QCOMPARE(c<QComboBox>(w, "cboPO")->currentText(), QString("PO-P1"));
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("checked");
    w->mnuSave_Click();
    // The save on ticket 2 writes its own purchase order and leaves ticket 1's alone.
    QCOMPARE(db.scalar("SELECT POID FROM Tickets WHERE TicketID = 2").toInt(), 101);
    QCOMPARE(db.scalar("SELECT POID FROM Tickets WHERE TicketID = 1").toInt(), 100);
    w->mnuRefresh_Click();
    QCOMPARE(number->text(), QString("1"));
}

// The notice counts open incidents assigned to a type 1 user, on every fifteenth timer tick, and
// only when there are new ones since the last notice.
void TestFrmMarvolan::newIncidentNotice()
{
    db.create(IncidentDb::SQLite, fx);
    for (int i = 1; i <= 3; ++i)
        db.addTicket(i, 1, 2);
    db.addTicket(4, 3, 2);
    gintUserType = 1;
    glngUserID = 2;
    QStringList shown;
    // Records each notice's number and title instead of showing the window.
    frmNewInfo::setShowHook([&](frmNewInfo& n) { shown << n.txtNum()->text() + " " + n.windowTitle(); });
    frmMarvolan* w = openWindow();
    auto ticks = [w](int n) {
        for (int i = 0; i < n; ++i)
            w->tmrReQuery_Timer();
    };
    // Fourteen ticks show nothing; the fifteenth shows 3, the open tickets 1 to 3, and leaves out
    // the closed ticket 4.
    ticks(14);
    QCOMPARE(shown, QStringList{});
    ticks(1);
    QCOMPARE(shown, QStringList{"3 New Incidents"});
    // Fifteen more ticks with nothing new show no second notice.
    ticks(15);
    QCOMPARE(shown.size(), 1);
    db.addTicket(5, 1, 2);
    ticks(15);
    // One new incident gives the singular title.
    QCOMPARE(shown.last(), QString("1 New Incident"));
    // Other users never get the notice.
    gintUserType = 2;
    db.addTicket(6, 1, 2);
    ticks(15);
    QCOMPARE(shown.size(), 2);
}

void TestFrmMarvolan::autoSendSwitch()
{
    db.create(IncidentDb::SQLite, fx);
    frmMarvolan* w = openWindow();
    QAction* item = w->findChild<QAction*>("mnuSetEMail");
    QAction* update = w->findChild<QAction*>("mnuSendUpdate");
    // The two spaces are part of the menu text the window sets.
    QCOMPARE(item->text(), QString("&Enable  EMail Auto Send"));
    QVERIFY(update->isVisible());
    w->mnuSetEMail_Click();
    QCOMPARE(item->text(), QString("&Disable  EMail Auto Send"));
    QVERIFY(!update->isVisible());
    QVERIFY(w->autoSend());
    // Opt0 is zeroed in memory and then read back from the control database, showing the switch
    // was stored at the click.
    gudtINI.Opt0 = 0;
    OpenControlDatabase();
    QVERIFY(gudtINI.Opt0 != 0); // stored at once
    w->mnuSetEMail_Click();
    QCOMPARE(item->text(), QString("&Enable  EMail Auto Send"));
    QVERIFY(update->isVisible());
    OpenControlDatabase();
    QCOMPARE(gudtINI.Opt0, 0);
}

void TestFrmMarvolan::productViews()
{
    db.create(IncidentDb::SQLite, fx);
    // Ticket 1 is open in product 1, ticket 2 open in product 2 (Payroll), ticket 3 closed in
    // product 2.
    db.addTicket(1, 1, 1, 1);
    db.addTicket(2, 1, 1, 2);
    db.addTicket(3, 3, 1, 2);
    QStringList offered;
    // The hook lists the products offered, picks Payroll and confirms it, as a user would.
    frmSelectProject::setShowHook([&](frmSelectProject& d) {
        offered.clear();
        if (d.LoadProjects()) {
            for (int i = 0; i < d.cboProject()->count(); ++i)
                offered << d.cboProject()->itemText(i);
            d.cboProject()->setCurrentIndex(d.cboProject()->findText("Payroll"));
            d.cmdOkay_Click();
        }
    });
    frmMarvolan* w = openWindow();
    w->mnuView_Click(4);
    // Only products with incidents are listed.
    QCOMPARE(offered, (QStringList{"Billing", "Payroll"}));
    QCOMPARE(c<QLabel>(w, "lblView")->text(), QString("Viewing Open 'Payroll' Project Incidents"));
    // The open product view selects ticket 2 only; view 5 below selects tickets 2 and 3.
    QCOMPARE(glngRecordCount[0], 1);
    QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("2"));
    // New in a product view starts with the view's product.
    w->mnuNew_Click();
    QCOMPARE(c<QComboBox>(w, "cboProject")->currentText(), QString("Payroll"));
    w->mnuCancel_Click();
    w->mnuView_Click(5);
    QCOMPARE(glngRecordCount[0], 2);
    QCOMPARE(glngProjectID, 2);

    // No product with incidents: the dialog says so and the view is not limited.
    db.exec("UPDATE Tickets SET Project = NULL");
    fx.fakes.messages->shown.clear();
    w->mnuView_Click(5);
    QCOMPARE(boxes(), QStringList{"There are no Active Projects!"});
    QCOMPARE(c<QLabel>(w, "lblView")->text(), QString("Viewing All Project Incidents"));
    QCOMPARE(glngRecordCount[0], 3);
}

void TestFrmMarvolan::closeBoxKeepsPendingEdit()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("pending");
    // No to the unsaved-changes question keeps the window loaded with the edit; Yes on the second
    // close unloads it.
    fx.fakes.messages->answers << Mb::No;
    w->close();
    QVERIFY(frmMarvolan::isLoaded());
    QVERIFY(w->isVisible());
    QVERIFY(gblnDataChanged);
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("pending"));
    fx.fakes.messages->answers << Mb::Yes;
    w->close();
    QVERIFY(!frmMarvolan::isLoaded());
}

void TestFrmMarvolan::timerLeavesEditsAlone()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    // The timer fires every 60000 milliseconds and runs as soon as the window is open.
    QCOMPARE(w->tmrReQuery()->interval(), 60000);
    QVERIFY(w->tmrReQuery()->isActive());
    // The database is taken out of use; with an edit pending the minute's test is skipped.
    db.exec("UPDATE INIFile SET Version = '0.0'");
    w->mnuModify_Click();
    c<QPlainTextEdit>(w, "txtComment")->setPlainText("pending");
    fx.fakes.messages->shown.clear();
    // The tick is called directly; with an edit pending it shows nothing and leaves the comment
    // alone.
    w->tmrReQuery_Timer();
    QCOMPARE(boxes(), QStringList{});
    QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("pending"));
}

void TestFrmMarvolan::sendUpdateNotToOneself()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    // CloseAll runs before Marvolan.log is read from the fixture's directory; a log that cannot be
    // opened reads as empty.
    auto log = [this] {
        CloseAll();
        QFile f(fx.path("Marvolan.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    db.exec("UPDATE Employees SET Email = 'req100@example.com' WHERE EmployeeNo = 100");
    glngUserID = 100; // the requester's own number
    // As the requester himself, the user sends no mail and no line with his address is logged.
    w->mnuSendUpdate_Click();
    QVERIFY(fx.fakes.mail->sent.isEmpty());
    QVERIFY(!log().contains("req100@example.com"));
    glngUserID = 1;
    w->mnuSendUpdate_Click();
    // The mail goes to the requester with the incident's report, or, without a report, not at all.
    const bool mailed =
        fx.fakes.mail->sent.size() == 1 && fx.fakes.mail->sent[0].address == "req100@example.com";
    // Either one mail reached the requester, or the log says no mail was sent to that address.
    QVERIFY(mailed || log().contains("no mail was sent to req100@example.com"));
}

void TestFrmMarvolan::projectDialogShownModally()
{
    db.create(IncidentDb::SQLite, fx);
    // One ticket in product 2, Payroll, the only product the dialog can list.
    db.addTicket(1, 1, 1, 2);
    bool rescued = false;
    // Closes any modal widget still open when the guard fires and records it; the second choose
    // must close itself, so rescued must stay false.
    auto rescue = [&rescued] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            rescued = true;
            m->close();
        }
    };
    // OK with the one product listed, once the dialog has filled its list.
    QTimer::singleShot(300, [] {
        auto* d = qobject_cast<frmSelectProject*>(QApplication::activeModalWidget());
        if (d) {
            d->cboProject()->setCurrentIndex(0);
            d->cmdOkay_Click();
        }
    });
    // A local timer, so it stops when the test returns and cannot fire into a later test.
    QTimer guard; // closes a dialog that would hang the test; stopped with the test
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, rescue);
    guard.start(3000);
    frmSelectProject::choose("WHERE ");
    QCOMPARE(glngProjectID, 2);
    QCOMPARE(gstrProjectName, QString("Payroll"));
    // An empty list says so and the dialog closes by itself.
    db.exec("UPDATE Tickets SET Project = NULL");
    fx.fakes.messages->shown.clear();
    frmSelectProject::choose("WHERE ");
    QVERIFY(!rescued);
    // With no products the dialog reports it, closes by itself and leaves no product chosen.
    QCOMPARE(glngProjectID, 0);
    QCOMPARE(boxes(), QStringList{"There are no Active Projects!"});
}

// Tab and click are moves between controls; window activation, a drop-down and the menu bar only
// take the focus for a while.
void TestFrmMarvolan::fieldFocusEventsOnlyOnMoves_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("move");
    QTest::newRow("tab") << int(Qt::TabFocusReason) << true;
    QTest::newRow("click") << int(Qt::MouseFocusReason) << true;
    QTest::newRow("message box") << int(Qt::ActiveWindowFocusReason) << false;
    QTest::newRow("drop-down") << int(Qt::PopupFocusReason) << false;
    QTest::newRow("menu bar") << int(Qt::MenuBarFocusReason) << false;
}

// Leave checks and focus hints belong to moves from control to control, not to the focus another window
// or the menu bar takes for a while.
void TestFrmMarvolan::fieldFocusEventsOnlyOnMoves()
{
    QFETCH(int, reason);
    QFETCH(bool, move);
    db.create(IncidentDb::SQLite, fx);
    // Billing has an incident with release 9.00.0000, so leaving the product presets that release.
    db.addTicket(1, 1, 1, 1, "2026-02-23 10:00:00", "9.00.0000");
    frmMarvolan* w = openWindow();
    w->mnuNew_Click();
    pick(c<QComboBox>(w, "cboProject"), "Billing");
    auto* openDate = c<QLineEdit>(w, "txtOpenDate");
    // An empty open date is refused on leaving, with a beep and today's date put back.
    openDate->clear();
    // Panel 1 of the status bar shows the hint of the control that takes the focus.
    auto* panel = StatusPanel(c<QStatusBar>(w, "StatusBar1"), 1);
    panel->clear();
    const int beeps = fx.fakes.feedback->beeps;
    auto send = [reason](QWidget* to, QEvent::Type type) {
        QFocusEvent e(type, Qt::FocusReason(reason));
        QCoreApplication::sendEvent(to, &e);
    };
    // Leaves the product, leaves the open date, then enters the status box, each event carrying
    // the row's reason.
    send(c<QComboBox>(w, "cboProject"), QEvent::FocusOut);
    send(openDate, QEvent::FocusOut);
    send(c<QComboBox>(w, "cboStatus"), QEvent::FocusIn);
    QCOMPARE(c<QLineEdit>(w, "txtReportedRelease")->text(), move ? QString("9.00.0000") : QString());
    QCOMPARE(openDate->text(), move ? QString("03/02/2026") : QString());
    QCOMPARE(fx.fakes.feedback->beeps - beeps, move ? 1 : 0);
    QCOMPARE(panel->text(), move ? QString("Select the Incident Status from the pull-down list") : QString());
}

void TestFrmMarvolan::f1ShowsTheHelpFile()
{
    // An empty file is enough: SetHelpFile needs the help file to exist at the fixture's path.
    QFile help(fx.path("Marvolan.chm"));
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.close();
    SetHelpFile();
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    // The status box gets help context 7 in the control database's field table.
    gdbControl->execute("UPDATE FormFieldsDisabled SET HelpContextID = 7 WHERE FormName = 'frmMarvolan' AND "
                        "FieldName = 'cboStatus'");
    frmMarvolan* w = openWindow();
    // Waits until the window is active, so the F1 key reaches the focused status box.
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto* status = c<QComboBox>(w, "cboStatus");
    status->setFocus();
    QTest::keyClick(status, Qt::Key_F1);
    // F1 starts exactly one process, on the help file's path.
    QCOMPARE(fx.fakes.processes->calls.size(), 1);
    QCOMPARE(fx.fakes.processes->calls[0].target, fx.path("Marvolan.chm"));
}

// Print opens the report selection modally with the incident window's reports.
void TestFrmMarvolan::printOpensTheReportSelection()
{
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    // Installs the report window's hooks so it can open in the test.
    frmReports::installHooks();
    frmMarvolan* w = openWindow();
    QStringList listed;
    QTimer poll;
    // Polls every 10 milliseconds from inside the report window's modal loop; once the window
    // shows, it lists the reports and returns, which lets Toolbar1_ButtonClick come back.
    connect(&poll, &QTimer::timeout, [&] {
        if (!frmReports::isLoaded() || !frmReports::instance()->isVisible())
            return;
        poll.stop();
        auto* list = frmReports::instance()->findChild<QComboBox*>("cboReportNames");
        for (int i = 0; i < list->count(); ++i)
            listed << list->itemText(i);
        frmReports::instance()->mnuReturn_Click();
    });
    poll.start(10);
    w->Toolbar1_ButtonClick("print");
    // The incident window offers eight reports, Incident Detail among them.
    QCOMPARE(listed.size(), 8);
    QVERIFY(listed.contains("Incident Detail"));
    QCOMPARE(gstrReportForm, QString("frmMarvolan"));
    QVERIFY(!frmReports::isLoaded());
    QCOMPARE(boxes(), QStringList{});
}

// Blanks are trimmed, tabs and line breaks kept. On save the note's line break becomes "; ", so
// "looked at it\n" gives "looked at it; " and then " - Comment Added", two spaces in a row.
void TestFrmMarvolan::leavingTextBoxesTrimsBlanksOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("note");
    QTest::newRow("blanks around") << "  looked at it  "
                                   << "looked at it"
                                   << "looked at it - Comment Added";
    QTest::newRow("ends with a line break") << "looked at it\n"
                                            << "looked at it\n"
                                            << "looked at it;  - Comment Added";
    QTest::newRow("tab and blanks") << " \tlooked at it \n "
                                    << "\tlooked at it \n"
                                    << "\tlooked at it ;  - Comment Added";
}

// Leaving the description or the comment removes leading and trailing blanks; tabs and line breaks stay.
void TestFrmMarvolan::leavingTextBoxesTrimsBlanksOnly()
{
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    QFETCH(QString, note);
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    frmMarvolan* w = openWindow();
    w->mnuModify_Click();
    // The same text goes into the description and the comment; only the comment writes a history
    // entry.
    for (const char* name : {"txtDescription", "txtComment"}) {
        auto* box = c<QPlainTextEdit>(w, name);
        box->setPlainText(typed);
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(box, &leave);
        QCOMPARE(box->toPlainText(), kept);
    }
    w->mnuSave_Click();
    QCOMPARE(notes(1), QStringList{note});
}

// The incident window meeting an answer of the database's files (a full disk, a failing disk, a file moved
// away, a journal that cannot be opened): a save says why and keeps the edit, Retry once the cause is gone
// stores it once; Modify and a move say the incident could not be read and the window stays. The program
// never ends over it.
void TestFrmMarvolan::databaseAnswersKeepTheIncident_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("call");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("words");
    using C = FaultyFiles::Call;
    // Four failures for each kind of save: a full disk and a failing disk on journal writes, the
    // database file moved away, and a journal that cannot be opened.
    for (const char* operation : {"save new", "save change"}) {
        const QString op(operation);
        QTest::newRow(qPrintable(op + ", full")) << op << int(C::Write) << SQLITE_FULL << "-journal"
                                                 << "The disk that holds the database is full";
        QTest::newRow(qPrintable(op + ", failing disk"))
            << op << int(C::Write) << SQLITE_IOERR_WRITE << "-journal"
            << "failed to read or write";
        QTest::newRow(qPrintable(op + ", file moved away")) << op << int(C::Moved) << 0 << ""
                                                            << "was moved or removed";
        QTest::newRow(qPrintable(op + ", journal not opened"))
            << op << int(C::Open) << SQLITE_CANTOPEN << "-journal"
            << "could not be opened";
    }
    // A failing read of the database file for Modify and for a move to the next incident.
    for (const char* operation : {"modify", "next"})
        QTest::newRow(qPrintable(QString(operation) + ", failing disk"))
            << operation << int(C::Read) << SQLITE_IOERR_READ << ""
            << "failed to read or write";
}

void TestFrmMarvolan::databaseAnswersKeepTheIncident()
{
    QFETCH(QString, operation);
    QFETCH(int, call);
    QFETCH(int, code);
    QFETCH(QString, suffix);
    QFETCH(QString, words);
    FaultyFiles::install();
    modDatabase::setFileSystemType([](const QString&) { return QString("nfs"); }); // the rollback journal
    db.create(IncidentDb::SQLite, fx);
    db.addTicket(1, 1);
    db.addTicket(2, 1);
    frmMarvolan* w = openWindow();
    // Clears the injected faults however the test leaves, including the early return of a failed
    // check.
    const auto cleared = qScopeGuard([] { FaultyFiles::clear(); });
    const QString shownDescription = c<QPlainTextEdit>(w, "txtDescription")->toPlainText();
    // Runs a command and returns false, logging the boxes, when a ProgramEnded exception comes out
    // of it.
    const auto run = [&](const std::function<void()>& command) {
        try {
            command();
            return true;
        } catch (const ProgramEnded&) {
            qWarning() << "the program ended:" << boxes();
            return false;
        }
    };
    const bool save = operation.startsWith("save");
    if (operation == "save new") {
        w->mnuNew_Click();
        fillNew(w, "Printer on fire");
    } else if (operation == "save change") {
        w->mnuModify_Click();
        c<QPlainTextEdit>(w, "txtComment")->setPlainText("smoke seen");
    }
    // The mode before the failure; a failing command must leave it unchanged.
    const short editMode = gintRecordMode[0];
    const std::function<void()> command = [&] {
        if (save)
            w->mnuSave_Click();
        else if (operation == "modify")
            w->mnuModify_Click();
        else
            w->RecordData(DataControlAction::Next);
    };
    // The fault is installed only after the edit is prepared. An empty suffix aims it at the
    // database file itself, otherwise at the file with that suffix.
    FaultyFiles::fail(FaultyFiles::Call(call), code, suffix.isEmpty() ? db.file() : suffix);
    fx.fakes.messages->shown.clear();
    // Cancel answers the save's box and ends the save with the edit kept.
    fx.fakes.messages->answers << Mb::Cancel;
    QVERIFY(run(command));
    // Exactly one box, naming the cause in the expected words.
    QVERIFY2(boxes().size() == 1 && boxes().first().contains(words), qPrintable(boxes().join(" | ")));
    QCOMPARE(gintRecordMode[0], editMode);
    if (save) {
        QVERIFY(boxes().first().startsWith("The incident could not be saved.\r"));
        QVERIFY(gblnDataChanged);
        if (operation == "save new")
            QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), QString("Printer on fire"));
        else
            QCOMPARE(c<QPlainTextEdit>(w, "txtComment")->toPlainText(), QString("smoke seen"));
        // Retry once the cause is gone: stored once.
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers << Mb::Retry;
        // Clears the faults as the box shows and then removes itself, so the Retry answered to
        // that box finds the cause gone and the save succeeds on the next attempt.
        fx.fakes.messages->onShow = [this](const ShownBox&) {
            FaultyFiles::clear();
            fx.fakes.messages->onShow = {};
        };
        QVERIFY(run(command));
        // One box only: the failed attempt's, with none after the successful retry.
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        if (operation == "save new") {
            QCOMPARE(db.scalar("SELECT COUNT(*) FROM Tickets WHERE Description = 'Printer on fire'").toInt(),
                     1);
        } else {
            QCOMPARE(notes(1), QStringList{"smoke seen - Comment Added"});
        }
    } else {
        // A failed read leaves incident 1 on display with its description unchanged.
        QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("1"));
        QCOMPARE(c<QPlainTextEdit>(w, "txtDescription")->toPlainText(), shownDescription);
        // With the fault cleared the same command succeeds: Modify enters Modify mode and Next
        // shows incident 2.
        FaultyFiles::clear();
        QVERIFY(run(command));
        if (operation == "modify")
            QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        else
            QCOMPARE(c<QLineEdit>(w, "txtTicketNo")->text(), QString("2"));
    }
    // The fake terminator records every attempt to end the program; none may have happened.
    QVERIFY(fx.fakes.terminator->ends.isEmpty());
}

// The class is declared in this source file, so its moc output is included here for Q_OBJECT.
MARVOLAN_TEST_GUI_MAIN(TestFrmMarvolan)
#include "test_frmmarvolan_ui.moc"
