// One copy of the program saving new and changed incidents through the incident save, run several times
// at once by test_concurrency.
//   concurrency_driver <connect string> <saves> <copy number> <seeded incidents>
#include "support/IncidentSaves.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: concurrency_driver <connect string> <saves> <copy> <seeded>\n");
        return 2;
    }
    QTextStream out(stdout);
    return IncidentSaves::runCopy(args.at(1), args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(),
                                  out);
}
