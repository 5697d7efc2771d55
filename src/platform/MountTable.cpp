/*
 * Parses mounts-format text into device, mount point and type records, and finds the mount that
 * holds a path, so that a path's file system can be classed as network or local by its type name.
 * current reads the live table and hands it to fromText; isNetworkPath joins mountFor with the
 * fixed list of network types.
 */
#include "platform/MountTable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {
// The mounts format writes blanks and tabs in names as octal escapes (\040, \011 ...).
QString unescape(const QString& field)
{
    QString out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash that read as octal: "\040" becomes a blank,
        // and any other backslash is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += QChar(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}
} // namespace

MountTable MountTable::current()
{
    QFile f("/proc/self/mounts");
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return fromText(QString::fromUtf8(f.readAll()));
}

MountTable MountTable::fromText(const QString& text)
{
    MountTable t;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        // Fields are split on any run of white space; only device, mount point and type are kept,
        // and lines with fewer than three fields are skipped.
        const QStringList f = line.split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        t.m_mounts.append({unescape(f[0]), unescape(f[1]), f[2]});
    }
    return t;
}

const MountTable::Mount* MountTable::mountFor(const QString& absolutePath) const
{
    const QString path = QDir::cleanPath(absolutePath);
    const Mount* best = nullptr;
    for (const Mount& m : m_mounts) {
        const QString mp = QDir::cleanPath(m.mountPoint);
        // "/" holds every path; "/mnt" holds "/mnt/x" but not "/mntx", because of the appended
        // slash.
        const bool holds = mp == "/" || path == mp || path.startsWith(mp + "/");
        // Later entries of the same mount point hide earlier ones.
        if (holds && (!best || mp.size() >= QDir::cleanPath(best->mountPoint).size()))
            best = &m;
    }
    return best;
}

bool MountTable::isNetworkType(const QString& fsType)
{
    static const QSet<QString> types = {"nfs",   "nfs4",       "cifs",        "smb3",           "smbfs",
                                        "ncpfs", "afs",        "9p",          "ceph",           "glusterfs",
                                        "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.glusterfs", "lustre"};
    // Compared lower-cased, so "NFS" counts as network.
    return types.contains(fsType.toLower());
}

bool MountTable::isNetworkPath(const QString& absolutePath) const
{
    const Mount* m = mountFor(absolutePath);
    return m && isNetworkType(m->type);
}
