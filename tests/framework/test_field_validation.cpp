/*
 * Tests the field checks that forms run before saving: ErrorField on a single control, ValidFields
 * over the rule rows added with addRule, and ClearFormFields. Each test starts from a fresh
 * fixture with the control database opened and the message title set. It then sets values,
 * visibility, colour and read-only state on fake controls of a FakeFormSurface. It reads back the
 * message boxes, beeps and focus counts that the fakes recorded. The global record mode for the
 * tab being checked decides which rows count as required, so each ValidFields test sets
 * gintRecordMode first.
 */
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "framework/FakeFormSurface.h"
#include "framework/RuleFixture.h"
#include "framework/SetToolBar.h"
#include "framework/modFieldRules.h"
#include "framework/modFieldValidation.h"
#include "support/TestFixture.h"

class TestFieldValidation : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Builds a rule row for form "frmTest" in the order field, tab, disableOn, size, description,
    // sequence. An empty QVariant for tab or size gives a null column, as the shared-tab and "No
    // Size" rows need, and the last two members stay empty.
    static RuleRow rule(const QString& field, QVariant tab, int disableOn, QVariant size,
                        const QString& description, double sequence)
    {
        return RuleRow{"frmTest", field, std::move(tab), disableOn, std::move(size), description, sequence,
                       {},        {}};
    }
    // Collects the text of every message box shown since setUp, in order, so that a test can check
    // that exactly one failure was reported.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const auto& box : fx.fakes.messages->shown)
            texts << box.text;
        return texts;
    }

