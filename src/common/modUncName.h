#pragma once

#include <QString>

// Network names of paths. Paths are used as they are (a network share is mounted into the file tree), so
// the network form of a path is the path itself; IsNetworkPath tells a network file system by the mount
// table.
QString GetUNCName(const QString& path);
bool IsWindows95();
bool IsNetworkPath(const QString& path);
