#pragma once

#include <QString>

// The files the program keeps for itself, which no output the user names may replace: the open main
// database and its companions, the control database and its companions, the program files of this copy and
// of the installation it updates from, and the session logs. An existing file is compared by device and
// inode (whatever name or link reaches it), and every name by its folder (links resolved) and its name,
// letter case ignored, so that a companion not made yet is refused too.
namespace ProgramOwnFiles {

// What the file at path is ("the open database '…'"), or "" when it is none of the program's own files.
QString whatIs(const QString& path);

} // namespace ProgramOwnFiles
