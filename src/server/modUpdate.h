#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Hands a newer program version over: to the outside updater when only the revision changed, otherwise to
// the network setup program. fullInstall: -1 when the major or minor number changed, 0 for a revision.
// Ends the program unless the setup program is declined or missing.
void UpdateApplication(int fullInstall);
// Lets the database status test hand a newer version over through UpdateApplication.
void InstallUpdateHook();

namespace modUpdate {
// The updater's work, one "source, target" line per file: the program file first, then every other
// program file of the network directory (ShareFiles' names), each a regular file of one name (no link,
// no hard link), leaving out hidden files, names the list cannot hold (", " or a line break), every data
// file (ClientDataFiles: databases, backups, journals, rosters, logs, the report) and the excluded full
// paths.
// Throws AppError when the directory cannot be read.
QStringList updaterFileList(const QString& networkDir, const QString& networkProgram, const QString& appPath,
                            const QString& exeName, const QStringList& excluded);
// The file of folder named name in any letter case; "" when there is none.
QString findIgnoringCase(const QString& folder, const QString& name);
// The access check used on the network directory (access(2) semantics; tests inject a denial).
void setAccessCheck(std::function<int(const QString& path, int mode)> check);
void reset();
} // namespace modUpdate
