/*
 * Keeps one mail-session flag, gblnMailSignedOn, and hands messages to the platform mail service
 * only while it is set. MAPISignOn sets the flag after a successful sign-on. SendSessionMail
 * checks the address and the texts before sending, and clears the flag when the mail program does
 * not take the message. SendSupportEMail combines the two for the configured support address,
 * falling back to a box that shows that address.
 */
#include "framework/modSendEMail.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "data/modOpenControlDB.h"
#include "platform/MailLayer.h"

bool gblnMailSignedOn = false;

QString MailLogText(QString text)
{
    // A line break in a stored address must not forge a line of the log.
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u'?';
    return text;
}

void modSendEMail::reset()
{
    gblnMailSignedOn = false;
}
MARVOLAN_REGISTER_RESET(modSendEMail::reset);

bool MAPISignOn()
{
    // An open session returns false without signing on again, so true means only that a sign-on
    // happened in this call.
    if (gblnMailSignedOn)
        return false;
    if (!services().mail || !services().mail->signOn()) {
        WriteLog("MAPISignOn: no mail program can be started");
        msgService().msgBox("Canceled Login", Mb::OKOnly, QString());
        return false;
    }
    gblnMailSignedOn = true;
    return true;
}

bool MAPISignOn2()
{
    return MAPISignOn();
}

void MAPISignOff()
{
    gblnMailSignedOn = false;
}

MailSent SendSessionMail(const MailMessage& message)
{
    if (!gblnMailSignedOn)
        return MailSent::NoSession;
    if (!MailAddressAcceptable(message.address)) {
        WriteLog("Mail: the address \"" + MailLogText(message.address) +
                 "\" is missing or not one plain address; nothing sent");
        return MailSent::Refused;
    }
    if (!MailTextAcceptable(message.subject, false) || !MailTextAcceptable(message.body, true)) {
        WriteLog("Mail: the subject or the text holds characters a mail cannot carry; nothing sent");
        return MailSent::Refused;
    }
    // Busy feedback is turned off before the mail program takes over.
    services().feedback->setBusy(false);
    if (!services().mail->send(message)) {
        WriteLog("Mail: the mail program could not be started; nothing sent");
        // Clearing the flag makes the next mail sign on afresh.
        gblnMailSignedOn = false;
        return MailSent::NotStarted;
    }
    return MailSent::Sent;
}

int SendSupportEMail(const QString& subject, const QString& text, const QString& attachment)
{
    if (gstrTechSupportEMail.isEmpty())
        return -1;
    services().feedback->setBusy(true);
    // gintAnswer records whether this call opened the session.
    gintAnswer = MAPISignOn() ? -1 : 0;
    MailMessage message;
    message.address = gstrTechSupportEMail;
    message.subject =
        subject.isEmpty() ? "Technical Support Inquiry: " + gstrEXEName : subject + " - " + gstrEXEName;
    message.body = text;
    message.attachment = attachment;
    // If sign-on failed, the flag is still false and SendSessionMail returns NoSession, so the
    // user is shown the support address instead.
    if (SendSessionMail(message) == MailSent::Sent)
        return 0;
    services().feedback->setBusy(false);
    gstrMessage = "To Contact Technical Support, please send an email message to " + gstrTechSupportEMail;
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    return -1;
}
