#pragma once

#include "data/ConnectionRoster.h"
#include "data/DbConnection.h"
#include "server/LoggedUsers.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CompactJournal;
class QTimer;

// The upgrade of the shared main database before a server update's files are copied: the database is
// marked "0.0" (every running copy logs off), the server waits until nobody holds it any more, and the
// new version is written. A file database is renamed to a dated backup under the roster's exclusive hold
// and compacted back into its live name; a MariaDB database waits for the process list instead.
class NetworkDatabaseUpgrade : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void(const QString&)> status; // status bar and session log
        // The connected-users window, modal, on the look at who holds the live database.
        std::function<void(std::function<LoggedUsers::Result()>)> showConnectedUsers;
        std::function<QString()> serverDirectory; // the window's server directory box
    };

    explicit NetworkDatabaseUpgrade(Hooks hooks, QObject* parent = nullptr);
    ~NetworkDatabaseUpgrade() override;

    // Runs the upgrade; gintAnswer is 0 when the database carries strNewVersion, -1 when the upgrade was
    // refused before anything changed. Cancel and unexpected errors end the program, with the version the
    // database had before put back. Connections of this process never count as users of the database.
    void UpdateNetworkDatabase(const QString& strNewVersion);

    // The first free backup name of the day in dir: two capitals of the program's name (X for each
    // missing), the date, "", "A" ... "Z", ".MDB". An existing name is matched whatever its letter case.
    // Throws AppError once all 27 names of the day are taken.
    static QString backupName(const QString& exeName, const QDate& day, const QString& dir);

    // The rename tick: retries with the operator's help until the database is free.
    void Timer1_Timer();
    QTimer* Timer1() const { return m_timer; }

    QString mstrNetworkDB;
    QString mstrBackupName;
    bool mblnBackupReady = false;

    // Pause before the first attempt (tests shorten it).
    static void setTickInterval(int ms);
    // For tests: called as a file database's upgrade passes each step ("journal", "marked", "renamed",
    // "compacted", "versioned").
    static void setStepHook(std::function<void(const QString&)> hook);

signals:
    void tickEnded();

private:
    bool tryRelease(QString* error);
    void markVersion(const QString& version);
    QString storedVersion();
    // Writes back the version read before the mark (after a cancel or a failure); errors go to the log.
    // The journal goes once that version is back.
    void restoreVersion();
    // The run is over: its journal goes (a failure is logged; the next start undoes the run then).
    void endJournal();
    void closeServerConnection();
    void compact();
    void status(const QString& text);

    Hooks m_hooks;
    QTimer* m_timer = nullptr;
    bool m_server = false;
    DbConnectionPtr m_serverConnection;
    std::unique_ptr<ConnectionRoster> m_hold;
    std::unique_ptr<CompactJournal> m_journal;
    bool m_cancelled = false;
    bool m_marked = false;
    QString m_previousVersion;
    std::optional<AppError> m_tickError;
};
