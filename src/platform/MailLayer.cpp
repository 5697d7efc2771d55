#include "platform/MailLayer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace {

QString xdgEmailProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}

class XdgMailService : public MailService
{
public:
    bool signOn() override { return !xdgEmailProgram().isEmpty(); }

    bool send(const MailMessage& message) override
    {
        const QString program = xdgEmailProgram();
        if (program.isEmpty())
            return false;
        // Owned by the application: a mail program that stays in the foreground keeps running after the
        // wait below, and is cleaned up when it ends.
        auto* process = new QProcess(QCoreApplication::instance());
        process->setProgram(program);
        process->setArguments(XdgEmailArguments(message));
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->start();
        if (!process->waitForStarted(5000)) {
            process->deleteLater();
            return false;
        }
        if (!process->waitForFinished(10000))
            return true; // the mail program has the message and is still open
        return process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    }
};

} // namespace

bool MailTextAcceptable(const QString& text, bool body)
{
    for (const QChar c : text) {
        if (body && (c == u'\r' || c == u'\n' || c == u'\t'))
            continue;
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

QString MailtoAddress(const QString& address)
{
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, "@"));
}

QStringList XdgEmailArguments(const MailMessage& message)
{
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), message.subject};
    // xdg-email turns each line feed into CR LF itself.
    if (!message.body.isEmpty())
        args << QStringLiteral("--body")
             << QString(message.body).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!message.attachment.isEmpty())
        args << QStringLiteral("--attach") << message.attachment;
    args << MailtoAddress(message.address);
    return args;
}

std::unique_ptr<MailService> makeXdgMailService()
{
    return std::make_unique<XdgMailService>();
}
