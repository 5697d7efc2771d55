// marvolan-setup: creates the program's databases from the scripts compiled in from db/.
//
//   marvolan-setup --demo <dir>
//       <dir>/Marvolan.CFG (control database holding the demo connection) and <dir>/MarvolanDB.mdb
//       (demo data), only when both are missing.
//   marvolan-setup --mariadb <host[:port]> <database> <user> [--demo] [--program-dir <dir>]
//       a main database on a MariaDB server (password of <user> from MARVOLAN_DB_PASSWORD, else asked
//       for on the terminal) with an
//       administrator "admin", or with the demo data; with --program-dir, that program directory's
//       control database is pointed at it.
//   marvolan-setup --mariadb <host[:port]> <database> <user> --existing --program-dir <dir>
//       points one more program directory at a database made before; nothing is created on the server.
//   ... --program-dir <dir> --update-dir <folder>
//       also records the shared installation's folder in that control database: the only folder the copy
//       takes its updates from (else the first one the database names when the copy meets it).
//   marvolan-setup --text-order <file>
//       moves an existing database file to the program's text order, also one whose move was refused for
//       its rows before (after the names it took as one were told apart).
//   marvolan-setup --project <file>
//       a small project database to try Tools > Import Project Records with (only when it is missing).
//
// The users' password is read from MARVOLAN_ADMIN_PASSWORD, else asked for on the terminal.

#include "common/AppError.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "server/SetupMediaCopy.h"
#include "server/UpdateFolderRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr char kExeName[] = "Marvolan";

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

QTextStream& err()
{
    static QTextStream s(stderr);
    return s;
}

int usage()
{
    err()
        << "usage: marvolan-setup --demo <dir>\n"
           "       marvolan-setup --mariadb <host[:port]> <database> <user> [--demo] [--program-dir <dir>]\n"
           "       marvolan-setup --mariadb <host[:port]> <database> <user> --existing --program-dir <dir>\n"
           "                      [--update-dir <folder>]\n"
           "       marvolan-setup --odbc <data source string> --program-dir <dir>\n"
           "       marvolan-setup --project <file>\n"
           "       marvolan-setup --text-order <file>\n"
           "--program-dir points the control database of that program directory at the server database;\n"
           "--existing does only that, for a database made before.\n"
           "--update-dir <folder> (with --program-dir) records the shared installation's folder as the only\n"
           "one that copy takes its program updates from.\n"
           "--odbc points the program directory at a database made before, reached through an ODBC data\n"
           "source: \"DSN=<name>;DATABASE=<database>;UID=<user>\" (see the README for the drivers that "
           "work).\n"
           "--project writes a small project database to import (Tools > Import Project Records).\n"
           "--text-order moves a database file to the program's text order, also after a refused move.\n"
           "The users' password comes from MARVOLAN_ADMIN_PASSWORD or is asked for on the terminal;\n"
           "the MariaDB user's password comes from MARVOLAN_DB_PASSWORD or is asked for on the terminal.\n";
    err().flush();
    return 2;
}

// One line from the terminal without echo.
QString readHidden(const QString& prompt)
{
    err() << prompt;
    err().flush();
    termios old{};
    const bool tty = tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        err() << "\n";
        err().flush();
    }
    return line;
}

// The users' password: from the environment in scripts, else asked twice on a terminal.
QString adminPassword()
{
    const QString env = qEnvironmentVariable("MARVOLAN_ADMIN_PASSWORD");
    if (!env.isEmpty())
        return env;
    if (!isatty(STDIN_FILENO))
        throw AppError(ErrNo::Generic,
                       "No password given: set MARVOLAN_ADMIN_PASSWORD or run on a terminal.");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString first = readHidden("Password for the administrator (and the demo users): ");
        if (first.isEmpty()) {
            err() << "The password must not be empty.\n";
            continue;
        }
        if (readHidden("The same password again: ") == first)
            return first;
        err() << "The two passwords differ.\n";
    }
    throw AppError(ErrNo::Generic, "No password was set.");
}

