#pragma once

#include "reports/ReportLayouts.h"

#include <utility>
#include <vector>

// The list layouts: status codes, request types, departments, employees, users, products, the phone
// list, releases and release contents, each with the shared frame.
std::vector<std::pair<QString, ReportLayoutFactory>> listLayouts();
