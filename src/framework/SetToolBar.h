#pragma once

#include "framework/ToolbarTarget.h"

#include <QList>
#include <QString>
#include <array>

// Record state of one tab of a record window.
namespace RecordMode {
constexpr int Browse = 0;
constexpr int Modify = 1;
constexpr int New = 2;
constexpr int NoRecords = 4;
} // namespace RecordMode

// Button groups of a window's toolbar and File menu (mask bits).
namespace ToolbarButtons {
constexpr int Modify = 0x4000;
constexpr int New = 0x2000;
constexpr int Open = 0x1000;
constexpr int Save = 0x800;
constexpr int Cancel = 0x400;
constexpr int Delete = 0x200;
constexpr int CutCopyPaste = 0x100;
constexpr int Print = 0x80;
constexpr int Preview = 0x40;
constexpr int Navigation = 0x20;
constexpr int Search = 0x10;
constexpr int Return = 0x8;
constexpr int Exit = 0x4;
constexpr int Help = 0x2;
} // namespace ToolbarButtons

constexpr int kRecordModeTabs = 21;
extern std::array<short, kRecordModeTabs> gintRecordMode; // per tab 0..20
extern bool gblnDataChanged;                              // written by SetToolbarState and EditStored

// One entry of a window's toolbar as SetToolbars adds it.
struct ToolbarItem
{
    bool separator = false;
    QString key;
    int picture = -1;      // index into the picture source's imgPicture array
    int imagePosition = 0; // 1-based position of the picture in the window's image list
    QString toolTip;
    QString menuShown; // menu item made visible with it; empty for none
};

// The buttons of a mask in toolbar order.
QList<ToolbarItem> toolbarPlan(int mask);

void SetToolbarState(ToolbarTarget& window, bool changed, int tab);
void SetToolbarMode(ToolbarTarget& window, int mode, int tab);
// A save has stored the tab's edit: browse mode with nothing pending, and the toolbar set for it at once,
// before any input that waited for the save comes in (a Cancel clicked meanwhile finds nothing to abandon).
void EditStored(ToolbarTarget& window, int tab);
void EnableDisableToolbars(ToolbarTarget& window, bool enable, int mask, int tab);

namespace SetToolBar {
void reset();
}
