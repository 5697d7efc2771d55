/*
 * Checks the toolbar helpers. toolbarPlan turns a button mask into an ordered list of items, while
 * SetToolbarState and EnableDisableToolbars set enabled states on a FakeFormSurface that records
 * each button and menu it touches and in what order. The plan tests compare item keys, with
 * separators shown as "|", along with picture indexes, image positions, tooltips and linked menu
 * names. The state tests set the record mode and record count globals for a tab, apply the state,
 * and read the flags back group by group, checking that each menu matches its button.
 */
#include "common/AppGlobals.h"
#include "framework/FakeFormSurface.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "support/TestFixture.h"

class TestToolbarState : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Flattens a plan to its keys, writing "|" for separators, so a whole layout compares as one
    // string list.
    static QStringList keysOf(const QList<ToolbarItem>& plan)
    {
        QStringList keys;
        for (const auto& item : plan)
            keys << (item.separator ? QString("|") : item.key);
        return keys;
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void plansButtonsByMask_data()
    {
        QTest::addColumn<int>("mask");
        QTest::addColumn<QStringList>("keys");
        // Each row pairs a mask with the expected keys in toolbar order.
        QTest::newRow("maintenance with delete")
            << 0x6EA8
            << QStringList{"|", "new",       "modify",    "save",     "cancel",   "delete", "|",     "print",
                           "|", "movefirst", "moveprior", "movenext", "movelast", "|",      "return"};
        QTest::newRow("save and return") << 0x0808 << QStringList{"|", "save", "|", "return"};
        QTest::newRow("with search") << 0x6CB8
                                     << QStringList{"|",         "new",       "modify",   "save",
                                                    "cancel",    "|",         "print",    "|",
                                                    "movefirst", "moveprior", "movenext", "movelast",
                                                    "|",         "search",    "findnext", "|",
                                                    "return"};
        QTest::newRow("everything") << 0x7FFE
                                    << QStringList{"|",         "new",       "open",     "modify",   "save",
                                                   "cancel",    "delete",    "|",        "cut",      "copy",
                                                   "paste",     "|",         "print",    "preview",  "|",
                                                   "movefirst", "moveprior", "movenext", "movelast", "|",
                                                   "search",    "findnext",  "|",        "return",   "exit",
                                                   "|",         "help"};
        // Even a zero mask yields two separators and no buttons.
        QTest::newRow("nothing") << 0 << QStringList{"|", "|"};
    }
    void plansButtonsByMask()
    {
        QFETCH(int, mask);
        QFETCH(QStringList, keys);
        QCOMPARE(keysOf(toolbarPlan(mask)), keys);
    }

    void plansPicturesTipsAndMenus()
    {
        gstrAppTitle = "Marvolan Desk";
        const auto plan = toolbarPlan(0x6EA8);
        QList<int> pictures, positions;
        // Pictures and positions come from buttons only; positions run 1 to 11 across the 11
        // buttons, skipping the 4 separators.
        for (const auto& item : plan)
            if (!item.separator) {
                pictures << item.picture;
                positions << item.imagePosition;
            }
        QCOMPARE(pictures, (QList<int>{0, 21, 2, 15, 3, 4, 6, 7, 8, 9, 12}));
        QCOMPARE(positions, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
        // Index 1 is the first button, since index 0 is a separator.
        QCOMPARE(plan.at(1).toolTip, QString("New Record"));
        QCOMPARE(plan.at(1).menuShown, QString("mnuNew"));

        const auto save = toolbarPlan(0x0808);
        QCOMPARE(save.at(1).toolTip, QString("Save Record"));
        const auto withOpen = toolbarPlan(0x7FFE);
        // For this mask the tooltips say File where the save-and-return mask says Record.
        QCOMPARE(withOpen.at(1).toolTip, QString("New File"));
        QCOMPARE(withOpen.at(2).toolTip, QString("Open File"));
        QCOMPARE(withOpen.at(3).toolTip, QString("Modify File"));
        QCOMPARE(withOpen.at(4).toolTip, QString("Save File"));
        // Index 24 is exit, whose tip ends with gstrAppTitle; index 13 is preview, and index 10 is
        // paste, which links to the Edit menu.
        QCOMPARE(withOpen.at(24).toolTip, QString("Exit Marvolan Desk"));
        QCOMPARE(withOpen.at(13).menuShown, QString("mnuPrintPreview"));
        QCOMPARE(withOpen.at(10).menuShown, QString("mnuEdit"));
    }

    // Enabled state per group after SetToolbarState for every record mode; "-" = left alone.
    void statesFollowModeCountAndChange_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QString>(
            "expected"); // new open modify save cancel delete cut print preview nav search
        // Browse with 2 records enables navigation and search, and with 1 record it does not, as
        // the last two digits show; mode 4 ignores a stale count.
        QTest::newRow("browse, 2 records") << 0 << 2 << false << "11100101111";
        QTest::newRow("browse, 1 record") << 0 << 1 << false << "11100101100";
        QTest::newRow("modify, unchanged") << 1 << 2 << false << "00001010000";
        QTest::newRow("modify, changed") << 1 << 2 << true << "00011010000";
        QTest::newRow("new, unchanged") << 2 << 0 << false << "00001010000";
        QTest::newRow("new, changed") << 2 << 5 << true << "00011010000";
        QTest::newRow("no records") << 4 << 0 << false << "10000000000";
        QTest::newRow("no records, stale count") << 4 << 3 << false << "10000000000";
    }
    void statesFollowModeCountAndChange()
    {
        QFETCH(int, mode);
        QFETCH(int, count);
        QFETCH(bool, changed);
        QFETCH(QString, expected);
        FakeFormSurface frm;
        // SetToolbarState is given tab 0, so the mode and count are set at index 0.
        gintRecordMode[0] = static_cast<short>(mode);
        glngRecordCount[0] = count;
        SetToolbarState(frm, changed, 0);
        QCOMPARE(gblnDataChanged, changed);
        QCOMPARE(frm.eventPasses, 1);

        // In modify and new modes cut/copy/paste follow the record value of "enable true", i.e. enabled.
        const QStringList groups = {"new", "open",  "modify",  "save",      "cancel", "delete",
                                    "cut", "print", "preview", "movefirst", "search"};
        // Each menu sits at the same index as its group, so menu i must carry the same state as
        // button i.
        const QStringList menus = {"mnuNew",          "mnuOpen",       "mnuModify", "mnuSave",
                                   "mnuCancel",       "mnuDelete",     "mnuCut",    "mnuPrint",
                                   "mnuPrintPreview", "mnuNavigation", "mnusearch"};
        QString actual;
        for (int i = 0; i < groups.size(); ++i) {
            QVERIFY2(frm.buttons.contains(groups[i]), qPrintable(groups[i]));
            QCOMPARE(frm.menus.value(menus[i]), frm.buttons.value(groups[i]));
            actual += frm.buttons.value(groups[i]) ? '1' : '0';
        }
        QCOMPARE(actual, expected);
        // The last navigation menu item and mnuFind mirror movelast and search; copy and paste
        // mirror cut.
        QCOMPARE(frm.menus.value("mnuNavigateRecord_4"), frm.buttons.value("movelast"));
        QCOMPARE(frm.menus.value("mnuFind"), frm.buttons.value("search"));
        QCOMPARE(frm.buttons.value("copy"), frm.buttons.value("cut"));
        QCOMPARE(frm.buttons.value("paste"), frm.buttons.value("cut"));
        // Return, Exit and Help are never touched by the modes.
        QVERIFY(!frm.buttons.contains("return"));
        QVERIFY(!frm.buttons.contains("exit"));
        QVERIFY(!frm.buttons.contains("help"));
    }

    void navigationNeedsCountOfItsTab()
    {
        FakeFormSurface frm;
        // Tab 0 has records, but the call below is for tab 5.
        glngRecordCount[0] = 10;
        gintRecordMode[5] = RecordMode::Browse;
        EnableDisableToolbars(frm, true, ToolbarButtons::Navigation | ToolbarButtons::Modify, 5);
        QCOMPARE(frm.buttons.value("movenext"), false); // no count for tabs above 3
        QCOMPARE(frm.buttons.value("modify"), true);
    }

    void setsItemsInGroupOrder()
    {
        FakeFormSurface frm;
        EnableDisableToolbars(frm, true, ToolbarButtons::Search | ToolbarButtons::New, 0);
        // The fake logs each item as it is set: new comes before search, mnuFind is set before the
        // search button, and findnext follows with its menu.
        QCOMPARE(frm.order,
                 (QStringList{"new", "mnuNew", "mnuFind", "search", "mnusearch", "findnext", "mnuFindNext"}));
    }
};

MARVOLAN_TEST_MAIN(TestToolbarState)
#include "test_toolbar_state.moc"
