/*
 * Checks addresses and message text before they reach the mail program, copies attachments into
 * private per-mail folders under the user's cache folder, prunes old ones, and starts xdg-email
 * through XdgMailService. send builds its arguments with XdgEmailArguments and waits only for the
 * process to start; any failure is logged and shown when the process's finished signal arrives.
 * NewPrivateMailFolder makes a folder, PrivateMailAttachment fills it with one copy, and
 * RemoveOldMailAttachments later removes folders older than its age limit.
 */
#include "platform/MailLayer.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// xdg-email's exit codes for an attachment it cannot find or read.
constexpr int XdgFileMissing = 2;
constexpr int XdgFileUnreadable = 5;

// A letter or digit (any script), or one of the few marks plain addresses use.
bool plainAddressChar(QChar c, bool local)
{
    if (c.isLetterOrNumber())
        return true;
    if (c == u'-' || c == u'.')
        return true;
    // The local part also allows "_" and "+"; domain labels allow only letters, digits and "-"
    // (dots are split off beforehand).
    return local && (c == u'_' || c == u'+');
}

QString xdgEmailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

class XdgMailService : public MailService
{
public:
    // Only reports whether xdg-email is found now; send looks it up again.
    bool signOn() override { return !xdgEmailProgram().isEmpty(); }

    bool send(const MailMessage& message) override
    {
        const QString program = xdgEmailProgram();
        if (program.isEmpty())
            return false;
        // Owned by the application: the mail program stays open while the user writes, and nothing waits
        // for it on the window's thread. Its end is watched here and a failure reported when it comes.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(XdgEmailArguments(message));
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        // Copies are taken for the lambda because the handler runs after send has returned and the
        // message may be gone by then.
        const QString address = message.address;
        const QString attachment = message.attachment;
        QObject::connect(process, &QProcess::finished, process,
                         [process, address, attachment](int exitCode, QProcess::ExitStatus status) {
                             // deleteLater, not delete, because the process is still emitting the
                             // signal being handled.
                             process->deleteLater();
                             // A crash is passed on as -1, which reportMailProgramEnd writes as "a
                             // crash".
                             reportMailProgramEnd(status == QProcess::NormalExit ? exitCode : -1, address,
                                                  attachment);
                         });
        process->start();
        // Only the start is awaited: a program that cannot be run fails at once.
        if (!process->waitForStarted(5000)) {
            // Disconnected so that a late finished signal cannot report a second failure after
            // send has already returned false.
            process->disconnect();
            process->deleteLater();
            return false;
        }
        return true;
    }

private:
    static void reportMailProgramEnd(int exitCode, const QString& address, const QString& attachment)
    {
        if (exitCode == 0)
            return;
        // Codes 2 and 5 are read as attachment trouble only when an attachment was passed;
        // otherwise the plain exit code is logged.
        if (!attachment.isEmpty() && (exitCode == XdgFileMissing || exitCode == XdgFileUnreadable))
            WriteLog("Mail: xdg-email could not attach " + attachment + "; nothing sent");
        else
            WriteLog("Mail: the mail program ended with " +
                     (exitCode < 0 ? QStringLiteral("a crash") : "code " + QString::number(exitCode)) +
                     "; nothing sent");
        msgService().msgBox("The mail program could not take the message to " + address +
                                "; nothing was sent.",
                            Mb::OKOnly | Mb::Exclamation, QString());
    }
};

} // namespace

bool MailTextAcceptable(const QString& text, bool body)
{
    for (const QChar c : text) {
        // A body may keep CR, LF and tab; elsewhere they fail as controls, so a subject "Hi\nBcc:
        // x" is refused.
        if (body && (c == u'\r' || c == u'\n' || c == u'\t'))
            continue;
        // Unicode line and paragraph separators are refused as well, because they break lines
        // without being control characters.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

bool MailAddressAcceptable(const QString& address)
{
    const qsizetype at = address.indexOf(u'@');
    // Exactly one "@", not first, at most 254 characters, no leading "-": "a@b@c" fails since the
    // first and last "@" differ.
    if (at <= 0 || at != address.lastIndexOf(u'@') || address.size() > 254 || address.startsWith(u'-'))
        return false;
    const QString local = address.left(at);
    const QString domain = address.mid(at + 1);
    // Local part at most 64 characters, with no dot at either end and no doubled dot.
    if (local.size() > 64 || local.startsWith(u'.') || local.endsWith(u'.') ||
        local.contains(QLatin1String("..")))
        return false;
    for (const QChar c : local)
        if (!plainAddressChar(c, true))
            return false;
    // split keeps empty labels, so "a@", "a@.b", "a@b..c" and "a@b." all fail on the empty label.
    const QStringList labels = domain.split(u'.');
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        for (const QChar c : label)
            if (!plainAddressChar(c, false))
                return false;
    }
    return true;
}

QString MailAttachmentRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/marvolan/mail-attachments");
}

