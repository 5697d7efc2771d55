#pragma once

#include <QString>

struct stat;

// The rules for a folder others can write (the share): nothing there is read or written through a link,
// only program files go from it or to it, and every file is opened without blocking and checked to be a
// regular file. Used by the server installation, the database backup, the update list and the updater.
// Nothing is checked by path and then used by path: a walk starts at a folder none but root and their owners
// may change the way to (openStart), and every step below it goes through the handle of the folder reached so
// far (each folder opened without following a link, each new file made with O_EXCL, renamed and removed by
// handle, the folder synced after a rename), so a folder swapped for a link in between is never followed. A
// file made in a set-group-id folder takes the folder's group with group write, so that every account of that
// group can replace it.
namespace ShareFiles {

// The path itself (not what it may point to) is a symbolic link, dangling or not.
bool isLink(const QString& path);
// The first link met on the way from root (trusted, not checked) down to path, path included; empty when
// there is none. path must lie below root.
QString linkBelow(const QString& root, const QString& path);
// Makes folder and the missing folders between root and it, never through a link, each writable by its owner
// only (an installation's folder, readable by the group of a set-group-id root): "" or why it failed, naming
// the path.
QString makeFolder(const QString& root, const QString& folder);
// Opens a file to read without following a link or blocking, and requires a regular file with no other
// name (a hard link could carry any file of that file system); the descriptor blocks again once checked.
// -1 and why when refused.
int openRegular(const QString& path, QString* why, bool singleName = false);
// Writes what is left of fd into a new file beside target and renames it over target: a link in target's
// place is replaced, never written through, and a crash leaves the old file or the new one. The mode's
// permission bits (never set-user or set-group) are set on the open file, and the file and then its folder
// are synced, so that a power cut leaves the old file or the new one under target. fd must be a regular file;
// only the bytes it held when the copy began are copied, and a source that grows or shrinks meanwhile, or a
// read that fails, leaves target as it was. "" or why it failed.
QString replaceFrom(int fd, const QString& target, unsigned mode);
// openRegular and replaceFrom; the copy takes the source's mode, readable and writable by its owner.
QString copyFile(const QString& from, const QString& to, bool singleName = false);
// copyFile into a folder below root reached by handles: a link on the way from root to the target's folder
// is refused by name, never followed, however late it is planted.
QString copyBelow(const QString& root, const QString& from, const QString& to);
// The size of a regular file as written out (a sparse file in full); 0 for anything else, a link included.
qint64 sizeOf(const QString& path);
// Removes path and, when it is a folder, all below it; a link is removed itself, never what it points to,
// even one swapped in for a folder while the tree is removed. path's folder is the walk's start (openStart).
// False when something stayed.
bool removeTree(const QString& path);
// The same for the entry name of the folder open as dir, through handles only.
bool removeTreeAt(int dir, const QString& name);
// Bytes free for new files in folder; -1 when unknown.
qint64 freeSpace(const QString& folder);
// The files that make up the program, by name: the program file, .exe, shared libraries, pictures and help
// files; and, when withDatabase, a database named "...DB.mdb" (the new server installation's own).
bool isProgramFile(const QString& name, const QString& exeName, bool withDatabase);

// The handle of folder, the start of a walk, reached from / one entry at a time: a folder above it that
// anyone but root and its owner may write is refused by name (its entry for the next folder could be swapped
// for a link at any time); in a sticky folder (/tmp) that holds only for an entry on the way of another
// account. A link on the way is followed only where it stands in a folder passed so. -1 and why.
int openStart(const QString& folder, QString* why);
// The handle of folder, reached from root (opened by openStart) one folder at a time without following a
// link; with create, missing folders are made on the way, and every folder below root left writable by its
// owner only (see makeFolder). -1 and why (naming the entry) when refused.
int openFolder(const QString& root, const QString& folder, QString* why, bool create = false);
// openRegular for the entry name of the folder handle dir.
int openRegularAt(int dir, const QString& name, QString* why, bool singleName = false);
// Copies exactly size bytes of fd, from its start, into a new file (O_EXCL) of the folder handle dir whose
// name begins ".<name>."; the name made goes to *made. The source must read exactly size bytes: one that
// ends early or holds more (it changed while it was copied) or a read that fails is refused and the new
// file removed. mode as replaceFrom; the file is on disk (fsync) when this returns "".
QString writeBeside(int dir, const QString& name, int fd, qint64 size, unsigned mode, QString* made);
// The permission bits a new file of the folder handle dir gets for mode: never set-user or set-group, and
// group read and write in a set-group-id folder (group read only with OwnerWritesOnly).
unsigned modeIn(int dir, unsigned mode);
// Or'ed into a mode: the file is written by its owner only, never by its group or others (a program file
// every copy installs from the share).
constexpr unsigned OwnerWritesOnly = 1u << 20;
// copyBelow for a program file: the copy takes the source's mode without group or other write, readable by
// the folder's group in a set-group-id folder.
QString copyProgramBelow(const QString& root, const QString& from, const QString& to);
// Why a program file of the share, open as fd in the folder open as folder, may not be installed: it must
// belong to root or to the folder's owner (the account that makes the installation and its updates) and
// no one else may write it. "" when it may; checked on the open file, never by name.
QString programFileRefusal(int fd, int folder);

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
// openBeside for the entry name of the folder handle dir (an O_PATH handle will do), without looking at
// any name above it: database is the database file as opened (its mode and group), or null; path names
// the entry in messages.
int openBesideAt(int dir, const QString& name, Beside how, const struct stat* database, const QString& path,
                 int* errorCode, QString* why);
// Looks at an entry beside a shared database without opening it (lstat): "" when it is missing or a
// regular file with one name, else why, naming it. A check by name: an entry swapped in afterwards is not
// seen; whoever opens it must still open it with openBeside.
QString checkBeside(const QString& path);
// What an entry that is not a regular file of one name is ("a link", "a pipe" …), for the message that
// names it, and the errno openBeside reports for it.
QString entryKind(const struct stat& st);
int entryError(const struct stat& st);
// Writes all of data to fd, again after an interruption; false with errno set (ENOSPC where nothing went).
bool writeAll(int fd, const char* data, qint64 size);

} // namespace ShareFiles
