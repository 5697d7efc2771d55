/*
 * Lists a setup medium folder, checks it, and copies it into the Setup folder of the server share,
 * then copies this program's own files to the share's root. A run follows a set order:
 * CreateFleList fills the file and folder lists, DetermineDiskCount reads the disk count from
 * Layout.bin, and CopyDiskFiles copies disk 1 from the existing list, prompts for each further
 * disk and relists it, then copies the program files. Each copy step records failures in
 * m_failures and stops at the first one; m_refusalShown marks that a box has already explained the
 * stop. The file copier and the free-space reader are replaceable functions shared by all
 * instances, and the source, network and application folders come from globals.
 */
#include "server/SetupMediaCopy.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/NumberText.h"
#include "common/Services.h"
#include "common/ShareFiles.h"
#include "data/modDatabase.h"
#include "framework/modDataControls.h"
#include "server/DatabaseFileCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 MaxLayoutBytes = 32771;
constexpr int MaxProgramFiles = 100;

// A function-local static shared by every SetupMediaCopy. It stays empty until setFileCopier sets
// it; while it is empty, medium and program files go through the share copies below.
SetupMediaCopy::FileCopier& copier()
{
    static SetupMediaCopy::FileCopier c;
    return c;
}

// The same arrangement for free space: an empty reader falls back to ShareFiles::freeSpace.
SetupMediaCopy::FreeSpaceReader& freeSpaceReader()
{
    static SetupMediaCopy::FreeSpaceReader r;
    return r;
}

QString withSlash(QString dir)
{
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

// A file of the folder named `name` in any letter case; empty when there is none.
QString findAnyCase(const QString& folder, const QString& name)
{
    // Only files are matched, hidden ones included. When several names differ only in case, the
    // first in listing order wins, and the returned path keeps the name's case as found.
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0)
            return withSlash(folder) + e;
    return {};
}

constexpr int MaxNamedEntries = 10;

} // namespace

QStringList SetupMediaCopy::specialEntries(const QString& folder)
{
    QStringList found;
    const QDir::Filters entries = QDir::Files | QDir::Hidden | QDir::System;
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks;
    // Walks the folder breadth first through a queue of paths, each ending in a slash. Linked
    // folders are never queued, so the walk stays inside the medium.
    QStringList pending{withSlash(folder)};
    while (!pending.isEmpty()) {
        const QString base = pending.takeFirst();
        const QDir dir(base);
        // A link is refused as a pipe is: it could hand any file the installer reads to every client.
        for (const QString& name : dir.entryList(entries, QDir::Name))
            if (!QFileInfo(base + name).isFile() || QFileInfo(base + name).isSymLink())
                found << base + name;
        for (const QString& d : dir.entryList(dirs, QDir::Name))
            pending << base + d + u'/';
    }
    return found;
}