QString NewPrivateMailFolder(QString* why)
{
    const QString root = MailAttachmentRoot();
    const QByteArray rootName = QFile::encodeName(root);
    struct stat st
    {
    };
    // The folder must be the user's own and no link: another account must neither read the reports nor
    // have them written where it chooses.
    if (!QDir().mkpath(root) || ::lstat(rootName.constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid() || ::chmod(rootName.constData(), S_IRWXU) != 0) {
        *why = "the folder " + root + " cannot be used as the user's own";
        return {};
    }
    // mkdtemp replaces the Xs with a unique name and creates the folder with mode 0700, so two
    // mails never share one.
    QByteArray pattern = rootName + "/XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        *why = "no folder can be made in " + root + " (" + QString::fromLocal8Bit(std::strerror(errno)) + ")";
        return {};
    }
    return QFile::decodeName(pattern);
}

QString PrivateMailAttachment(const QString& file, const QString& shownName, QString* why)
{
    const QString folder = NewPrivateMailFolder(why);
    if (folder.isEmpty())
        return {};
    const QString target = folder + u'/' + shownName;
    QFile in(file);
    // NewOnly never overwrites an existing file; the copy is readable and writable by the owner
    // only.
    QFile out(target);
    if (!in.open(QIODevice::ReadOnly)) {
        *why = file + ": " + in.errorString();
    } else if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                         QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *why = target + ": " + out.errorString();
    } else {
        // why must come in empty: copying runs in 64 KiB chunks and stops at the first read or
        // write error it records.
        while (why->isEmpty() && !in.atEnd()) {
            const QByteArray chunk = in.read(1 << 16);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                *why = file + ": " + in.errorString();
            else if (out.write(chunk) != chunk.size())
                *why = target + ": " + out.errorString();
        }
        if (why->isEmpty() && !out.flush())
            *why = target + ": " + out.errorString();
    }
    // Closed before any removal so the folder can be deleted.
    out.close();
    if (why->isEmpty())
        return target;
    // On any failure the whole new folder goes, so no partial copy is left to attach.
    QDir(folder).removeRecursively();
    return {};
}

void RemoveOldMailAttachments(qint64 maxAgeSeconds)
{
    const QString rootPath = MailAttachmentRoot();
    struct stat st
    {
    };
    // Nothing is removed unless the root is a real folder (not a link) owned by the user.
    if (::lstat(QFile::encodeName(rootPath).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
        return;
    const QDir root(rootPath);
    // With the default 86400 seconds, a folder last changed 25 hours ago is removed, one changed
    // 23 hours ago is kept.
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addSecs(-maxAgeSeconds);
    // Hidden entries are included, so folders whose names start with "." are pruned too.
    const QFileInfoList folders = root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& f : folders) {
        // A link is removed as a link: nothing outside the folder is touched.
        if (f.isSymLink())
            QFile::remove(f.filePath());
        else if (f.lastModified().toUTC() < oldest)
            QDir(f.filePath()).removeRecursively();
    }
}

QString MailtoAddress(const QString& address)
{
    // Every character but letters, digits, "-", ".", "_", "~" and "@" is percent-encoded: "a+b@c"
    // becomes "mailto:a%2Bb@c".
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@"));
}

QStringList XdgEmailArguments(const MailMessage& message)
{
    // The subject is always passed, even when empty.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject};
    // xdg-email turns each line feed into CR LF itself.
    if (!message.body.isEmpty())
        args << QStringLiteral("--body")
             << QString(message.body).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!message.attachment.isEmpty())
        args << QStringLiteral("--attach") << message.attachment;
    // The address goes last, as a mailto: URL, after all options.
    args << MailtoAddress(message.address);
    return args;
}

std::unique_ptr<MailService> makeXdgMailService()
{
    return std::make_unique<XdgMailService>();
}
