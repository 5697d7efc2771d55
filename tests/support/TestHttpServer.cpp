/*
 * Answers HTTP requests on a local QTcpServer with canned routes. Each accepted socket calls
 * serve() on every readyRead and deletes itself once disconnected. serve() gathers the request
 * head, records the target and picks a Route by path. After the route's delay it writes the answer
 * at once or hands it to a pump timer that sends pieces.
 */
#include "support/TestHttpServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {
const char* reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    default:
        return "Status";
    }
}
} // namespace

TestHttpServer::TestHttpServer()
{
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        }
    });
}

TestHttpServer::~TestHttpServer()
{
    m_server.close();
}

QString TestHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + QString::number(m_server.serverPort());
}

void TestHttpServer::setRoute(const QString& path, const Route& route)
{
    m_routes.insert(path, route);
}

void TestHttpServer::serve(QTcpSocket* socket)
{
    // The whole request head is read before answering; the body of a GET is empty.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    // A head split over several reads waits for the blank line. Once the socket has been answered,
    // any later data on it is ignored.
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
    const QString target = QString::fromLatin1(requestLine.value(1));
    requests << target;
    // The query is cut off only for the route lookup; requests keeps the full target.
    const QString path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    const Route route =
        m_routes.value(path, Route{404, "<html><body><h1>404 Not Found</h1></body></html>", 0, false});
    // The client may disconnect during the delay, and deleteLater then destroys the socket. The
    // guard makes the pending answer do nothing.
    QPointer<QTcpSocket> guard(socket);
    QTimer::singleShot(route.delayMs, socket, [guard, route] {
        if (!guard)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " " + reason(route.status) +
                          "\r\nContent-Type: application/octet-stream\r\n";
        if (!route.endless)
            head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        guard->write(head);
        if (!route.endless && route.pieceBytes <= 0) {
            // A dropped route announces its whole length but sends half, e.g. 5 of 10 bytes, then
            // aborts.
            guard->write(route.drop ? route.body.left(route.body.size() / 2) : route.body);
            guard->flush();
            if (route.drop)
                guard->abort();
            else
                guard->disconnectFromHost();
            return;
        }
        // Paced or endless: pieces on a timer, never more than a little ahead of the client.
        const QByteArray body = route.body.isEmpty() ? QByteArray(1, 'x') : route.body;
        const qsizetype piece = route.pieceBytes > 0 ? route.pieceBytes : 64 * 1024;
        auto* pump = new QTimer(guard);
        auto sent = std::make_shared<qint64>(0);
        QObject::connect(pump, &QTimer::timeout, guard, [guard, route, body, piece, sent] {
            // A tick is skipped while more than 256 KiB still wait to be written.
            if (!guard || guard->bytesToWrite() > 256 * 1024)
                return;
            QByteArray out;
            while (out.size() < piece && (route.endless || *sent < body.size())) {
                // With a 10-byte body and 4-byte pieces, a finite route sends 4, 4 and then 2
                // bytes, and disconnects. An endless one wraps instead: its third piece is the
                // last 2 bytes followed by the first 2.
                const qsizetype at = qsizetype(*sent % body.size());
                const QByteArray part = body.mid(at, piece - out.size());
                out += part;
                *sent += part.size();
            }
            guard->write(out);
            if (!route.endless && *sent >= body.size())
                guard->disconnectFromHost();
        });
        pump->start(route.pieceDelayMs);
    });
}
