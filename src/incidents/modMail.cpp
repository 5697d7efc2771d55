#include "incidents/modMail.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modSendEMail.h"
#include "platform/MailLayer.h"
#include "reports/modReports.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

// A number as the messages write it: a blank before one that is not negative.
QString signedNumber(long n)
{
    return n >= 0 ? QStringLiteral(" ") + QString::number(n) : QString::number(n);
}

// The stored address, or nothing. A query naming a column the database lacks ends the mail silently.
QString storedAddress(const QString& jetSql, long number)
{
    const QVariant v = gcnDatabase->scalar(jetSql, {qlonglong(number)});
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

// A stored address goes to the mail program only when it is one plain address; anything else is logged and
// sends nothing, as when there is no address.
bool usableAddress(const QString& address)
{
    if (address.isEmpty())
        return false;
    if (MailAddressAcceptable(address))
        return true;
    WriteLog("EmailMessage: the stored address \"" + MailLogText(address) +
             "\" is not one plain address; no mail was sent");
    return false;
}

template <typename Fn> void trapMailErrors(Fn fn)
{
    try {
        fn();
    } catch (const AppError& e) {
        if (e.number == ErrNo::NoSuchColumn)
            return;
        ReportUnexpectedError("frmMarvolan:EmailMessage", e);
    }
}

} // namespace

QString IncidentMailSubject(long ticketId)
{
    return "Status update for Incident number:" + signedNumber(ticketId);
}

QString IncidentMailBody(long ticketId, const QString& summary)
{
    return "The Incident that you reported (Incident#" + signedNumber(ticketId) + ") has been updated.\r\n" +
           "You will continue to get updates on this Incident until it is Closed.\r\n" +
           "A Incident Detail Report for the problem is attached as a .PDF File.\r\n" +
           "A summary of the change follows:\r\n\r\n" + summary;
}

void EmailRequester(long employeeNo, long ticketId, const QString& text, bool autoSend)
{
    if (!autoSend)
        return;
    trapMailErrors([&] {
        const QString address =
            storedAddress("SELECT EMail FROM Employees WHERE EmployeeNo=? AND EMail IS NOT NULL", employeeNo);
        if (!usableAddress(address))
            return;
        gintAnswer =
            EmailIncidentReport(address, IncidentMailSubject(ticketId), IncidentMailBody(ticketId, text), -1);
    });
}

void EmailMessage(long id, long ticketId, const QString& text, bool force)
{
    if (!force)
        return;
    trapMailErrors([&] {
        QString address = storedAddress("SELECT EMail FROM UserNames WHERE ID=? AND EMail IS NOT NULL", id);
        if (address.isEmpty())
            address =
                storedAddress("SELECT EMail FROM Employees WHERE EmployeeNo=? AND EMail IS NOT NULL", id);
        if (!usableAddress(address))
            return;
        gintAnswer =
            EmailIncidentReport(address, IncidentMailSubject(ticketId), IncidentMailBody(ticketId, text), -1);
    });
}

int EmailIncidentReport(const QString& address, const QString& subject, const QString& body, int autoPdf)
{
    services().pauser->sleep(500);
    gintReportOutput = 4;
    // The report is written straight into a folder of this mail in the user's private folder: the mail
    // program may read it only when the user sends, a later mail's report never replaces it, and no other
    // account sharing the program folder reads or swaps it.
    QString why;
    const QString folder = NewPrivateMailFolder(&why);
    if (folder.isEmpty()) {
        WriteLog("EmailIncidentReport: the report cannot be attached (" + why + "), so no mail was sent to " +
                 address);
        // The user expects a mail: a refusal seen only in the log would pass for one sent.
        msgService().msgBox("No mail was sent to " + address + ": the incident report cannot be attached (" +
                                why + ").",
                            Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
        return -1;
    }
    const QString attachment = folder + "/" + gstrEXEName + ".pdf";
    bool produced = false;
    {
        modReports::setAutomaticPdfPath(attachment);
        const auto restore = qScopeGuard([] { modReports::setAutomaticPdfPath({}); });
        // Only a report written for this mail just now goes out.
        produced = PrintReports(1, "Incident Detail", autoPdf) && QFileInfo(attachment).isFile();
    }
    if (!produced) {
        QDir(folder).removeRecursively();
        WriteLog("EmailIncidentReport: no incident report was produced, so no mail was sent to " + address);
        return -1;
    }
    services().feedback->setBusy(true);
    gintAnswer = MAPISignOn2() ? -1 : 0;
    MailMessage message;
    message.address = address;
    message.subject = subject;
    message.body = body;
    message.attachment = attachment;
    const MailSent sent = SendSessionMail(message);
    services().feedback->setBusy(false);
    if (sent == MailSent::NotStarted)
        msgService().msgBox("Canceled Login", Mb::OKOnly, QString());
    return sent == MailSent::Sent ? 0 : -1;
}
