/*
 * Keeps each tab's record mode and a shared data-changed flag, and turns them into the enabled
 * state of a record window's toolbar buttons and menu items. toolbarPlan lists the buttons a mask
 * adds, in toolbar order. EnableDisableToolbars switches each group of a mask on or off, holding
 * back record-bound items when the tab has no records and navigation items when it has fewer than
 * two. SetToolbarMode picks the masks for a mode. SetToolbarState and EditStored update the
 * globals first and then redraw through SetToolbarMode.
 */
#include "framework/SetToolBar.h"

#include "common/AppGlobals.h"
#include "common/ModuleRegistry.h"
#include "framework/modDataControls.h"

std::array<short, kRecordModeTabs> gintRecordMode{};
bool gblnDataChanged = false;

QList<ToolbarItem> toolbarPlan(int mask)
{
    namespace B = ToolbarButtons;
    // The tips of New, Open, Modify and Save say "File" when the mask has the Open bit, else
    // "Record".
    const QString word = (mask & B::Open) ? "File" : "Record";
    struct Row
    {
        int bit; // 0: always
        int picture;
        const char* key;
        QString tip;
        const char* menu;
    };
    // A row with a null key is a separator. A bit of 0 keeps a row for any mask, so the leading
    // separator and the one before Return are always present.
    const Row rows[] = {
        {0, -1, nullptr, {}, ""},
        {B::New, 0, "new", "New " + word, "mnuNew"},
        {B::Open, 1, "open", "Open " + word, ""},
        {B::Modify, 21, "modify", "Modify " + word, "mnuModify"},
        {B::Save, 2, "save", "Save " + word, "mnuSave"},
        {B::Cancel, 15, "cancel", "Cancel Changes", "mnuCancel"},
        {B::Delete, 3, "delete", "Delete Record", "mnuDelete"},
        {B::CutCopyPaste, -1, nullptr, {}, ""},
        {B::CutCopyPaste, 17, "cut", "Cut Field", ""},
        {B::CutCopyPaste, 18, "copy", "Copy Field", ""},
        {B::CutCopyPaste, 19, "paste", "Paste Field", "mnuEdit"},
        {B::Print, -1, nullptr, {}, ""},
        {B::Print, 4, "print", "Print Reports", "mnuPrint"},
        {B::Preview, 5, "preview", "Print Preview", "mnuPrintPreview"},
        {B::Navigation, -1, nullptr, {}, ""},
        {B::Navigation, 6, "movefirst", "Move to First Record", ""},
        {B::Navigation, 7, "moveprior", "Move to Prior Record", ""},
        {B::Navigation, 8, "movenext", "Move to Next Record", ""},
        {B::Navigation, 9, "movelast", "Move to Last Record", "mnuNavigation"},
        {B::Search, -1, nullptr, {}, ""},
        {B::Search, 10, "search", "Search for Record", ""},
        {B::Search, 11, "findnext", "Find Next Record", ""},
        {0, -1, nullptr, {}, ""},
        {B::Return, 12, "return", "Return", ""},
        {B::Exit, 13, "exit", "Exit " + gstrAppTitle, ""},
        {B::Help, -1, nullptr, {}, ""},
        {B::Help, 14, "help", "Help", ""},
    };
    QList<ToolbarItem> plan;
    int counter = 0;
    for (const Row& r : rows) {
        if (r.bit != 0 && !(mask & r.bit))
            continue;
        ToolbarItem item;
        if (!r.key) {
            item.separator = true;
        } else {
            item.key = QString::fromLatin1(r.key);
            item.picture = r.picture;
            // Only buttons advance the counter, not separators: with the mask New|Save, new gets
            // position 1 and save gets 2.
            item.imagePosition = ++counter;
            item.toolTip = r.tip;
            item.menuShown = QString::fromLatin1(r.menu);
        }
        plan.append(item);
    }
    return plan;
}

