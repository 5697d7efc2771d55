// A running copy as the roster sees it: joins the roster of the database given, says "ready", then holds
// its entry until stdin closes or the process is killed.
#include "data/ConnectionRoster.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    auto roster = ConnectionRoster::join(args[1], args[2], args[3]);
    if (!roster)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
