#pragma once

#include <QString>

// The product chosen for the by-product incident views and reports; 0 means none.
extern long glngProjectID;
extern QString gstrProjectName;

// The project dialog's list: the products having incidents that meet the condition (the open filter
// followed by "AND ", or "WHERE ").
QString projectListQuery(const QString& condition);

namespace modProject {
void reset();
}
