#pragma once

#include <QString>

// The folder of the shared installation a copy on a server database takes its updates from, kept in the
// copy's own control database: every member can change the database's UpdateAppDir, only the copy's
// owner writes the control database. It is recorded by marvolan-setup (--update-dir), else from the first
// installation the copy met, and a different folder the database names later is refused by name.
namespace UpdateFolderRecord {

// The control database of this copy (its program folder's .CFG, else the one opened).
QString controlFile();
// The folder recorded in controlFile; "" when none is. why (when given) says why a record could not be
// read or is not trusted: the control database must be a regular file of this account (or root) that no
// one else may write, in a folder reached from / that no one else may write.
QString read(const QString& controlFile, QString* why = nullptr);
// Records folder (absolute, reached from / by handles) in controlFile, replacing any earlier record.
// "" or why it was refused.
QString write(const QString& controlFile, const QString& folder);

} // namespace UpdateFolderRecord
