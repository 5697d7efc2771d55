// Saves incidents with their history entry the way the incident window does: keys drawn as largest + 1
// inside one write transaction. Run as several copies at once against one database.
//   concurrency_driver <connect string> <incidents> <copy number>
#include "data/DbConnection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: concurrency_driver <connect string> <incidents> <copy>\n");
        return 2;
    }
    const int count = args.at(2).toInt();
    const int copy = args.at(3).toInt();
    try {
        auto conn = DbConnection::open(args.at(1));
        for (int i = 0; i < count; ++i) {
            conn->writeTransaction([&] {
                const qint64 ticket = conn->drawKey("Tickets", "TicketID");
                conn->execute(
                    "INSERT INTO Tickets (TicketID, Status, OpenDate, Description) VALUES (?, 1, ?, ?)",
                    {ticket, QDateTime::currentDateTime(), QString("copy %1 #%2").arg(copy).arg(i)});
                const qint64 log = conn->drawKey("HistoryLog", "LogNumber");
                conn->execute(
                    "INSERT INTO HistoryLog (LogNumber, ID, [Date], Notes, Who) VALUES (?, ?, ?, ?, ?)",
                    {log, ticket, QDateTime::currentDateTime(), "New Incident Opened", copy});
            });
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "error %d: %s\n", e.number, qPrintable(e.text));
        return 1;
    }
    return 0;
}
