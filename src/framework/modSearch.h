#pragma once

#include <QString>

// What the search dialog hands back, and a record window's last Find criteria.
extern QString gstrSearchText;   // typed text up to its first apostrophe; "" means cancelled
extern short gintSearchOption;   // option 0..2 last pressed
extern QString gstrFindCriteria; // last Find criteria, reused by Find Next

// The text handed back for a typed search text: everything before the first apostrophe.
QString searchTextOf(const QString& typed);

namespace modSearch {
void reset();
}
