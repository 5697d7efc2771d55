#pragma once

#include <QString>
#include <QVariant>
#include <array>

class Recordset;

// Record navigation state per tab (0..3).
constexpr int kCountTabs = 4;
extern std::array<qint32, kCountTabs> glngRecordCount;    // records of the tab's set as last counted
extern std::array<qint32, kCountTabs> glngRecordPosition; // 1-based position, 0 when empty
extern std::array<QVariant, kCountTabs> gvarBookmark;     // key of the tab's current record, or empty

// Actions of DataControl.
namespace DataControlAction {
constexpr int Load = 0;
constexpr int First = 1;
constexpr int Previous = 2;
constexpr int Next = 3;
constexpr int Last = 4;
} // namespace DataControlAction

// Loads (action 0) or moves in (1..4) the tab's record set and returns the position text
// ("Record 1 of 3"), or "" when the set is empty (the tab's mode becomes 4).
QString DataControl(int action, Recordset* rs, int tab);

// "#,##0;-#,##0": thousands separators, whatever the system locale says.
QString formatCount(qint64 n);

namespace modDataControls {
void reset();
}
