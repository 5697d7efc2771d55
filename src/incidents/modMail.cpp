#include "incidents/modMail.h"

#include "common/CommonRoutines.h"

void EmailRequester(long employeeNo, long ticketId, const QString& /*text*/, bool autoSend)
{
    if (!autoSend)
        return;
    WriteLog(QString("EmailRequester: incident mail is not available; nothing sent to requester %1 "
                     "for incident %2")
                 .arg(employeeNo)
                 .arg(ticketId));
}

void EmailMessage(long id, long ticketId, const QString& /*text*/, bool force)
{
    if (!force)
        return;
    WriteLog(QString("EmailMessage: incident mail is not available; nothing sent to %1 for incident %2")
                 .arg(id)
                 .arg(ticketId));
}

void MAPISignOff()
{
    // No mail session is ever opened in this version.
}
