#include "server/modUpdates.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/InputHold.h"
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
#include <QStandardPaths>
#include <QUrl>

namespace {

const char* const kDownloads[] = {"Update.exe", "PKUNZIP.EXE", "ReadMe.txt", "Update.zip", "version.txt"};
constexpr int kDownloadCount = 5;
constexpr int kVersionFileAt = 4;
// Past this many lines the instructions are cut: the box is for reading, the site keeps the whole text.
constexpr int kInstructionLines = 200;
constexpr qint64 kMegabyte = 1024 * 1024;

// Set when the user cancels a download of the check; the check then ends without another step.
bool s_cancelled = false;

// The check's title. A window activated while the check runs (the main window, once a box or a download
// window closes) sets the message title of its own: every box of the check is headed with this one.
QString s_checkTitle;
const QString& checkTitle()
{
    gstrMsgTitle = s_checkTitle;
    return s_checkTitle;
}

qint64 megabytesSetting(const QString& key, qint64 fallback)
{
    bool ok = false;
    const qint64 mb = GetSetting(gstrEXEName, "Updates", key).trimmed().toLongLong(&ok);
    return (ok && mb > 0 ? mb : fallback) * kMegabyte;
}

QString kilobytes(qint64 bytes)
{
    return QString::number(bytes / 1024) + " KB";
}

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

// Files and folders go; a link goes as a link, never what it points to.
void emptyUpdatesFolder(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& f : entries) {
        // What stays is caught by the download's and the unpacker's own checks.
        if (f.isDir() && !f.isSymLink())
            QDir(f.absoluteFilePath()).removeRecursively(); // never follows a link inside
        else
            QFile::remove(f.absoluteFilePath());
    }
}

// Fetches <file>.sig and checks file against it; false (logged) when it does not check out.
bool signatureChecksOut(const QString& folder, const QString& file, const QByteArray& key)
{
    const QString name = QFileInfo(file).fileName();
    QString why;
    if (InternetGetFile(folder + name + ".sig", file + ".sig", true, modUpdates::SmallTextBytes) &&
        UpdateSignature::verify(file, file + ".sig", key, &why))
        return true;
    if (why.isEmpty())
        why = "no signature";
    WriteLog("Update not run: " + name + ": " + why);
    return false;
}

