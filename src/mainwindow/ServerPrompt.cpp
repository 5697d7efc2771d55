/*
 * Builds the confirmation text shown before a server installation, together with the window option
 * to preset. Whether a network directory is known decides both the middle paragraph and the
 * option; the opening note and the closing question are the same in both cases.
 */
#include "mainwindow/ServerPrompt.h"

ServerPrompt ServerPrompt::compose(const QString& appTitle, const QString& networkDir)
{
    ServerPrompt p;
    p.message = "NOTE:  Before updating the server installation, you must first install "
                "the most current version of the " +
                appTitle + " on this machine.\n\n";
    // A known directory means an existing shared installation to update, so the option is 1. An
    // empty one means a new installation and option 0, with a request to get the shared
    // directory's location first.
    if (!networkDir.isEmpty()) {
        p.message +=
            "The Network Database located at '" + networkDir + "' will be updated in this process.\n\n";
        p.option = 1;
    } else {
        p.message +=
            "This appears to be a new installation, please ensure that your Information Services (IS) "
            "department has already established a unique shared directory for this application.  "
            "You will need this Uniform Naming Convention (UNC) location that your IS Department "
            "provides.\n\n";
        p.option = 0;
    }
    p.message += "Do you wish to contine with the Server Installation process.";
    return p;
}