private slots:
    void init()
    {
        // The fixture must be set up first, because the control database path comes from it.
        fx.setUp();
        openControlDatabase(fx.path("Marvolan.CFG"));
        // textBoxChecks compares every failure box's title against this value.
        gstrMsgTitle = "Test Window";
    }
    void cleanup() { fx.tearDown(); }

    void textBoxChecks_data()
    {
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message"); // "" = passes
        // A required field holding only spaces counts as blank.
        QTest::newRow("required and blank") << true << "   " << 30 << "Name is a required field";
        QTest::newRow("required and filled") << true << "Ann" << 30 << "";
        QTest::newRow("optional and empty") << false << "" << 30 << "";
        // The text is trimmed before its length is measured: "abcdef" has 6 characters against a
        // size of 5.
        QTest::newRow("too long after trimming")
            << false << "  abcdef  " << 5 << "Name must be 5 characters or less";
        QTest::newRow("fits after trimming") << true << "  abcde  " << 5 << "";
        // A size of 0 or below rejects any non-empty text.
        QTest::newRow("size 0") << false << "x" << 0 << "Name must be 0 characters or less";
        QTest::newRow("negative size") << false << "x" << -2 << "Name must be-2 characters or less";
        // Trimming leaves the line break in place, so "abcde\n" counts as 6 characters.
        QTest::newRow("line break counts towards the length") << false << "abcde\n"
                                                              << 5 << "Name must be 5 characters or less";
        // A tab character alone is not treated as blank, so a required field passes.
        QTest::newRow("tab is no blank") << true << "\t" << 5 << "";
    }
    void textBoxChecks()
    {
        QFETCH(bool, required);
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, message);
        FakeFormSurface frm;
        FakeControl& c = frm.add("txtName", ControlKind::TextBox);
        c.value = text;
        // ErrorField returns true when the field fails.
        QCOMPARE(ErrorField(frm, c, required, "Name", size), !message.isEmpty());
        if (message.isEmpty()) {
            QVERIFY(fx.fakes.messages->shown.isEmpty());
            QCOMPARE(fx.fakes.feedback->beeps, 0);
            return;
        }
        // A failure shows exactly one OK box with an exclamation icon, beeps once and moves the
        // focus to the control.
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, message);
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Test Window"));
        QCOMPARE(fx.fakes.feedback->beeps, 1);
        QCOMPARE(c.focusCount, 1);
    }

    void listArticleAndOtherKinds_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("message");
        // The article is "an" when the description starts with a vowel letter in either case, U
        // included, and "a" otherwise, for Y and for an empty description too.
        QTest::newRow("vowel") << "Employee"
                               << "Please select an Employee";
        QTest::newRow("lower-case vowel") << "item"
                                          << "Please select an item";
        QTest::newRow("U") << "User"
                           << "Please select an User";
        QTest::newRow("Y") << "Year"
                           << "Please select a Year";
        QTest::newRow("empty") << ""
                               << "Please select a ";
    }
    void listArticleAndOtherKinds()
    {
        QFETCH(QString, description);
        QFETCH(QString, message);
        FakeFormSurface frm;
        FakeControl& list = frm.add("cboA", ControlKind::ComboBox);
        // A combo box with nothing selected fails when required. An index of 0 counts as a
        // selection.
        QVERIFY(ErrorField(frm, list, true, description, 50));
        QCOMPARE(fx.fakes.messages->shown.last().text, message);
        list.index_ = 0;
        QVERIFY(!ErrorField(frm, list, true, description, 50));

        FakeControl& check = frm.add("chkA", ControlKind::CheckBox);
        // A check box passes even when required.
        QVERIFY(!ErrorField(frm, check, true, description, 0));
        // A command button, here array member 2, passes but is reported by its name without a
        // beep.
        FakeControl& button = frm.add("cmdGo", ControlKind::CommandButton, 2);
        const int beeps = fx.fakes.feedback->beeps;
        QVERIFY(!ErrorField(frm, button, true, description, 0));
        QCOMPARE(fx.fakes.messages->shown.last().text, QString("Unable to Validate Data for cmdGo"));
        QCOMPARE(fx.fakes.feedback->beeps, beeps); // no beep for that one
    }

    void requiredByModeColourAndVisibility()
    {
        // The disableOn values used here make a row required in Modify mode only (1), in New mode
        // only (2) or in both (8). Rows with 0 stay optional in every case below.
        addRule(rule("txtModOnly", 0, 1, 10, "Modify Only", 1));
        addRule(rule("txtNewOnly", 0, 2, 10, "New Only", 2));
        addRule(rule("txtAlways", 0, 8, 10, "Always", 3));
        // This row gets the highlight colour below, and it passes empty in both modes.
        addRule(rule("txtHigh", 0, 0, 10, "Highlighted", 4));
        addRule(rule("txtHidden", 0, 0, 3, "Hidden", 5));
        // A null size lets the empty field pass in both modes.
        addRule(rule("txtNoSize", 0, 0, {}, "No Size", 6));
        // Rows of tab 1 and tab -1 are left out when tab 0 is validated.
        addRule(rule("txtOtherTab", 1, 0, 10, "Other Tab", 7));
        addRule(rule("txtNegative", -1, 0, 10, "Negative", 8));
        FakeFormSurface frm;
        for (const char* n : {"txtModOnly", "txtNewOnly", "txtAlways", "txtHigh", "txtHidden", "txtNoSize",
                              "txtOtherTab", "txtNegative"})
            frm.add(n, ControlKind::TextBox);
        frm.at(3).colour = glngHighlightColor;
        frm.at(4).isVisible = false;

        // New mode: only "Always" is missing (the others are optional or pass).
        gintRecordMode[0] = RecordMode::New;
        frm.at(0).value = "";
        frm.at(1).value = "x";
        // ValidFields checks the rows of the given tab under that tab's record mode and stops at
        // the first failure.
        QVERIFY(!ValidFields(frm, 0));
        QCOMPARE(shownTexts(), QStringList{"Always is a required field"});
        frm.at(2).value = "x";
        QVERIFY(ValidFields(frm, 0));

        // Modify mode: "Modify Only" is required, "New Only" no longer.
        gintRecordMode[0] = RecordMode::Modify;
        frm.at(1).value = "";
        QVERIFY(!ValidFields(frm, 0));
        QCOMPARE(shownTexts().last(), QString("Modify Only is a required field"));
        frm.at(0).value = "x";
        QVERIFY(ValidFields(frm, 0));

        // An invisible field is never required but its length still counts.
        frm.at(4).value = "toolong";
        QVERIFY(!ValidFields(frm, 0));
        QCOMPARE(shownTexts().last(), QString("Hidden must be 3 characters or less"));
        QCOMPARE(frm.at(4).focusCount, 0); // a hidden control cannot take the focus
    }

    void rowsWithNullTabNumberCountOnEveryTab()
    {
        allowNullTabNumbers();
        // Rows with a null tab are checked for tab 2 as well.
        addRule(rule("txtShared", {}, 0, 10, "Shared", 1));
        addRule(rule("txtLocked", {}, 0, 10, "Locked Shared", 2));
        addRule(rule("chkShared", {}, 0, 10, "Check", 3));
        FakeFormSurface frm;
        frm.add("txtShared", ControlKind::TextBox);
        FakeControl& locked = frm.add("txtLocked", ControlKind::TextBox);
        // The read-only text box is not reported even though it is empty.
        locked.isReadOnly = true;
        frm.add("chkShared", ControlKind::CheckBox); // no read-only state: counts as editable
        // The mode index matches the tab that is validated.
        gintRecordMode[2] = RecordMode::New;
        QVERIFY(!ValidFields(frm, 2));
        QCOMPARE(shownTexts(), QStringList{"Shared is a required field"});
        frm.at(0).value = "x";
        QVERIFY(ValidFields(frm, 2));
    }

    void firstFailureInSequenceOrderAcrossAnArray()
    {
        // The rows are added out of order so that the test shows the checks follow the sequence
        // number, not the order of insertion.
        addRule(rule("txtLine", 0, 0, 10, "Line", 2));
        addRule(rule("txtFirst", 0, 0, 10, "First", 1));
        FakeFormSurface frm;
        // Two controls share the name "txtLine" as members 0 and 1 of one array. Member 0 is
        // hidden.
        frm.add("txtLine", ControlKind::TextBox, 0).isVisible = false;
        frm.add("txtLine", ControlKind::TextBox, 1);
        frm.add("txtFirst", ControlKind::TextBox);
        gintRecordMode[0] = RecordMode::Modify;
        // txtFirst, with sequence 1, is checked before either txtLine member.
        QVERIFY(!ValidFields(frm, 0));
        QCOMPARE(shownTexts(), QStringList{"First is a required field"});
        frm.at(2).value = "x";
        // The hidden member 0 made the row optional for the members after it.
        QVERIFY(ValidFields(frm, 0));
    }

    void closedControlDatabaseIsReportedNotACrash()
    {
        // Without a control database, ValidFields throws ProgramEnded with UnexpectedError, and a
        // message names ValidFields.
        gdbControl.reset();
        FakeFormSurface frm;
        frm.add("txtA", ControlKind::TextBox);
        gintRecordMode[0] = RecordMode::Modify;
        try {
            ValidFields(frm, 0);
            // Reached only if no exception was thrown.
            QFAIL("fields validated without a control database");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
            QVERIFY(fx.fakes.messages->anyContains("ValidFields"));
        }
    }

    void clearsTheTabsFieldsWithoutMarkingAChange()
    {
        addRule(rule("txtA", 0, 0, 10, "A", 1));
        addRule(rule("cboA", 0, 0, 10, "A", 2));
        addRule(rule("chkA", 0, 0, 10, "A", 3));
        addRule(rule("optA", 0, 0, 10, "A", 4));
        addRule(rule("lstA", 0, 0, 10, "A", 5));
        addRule(rule("txtB", 1, 0, 10, "B", 6));
        addRule(rule("txtC", -1, 0, 10, "C", 7));
        FakeFormSurface frm;
        FakeControl& txtA = frm.add("txtA", ControlKind::TextBox);
        FakeControl& cboA = frm.add("cboA", ControlKind::ComboBox);
        FakeControl& chkA = frm.add("chkA", ControlKind::CheckBox);
        // The option button is member 3 of its array.
        FakeControl& optA = frm.add("optA", ControlKind::OptionButton, 3);
        FakeControl& lstA = frm.add("lstA", ControlKind::ListBox);
        FakeControl& txtB = frm.add("txtB", ControlKind::TextBox);
        FakeControl& txtC = frm.add("txtC", ControlKind::TextBox);
        FakeControl& txtD = frm.add("txtD", ControlKind::TextBox);
        for (FakeControl* c : {&txtA, &lstA, &txtB, &txtC, &txtD})
            c->value = "kept";
        cboA.index_ = 2;
        chkA.checked = optA.checked = true;
        LoadFieldsDisabled(frm);
        gintRecordMode[0] = RecordMode::Modify;
        gblnDataChanged = true;
        // Only the tab 0 rows are cleared: text and list boxes are emptied, the combo index goes
        // to -1 and the check and option boxes are unchecked. txtB (tab 1), txtC (tab -1) and txtD
        // (no row) keep "kept", and neither the record mode nor gblnDataChanged changes.
        ClearFormFields(frm, 0);
        QCOMPARE(txtA.value, QString());
        QCOMPARE(lstA.value, QString());
        QCOMPARE(cboA.index_, -1);
        QVERIFY(!chkA.checked);
        QVERIFY(!optA.checked);
        QCOMPARE(txtB.value, QString("kept"));
        QCOMPARE(txtC.value, QString("kept"));
        QCOMPARE(txtD.value, QString("kept"));
        QCOMPARE(gintRecordMode[0], short(RecordMode::Modify));
        QVERIFY(gblnDataChanged);
    }
};

MARVOLAN_TEST_MAIN(TestFieldValidation)
#include "test_field_validation.moc"
