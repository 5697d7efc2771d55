#pragma once

#include <QByteArray>
#include <QString>

// The update site's transfers (the main window's Internet transfer control): one GET at a time, waited
// for on the user-interface thread with user input held off, ended after a time-out. Only http and https
// addresses are fetched.
class InternetTransfer
{
public:
    struct Result
    {
        bool ok = false;       // a complete answer with a success status
        bool notFound = false; // the server said 404 or 410
        QByteArray body;       // the answer's body when ok
    };

    static Result get(const QString& url);
    // The answer as text: the body, "File Not Found" for a missing file, "" for anything else (no
    // connection, a time-out, a server error).
    static QString openUrl(const QString& url);

    static constexpr int DefaultTimeoutMs = 30000;
    // Tests shorten the time-out; reset() restores it.
    static void setTimeoutMs(int ms);
    static void reset();
};