void EnableDisableToolbars(ToolbarTarget& window, bool enable, int mask, int tab)
{
    namespace B = ToolbarButtons;
    const bool validTab = tab >= 0 && tab < kRecordModeTabs;
    // Modify, Delete, cut/copy/paste, Print and Preview stay off on a tab in NoRecords mode even
    // when enable is true. A tab outside 0..20 takes enable as given.
    const bool record = (validTab && gintRecordMode[tab] == RecordMode::NoRecords) ? false : enable;
    // Navigation and search items need a tab inside kCountTabs with at least two records. With a
    // count of 1, Move Next stays disabled whatever enable says.
    const bool navigation = (tab >= 0 && tab < kCountTabs && glngRecordCount[tab] >= 2) ? enable : false;

    auto both = [&](const char* key, const char* menu, bool on) {
        window.setButtonEnabled(QString::fromLatin1(key), on);
        window.setMenuEnabled(QString::fromLatin1(menu), -1, on);
    };
    // This array fixes the order of the calls. A mask bit not listed here is ignored.
    const int order[] = {B::New,    B::Open,         B::Modify, B::Save,    B::Cancel,
                         B::Delete, B::CutCopyPaste, B::Print,  B::Preview, B::Navigation,
                         B::Search, B::Return,       B::Exit,   B::Help};
    for (int bit : order) {
        if (!(mask & bit))
            continue;
        switch (bit) {
        case B::New:
            both("new", "mnuNew", enable);
            break;
        case B::Open:
            both("open", "mnuOpen", enable);
            break;
        case B::Modify:
            both("modify", "mnuModify", record);
            break;
        case B::Save:
            both("save", "mnuSave", enable);
            break;
        case B::Cancel:
            both("cancel", "mnuCancel", enable);
            break;
        case B::Delete:
            both("delete", "mnuDelete", record);
            break;
        case B::CutCopyPaste:
            both("cut", "mnuCut", record);
            both("copy", "mnuCopy", record);
            both("paste", "mnuPaste", record);
            break;
        case B::Print:
            both("print", "mnuPrint", record);
            break;
        case B::Preview:
            // One name for the preview item, the one SetToolbars shows.
            both("preview", "mnuPrintPreview", record);
            break;
        case B::Navigation: {
            const char* keys[] = {"movefirst", "moveprior", "movenext", "movelast"};
            for (int i = 0; i < 4; ++i) {
                window.setButtonEnabled(QString::fromLatin1(keys[i]), navigation);
                // Each of the four move buttons has its own member of the mnuNavigateRecord array,
                // at indexes 1 to 4.
                window.setMenuEnabled("mnuNavigateRecord", i + 1, navigation);
            }
            window.setMenuEnabled("mnuNavigation", -1, navigation);
            break;
        }
        case B::Search:
            window.setMenuEnabled("mnuFind", -1, navigation);
            both("search", "mnusearch", navigation);
            both("findnext", "mnuFindNext", navigation);
            break;
        case B::Return:
            both("return", "mnuReturn", enable);
            break;
        case B::Exit:
            both("exit", "mnuExit", enable);
            break;
        case B::Help:
            both("help", "mnuHelp", enable);
            break;
        default:
            break;
        }
    }
}

void SetToolbarMode(ToolbarTarget& window, int mode, int tab)
{
    switch (mode) {
    case RecordMode::Browse:
        // 0x72F0 covers Modify, New, Open, Delete, Print, Preview, Navigation and Search. 0x0D00
        // covers Save, Cancel and cut/copy/paste. None of the masks here touch Return, Exit or
        // Help.
        EnableDisableToolbars(window, true, 0x72F0, tab);
        EnableDisableToolbars(window, false, 0x0D00, tab);
        break;
    case RecordMode::Modify:
    case RecordMode::New:
        // 0x0500 is Cancel with cut/copy/paste. Save (0x0800) follows gblnDataChanged, so a
        // freshly started edit shows Save disabled until something changes.
        EnableDisableToolbars(window, true, 0x0500, tab);
        EnableDisableToolbars(window, gblnDataChanged, 0x0800, tab);
        EnableDisableToolbars(window, false, 0x72F0, tab);
        break;
    case RecordMode::NoRecords:
        // Only New stays usable. 0x5FF0 disables every other group up to Search.
        EnableDisableToolbars(window, true, 0x2000, tab);
        EnableDisableToolbars(window, false, 0x5FF0, tab);
        break;
    default:
        break;
    }
}

void SetToolbarState(ToolbarTarget& window, bool changed, int tab)
{
    gblnDataChanged = changed;
    // Events run between storing the flag and reading the mode, so the redraw uses whatever mode a
    // handler run here leaves behind.
    window.processEvents();
    if (tab >= 0 && tab < kRecordModeTabs)
        SetToolbarMode(window, gintRecordMode[tab], tab);
}

void EditStored(ToolbarTarget& window, int tab)
{
    // gintRecordMode holds only 21 tabs, so any other tab changes nothing.
    if (tab < 0 || tab >= kRecordModeTabs)
        return;
    gintRecordMode[tab] = RecordMode::Browse;
    gblnDataChanged = false;
    SetToolbarMode(window, RecordMode::Browse, tab);
}

void SetToolBar::reset()
{
    // Filling with 0 puts every tab back in Browse mode, since RecordMode::Browse is 0.
    gintRecordMode.fill(0);
    gblnDataChanged = false;
}

MARVOLAN_REGISTER_RESET(SetToolBar::reset)
