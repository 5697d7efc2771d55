#pragma once

#include "reports/ReportLayouts.h"

#include <utility>
#include <vector>

// The incident layouts: incident detail by assignee (reports 1 and 2) and by requester (21), incidents
// by product (13, 16, 17, 19), incident activity (15), and their sub-reports: the description and count
// list and the history list.
std::vector<std::pair<QString, ReportLayoutFactory>> incidentLayouts();
