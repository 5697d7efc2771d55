#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP server on 127.0.0.1 and a free port for tests of the program's web transfers. Each route
// answers a GET with its status and body, after an optional delay; a dropped route announces its whole
// body but sends half of it and closes. A paced route sends its body a piece at a time, one piece per
// pause; an endless one announces no length and sends its body again and again until the client goes.
// Paths without a route answer 404. Requests are recorded.
class TestHttpServer
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool drop = false;
        bool endless = false;
        int pieceDelayMs = 0; // with pieceBytes: the pause between pieces
        int pieceBytes = 0;   // 0: as fast as the client reads
    };

    TestHttpServer();
    ~TestHttpServer();

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    void setRoute(const QString& path, const Route& route);
    void setFile(const QString& path, const QByteArray& body) { setRoute(path, Route{200, body, 0, false}); }
    // Sends body over and over, without end (pieceBytes every pieceDelayMs when paced).
    void setEndless(const QString& path, const QByteArray& body, int pieceDelayMs = 0, int pieceBytes = 0)
    {
        setRoute(path, Route{200, body, 0, false, true, pieceDelayMs, pieceBytes});
    }
    void clearRoutes() { m_routes.clear(); }

    QStringList requests; // request targets ("/path?query") in order

private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
    QHash<QString, Route> m_routes;
};
