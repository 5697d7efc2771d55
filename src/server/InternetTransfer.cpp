#include "server/InternetTransfer.h"

#include "common/InputHold.h"
#include "common/ModuleRegistry.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {
int s_timeoutMs = InternetTransfer::DefaultTimeoutMs;
qint64 s_minimumBytesPerSecond = InternetTransfer::DefaultMinimumBytesPerSecond;
InternetTransfer::ViewFactory s_viewFactory;

// The piece read at a time; the reply buffers no more than this ahead of us.
constexpr qint64 kChunk = 64 * 1024;

QNetworkAccessManager& manager()
{
    // Owned by the application object: it must not outlive the event dispatcher.
    static QNetworkAccessManager* nam = new QNetworkAccessManager(QCoreApplication::instance());
    return *nam;
}
} // namespace

InternetTransfer::Result InternetTransfer::fetch(const QString& url, QIODevice* out, qint64 maxBytes,
                                                 bool keepFirstPart)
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
    reply->setReadBufferSize(kChunk);

    // Every connection below goes with this object, so nothing reaches the locals after the return.
    QObject context;
    qint64 received = 0;
    bool writeFailed = false;
    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(s_timeoutMs);
    QObject::connect(&idle, &QTimer::timeout, &context, [&] {
        result.timedOut = true;
        reply->abort();
    });
    // The idle time-out alone lets a byte every few seconds go on for hours.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(std::chrono::milliseconds(std::min<qint64>(deadlineMs(maxBytes), INT_MAX)));
    QObject::connect(&deadline, &QTimer::timeout, &context, [&] {
        result.timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &context, [&] {
        idle.start();
        // A length announced past the cap is refused before its first byte.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!keepFirstPart && length.isValid() && length.toLongLong() > maxBytes) {
            result.tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &context, [&] {
        idle.start();
        while (reply->isOpen() && reply->bytesAvailable() > 0) {
            const QByteArray piece = reply->read(kChunk);
            const qint64 room = maxBytes - received;
            received += piece.size();
            if (piece.size() > room) {
                if (keepFirstPart && out->write(piece.constData(), room) == room)
                    result.cut = true;
                else
                    result.tooLarge = true;
                reply->abort();
                return;
            }
            if (out->write(piece) != piece.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
        }
    });

    std::unique_ptr<View> view;
    if (s_viewFactory) {
        view = s_viewFactory(url, [&result, reply] {
            if (reply->isFinished())
                return;
            result.cancelled = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &context,
                         [&view](qint64 got, qint64 total) {
                             if (view)
                                 view->progress(got, total > 0 ? total : -1);
                         });
    }
    idle.start();
    deadline.start();
    {
        // Other windows' input is held from here to the end, and posted then in order (see View).
        const InputHoldScope hold({},
                                  [&view](QObject* receiver) { return view && view->isOwnInput(receiver); });
        QEventLoop loop;
        while (!reply->isFinished()) {
            // The window system keeps its input back until the view's window is up; the view takes it into
            // the hold just before that window shows (Qt drops input for the windows a modal window blocks).
            const bool input = view && view->takesInput();
            loop.processEvents(QEventLoop::WaitForMoreEvents |
                               (input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents));
        }
        idle.stop();
        deadline.stop();
        view.reset();
    }

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.notFound = status == 404 || status == 410;
    const bool success = status >= 200 && status < 300;
    if (result.cut) {
        result.ok = success;
    } else if (reply->error() == QNetworkReply::NoError && success && !writeFailed && !result.tooLarge) {
        // A connection dropped part-way is no answer, whatever the transfer layer made of it.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        result.ok = !length.isValid() || length.toLongLong() == received;
    }
    reply->deleteLater();
    return result;
}

InternetTransfer::Result InternetTransfer::get(const QString& url, qint64 maxBytes, bool keepFirstPart)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    Result result = fetch(url, &buffer, maxBytes, keepFirstPart);
    if (result.ok)
        result.body = buffer.data();
    return result;
}

InternetTransfer::Result InternetTransfer::download(const QString& url, const QString& local, qint64 maxBytes)
{
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    Result result = fetch(url, &file, maxBytes, false);
    // Not committed, the temporary file goes with the QSaveFile.
    if (result.ok && !file.commit())
        result.ok = false;
    return result;
}

void InternetTransfer::setViewFactory(ViewFactory factory)
{
    s_viewFactory = std::move(factory);
}

void InternetTransfer::setTimeoutMs(int ms)
{
    s_timeoutMs = ms;
}

int InternetTransfer::timeoutMs()
{
    return s_timeoutMs;
}

void InternetTransfer::setMinimumBytesPerSecond(qint64 bytesPerSecond)
{
    s_minimumBytesPerSecond = std::max<qint64>(1, bytesPerSecond);
}

qint64 InternetTransfer::deadlineMs(qint64 maxBytes)
{
    return s_timeoutMs + std::max<qint64>(0, maxBytes) / s_minimumBytesPerSecond * 1000;
}

void InternetTransfer::reset()
{
    s_timeoutMs = DefaultTimeoutMs;
    s_minimumBytesPerSecond = DefaultMinimumBytesPerSecond;
    s_viewFactory = nullptr;
}

MARVOLAN_REGISTER_RESET(InternetTransfer::reset)
