#pragma once

#include <QString>

// The question asked before a server installation.
struct ServerPrompt
{
    QString message; // the whole question
    int option = 0;  // server window option to preset: 0 new installation, 1 update server program

    // networkDir: the network directory of the shared installation (empty for a new installation).
    static ServerPrompt compose(const QString& appTitle, const QString& networkDir);
};
