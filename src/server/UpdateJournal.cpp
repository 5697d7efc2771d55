/*
 * Replaces a set of program files in one folder, reached through the descriptor m_dir, so that a
 * run cut short can be finished or undone by the next one. replace records the identity of each
 * old file and of its new file written under a temporary name (made), and saves that list as a
 * journal. It then links each old file to a free aside name and renames the new one over it;
 * finish drops the aside names and the journal. A failure calls undo, which rewrites the journal
 * as undoing and puts the old files back. recover, reached through recoverFolder, continues
 * whichever a leftover journal names, then sweep removes leftover temporary names; step lets a
 * test hook fail any named step.
 */
#include "server/UpdateJournal.h"

#include "common/ShareFiles.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set by setStepHook; while empty every step succeeds.
UpdateJournal::StepHook s_hook;

// The journal is written whole under this name, then renamed over the journal.
const char* const kNewJournal = ".UpdApp.journal.new";
// Far more than a journal of a program's files takes.
constexpr qint64 kMaxJournalBytes = 1 << 20;

QByteArray encoded(const QString& name)
{
    return QFile::encodeName(name);
}

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A name of the folder itself: nothing the journal says reaches below or above it.
bool isPlainName(const QString& name)
{
    // Accepts only a single entry of the folder: no slash, no NUL, and not "." or "..".
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

// A free name in dir: prefix and six letters.
QString freeName(int dir, const QString& prefix)
{
    // 36 letters and digits; sizeof counts the terminating NUL, hence the minus one.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = prefix;
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]);
        // A name is free when nothing, not even a link, is there.
        if (UpdateJournal::idOf(dir, name).isEmpty())
            return name;
    }
    return prefix + "000000";
}

// A free second name for the file at name, in the same folder.
QString asideName(int dir, const QString& name)
{
    // For "prog.exe" this gives a name like ".prog.exe.updapp-old-k3x9qa", which sweep's pattern
    // recognises as a leftover.
    return freeName(dir, "." + name + ".updapp-old-");
}

} // namespace

const char* const UpdateJournal::FileName = "UpdApp.journal";

UpdateJournal::UpdateJournal(int dir, QString exeName, Log log)
    : m_dir(dir), m_exeName(std::move(exeName)), m_log(std::move(log))
{
}

// folder must end in a separator, since "UpdApp.log" is appended to it directly; a log that cannot
// be opened is skipped.
void UpdateJournal::appendToLog(const QString& folder, const QString& text)
{
    QFile f(folder + "UpdApp.log");
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write((QDateTime::currentDateTime().toString("MM/dd/yyyy hh:mm:ss") + "  " + text + "\n").toUtf8());
}

// Opens the folder as a directory descriptor, runs recover with a log that appends to the folder's
// UpdApp.log, then closes it; a folder that cannot be opened is left alone.
void UpdateJournal::recoverFolder(const QString& folder, const QString& exeName)
{
    const int dir = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;
    UpdateJournal(dir, exeName, [folder](const QString& text) { appendToLog(folder, text); }).recover();
    ::close(dir);
}

void UpdateJournal::setStepHook(StepHook hook)
{
    s_hook = std::move(hook);
}