// The downloads and what an archive unpacked go again: a refused update leaves nothing to run by hand.
void removeRefusedUpdate(const QString& updates)
{
    emptyUpdatesFolder(updates);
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
    // Emptied and filled below: a link would hand both to wherever it points.
    const QString updatesPath = QDir::cleanPath(updates);
    if (QFileInfo(updatesPath).isSymLink() ||
        (QFileInfo::exists(updatesPath) && !QFileInfo(updatesPath).isDir())) {
        WriteLog("Update not run: " + updatesPath + " is a link or a file, not a folder");
        gstrMessage = "The update cannot be downloaded: " + updatesPath +
                      " is a link or a file, not a folder of its own.\n\n" +
                      "Updates are downloaded only into a real folder named Updates beside the program. "
                      "Remove or rename " +
                      updatesPath + " and check for updates again.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, checkTitle());
        return {};
    }
    QDir().mkpath(updatesPath);
    emptyUpdatesFolder(updates);
    for (int i = 0; i < kDownloadCount; ++i) {
        const QString name = QString::fromLatin1(kDownloads[i]);
        const qint64 cap = i == kVersionFileAt ? modUpdates::SmallTextBytes : modUpdates::programFileBytes();
        if (!InternetGetFile(folder + name, updates + name, true, cap)) {
            if (s_cancelled) {
                removeRefusedUpdate(updates);
                return {};
            }
            if (i == 0)
                continue;
            gstrMessage = QString("An error occured while downloading the application update files.") + "\n" +
                          "Please try the Update Process again.  If the problem persists, " +
                          "Please contact Technical Support.";
            WriteLog(gstrMessage + " " + QString::number(i));
            removeRefusedUpdate(updates);
            return {};
        }
        ShowActiveStatus(QString("File Download %1 of %2 Completed").arg(i + 1).arg(kDownloadCount));
        if (i == 1) {
            // The unpacker is never run; its size is the site's check that the set is complete.
            if (QFileInfo(updates + name).size() != modUpdates::UnpackerSize) {
                WriteLog("File Download Corrupt for PKUNZIP.EXE: Standard Process used");
                removeRefusedUpdate(updates);
                return {};
            }
            if (QFileInfo(updates + "Update.exe").isFile())
                break;
        }
    }
    const QString exe = updates + "Update.exe";
    if (QFileInfo(exe).isFile()) {
        if (signatureChecksOut(folder, exe, key))
            return exe;
        removeRefusedUpdate(updates);
        return {};
    }
    const QString zip = updates + "Update.zip";
    if (!signatureChecksOut(folder, zip, key)) {
        removeRefusedUpdate(updates);
        return {};
    }
    QString why;
    if (!UpdateArchive::extract(zip, updates, &why, modUpdates::archiveLimits())) {
        WriteLog("Update not run: Update.zip: " + why);
        removeRefusedUpdate(updates);
        return {};
    }
    const QString program = updates + "U" + gstrEXEName + ".exe";
    if (!QFileInfo(program).isFile() || QFileInfo(program).isSymLink()) {
        WriteLog("Update not run: Update.zip holds no " + QFileInfo(program).fileName());
        removeRefusedUpdate(updates);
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

// The instructions as the box shows them: at most kInstructionLines lines, a cut one says so and where
// the whole text is.
QString instructionsText(const InternetTransfer::Result& r, const QString& address)
{
    QString text = QString::fromUtf8(r.body);
    bool cut = r.cut;
    qsizetype at = -1;
    for (int line = 0; line < kInstructionLines; ++line) {
        at = text.indexOf('\n', at + 1);
        if (at < 0)
            break;
    }
    if (at >= 0 && at + 1 < text.size()) {
        text.truncate(at + 1);
        cut = true;
    }
    if (cut) {
        if (!text.endsWith('\n'))
            text += '\n';
        text += "[The instructions are longer than shown here; the whole text is at " + address + "]\n";
    }
    return text;
}

void manualPath(const QString& folder, const VersionRecord& record)
{
    if (record.count >= 3) {
        const QString address = folder + record.field(3);
        const InternetTransfer::Result r = InternetTransfer::get(address, modUpdates::SmallTextBytes, true);
        if (r.cancelled) {
            s_cancelled = true;
            WriteLog("Upgrade instructions cancelled by the user");
            return;
        }
        QString text = r.ok ? instructionsText(r, address) : QString();
        if (!text.isEmpty()) {
            WriteLog("Upgrade instructions displayed");
            text +=
                "We suggest using the following download directory: " + modUpdates::updatesFolder() + "\n";
            gstrMessage = text;
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, checkTitle());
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
        msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question | Mb::DefaultButton1, checkTitle());
    if (gintAnswer == Mb::No) {
        WriteLog("Application Update offer declined");
        return;
    }
    setBusy(true);
    // The site counts the visit; the page is not used.
    if (record.count >= 4 &&
        InternetTransfer::get(folder + record.field(4), modUpdates::SmallTextBytes, true).cancelled)
        s_cancelled = true;
    const QString automatic = record.count >= 7 ? record.field(7) : QString();
    if (!s_cancelled && !automatic.isEmpty() && QFileInfo::exists(gstrAppPath + gstrEXEName + "DB.mdb"))
        automaticPath(folder);
    if (!s_cancelled)
        manualPath(folder, record);
    if (s_cancelled)
        WriteLog("Update cancelled by the user");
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

qint64 modUpdates::programFileBytes()
{
    return megabytesSetting("MaxFileMB", DefaultMaxFileMB);
}

UpdateArchive::Limits modUpdates::archiveLimits()
{
    UpdateArchive::Limits limits;
    limits.entryBytes = programFileBytes();
    limits.totalBytes = megabytesSetting("MaxUnpackedMB", DefaultMaxUnpackedMB);
    limits.entries = MaxArchiveEntries;
    return limits;
}

QString modUpdates::settingsPlace()
{
    return "the WebSite2 value of the program's settings, or else DefaultWebSite2 in the [Web] section of " +
           QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Marvolan/" +
           gstrEXEName + ".ini";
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

bool InternetGetFile(const QString& url, const QString& local, bool deleteFirst, qint64 maxBytes)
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
        if (maxBytes <= 0)
            maxBytes = modUpdates::programFileBytes();
        // Streamed to the file and written whole or not at all: a cut download never leaves half a file.
        const InternetTransfer::Result r = InternetTransfer::download(url, local, maxBytes);
        if (r.notFound)
            WriteLog("modUPdates:InternetGetFile:File not found: " + url);
        if (r.tooLarge)
            WriteLog("modUpdates:InternetGetFile:File larger than " + QString::number(maxBytes) +
                     " bytes, refused: " + url);
        if (r.timedOut)
            WriteLog("modUpdates:InternetGetFile:No answer for " +
                     QString::number(InternetTransfer::timeoutMs() / 1000) + " s: " + url);
        if (r.cancelled) {
            s_cancelled = true;
            WriteLog("modUpdates:InternetGetFile:Cancelled by the user: " + url);
        }
        if (!r.ok)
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
    // Keys and clicks for the program's windows wait for the end of the check and come then in order: its
    // boxes would otherwise block (and Qt drop) what was typed during a download. The boxes and the
    // download window take their own.
    const InputHoldScope hold({});
    try {
        setBusy(true);
        ShowActiveStatus("Checking for Program Updates...");
        TestDatabaseStatus();
        WriteLog("Checking for Program Updates");
        s_checkTitle = gstrAppTitle + " - Checking for Updates";
        gstrMsgTitle = s_checkTitle;
        s_cancelled = false;
        QString answer;
        if (modUpdates::siteAddress().isEmpty()) {
            WriteLog("No update site is set");
            gstrMessage = "No update site is set, so the program cannot look for updates." + QString("\n\n") +
                          "The update site's address is " + modUpdates::settingsPlace() + ".";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, checkTitle());
            ShowActiveStatus(QString());
            setBusy(false);
            return;
        }
        OpenLink(modUpdates::requestPage());
        const QString versionFile = modUpdates::siteFolder() + "version.txt";
        const InternetTransfer::Result r = InternetTransfer::get(versionFile, modUpdates::SmallTextBytes);
        if (r.notFound)
            answer = QStringLiteral("File Not Found");
        else if (r.ok)
            answer = QString::fromUtf8(r.body);
        if (r.cancelled) {
            WriteLog("Update check cancelled by the user");
        } else if (r.tooLarge) {
            WriteLog("Version file refused: larger than " + kilobytes(modUpdates::SmallTextBytes) + ": " +
                     versionFile);
            gstrMessage = "The update site's version file is larger than " +
                          kilobytes(modUpdates::SmallTextBytes) +
                          ", so it is no version record and was not read:" + "\n" + versionFile + "\n\n" +
                          "The update site may be set wrongly or out of order. Its address is " +
                          modUpdates::settingsPlace() + "." + "\n\n" +
                          "Should the problem persist, please contact Technical Support.";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, checkTitle());
        } else if (r.timedOut) {
            // Nothing came back in time: the site is slow or stuck, which the user's connection cannot mend.
            const int seconds = (InternetTransfer::timeoutMs() + 999) / 1000;
            WriteLog("No answer from the update site for " + QString::number(seconds) + " s: " + versionFile);
            gstrMessage = "The update site did not answer within " + QString::number(seconds) +
                          (seconds == 1 ? " second:" : " seconds:") + "\n" + versionFile + "\n\n" +
                          "The site may be busy or out of order. Please try again later." + "\n\n" +
                          "Should the problem persist, please contact Technical Support.";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, checkTitle());
        } else if (answer.isEmpty()) {
            WriteLog("No Internet Connection");
            gstrMessage =
                QString("There was a problem accessing the internet update web site.") + "\n\n" +
                "Make sure that you have an active internet connection and try again." + "\n\n" +
                "Should the problem persist, please contact Technical Support by going to our web site." +
                "\n";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, checkTitle());
        } else if (answer.contains("File Not Found", Qt::CaseInsensitive) ||
                   answer.contains("Page Not Found", Qt::CaseInsensitive)) {
            WriteLog("No Updates Available");
            gstrMessage = "There are no program updates available for " + gstrAppTitle + "." + "\n\n" +
                          "Please check back another time";
            if (silent == 0)
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, checkTitle());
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
