#pragma once

#include <QString>

// Mail of incident changes to their requesters: a message telling the change, with the incident's
// detail report attached as a PDF file, handed to the user's mail program.

// The subject and the body of the message about incident ticketId with the change summary.
QString IncidentMailSubject(long ticketId);
QString IncidentMailBody(long ticketId, const QString& summary);

// Mails the requester about a change of the incident while auto-send is on.
void EmailRequester(long employeeNo, long ticketId, const QString& text, bool autoSend);
// The same message on demand to the user, else the employee, with that number; sends only when forced.
void EmailMessage(long id, long ticketId, const QString& text, bool force);
// Writes the incident's detail report to the automatic PDF file and mails it with the message.
// 0, or -1 when no report was produced for it or the message could not be handed over.
int EmailIncidentReport(const QString& address, const QString& subject, const QString& body, int autoPdf);
