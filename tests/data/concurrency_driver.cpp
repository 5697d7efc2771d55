// One copy of the program saving new and changed incidents through the incident save, run several times
// at once by test_concurrency.
//   concurrency_driver <connect string> <saves> <copy number> <seeded incidents> [join [<folder>=<type>]]
// join: the copy takes its place among the connected copies as the program does; <folder>=<type>: the
// copy finds the file system of that type under the folder (a share or a FUSE mount the test stands for).
#include "common/AppError.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseFolder.h"
#include "data/modDatabase.h"
#include "support/IncidentSaves.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5 || args.size() > 7 || (args.size() > 5 && args.at(5) != QLatin1String("join"))) {
        std::fprintf(
            stderr,
            "usage: concurrency_driver <connect string> <saves> <copy> <seeded> [join [<folder>=<type>]]\n");
        return 2;
    }
    if (args.size() > 6) {
        const QString folder = args.at(6).section(u'=', 0, 0);
        const QString type = args.at(6).section(u'=', 1);
        modDatabase::setFileSystemType([folder, type](const QString& path) {
            return path == folder || path.startsWith(folder + u'/') ? type : QString();
        });
    }
    std::unique_ptr<ConnectionRoster> roster;
    DbConnection::JoinStep join;
    if (args.size() > 5)
        join = [&roster](const DatabaseFolder& folder) {
            QString why;
            roster = ConnectionRoster::join(folder, QSysInfo::machineHostName(), QStringLiteral("driver"),
                                            ConnectionRoster::thisMachineId(), nullptr, &why);
            if (!roster)
                throw AppError(3051, why);
        };
    QTextStream out(stdout);
    return IncidentSaves::runCopy(args.at(1), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(), out,
                                  {}, true, join);
}
