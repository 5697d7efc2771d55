#pragma once

#include <QString>

// The files of a program folder that hold a copy's data rather than the program: databases (by name and
// by content), their backups, journals, locks and rosters, the queue's writers file, logs, the control
// database, the mailed report and the updater's file list. An update never carries one of them from the
// share into a copy, nor writes over one a copy has.
namespace ClientDataFiles {

// path names the file (its name decides, and, when it exists, its first bytes); exeName is the program's.
bool isDataFile(const QString& path, const QString& exeName);

} // namespace ClientDataFiles
