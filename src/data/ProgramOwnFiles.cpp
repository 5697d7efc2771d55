#include "data/ProgramOwnFiles.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ShareFiles.h"
#include "data/ConnectionRoster.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <vector>

namespace {

struct Owned
{
    QString folder; // canonical, without a trailing "/"; empty when the folder does not exist
    QString name;
    QString what;
};

QString canonicalFolder(const QString& folder)
{
    return QFileInfo(folder).canonicalFilePath();
}

void add(std::vector<Owned>& out, const QString& path, const QString& what)
{
    if (path.isEmpty())
        return;
    const QFileInfo fi(path);
    out.push_back({canonicalFolder(fi.absolutePath()), fi.fileName(), what + " '" + path + "'"});
}

// A database file and every file the engine and the program keep beside it.
void addDatabase(std::vector<Owned>& out, const QString& file, const QString& what)
{
    if (file.isEmpty())
        return;
    QStringList names{file};
    // A database reached through a link: its real file's companions are the ones the engine writes.
    const QString real = ConnectionRoster::realFile(file);
    if (real != file)
        names << real;
    for (const QString& name : names) {
        add(out, name, what);
        for (const char* suffix : {"-journal", "-wal", "-shm", "-writers"})
            add(out, name + QLatin1String(suffix), "a companion file of " + what);
        const QFileInfo fi(name);
        add(out, fi.absolutePath() + '/' + ConnectionRoster::rosterName(fi.fileName()),
            "a companion file of " + what);
    }
}

// The folders whose program files are the program's own: this copy's and the one it updates from.
QStringList programFolders()
{
    QStringList folders{gstrAppPath};
    for (const QString& folder : {gstrNetworkDir, gstrUpdateAppDir})
        if (folder.startsWith('/'))
            folders << folder;
    return folders;
}

std::vector<Owned> ownedFiles()
{
    std::vector<Owned> out;
    addDatabase(out, modDatabase::databaseFile(gstrDBConnect), QStringLiteral("the open database"));
    addDatabase(out, gstrControlDBFile.isEmpty() ? gstrAppPath + gstrEXEName + ".CFG" : gstrControlDBFile,
                QStringLiteral("the control database"));
    if (!gstrAppPath.isEmpty()) {
        add(out, LogFilePath(), QStringLiteral("the session log"));
        add(out, ErrorLogFilePath(), QStringLiteral("the session's error log"));
    }
    for (const QString& folder : programFolders()) {
        // Names only: listing a folder opens none of its files (closing one would drop the database's locks).
        const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (ShareFiles::isProgramFile(name, gstrEXEName, false) || name.startsWith("UpdApp."))
                add(out, QDir(folder).filePath(name), QStringLiteral("a program file"));
    }
    return out;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names path leads to: itself, then each link's target in turn (a dangling one included).
QStringList namesOf(const QString& path)
{
    QStringList names{QFileInfo(path).absoluteFilePath()};
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo fi(names.last());
        if (!fi.isSymLink())
            break;
        const QString target = fi.symLinkTarget();
        if (target.isEmpty() || names.contains(target))
            break;
        names << target;
    }
    return names;
}

} // namespace

QString ProgramOwnFiles::whatIs(const QString& path)
{
    if (path.isEmpty())
        return {};
    const std::vector<Owned> owned = ownedFiles();
    // The file the name reaches now, by its identity.
    struct stat chosen
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &chosen) == 0) {
        for (const Owned& o : owned) {
            struct stat st
            {
            };
            if (!o.folder.isEmpty() &&
                ::stat(QFile::encodeName(o.folder + '/' + o.name).constData(), &st) == 0 &&
                sameFile(st, chosen))
                return o.what;
        }
    }
    // Every name on the way, beside the program's own, whether that file exists yet or not.
    for (const QString& name : namesOf(path)) {
        const QFileInfo fi(name);
        const QString folder = canonicalFolder(fi.absolutePath());
        if (folder.isEmpty())
            continue;
        for (const Owned& o : owned)
            if (o.folder == folder && o.name.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
                return o.what;
        for (const QString& programFolder : programFolders())
            if (canonicalFolder(programFolder) == folder &&
                ShareFiles::isProgramFile(fi.fileName(), gstrEXEName, false))
                return QStringLiteral("a program file '") + name + "'";
    }
    return {};
}
