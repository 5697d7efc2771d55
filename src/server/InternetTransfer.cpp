#include "server/InternetTransfer.h"

#include "common/ModuleRegistry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace {
int s_timeoutMs = InternetTransfer::DefaultTimeoutMs;

QNetworkAccessManager& manager()
{
    // Owned by the application object: it must not outlive the event dispatcher.
    static QNetworkAccessManager* nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}
} // namespace

InternetTransfer::Result InternetTransfer::get(const QString& url)
{
    Result result;
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != "http" && scheme != "https"))
        return result;
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = manager().get(request);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, &QNetworkReply::abort);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(s_timeoutMs);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.notFound = status == 404 || status == 410;
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        result.body = reply->readAll();
        // A connection dropped part-way is no answer, whatever the transfer layer made of it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        result.ok = !length.isValid() || length.toLongLong() == result.body.size();
        if (!result.ok)
            result.body.clear();
    }
    reply->deleteLater();
    return result;
}

QString InternetTransfer::openUrl(const QString& url)
{
    const Result r = get(url);
    if (r.notFound)
        return QStringLiteral("File Not Found");
    return r.ok ? QString::fromUtf8(r.body) : QString();
}

void InternetTransfer::setTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

void InternetTransfer::reset()
{
    s_timeoutMs = DefaultTimeoutMs;
}

MARVOLAN_REGISTER_RESET(InternetTransfer::reset)
