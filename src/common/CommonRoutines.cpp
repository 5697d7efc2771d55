#include "common/CommonRoutines.h"

#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "startup/Module1.h"

#include <QFile>
#include <cstdlib>
#include <QTextStream>

QString gstrMsgTitle;
QString gstrMessage;
int gintAnswer = 0;

// Minimal log until the full session log lands.
void WriteLog(const QString& text)
{
    QFile f(gstrAppPath + gstrEXEName + ".log");
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QTextStream(&f) << text << ": " << clockService().now().toString("HH:mm:ss") << "\n";
}

void ReportUnexpectedError(const QString& location, const AppError& error)
{
    const QString msg = "Unexpected Error in " + location + "\nError: " + QString::number(error.number) + " " +
                        error.text;
    WriteLog(msg);
    msgService().msgBox(msg, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
    services().terminator->end(ExitCause::UnexpectedError);
    std::abort(); // the terminator never returns
}

void ReportUnexpectedError(const QString& location, const std::exception& error)
{
    ReportUnexpectedError(location, AppError(ErrNo::Generic, QString::fromUtf8(error.what())));
}

void CloseAll() {}

void CommonRoutines::reset()
{
    gstrMsgTitle.clear();
    gstrMessage.clear();
    gintAnswer = 0;
}

MARVOLAN_REGISTER_RESET(CommonRoutines::reset)
