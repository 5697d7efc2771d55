#pragma once

#include <QList>
#include <QString>
#include <memory>

// The connected-users roster of a file database: a file beside the database (same name, ".ldb") made of
// 64-byte entries (machine name, user name; 32 bytes each, NUL padded). Each copy that opens the database
// takes a free entry and holds a shared open-file-description lock on it until it closes; a stale entry
// (its copy ended) carries no lock and is reused. A gate range past the entries is held shared by every
// copy; the database upgrade takes it exclusively, which succeeds only when no copy is connected and
// keeps every copy out while held. On Linux a rename of an open file succeeds, so the lock, not the
// rename, says whether the database is free.
class ConnectionRoster
{
public:
    static constexpr int EntrySize = 64;
    static constexpr int NameSize = 32;
    static constexpr int MaxEntries = 255;

    struct Entry
    {
        QString machine;
        QString user;
    };

    enum class Result { Taken, HeldExclusively, Failed };

    ~ConnectionRoster();
    ConnectionRoster(const ConnectionRoster&) = delete;
    ConnectionRoster& operator=(const ConnectionRoster&) = delete;

    // The database file as every copy finds it, its links resolved, so that copies that reach it by other
    // names meet in one roster; the name as given while the file is missing.
    static QString realFile(const QString& databaseFile);
    // The roster file of a database file, beside its real file.
    static QString rosterFile(const QString& databaseFile);

    // Takes this copy's entry for the database. result tells why nothing was returned; error names the
    // roster when it cannot be used (a link, a pipe, a file with other names, one this account cannot
    // write).
    static std::unique_ptr<ConnectionRoster> join(const QString& databaseFile, const QString& machine,
                                                  const QString& user, Result* result = nullptr,
                                                  QString* error = nullptr);
    // Takes the exclusive hold (database upgrade); null while any copy is connected.
    static std::unique_ptr<ConnectionRoster> takeExclusive(const QString& databaseFile);
    // True while another holder has the database exclusively.
    static bool heldExclusively(const QString& databaseFile);
    // The entries of the connected copies, in entry order. A missing roster has none; a roster that
    // cannot be read sets error (errno and its text) when given.
    static QList<Entry> readEntries(const QString& databaseFile, int* errorCode = nullptr,
                                    QString* error = nullptr);

    // This copy's entry number (-1 for an exclusive hold).
    int entryIndex() const { return m_index; }
    // Gives the entry up (also done by the destructor).
    void release();

private:
    ConnectionRoster() = default;
    int m_fd = -1;
    int m_index = -1;
};
