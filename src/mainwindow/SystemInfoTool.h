#pragma once

#include <QString>
#include <QStringList>

// The desktop's system-information tool, found on the machine.
namespace SystemInfoTool {

// The programs looked for, in order of preference.
QStringList candidates();

// The first candidate found in the search paths (the PATH when none are given); empty when none is.
QString find(const QStringList& searchPaths = {});

// Starts the tool; when none is found or it does not start, shows "System Information Is Unavailable
// At This Time" titled with the application title.
void StartSysInfo(const QStringList& searchPaths = {});

} // namespace SystemInfoTool
