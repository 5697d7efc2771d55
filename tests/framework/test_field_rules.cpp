/*
 * Tests the rule loader and the lock pass against a FakeFormSurface instead of real widgets. Each
 * test opens a fresh control database and adds rows to it. LoadFieldsDisabled reads the form's
 * rows into the global arrays (gintFieldCount, gstrFieldName, gintDisableOn, indexed from 1) and
 * applies help ids, tips and lengths to controls of matching names. EnableDisableFormFields then
 * opens or locks each ruled control for the record mode of the tab it is given. Bad rows, a closed
 * control database, an older table layout and a form without rows are covered, as is a table of
 * DisableOn codes against modes.
 */
#include "common/Services.h"
#include "data/modOpenControlDB.h"
#include "framework/FakeFormSurface.h"
#include "framework/RuleFixture.h"
#include "framework/SetToolBar.h"
#include "framework/modFieldRules.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace {
// kDesign is the colour a fake control carries before the call, so a control still holding it was
// left untouched by the lock pass.
constexpr long kLocked = 0xE6D8C1, kEdit = 0xFFFFFF, kHigh = 0xC0FFFF, kDesign = 0x123456;
}

class TestFieldRules : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Builds a frmTest row whose description repeats the field name, with sequence 0, no help id
    // and no tip; the size defaults to 10.
    static RuleRow rule(const QString& field, QVariant tab, int disableOn, QVariant size = 10)
    {
        return RuleRow{"frmTest", field, std::move(tab), disableOn, std::move(size), field, 0, {}, {}};
    }

