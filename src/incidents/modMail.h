#pragma once

#include <QString>

// Mail of incident changes to their requesters. Not available in this version: each call writes one
// log line saying so and sends nothing.

// Mails the requester about a change of the incident while auto-send is on.
void EmailRequester(long employeeNo, long ticketId, const QString& text, bool autoSend);
// The same message on demand; sends only when forced.
void EmailMessage(long id, long ticketId, const QString& text, bool force);
// Ends the mail session, if one is open.
void MAPISignOff();
