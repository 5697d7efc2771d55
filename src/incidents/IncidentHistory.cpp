#include "incidents/IncidentHistory.h"

#include "incidents/IncidentText.h"

namespace IncidentHistory {

QStringList entries(bool isNew, bool statusChanged, const QString& statusText, const QString& comment)
{
    QStringList out;
    if (isNew)
        out << kNewIncident;
    else if (statusChanged)
        out << "STATUS Change: " + statusText;
    if (!comment.trimmed().isEmpty())
        out << IncidentText::flattenText(comment) + " - Comment Added";
    return out;
}

QString changeSummary(const QString& statusText, const QString& lastEntry)
{
    return "Current Status: " + statusText + "\r\n\r\n" + lastEntry;
}

int rowHeightTwips(const QString& notes)
{
    return static_cast<int>(notes.size() / 100 + 1) * 220;
}

QString countLabel(int count)
{
    return "Total Number of History Logs: " + QString::number(count);
}

} // namespace IncidentHistory