constexpr char kDbPasswordVariable[] = "MARVOLAN_DB_PASSWORD";

// The server account's password: from the environment (an empty value is an account without one), else
// asked once on a terminal.
QString dbPassword(const QString& user, const QString& server)
{
    if (qEnvironmentVariableIsSet(kDbPasswordVariable))
        return qEnvironmentVariable(kDbPasswordVariable);
    if (!isatty(STDIN_FILENO))
        throw AppError(ErrNo::Generic,
                       QStringLiteral("No password for the MariaDB user %1: set %2 or run on a "
                                      "terminal.")
                           .arg(user, kDbPasswordVariable));
    return readHidden(QStringLiteral("Password of the MariaDB user %1 on %2 (%3 is not set): ")
                          .arg(user, server, kDbPasswordVariable));
}

void printLogin(const QStringList& users)
{
    out() << "Log in with one of the demo user names: " << users.join(", ")
          << "\n(admin is the administrator; every demo user has the password that was given;"
             " a user of type 0 cannot log in).\n";
}

int runDemo(const QString& dir)
{
    const QString absDir = QFileInfo(dir).absoluteFilePath();
    // A setup medium to try the server installation with.
    if (QFileInfo(absDir).isDir() && SetupMediaCopy::writeDemoMedium(QDir(absDir).filePath("demo-medium")))
        out() << "Demo setup medium: " << QDir(absDir).filePath("demo-medium") << "\n";
    if (!DatabaseSetup::demoNeedsCreating(absDir, kExeName)) {
        if (QFileInfo::exists(QDir(absDir).filePath(DatabaseSetup::kMainDatabaseFile)))
            out() << "The demo databases in " << absDir << " are present; nothing was changed.\n";
        else
            out() << "The program directory " << absDir
                  << " is pointed at a server database; nothing was changed.\n";
        return 0;
    }
    if (!QFileInfo(absDir).isDir())
        throw AppError(ErrNo::PathNotFound, "The folder \"" + absDir + "\" does not exist.");
    DatabaseSetup::setUpDemo(absDir, kExeName, adminPassword());
    out() << "Created " << QDir(absDir).filePath(QString(kExeName) + ".CFG") << " and "
          << QDir(absDir).filePath(DatabaseSetup::kMainDatabaseFile) << ".\n";
    printLogin({"admin", "jsmith", "mchen", "pgarcia"});
    return 0;
}

int runProject(const QString& file)
{
    const QString path = QFileInfo(file).absoluteFilePath();
    const QStringList users = DatabaseSetup::createProjectDatabase(path, adminPassword());
    out() << "Created the project database " << path << ".\nIts users " << users.join(", ")
          << " log in with the password that was given once it is imported.\n";
    return 0;
}

