#include "server/modUpdates.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "common/modShellUtl.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "framework/modHelpDocs.h"
#include "server/InternetTransfer.h"
#include "server/UpdateArchive.h"
#include "server/UpdateSignature.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

namespace {

const char* const kDownloads[] = {"Update.exe", "PKUNZIP.EXE", "ReadMe.txt", "Update.zip", "version.txt"};
constexpr int kDownloadCount = 5;

void setBusy(bool busy)
{
    services().feedback->setBusy(busy);
}

void setAutoCaption(QAction* item, bool on)
{
    if (item)
        item->setText(QString(on ? "&Disable" : "&Enable") + " Automatic Updates");
}

// A version record ending in a line break would otherwise carry it in its last field.
QString withoutLineEnds(const QString& field)
{
    qsizetype start = 0, end = field.size();
    auto isLineEnd = [](QChar c) { return c == '\r' || c == '\n'; };
    while (start < end && isLineEnd(field[start]))
        ++start;
    while (end > start && isLineEnd(field[end - 1]))
        --end;
    return field.mid(start, end - start);
}

// The site's version record, fields numbered from 1; a missing field is empty.
struct VersionRecord
{
    explicit VersionRecord(const QString& answer) : count(CountFields(answer, "\t"))
    {
        SplitFields(answer, fields, count, '\t');
    }
    QString field(int i) const { return withoutLineEnds(fields.value(i)); }
    int count;
    QStringList fields;
};

// Folders are left alone; a link goes, never what it points to.
void emptyUpdatesFolder(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : entries) {
        if (f.isSymLink() || f.isFile())
            QFile::remove(f.absoluteFilePath()); // a file that stays is caught by the download's own check
    }
}

// Fetches <file>.sig and checks file against it; false (logged) when it does not check out.
bool signatureChecksOut(const QString& folder, const QString& file, const QByteArray& key)
{
    const QString name = QFileInfo(file).fileName();
    QString why;
    if (InternetGetFile(folder + name + ".sig", file + ".sig", true) &&
        UpdateSignature::verify(file, file + ".sig", key, &why))
        return true;
    if (why.isEmpty())
        why = "no signature";
    WriteLog("Update not run: " + name + ": " + why);
    return false;
}

// The downloaded update, checked and ready to run; "" (logged) when the manual path must serve.
QString fetchUpdate(const QString& folder)
{
    const QByteArray key = UpdateSignature::publicKey();
    if (key.isEmpty()) {
        WriteLog("Update not run: no public key for updates is set");
        return {};
    }
    const QString updates = modUpdates::updatesFolder();
    emptyUpdatesFolder(updates);
    for (int i = 0; i < kDownloadCount; ++i) {
        const QString name = QString::fromLatin1(kDownloads[i]);
        if (!InternetGetFile(folder + name, updates + name, true)) {
            if (i == 0)
                continue;
            gstrMessage = QString("An error occured while downloading the application update files.") + "\n" +
                          "Please try the Update Process again.  If the problem persists, " +
                          "Please contact Technical Support.";
            WriteLog(gstrMessage + " " + QString::number(i));
            return {};
        }
        ShowActiveStatus(QString("File Download %1 of %2 Completed").arg(i + 1).arg(kDownloadCount));
        if (i == 1) {
            // The unpacker is never run; its size is the site's check that the set is complete.
            if (QFileInfo(updates + name).size() != modUpdates::UnpackerSize) {
                WriteLog("File Download Corrupt for PKUNZIP.EXE: Standard Process used");
                return {};
            }
            if (QFileInfo(updates + "Update.exe").isFile())
                break;
        }
    }
    const QString exe = updates + "Update.exe";
    if (QFileInfo(exe).isFile())
        return signatureChecksOut(folder, exe, key) ? exe : QString();
    const QString zip = updates + "Update.zip";
    if (!signatureChecksOut(folder, zip, key))
        return {};
    QString why;
    if (!UpdateArchive::extract(zip, updates, &why)) {
        WriteLog("Update not run: Update.zip: " + why);
        return {};
    }
    const QString program = updates + "U" + gstrEXEName + ".exe";
    if (!QFileInfo(program).isFile() || QFileInfo(program).isSymLink()) {
        WriteLog("Update not run: Update.zip holds no " + QFileInfo(program).fileName());
        return {};
    }
    return program;
}

