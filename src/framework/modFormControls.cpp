#include "framework/modFormControls.h"

#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"

#include <QLocale>

namespace {
std::function<void(const QString&)> s_statusSink;
}

QSize FormChrome::sizeForCode(int sizeCode)
{
    switch (sizeCode) {
    case 1:
        return {9630, 7260};
    case 2:
        return {12030, 9060};
    case 3:
        return {15390, 11580};
    default:
        return {};
    }
}

QString FormChrome::foldStatusText(const QString& text)
{
    QString t = text;
    t.replace("\r\n", " ");
    t.replace('\n', ' ');
    t.replace('\r', ' ');
    t.replace("  ", " ");
    return t;
}

QString FormChrome::recordPositionText(long position, long count)
{
    if (count < 1)
        return QStringLiteral("Dataset is Empty");
    const QLocale c = QLocale::c();
    return "Record " + c.toString(static_cast<qlonglong>(position)) + " of " +
           c.toString(static_cast<qlonglong>(count));
}

QList<int> FormChrome::statusPanelWidths(int windowWidthTwips)
{
    return {windowWidthTwips - 3390, 530, 570, 1000, 880};
}

void SetActiveStatusSink(std::function<void(const QString&)> sink)
{
    s_statusSink = std::move(sink);
}

void ShowActiveStatus(const QString& text)
{
    if (s_statusSink)
        s_statusSink(text);
    else
        WriteLog(FormChrome::foldStatusText(text));
}

void MenuNotAvailable()
{
    services().feedback->beep();
    msgService().msgBox("This menu selection is not currently available", Mb::OKOnly | Mb::Information,
                        gstrMsgTitle);
}

void modFormControls::reset()
{
    s_statusSink = nullptr;
}

MARVOLAN_REGISTER_RESET(modFormControls::reset)