bool SetupMediaCopy::refuseSpecialEntries(const QString& folder)
{
    const QStringList found = specialEntries(folder);
    if (found.isEmpty())
        return false;
    // The box names at most MaxNamedEntries: with 13 found it shows 10 and "... and 3 more", while
    // m_failures records all 13.
    QStringList named = found.mid(0, MaxNamedEntries);
    if (found.size() > MaxNamedEntries)
        named << QStringLiteral("... and %1 more").arg(found.size() - MaxNamedEntries);
    for (const QString& f : found)
        m_failures << f + ": not a regular file or folder";
    // Set so that CopyDiskFiles shows no second list of failures after this box.
    m_refusalShown = true;
    services().feedback->setBusy(false);
    msgService().msgBox("The setup medium " + withSlash(folder) +
                            " holds entries that are not regular files or folders (a link, a pipe, a "
                            "socket or a device):\r\n" +
                            named.join(QStringLiteral("\r\n")) +
                            "\r\n\r\nNothing was copied from it. Remove them from the medium or choose "
                            "another one.",
                        Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
    return true;
}

SetupMediaCopy::SetupMediaCopy(Hooks hooks) : m_hooks(std::move(hooks)) {}

// Replaces the copier for every instance at once; an empty function brings back the default
// copies.
void SetupMediaCopy::setFileCopier(FileCopier c)
{
    copier() = std::move(c);
}

void SetupMediaCopy::status(const QString& text)
{
    if (m_hooks.status)
        m_hooks.status(text);
}

QString SetupMediaCopy::txtFileCount() const
{
    return formatCount(m_files.size());
}

void SetupMediaCopy::CreateFleList(const QString& folder)
{
    // The previous listing is cleared first, so a missing folder leaves both lists empty, and the
    // listed hook still reports that.
    m_directories.clear();
    m_files.clear();
    // Kept so that XCopyFiles can check this same folder again just before copying.
    m_listedRoot = withSlash(folder);
    const QDir::Filters files = QDir::Files | QDir::Hidden | QDir::System;
    // A link could lead back up the tree or out of the medium.
    const QDir::Filters dirs = QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks;
    const QDir root(folder);
    if (root.exists()) {
        for (const QFileInfo& f : root.entryInfoList(files, QDir::Name))
            if (f.isFile() && !f.isSymLink())
                m_files << m_listedRoot + f.fileName();
        for (const QString& d : root.entryList(dirs, QDir::Name))
            m_directories << m_listedRoot + d;
        // Breadth first: the list grows while it is walked, so parents come before their folders.
        for (int i = 0; i < m_directories.size(); ++i) {
            // Folders appended inside this loop are scanned later in the same loop, so the index
            // walks shallower folders before deeper ones.
            const QDir dir(m_directories[i]);
            for (const QString& d : dir.entryList(dirs, QDir::Name))
                m_directories << m_directories[i] + '/' + d;
            for (const QFileInfo& f : dir.entryInfoList(files, QDir::Name))
                if (f.isFile() && !f.isSymLink())
                    m_files << m_directories[i] + '/' + f.fileName();
        }
    }
    if (m_hooks.listed)
        m_hooks.listed(m_directories, m_files);
}

void SetupMediaCopy::clearList()
{
    m_directories.clear();
    m_files.clear();
    m_listedRoot.clear();
    // Notifies the hook so a shown listing empties too; an empty m_listedRoot makes XCopyFiles
    // skip its special-entry check.
    if (m_hooks.listed)
        m_hooks.listed(m_directories, m_files);
}

bool SetupMediaCopy::holdsSetup(const QString& folder)
{
    // An empty name is refused before it reaches QDir, which would read it as the current
    // directory.
    return !folder.isEmpty() && !findAnyCase(folder, QStringLiteral("setup.exe")).isEmpty();
}

int SetupMediaCopy::DetermineDiskCount()
{
    status(QStringLiteral("Determining which files to copy..."));
    // The slash is added once here, so setupTarget and the disk prompts can append names directly.
    gstrSourceDir = withSlash(gstrSourceDir);
    // Reading a pipe or a device would wait for ever with the share half copied.
    if (refuseSpecialEntries(gstrSourceDir)) {
        mintDiskCount = 0;
        return 0;
    }
    QString problem;
    const QString layout = findAnyCase(gstrSourceDir, QStringLiteral("Layout.bin"));
    QFile f(layout);
    if (layout.isEmpty()) {
        problem = QStringLiteral("has no Layout.bin");
    } else if (f.size() > MaxLayoutBytes) {
        problem = QStringLiteral("has a Layout.bin longer than %1 bytes").arg(MaxLayoutBytes);
    } else if (!f.open(QIODevice::ReadOnly)) {
        problem = "has a Layout.bin that cannot be read (" + f.errorString() + ")";
    } else {
        const QByteArray bytes = f.readAll();
        // The last DATA in any case marks the last disk, and its number runs up to the next dot:
        // for bytes ending in "DATA3.CAB" the text between at+4 and the dot is "3", so the count
        // is 3. toUpper keeps the length, so an index found in the upper-case copy is valid in the
        // original bytes.
        const qsizetype at = bytes.toUpper().lastIndexOf("DATA");
        const qsizetype dot = at < 0 ? -1 : bytes.indexOf('.', at + 4);
        if (at < 0)
            problem = QStringLiteral("has a Layout.bin that names no DATA<n> file");
        else if (dot < 0)
            problem = QStringLiteral("has a Layout.bin whose last DATA entry has no \".\"");
        else
            mintDiskCount = int(NumberText::value(QString::fromLatin1(bytes.mid(at + 4, dot - at - 4))));
        // A number that reads as 0 or less is refused as well.
        if (problem.isEmpty() && mintDiskCount < 1)
            problem = QStringLiteral("has a Layout.bin that counts no disk");
    }
    if (problem.isEmpty())
        return mintDiskCount;
    // Any problem resets the count, so a later CopyDiskFiles copies no disk.
    mintDiskCount = 0;
    services().feedback->setBusy(false);
    msgService().msgBox(
        "The setup medium " + gstrSourceDir + " " + problem +
            ". Choose the folder of a complete setup medium; nothing on the server was changed.",
        Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
    return 0;
}

QString SetupMediaCopy::setupTarget(const QString& entry) const
{
    // Maps a medium path to its place under the share: with source /media/cd/ and network
    // directory /srv/app, /media/cd/Docs/a.txt becomes /srv/app/Setup/Docs/a.txt. The prefix is
    // cut by length, so the entry must start with the source directory.
    return withSlash(gstrNetworkDir) + "Setup/" + entry.mid(withSlash(gstrSourceDir).size());
}

// When no network directory is set, the target's own folder serves as the base the copy walks
// from.
QString SetupMediaCopy::copyFile(const QString& from, const QString& to)
{
    // The server folder is open to every member of the team: the target's folder is reached from the
    // server directory by handles, so a link on the way is refused by name however late it was planted,
    // and a link in the target's place is replaced, never written through. The source is opened without
    // waiting and checked on the open file: a pipe put in a file's place is never read. The copy belongs
    // to the server's owner and stays writable for the next update, by that owner only: every copy may run
    // the set-up it holds.
    return ShareFiles::copyProgramBelow(
        gstrNetworkDir.isEmpty() ? QFileInfo(to).absolutePath() : gstrNetworkDir, from, to);
}

QString SetupMediaCopy::copyProgramFile(const QString& from, const QString& to)
{
    // Every copy installs the share's program files, so only the account that makes the installation may
    // write them: a copy refuses one that others can write.
    return ShareFiles::copyProgramBelow(
        gstrNetworkDir.isEmpty() ? QFileInfo(to).absolutePath() : gstrNetworkDir, from, to);
}

bool SetupMediaCopy::copyChecked(const QString& from, const QString& to, Kind kind)
{
    QString why;
    try {
        // Databases always go through DatabaseFileCopy, even when a copier is set; other kinds use
        // the copier if one is set, or else the share copies. An AppError from any of them becomes
        // the failure text, so the caller only sees true or false.
        if (kind == Kind::Database)
            DatabaseFileCopy::copy(from, to, DatabaseFileCopy::Existing::Replace);
        else if (copier())
            why = copier()(from, to);
        else
            why = kind == Kind::Program ? copyProgramFile(from, to) : copyFile(from, to);
    } catch (const AppError& e) {
        why = e.text;
    }
    if (why.isEmpty())
        return true;
    // Each failure is kept together with its source path for the summary box.
    m_failures << from + ": " + why;
    return false;
}

void SetupMediaCopy::setFreeSpaceReader(FreeSpaceReader reader)
{
    freeSpaceReader() = std::move(reader);
}

qint64 SetupMediaCopy::freeSpace(const QString& folder)
{
    if (freeSpaceReader())
        return freeSpaceReader()(folder);
    return ShareFiles::freeSpace(folder);
}

bool SetupMediaCopy::refuseWhatDoesNotFit(const QList<std::pair<QString, QString>>& copies)
{
    const qint64 free = freeSpace(gstrNetworkDir);
    if (free < 0)
        return false; // an unknown free space is left to the copy's own failure
    qint64 left = free;
    // Each file needs its whole size to be free, and then lowers the room only by what it adds
    // over the file it replaces. With 100 bytes free, a 60-byte file replacing a 20-byte one
    // passes and leaves 60, so a following 70-byte file is refused.
    for (const auto& [from, to] : copies) {
        const qint64 size = ShareFiles::sizeOf(from);
        // The new file is written whole beside the old one before it takes its place.
        if (size > left) {
            m_failures << from + ": it does not fit on the server";
            m_refusalShown = true;
            services().feedback->setBusy(false);
            msgService().msgBox("The file " + from + " (" + formatCount(size) +
                                    " bytes) does not fit on the server: " + formatCount(left) +
                                    " bytes are free in " + withSlash(gstrNetworkDir) +
                                    " for it.\r\n\r\nNothing was copied. Make room on the server, or "
                                    "choose another server directory.",
                                Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
            return true;
        }
        left -= qMax<qint64>(0, size - ShareFiles::sizeOf(to));
    }
    return false;
}

QList<std::pair<QString, QString>> SetupMediaCopy::diskCopies() const
{
    QList<std::pair<QString, QString>> copies;
    // Built from the current listing, so it covers only the disk listed last.
    for (const QString& f : m_files)
        copies.append({f, setupTarget(f)});
    return copies;
}

bool SetupMediaCopy::CreateDirectoryStructure()
{
    status(QStringLiteral("Creating Directory Structure on Server..."));
    bool ok = true;
    // Setup comes first in the list so it exists before the medium's folders, which the listing
    // already orders parents first.
    const QStringList wanted = QStringList(withSlash(gstrNetworkDir) + "Setup") + [&] {
        QStringList out;
        for (const QString& d : m_directories)
            out << setupTarget(d);
        return out;
    }();
    for (const QString& dir : wanted) {
        // made records whether the folder was already there as a real folder, so only new folders
        // are announced in the status line.
        const bool made = QFileInfo(dir).isDir() && ShareFiles::linkBelow(gstrNetworkDir, dir).isEmpty();
        // Also a folder left by an earlier installation: it is made writable by its owner only.
        const QString why = ShareFiles::makeFolder(gstrNetworkDir, dir);
        if (why.isEmpty()) {
            if (!made)
                status("Creating Directory " + dir + "...");
        } else {
            m_failures << dir + ": " + why;
            ok = false;
            // The first folder that cannot be made stops the loop; its failure is kept, and no
            // file is copied afterwards.
            break;
        }
    }
    return ok;
}

bool SetupMediaCopy::XCopyFiles()
{
    services().feedback->setBusy(true);
    // The medium is checked again right before copying, since entries may have changed after it
    // was listed; an empty m_listedRoot skips this check.
    if ((!m_listedRoot.isEmpty() && refuseSpecialEntries(m_listedRoot)) ||
        refuseWhatDoesNotFit(diskCopies())) {
        status(QStringLiteral("Some files could not be copied to the server"));
        return false;
    }
    bool ok = CreateDirectoryStructure();
    const QString total = txtFileCount();
    // A failure stops the copy: what follows would land on a server that is not as the medium says.
    for (int i = 0; ok && i < m_files.size(); ++i) {
        // The copying hook gets each file's index before that file is copied.
        if (m_hooks.copying)
            m_hooks.copying(i);
        status("Copying file " + formatCount(i + 1) + " of " + total + ": " + m_files[i]);
        ok = copyChecked(m_files[i], setupTarget(m_files[i]), Kind::Medium);
    }
    status(ok ? QStringLiteral("Server Files successfully copied")
              : QStringLiteral("Some files could not be copied to the server"));
    return ok;
}

int SetupMediaCopy::ConfirmExitInstall()
{
    gstrMessage = QStringLiteral("The Server Installation process has not been completed\r\n"
                                 "Do you want to exit without completing the install?");
    services().feedback->beep();
    // DefaultButton2 makes No the default; the answer is also left in gintAnswer.
    gintAnswer =
        msgService().msgBox(gstrMessage, Mb::YesNo + Mb::Exclamation + Mb::DefaultButton2, gstrMsgTitle);
    return gintAnswer;
}

bool SetupMediaCopy::isProgramFile(const QString& name, bool update)
{
    return ShareFiles::isProgramFile(name, gstrEXEName, !update);
}

QStringList SetupMediaCopy::programFileNames(bool update)
{
    QStringList names;
    // Files of the application folder are taken in name order, then filtered by isProgramFile.
    for (const QString& name : QDir(gstrAppPath).entryList(QDir::Files, QDir::Name))
        if (isProgramFile(name, update))
            names << name;
    return names;
}

bool SetupMediaCopy::fitsOnServer(bool update)
{
    // The first disk and the program files are checked against the server's free space before any copy.
    QList<std::pair<QString, QString>> copies = diskCopies();
    // Program files go to the share's root beside Setup, not below it.
    for (const QString& name : programFileNames(update))
        copies.append({withSlash(gstrAppPath) + name, withSlash(gstrNetworkDir) + name});
    return !refuseWhatDoesNotFit(copies);
}

int SetupMediaCopy::CopyDiskFiles(bool update)
{
    status(QStringLiteral("Copying Setup Files..."));
    services().feedback->setBusy(true);
    // The failure state is reset for each run, so an earlier run's failures cannot stop this one.
    m_failures.clear();
    m_refusalShown = false;
    gstrSourceDir = withSlash(gstrSourceDir);
    // The names are read once here and used both for the size check and for the copy below.
    const QStringList programFiles = programFileNames(update);
    if (!fitsOnServer(update))
        return gintAnswer = -1;
    for (int n = 1; n <= mintDiskCount; ++n) {
        // Disk 1 uses the listing made before the run; each later disk is relisted after its
        // prompt.
        if (n == 1) {
            if (!XCopyFiles())
                break;
            continue;
        }
        gstrMessage = "Please insert installation disk number " + QString::number(n) + " in drive " +
                      gstrSourceDir + " and press 'OK' when ready";
        bool copyThisDisk = false;
        // The prompt repeats until DATA<n>.CAB is found in any case, with a beep after each miss;
        // disk 2 needs DATA2.CAB. Cancel asks whether to exit: Yes ends the run and returns
        // Mb::Yes, while No skips this disk and goes on to the next.
        for (;;) {
            services().feedback->setBusy(false);
            if (msgService().msgBox(gstrMessage, Mb::OKCancel + Mb::Information, gstrAppTitle) != Mb::OK) {
                if (ConfirmExitInstall() == Mb::Yes) {
                    services().feedback->setBusy(false);
                    return gintAnswer = Mb::Yes;
                }
                break;
            }
            if (!findAnyCase(gstrSourceDir, "DATA" + QString::number(n) + ".CAB").isEmpty()) {
                copyThisDisk = true;
                break;
            }
            services().feedback->beep();
        }
        if (!copyThisDisk)
            continue;
        CreateFleList(gstrSourceDir);
        status("Copying Disk Number " + QString::number(n) + "...");
        services().feedback->setBusy(true);
        if (!XCopyFiles())
            break;
    }

    // More than MaxProgramFiles names is reported as an error, but the copy still goes on.
    if (programFiles.size() > MaxProgramFiles)
        ReportUnexpectedError(QStringLiteral("CopyDiskFiles"),
                              AppError(9, QStringLiteral("More than %1 program files").arg(MaxProgramFiles)));
    status(QStringLiteral("Copying Program Execution Files..."));
    for (const QString& name : programFiles) {
        // A failure in the disks or in an earlier program file stops the remaining program files.
        if (!m_failures.isEmpty())
            break;
        status("Copying Program Execution Files...[" + name + "]");
        // A database goes over by the engine's copy, complete even while it is open.
        copyChecked(withSlash(gstrAppPath) + name, withSlash(gstrNetworkDir) + name,
                    name.endsWith(QStringLiteral("DB.mdb"), Qt::CaseInsensitive) ? Kind::Database
                                                                                 : Kind::Program);
    }
    services().feedback->setBusy(false);
    if (!m_failures.isEmpty()) {
        // A refusal box has already explained the stop, so only the code is returned.
        if (m_refusalShown)
            return gintAnswer = -1;
        // Otherwise a single box lists every failure collected during the run.
        msgService().msgBox("These files could not be copied to the server:\r\n" + m_failures.join("\r\n") +
                                "\r\n\r\nThe server installation is not complete.",
                            Mb::OKOnly + Mb::Critical, gstrMsgTitle);
        return gintAnswer = -1;
    }
    return gintAnswer = 0;
}

bool SetupMediaCopy::writeDemoMedium(const QString& folder)
{
    // An existing path, whether file or folder, is left as it is and counts as success.
    if (QFileInfo::exists(folder))
        return true;
    const QString root = withSlash(folder);
    const std::pair<const char*, QByteArray> files[] = {
        {"setup.exe", "Marvolan demo set-up program\n"},
        {"Layout.bin", QByteArray("setup.exe\0Layout.bin\0DATA1.CAB\0", 31)},
        {"DATA1.CAB", QByteArray(4096, '\x5a')},
        {"Docs/Client Installation.txt", "Clients run Marvolan from the server directory.\n"}};
    // Each file is written through QSaveFile, so a failed write leaves no partial file; the first
    // failure returns false, and files already written stay in place.
    for (const auto& [name, bytes] : files) {
        if (!QDir().mkpath(QFileInfo(root + name).absolutePath()))
            return false;
        QSaveFile f(root + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
            return false;
    }
    return true;
}

QString FormatReleaseValue(qint32 lngReleaseValue)
{
    // Unlike versionMarker, the parts are not padded: 1020003 gives major 1 and rest 20003, then 2
    // and 3, so the result is "1.2.3".
    const qint32 major = lngReleaseValue / 1000000;
    const qint32 rest = lngReleaseValue % 1000000;
    gintAnswer = 0;
    return QString::number(major) + "." + QString::number(rest / 10000) + "." + QString::number(rest % 10000);
}
