#include "startup/Module1.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/DateText.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "platform/SingleInstance.h"
#include "server/CarriedCompanions.h"
#include "server/UpdateJournal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <memory>

namespace {
std::unique_ptr<SingleInstance> s_instance;
// The built-in default of the database password setting.
const char* const kDefaultDBPassword = "";
} // namespace

SingleInstance* RunningInstance()
{
    return s_instance.get();
}

void SetAppGlobals()
{
    SetAppGlobalsFor(QCoreApplication::applicationFilePath());
}

void SetAppGlobalsFor(const QString& exeFilePath)
{
    const QFileInfo exe(exeFilePath);
    // Each step stands alone: one that fails leaves its global empty and the next one runs.
    QString dir = exe.absolutePath();
    if (!dir.isEmpty() && !dir.endsWith('/'))
        dir += '/';
    gstrAppPath = dir;
    gstrVersion = VersionText(MARVOLAN_VERSION_MAJOR, MARVOLAN_VERSION_MINOR, MARVOLAN_VERSION_PATCH);
    gstrEXEName = exe.completeBaseName();
    gstrAppTitle = QStringLiteral(MARVOLAN_TITLE);
    gstrExeDate = exe.exists() ? DateText::toDisplay(exe.lastModified().date()) : QString();

    // A control database that will not open may be held by a running copy: that one comes to the front.
    modOpenControlDB::hooks().activatePrevInstance = ActivatePrevInstance;
    s_instance = std::make_unique<SingleInstance>(gstrAppPath);
    if (!s_instance->claim())
        ActivatePrevInstance();
    // Holding the folder's lock, no updater works in it: an update it left unfinished is finished or undone,
    // and what an earlier updater copied in beside this copy's databases is moved aside before they open.
    if (s_instance->isClaimed()) {
        UpdateJournal::recoverFolder(gstrAppPath, gstrEXEName);
        CarriedCompanions::moveAside(gstrAppPath);
    }

    SetHelpFile();
}

QString VersionText(int major, int minor, int revision)
{
    return QString("%1.%2.%3").arg(major).arg(minor, 2, 10, QChar('0')).arg(revision, 4, 10, QChar('0'));
}

void ActivatePrevInstance()
{
    // Holding the lock ourselves, no other copy of this program directory runs (and the socket is ours).
    if (s_instance && s_instance->isClaimed())
        return;
    SingleInstance other(gstrAppPath);
    const SingleInstance::Activation found = other.activateRunningCopy();
    if (found == SingleInstance::Activation::NoCopy)
        return; // no copy listens: this one goes on starting
    // Ending without a word would leave the user with a program that never starts.
    if (found == SingleInstance::Activation::NoAnswer)
        msgService().msgBox(
            gstrEXEName + " in " + gstrAppPath +
                " is held by another process that does not answer: the updater (UpdApp.exe) may still be "
                "replacing the program's files, or a copy has stopped responding.\n\nWait a moment and "
                "start " +
                gstrEXEName + " again. If this message comes back, end that process (UpdApp.exe or " +
                gstrEXEName + ") and start again.",
            Mb::OKOnly | Mb::Exclamation, gstrAppTitle);
    // Ends before the log or any database is touched.
    services().terminator->end(ExitCause::SecondCopy);
}

void SetFieldColours()
{
    glngLockedColor = 0xE6D8C1;
    glngEditColor = 0xFFFFFF;
    glngHighlightColor = 0xC0FFFF;
}

QString DBPasswordSetting()
{
    return GetSetting(gstrEXEName, "Database", "DBPassword", QString::fromLatin1(kDefaultDBPassword));
}

void Module1::reset()
{
    s_instance.reset();
}

MARVOLAN_REGISTER_RESET(Module1::reset)
