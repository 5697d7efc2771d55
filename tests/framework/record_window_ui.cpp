/*
 * Drives a real frmFrameworkTest window over an SQLite TestItems table through the whole record
 * cycle: browse, modify, save, cancel, new, delete, find, find-next and return. Each test checks
 * the record mode, field locks and colours, toolbar and menu states, the stored rows, and the
 * messages and beeps that the fixture's fakes record. init builds fresh control and main
 * databases, seeds three items, then loads and shows the window. cleanup deletes the window, any
 * loaded search screen and the picture source before tearing the fixture down. Message answers and
 * search-screen scripts must be queued before the key that asks for them is pressed.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "framework/RuleFixture.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modSearch.h"
#include "framework/ui/EditSnapshot.h"
#include "framework/ui/SearchScreen.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "frmFrameworkTest.h"
#include "support/PaintPasses.h"
#include "support/SearchScript.h"
#include "support/TestFixture.h"
#include "ui_frmFrameworkTest.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <functional>

namespace {
// The window's field rules.
void addTestWindowRules()
{
    // Each row gives, in order: form, field, tab, DisableOn, size, description, sequence, help id
    // and tip. The layout matches the FormFieldsDisabled columns used in test_field_rules. The
    // tests below rely on these codes: txtItemID (3) stays locked, txtItemCode (2) opens for new
    // records only, chkIsInactive (1) for modify only, and txtNotes (4) shows highlighted in
    // Modify. The "<FORM>" row's help id 500 becomes the window's helpContextId.
    const QString f = "frmFrameworkTest";
    addRule({f, "<FORM>", 0, 3, {}, "", 0, 500, {}});
    addRule({f, "txtItemID", 0, 3, {}, "Item ID", 1, {}, {}});
    addRule({f, "txtItemName", 0, 0, 30, "Item Name", 2, 501, "The name users know the item by"});
    addRule({f, "txtItemCode", 0, 2, 6, "Item Code", 3, {}, {}});
    addRule({f, "cboPriority", 0, 0, 10, "Priority", 4, {}, {}});
    addRule({f, "txtNotes", 0, 4, 200, "Notes", 5, {}, {}});
    addRule({f, "chkIsInactive", 0, 1, {}, "Inactive", 6, {}, {}});
}

// Builds 24 labels named imgPicture_0 to imgPicture_23, each holding a 32 by 32 pixmap. Each
// pixmap gets its own hue, i times 15, so the hues run from 0 to 345. The widget is handed to
// loadWindow and must outlive the window, which is why cleanup resets it only after deleting the
// window.
std::unique_ptr<QWidget> pictureSource()
{
    auto source = std::make_unique<QWidget>();
    for (int i = 0; i < 24; ++i) {
        auto* label = new QLabel(source.get());
        label->setObjectName(QString("imgPicture_%1").arg(i));
        QPixmap pm(32, 32);
        pm.fill(QColor::fromHsv(i * 15, 160, 220));
        label->setPixmap(pm);
    }
    return source;
}
} // namespace

// One fixture, one picture source and one window per test; init and cleanup rebuild all three, so
// no test sees another's rows or globals.
class TestRecordWindow : public QObject
{
    Q_OBJECT
    TestFixture fx;
    std::unique_ptr<QWidget> source;
    // A guarded pointer. It becomes null when the window deletes itself after Return, so cleanup's
    // delete and returnsAfterTheAbandonQuestion's isNull check both stay valid.
    QPointer<frmFrameworkTest> w;

    WidgetForm form() { return WidgetForm(w); }
    Ui::frmFrameworkTest& ui() { return w->form(); }
    // Presses a toolbar key the way a user would. It fails when the key has no action or the
    // action is disabled, so pressing a key in the wrong mode is reported rather than silently
    // ignored.
    void press(const QString& key)
    {
        QAction* a = form().toolbarButton(key);
        QVERIFY2(a, qPrintable(key));
        QVERIFY2(a->isEnabled(), qPrintable(key + " is disabled"));
        a->trigger();
        QCoreApplication::processEvents(); // the focus settles before the next key, as for a user
    }
    // The condition is appended as it stands, so callers pass it with a leading space, as in "
    // WHERE ItemID = 2".
    int rows(const QString& where = {})
    {
        return gcnDatabase->scalar("SELECT COUNT(*) FROM TestItems" + where).toInt();
    }
    // Enabled states of the toolbar groups and their menu items, which must agree.
    QString states()
    {
        const QStringList keys = {"new", "modify", "save", "cancel", "delete", "print", "movenext", "search"};
        const QStringList menus = {"mnuNew",   "mnuModify",           "mnuSave", "mnuCancel", "mnuDelete",
                                   "mnuPrint", "mnuNavigateRecord_3", "mnuFind"};
        QString s;
        for (int i = 0; i < keys.size(); ++i) {
            const bool button = form().toolbarButton(keys[i])->isEnabled();
            const QAction* menu = form().menuItem(
                menus[i].section('_', 0, 0), menus[i].contains('_') ? menus[i].section('_', 1).toInt() : -1);
            if (!menu || menu->isEnabled() != button)
                return "menu " + menus[i] + " differs";
            s += button ? '1' : '0';
        }
        return s;
    }
    // Forwards to the shared helper with this object as context; the script runs when the search
    // screen appears, so it has to be set up before "search" is pressed.
    void whenSearchShows(std::function<void(SearchScreen*)> act) { ::whenSearchShows(this, std::move(act)); }
    // Reads the Base palette colour and names the three colours the framework paints. Any other
    // colour comes back as its hex name, so a failed comparison shows the actual value.
    QString colourOf(QWidget* widget)
    {
        const QColor c = widget->palette().color(QPalette::Base);
        if (c == QColor(255, 255, 255))
            return "edit";
        if (c == QColor(255, 255, 192))
            return "highlight";
        if (c == QColor(193, 216, 230))
            return "locked";
        return c.name();
    }

private slots:
    // The rules are stored in the control database opened just before, ahead of the window's load.
    // The seeded priorities 3, 2 and 1 show as Normal, High and Critical in the tests below, and
    // IsInactive takes its default of 0.
    void init()
    {
        fx.setUp();
        gstrAppTitle = "Marvolan";
        openControlDatabase(fx.path("Marvolan.CFG"));
        addTestWindowRules();
        gstrDBConnect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
        DatabaseSetup::createMainDatabase(gstrDBConnect, "Marvolan");
        gcnDatabase = DbConnection::open(gstrDBConnect);
        gcnDatabase->execute(
            "CREATE TABLE TestItems (ItemID INTEGER NOT NULL PRIMARY KEY, ItemName TEXT, "
            "ItemCode TEXT, Priority INTEGER, Notes TEXT, IsInactive INTEGER NOT NULL DEFAULT 0)");
        const QVariantList items[] = {{1, "Alpha gadget", "AG1", 3, "first"},
                                      {2, "Beta widget", "BW2", 2, ""},
                                      {3, "Gamma gadget", "GG3", 1, "third"}};
        for (const auto& item : items)
            gcnDatabase->execute("INSERT INTO TestItems (ItemID, ItemName, ItemCode, Priority, Notes) "
                                 "VALUES (?, ?, ?, ?, ?)",
                                 item);
        source = pictureSource();
        w = new frmFrameworkTest;
        w->loadWindow(source.get());
        w->show();
        // Waiting for exposure makes the first paint and the initial display finish before any
        // test presses a key.
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
    void cleanup()
    {
        // delete on a null QPointer does nothing, so this also covers a window that has already
        // unloaded itself.
        delete w.data();
        // The search screen is deleted if loaded, so the next test's whenSearchShows meets a
        // freshly created screen.
        if (SearchScreen::isLoaded())
            delete SearchScreen::instance();
        source.reset();
        fx.tearDown();
    }

    // After load the window shows the first of the three rows in Browse mode. Every field is
    // read-only and painted locked. The size, tip and help id come from the rules added in init.
    void loadsInBrowseModeWithEverythingLocked()
    {
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(glngRecordCount[0], 3);
        QCOMPARE(ui().txtItemName->text(), QString("Alpha gadget"));
        QCOMPARE(ui().cboPriority->currentText(), QString("Normal"));
        QVERIFY(ui().txtItemName->isReadOnly());
        QVERIFY(ui().cboPriority->isReadOnly());
        QVERIFY(!ui().chkIsInactive->isEnabled());
        QCOMPARE(colourOf(ui().txtItemName), QString("locked"));
        QCOMPARE(states(), QString("11001111"));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(ui().txtItemName->maxLength(), 30);
        QCOMPARE(ui().txtItemName->toolTip(), QString("The name users know the item by"));
        QCOMPARE(w->property("helpContextId").toInt(), 500);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // movenext from the last row beeps once and stays on row 3. The mnuNavigateRecord entry at
    // index 1 brings row 1 back from row 2.
    void browsesWithTheMoveButtons()
    {
        press("movenext");
        QCOMPARE(ui().txtItemName->text(), QString("Beta widget"));
        press("movelast");
        QCOMPARE(ui().txtItemID->text(), QString("3"));
        const int beeps = fx.fakes.feedback->beeps;
        press("movenext");
        QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
        QCOMPARE(ui().txtItemID->text(), QString("3"));
        press("moveprior");
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        form().menuItem("mnuNavigateRecord", 1)->trigger();
        QCOMPARE(ui().txtItemID->text(), QString("1"));
        QVERIFY(!gblnDataChanged); // showing records marks no change
    }

    // The display clears the fields, refills the list (an event pass) and sets the toolbar; the window is
    // painted once, when it is all there, by every display path of the framework.
    void aDisplayPaintsTheWindowOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("move") << "movenext";
        QTest::newRow("modify, then cancel") << "cancel";
    }
    // PaintPasses is created after any "modify", so only the paints of the display under test are
    // counted. The processEvents call beforehand flushes paints still pending from show. For
    // "cancel" the row shown again is row 1; for "move" it is row 2, whose priority 2 shows as
    // High.
    void aDisplayPaintsTheWindowOnce()
    {
        QFETCH(QString, key);
        QCoreApplication::processEvents();
        if (key == "cancel")
            press("modify");
        PaintPasses passes(w, ui().txtItemName);
        press(key);
        QCOMPARE(ui().txtItemName->text(), QString(key == "cancel" ? "Alpha gadget" : "Beta widget"));
        QCOMPARE(ui().cboPriority->currentText(), QString(key == "cancel" ? "Normal" : "High"));
        QCOMPARE(passes.count(), 1);
    }

    // On entering Modify only Cancel is on ("00010000"). Clearing the name marks a change, which
    // turns Save on ("00110000"). A save that fails validation shows the required-field message,
    // stays in Modify and puts focus back on the offending field. A valid save returns to Browse
    // with the locked toolbar and writes both the new name and the inactive flag.
    void modifiesAndSavesWithValidation()
    {
        press("movenext");
        press("modify");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QCOMPARE(states(), QString("00010000"));
        QVERIFY(!ui().txtItemName->isReadOnly());
        QCOMPARE(colourOf(ui().txtItemName), QString("edit"));
        QVERIFY(ui().txtItemCode->isReadOnly()); // new records only
        QCOMPARE(colourOf(ui().txtItemCode), QString("locked"));
        QVERIFY(ui().chkIsInactive->isEnabled());
        QCOMPARE(colourOf(ui().txtNotes), QString("highlight"));

        ui().txtItemName->selectAll();
        QTest::keyClick(ui().txtItemName, Qt::Key_Delete);
        QVERIFY(gblnDataChanged);
        QCOMPARE(states(), QString("00110000"));
        press("save");
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Item Name is a required field"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QCOMPARE(QApplication::focusWidget(), ui().txtItemName);

        QTest::keyClicks(ui().txtItemName, "Beta widget, revised");
        ui().chkIsInactive->setChecked(true);
        press("save");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(states(), QString("11001111"));
        QCOMPARE(rows(" WHERE ItemID = 2 AND ItemName = 'Beta widget, revised' AND IsInactive <> 0"), 1);
        QCOMPARE(ui().txtItemName->text(), QString("Beta widget, revised"));
        QVERIFY(ui().txtItemName->isReadOnly());
    }

    // Modify selects the whole name on entry, so the typed "Renamed" replaces "Alpha gadget". The
    // queued No answer keeps the edit and the Modify mode. Yes drops the edit, returns to Browse,
    // shows the stored name again and leaves the row untouched.
    void asksBeforeDroppingAnEdit()
    {
        press("modify");
        QCOMPARE(ui().txtItemName->selectedText(), QString("Alpha gadget")); // selected on entry
        QTest::keyClicks(ui().txtItemName, "Renamed");
        fx.fakes.messages->answers.enqueue(Mb::No);
        press("cancel");
        QVERIFY(
            fx.fakes.messages->shown.last().text.startsWith("The changes that you are currently working on"));
        QCOMPARE(ui().txtItemName->text(), QString("Renamed"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QVERIFY(gblnDataChanged);

        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("cancel");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(ui().txtItemName->text(), QString("Alpha gadget"));
        QCOMPARE(rows(" WHERE ItemName = 'Alpha gadget'"), 1);

        // Nothing pending: no question.
        const int shown = fx.fakes.messages->shown.size();
        press("modify");
        press("cancel");
        QCOMPARE(fx.fakes.messages->shown.size(), shown);
    }

    // A save the database refuses ends nothing and keeps what was typed.
    // A refusal no window expects (here a trigger) is not a conflict to merge: it ends in the
    // unexpected-error report with the window's location, after rolling the write back.
    void unexpectedRefusalIsReported()
    {
        // The trigger is created through a second connection while the edit is open, so the
        // refusal only appears when the window writes. The window then ends the program by
        // throwing ProgramEnded; the first message names UpdateFields, and the row still holds its
        // old name.
        press("modify");
        QTest::keyClicks(ui().txtItemName, "Mine");
        auto other = DbConnection::open(gstrDBConnect);
        other->execute(
            "CREATE TRIGGER refuse BEFORE UPDATE ON TestItems BEGIN SELECT RAISE(ABORT, 'refused'); "
            "END");
        try {
            press("save");
            QFAIL("the program did not end");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->shown.first().text.contains(":UpdateFields"));
        QCOMPARE(rows(" WHERE ItemName = 'Alpha gadget'"), 1);
        other->close();
    }

    // Another copy changed the row meanwhile: the stored row comes back with the user's changes over it,
    // still in Modify, and saving again keeps both users' work.
    void changedByAnotherCopyKeepsBothChanges()
    {
        // Both sides change the name; only the user changes Inactive; only the other copy changes
        // Notes. Both set Priority to 1, which the combo shows as Critical. The user's choice of
        // Critical is made before the other copy's update.
        press("modify");
        QTest::keyClicks(ui().txtItemName, "Mine");
        ui().chkIsInactive->setChecked(true);
        ui().cboPriority->setCurrentIndex(ui().cboPriority->findText("Critical"));
        auto other = DbConnection::open(gstrDBConnect);
        other->execute("UPDATE TestItems SET ItemName = 'Theirs', Notes = 'their notes', Priority = 1 "
                       "WHERE ItemID = 1");
        press("save");
        // The field both changed is named, with what the other copy stored; the fields only one side
        // changed are not, nor is the one both set to the same value (Priority): saving replaces nothing.
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("This Data has changed since you first found it.\rWhat is stored now is shown with "
                         "your changes: check them, then save again or cancel.\r\rYou and the other user "
                         "both changed these fields. Your entries are on the screen; saving again replaces "
                         "what the other user stored:\rItem Name: Theirs"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QVERIFY(gblnDataChanged);
        QCOMPARE(states(), QString("00110000"));
        QCOMPARE(ui().txtItemName->text(), QString("Mine")); // changed by both: the user's
        QCOMPARE(ui().txtNotes->toPlainText(), QString("their notes"));
        QCOMPARE(ui().cboPriority->currentText(), QString("Critical"));
        QVERIFY(ui().chkIsInactive->isChecked());
        // Nothing has been written yet: the stored row still holds the other copy's name and the
        // inactive flag is still off.
        QCOMPARE(rows(" WHERE ItemName = 'Theirs' AND IsInactive = 0"), 1);

        // The second save writes the merged row: the user's name and flag, the other copy's notes,
        // and the priority both chose.
        press("save");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(rows(" WHERE ItemID = 1 AND ItemName = 'Mine' AND Notes = 'their notes' AND Priority = 1 "
                      "AND IsInactive <> 0"),
                 1);

        // Deleted by the other copy: said so, and the typed values stay until the user cancels.
        press("modify");
        // The characters are appended to "Mine" here, unlike the first Modify of the test, hence
        // "MineLost" below. After Yes to the cancel question, the next remaining row, Beta widget,
        // is shown.
        QTest::keyClicks(ui().txtItemName, "Lost");
        other->execute("DELETE FROM TestItems WHERE ItemID = 1");
        press("save");
        QVERIFY(
            fx.fakes.messages->shown.last().text.startsWith("This record has been deleted by another user"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QVERIFY(gblnDataChanged);
        QCOMPARE(ui().txtItemName->text(), QString("MineLost"));
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("cancel");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QVERIFY(!gblnDataChanged);
        QCOMPARE(ui().txtItemName->text(), QString("Beta widget"));
        other->close();
    }

    // A long text both copies changed is named with its start and its end, where an addition usually is:
    // the other copy's whole addition of some hundred characters at the end shows, and the text's start.
    void longTextBothChangedShowsItsEnd()
    {
        // Builds a stored text of at least 1500 characters and an addition of between 300 and 700.
        // The message must then show the first 200 stored characters, then " … ", then end with
        // the whole addition, and still be shorter than the stored text.
        QString stored;
        for (int i = 0; stored.size() < 1500; ++i)
            stored += QString("line %1 of the notes. ").arg(i);
        const QString added =
            " Added by the other user:" + QString(" the part that must not be lost;").repeated(15);
        QVERIFY(added.size() > 300 && added.size() < 700);
        const QString message = EditSnapshot::changedMessage(true, {{"Notes", stored + added}});
        const qsizetype at = message.indexOf("\rNotes: ");
        QVERIFY2(at > 0, qPrintable(message));
        const QString shown = message.mid(at + 8);
        QVERIFY2(shown.startsWith(stored.left(200) + " … "), qPrintable(shown.left(300)));
        QVERIFY2(shown.endsWith(added), qPrintable(shown.right(800)));
        QVERIFY(shown.size() < stored.size());
        // A text of about a thousand characters shows whole.
        const QString whole = stored.left(1000);
        QVERIFY(EditSnapshot::changedMessage(true, {{"Notes", whole}}).endsWith("\rNotes: " + whole));
    }

    // Modify reads the row again: an edit starts from what is stored, and its save is not refused.
    void modifyStartsFromTheStoredRow()
    {
        // The other connection changes the notes while the window is still showing "first". Modify
        // reads the row again, so the edit starts from "changed meanwhile", with no change marked.
        // Its save then goes through without any conflict message.
        auto other = DbConnection::open(gstrDBConnect);
        other->execute("UPDATE TestItems SET Notes = 'changed meanwhile' WHERE ItemID = 1");
        QCOMPARE(ui().txtNotes->toPlainText(), QString("first"));
        press("modify");
        QCOMPARE(ui().txtNotes->toPlainText(), QString("changed meanwhile"));
        QVERIFY(!gblnDataChanged);
        QTest::keyClicks(ui().txtItemName, "Renamed");
        const int shown = fx.fakes.messages->shown.size();
        press("save");
        QCOMPARE(fx.fakes.messages->shown.size(), shown);
        QCOMPARE(rows(" WHERE ItemName = 'Renamed' AND Notes = 'changed meanwhile'"), 1);

        // A row deleted meanwhile starts no edit.
        other->execute("DELETE FROM TestItems WHERE ItemID = 1");
        // Row 1 is gone, so Modify stays in Browse and shows Beta widget, the first remaining row.
        press("modify");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(ui().txtItemName->text(), QString("Beta widget"));
        other->close();
    }

    // New is pressed from the last row. It clears every field, leaves the priority unselected
    // (index -1), opens ItemCode and keeps Inactive locked. The first save is refused for the
    // missing priority. Typing "h" into the combo picks High, which is stored as 2. The saved
    // record gets key 4, and the window shows row 1 with a count of 4.
    void addsANewRecordWithADrawnKey()
    {
        press("movelast");
        press("new");
        QCOMPARE(gintRecordMode[0], short(RecordMode::New));
        QCOMPARE(states(), QString("00010000"));
        QCOMPARE(ui().txtItemName->text(), QString());
        QCOMPARE(ui().cboPriority->currentIndex(), -1);
        QVERIFY(!ui().txtItemCode->isReadOnly());
        QVERIFY(!ui().chkIsInactive->isEnabled()); // modify only
        QVERIFY(!gblnDataChanged);                 // clearing marked nothing

        QTest::keyClicks(ui().txtItemName, "Delta gizmo");
        QTest::keyClicks(ui().txtItemCode, "DG4");
        press("save");
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Please select a Priority"));
        ui().cboPriority->setFocus();
        QTest::keyClicks(ui().cboPriority, "h");
        QCOMPARE(ui().cboPriority->currentText(), QString("High"));
        press("save");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(rows(" WHERE ItemID = 4 AND ItemCode = 'DG4' AND Priority = 2"), 1);
        QCOMPARE(ui().txtItemID->text(), QString("1")); // the first record, not the new one
        QCOMPARE(glngRecordCount[0], 4);

        // A new record abandoned with Cancel: back to the record shown before.
        press("movenext");
        press("new");
        QTest::keyClicks(ui().txtItemName, "Never saved");
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("cancel");
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        QCOMPARE(rows(), 4);
    }

    // The first delete is answered No and keeps all three rows. Three deletes answered Yes then
    // empty the table and give NoRecords mode, in which only New is on ("10000000") while Return
    // stays usable. A record added next takes key 1 again.
    void deletesDownToNoRecords()
    {
        fx.fakes.messages->answers.enqueue(Mb::No);
        press("delete");
        QCOMPARE(rows(), 3);
        for (int i = 0; i < 3; ++i) {
            fx.fakes.messages->answers.enqueue(Mb::Yes);
            press("delete");
        }
        QCOMPARE(rows(), 0);
        QCOMPARE(gintRecordMode[0], short(RecordMode::NoRecords));
        // The last delete leaves the empty window without a notice.
        QCOMPARE(fx.fakes.messages->shown.last().text,
                 QString("Are you sure you want to delete this record?"));
        QCOMPARE(states(), QString("10000000"));
        QVERIFY(form().toolbarButton("return")->isEnabled());
        QCOMPARE(ui().txtItemName->text(), QString());

        press("new");
        QTest::keyClicks(ui().txtItemName, "Fresh");
        QTest::keyClicks(ui().txtItemCode, "F1");
        ui().cboPriority->setFocus();
        QTest::keyClicks(ui().cboPriority, "c");
        press("save");
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        QCOMPARE(rows(" WHERE ItemID = 1 AND ItemName = 'Fresh'"),
                 1); // the key starts again in an empty table
    }

    // Find from the second row, then find-next twice. Option 0 finds a name containing the text, option 1
    // the first code at or after it; the text handed back stops at an apostrophe, and every character of it
    // is taken as typed.
    void findsAndFindsNext_data()
    {
        // Codes run AG1, BW2, GG3 and names "Alpha gadget", "Beta widget", "Gamma gadget"; the
        // search starts on row 2. For example, "b" with option 1 gives ItemCode >= 'b': Find lands
        // on BW2 (row 2), find-next on GG3 (row 3), and a further find-next stays on row 3. Letter
        // case is ignored, as the "WIDG" and "b" rows show. "O'Brien" is cut to "O"; no code is at
        // or after it, so row 2 stays and "O" is quoted.
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("criteria");
        QTest::addColumn<QString>("found");    // the rows shown after Find and each find-next
        QTest::addColumn<QString>("notFound"); // the text quoted by the not-found message, if any
        QTest::newRow("contains") << 0 << "gadget"
                                  << "ItemName LIKE '*gadget*'"
                                  << "1 3 3"
                                  << "";
        QTest::newRow("contains, case ignored") << 0 << "WIDG"
                                                << "ItemName LIKE '*WIDG*'"
                                                << "2 2 2"
                                                << "";
        QTest::newRow("at or after") << 1 << "b"
                                     << "ItemCode >= 'b'"
                                     << "2 3 3"
                                     << "";
        QTest::newRow("at or after, the value itself") << 1 << "AG1"
                                                       << "ItemCode >= 'AG1'"
                                                       << "1 2 3"
                                                       << "";
        QTest::newRow("past every value") << 1 << "ZZ"
                                          << "ItemCode >= 'ZZ'"
                                          << "2 2 2"
                                          << "ZZ";
        QTest::newRow("cut at the apostrophe") << 1 << "G'Brien"
                                               << "ItemCode >= 'G'"
                                               << "3 3 3"
                                               << "";
        QTest::newRow("only the part before the apostrophe") << 1 << "O'Brien"
                                                             << "ItemCode >= 'O'"
                                                             << "2 2 2"
                                                             << "O";
        QTest::newRow("percent is no wildcard") << 0 << "%"
                                                << "ItemName LIKE '*%*'"
                                                << "2 2 2"
                                                << "%";
        QTest::newRow("star is no wildcard") << 0 << "a*g"
                                             << "ItemName LIKE '*a*g*'"
                                             << "2 2 2"
                                             << "a*g";
        QTest::newRow("underscore is no wildcard") << 0 << "_"
                                                   << "ItemName LIKE '*_*'"
                                                   << "2 2 2"
                                                   << "_";
    }
    // A Find that matches nothing leaves the row in place, adds exactly one exclamation message
    // quoting the text, and beeps once. In every case the window stays in Browse mode.
    void findsAndFindsNext()
    {
        QFETCH(int, option);
        QFETCH(QString, typed);
        QFETCH(QString, criteria);
        QFETCH(QString, found);
        QFETCH(QString, notFound);
        press("movenext");
        whenSearchShows([option, typed](SearchScreen* s) {
            QCOMPARE(s->optionCaption(0), QString("Item Name"));
            QCOMPARE(s->optionCaption(1), QString("Item Code"));
            QVERIFY(!s->optionButton(2)->isVisible());
            QTest::keyClicks(QApplication::focusWidget(), typed);
            s->optionButton(option)->click();
        });
        const int beeps = fx.fakes.feedback->beeps;
        const int shown = fx.fakes.messages->shown.size();
        press("search");
        QCOMPARE(gstrFindCriteria, criteria);
        const QStringList ids = found.split(' ');
        QCOMPARE(ui().txtItemID->text(), ids[0]);
        if (notFound.isEmpty()) {
            QCOMPARE(fx.fakes.messages->shown.size(), shown);
        } else {
            QCOMPARE(fx.fakes.messages->shown.size(), shown + 1);
            const auto& m = fx.fakes.messages->shown.last();
            QCOMPARE(m.text, "No information found for '" + notFound +
                                 "'\r\nBe sure the correct key and search function were specified");
            QCOMPARE(m.buttons, int(Mb::OKOnly | Mb::Exclamation));
            QCOMPARE(fx.fakes.feedback->beeps, beeps + 1);
        }
        QCOMPARE(gintRecordMode[0], short(RecordMode::Browse));
        // The items are shown in number order, 1 to 3: the number is the position.
        const auto status = [this] {
            return StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text();
        };
        QCOMPARE(status(), "Record " + ids[0] + " of 3");
        for (int i = 1; i < ids.size(); ++i) {
            press("findnext");
            QCOMPARE(ui().txtItemID->text(), ids[i]);
            QCOMPARE(status(), "Record " + ids[i] + " of 3");
        }
        QCOMPARE(fx.fakes.messages->shown.size(),
                 shown + (notFound.isEmpty() ? 0 : 1)); // find-next says nothing
    }

    // Cancel searches nothing and shows the row again; find-next without a Find of its own window moves
    // nothing, whatever another window found.
    void cancelledOrWithoutCriteriaNothingMoves()
    {
        // Cancel on the search screen clears the search text and shows row 2 again. With no
        // criteria, find-next leaves row 2 where it is.
        press("movenext");
        whenSearchShows([](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "gadget");
            s->cancelButton()->click();
        });
        press("search");
        QCOMPARE(gstrSearchText, QString());
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        QCOMPARE(StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(), QString("Record 2 of 3"));
        press("findnext");
        QCOMPARE(ui().txtItemID->text(), QString("2"));

        // A second window finds; this one still has no criteria of its own.
        auto* other = new frmFrameworkTest;
        other->setObjectName("frmFrameworkTestOther");
        other->loadWindow(nullptr);
        other->show();
        QVERIFY(QTest::qWaitForWindowExposed(other));
        whenSearchShows([](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "a");
            s->optionButton(0)->click();
        });
        other->ToolbarButtonClick("search");
        QCOMPARE(other->form().txtItemID->text(), QString("1"));
        w->ToolbarButtonClick("findnext");
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        delete other;
    }

    // The moves after Find count from the row found.
    void movesCountFromTheRowFound()
    {
        // "gg" with option 1 gives ItemCode >= 'gg', which matches GG3, row 3. moveprior then
        // steps to row 2, counting from the row found. The name search for "a" matches all three
        // rows, so two find-nexts go 1, 2, 3, and moveprior comes back to 2.
        whenSearchShows([](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "gg");
            s->optionButton(1)->click();
        });
        press("search");
        QCOMPARE(ui().txtItemID->text(), QString("3"));
        press("moveprior");
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        QCOMPARE(StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(), QString("Record 2 of 3"));
        whenSearchShows([](SearchScreen* s) {
            QTest::keyClicks(QApplication::focusWidget(), "a");
            s->optionButton(0)->click();
        });
        press("search");
        QCOMPARE(ui().txtItemID->text(), QString("1"));
        press("findnext");
        press("findnext");
        QCOMPARE(ui().txtItemID->text(), QString("3"));
        press("moveprior");
        QCOMPARE(ui().txtItemID->text(), QString("2"));
        QCOMPARE(StatusPanel(w->findChild<QStatusBar*>("StatusBar1"), 1)->text(), QString("Record 2 of 3"));
    }

    void returnsAfterTheAbandonQuestion()
    {
        // Return with a pending edit asks the abandon question first. No keeps the window visible
        // and emits nothing. Yes emits returned once and clears the change flag; the window
        // deletes itself later from its own event, so the guarded pointer is polled until it turns
        // null.
        QSignalSpy returned(w.data(), &RecordWindow::returned);
        press("modify");
        QTest::keyClicks(ui().txtItemName, "x");
        fx.fakes.messages->answers.enqueue(Mb::No);
        press("return");
        QVERIFY(w->isVisible());
        QCOMPARE(returned.count(), 0);
        fx.fakes.messages->answers.enqueue(Mb::Yes);
        press("return");
        QCOMPARE(returned.count(), 1);
        QVERIFY(!gblnDataChanged);
        QTRY_VERIFY(w.isNull()); // unloaded after its own event
    }

    // Under a real display: MARVOLAN_FRAMEWORK_SCREENSHOT=<file.png> keeps a picture of New mode.
    void screenshotOfNewMode()
    {
        // Skipped unless the environment variable names a file; the picture is taken in New mode
        // with a name typed in.
        const QString file = qEnvironmentVariable("MARVOLAN_FRAMEWORK_SCREENSHOT");
        if (file.isEmpty())
            QSKIP("no screenshot asked for");
        press("new");
        QTest::keyClicks(ui().txtItemName, "Screenshot item");
        QVERIFY(w->grab().save(file));
    }
};

MARVOLAN_TEST_GUI_MAIN(TestRecordWindow)
#include "record_window_ui.moc"
