#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small HTTP server on 127.0.0.1 and a free port for tests of the program's web transfers. Each route
// answers a GET with its status and body, after an optional delay; a dropped route announces its whole
// body but sends half of it and closes. Paths without a route answer 404. Requests are recorded.
class TestHttpServer
{
public:
    struct Route
    {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool drop = false;
    };

    TestHttpServer();
    ~TestHttpServer();

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    void setRoute(const QString& path, const Route& route);
    void setFile(const QString& path, const QByteArray& body) { setRoute(path, Route{200, body, 0, false}); }
    void clearRoutes() { m_routes.clear(); }

    QStringList requests; // request targets ("/path?query") in order

private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
    QHash<QString, Route> m_routes;
};