int runMariaDb(const QStringList& args)
{
    if (args.size() < 3)
        return usage();
    bool demo = false;
    bool existing = false;
    QString programDir;
    QString updateDir;
    for (qsizetype i = 3; i < args.size(); ++i) {
        if (args[i] == "--demo" && !demo) {
            demo = true;
        } else if (args[i] == "--existing" && !existing) {
            existing = true;
        } else if (args[i] == "--program-dir" && programDir.isEmpty() && i + 1 < args.size() &&
                   !args[i + 1].isEmpty()) {
            programDir = QFileInfo(args[++i]).absoluteFilePath();
        } else if (args[i] == "--update-dir" && updateDir.isEmpty() && i + 1 < args.size() &&
                   QDir::isAbsolutePath(args[i + 1])) {
            updateDir = QDir::cleanPath(args[++i]);
        } else {
            return usage();
        }
    }
    if ((existing && (demo || programDir.isEmpty())) || (!updateDir.isEmpty() && programDir.isEmpty()))
        return usage();

    DatabaseSetup::ServerDatabase target;
    target.host = args[0];
    const qsizetype colon = target.host.lastIndexOf(':');
    if (colon > 0) {
        bool ok = false;
        target.port = target.host.mid(colon + 1).toInt(&ok);
        if (!ok || target.port <= 0 || target.port > 65535)
            throw AppError(ErrNo::Generic, "\"" + args[0] + "\" has no valid port number.");
        target.host = target.host.left(colon);
    }
    target.database = args[1];
    target.user = args[2];
    const QString where = target.database + " on " + target.server();

    // Refused before anything is made on the server.
    if (!programDir.isEmpty())
        DatabaseSetup::checkProgramDirectory(programDir, kExeName);
    target.password = dbPassword(target.user, target.server());

    if (existing) {
        DatabaseSetup::checkServerDatabase(target);
    } else {
        const QString password = adminPassword();
        const QString cs = DatabaseSetup::mysqlConnectString(target.host, target.port, target.database,
                                                             target.user, target.password);
        DatabaseSetup::createMainDatabase(cs, kExeName);
        if (demo) {
            printLogin(DatabaseSetup::loadDemoData(cs, password));
        } else {
            DatabaseSetup::addAdministrator(cs, "admin", password);
            out() << "Log in as admin with the password that was given.\n";
        }
        out() << "Created the database " << where << ".\n";
    }
    if (programDir.isEmpty())
        return 0;
    try {
        const QString cfg = DatabaseSetup::pointProgramDirectory(programDir, kExeName, target);
        out() << "Pointed " << cfg << " at the database " << where << ".\n";
        if (!updateDir.isEmpty()) {
            const QString why = UpdateFolderRecord::write(cfg, updateDir);
            if (!why.isEmpty())
                throw AppError(ErrNo::Generic,
                               "The update folder " + updateDir + " was not recorded: " + why);
            out() << "The copy takes its program updates from " << updateDir << " only.\n";
        }
    } catch (const AppError& e) {
        if (existing)
            throw;
        throw AppError(e.number, e.text + "\nThe database " + where +
                                     " was made; point the program directory at it with --existing.");
    }
    return 0;
}

int runOdbc(const QStringList& args)
{
    if (args.size() != 3 || args[1] != "--program-dir" || args[0].isEmpty() || args[2].isEmpty())
        return usage();
    QString cs = args[0];
    const QString programDir = QFileInfo(args[2]).absoluteFilePath();
    // The password comes from the environment or the terminal, never from the arguments.
    const QString user = ConnectionAdapter::itemValue(cs, "UID");
    if (!user.isEmpty() && ConnectionAdapter::itemValue(cs, "PWD").isEmpty())
        cs += ";PWD=" +
              ConnectionAdapter::quoteValue(dbPassword(user, ConnectionAdapter::itemValue(cs, "DSN")), true);
    const QString cfg = DatabaseSetup::pointProgramDirectoryAtSource(programDir, kExeName, cs);
    out() << "Pointed " << cfg << " at " << ConnectionAdapter::masked(cs) << ".\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        int rc = 2;
        if (args.size() == 2 && args[0] == "--demo")
            rc = runDemo(args[1]);
        else if (args.size() == 2 && args[0] == "--project")
            rc = runProject(args[1]);
        else if (args.size() == 2 && args[0] == "--text-order") {
            out() << DatabaseSetup::moveTextOrder(QFileInfo(args[1]).absoluteFilePath()) << "\n";
            rc = 0;
        } else if (!args.isEmpty() && args[0] == "--mariadb")
            rc = runMariaDb(args.mid(1));
        else if (!args.isEmpty() && args[0] == "--odbc")
            rc = runOdbc(args.mid(1));
        else
            rc = usage();
        out().flush();
        return rc;
    } catch (const AppError& e) {
        out().flush();
        err() << "marvolan-setup: " << e.text << "\n";
        if (e.text.contains(QLatin1String("Access denied")))
            err() << "The MariaDB user's password is read from " << kDbPasswordVariable
                  << " (asked for on the terminal when it is not set).\n";
        err().flush();
        return 1;
    }
}
