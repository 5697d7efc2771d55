#pragma once

#include "common/Services.h"

#include <QString>

// The mail session and the technical-support inquiry. The first mail of a session signs on (finds the
// user's mail program); later mails reuse the session until the incident window signs off.

extern bool gblnMailSignedOn;

namespace modSendEMail {
void reset();
}

// The text as a log line may show it: control characters become "?".
QString MailLogText(QString text);

// Signs on unless a session is open: true when it signed on now. A mail program that cannot be used
// shows "Canceled Login" and leaves the session closed.
bool MAPISignOn();
bool MAPISignOn2();
// Closes the session, if one is open.
void MAPISignOff();
// What became of a message handed to the session.
enum class MailSent { Sent, NoSession, Refused, NotStarted };
// Hands a composed message to the mail program of the open session. Refused: an empty address or a text
// that cannot go into a mail as it stands (logged). NotStarted: the mail program did not take it; the
// session is closed, as after a failed sign-on.
MailSent SendSessionMail(const MailMessage& message);
// A message to the configured support address; 0, or -1 when none is set or the send failed.
int SendSupportEMail(const QString& subject, const QString& text, const QString& attachment);