// Returns only when the update could not be started and the manual path is to follow.
void automaticPath(const QString& folder)
{
    const QString program = fetchUpdate(folder);
    if (program.isEmpty())
        return;
    // Downloads arrive without the execute bit.
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ReadOwner);
    WriteLog("Calling '" + program);
    if (ShellAndWait(program, {}, WindowStyle::NormalFocus, 1) == 0)
        return;
    services().terminator->end(ExitCause::UpdateHandOff);
}

void manualPath(const QString& folder, const VersionRecord& record)
{
    if (record.count >= 3) {
        const InternetTransfer::Result r = InternetTransfer::get(folder + record.field(3));
        QString text = r.ok ? QString::fromUtf8(r.body) : QString();
        if (!text.isEmpty()) {
            WriteLog("Upgrade instructions displayed");
            text +=
                "We suggest using the following download directory: " + modUpdates::updatesFolder() + "\n";
            gstrMessage = text;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        }
    }
    const QString link = folder + record.field(2);
    WriteLog("File download initiated: " + link);
    gintAnswer = OpenDownloadLink(link);
}

void offerNewVersion(const QString& folder, const VersionRecord& record)
{
    const QString latest = record.field(1);
    // Versions compare as numbers: as text, 10.00.0000 would not be newer than 9.00.0000.
    if (VersionToNumber(latest) <= VersionToNumber(gstrVersion))
        return;
    setBusy(false);
    WriteLog("A new version is available: " + latest);
    gstrMessage = "A new version (V" + latest + ") " + " of the " + gstrAppTitle + " has been released." +
                  "\n\n" + "This program version is V" + gstrVersion + "." + "\n\n" +
                  "Would you like to download an update for this application now?";
    gintAnswer =
        msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question | Mb::DefaultButton1, gstrMsgTitle);
    if (gintAnswer == Mb::No) {
        WriteLog("Application Update offer declined");
        return;
    }
    setBusy(true);
    if (record.count >= 4)
        InternetTransfer::get(folder + record.field(4)); // the site counts the visit; the page is not used
    const QString automatic = record.count >= 7 ? record.field(7) : QString();
    if (!automatic.isEmpty() && QFileInfo::exists(gstrAppPath + gstrEXEName + "DB.mdb"))
        automaticPath(folder);
    manualPath(folder, record);
}

} // namespace

QString modUpdates::versionCode(const QString& versionText)
{
    const QString& t = versionText;
    if (t.size() == 9)
        return "0" + t.left(1) + t.mid(2, 2) + t.right(2);
    return t.left(2) + t.mid(3, 2) + t.right(2);
}

QString modUpdates::siteAddress()
{
    QString site = gstrWebsite2.trimmed();
    while (site.endsWith('/'))
        site.chop(1);
    return site;
}

QString modUpdates::siteFolder()
{
    return siteAddress() + "/" + gstrEXEName.toUpper() + "/";
}

QString modUpdates::requestPage()
{
    return siteAddress() + "/cgi/updates.pl" +
           "?product=" + QString::fromLatin1(QUrl::toPercentEncoding(gudtINI.ProductFamily)) + "-" +
           versionCode(gstrVersion) + "-U";
}

QString modUpdates::updatesFolder()
{
    return gstrAppPath + "Updates/";
}

