#pragma once

#include "common/AppGlobals.h"

#include <QString>

// The project dialog's list: the products having incidents that meet the condition (the open filter
// followed by "AND ", or "WHERE ").
QString projectListQuery(const QString& condition);
