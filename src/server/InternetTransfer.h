#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QIODevice;
class QObject;

// The update site's transfers (the main window's Internet transfer control): one GET at a time, waited
// for on the user-interface thread. Every answer is read piece by piece under a size cap, so a huge or
// endless answer is cut off instead of filling memory, and the time-out counts from the last byte
// received, so a slow but steady download goes on. A file also has an overall deadline sized to its cap
// (see deadlineMs), so a site that trickles bytes cannot hold the check for hours. Only http and https
// addresses are fetched.
class InternetTransfer
{
public:
    struct Result
    {
        bool ok = false;        // a complete answer with a success status (or its first part, see cut)
        bool notFound = false;  // the server said 404 or 410
        bool tooLarge = false;  // the answer went past the cap
        bool timedOut = false;  // nothing arrived for the time-out, or the file's deadline passed
        bool cancelled = false; // the user cancelled
        bool cut = false;       // get() with keepFirstPart: ok, and body holds only the answer's first bytes
        QByteArray body;        // the answer's body when ok (get() only)
    };

    // What the window shows while a transfer runs (busy pointer, a Cancel button). Made by the hook the
    // windows install; without one a transfer runs without showing anything.
    class View
    {
    public:
        virtual ~View() = default;
        // True once the view's own window is up (modal, with Cancel). Other windows' keys and clicks wait
        // for the end of the transfer, from its start, and come then in order: no click reaches another
        // window half-way through an update check, and none is lost behind the modal window.
        virtual bool takesInput() const = 0;
        // True for input meant for the view's own window, which it takes at once.
        virtual bool isOwnInput(QObject* /*receiver*/) const { return false; }
        // total is -1 while unknown.
        virtual void progress(qint64 received, qint64 total) = 0;
    };
    // Makes the view of one transfer of url; cancel ends the transfer as cancelled.
    using ViewFactory =
        std::function<std::unique_ptr<View>(const QString& url, std::function<void()> cancel)>;
    static void setViewFactory(ViewFactory factory);

    // A small answer read into memory, at most maxBytes of it. With keepFirstPart an answer past the cap
    // gives its first maxBytes (cut); otherwise it is no answer (tooLarge).
    static Result get(const QString& url, qint64 maxBytes, bool keepFirstPart = false);
    // The answer streamed into the file local, at most maxBytes. The file appears only whole: a cut,
    // refused or failed download leaves no file (and an old one as it was).
    static Result download(const QString& url, const QString& local, qint64 maxBytes);

    static constexpr int DefaultTimeoutMs = 30000;
    // Tests shorten the time-out; reset() restores it and removes the view hook.
    static void setTimeoutMs(int ms);
    static int timeoutMs();
    // The slowest rate a file is waited for at: 2 KB/s, a poor dial-up line.
    static constexpr qint64 DefaultMinimumBytesPerSecond = 2048;
    static void setMinimumBytesPerSecond(qint64 bytesPerSecond);
    // The overall deadline of a file of at most maxBytes: the time-out, plus the cap at the slowest rate
    // (a 16 KB version file: 38 s; a 64 MB archive: about 9 hours).
    static qint64 deadlineMs(qint64 maxBytes);
    static void reset();

private:
    static Result fetch(const QString& url, QIODevice* out, qint64 maxBytes, bool keepFirstPart);
};
