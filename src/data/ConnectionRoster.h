#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

class DatabaseFolder;

// The connected-users roster of a file database: a file beside the database (same name, ".ldb") made of
// 64-byte entries (machine name, user name; 32 bytes each, NUL padded). Each copy that opens the database
// takes a free entry and holds a shared open-file-description lock on it until it closes; a stale entry
// (its copy ended) carries no lock and is reused. A gate range past the entries is held shared by every
// copy; the database upgrade takes it exclusively, which succeeds only when no copy is connected and
// keeps every copy out while held. On Linux a rename of an open file succeeds, so the lock, not the
// rename, says whether the database is free.
//
// A machine is known by its identity (the kernel's boot id: copies that share it share the kernel that
// keeps the write-ahead log's index, and two machines never do, cloned or not), kept in the room a name
// leaves in its field after the name's NUL: an older copy reads the names up to the NUL and never sees
// it. An entry without one (an older copy's, or a name too long to leave room) is another machine.
//
// On a file system whose locks may not reach every copy (FUSE, unknown types) a copy cannot tell a held
// entry from a free one: it takes only an entry nobody ever wrote, or one past the end, and blanks its
// entry when it leaves. Its entry carries no identity.
class ConnectionRoster
{
public:
    static constexpr int EntrySize = 64;
    static constexpr int NameSize = 32;
    static constexpr int MaxEntries = 255;

    // Bytes of a machine's identity in its entry.
    static constexpr int MachineIdSize = 16;

    struct Entry
    {
        QString machine;
        QString user;
        QByteArray machineId; // empty: not given (an older copy's entry)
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

    // The roster's name beside a database file of this name.
    static QString rosterName(const QString& databaseName);

    // Takes this copy's entry in the roster beside the database file as it was opened (through its
    // folder's handle, never by a path looked up again). result tells why nothing was returned; error
    // names the roster when it cannot be used (a link, a pipe, a file with other names, one this account
    // cannot write). machineId: this machine's identity (thisMachineId), or empty.
    static std::unique_ptr<ConnectionRoster> join(const DatabaseFolder& folder, const QString& machine,
                                                  const QString& user, const QByteArray& machineId,
                                                  Result* result = nullptr, QString* error = nullptr);
    // The same for the database file at a path, its links resolved now.
    static std::unique_ptr<ConnectionRoster> join(const QString& databaseFile, const QString& machine,
                                                  const QString& user, Result* result = nullptr,
                                                  QString* error = nullptr, const QByteArray& machineId = {});
    // Takes the exclusive hold (database upgrade); null while any copy is connected.
    static std::unique_ptr<ConnectionRoster> takeExclusive(const QString& databaseFile);
    // True while another holder has the database exclusively.
    static bool heldExclusively(const QString& databaseFile);
    // The entries of the connected copies, in entry order. A missing roster has none; a roster that
    // cannot be read sets error (errno and its text) when given.
    static QList<Entry> readEntries(const QString& databaseFile, int* errorCode = nullptr,
                                    QString* error = nullptr);
    static QList<Entry> readEntries(const DatabaseFolder& folder, int* errorCode = nullptr,
                                    QString* error = nullptr);

    // This machine's identity: the boot id's 16 bytes; empty when it cannot be read.
    static QByteArray thisMachineId();
    // True when an entry is a copy on this machine, known by its identity: the names are not compared.
    static bool sameMachine(const Entry& entry, const QByteArray& thisMachineId);

    // This copy's entry number (-1 for an exclusive hold).
    int entryIndex() const { return m_index; }
    // Gives the entry up (also done by the destructor).
    void release();

private:
    ConnectionRoster() = default;
    // Takes an entry of the roster open as fd (-1: refused, for the reason given).
    static std::unique_ptr<ConnectionRoster> takeEntry(int fd, const QString& refused, bool blind,
                                                       const QString& shown, const QString& machine,
                                                       const QString& user, const QByteArray& machineId,
                                                       Result* result, QString* error);
    int m_fd = -1;
    int m_index = -1;
    bool m_blank = false; // locks not trusted: the entry is blanked when given up
    QByteArray m_entry;
};