private slots:
    void init()
    {
        fx.setUp();
        openControlDatabase(fx.path("Marvolan.CFG"));
    }
    void cleanup() { fx.tearDown(); }

    // Five of the rows belong to frmTest, the "<form>" row among them; the frmOther row is never
    // read. Each check below notes how its match was made. The single pause counted here does not
    // happen when the form has no rows (see windowWithoutRowsLocksEverything).
    void loadsRowsWithHelpTipsAndLengths()
    {
        addRule({"frmTest", "txtName", 0, 0, 30, "Name", 1, 101, "Who it is"});
        addRule({"frmTest", "<form>", 0, 3, {}, "", 2, 0, {}});
        addRule({"frmTest", "txtLine", 0, 1, 5, "Line", 3, 55, "A line"});
        addRule({"frmTest", "optKind", 0, 1, {}, "Kind", 4, 66, {}});
        addRule({"frmTest", "txtNotes", 0, 4, {}, "Notes", 5, -4, "Notes tip"});
        addRule({"frmOther", "txtName", 0, 8, 99, "Other", 1, 999, "Other tip"});

        FakeFormSurface frm;
        frm.helpId = 42;
        FakeControl& name = frm.add("txtName", ControlKind::TextBox);
        FakeControl& label = frm.add("txtName", ControlKind::Other); // a later control of the same name
        FakeControl& line2 = frm.add("txtLine", ControlKind::TextBox, 2);
        FakeControl& line1 = frm.add("txtLine", ControlKind::TextBox, 1);
        FakeControl& opt0 = frm.add("optKind", ControlKind::OptionButton, 0);
        FakeControl& opt1 = frm.add("optKind", ControlKind::OptionButton, 1);
        FakeControl& notes = frm.add("txtNotes", ControlKind::TextBox);
        notes.tip = "From the design";

        LoadFieldsDisabled(frm);

        QCOMPARE(gintFieldCount, short(5));
        QCOMPARE(gstrFieldName[1], QString("txtName"));
        QCOMPARE(gintDisableOn[3], short(1));
        QCOMPARE(name.helpId, 101);
        QCOMPARE(name.tip, QString("Who it is"));
        QCOMPARE(name.maxLength, 30);
        QCOMPARE(label.helpId, 0); // a single control takes it, the walk stops there
        QCOMPARE(label.maxLength, 0);
        QCOMPARE(frm.helpId, 0); // "<FORM>" in any letter case, value taken as it is
        // An array met at an index above 0: every member from there on.
        QCOMPARE(line2.helpId, 55);
        QCOMPARE(line1.helpId, 55);
        QCOMPARE(line2.maxLength, 5);
        QCOMPARE(line1.maxLength, 0); // only the first text box of the name
        // An array met at index 0: that member alone.
        QCOMPARE(opt0.helpId, 66);
        QCOMPARE(opt1.helpId, 0);
        QCOMPARE(notes.helpId, 0); // not positive
        QCOMPARE(notes.tip, QString("From the design"));
        QCOMPARE(fx.fakes.pauser->sleeps, 1);
    }

    // An oversized FieldSize only costs that row: it is written to Marvolan.log and skipped,
    // leaving txtB as row 1. An oversized DisableOn ends the program instead, with a message
    // naming LoadFieldsDisabled.
    void badRowsAreSkippedOrFatal()
    {
        addRule(rule("txtA", 0, 0, 70000)); // does not fit: logged and skipped
        addRule(rule("txtB", 0, 0, 20));
        FakeFormSurface frm;
        frm.add("txtA", ControlKind::TextBox);
        frm.add("txtB", ControlKind::TextBox);
        LoadFieldsDisabled(frm);
        QCOMPARE(gintFieldCount, short(1));
        QCOMPARE(gstrFieldName[1], QString("txtB"));
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("txtA"));

        clearRules();
        addRule(rule("txtA", 0, 70000));
        try {
            LoadFieldsDisabled(frm);
            QFAIL("an overflowing DisableOn was accepted");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
            QVERIFY(fx.fakes.messages->anyContains("LoadFieldsDisabled"));
        }
    }

    // Without a control database, the load ends through the unexpected-error path, which throws
    // ProgramEnded, rather than failing on a null handle.
    void closedControlDatabaseIsReportedNotACrash()
    {
        gdbControl.reset();
        FakeFormSurface frm;
        frm.add("txtA", ControlKind::TextBox);
        try {
            LoadFieldsDisabled(frm);
            QFAIL("rules loaded without a control database");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
            QVERIFY(fx.fakes.messages->anyContains("LoadFieldsDisabled"));
        }
    }

    // The table is rebuilt without the help id and tip columns; the row still loads and gives its
    // length of 12.
    void loadsFromAnOlderLayoutWithoutOptionalColumns()
    {
        gdbControl->execute("DROP TABLE FormFieldsDisabled");
        gdbControl->execute(
            "CREATE TABLE FormFieldsDisabled (FormName TEXT, FieldName TEXT, TabNumber INTEGER, "
            "DisableOn INTEGER, FieldSize INTEGER, Description TEXT, FieldSequence REAL)");
        gdbControl->execute("INSERT INTO FormFieldsDisabled VALUES ('frmTest', 'txtA', 0, 0, 12, 'A', 1)");
        FakeFormSurface frm;
        FakeControl& a = frm.add("txtA", ControlKind::TextBox);
        LoadFieldsDisabled(frm);
        QCOMPARE(gintFieldCount, short(1));
        QCOMPARE(a.maxLength, 12);
    }

    // Stale globals from an earlier window are cleared, so the count becomes 0 and no pause is
    // taken. For every mode tried (0 browse, 1 modify, 2 new, 4 no records), the text box stays
    // read-only with no tab stop and its design colour, the tab control keeps its tab stop, and
    // the check box stays enabled without one.
    void windowWithoutRowsLocksEverything()
    {
        gintFieldCount = 3; // rows of an earlier window
        gstrFieldName[1] = "txtA";
        FakeFormSurface frm;
        FakeControl& a = frm.add("txtA", ControlKind::TextBox);
        FakeControl& tabs = frm.add("tabMain", ControlKind::TabControl);
        FakeControl& chk = frm.add("chkA", ControlKind::CheckBox);
        a.colour = kDesign;
        LoadFieldsDisabled(frm);
        QCOMPARE(gintFieldCount, short(0));
        QCOMPARE(fx.fakes.pauser->sleeps, 0);
        for (int mode : {0, 1, 2, 4}) {
            gintRecordMode[0] = static_cast<short>(mode);
            EnableDisableFormFields(frm, true, 0, false);
            QVERIFY(a.isReadOnly);
            QVERIFY(!a.tab);
            QCOMPARE(a.colour, std::optional<long>(kDesign));
            QVERIFY(tabs.tab);
            QVERIFY(!chk.tab);
            QVERIFY(chk.enabled);
        }
    }

    // One text box and one check box under the same rule; expected: E edit, H highlight, L locked,
    // T tab stop only, N nothing.
    void appliesTheLockDecision_data()
    {
        // Each row reads: DisableOn, the rule's tab, the tab passed to the call (whose mode is
        // set), that mode, the requested state, and the outcome. For example, "1 negative tab
        // modify" has rule tab -1 and call tab 3 with gintRecordMode[3] = 1, and gives E: a rule
        // with a negative tab applies to any tab. A rule for another tab, as in "0 other tab",
        // leaves both controls untouched (N).
        QTest::addColumn<int>("disableOn");
        QTest::addColumn<int>("ruleTab");
        QTest::addColumn<int>("callTab");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("state");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 modify own tab") << 0 << 0 << 0 << 1 << true << "E";
        QTest::newRow("0 new own tab") << 0 << 1 << 1 << 2 << true << "E";
        QTest::newRow("0 browse") << 0 << 0 << 0 << 0 << false << "L";
        QTest::newRow("0 negative tab") << 0 << -1 << 0 << 1 << true << "L";
        QTest::newRow("0 other tab") << 0 << 1 << 0 << 1 << true << "N";
        QTest::newRow("1 modify") << 1 << 0 << 0 << 1 << true << "E";
        QTest::newRow("1 new") << 1 << 0 << 0 << 2 << true << "L";
        QTest::newRow("1 negative tab modify") << 1 << -1 << 3 << 1 << true << "E";
        QTest::newRow("5 modify") << 5 << 0 << 0 << 1 << true << "H";
        QTest::newRow("5 browse") << 5 << 0 << 0 << 0 << false << "L";
        QTest::newRow("5 new") << 5 << 0 << 0 << 2 << true << "L";
        QTest::newRow("2 new") << 2 << 0 << 0 << 2 << true << "E";
        QTest::newRow("2 modify") << 2 << 0 << 0 << 1 << true << "L";
        QTest::newRow("2 negative tab new") << 2 << -1 << 0 << 2 << true << "L";
        QTest::newRow("6 new") << 6 << 0 << 0 << 2 << true << "H";
        QTest::newRow("6 modify") << 6 << 0 << 0 << 1 << true << "L";
        QTest::newRow("3 modify") << 3 << 0 << 0 << 1 << true << "L";
        QTest::newRow("4 browse requested") << 4 << 0 << 0 << 0 << true << "H";
        QTest::newRow("4 not requested") << 4 << 0 << 0 << 1 << false << "L";
        QTest::newRow("4 negative tab browse") << 4 << -1 << 0 << 0 << true << "L";
        QTest::newRow("4 negative tab new") << 4 << -1 << 0 << 2 << true << "H";
        QTest::newRow("8 browse") << 8 << 0 << 0 << 0 << false << "E";
        QTest::newRow("8 negative tab no records") << 8 << -1 << 2 << 4 << false << "E";
        QTest::newRow("12 browse") << 12 << 0 << 0 << 0 << false << "H";
        QTest::newRow("32 modify") << 32 << 0 << 0 << 1 << true << "T";
        QTest::newRow("7 modify") << 7 << 0 << 0 << 1 << true << "N";
        QTest::newRow("40 modify") << 40 << 0 << 0 << 1 << true << "N";
        QTest::newRow("-1 modify") << -1 << 0 << 0 << 1 << true << "N";
    }
    // The text box starts with the design colour and the check box starts disabled, so both a
    // change and a control left alone show in the results.
    void appliesTheLockDecision()
    {
        QFETCH(int, disableOn);
        QFETCH(int, ruleTab);
        QFETCH(int, callTab);
        QFETCH(int, mode);
        QFETCH(bool, state);
        QFETCH(QString, expected);
        addRule(rule("txtA", ruleTab, disableOn));
        addRule(rule("chkA", ruleTab, disableOn));
        FakeFormSurface frm;
        FakeControl& txt = frm.add("txtA", ControlKind::TextBox);
        FakeControl& chk = frm.add("chkA", ControlKind::CheckBox);
        txt.colour = kDesign;
        chk.enabled = false;
        chk.colour = kDesign;
        LoadFieldsDisabled(frm);
        gintRecordMode[callTab] = static_cast<short>(mode);
        // The flag is set beforehand so the call can be seen to clear it. Exactly one event pass
        // per call is also required.
        gblnDataChanged = true;
        EnableDisableFormFields(frm, state, callTab, false);

        if (expected == "E" || expected == "H") {
            QVERIFY(!txt.isReadOnly);
            QCOMPARE(txt.colour, std::optional<long>(expected == "E" ? kEdit : kHigh));
            QVERIFY(txt.tab);
            QVERIFY(chk.enabled);
            QVERIFY(chk.tab);
        } else if (expected == "L") {
            QVERIFY(txt.isReadOnly);
            QCOMPARE(txt.colour, std::optional<long>(kLocked));
            QVERIFY(!txt.tab);
            QVERIFY(!chk.enabled);
            QVERIFY(!chk.tab);
        } else {
            QVERIFY(txt.isReadOnly);
            QCOMPARE(txt.colour, std::optional<long>(kDesign));
            QCOMPARE(txt.tab, expected == "T");
            QVERIFY(!chk.enabled); // as it was
            QCOMPARE(chk.tab, expected == "T");
        }
        QCOMPARE(chk.colour, std::optional<long>(kDesign)); // a check box takes no field colour
        QVERIFY(!gblnDataChanged);                          // the rules end with the toolbar reset
        QCOMPARE(frm.eventPasses, 1);
    }

    // The first txtA row (tab 1) decides, so a call for tab 0 leaves txtA read-only even though a
    // later row names tab 0; a call for tab 1 opens it. "TXTB" does not match the control txtB,
    // which also stays read-only.
    void firstRowOfANameDecidesAndNamesCompareExactly()
    {
        addRule(rule("txtA", 1, 8));
        addRule(rule("txtA", 0, 8));
        addRule(rule("TXTB", 0, 8));
        FakeFormSurface frm;
        FakeControl& a = frm.add("txtA", ControlKind::TextBox);
        FakeControl& b = frm.add("txtB", ControlKind::TextBox);
        LoadFieldsDisabled(frm);
        EnableDisableFormFields(frm, true, 0, false);
        QVERIFY(a.isReadOnly);
        QVERIFY(b.isReadOnly);
        EnableDisableFormFields(frm, true, 1, false);
        QVERIFY(!a.isReadOnly);
    }

    // The final true asks locked fields to keep their tab stop. A list box rule of 3 in Modify
    // then gives the locked colour while the list stays enabled and tabbable. Frame and button
    // rules of 0 stay enabled while editing. In Browse with the state off and no tab stop kept,
    // the frame and button are disabled and the list loses its tab stop.
    void lockedFieldsTakeTheCallersTabStopAndKindRules()
    {
        addRule(rule("lstA", 0, 3));
        addRule(rule("fraA", 0, 0));
        addRule(rule("cmdA", 0, 0));
        FakeFormSurface frm;
        FakeControl& list = frm.add("lstA", ControlKind::ListBox);
        FakeControl& frame = frm.add("fraA", ControlKind::Frame);
        FakeControl& button = frm.add("cmdA", ControlKind::CommandButton);
        LoadFieldsDisabled(frm);
        gintRecordMode[0] = RecordMode::Modify;
        EnableDisableFormFields(frm, true, 0, true);
        // A list box has no read-only state: only colour and tab stop show the lock.
        QCOMPARE(list.colour, std::optional<long>(kLocked));
        QVERIFY(list.tab);
        QVERIFY(list.enabled);
        QVERIFY(frame.enabled);
        QVERIFY(button.enabled);
        gintRecordMode[0] = RecordMode::Browse;
        EnableDisableFormFields(frm, false, 0, false);
        QVERIFY(!frame.enabled);
        QVERIFY(!button.enabled);
        QVERIFY(!list.tab);
    }

    // Kind predicates used by the lock pass. A tab control counts as a field control, a frame is
    // locked through its enabled state, and a check box takes no back colour, matching the
    // check-box colour test in appliesTheLockDecision.
    void kindTests()
    {
        QVERIFY(IsFieldControl(ControlKind::TabControl));
        QVERIFY(!IsFieldControl(ControlKind::Other));
        QVERIFY(UsesEnabledProperty(ControlKind::Frame));
        QVERIFY(!UsesEnabledProperty(ControlKind::TextBox));
        QVERIFY(rtnCtlBackColor(ControlKind::DriveListBox));
        QVERIFY(!rtnCtlBackColor(ControlKind::CheckBox));
    }
};

MARVOLAN_TEST_MAIN(TestFieldRules)
#include "test_field_rules.moc"
