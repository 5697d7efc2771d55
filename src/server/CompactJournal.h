#pragma once

#include <QString>

#include <functional>
#include <memory>

// What a database upgrade of a file database is about to do, written down beside the database before it
// marks the database for maintenance and renames it to its dated backup: the database's name, the backup's
// name, the version to write back and the database file's identity. The upgrade holds a lock on the journal
// while it runs and removes it once the new version is written; a run cut short (a crash, a power cut) leaves
// it unlocked. The next start of any copy, or the next upgrade, then undoes that run: the database back
// under its name, the compact's private folders removed through their handles, the version written back in
// place of the maintenance mark.
class CompactJournal
{
public:
    struct Entry
    {
        QString backup;  // the dated backup's name in the folder
        QString version; // the version the database had before the mark
    };
    using Log = std::function<void(const QString&)>;

    ~CompactJournal();
    CompactJournal(const CompactJournal&) = delete;
    CompactJournal& operator=(const CompactJournal&) = delete;

    // The journal's name beside a database of this name.
    static QString fileName(const QString& databaseName);

    // Writes the journal beside the database file (through the folder's handle, on disk before this returns)
    // and holds it. Null and why when it could not be written.
    static std::unique_ptr<CompactJournal> begin(const QString& databaseFile, const Entry& entry,
                                                 QString* why);
    // The run is over (its version written, or the old one written back): the journal is removed. False
    // (and why) when it stays; the next start then undoes the run.
    bool finish(QString* why);

    enum class Outcome {
        Nothing, // no journal, or one a running upgrade holds
        Undone,  // a cut run was undone; told is what was done
        Stuck,   // a journal that could not be acted on (told says why); it stays
    };
    // Undoes a run that was cut short beside databaseFile; told gets what was done or why it was not.
    static Outcome recover(const QString& databaseFile, QString* told, const Log& log = {});
    // At a start, before the main database is opened: recover() for the file database of the stored
    // connection, logged and told to the user.
    static void recoverAtStart();

private:
    CompactJournal() = default;
    int m_dir = -1;
    int m_fd = -1;
    QString m_name;
};
