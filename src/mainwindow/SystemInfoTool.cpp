/*
 * Finds and starts a desktop system-information program. find tries the candidates in their listed
 * order and returns the first one QStandardPaths can resolve. StartSysInfo launches that program
 * through the process service; when no program is found, or the start fails, it shows a notice and
 * keeps the answer in gintAnswer.
 */
#include "mainwindow/SystemInfoTool.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QStandardPaths>

QStringList SystemInfoTool::candidates()
{
    return {"hardinfo2",           "hardinfo",         "kinfocenter", "gnome-system-monitor",
            "mate-system-monitor", "xfce4-taskmanager"};
}

QString SystemInfoTool::find(const QStringList& searchPaths)
{
    // An empty searchPaths makes findExecutable search the system PATH, so the first hit decides
    // the preference.
    for (const QString& name : candidates()) {
        const QString path = QStandardPaths::findExecutable(name, searchPaths);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

void SystemInfoTool::StartSysInfo(const QStringList& searchPaths)
{
    const QString tool = find(searchPaths);
    // A start is tried only with a non-empty path; a false return from start falls through to the
    // same notice as a missing tool.
    if (!tool.isEmpty() && services().processes->start(tool, {}))
        return;
    gstrMessage = "System Information Is Unavailable At This Time";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrAppTitle);
}
