#pragma once

#include <QString>

// The rules for a folder others can write (the share): nothing there is read or written through a link,
// only program files go from it or to it, and every file is opened without blocking and checked to be a
// regular file. Used by the server installation, the database backup, the update list and the updater.
namespace ShareFiles {

// The path itself (not what it may point to) is a symbolic link, dangling or not.
bool isLink(const QString& path);
// The first link met on the way from root (trusted, not checked) down to path, path included; empty when
// there is none. path must lie below root.
QString linkBelow(const QString& root, const QString& path);
// Makes folder and the missing folders between root and it, never through a link: "" or why it failed,
// naming the path.
QString makeFolder(const QString& root, const QString& folder);
// Opens a file to read without following a link or blocking, and requires a regular file with no other
// name (a hard link could carry any file of that file system); the descriptor blocks again once checked.
// -1 and why when refused.
int openRegular(const QString& path, QString* why, bool singleName = false);
// Writes what is left of fd into a new file beside target and renames it over target: a link in target's
// place is replaced, never written through, and a crash leaves the old file or the new one. The mode's
// permission bits (never set-user or set-group) are set on the open file. "" or why it failed.
QString replaceFrom(int fd, const QString& target, unsigned mode);
// openRegular and replaceFrom; the copy takes the source's mode, readable and writable by its owner.
QString copyFile(const QString& from, const QString& to, bool singleName = false);
// The size of a regular file as written out (a sparse file in full); 0 for anything else, a link included.
qint64 sizeOf(const QString& path);
// Removes path and, when it is a folder, all below it; a link is removed itself, never what it points to.
// False when something stayed.
bool removeTree(const QString& path);
// Bytes free for new files in folder; -1 when unknown.
qint64 freeSpace(const QString& folder);
// The files that make up the program, by name: the program file, .exe, shared libraries, pictures and help
// files; and, when withDatabase, a database named "...DB.mdb" (the new server installation's own).
bool isProgramFile(const QString& name, const QString& exeName, bool withDatabase);

} // namespace ShareFiles

// ---- Files every copy opens beside a shared database (roster, writers' queue, journal companions) ----
namespace ShareFiles {

// How a file beside a shared database is opened.
enum class Beside {
    Read,      // to read; a missing file gives ENOENT
    ReadWrite, // to read and write, made when missing
};
// Opens a file beside a shared database without following a link and without blocking, and requires a
// regular file with one name. A file made here, or one this account owns, takes the group of the file
// `database` and, where the database is writable by its group (or by all), that write access with read
// access to go with it: every account that may write the database can open it too. -1 when refused, with
// the errno in *errorCode (ELOOP: a link; EISDIR: a folder; EMLINK: other names; EFTYPE-like: another kind
// of entry, reported as EINVAL) and why, naming path.
int openBeside(const QString& path, Beside how, const QString& database, int* errorCode, QString* why);
// Looks at an entry beside a shared database without opening it (lstat): "" when it is missing or a
// regular file with one name, else why, naming it. A check by name: an entry swapped in afterwards is not
// seen; whoever opens it must still open it with openBeside.
QString checkBeside(const QString& path);

} // namespace ShareFiles
