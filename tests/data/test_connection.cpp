/*
 * Tests the main database connection from end to end. Connection strings are built by
 * ConnectionString and read back by ParseDBConnect and ConnectionAdapter. Other tests open and
 * close through OpenMainDatabase and CloseMainDatabase, run the start-up loop in
 * rtnOpenNetworkDatabase, and check where the locations and the connection are saved. Each test
 * gets a fresh TestFixture from init and drives the code through shared globals such as
 * gstrDBConnect, gstrDBLocation, gcnDatabase and gudtINI. Message boxes are answered from the
 * queue in fx.fakes.messages, so a test enqueues exactly the answers its path will ask for and
 * then inspects the boxes that were shown. Server cases start with MARVOLAN_REQUIRE_MARIADB and
 * use the server that TestFixture::mariadb describes.
 */
#include "common/CommonRoutines.h"
#include "data/ConnectionAdapter.h"
#include "data/ConnectionRoster.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QUuid>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

// The main database connection: stored strings, the item parser, opening and closing, the start-up loop
// and where the locations are stored.
class TestConnection : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Path of the main database file inside the fixture's program directory. Every test that
    // expects "the program directory" database opens this path.
    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }

    // A control database with the stored connection, opened as the program opens it.
    void openControl(int provider = -1, const QString& connect = {})
    {
        // A non-zero result from TestDatabase::openControl records a failure in the running test.
        // With the default arguments, TestDatabase::openControl decides what connection is stored.
        QCOMPARE(TestDatabase::openControl(fx, provider, connect), 0);
    }

    // The main database as a real SQLite file in the program directory.
    void createMain(const QString& path)
    {
        // Writes a main database schema into a SQLite file at path, so a connection pointed there
        // finds a database of this program rather than a stray file.
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(path));
    }

    QString logText() const
    {
        // Reads the program's log from the program directory.
        QFile f(fx.path("Marvolan.log"));
        // A log that was never written reads as empty text, so the "does not contain" checks hold
        // when nothing was logged.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    // Each test starts from a fresh fixture because the connection code keeps its state in globals
    // that would otherwise carry over.
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    // Each row gives the arguments to ConnectionString and the exact string it must build. Indexes
    // 1 and 2 give file-provider strings around the data source, 3 a DRIVER/SERVER string, 4 a
    // provider string with login and password, 5 a string naming the driver passed last, and 7 an
    // empty string.
    void storedStrings_data()
    {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("expected");
        const QString mysql = DatabaseSetup::kMySqlDriverName;
        // Without a password, the database-password item is left out entirely. The next row shows
        // where it goes, between Data Source and Mode.
        QTest::newRow("jet 4.0 without password") << 2 << "/data/x.mdb"
                                                  << ""
                                                  << ""
                                                  << ""
                                                  << "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security "
                                                     "Info=False;Data Source=/data/x.mdb;Mode=ReadWrite";
        QTest::newRow("jet 4.0 with password")
            << 2 << "/data/x.mdb"
            << "secret"
            << ""
            << ""
            << "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=/data/x.mdb;"
               "JET OLEDB:Database Password=secret;Mode=ReadWrite";
        QTest::newRow("jet 3.51") << 1 << "/data/x.mdb"
                                  << ""
                                  << ""
                                  << ""
                                  << "Provider=Microsoft.Jet.OLEDB.3.51;Persist Security Info=False;Data "
                                     "Source=/data/x.mdb;Mode=ReadWrite";
        // An empty login still writes empty UID= and PWD= items. DATABASE stays empty because the
        // data source is empty, and only this provider ends its string with ';'.
        QTest::newRow("sql server, empty login") << 3 << ""
                                                 << ""
                                                 << "srv"
                                                 << ""
                                                 << "UID=;PWD=;DRIVER={SQL Server};SERVER=srv;DATABASE=;";
        // For this provider the data source argument is ignored, and the server becomes Data
        // Source.
        QTest::newRow("oracle") << 4 << ""
                                << "pw"
                                << "orasrv"
                                << "scott"
                                << "Provider=MSDAORA.1;Password=pw;User ID=scott;Data Source=orasrv;"
                                   "Persist Security Info=True";
        // The server text keeps its ':port' suffix unchanged. OPTION carries the same fixed value
        // in every provider-5 row.
        QTest::newRow("mysql") << 5 << "marv"
                               << "pw"
                               << "db.example:3307"
                               << "amy"
                               << "DRIVER=" + mysql +
                                      ";SERVER=db.example:3307;DATABASE=marv;UID=amy;PWD=pw;OPTION=165932";
        // A password holding ';' and '=' is wrapped in braces, so the stored string still has
        // exactly one SERVER item: the real one.
        QTest::newRow("mysql password holding items")
            << 5 << "marv"
            << "a;SERVER=evil"
            << "db"
            << "amy"
            << "DRIVER=" + mysql + ";SERVER=db;DATABASE=marv;UID=amy;PWD={a;SERVER=evil};OPTION=165932";
        // A data source holding ';' is wrapped in double quotes rather than braces for this
        // provider.
        QTest::newRow("jet path holding ;")
            << 2 << "/data/a;b/x.mdb"
            << ""
            << ""
            << ""
            << "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=\"/data/a;b/x.mdb\";"
               "Mode=ReadWrite";
        // An index with no known provider builds an empty string instead of failing.
        QTest::newRow("unknown provider") << 7 << "x"
                                          << ""
                                          << ""
                                          << ""
                                          << "";
    }
    // The driver name passed last only appears in provider-5 strings, as the expected strings of
    // the other rows show.
    void storedStrings()
    {
        QFETCH(int, provider);
        QFETCH(QString, dataSource);
        QFETCH(QString, password);
        QFETCH(QString, server);
        QFETCH(QString, login);
        QFETCH(QString, expected);
        QCOMPARE(
            ConnectionString(provider, dataSource, password, server, login, DatabaseSetup::kMySqlDriverName),
            expected);
    }

    // Whatever a user types, each value reads back as itself and adds no item, both for the program's
    // parser and for the data layer that opens the string.
    void typedValuesReadBackUnchanged_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("semicolon and item") << "x;SERVER=evil;DATABASE=other";
        // Includes an unbalanced closing brace, which must survive the bracing applied to values
        // that hold separators.
        QTest::newRow("braces") << "{p}a}}ss";
        QTest::newRow("quotes") << "\"quoted\" ';'";
        // Only a single leading apostrophe, with nothing to close it.
        QTest::newRow("leading apostrophe") << "'abc";
        QTest::newRow("equals sign") << "a=b";
        // The blanks belong to the value, so neither parser may trim them.
        QTest::newRow("blanks around") << " padded ";
        QTest::newRow("plain") << "plain";
    }
    void typedValuesReadBackUnchanged()
    {
        QFETCH(QString, value);
        // The same text is used as database, password and login, so one string tests three
        // positions. The server stays plain, so reading it back as "srv" shows the value created
        // no SERVER item of its own.
        const QString mysql = ConnectionString(5, value, value, "srv", value, "MySQL");
        QCOMPARE(ParseDBConnect(mysql, "SERVER="), QString("srv"));
        QCOMPARE(ParseDBConnect(mysql, "DATABASE="), value);
        QCOMPARE(ParseDBConnect(mysql, "PWD="), value);
        QCOMPARE(ParseDBConnect(mysql, "UID="), value);
        QCOMPARE(ConnectionAdapter::itemValue(mysql, "SERVER"), QString("srv"));
        QCOMPARE(ConnectionAdapter::itemValue(mysql, "PWD"), value);
        // Six items: DRIVER, SERVER, DATABASE, UID, PWD and OPTION. A value that split into extra
        // items would raise this count.
        QCOMPARE(ConnectionAdapter::parseItems(mysql).size(), 6);

        // The value goes inside a path and also serves as the database password of the provider-2
        // string.
        const QString jet = ConnectionString(2, "/data/" + value, value, "", "", "");
        QCOMPARE(ParseDBConnect(jet, "Data Source="), "/data/" + value);
        // No provider-2 string has a Server item, so a value holding "SERVER=" must not create
        // one.
        QCOMPARE(ParseDBConnect(jet, "Server="), QString());
        QCOMPARE(ConnectionAdapter::itemValue(jet, "Data Source"), "/data/" + value);
        // Five items: Provider, Persist Security Info, Data Source, the database password and
        // Mode, in the layout the "jet 4.0 with password" row expects.
        QCOMPARE(ConnectionAdapter::parseItems(jet).size(), 5);
    }

    // ParseDBConnect is called with the key and its '=' and ignores letter case. It returns the
    // text up to the next ';' or the end of the string, without the braces around a braced value.
    void parseItems_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        const QString sql = "UID=sa;PWD=x;DRIVER={SQL Server};SERVER=srv1;DATABASE=db;";
        const QString ora =
            "Provider=MSDAORA.1;Password=pw;User ID=scott;Data Source=ora;Persist Security Info=True";
        const QString jet =
            "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=/d/x.mdb;"
            "JET OLEDB:Database Password=pw;Mode=ReadWrite";
        // "Server=" finds "SERVER=srv1" because letter case does not count.
        QTest::newRow("key in another case") << sql << "Server="
                                             << "srv1";
        // The last item has no trailing ';', so its value runs to the end of the string.
        QTest::newRow("last item without ;") << ora << "Persist Security Info="
                                             << "True";
        // "UID=" does not occur anywhere in "User ID=", so nothing is found. An item is only found
        // by its spelling, apart from case.
        QTest::newRow("UID= is not in User ID=") << ora << "UID="
                                                 << "";
        // A key with no matching item yields an empty string, not an error.
        QTest::newRow("missing key") << jet << "database="
                                     << "";
        // The key matches the tail of a longer item name, so "Password=" finds "JET OLEDB:Database
        // Password=pw".
        QTest::newRow("found inside a longer name") << jet << "Password="
                                                    << "pw";
        QTest::newRow("data source") << jet << "data source="
                                     << "/d/x.mdb";
        QTest::newRow("empty string") << ""
                                      << "Server="
                                      << "";
        // Braces around a value are removed, so "{SQL Server}" reads back as "SQL Server".
        QTest::newRow("braced driver") << sql << "DRIVER="
                                       << "SQL Server";
    }
    void parseItems()
    {
        QFETCH(QString, connect);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(ParseDBConnect(connect, key), expected);
    }

    // Provider names are read from the control database that openControl opens.
    void providerNamesComeFromTheControlDatabase()
    {
        openControl();
        // Index 5 names the driver stored there.
        QCOMPARE(GetProviderName(5), QString(DatabaseSetup::kMySqlDriverName));
        // Index 2 has no name here, and neither does an unused index such as 42. Both read as
        // empty.
        QCOMPARE(GetProviderName(2), QString());
        QCOMPARE(GetProviderName(42), QString());
    }

    void openingAFileDatabase()
    {
        createMain(mainDb());
        // Sets the connection and location directly, as the start-up loop would leave them, before
        // OpenMainDatabase reads them.
        gstrDBConnect = DatabaseSetup::sqliteConnectString(mainDb());
        gstrDBLocation = fx.programDir();
        // The tickets pointer is kept so the test can check that the open made a new one.
        const auto before = grsTickets;
        // Started without a login environment, the copy still names its account on the roster.
        const QByteArray user = qgetenv("USER"), logname = qgetenv("LOGNAME");
        qunsetenv("USER");
        qunsetenv("LOGNAME");
        const int opened = OpenMainDatabase();
        // Restores both variables before any check can end the test early. A variable that was
        // unset before the test (isNull) stays unset.
        for (const auto& [name, value] : {std::pair{"USER", user}, std::pair{"LOGNAME", logname}})
            if (!value.isNull())
                qputenv(name, value);
        QCOMPARE(opened, 0);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        // Opening reads the stored version into gstrDBVersion, and a freshly created database
        // holds the program's own version.
        QCOMPARE(gstrDBVersion, DatabaseSetup::programVersion());
        QCOMPARE(modDatabase::databaseLabel(0), QString("Server Database Location:"));
        // Label 1 is the program directory set as gstrDBLocation above.
        QCOMPARE(modDatabase::databaseLabel(1), fx.programDir());
        QVERIFY(grsTickets && grsTickets != before);
        // The new tickets recordset exists but is left closed by the open.
        QVERIFY(!grsTickets->isOpen());
        QVERIFY(fx.fakes.messages->shown.isEmpty());

        // This copy is on the roster while connected, and off it once closed.
        auto entries = ConnectionRoster::readEntries(mainDb());
        // One entry: the roster lists this connected copy by machine and by the account of the
        // effective uid.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].machine, QSysInfo::machineHostName());
        QCOMPARE(entries[0].user, QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name));
        CloseMainDatabase();
        QVERIFY(!gcnDatabase);
        // Closing removes this copy's entry from the roster and clears gcnDatabase.
        QVERIFY(ConnectionRoster::readEntries(mainDb()).isEmpty());
        CloseMainDatabase(); // closing twice is harmless
    }

    void badLocationsAreRefused_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<bool>("denyAccess");
        QTest::addColumn<QString>("expectedText");
        // A file of the program directory chosen as the database: "text" (such as /etc/passwd) or "sqlite"
        // (a database of another program); its name is the data source.
        QTest::addColumn<QString>("strayFile");
        // A directory that does not exist. The test checks at the end that the failed open did not
        // create it.
        const QString dir = QDir::tempPath() + "/marvolan-no-such-dir-4711";
        QTest::newRow("missing file")
            << DatabaseSetup::sqliteConnectString(dir + "/MarvolanDB.mdb") << false << "Could not find file"
            << "";
        QTest::newRow("directory") << DatabaseSetup::sqliteConnectString(QDir::tempPath()) << false
                                   << "not a valid path"
                                   << "";
        // The connect string is filled in by the test body. It points at a real main database, and
        // the access check is made to report EACCES.
        QTest::newRow("unreadable file") << QString() << true << "permission denied"
                                         << "";
        // A provider-4 string, for which the box must say the database type is not supported.
        QTest::newRow("provider without a driver")
            << ConnectionString(4, "", "pw", "orasrv", "scott", "") << false
            << "The selected Database Type is not currently supported"
            << "";
        // Empty data source. An empty expectedText matches any text, so only the retry box itself
        // is required.
        QTest::newRow("empty location") << ConnectionString(2, "", "", "", "", "") << false << ""
                                        << "";
        QTest::newRow("text file") << QString() << false << "is not a valid database"
                                   << "text";
        QTest::newRow("another program's database")
            << QString() << false << "is not a database of this program"
            << "sqlite";
    }
    void badLocationsAreRefused()
    {
        QFETCH(QString, connect);
        QFETCH(bool, denyAccess);
        QFETCH(QString, expectedText);
        QFETCH(QString, strayFile);
        createMain(mainDb());
        if (denyAccess) {
            connect = DatabaseSetup::sqliteConnectString(mainDb());
            // Replaces the access check for this row, so the open sees EACCES without any file
            // permissions being changed.
            modDatabase::setAccessCheck([](const QString&) { return EACCES; });
        }
        if (strayFile == "text") {
            QFile f(fx.path("passwd"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Plain text in passwd format, not a database file.
            f.write("root:x:0:0:root:/root:/bin/bash\ndaemon:x:1:1:daemon:/usr/sbin:/usr/sbin/nologin\n");
            connect = DatabaseSetup::sqliteConnectString(f.fileName());
        } else if (strayFile == "sqlite") {
            {
                QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "stray");
                other.setDatabaseName(fx.path("notes.db"));
                QVERIFY(other.open());
                // A valid SQLite file whose only table is one this program does not use. It opens,
                // but must be refused as another program's database.
                QVERIFY(QSqlQuery(other).exec("CREATE TABLE Notes (ID INTEGER PRIMARY KEY, Body TEXT)"));
                other.close();
            }
            QSqlDatabase::removeDatabase("stray");
            connect = DatabaseSetup::sqliteConnectString(fx.path("notes.db"));
        }
        // Files present before the open, so the test can show afterwards that nothing was created.
        const QStringList before = QDir(fx.programDir()).entryList(QDir::Files);
        gstrDBConnect = connect;
        gstrMsgTitle = "Select Database";
        // One OK answer. The retry box appears once and OpenMainDatabase then returns non-zero
        // instead of opening.
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(!gcnDatabase);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        const ShownBox box = fx.fakes.messages->shown.constFirst();
        QVERIFY2(box.text.contains(expectedText), qPrintable(box.text));
        // Every refusal ends with the same retry instruction, uses OK/Cancel with an exclamation
        // icon, and takes its title from gstrMsgTitle.
        QVERIFY(box.text.endsWith("\nRespond 'OK' to try again, or 'CANCEL' to exit program"));
        QCOMPARE(box.buttons, Mb::OKCancel | Mb::Exclamation);
        QCOMPARE(box.title, QString("Select Database"));
        // Nothing was created: neither a database nor a roster.
        QCOMPARE(QDir(fx.programDir()).entryList(QDir::Files), before);
        QVERIFY(!QFile::exists(QDir::tempPath() + "/marvolan-no-such-dir-4711"));
    }

    void cancelInTheRetryBoxEndsTheProgram()
    {
        gstrDBConnect = DatabaseSetup::sqliteConnectString(fx.path("missing.mdb"));
        // Cancel in the retry box does not return. It ends the program by throwing ProgramEnded
        // with UserCancel.
        fx.fakes.messages->answers.enqueue(Mb::Cancel);
        try {
            OpenMainDatabase();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::UserCancel));
        }
        // A box saying the user ended the program is shown before the throw.
        QVERIFY(fx.fakes.messages->anyContains("Program terminated by user"));
    }

    void passwordsNeverReachTheBoxOrTheLog()
    {
        // A server at port 1 on the loopback address, where BuildConnection is expected to fail
        // and produce an error text.
        QString ds = "nodb", pwd = "Sup3rSecret", server = "127.0.0.1:1", login = "amy";
        openControl();
        fx.fakes.messages->answers.enqueue(Mb::OK);
        // The failure shows a retry box, answered OK here. Neither its text nor the log may carry
        // the password.
        QVERIFY(BuildConnection(5, ds, pwd, server, login) != 0);
        QVERIFY(!fx.fakes.messages->anyContains("Sup3rSecret"));
        QVERIFY(!logText().contains("Sup3rSecret"));
    }

    // The locations follow the connection. The per-user settings are the account's, read by every copy of
    // it, earlier versions among them, which take their update from NDIR: a file database's folder is never
    // written there (what was stored stays), only a server database's installation folder.
    void locationsFollowTheConnection_data()
    {
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("networkDir");
        QTest::addColumn<QString>("label0");
        QTest::addColumn<QString>("label1");
        QTest::addColumn<QString>("storedNetworkDir");
        // A local file: the location is the file's folder with a trailing '/', the network folder
        // stays empty, and label 1 is the full data source.
        QTest::newRow("local file") << ConnectionString(2, "/srv/local/x.mdb", "", "", "", "")
                                    << "/srv/local/"
                                    << ""
                                    << "Using Local Database"
                                    << "/srv/local/x.mdb"
                                    << "";
        // On a mount the stub reports as nfs4, the file counts as a network file. Location stays
        // "before/", the network folder is the file's folder, and NDIR stays unwritten.
        QTest::newRow("network file")
            << ConnectionString(2, "/mnt/share/db/x.mdb", "", "", "", "") << "before/"
            << "/mnt/share/db/"
            << "Using Network Database"
            << "/mnt/share/db/x.mdb"
            << "";
        // An NDIR stored earlier is kept as it was, even though it differs from the new network
        // folder.
        QTest::newRow("network file, NDIR '/srv/other/'")
            << ConnectionString(2, "/mnt/share/db/x.mdb", "", "", "", "") << "before/"
            << "/mnt/share/db/"
            << "Using Network Database"
            << "/mnt/share/db/x.mdb"
            << "/srv/other/";
        // A share the desktop's file manager opened is not known to be local.
        QTest::newRow("file on a desktop's share")
            << ConnectionString(2, "/mnt/desktop/db/x.mdb", "", "", "", "") << "before/"
            << "/mnt/desktop/db/"
            << "Using Network Database"
            << "/mnt/desktop/db/x.mdb"
            << "";
        // A server database keeps the server installation's folder (a server name stored by an older copy
        // is no folder) and names database and server.
        for (const char* stored : {"", "/srv/share/", "dbhost:3306"}) {
            // A stored NDIR counts as a folder only when it starts with '/'. A stored server name
            // such as "dbhost:3306" gives an empty network folder and is expected to read back
            // empty afterwards, while location stays "before/".
            const QString folder = QString(stored).startsWith('/') ? QString(stored) : QString();
            QTest::addRow("server, NDIR '%s'", stored)
                << ConnectionString(5, "marv", "", "dbhost:3306", "amy", "MySQL") << "before/" << folder
                << "Using Network Database"
                << "marv on dbhost:3306" << folder;
        }
        // A relative name has no folder part. Location stays "before/" and the whole name becomes
        // the network folder.
        QTest::newRow("relative name") << ConnectionString(2, "x.mdb", "", "", "", "") << "before/"
                                       << "x.mdb"
                                       << "Using Network Database"
                                       << "x.mdb"
                                       << "";
    }
    void locationsFollowTheConnection()
    {
        QFETCH(QString, connect);
        QFETCH(QString, location);
        QFETCH(QString, networkDir);
        QFETCH(QString, label0);
        QFETCH(QString, label1);
        QFETCH(QString, storedNetworkDir);
        // Stubs the file-system type lookup. /mnt/share/ reports nfs4, /mnt/desktop/ a FUSE type,
        // and everything else ext4, so local versus network is decided without real mounts.
        modDatabase::setFileSystemType([](const QString& path) {
            return path.startsWith("/mnt/share/")     ? "nfs4"
                   : path.startsWith("/mnt/desktop/") ? "fuse.gvfsd-fuse"
                                                      : "ext4";
        });
        openControl();
        // Rows tagged NDIR '...' store that text as NDIR first. For example, section('\'', 1, 1)
        // of "server, NDIR '/srv/share/'" gives /srv/share/, and the tag "server, NDIR ''" stores
        // an empty value.
        if (QString(QTest::currentDataTag()).contains("NDIR '"))
            SaveSetting("Marvolan", "Directories", "NDIR",
                        QString(QTest::currentDataTag()).section('\'', 1, 1));
        gstrDBLocation = "before/";
        gstrDBConnect = connect;
        // Strings with a Provider= item were built with index 2; the rest here were built with
        // index 5.
        glngProviderIndex = ParseDBConnect(connect, "Provider=").isEmpty() ? 5 : 2;
        // SaveINIValues derives location, network folder and labels from gstrDBConnect, then
        // writes the directory settings and the settings row checked below.
        SaveINIValues();
        QCOMPARE(gstrDBLocation, location);
        QCOMPARE(gstrNetworkDir, networkDir);
        QCOMPARE(modDatabase::databaseLabel(0), label0);
        QCOMPARE(modDatabase::databaseLabel(1), label1);
        QCOMPARE(GetSetting("Marvolan", "Directories", "ADIR"), location);
        // In every row, ADIR follows the location and DDIR is the program directory.
        QCOMPARE(GetSetting("Marvolan", "Directories", "DDIR"), fx.programDir());
        QCOMPARE(GetSetting("Marvolan", "Directories", "NDIR"), storedNetworkDir);
        // The connection is stored in the settings row.
        QCOMPARE(gudtINI.dbConnect, connect);
        QCOMPARE(int(gudtINI.ProviderIndex), glngProviderIndex);
        // Resetting the control module and clearing gudtINI makes OpenControlDatabase read the
        // connection back from storage rather than from memory.
        modOpenControlDB::reset();
        gudtINI = {};
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBConnect, connect);
    }

    void directorySettingsKeepWhatIsNotReplaced()
    {
        SaveSetting("Marvolan", "Directories", "NDIR", "/mnt/old/");
        SaveSetting("Marvolan", "Directories", "SDIR", "/media/setup/");
        gstrDBLocation = "/srv/new/";
        // Empty network and source folders mean "keep what is stored", not "clear it", as the NDIR
        // and SDIR checks below show.
        gstrNetworkDir.clear();
        gstrSourceDir.clear();
        WriteRegistryKeys("Marvolan", "Directories");
        QCOMPARE(GetSetting("Marvolan", "Directories", "ADIR"), QString("/srv/new/"));
        QCOMPARE(GetSetting("Marvolan", "Directories", "NDIR"), QString("/mnt/old/"));
        QCOMPARE(GetSetting("Marvolan", "Directories", "SDIR"), QString("/media/setup/"));
        // Letter case counts: a path differing only in case is another path.
        gstrDBLocation = "/srv/New/";
        WriteRegistryKeys("Marvolan", "Directories");
        QCOMPARE(GetSetting("Marvolan", "Directories", "ADIR"), QString("/srv/New/"));
    }

    void startUpOpensTheStoredDatabaseWithoutAsking()
    {
        createMain(mainDb());
        // Stores provider 2 and a connection to the program directory's database in the control
        // database, as a previous run would leave them.
        openControl(2, DatabaseSetup::sqliteConnectString(mainDb()));
        int windows = 0;
        // Counts how often the database selection window would appear. The stored database must
        // open without it.
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 0);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        // The location is the folder of the database file, here the program directory.
        QCOMPARE(gstrDBLocation, fx.programDir());
        QCOMPARE(modDatabase::databaseLabel(0), QString("Using Local Database"));
        // A database in the program directory is not status-tested at start-up.
        QVERIFY(!logText().contains("Testing Database Status..."));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    void startUpTestsADatabaseElsewhere()
    {
        // A temporary directory outside the program directory, deleted when it goes out of scope.
        QTemporaryDir elsewhere;
        const QString file = elsewhere.path() + "/MarvolanDB.mdb";
        createMain(file);
        openControl(2, DatabaseSetup::sqliteConnectString(file));
        rtnOpenNetworkDatabase();
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        // The location is the file's folder with a trailing '/' added.
        QCOMPARE(gstrDBLocation, elsewhere.path() + "/");
        QVERIFY(logText().contains("Testing Database Status..."));
        // Closes before elsewhere goes out of scope and deletes the file the connection uses.
        CloseMainDatabase();
    }

    void startUpAsksWhenTheStoredDatabaseIsGone()
    {
        createMain(mainDb());
        // The stored connection points into a "gone" folder that was never created, so the first
        // open fails.
        openControl(2, DatabaseSetup::sqliteConnectString(fx.path("gone/MarvolanDB.mdb")));
        int windows = 0;
        // The window stub plays the user. It builds a working connection to the program
        // directory's database and sets location and provider as the window would.
        modDatabase::hooks().showDatabaseWindow = [&] {
            ++windows;
            // The user picks the database in the program directory.
            QString ds = mainDb(), pwd, server, login;
            QCOMPARE(BuildConnection(2, ds, pwd, server, login), 0);
            gstrDBLocation = ds;
            glngProviderIndex = 2;
        };
        fx.fakes.messages->answers.enqueue(Mb::OK); // retry box of the failed open
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 1);
        QVERIFY(fx.fakes.messages->shown.size() >= 2);
        // Box 0 is the retry box of the failed open. Box 1 says the network database is
        // unavailable, with only OK and a critical icon.
        QVERIFY(fx.fakes.messages->shown[1].text.startsWith("Network Database is not available"));
        QCOMPARE(fx.fakes.messages->shown[1].buttons, Mb::OKOnly | Mb::Critical);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        // The working connection is stored and opens at the next start without asking.
        CloseMainDatabase();
        // Resetting the control module and clearing both globals makes OpenControlDatabase load
        // the connection that was stored after the window.
        modOpenControlDB::reset();
        gstrDBConnect.clear();
        gstrDBLocation.clear();
        QCOMPARE(OpenControlDatabase(), 0);
        // The stored string is exactly what ConnectionString builds for provider 2 with that path
        // and no other arguments.
        QCOMPARE(gstrDBConnect, ConnectionString(2, mainDb(), "", "", "", ""));
        windows = 0;
        fx.fakes.messages->shown.clear();
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 0);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
    }

    void startUpOpensAServerDatabase()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        // A random 12-character suffix keeps repeated or parallel runs from sharing a database on
        // the same server.
        const QString dbName = "marv_conn_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString connect =
            DatabaseSetup::mysqlConnectString(server.host, server.port, dbName, server.user, server.password);
        // Creates the main database on the server before the control database stores its
        // connection.
        DatabaseSetup::createMainDatabase(connect);
        openControl(5, connect);
        // The server installation's shared folder, stored by the installation.
        SaveSetting("Marvolan", "Directories", "NDIR", fx.path("share/"));
        int windows = 0;
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 0);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        // The network directory stays that folder; the server's name stays in the connection.
        QCOMPARE(gstrNetworkDir, fx.path("share/"));
        // For a server database, the location is the database name taken from the connection.
        QCOMPARE(gstrDBLocation, dbName);
        QCOMPARE(modDatabase::databaseLabel(0), QString("Using Network Database"));
        QCOMPARE(modDatabase::databaseLabel(1),
                 dbName + " on " + server.host + ":" + QString::number(server.port));
        // A server database lies outside the program directory: it is status-tested.
        QVERIFY(logText().contains("Testing Database Status..."));
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QCOMPARE(GetSetting("Marvolan", "Directories", "NDIR"), gstrNetworkDir);
        // Removes this test's database from the server.
        gcnDatabase->execute("DROP DATABASE " + dbName);
    }

    void refusingServers_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("closed port") << "port";
        QTest::newRow("missing database") << "database";
    }
    void refusingServers()
    {
        MARVOLAN_REQUIRE_MARIADB();
        QFETCH(QString, what);
        const auto server = *TestFixture::mariadb();
        openControl();
        // Each row changes one thing: a database that does not exist, a password with "not-" in
        // front, or port 1 instead of the server's port. Everything else uses the existing mysql
        // database and the real credentials.
        QString ds = what == "database" ? "marv_no_such_db" : "mysql";
        QString pwd = what == "password" ? "not-" + server.password : server.password;
        QString host = server.host + ":" + QString::number(what == "port" ? 1 : server.port);
        QString login = server.user;
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(BuildConnection(5, ds, pwd, host, login) != 0);
        QVERIFY(!gcnDatabase);
        // Whatever the cause, each refusal shows exactly one retry box, answered OK.
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.endsWith(
            "Respond 'OK' to try again, or 'CANCEL' to exit program"));
        QVERIFY(!fx.fakes.messages->anyContains(server.password));
        // The real password appears in neither any box nor the log.
        QVERIFY(!logText().contains(server.password));
    }

    // A row another copy holds is waited for briefly (the setting, else a few seconds), never for the
    // server's own 50 seconds.
    void serverSessionWaitsBrieflyForLocks_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("seconds");
        // No setting, a non-numeric one and 0 all fall back to DefaultLockWaitSeconds. A setting
        // of 2 is applied as given.
        QTest::newRow("default") << "" << int(ConnectionAdapter::DefaultLockWaitSeconds);
        QTest::newRow("set") << "2" << 2;
        QTest::newRow("not a number") << "soon" << int(ConnectionAdapter::DefaultLockWaitSeconds);
        QTest::newRow("out of range") << "0" << int(ConnectionAdapter::DefaultLockWaitSeconds);
    }
    void serverSessionWaitsBrieflyForLocks()
    {
        MARVOLAN_REQUIRE_MARIADB();
        QFETCH(QString, setting);
        QFETCH(int, seconds);
        // A fresh server database with this name prefix, whose connection string becomes
        // gstrDBConnect.
        TestDatabase db("marv_wait_");
        gstrDBConnect = db.createMain(TestDatabase::MariaDB, fx);
        if (!setting.isEmpty())
            SaveSetting("Marvolan", "Database", "LockWaitSeconds", setting);
        QCOMPARE(OpenMainDatabase(), 0);
        // The lock wait is a session variable, so it is read through the same connection that was
        // opened.
        QCOMPARE(gcnDatabase->scalar("SELECT @@SESSION.innodb_lock_wait_timeout").toInt(), seconds);
        CloseMainDatabase();
    }

    void startUpWithoutALocationEndsOnCancel()
    {
        openControl();
        int windows = 0;
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        // The OK answers the "no location" box, after which the loop runs again.
        fx.fakes.messages->answers.enqueue(Mb::OK);     // try again
        // The second box is answered with Cancel, which ends the program.
        fx.fakes.messages->answers.enqueue(Mb::Cancel); // give up
        try {
            rtnOpenNetworkDatabase();
            QFAIL("the program should have ended");
        } catch (const ProgramEnded& e) {
            QCOMPARE(int(e.cause), int(ExitCause::UserCancel));
        }
        // The window opens twice, once for each pass of the start-up loop before Cancel ends it.
        QCOMPARE(windows, 2);
        QVERIFY(fx.fakes.messages->shown[0].text.startsWith("You have not selected a database location"));
        // The no-location box asks with OK/Cancel and a question icon, unlike the exclamation icon
        // of the retry box.
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKCancel | Mb::Question);
    }
};

MARVOLAN_TEST_MAIN(TestConnection)
#include "test_connection.moc"
