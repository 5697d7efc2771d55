#include "framework/SetToolBar.h"

#include "common/ModuleRegistry.h"
#include "framework/modDataControls.h"
#include "startup/Module1.h"

std::array<short, kRecordModeTabs> gintRecordMode{};
bool gblnDataChanged = false;

QList<ToolbarItem> toolbarPlan(int mask)
{
    namespace B = ToolbarButtons;
    const QString word = (mask & B::Open) ? "File" : "Record";
    struct Row
    {
        int bit; // 0: always
        const char* key;
        int picture;
        QString tip;
        const char* menu;
    };
    const Row rows[] = {
        {0, nullptr, -1, {}, ""},
        {B::New, "new", 0, "New " + word, "mnuNew"},
        {B::Open, "open", 1, "Open " + word, ""},
        {B::Modify, "modify", 21, "Modify " + word, "mnuModify"},
        {B::Save, "save", 2, "Save " + word, "mnuSave"},
        {B::Cancel, "cancel", 15, "Cancel Changes", "mnuCancel"},
        {B::Delete, "delete", 3, "Delete Record", "mnuDelete"},
        {B::CutCopyPaste, nullptr, -1, {}, ""},
        {B::CutCopyPaste, "cut", 17, "Cut Field", ""},
        {B::CutCopyPaste, "copy", 18, "Copy Field", ""},
        {B::CutCopyPaste, "paste", 19, "Paste Field", "mnuEdit"},
        {B::Print, nullptr, -1, {}, ""},
        {B::Print, "print", 4, "Print Reports", "mnuPrint"},
        {B::Preview, "preview", 5, "Print Preview", "mnuPrintPreview"},
        {B::Navigation, nullptr, -1, {}, ""},
        {B::Navigation, "movefirst", 6, "Move to First Record", ""},
        {B::Navigation, "moveprior", 7, "Move to Prior Record", ""},
        {B::Navigation, "movenext", 8, "Move to Next Record", ""},
        {B::Navigation, "movelast", 9, "Move to Last Record", "mnuNavigation"},
        {B::Search, nullptr, -1, {}, ""},
        {B::Search, "search", 10, "Search for Record", ""},
        {B::Search, "findnext", 11, "Find Next Record", ""},
        {0, nullptr, -1, {}, ""},
        {B::Return, "return", 12, "Return", ""},
        {B::Exit, "exit", 13, "Exit " + gstrAppTitle, ""},
        {B::Help, nullptr, -1, {}, ""},
        {B::Help, "help", 14, "Help", ""},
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
    const bool record = (validTab && gintRecordMode[tab] == RecordMode::NoRecords) ? false : enable;
    const bool navigation = (tab >= 0 && tab < kCountTabs && glngRecordCount[tab] >= 2) ? enable : false;

    auto both = [&](const char* key, const char* menu, bool on) {
        window.setButtonEnabled(QString::fromLatin1(key), on);
        window.setMenuEnabled(QString::fromLatin1(menu), -1, on);
    };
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
        EnableDisableToolbars(window, true, 0x72F0, tab);
        EnableDisableToolbars(window, false, 0x0D00, tab);
        break;
    case RecordMode::Modify:
    case RecordMode::New:
        EnableDisableToolbars(window, true, 0x0500, tab);
        EnableDisableToolbars(window, gblnDataChanged, 0x0800, tab);
        EnableDisableToolbars(window, false, 0x72F0, tab);
        break;
    case RecordMode::NoRecords:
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
    window.processEvents();
    if (tab >= 0 && tab < kRecordModeTabs)
        SetToolbarMode(window, gintRecordMode[tab], tab);
}

void SetToolBar::reset()
{
    gintRecordMode.fill(0);
    gblnDataChanged = false;
}

MARVOLAN_REGISTER_RESET(SetToolBar::reset)
