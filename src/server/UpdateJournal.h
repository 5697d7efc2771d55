#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The rename phase of an update of a program folder, all or nothing. The files are written beside their
// targets first; then a journal naming every one (UpdApp.journal, written and on disk before the first
// rename) lets a run that was cut short be finished or undone by the next run of the updater or the next
// start of the program, and the next run removes what a cut-short run left (new files written beside
// their targets, replaced files kept aside). A file is known by its inode: the journal says which file
// was the old one and which the new one, so the log says only what is so.
class UpdateJournal
{
public:
    struct File
    {
        QString name;   // the target's name in the folder
        QString made;   // the new file, written beside it
        QString aside;  // the name the replaced file is kept under ("" when there was none)
        QString oldId;  // the replaced file ("" when there was none)
        QString newId;  // the new file
        QString source; // for the log
        QString target;
    };
    using Log = std::function<void(const QString&)>;
    // Called before each step of the update with its name; false makes that step fail. For tests only.
    using StepHook = std::function<bool(const QString& step)>;

    static const char* const FileName;

    // dir: the program folder, open; exeName: the program file's name (leftovers are removed for program
    // files only).
    UpdateJournal(int dir, QString exeName, Log log);

    // Finishes or undoes an update a run left unfinished, then removes the leftovers of earlier runs. False
    // (logged) when files could not be brought back to one version: the journal stays for the next run.
    bool recover();
    // Places every written file (the program file last), keeping each replaced file aside until all are
    // in; a step that fails puts every file back. True when every file is in place. files must have name,
    // made and source; the rest is filled in.
    bool replace(std::vector<File>& files);
    // Removes the new files written and not placed (before any journal was written).
    void discard(const std::vector<File>& files);

    // At the program's start, holding the folder's single-instance lock: recover() for the program folder,
    // logged to its UpdApp.log. Nothing is done when no update left anything.
    static void recoverFolder(const QString& folder, const QString& exeName);
    // A line of UpdApp.log in folder (with a trailing "/").
    static void appendToLog(const QString& folder, const QString& text);

    static void setStepHook(StepHook hook);
    // The identity of the entry name of dir ("" when there is none).
    static QString idOf(int dir, const QString& name);

private:
    enum class State { Replacing, Undoing };
    enum class Outcome { Placed, PutBack, Stuck };
    // What reading the journal found: none, one, one that cannot be read now (kept for a later run), or a
    // file read whole that is no journal of an update.
    enum class Found { None, Journal, Unreadable, NotAJournal };
    bool step(const QString& what);
    bool save(State state, const std::vector<File>& files, QString* why);
    Found load(State* state, std::vector<File>* files, QString* why);
    // Places what is not yet in place, or undoes the update when it cannot.
    Outcome finish(std::vector<File>& files);
    // Puts every old file back; Stuck (journal kept) when one could not be and may be later.
    Outcome undo(std::vector<File>& files);
    bool removeJournal();
    // Removes the leftovers of earlier runs, but for the old files undo() kept on purpose.
    void sweep();
    void syncFolder();

    int m_dir;
    QString m_exeName;
    Log m_log;
    QStringList m_kept; // the old files undo() left under their second names
};
