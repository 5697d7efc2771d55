#pragma once

#include "common/ShareFiles.h"

#include <QString>
#include <memory>
#include <sys/stat.h>

// The folder of a database file as the file was opened, held by its handle. The files every copy keeps
// beside the database (the roster, the writers' queue) are opened through this handle, never by a path
// looked up again: a name or a folder swapped for a link after the open leads nowhere else.
class DatabaseFolder
{
public:
    ~DatabaseFolder();
    DatabaseFolder(const DatabaseFolder&) = delete;
    DatabaseFolder& operator=(const DatabaseFolder&) = delete;

    // Opens the folder of realFile (the file's path with its links resolved) and looks at the file by its
    // name in that folder without following a link: it must be a regular file. Null, with why naming the
    // file, when it is not.
    static std::shared_ptr<DatabaseFolder> open(const QString& realFile, QString* why = nullptr,
                                                int* errorCode = nullptr);

    // True when `file` (a stat of the file some other way reached, SQLite's open included) is the file
    // this folder was opened for.
    bool isTheFile(const struct stat& file) const;
    // True while the file's name in the folder still leads to the file as opened, without a link.
    bool stillNamed() const;

    int handle() const { return m_dir; }
    // The file's name in the folder, its full path as opened, and the folder's path (for messages).
    const QString& name() const { return m_name; }
    const QString& path() const { return m_path; }
    QString folderPath() const;
    const struct stat& file() const { return m_file; }

    // ShareFiles::openBeside for an entry of this folder: the group and write access follow the database
    // as opened.
    int openBeside(const QString& entry, ShareFiles::Beside how, int* errorCode, QString* why) const;

    // The type of the file system that holds the file (modDatabase::fileSystemType), and whether the
    // locks taken on it reach every copy that opens the file (modDatabase::locksReachEveryCopy).
    const QString& fileSystemType() const { return m_type; }
    bool locksReachEveryCopy() const;

private:
    DatabaseFolder() = default;
    int m_dir = -1;
    QString m_name;
    QString m_path;
    QString m_type;
    struct stat m_file
    {
    };
};