int CountFields(const QString& text, const QString& delim)
{
    if (delim.isEmpty())
        return 1;
    int count = 1;
    for (qsizetype at = text.indexOf(delim, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(delim, at + 1, Qt::CaseInsensitive))
        ++count;
    return count;
}

bool InternetGetFile(const QString& url, const QString& local, bool deleteFirst)
{
    try {
        gstrMessage = "Downloading Program Updates...";
        ShowActiveStatus(gstrMessage);
        WriteLog(gstrMessage + url);
        auto present = [&local] {
            const QFileInfo f(local);
            return f.exists() || f.isSymLink();
        };
        if (deleteFirst && present())
            QFile::remove(local);
        services().pauser->sleep(100);
        if (present()) {
            WriteLog("modUpdates:InternetGetFile:Unable to delete files");
            return false;
        }
        const InternetTransfer::Result r = InternetTransfer::get(url);
        if (r.notFound)
            WriteLog("modUPdates:InternetGetFile:File not found: " + url);
        if (!r.ok)
            return false;
        // Written whole or not at all: a cut download never leaves half a file under the name.
        QSaveFile out(local);
        if (!out.open(QIODevice::WriteOnly) || out.write(r.body) != r.body.size() || !out.commit())
            return false;
        gstrMessage = "Program Update Download Complete";
        ShowActiveStatus(gstrMessage);
        WriteLog(gstrMessage);
        return true;
    } catch (const std::exception&) {
        // A failed download is only a missing file to the caller.
        return QFileInfo::exists(local);
    }
}

int OpenDownloadLink(const QString& url)
{
    // The shell's convention: above 32 when the address was handed on.
    return services().processes->openUrl(url) ? 33 : 2;
}

void mnuUpdateCheck_Click(int silent)
{
    try {
        setBusy(true);
        ShowActiveStatus("Checking for Program Updates...");
        TestDatabaseStatus();
        WriteLog("Checking for Program Updates");
        gstrMsgTitle = gstrAppTitle + " - Checking for Updates";
        QString answer;
        if (modUpdates::siteAddress().isEmpty()) {
            WriteLog("No update site is set");
        } else {
            OpenLink(modUpdates::requestPage());
            answer = InternetTransfer::openUrl(modUpdates::siteFolder() + "version.txt");
        }
        if (answer.isEmpty()) {
            WriteLog("No Internet Connection");
            gstrMessage =
                QString("There was a problem accessing the internet update web site.") + "\n\n" +
                "Make sure that you have an active internet connection and try again." + "\n\n" +
                "Should the problem persist, please contact Technical Support by going to our web site." +
                "\n";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        } else if (answer.contains("File Not Found", Qt::CaseInsensitive) ||
                   answer.contains("Page Not Found", Qt::CaseInsensitive)) {
            WriteLog("No Updates Available");
            gstrMessage = "There are no program updates available for " + gstrAppTitle + "." + "\n\n" +
                          "Please check back another time";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
        } else {
            offerNewVersion(modUpdates::siteFolder(), VersionRecord(answer));
        }
        ShowActiveStatus(QString());
        setBusy(false);
    } catch (const AppError& e) {
        ReportUnexpectedError("modUpdates:mnuUpdateCheck_Click", e);
    }
}

int rtnCheckAutoUpdates(QAction* mnuAutoUpdate)
{
    try {
        if (gudtINI.Opt3 == 0) {
            setAutoCaption(mnuAutoUpdate, false);
            return 0;
        }
        setAutoCaption(mnuAutoUpdate, true);
        const QDate today = clockService().now().date();
        // A last check never stored makes the check due.
        const QDate last = gudtINI.LastDate.isValid() ? gudtINI.LastDate.date() : QDate(1899, 12, 30);
        if (last.addDays(gudtINI.Interval) <= today) {
            // Stored before the check: a check that ends the program still counts for the day.
            gudtINI.LastDate = QDateTime(today, QTime(0, 0));
            rtnSaveINIData(INISaveGroup::UpdateCheck, 0);
            mnuUpdateCheck_Click(-1);
        }
        return -1;
    } catch (const AppError& e) {
        ReportUnexpectedError("modUpdates:rtnSetAutoUpdates", e);
    }
}

int rtnSetAutoUpdates(QObject* frm, QAction* mnuAutoUpdate)
{
    Q_UNUSED(frm);
    try {
        const QString caption = mnuAutoUpdate ? mnuAutoUpdate->text() : QString();
        const bool on = !(caption.size() > 1 && caption[1] == 'D');
        setAutoCaption(mnuAutoUpdate, on);
        gudtINI.Opt3 = on ? -1 : 0;
        rtnSaveINIData(INISaveGroup::Flag, 3);
        if (on)
            gintAnswer = rtnCheckAutoUpdates(mnuAutoUpdate);
        return on ? -1 : 0;
    } catch (const AppError& e) {
        ReportUnexpectedError("modUpdates:rtnSetAutoUpdates", e);
    }
}
