#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// The setup medium's copy to the server: the medium is listed breadth first, its disks counted from
// Layout.bin, every disk copied below Setup in the server directory (the medium's tree and names kept),
// then the program's own files copied into the server directory. Reads gstrSourceDir (the medium),
// gstrNetworkDir (the server directory) and gstrAppPath (the program directory).
class SetupMediaCopy
{
public:
    struct Hooks
    {
        std::function<void(const QString&)> status;                                           // status line
        std::function<void(const QStringList& directories, const QStringList& files)> listed; // window lists
        std::function<void(int index)> copying; // file being copied
    };
    // Copies one file; returns an empty text or why it failed (tests inject a full disk here).
    using FileCopier = std::function<QString(const QString& from, const QString& to)>;
    // The bytes free for the server's files in a folder; -1 unknown (tests inject a small disk here).
    using FreeSpaceReader = std::function<qint64(const QString& folder)>;

    explicit SetupMediaCopy(Hooks hooks = {});

    // Lists the medium folder: lstDirectories breadth first, lstFiles the root's files then each folder's.
    // Links to folders are not followed.
    void CreateFleList(const QString& folder);
    // Empties both lists.
    void clearList();
    // The folder holds a setup.exe (any case): it is a medium.
    static bool holdsSetup(const QString& folder);
    // Entries below the folder that are neither regular files nor folders (links to files, pipes, sockets,
    // devices, broken links); links to folders are not followed.
    static QStringList specialEntries(const QString& folder);
    // The disk count of the medium's Layout.bin (the last "DATA<n>." in any case). 0 and a message when
    // the layout is missing or unusable, or the medium holds special entries.
    int DetermineDiskCount();
    // Copies the disks and the program files; gintAnswer and the result: 0 done, 6 the operator gave up
    // at a disk prompt, -1 when files could not be copied (they are listed in a message) or when the first
    // disk and the program files do not fit in the server's free space (then nothing is copied).
    int CopyDiskFiles(bool update);
    // The first disk and the program files fit in the server's free space; else the first one that does
    // not is named in a message (and kept in failures()).
    bool fitsOnServer(bool update);
    // Copies lstFiles below Setup; false when a file failed (kept in failures()).
    bool XCopyFiles();
    bool CreateDirectoryStructure();
    // The exit question at a cancelled disk prompt: 6 Yes, 7 No (also in gintAnswer).
    int ConfirmExitInstall();

    // Names of the program directory that go to the server: the program file, .exe, shared libraries,
    // .jpg, help files and, unless updating, names ending in "DB.mdb" (any case).
    static bool isProgramFile(const QString& name, bool update);
    // Where a medium entry lands on the server.
    QString setupTarget(const QString& entry) const;

    const QStringList& lstDirectories() const { return m_directories; }
    const QStringList& lstFiles() const { return m_files; }
    QString txtFileCount() const;
    const QStringList& failures() const { return m_failures; }
    int mintDiskCount = 0;

    // A small one-disk medium for trying the server installation out (setup.exe, Layout.bin, DATA1.CAB and
    // a folder); an existing folder is left as it is. False when it cannot be written.
    static bool writeDemoMedium(const QString& folder);

    static void setFileCopier(FileCopier copier);
    static void setFreeSpaceReader(FreeSpaceReader reader);
    static qint64 freeSpace(const QString& folder);
    // A file of the medium into Setup/ of the share, and a program file into the share: both written by
    // their owner only (every copy may run them).
    static QString copyFile(const QString& from, const QString& to);
    static QString copyProgramFile(const QString& from, const QString& to);

private:
    void status(const QString& text);
    // Shows the special entries below the folder and records them as failures; false when there are none.
    bool refuseSpecialEntries(const QString& folder);
    enum class Kind { Medium, Program, Database };
    bool copyChecked(const QString& from, const QString& to, Kind kind);
    // Names the first file that would not fit in the server's free space, with the earlier ones written;
    // false when all fit (or the free space is unknown).
    bool refuseWhatDoesNotFit(const QList<std::pair<QString, QString>>& copies);
    QList<std::pair<QString, QString>> diskCopies() const;
    static QStringList programFileNames(bool update);

    Hooks m_hooks;
    QStringList m_directories;
    QStringList m_files;
    QStringList m_failures;
    QString m_listedRoot;
    // A refusal already told the operator why: the run ends without a second box.
    bool m_refusalShown = false;
};

// A version number (major * 1,000,000 + minor * 10,000 + build) as "major.minor.build"; gintAnswer 0.
QString FormatReleaseValue(qint32 lngReleaseValue);
