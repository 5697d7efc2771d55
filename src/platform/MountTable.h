#pragma once

#include <QList>
#include <QString>

// Looks paths up in the mount table to tell a network file system from a local one (the stand-in for
// mapped network drives and their universal names).
class MountTable
{
public:
    struct Mount
    {
        QString device;
        QString mountPoint;
        QString type;
    };

    // The current table (/proc/self/mounts).
    static MountTable current();
    // A table from text in the mounts format (one "device mountpoint type options ..." line each).
    static MountTable fromText(const QString& text);

    // The mount that holds an absolute path (longest mount point that is a prefix); null when none.
    const Mount* mountFor(const QString& absolutePath) const;
    bool isNetworkPath(const QString& absolutePath) const;
    static bool isNetworkType(const QString& fsType);

    const QList<Mount>& mounts() const { return m_mounts; }

private:
    QList<Mount> m_mounts;
};