// A file's identity as "device:inode" of the entry itself, a link not followed; empty when name is
// empty or nothing is there. Matching identities shows a name still holds the very file the
// journal recorded.
QString UpdateJournal::idOf(int dir, const QString& name)
{
    struct stat st
    {
    };
    if (name.isEmpty() || ::fstatat(dir, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
}

// A hook that returns false fails the named step as an I/O error, so the caller's errno-based
// message reads like one.
bool UpdateJournal::step(const QString& what)
{
    if (s_hook && !s_hook(what)) {
        errno = EIO;
        return false;
    }
    return true;
}

// Makes renames and removals in the folder durable; the result is ignored.
void UpdateJournal::syncFolder()
{
    (void)::fsync(m_dir);
}

bool UpdateJournal::save(State state, const std::vector<File>& files, QString* why)
{
    QJsonArray list;
    for (const File& f : files)
        list.append(QJsonObject{{"name", f.name},
                                {"made", f.made},
                                {"aside", f.aside},
                                {"old", f.oldId},
                                {"new", f.newId},
                                {"source", f.source},
                                {"target", f.target}});
    // Only these two states are written; load treats any other as not a journal.
    const QJsonObject root{{"state", state == State::Replacing ? "replacing" : "undoing"}, {"files", list}};
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    ::unlinkat(m_dir, kNewJournal, 0);
    // O_EXCL with O_NOFOLLOW refuses to write through a link at the new name; any old entry there
    // is removed just before.
    const int fd = ::openat(m_dir, kNewJournal, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    // The journal is synced before the rename and the folder after it, so the journal name holds
    // either the previous journal or the whole new one.
    bool ok = ShareFiles::writeAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    // errno is saved before close, which can change it.
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(m_dir, kNewJournal, m_dir, FileName) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(m_dir, kNewJournal, 0);
        *why = reason(error);
        return false;
    }
    syncFolder();
    return true;
}

UpdateJournal::Found UpdateJournal::load(State* state, std::vector<File>* files, QString* why)
{
    // O_NOFOLLOW makes a link at the journal name fail with ELOOP, reported below as not a
    // journal; O_NONBLOCK keeps a pipe there from blocking the open.
    int fd = ::openat(m_dir, FileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && !step("open journal")) {
        ::close(fd);
        fd = -1;
        errno = EIO;
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT)
            return Found::None;
        // A link, or a file that cannot be opened now (no descriptor or memory left, an I/O error): only a
        // link is no journal of ours.
        *why = reason(error);
        return error == ELOOP ? Found::NotAJournal : Found::Unreadable;
    }
    struct stat st
    {
    };
    QByteArray bytes;
    Found found = Found::Journal;
    if (::fstat(fd, &st) != 0) {
        *why = reason(errno);
        found = Found::Unreadable;
    } else if (!S_ISREG(st.st_mode) || st.st_size > kMaxJournalBytes) {
        *why = QStringLiteral("not a journal of an update");
        found = Found::NotAJournal;
    } else {
        // The size was checked against kMaxJournalBytes, which bounds this buffer; one pread from
        // offset 0 must fill it, and anything short is Unreadable.
        bytes.resize(qsizetype(st.st_size));
        const ssize_t got = step("read journal") ? ::pread(fd, bytes.data(), size_t(bytes.size()), 0) : -1;
        if (got != ssize_t(bytes.size())) {
            *why = got < 0 ? reason(errno) : QStringLiteral("it was read short");
            found = Found::Unreadable;
        }
    }
    ::close(fd);
    if (found != Found::Journal)
        return found;
    // Bytes that do not parse give an empty object, whose missing state makes it NotAJournal.
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    const QString said = root.value("state").toString();
    if (said != "replacing" && said != "undoing") {
        *why = QStringLiteral("not a journal of an update");
        return Found::NotAJournal;
    }
    *state = said == "replacing" ? State::Replacing : State::Undoing;
    files->clear();
    for (const QJsonValue& v : root.value("files").toArray()) {
        const QJsonObject o = v.toObject();
        File f;
        f.name = o.value("name").toString();
        f.made = o.value("made").toString();
        f.aside = o.value("aside").toString();
        f.oldId = o.value("old").toString();
        f.newId = o.value("new").toString();
        f.source = o.value("source").toString();
        f.target = o.value("target").toString();
        // Every name the journal can act on must be a plain entry of this folder; aside may be
        // empty when there was no old file, and newId must be set because every later step
        // compares against it.
        if (!isPlainName(f.name) || !isPlainName(f.made) || (!f.aside.isEmpty() && !isPlainName(f.aside)) ||
            f.newId.isEmpty()) {
            *why = "it names a file outside the folder: " + f.name;
            return Found::NotAJournal;
        }
        files->push_back(f);
    }
    return Found::Journal;
}

bool UpdateJournal::removeJournal()
{
    // A journal already gone counts as removed.
    const bool ok = step("end") && (::unlinkat(m_dir, FileName, 0) == 0 || errno == ENOENT);
    if (!ok)
        m_log("Unable to remove " + QString::fromLatin1(FileName) + ": " + reason(errno) +
              " (the next run removes it)");
    syncFolder();
    return ok;
}

bool UpdateJournal::recover()
{
    State state = State::Replacing;
    std::vector<File> files;
    QString why;
    m_kept.clear();
    switch (load(&state, &files, &why)) {
    case Found::None:
        // No journal means no update is in flight, so leftovers can be swept.
        sweep();
        return true;
    case Found::Unreadable:
        // While an update is cut short, what it kept aside are the only old files: nothing goes before the
        // journal that says which they are can be read.
        m_log("The update journal " + QString::fromLatin1(FileName) + " cannot be read now (" + why +
              "): it is kept, and nothing an update left is changed until it can be read");
        return false;
    case Found::NotAJournal: {
        // Written whole and renamed in, a journal is never half a journal: this one is not ours. It is
        // kept under another name for whoever wrote it.
        const QString aside = freeName(m_dir, QString::fromLatin1(FileName) + ".not-used-");
        // The foreign file is renamed to a free name, not removed, and sweep runs only once it is
        // out of the way.
        if (!step("set aside journal") ||
            ::renameat(m_dir, FileName, m_dir, encoded(aside).constData()) != 0) {
            m_log("The update journal " + QString::fromLatin1(FileName) + " is not used (" + why +
                  ") and cannot be set aside: " + reason(errno) + "; nothing an update left is changed");
            return false;
        }
        syncFolder();
        m_log("The update journal " + QString::fromLatin1(FileName) + " is not used (" + why +
              "): it is kept as " + aside);
        sweep();
        return true;
    }
    case Found::Journal:
        break;
    }
    m_log(state == State::Replacing
              ? QStringLiteral("An update was cut short while its files were renamed")
              : QStringLiteral("An update was cut short while its files were put back"));
    // Stuck leaves the journal in place and skips sweep, so the aside names survive for the next
    // run.
    const bool ok = (state == State::Replacing ? finish(files) : undo(files)) != Outcome::Stuck;
    if (ok)
        sweep();
    return ok;
}

UpdateJournal::Outcome UpdateJournal::finish(std::vector<File>& files)
{
    // Forward only when every file not yet in place still has its new file beside it.
    for (const File& f : files) {
        // A file counts as ready when its name or its made name holds the new identity; one that
        // has neither turns the whole update into an undo.
        if (idOf(m_dir, f.name) != f.newId && idOf(m_dir, f.made) != f.newId) {
            m_log("The new file for " + f.target + " is gone: the update is undone");
            return undo(files);
        }
    }
    for (File& f : files) {
        if (idOf(m_dir, f.name) == f.newId)
            continue;
        // Files already in place are skipped, so finish can run again after a crash part way
        // through.
        if (!step("place " + f.name) ||
            ::renameat(m_dir, encoded(f.made).constData(), m_dir, encoded(f.name).constData()) != 0) {
            m_log("Unable to copy " + f.source + " to " + f.target + ": " + reason(errno) +
                  "; putting every file back");
            return undo(files);
        }
    }
    syncFolder();
    for (const File& f : files) {
        // An aside name is removed only while it still holds the recorded old file.
        if (!f.aside.isEmpty() && idOf(m_dir, f.aside) == f.oldId &&
            (!step("drop " + f.aside) || ::unlinkat(m_dir, encoded(f.aside).constData(), 0) != 0))
            m_log("Unable to remove " + f.aside + ": " + reason(errno) + " (the next run removes it)");
    }
    // The journal goes only after every file is placed; if removing it fails, the next run finds
    // every file in place and only removes it.
    removeJournal();
    for (const File& f : files)
        m_log("Copied " + f.source + " to " + f.target);
    return Outcome::Placed;
}

// The journal is rewritten as Undoing first, so a crash during undo resumes undoing, not
// replacing; if that write fails the files are put back anyway.
UpdateJournal::Outcome UpdateJournal::undo(std::vector<File>& files)
{
    QString why;
    if (!step("undo") || !save(State::Undoing, files, &why))
        m_log("Unable to write the update journal (" + (why.isEmpty() ? reason(errno) : why) +
              "): the files are put back all the same");
    // Walks the files backwards, the reverse of the order they were placed in.
    for (auto f = files.rbegin(); f != files.rend(); ++f) {
        const QString name = f->name;
        if (idOf(m_dir, name) == f->newId) {
            // Placed: the old file goes back, or the new one goes where there was none.
            bool ok = false;
            // A new file with no old one is removed; otherwise the aside link is renamed back over
            // the name, but only while it still holds the old file.
            if (f->oldId.isEmpty())
                ok = step("remove " + name) && ::unlinkat(m_dir, encoded(name).constData(), 0) == 0;
            else if (idOf(m_dir, f->aside) == f->oldId)
                ok = step("restore " + name) &&
                     ::renameat(m_dir, encoded(f->aside).constData(), m_dir, encoded(name).constData()) == 0;
            else
                errno = ENOENT;
            if (!ok) {
                m_log("Unable to put back " + f->target + ": " + reason(errno) +
                      (f->aside.isEmpty() || idOf(m_dir, f->aside).isEmpty()
                           ? QString()
                           : " (the old file is kept as " + f->aside + ")"));
                continue;
            }
        }
        // A made file is removed only while it is still the recorded new file.
        if (idOf(m_dir, f->made) == f->newId)
            ::unlinkat(m_dir, encoded(f->made).constData(), 0);
        // The kept name goes only while the old file is back in place under its own.
        if (!f->aside.isEmpty() && idOf(m_dir, f->aside) == f->oldId && idOf(m_dir, name) == f->oldId)
            ::unlinkat(m_dir, encoded(f->aside).constData(), 0);
    }
    syncFolder();
    // What is so now, file by file: only that is logged.
    QStringList pending;
    QStringList lost;
    QStringList changed;
    QStringList keptAs;
    for (const File& f : files) {
        // Sorted by what each name holds now: the old file means done; the new file with the old
        // one still kept, or none to keep, means pending for the next run; anything else is logged
        // as lost, changed or kept.
        const QString now = idOf(m_dir, f.name);
        if (now == f.oldId)
            continue;
        const bool oldKept = !f.oldId.isEmpty() && idOf(m_dir, f.aside) == f.oldId;
        if (now == f.newId && (f.oldId.isEmpty() || oldKept)) {
            pending << f.target;
            continue;
        }
        // Not back under its name, the old file stays under its second one: the only copy of it.
        if (oldKept) {
            m_kept << f.aside;
            keptAs << f.target + " as " + f.aside;
        }
        if (now.isEmpty() || now == f.newId) {
            if (!oldKept)
                lost << f.target;
        } else {
            changed << f.target;
        }
    }
    if (!lost.isEmpty())
        m_log("The old file of " + lost.join(", ") + " is gone and cannot be put back");
    if (!changed.isEmpty())
        m_log("Changed by something else since the update began, left as it is: " + changed.join(", "));
    if (!keptAs.isEmpty())
        m_log("The old file is kept: " + keptAs.join(", "));
    if (!pending.isEmpty()) {
        m_log("Not put back: " + pending.join(", ") +
              "; the next run of the updater or start of the program puts them back");
        // A pending file keeps the Undoing journal for the next run to finish.
        return Outcome::Stuck;
    }
    removeJournal();
    if (lost.isEmpty() && changed.isEmpty() && keptAs.isEmpty())
        m_log("Every file was put back");
    return Outcome::PutBack;
}

bool UpdateJournal::replace(std::vector<File>& files)
{
    // The program file goes in last: a run cut short before it leaves the old program, which hands over
    // to the updater again.
    std::stable_partition(files.begin(), files.end(), [this](const File& f) { return f.name != m_exeName; });
    // The written files are on disk under their names before the journal names them.
    syncFolder();
    // Identities are taken after the folder sync; a file with no old one gets no aside name.
    for (File& f : files) {
        f.oldId = idOf(m_dir, f.name);
        f.newId = idOf(m_dir, f.made);
        f.aside = f.oldId.isEmpty() ? QString() : asideName(m_dir, f.name);
    }
    QString why;
    // Nothing has been renamed yet when the journal cannot be written, so only the made files are
    // removed.
    if (!step("journal") || !save(State::Replacing, files, &why)) {
        m_log("Unable to write the update journal: " + (why.isEmpty() ? reason(errno) : why) +
              "; nothing was replaced");
        discard(files);
        return false;
    }
    for (File& f : files) {
        // linkat without AT_SYMLINK_FOLLOW names the entry itself, a link included; rename replaces the
        // entry in the target's place, never what it points to.
        const bool ok =
            (f.aside.isEmpty() ||
             (step("aside " + f.name) &&
              ::linkat(m_dir, encoded(f.name).constData(), m_dir, encoded(f.aside).constData(), 0) == 0)) &&
            step("place " + f.name) &&
            ::renameat(m_dir, encoded(f.made).constData(), m_dir, encoded(f.name).constData()) == 0;
        if (!ok) {
            m_log("Unable to copy " + f.source + " to " + f.target + ": " + reason(errno) +
                  "; putting every file back");
            undo(files);
            return false;
        }
    }
    // True only when finish placed every file; an undo inside finish gives false.
    return finish(files) == Outcome::Placed;
}

// Removes only the temporary new files; the old files were never touched.
void UpdateJournal::discard(const std::vector<File>& files)
{
    for (const File& f : files)
        if (!f.made.isEmpty())
            ::unlinkat(m_dir, encoded(f.made).constData(), 0);
}

void UpdateJournal::sweep()
{
    // Matches ".<name>.part-" or ".<name>.updapp-old-" with six letters or digits; the inner name
    // must be a program file of this program, and the ".new" journal name is collected too.
    static const QRegularExpression leftover(QStringLiteral("^\\.(.+)\\.(part|updapp-old)-[A-Za-z0-9]{6}$"));
    QStringList names;
    // fdopendir takes over the descriptor it is given, so a duplicate is listed and m_dir stays
    // open; rewinddir is needed because the duplicate shares m_dir's offset.
    const int listed = ::dup(m_dir);
    if (DIR* d = listed < 0 ? nullptr : ::fdopendir(listed)) {
        ::rewinddir(d);
        while (const dirent* e = ::readdir(d)) {
            const QString name = QFile::decodeName(e->d_name);
            const QRegularExpressionMatch m = leftover.match(name);
            // Names in m_kept, left by undo as the only copy of an old file, are never swept.
            if (((m.hasMatch() && ShareFiles::isProgramFile(m.captured(1), m_exeName, false)) ||
                 name == QLatin1String(kNewJournal)) &&
                !m_kept.contains(name))
                names << name;
        }
        ::closedir(d);
    } else if (listed >= 0) {
        ::close(listed);
    }
    QStringList removed;
    for (const QString& name : names) {
        struct stat st
        {
        };
        // Files and links only: a folder of that name is not ours.
        if (::fstatat(m_dir, encoded(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode) && ::unlinkat(m_dir, encoded(name).constData(), 0) == 0)
            removed << name;
    }
    if (!removed.isEmpty()) {
        syncFolder();
        m_log("Removed what an earlier update left: " + removed.join(", "));
    }
}
