// A running copy on a server database as the connected-users list sees it: its main and its list
// connection, each with its roster row (the user from USER). Says "ready"; each line "use" runs a
// statement on both connections (made again when the server dropped them) and says "ready" again; ends
// when stdin closes or the process is killed.
#include "data/DbConnection.h"
#include "data/modDatabase.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2)
        return 2;
    try {
        auto main = DbConnection::open(args[1]);
        auto list = DbConnection::open(args[1]);
        modDatabase::joinServerRoster(*main);
        modDatabase::joinServerRoster(*list);
        for (;;) {
            std::puts("ready");
            std::fflush(stdout);
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 0;
            if (std::string(line).rfind("use", 0) == 0) {
                main->scalar(QStringLiteral("SELECT 1"));
                list->scalar(QStringLiteral("SELECT 1"));
            }
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
