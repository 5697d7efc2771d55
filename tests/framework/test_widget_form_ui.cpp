/*
 * Exercises the widget-form layer against real Qt widgets. It covers how WidgetForm lists and
 * names controls, how WidgetControl reports visibility, colour, enabling and focus, and how the
 * toolbar and menus are built from a picture source and then enabled by record mode. It also
 * covers how combo lists are filled and selected, and how LockableComboBox, FocusWatcher, the F1
 * key and the key helpers react to simulated input. Finally, it checks how rules from the control
 * database shape real widgets. Qt Test calls init and cleanup around every slot, so each test gets
 * its own fixture and fakes. Tests that need focus or key delivery show their window and wait for
 * it first.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "framework/HelpFile.h"
#include "framework/RuleFixture.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modFieldRules.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/LockableComboBox.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modHelpWidgets.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

namespace {
// The main window's hidden pictures.
std::unique_ptr<QWidget> pictureSource(int count = 24)
{
    // Each label is named imgPicture_<i> and holds a 32x32 pixmap of its own hue, i*15 degrees.
    // The default 24 pictures therefore span hues 0 to 345. A count of 3 leaves most names absent,
    // which the toolbar test uses to make a picture go missing.
    auto source = std::make_unique<QWidget>();
    for (int i = 0; i < count; ++i) {
        auto* label = new QLabel(source.get());
        label->setObjectName(QString("imgPicture_%1").arg(i));
        QPixmap pm(32, 32);
        pm.fill(QColor::fromHsv(i * 15, 200, 200));
        label->setPixmap(pm);
    }
    return source;
}

// The object name equals the text, so SetToolbars and WidgetForm::menuItem can find the item by
// name. Items start hidden so a test can see SetToolbars showing them.
QAction* addMenuItem(QMenu* menu, const QString& name, bool visible = false)
{
    QAction* a = menu->addAction(name);
    a->setObjectName(name);
    a->setVisible(visible);
    return a;
}
} // namespace

// Every slot shares the one fixture member, which is reset between slots through init and cleanup.
class TestWidgetFormUi : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void findsNamedControlsInDesignOrder()
    {
        QWidget frm;
        frm.setObjectName("frmTest");
        auto* a = new QLineEdit(&frm);
        a->setObjectName("txtA");
        auto* frame = new QGroupBox(&frm);
        frame->setObjectName("fraB");
        auto* opt1 = new QRadioButton(frame);
        opt1->setObjectName("optB_1");
        auto* opt0 = new QRadioButton(frame);
        opt0->setObjectName("optB_0");
        auto* combo = new LockableComboBox(&frm);
        combo->setObjectName("cboC");
        combo->setEditable(true); // its inner line edit is no control of the window
        auto* tabs = new QTabWidget(&frm);
        tabs->setObjectName("tabMain");
        // The page has no parent until addTab reparents it into the tab widget, which makes it and
        // its line edit descendants of frm.
        auto* page = new QWidget;
        page->setObjectName("pageOne");
        auto* onPage = new QLineEdit(page);
        onPage->setObjectName("txtOnPage");
        tabs->addTab(page, "One");
        new QLabel(&frm); // unnamed: passed over
        // Qt::Dialog makes this a separate window, so it is left out of the control list even
        // though frm is its parent.
        auto* dialog = new QWidget(&frm, Qt::Dialog);
        dialog->setObjectName("dlgOther");

        QStringList names;
        for (QWidget* w : WidgetForm::controlWidgets(&frm))
            names << w->objectName();
        // The order is creation order, depth first: each group box's radio buttons follow it, and
        // the tab page and its edit follow the tab widget. The unnamed label, the dialog and the
        // combo's inner edit are absent.
        QCOMPARE(names, (QStringList{"txtA", "fraB", "optB_1", "optB_0", "cboC", "tabMain", "pageOne",
                                     "txtOnPage"}));

        // A trailing _<n> is split off into the index: optB_1 gives name optB and index 1, while
        // txtA has no suffix and gets -1. The tab page, a plain QWidget, is of kind Other.
        // control("optB", 0) looks a control up by name and index, not by list position.
        WidgetForm form(&frm);
        const auto controls = form.controls();
        QCOMPARE(controls.at(2)->name(), QString("optB"));
        QCOMPARE(controls.at(2)->index(), 1);
        QCOMPARE(controls.at(0)->index(), -1);
        QCOMPARE(controls.at(1)->kind(), ControlKind::Frame);
        QCOMPARE(controls.at(4)->kind(), ControlKind::ComboBox);
        QCOMPARE(controls.at(5)->kind(), ControlKind::TabControl);
        QCOMPARE(controls.at(6)->kind(), ControlKind::Other);
        QCOMPARE(form.control("optB", 0), opt0);
    }

    // Qt reports a control on a tab page in the background, or in a window not shown yet, as not
    // visible; for the rules only the control's own flag counts.
    void visibilityIsTheControlsOwn()
    {
        QWidget frm;
        auto* tabs = new QTabWidget(&frm);
        auto* p0 = new QWidget;
        auto* p1 = new QWidget;
        tabs->addTab(p0, "0");
        tabs->addTab(p1, "1");
        auto* back = new QLineEdit(p1);
        back->setObjectName("txtBack");
        auto* hidden = new QLineEdit(p0);
        hidden->setObjectName("txtHidden");
        hidden->hide();
        // Built before frm is shown, when Qt's own isVisible would still be false.
        WidgetControl before(back);
        QVERIFY(before.visible()); // window not shown yet
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // Page 1 is in the background, so Qt reports the edit hidden while WidgetControl still
        // reports it visible; only the explicit hide() on the other edit counts.
        QVERIFY(!back->isVisible());
        QVERIFY(WidgetControl(back).visible());
        QVERIFY(!WidgetControl(hidden).visible());
    }

    // The colour validation reads is the one the rules painted, also inside a disabled frame.
    void paintedColourSurvivesADisabledFrame()
    {
        QWidget frm;
        auto* frame = new QGroupBox(&frm);
        auto* edit = new QLineEdit(frame);
        WidgetControl c(edit);
        // setBackColor returns true once the colour is applied.
        QVERIFY(c.setBackColor(glngHighlightColor));
        frame->setEnabled(false);
        // Disabling the frame disables the edit through its parent. backColor still returns the
        // painted value, and the Disabled palette group carries the same colour, so it shows as
        // well.
        QCOMPARE(c.backColor(), std::optional<long>(glngHighlightColor));
        QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base), QColor(255, 255, 192));
        // setEnabled reports success, but the frame keeps the edit effectively disabled, so
        // setFocus then fails.
        QVERIFY(c.setEnabled(true));
        QVERIFY(!c.setFocus()); // cannot take the focus inside the disabled frame
    }

    void buildsTheToolbarFromTheMainWindowsPictures()
    {
        gstrAppTitle = "Marvolan";
        QMainWindow frm;
        frm.setObjectName("frmTest");
        // Toolbar1 is the object name SetToolbars fills; the window without it further down gets
        // only its menus handled.
        auto* bar = new QToolBar(&frm);
        bar->setObjectName("Toolbar1");
        frm.addToolBar(bar);
        QMenu* file = frm.menuBar()->addMenu("&File");
        for (const char* n :
             {"mnuNew", "mnuModify", "mnuSave", "mnuCancel", "mnuDelete", "mnuPrint", "mnuReturn"})
            addMenuItem(file, n);
        QMenu* nav = file->addMenu("&Navigation");
        nav->setObjectName("mnuNavigation");
        // The Navigation submenu starts hidden even though its four items are visible, so the
        // check below shows SetToolbars turning the submenu itself on.
        nav->menuAction()->setVisible(false);
        for (int i = 1; i <= 4; ++i)
            addMenuItem(nav, QString("mnuNavigateRecord_%1").arg(i), true);
        auto source = pictureSource();

        // The third argument selects which button groups appear; this value yields exactly the
        // keys compared below. The last argument becomes the icon size, as checked by iconSize.
        SetToolbars(source.get(), &frm, 0x6EA8, 32);
        QStringList keys;
        // Separators are written as | so the grouping of buttons is part of the compared list.
        for (QAction* a : bar->actions())
            keys << (a->isSeparator() ? QString("|") : toolbarKey(a));
        QCOMPARE(keys, (QStringList{"|", "new", "modify", "save", "cancel", "delete", "|", "print", "|",
                                    "movefirst", "moveprior", "movenext", "movelast", "|", "return"}));
        // A WidgetForm over the finished window reaches toolbar buttons by key and menu items by
        // object name.
        WidgetForm form(&frm);
        QCOMPARE(form.toolbarButton("save")->toolTip(), QString("Save Record"));
        QCOMPARE(bar->iconSize(), QSize(32, 32));
        QVERIFY(form.menuItem("mnuNew")->isVisible());
        QVERIFY(form.menuItem("mnuNavigation")->isVisible());
        QVERIFY(!form.menuItem("mnuReturn")->isVisible()); // shown by none of the groups

        // Tab 0 is set to Browse with a single record, which enables Modify and disables Save.
        // Moving to the next record and the navigation item with index 2 are disabled because
        // there is no other record to reach.
        gintRecordMode[0] = RecordMode::Browse;
        glngRecordCount[0] = 1;
        SetToolbarState(&frm, false, 0);
        QVERIFY(form.toolbarButton("modify")->isEnabled());
        QVERIFY(!form.toolbarButton("save")->isEnabled());
        QVERIFY(!form.toolbarButton("movenext")->isEnabled());
        QVERIFY(!form.menuItem("mnuNavigateRecord", 2)->isEnabled());
        // With a second record, the Navigation submenu becomes enabled.
        glngRecordCount[0] = 2;
        SetToolbarState(&frm, false, 0);
        QVERIFY(form.menuItem("mnuNavigation")->isEnabled());

        // A window without a toolbar still gets its menu items shown.
        QMainWindow bare;
        QMenu* m = bare.menuBar()->addMenu("File");
        QAction* save = addMenuItem(m, "mnuSave");
        // The window has no Toolbar1, yet the Save item of the chosen groups is still made
        // visible. SetToolbarState on such a window only has to return.
        SetToolbars(source.get(), &bare, 0x0808, 32);
        QVERIFY(save->isVisible());
        SetToolbarState(&bare, true, 0);

        // A picture the source lacks ends the program.
        auto few = pictureSource(3);
        QMainWindow other;
        auto* bar2 = new QToolBar(&other);
        bar2->setObjectName("Toolbar1");
        // A missing picture makes SetToolbars show a message naming itself and then throw
        // ProgramEnded, so nothing past the call runs.
        try {
            SetToolbars(few.get(), &other, 0x6EA8, 32);
            QFAIL("a missing picture went unreported");
        } catch (const ProgramEnded&) {
            QVERIFY(fx.fakes.messages->anyContains("SetToolbars"));
        }
    }

    void listsFillQuietlyAndSelectByItemData()
    {
        // Each run builds a fresh main database under the fixture's path; FillCombo and the other
        // list helpers read through gstrDBConnect.
        gstrDBConnect = DatabaseSetup::sqliteConnectString(fx.path("MarvolanDB.mdb"));
        DatabaseSetup::createMainDatabase(gstrDBConnect, "Marvolan");
        LockableComboBox cbo;
        QSignalSpy changes(&cbo, &QComboBox::currentIndexChanged);
        // FillCombo returns 0 on success. The Priority column becomes each item's data and
        // Description its text. The four rows are loaded with no current item and without a single
        // currentIndexChanged, so filling never looks like a user's choice.
        QCOMPARE(FillCombo(&cbo, "SELECT Priority, Description FROM Priorities ORDER BY Priority", "Priority",
                           "Description"),
                 0);
        QCOMPARE(cbo.count(), 4);
        QCOMPARE(cbo.currentIndex(), -1);
        QCOMPARE(changes.count(), 0);
        QVERIFY(!GetComboValue(&cbo).isValid());

        // The programmed selection raises the change, with the tab held in browse mode meanwhile.
        gintRecordMode[2] = RecordMode::Modify;
        QList<short> modesSeen;
        connect(&cbo, &QComboBox::currentIndexChanged, &cbo, [&] { modesSeen << gintRecordMode[2]; });
        // SetComboElement selects the item whose data equals 3 and returns 0. During the change it
        // holds tab 2 in Browse (mode 0, as modesSeen shows) and afterwards restores Modify.
        QCOMPARE(SetComboElement(&cbo, 3, 2), 0);
        QCOMPARE(GetComboValue(&cbo), QVariant(3));
        QCOMPARE(modesSeen, QList<short>{0});
        QCOMPARE(gintRecordMode[2], short(RecordMode::Modify));
        // A value not in the list returns -1 and keeps the current selection. A null QVariant
        // clears the selection and returns 0. A string that matches no item data returns -1.
        QCOMPARE(SetComboElement(&cbo, 99, 2), -1);
        QCOMPARE(GetComboValue(&cbo), QVariant(3)); // not in the list: the selection stays
        QCOMPARE(SetComboElement(&cbo, QVariant(), 2), 0);
        QCOMPARE(cbo.currentIndex(), -1);
        QCOMPARE(SetComboElement(&cbo, "abc", 2), -1);
        QCOMPARE(gintRecordMode[2], short(RecordMode::Modify));
        try {
            // The tab argument is checked: 21 is past the last tab accepted, so the call reports
            // under its own name and ends the program.
            SetComboElement(&cbo, 1, 21);
            QFAIL("a tab beyond 20 went unreported");
        } catch (const ProgramEnded&) {
            QVERIFY(fx.fakes.messages->anyContains("SetComboElement"));
        }
    }

    void lockedListTakesNoInputAndTypeAheadSelects()
    {
        gstrCompanyKey = "Marvolan";
        QWidget frm;
        auto* cbo = new LockableComboBox(&frm);
        cbo->addItems({"Alpha", "Billing", "Bird"});
        cbo->setCurrentIndex(-1);
        auto* next = new QLineEdit(&frm);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        cbo->setFocus();
        // Keys typed in quick succession build one prefix, so bi picks Billing rather than Bird.
        QTest::keyClicks(cbo, "bi");
        QCOMPARE(cbo->currentText(), QString("Billing"));
        // Advancing the fake clock by 2000 lets the prefix lapse, so a starts a new search and
        // lands on Alpha.
        fx.fakes.clock->advance(2000);
        QTest::keyClicks(cbo, "a");
        QCOMPARE(cbo->currentText(), QString("Alpha"));

        // While read-only, type-ahead, the Down key and a mouse click all leave Alpha selected,
        // and the popup never opens.
        cbo->setReadOnly(true);
        fx.fakes.clock->advance(2000);
        QTest::keyClicks(cbo, "b");
        QTest::keyClick(cbo, Qt::Key_Down);
        QCOMPARE(cbo->currentText(), QString("Alpha"));
        QTest::mouseClick(cbo, Qt::LeftButton);
        QVERIFY(!cbo->view()->isVisible());

        cbo->setReadOnly(false);
        // Return moves the focus on to the next control in tab order, here the edit created after
        // the combo.
        QTest::keyClick(cbo, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), next);
    }

    void lockedListPassesEnterOn()
    {
        QWidget frm;
        auto* cbo = new LockableComboBox(&frm);
        cbo->addItems({"Alpha", "Billing"});
        cbo->setCurrentIndex(1);
        auto* next = new QLineEdit(&frm);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        // Even a read-only combo passes Return on to the next control, and its selection stays on
        // Billing.
        cbo->setReadOnly(true);
        cbo->setFocus();
        QTest::keyClick(cbo, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), next);
        QCOMPARE(cbo->currentText(), QString("Billing"));
    }

    // Only moves from control to control count as the fields' focus events.
    void focusEventsIgnoreListsAndMessageBoxes()
    {
        QWidget frm;
        auto* cbo = new LockableComboBox(&frm);
        cbo->addItems({"One", "Two"});
        auto* edit = new QLineEdit(&frm);
        edit->move(0, 40);
        // The watcher emits gotFocus and lostFocus only for the widgets passed to watch.
        FocusWatcher watcher;
        watcher.watch(cbo);
        watcher.watch(edit);
        QStringList events;
        connect(&watcher, &FocusWatcher::gotFocus, &frm,
                [&](QWidget* w) { events << QString("got ") + w->metaObject()->className(); });
        connect(&watcher, &FocusWatcher::lostFocus, &frm,
                [&](QWidget* w) { events << QString("lost ") + w->metaObject()->className(); });
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        // Focusing the edit and then the combo leaves the combo focused. The events those moves
        // produced are then discarded.
        edit->setFocus(Qt::TabFocusReason);
        cbo->setFocus(Qt::TabFocusReason);
        events.clear();

        // The popup list and the message box each take the focus for a while. None of this counts
        // as a focus event, and the focus ends back on the combo.
        cbo->showPopup();
        QTRY_VERIFY(cbo->view()->isVisible());
        cbo->hidePopup();
        QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok, &frm);
        box.open();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        box.close();
        QTRY_VERIFY(frm.isActiveWindow());
        QCOMPARE(events, QStringList());
        QCOMPARE(QApplication::focusWidget(), cbo);

        // A real move between two watched controls gives lost, then got, in that order.
        edit->setFocus(Qt::TabFocusReason);
        QCOMPARE(events, (QStringList{"lost LockableComboBox", "got QLineEdit"}));
    }

    void f1ShowsTheHelpOfTheFocusedField()
    {
        // An empty file is enough for SetHelpFile to find a help file at the fixture path.
        QFile help(fx.path("Marvolan.chm"));
        QVERIFY(help.open(QIODevice::WriteOnly));
        help.close();
        SetHelpFile();
        QWidget frm;
        // The help context id sits on the form, not on the edit. F1 in the focused field still
        // starts one process on the help file, seen through the fake process service.
        frm.setProperty("helpContextId", 7);
        auto* edit = new QLineEdit(&frm);
        installHelpKey(&frm);
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_F1);
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        QCOMPARE(fx.fakes.processes->calls[0].target, fx.path("Marvolan.chm"));
    }

    void keyHelpersAndGrids()
    {
        QWidget frm;
        auto* a = new QLineEdit(&frm);
        auto* b = new QLineEdit(&frm);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        a->setFocus();
        a->setText("abcd");
        // HandleKeyPress takes the key code by reference and sets it to 0 when it handles the key.
        // Here code 13 is consumed and the focus moves to b.
        int key = 13;
        HandleKeyPress(key, a);
        QCOMPARE(key, 0);
        QCOMPARE(QApplication::focusWidget(), b);

        a->setCursorPosition(2);
        // Code 8 with the caret at 2 is handled by the helper: it deletes the character before the
        // caret, so abcd becomes acd, and the key is zeroed.
        key = 8;
        HandleKeyPress(key, a);
        QCOMPARE(key, 0);
        QCOMPARE(a->text(), QString("acd"));
        a->setCursorPosition(0);
        // With the caret at 0 the key stays 8, leaving it to the box. An ordinary character such
        // as x comes back unchanged.
        key = 8;
        HandleKeyPress(key, a);
        QCOMPARE(key, 8); // at the start: left to the box
        key = 'x';
        HandleKeyPress(key, a);
        QCOMPARE(key, int('x'));

        b->setText("select me");
        b->setFocus();
        // SelectFieldText acts on the focused field of the active window, so the window is made
        // active first.
        QApplication::setActiveWindow(&frm);
        SelectFieldText();
        QCOMPARE(b->selectedText(), QString("select me"));

        // The grid has three rows, and only rows 0 and 1 hold items.
        QTableWidget grid(3, 2);
        grid.setItem(0, 0, new QTableWidgetItem("1"));
        grid.setItem(1, 0, new QTableWidgetItem("2"));
        // The empty last row is removed, leaving 2. A second call removes nothing, because row 1
        // has text. A grid with a single row keeps it even when that row is empty.
        RemoveBlankGridRow(&grid);
        QCOMPARE(grid.rowCount(), 2);
        RemoveBlankGridRow(&grid);
        QCOMPARE(grid.rowCount(), 2); // the last row is not empty
        QTableWidget single(1, 2);
        RemoveBlankGridRow(&single);
        QCOMPARE(single.rowCount(), 1);
    }

    // Backspace is the box's own when the selection starts at the beginning: a box whose text was
    // selected on entry is emptied.
    void backspaceCountsFromTheSelectionStart_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("key"); // the key as the helper leaves it
        QTest::addColumn<QString>("text");
        // Worked case: the caret at 3 with nothing selected makes the helper delete the c before
        // it, giving abd and key 0. Both selections that start at 0 leave key 8 and the text
        // untouched for the box.
        QTest::newRow("whole text selected") << 0 << 4 << 8 << "abcd";
        QTest::newRow("selection from the start") << 0 << 2 << 8 << "abcd";
        QTest::newRow("caret inside") << 3 << 0 << 0 << "abd";
    }
    // The helper is called directly with no key event sent, so a key it passes on has not yet
    // changed the text when it is compared. QLineEdit and QPlainTextEdit must give the same
    // result.
    void backspaceCountsFromTheSelectionStart()
    {
        QFETCH(int, start);
        QFETCH(int, length);
        QFETCH(int, key);
        QFETCH(QString, text);
        QWidget frm;
        auto* box = new QLineEdit("abcd", &frm);
        auto* notes = new QPlainTextEdit("abcd", &frm);
        frm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frm));
        box->setFocus();
        box->setSelection(start, length);
        int keyAscii = 8;
        HandleKeyPress(keyAscii, box);
        QCOMPARE(keyAscii, key);
        QCOMPARE(box->text(), text);

        notes->setFocus();
        QTextCursor c = notes->textCursor();
        c.setPosition(start);
        c.setPosition(start + length, QTextCursor::KeepAnchor);
        notes->setTextCursor(c);
        keyAscii = 8;
        HandleKeyPress(keyAscii, notes);
        QCOMPARE(keyAscii, key);
        QCOMPARE(notes->toPlainText(), text);
    }

    void rulesApplyToRealWidgets()
    {
        // The rules are read from a control database at the fixture path. The txtName rule
        // supplies the length 5, caption, help context 12 and tooltip that are read back below.
        openControlDatabase(fx.path("Marvolan.CFG"));
        addRule({"frmWidgets", "txtName", 0, 0, 5, "Name", 1, 12, "Name tip"});
        // A rule on the base name optKind applies to both optKind_0 and optKind_1.
        addRule({"frmWidgets", "optKind", 0, 0, 1, "Kind", 2, {}, {}});
        addRule({"frmWidgets", "cboKind", 0, 5, 1, "Kind list", 3, {}, {}});
        QWidget frm;
        frm.setObjectName("frmWidgets");
        auto* name = new QLineEdit(&frm);
        name->setObjectName("txtName");
        auto* opt0 = new QRadioButton(&frm);
        opt0->setObjectName("optKind_0");
        auto* opt1 = new QRadioButton(&frm);
        opt1->setObjectName("optKind_1");
        auto* cbo = new LockableComboBox(&frm);
        cbo->setObjectName("cboKind");
        // LoadFieldsDisabled applies the rules to the named widgets: maximum length, tooltip and
        // the helpContextId property.
        LoadFieldsDisabled(&frm);
        QCOMPARE(name->maxLength(), 5);
        QCOMPARE(name->toolTip(), QString("Name tip"));
        QCOMPARE(name->property("helpContextId").toInt(), 12);

        // Enabling in Modify makes the edit writable and part of the Tab chain. It enables the
        // option buttons, unlocks the combo and paints it (255, 255, 192).
        gintRecordMode[0] = RecordMode::Modify;
        EnableDisableFormFields(&frm, true, 0);
        QVERIFY(!name->isReadOnly());
        QVERIFY(name->focusPolicy() & Qt::TabFocus);
        QVERIFY(opt0->isEnabled());
        QVERIFY(!cbo->isReadOnly());
        QCOMPARE(cbo->palette().color(QPalette::Base), QColor(255, 255, 192));
        // Disabling in Browse makes the edit read-only and drops it from the Tab chain. It
        // disables the option buttons, locks the combo and paints the edit (193, 216, 230).
        gintRecordMode[0] = RecordMode::Browse;
        EnableDisableFormFields(&frm, false, 0);
        QVERIFY(name->isReadOnly());
        QVERIFY(!(name->focusPolicy() & Qt::TabFocus));
        QVERIFY(!opt1->isEnabled());
        QVERIFY(cbo->isReadOnly());
        QCOMPARE(name->palette().color(QPalette::Base), QColor(193, 216, 230));

        // One field checked on its own, with the focus moved to it.
        frm.show();
        // ErrorField moves the focus to the failing field, so the window has to be active for that
        // to be checked.
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        name->setReadOnly(false);
        // A text of spaces only counts as empty for a required field.
        name->setText("   ");
        // ErrorField returns true when the field fails. Its message depends on the kind of
        // control: required field for the text box, Please select for the list.
        QVERIFY(ErrorField(&frm, name, true, "Name", 5));
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Name is a required field"));
        QCOMPARE(QApplication::focusWidget(), name);
        QVERIFY(ErrorField(&frm, cbo, true, "Kind list", 1));
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Please select a Kind list"));

        // Clearing unsets an option button of an exclusive group.
        opt1->setChecked(true);
        // ClearFormFields empties the text and unchecks every option button, so none stays checked
        // even though the group is exclusive.
        name->setText("Ann");
        ClearFormFields(&frm, 0);
        QVERIFY(!opt1->isChecked());
        QVERIFY(!opt0->isChecked());
        QCOMPARE(name->text(), QString());
    }
};

MARVOLAN_TEST_GUI_MAIN(TestWidgetFormUi)
#include "test_widget_form_ui.moc"
