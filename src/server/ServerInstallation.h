#pragma once

#include "server/NetworkDatabaseUpgrade.h"
#include "server/SetupMediaCopy.h"

#include <QString>
#include <functional>

// The two server installation runs of the server window: a new installation into an empty server
// directory, and the update of an existing one to this program's version. Each leaves its result in
// gintAnswer: 0 done, -1 failed (the run showed why), -2 declined or refused by the version
// check, 6 the operator gave up at a disk prompt.
class ServerInstallation
{
public:
    struct Hooks
    {
        std::function<void(const QString&)> status;
        std::function<void()> focusServerDirectory;
        std::function<void()> runStarted; // the window locks Save, Return and its close box
        std::function<void(std::function<LoggedUsers::Result()>)> showConnectedUsers;
    };

    explicit ServerInstallation(Hooks hooks);

    // The medium's listing, shown by the window and copied by the runs.
    SetupMediaCopy& media() { return m_media; }

    // The server directory as typed in the window (checked by it: an existing absolute folder).
    void setServerDirectory(const QString& dir) { m_serverDirectory = dir; }

    int rtnNewInstallation();
    int rtnUpdateInstallation();

    // Slot 0 the server's program file, slot 1 ours: version text and number.
    QString mastrVersion[2];
    qint32 malngVersion[2] = {0, 0};

private:
    bool serverHoldsFiles() const;
    // Names the first link where a folder of the installation goes (Setup and the medium's folders below
    // it); false when there is none.
    bool refuseLinkedFolders();
    void readVersion(const QString& programFile, int slot);
    int finish(int result);
    void showFinalBox(const QString& text);

    Hooks m_hooks;
    SetupMediaCopy m_media;
    QString m_serverDirectory;
};
