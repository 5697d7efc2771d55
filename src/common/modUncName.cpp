/*
 * Network names are the paths themselves; only an absolute path can count as network, decided by
 * the current mount table.
 */
#include "common/modUncName.h"

#include "platform/MountTable.h"

#include <QFileInfo>

QString GetUNCName(const QString& path)
{
    return path;
}

bool IsWindows95()
{
    return false;
}

bool IsNetworkPath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith('/'))
        return false;
    return MountTable::current().isNetworkPath(QFileInfo(path).absoluteFilePath());
}
