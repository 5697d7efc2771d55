/*
 * Runs the network database upgrade end to end in a Qt Test suite, against a SQLite file in a
 * temporary share and, where a test server is configured, a MariaDB database. Each test builds the
 * live database through the fixture and TestDatabase, queues the fake message box's answers, and
 * hooks the upgrade's status and connected-users callbacks. It then calls UpdateNetworkDatabase
 * and checks versions, backup names, question counters, thrown ProgramEnded causes and files left
 * in the share. Other copies holding the database are played by RosterHolders or by separate
 * client processes on the server. Cut runs use an upgrade_driver process that dies at a named
 * step, followed by the start-time recovery the program performs.
 */
#include "server/NetworkDatabaseUpgrade.h"

#include "RosterHolders.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/ShareFiles.h"
#include "data/DatabaseSetup.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "server/CompactJournal.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every row of every table of a database file, read through a connection of its own.
QStringList contentOf(const QString& file)
{
    // Each row becomes the table name followed by every column as a string, joined with '|'.
    // Tables come in name order and rows in rowid order, so equal data always gives equal lists.
    // For example, row 3 of Kept gives "Kept|3|row 3".
    QStringList out;
    {
        // The connection lives in an inner block so every QSqlDatabase and QSqlQuery handle is
        // destroyed before removeDatabase below; Qt warns when a connection is removed while a
        // handle to it still exists.
        QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "content-check");
        c.setDatabaseName(file);
        // A read-only open never changes the file being compared, and it cannot create a missing
        // file: a failed open just yields an empty list.
        c.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (c.open()) {
            QSqlQuery tables(c);
            tables.exec("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
            while (tables.next()) {
                QSqlQuery rows(c);
                // The table name is wrapped in double quotes so SQLite takes it as an identifier.
                rows.exec("SELECT * FROM \"" + tables.value(0).toString() + "\" ORDER BY rowid");
                while (rows.next()) {
                    // The table name leads each entry so rows of different tables never compare
                    // equal, and a filter such as "Kept|" keeps one table's rows.
                    QStringList row{tables.value(0).toString()};
                    for (int i = 0; i < rows.record().count(); ++i)
                        row << rows.value(i).toString();
                    out << row.join('|');
                }
            }
        }
        c.close();
    }
    QSqlDatabase::removeDatabase("content-check");
    return out;
}

// What a run of the upgrade may leave beside the database: the backup, the journal, the copy's folders.
QStringList leftovers(const QString& folder)
{
    // Matches backups beginning with MX, the journal pattern and the copy's folders. Hidden and
    // System are needed because the journal and folders start with a dot. An empty result means no
    // backup, journal or copy folder remains.
    return QDir(folder).entryList({"MX*", ".*.compact*", ".*.copy-*"},
                                  QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// The fields record what the upgrade's hooks saw: statuses collects every status line, usersShown
// counts calls to the connected-users window, and shownUsers keeps the last list that window was
// given.
class TestNetworkUpgrade : public QObject
{
    Q_OBJECT
    TestFixture fx;
    // Holds the live database each test creates through openShare; cleanup drops it after every
    // test.
    TestDatabase db{"mv_up_"};
    // Filled by the status hook in order, so tests can compare the exact sequence of steps
    // reported.
    QStringList statuses;
    int usersShown = 0;
    // Filled by calling the source the upgrade hands to the window, so it shows what the window
    // would list at that moment.
    LoggedUsers::Result shownUsers;

    // The share holds the live database, and the server tool's own connection is open on it.
    QString shareFile() const { return fx.path("MarvolanDB.mdb"); }
    // Creates the main database with the chosen engine and opens the shared connection that stands
    // for the server tool's own. It then sets the network folder and message title globals the
    // upgrade reads; the title is checked on the shown question box.
    void openShare(TestDatabase::Engine engine = TestDatabase::SQLite)
    {
        db.createMain(engine, fx);
        db.openShared();
        gstrNetworkDir = fx.programDir();
        gstrMsgTitle = "Server Installation";
    }
    // The optional showUsers action runs after the list is captured. Tests use it to end the
    // holders, so the retry that follows a Yes answer finds the database free.
    NetworkDatabaseUpgrade::Hooks hooks(std::function<void()> showUsers = {})
    {
        NetworkDatabaseUpgrade::Hooks h;
        h.status = [this](const QString& s) { statuses << s; };
        h.showConnectedUsers = [this, showUsers](std::function<LoggedUsers::Result()> source) {
            ++usersShown;
            shownUsers = source();
            if (showUsers)
                showUsers();
        };
        return h;
    }
    // Keeps only the digits from boxes whose text contains "during attempt to update database
    // (NNN)"; two questions give {"001", "002"}, and other boxes are ignored.
    QStringList questionCounters() const
    {
        QStringList out;
        for (const auto& b : fx.fakes.messages->shown) {
            const auto m = QRegularExpression("during attempt to update database \\((\\d+)\\)").match(b.text);
            if (m.hasMatch())
                out << m.captured(1);
        }
        return out;
    }

    // Sessions on a database of the test server, counted through a connection to no database.
    static int sessionsOn(const QString& database)
    {
        // The admin connection names no database, so its own session never matches the DB filter
        // and is not counted. The result is -1 when the connection cannot be opened.
        const auto server = *TestFixture::mariadb();
        int n = -1;
        {
            QSqlDatabase admin = QSqlDatabase::addDatabase("QMYSQL", "session-count");
            admin.setHostName(server.host);
            admin.setPort(server.port);
            admin.setUserName(server.user);
            admin.setPassword(server.password);
            if (admin.open())
                n = sqlScalar(admin, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = ?",
                              {database})
                        .toInt();
            admin.close();
        }
        // Removed only after the block has ended, so no handle to the named connection is still
        // alive.
        QSqlDatabase::removeDatabase("session-count");
        return n;
    }

    // One value read through a connection of its own to the test database.
    QVariant serverScalar(const QString& sql, const QVariantList& binds = {})
    {
        QVariant v;
        {
            // Opened through serverSession, so the value is read on a session separate from the
            // upgrade's connections.
            QSqlDatabase check = serverSession("value-check");
            v = sqlScalar(check, sql, binds);
        }
        QSqlDatabase::removeDatabase("value-check");
        return v;
    }
    // Returns the connection even if open fails; callers check isOpen or the query result. The
    // caller must let every handle go before removing the name.
    QSqlDatabase serverSession(const QString& name)
    {
        const auto server = *TestFixture::mariadb();
        QSqlDatabase c = QSqlDatabase::addDatabase("QMYSQL", name);
        c.setHostName(server.host);
        c.setPort(server.port);
        c.setUserName(server.user);
        c.setPassword(server.password);
        c.setDatabaseName(db.databaseName());
        c.open();
        return c;
    }

    // Another copy on the server database: a client process of its own that leaves a roster row naming
    // its machine and user and then holds its session. The password goes through the environment.
    void startServerCopy(QProcess& copy, const QString& machine, const QString& user)
    {
        const auto server = *TestFixture::mariadb();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // MYSQL_PWD gives the client the password without putting it in the argument list.
        env.insert("MYSQL_PWD", server.password);
        copy.setProcessEnvironment(env);
        copy.setProgram("mariadb");
        // --no-defaults makes the client ignore option files, so only the host, port and user
        // given here apply. The REPLACE records this session's CONNECTION_ID with the machine and
        // user, and SLEEP(60) keeps the session open for up to a minute or until the process is
        // killed.
        copy.setArguments({"--no-defaults", "-h", server.host, "-P", QString::number(server.port), "-u",
                           server.user, "-D", db.databaseName(), "-e",
                           "REPLACE INTO ConnectedCopies (SessionID, Machine, UserName) VALUES "
                           "(CONNECTION_ID(), '" +
                               machine + "', '" + user + "'); SELECT SLEEP(60);"});
        copy.start();
        QVERIFY(copy.waitForStarted());
        // The client starts asynchronously. Polling until its roster row appears keeps the upgrade
        // from running before the other copy is registered.
        QTRY_VERIFY(
            serverScalar("SELECT COUNT(*) FROM ConnectedCopies WHERE Machine = ?", {machine}).toInt() == 1);
    }
    static void endServerCopy(QProcess& copy)
    {
        // Killing and then waiting reaps the process. The server may still take a while to drop
        // its session, and serverWaitsForTheOtherCopiesNotForItsOwnConnections waits for that.
        copy.kill();
        copy.waitForFinished();
    }

private slots:
    // Shortens the upgrade's timer tick once for the whole suite, so its waiting loops turn
    // quickly under test.
    void initTestCase() { NetworkDatabaseUpgrade::setTickInterval(20); }
    void init()
    {
        // Each test starts with a fresh fixture and empty recorders; the shownUsers field is
        // overwritten whenever the window hook runs.
        fx.setUp();
        statuses.clear();
        usersShown = 0;
    }
    void cleanup()
    {
        // The shared connection is closed before the database is dropped, so nothing holds it
        // open, and the fixture is torn down last.
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    // The prefix comes from the first two ASCII capitals of the executable name, or "XX" when
    // there are none. It is followed by the day's digits and, when names of that day already
    // exist, by a letter suffix. "MarVoLaN" gives M and V; in "ÄBlank Name" the Ä is skipped,
    // leaving B and N. Existing names match in any case, so .mdb and .Mdb still take up A and B.
    void backupNames_data()
    {
        QTest::addColumn<QString>("exeName");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no backup today") << "Marvolan" << QStringList() << "MX20260302.MDB";
        QTest::newRow("one of today") << "Marvolan" << QStringList{"MX20260302.MDB"} << "MX20260302A.MDB";
        QTest::newRow("two of today, any case")
            << "Marvolan" << QStringList{"MX20260302.mdb", "MX20260302A.Mdb"} << "MX20260302B.MDB";
        QTest::newRow("yesterday's does not count")
            << "Marvolan" << QStringList{"MX20260301.MDB"} << "MX20260302.MDB";
        QTest::newRow("no capitals") << "marvolan" << QStringList() << "XX20260302.MDB";
        QTest::newRow("first two capitals") << "MarVoLaN" << QStringList() << "MV20260302.MDB";
        QTest::newRow("non-ASCII capital skipped") << "ÄBlank Name" << QStringList() << "BN20260302.MDB";
    }
    void backupNames()
    {
        QFETCH(QString, exeName);
        QFETCH(QStringList, present);
        QFETCH(QString, expected);
        // Empty files are enough: only the names in the program folder matter to backupName.
        for (const QString& name : present) {
            QFile f(fx.path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QCOMPARE(NetworkDatabaseUpgrade::backupName(exeName, QDate(2026, 3, 2), fx.programDir()), expected);
    }

    // The unlettered name plus A to Z makes 27 names of one day, so no further name can be formed.
    // The upgrade must stop before it marks the database, leaving the version and the live file as
    // they were.
    void twentyEighthBackupOfADayIsRefusedBeforeTheMark()
    {
        openShare();
        QStringList names{"MX20260302.MDB"};
        // Adds the 26 lettered names after the unlettered one.
        for (char c = 'A'; c <= 'Z'; ++c)
            names << QStringLiteral("MX20260302%1.MDB").arg(c);
        for (const QString& name : names) {
            QFile f(fx.path(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY_THROWS_EXCEPTION(
            AppError, NetworkDatabaseUpgrade::backupName("Marvolan", QDate(2026, 3, 2), fx.programDir()));
        const QString before = ServerFiles::versionOf(shareFile());
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        // gintAnswer is -1 after a stopped run and 0 after a finished one, as these tests check.
        QCOMPARE(gintAnswer, -1);
        QVERIFY(fx.fakes.messages->anyContains("Every backup name of the day is taken"));
        QCOMPARE(ServerFiles::versionOf(shareFile()), before);
        QVERIFY(QFileInfo::exists(shareFile()));
    }

    void waitsUntilTheCopiesAreGone()
    {
        openShare();
        RosterHolders copies;
        QVERIFY(copies.start(shareFile(), "desk-one", "alice"));
        QVERIFY(copies.start(shareFile(), "desk-two", "bob"));
        // Two No answers give two retries: the holders are ended at the second question, so the
        // retry after it succeeds.
        fx.fakes.messages->answers << Mb::No << Mb::No;
        int asked = 0;
        QString versionWhileWaiting;
        // At the first question the live file's version is read while the upgrade waits; the
        // expected "0.0" is the mark copies see during the wait.
        fx.fakes.messages->onShow = [&](const ShownBox& b) {
            // Only the in-use questions count; any other box passes through untouched.
            if (!b.text.contains("during attempt"))
                return;
            if (++asked == 1)
                versionWhileWaiting = ServerFiles::versionOf(shareFile());
            if (asked == 2)
                copies.killAll();
        };
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");

        QCOMPARE(gintAnswer, 0);
        // The upgrade must close the global connection, or its own handle would keep the live file
        // busy while it renames and compacts it.
        QVERIFY2(!gcnDatabase, "the server's own connection stayed open on the live file");
        QCOMPARE(versionWhileWaiting, QString("0.0"));
        QCOMPARE(questionCounters(), QStringList({"001", "002"}));
        const ShownBox& q = fx.fakes.messages->shown.first();
        QCOMPARE(q.text,
                 QString("Error 75 during attempt to update database (001)\r\nDatabase may be in use\r\n\r\n"
                         "Respond 'YES' to see a list of users who are logged into the database\r\n"
                         "Respond 'NO' to retry the operation\r\n"
                         "Respond 'CANCEL' to cancel the update and exit the program"));
        QCOMPARE(q.buttons, Mb::YesNoCancel);
        QCOMPARE(q.title, QString("Server Installation"));
        // No earlier backup of the day exists, so the unlettered name is used.
        QCOMPARE(up.mstrBackupName, QString("MX20260302.MDB"));
        QCOMPARE(ServerFiles::versionOf(shareFile()), QString("8.1.12"));
        // The backup was renamed away after the mark, so it keeps "0.0"; only the compacted live
        // file carries the new version.
        QCOMPARE(ServerFiles::versionOf(fx.path("MX20260302.MDB")), QString("0.0"));
        QCOMPARE(statuses,
                 QStringList({"Updating Network Database...", "Informing all users to logoff application...",
                              "Compacting Database...", "Updating Database Version ID..."}));
        // The exclusive hold ends with the upgrade: copies may connect again.
        QVERIFY(ConnectionRoster::join(shareFile(), "desk-one", "alice"));

        // A second run the same day: its own backup name, counters from 001 again.
        QVERIFY(copies.start(shareFile(), "desk-one", "alice"));
        // Clearing the shown boxes lets questionCounters see only the second run; the first backup
        // now exists, so this run takes the A suffix.
        fx.fakes.messages->shown.clear();
        fx.fakes.messages->answers << Mb::No;
        asked = 0;
        // Any box now ends the holders, so a single No is enough for the retry to succeed.
        fx.fakes.messages->onShow = [&](const ShownBox&) { copies.killAll(); };
        // The first run closed the server's connection; no shared connection is reopened before
        // the second run.
        TestDatabase::closeShared();
        NetworkDatabaseUpgrade again(hooks());
        again.UpdateNetworkDatabase("8.1.13");
        QCOMPARE(questionCounters(), QStringList({"001"}));
        QCOMPARE(again.mstrBackupName, QString("MX20260302A.MDB"));
        QCOMPARE(ServerFiles::versionOf(shareFile()), QString("8.1.13"));
        QCOMPARE(ServerFiles::versionOf(fx.path("MX20260302A.MDB")), QString("0.0"));
    }

    // After Yes the window hook captures the roster list and then ends the holder, so the retry
    // passes without another question. The counter list therefore stays at "001".
    void yesShowsTheConnectedUsersThenRetries()
    {
        openShare();
        RosterHolders copies;
        QVERIFY(copies.start(shareFile(), "desk-one", "alice"));
        fx.fakes.messages->answers << Mb::Yes;
        NetworkDatabaseUpgrade up(hooks([&] { copies.killAll(); }));
        up.UpdateNetworkDatabase("8.1.12");
        QCOMPARE(usersShown, 1);
        // The window looks at the live database's roster.
        QCOMPARE(shownUsers.users, QStringList({"desk-one alice"}));
        QCOMPARE(questionCounters(), QStringList({"001"}));
        QCOMPARE(ServerFiles::versionOf(shareFile()), QString("8.1.12"));
    }

    // No, then Cancel: the second question ends the run. UpdateNetworkDatabase throws ProgramEnded
    // with UserCancel after a critical OK box, puts the original version back in place of the
    // mark, and leaves no MX backup.
    void cancelEndsTheProgramWithTheVersionPutBack()
    {
        openShare();
        const QString before = ServerFiles::versionOf(shareFile());
        QVERIFY(!before.isEmpty() && before != "0.0");
        RosterHolders copies;
        QVERIFY(copies.start(shareFile(), "desk-one", "alice"));
        fx.fakes.messages->answers << Mb::No << Mb::Cancel;
        NetworkDatabaseUpgrade up(hooks());
        try {
            up.UpdateNetworkDatabase("8.1.12");
            QFAIL("the program went on after Cancel");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UserCancel);
        }
        const ShownBox& last = fx.fakes.messages->shown.last();
        QCOMPARE(last.text,
                 QString("Critical Error: Path/File access error  (75)\r\nServer Update cancelled by user"));
        QCOMPARE(last.buttons, Mb::OKOnly + Mb::Critical);
        QCOMPARE(questionCounters(), QStringList({"001", "002"}));
        // Every copy of the running version may log in again.
        QCOMPARE(ServerFiles::versionOf(shareFile()), before);
        QCOMPARE(QDir(fx.programDir()).entryList({"MX*"}), QStringList());
    }

    // The driver runs the upgrade in a process of its own on a share a holder keeps busy. The
    // driver's exit code must be the UserCancel value, and its messages arrive on standard error.
    void cancelEndsTheProcessWithTheUserCancelCode()
    {
        // A running copy holds the share's database while the upgrade in another process asks.
        const QString share = fx.path("proc share/");
        QVERIFY(QDir().mkpath(share));
        const QString live = share + "MarvolanDB.mdb";
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(live));
        RosterHolders copies;
        QVERIFY(copies.start(live, "desk-one", "alice"));
        QProcess driver;
        driver.setProgram(QCoreApplication::applicationDirPath() + "/upgrade_driver");
        driver.setArguments({share});
        driver.start();
        // Allows up to 30 seconds; a driver that never finishes fails this check instead of
        // hanging the suite.
        QVERIFY(driver.waitForFinished(30000));
        const QString err = QString::fromUtf8(driver.readAllStandardError());
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QVERIFY2(driver.exitCode() == int(ExitCause::UserCancel), qPrintable(err));
        QVERIFY2(err.contains("during attempt to update database (001)"), qPrintable(err));
        QVERIFY2(err.contains("Server Update cancelled by user"), qPrintable(err));
        QVERIFY(ServerFiles::versionOf(live) != "0.0");
        QCOMPARE(QDir(share).entryList({"MX*"}), QStringList());
        // The ended process gave its hold up.
        copies.killAll();
        // Once the holder is ended, an exclusive hold can be taken, so the ended driver left no
        // hold on the file.
        QVERIFY(ConnectionRoster::takeExclusive(live));
    }

    // A share whose database holds rows of its own, for the runs of the upgrade in another process.
    QString makeCutShare(QStringList* content, QString* version)
    {
        const QString share = fx.path("cut share/");
        QDir().mkpath(share);
        const QString live = share + "MarvolanDB.mdb";
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(live));
        {
            QSqlDatabase c = QSqlDatabase::addDatabase("QSQLITE", "rows-made");
            c.setDatabaseName(live);
            c.open();
            QSqlQuery q(c);
            q.exec("CREATE TABLE Kept (N INTEGER, T TEXT)");
            for (int i = 0; i < 300; ++i)
                q.exec(QString("INSERT INTO Kept VALUES (%1, 'row %1')").arg(i));
            c.close();
        }
        QSqlDatabase::removeDatabase("rows-made");
        *content = contentOf(live);
        *version = ServerFiles::versionOf(live);
        return share;
    }
    // An empty step passes only the share, which asks the driver for a whole run; otherwise the
    // step names where the driver dies. The exit status tells a crash from a normal end.
    static int runDriver(const QString& share, const QString& step, QProcess::ExitStatus* status)
    {
        QProcess driver;
        driver.setProgram(QCoreApplication::applicationDirPath() + "/upgrade_driver");
        driver.setArguments(step.isEmpty() ? QStringList{share} : QStringList{share, step});
        driver.start();
        // Waits up to 60 seconds for the driver to end.
        driver.waitForFinished(60000);
        *status = driver.exitStatus();
        return driver.exitCode();
    }

    // The upgrade killed at each of its steps (a crash, a power cut), then a start of the program: the
    // database is under its name again with every row and the version it had, and nothing of the cut run is
    // left; what was done is logged and told.
    void upgradeCutAtAStepIsUndoneAtTheNextStart_data()
    {
        QTest::addColumn<QString>("step");
        // True only for the two steps between the rename to the backup and the copy's rename in,
        // when nothing sits under the live name.
        QTest::addColumn<bool>("missing"); // the cut left no database under its name
        QTest::newRow("journal written") << "journal" << false;
        QTest::newRow("marked for maintenance") << "marked" << false;
        QTest::newRow("renamed to the backup") << "renamed" << true;
        QTest::newRow("copy's folder made") << "folder ready" << true;
        QTest::newRow("copy renamed in") << "renamed in" << false;
        QTest::newRow("compacted") << "compacted" << false;
        QTest::newRow("new version written") << "versioned" << false;
    }
    void upgradeCutAtAStepIsUndoneAtTheNextStart()
    {
        QFETCH(QString, step);
        QFETCH(bool, missing);
        QStringList content;
        QString version;
        const QString share = makeCutShare(&content, &version);
        const QString live = share + "MarvolanDB.mdb";
        QProcess::ExitStatus status{};
        // The driver must crash at the step, and at least one of the backup, the journal or a copy
        // folder must be left behind.
        runDriver(share, step, &status);
        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(!QFileInfo::exists(live), missing);
        QVERIFY(!leftovers(share).isEmpty());

        // The next start, as the program makes it: the control database, then the undo, then the open.
        gstrAppPath = share;
        // OpenControlDatabase returns 0 on success; it runs before the recovery, in the same order
        // as a start.
        QCOMPARE(OpenControlDatabase(), 0);
        CompactJournal::recoverAtStart();
        QVERIFY(QFileInfo::exists(live));
        // Recovery must restore the version and every row taken before the cut, whichever step the
        // cut hit, and remove all leftovers.
        QCOMPARE(ServerFiles::versionOf(live), version);
        QCOMPARE(contentOf(live), content);
        QCOMPARE(leftovers(share), QStringList());
        QVERIFY(fx.fakes.messages->anyContains("was cut short. It was undone"));
        // The log may be written in the fixture's folder or in the share, so both are read
        // together.
        QVERIFY((ServerFiles::read(fx.path("Marvolan.log")) + ServerFiles::read(share + "Marvolan.log"))
                    .contains("was cut short"));
        // The recovered database must also open normally; the shared connection is closed again
        // afterwards.
        QCOMPARE(OpenMainDatabase(), 0);
        TestDatabase::closeShared();
    }

    // A run cut while it compacted never stops the next one: the next upgrade undoes it and runs whole.
    void upgradeAfterACutOneRunsWhole()
    {
        QStringList content;
        QString version;
        const QString share = makeCutShare(&content, &version);
        QProcess::ExitStatus status{};
        // A cut at "folder ready" leaves no database under the live name, so the next run must
        // recover before it can upgrade.
        runDriver(share, "folder ready", &status);
        QCOMPARE(status, QProcess::CrashExit);
        QCOMPARE(runDriver(share, {}, &status), 0);
        QCOMPARE(status, QProcess::NormalExit);
        // A whole run writes "9.9.9", so this version shows the second run finished.
        QCOMPARE(ServerFiles::versionOf(share + "MarvolanDB.mdb"), QString("9.9.9"));
        const QStringList left = leftovers(share);
        // Exactly one leftover remains, the second run's own MX backup; the cut run's journal and
        // folder are gone.
        QCOMPARE(left.size(), 1);
        QVERIFY(left.first().startsWith("MX"));
        // Only Kept rows are compared, since the upgrade changes the version and other settings
        // rows.
        QCOMPARE(contentOf(share + "MarvolanDB.mdb").filter("Kept|"), content.filter("Kept|"));
    }

    // The journal of an upgrade that is still running is left to it, whatever a start finds meanwhile.
    void runningUpgradesJournalIsLeftAlone()
    {
        openShare();
        QString why;
        std::unique_ptr<CompactJournal> running =
            CompactJournal::begin(shareFile(), {"MX20260302.MDB", "8.1.11"}, &why);
        QVERIFY2(running, qPrintable(why));
        // Renames the live file to the backup as a running upgrade would, so recover sees a
        // missing database and a journal.
        QVERIFY(std::rename(QFile::encodeName(shareFile()).constData(),
                            QFile::encodeName(fx.path("MX20260302.MDB")).constData()) == 0);
        QString told;
        // While the journal's owner still holds it, recover reports Nothing: it neither restores
        // the file nor deletes the journal.
        QCOMPARE(CompactJournal::recover(shareFile(), &told), CompactJournal::Outcome::Nothing);
        QVERIFY(!QFileInfo::exists(shareFile()));
        QVERIFY(QFileInfo::exists(fx.path(CompactJournal::fileName("MarvolanDB.mdb"))));
        QVERIFY(std::rename(QFile::encodeName(fx.path("MX20260302.MDB")).constData(),
                            QFile::encodeName(shareFile()).constData()) == 0);
        // Once the file is renamed back, finish removes the journal, and no leftovers remain.
        QVERIFY(running->finish(&why));
        QCOMPARE(leftovers(fx.programDir()), QStringList());
    }

    // A journal others may write is not acted on: it could name any file of the share as the backup.
    void journalOthersMayWriteIsNotActedOn()
    {
        openShare();
        TestDatabase::closeShared();
        const QString planted = fx.path("planted.MDB");
        // A plain file outside the database's role, named like a backup.
        QVERIFY(ServerFiles::write(planted, "not the database"));
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(planted).constData(), &st), 0);
        const QString journal = fx.path(CompactJournal::fileName("MarvolanDB.mdb"));
        // The journal names the planted file as the backup and carries its device and inode as the
        // id, so that id matches the planted file.
        QVERIFY(
            ServerFiles::write(journal, QString("{\"database\":\"MarvolanDB.mdb\",\"backup\":\"planted.MDB\","
                                                "\"version\":\"1\",\"id\":\"%1:%2\"}")
                                            .arg(quint64(st.st_dev))
                                            .arg(quint64(st.st_ino))
                                            .toUtf8()));
        // Sets mode 0666 explicitly so write access for others does not depend on the umask.
        QCOMPARE(::chmod(QFile::encodeName(journal).constData(), 0666), 0);
        const QByteArray before = ServerFiles::read(shareFile());
        QString told;
        // recover must report Stuck with a reason about the journal, and change neither the live
        // file nor the planted one.
        QCOMPARE(CompactJournal::recover(shareFile(), &told), CompactJournal::Outcome::Stuck);
        QVERIFY2(told.contains("not trusted"), qPrintable(told));
        QCOMPARE(ServerFiles::read(shareFile()), before);
        QCOMPARE(ServerFiles::read(planted), QByteArray("not the database"));
    }

    // Just before compaction, the status hook overwrites the backup with 4096 'x' bytes, so
    // compacting it fails.
    void failedCompactionPutsTheBackupBack()
    {
        openShare();
        NetworkDatabaseUpgrade::Hooks h = hooks();
        const QString backup = fx.path("MX20260302.MDB");
        h.status = [&](const QString& s) {
            // The backup turns out unreadable just before it is compacted.
            if (s == "Compacting Database...") {
                QFile f(backup);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(QByteArray(4096, 'x'));
            }
        };
        NetworkDatabaseUpgrade up(h);
        try {
            up.UpdateNetworkDatabase("8.1.12");
            QFAIL("a failed compaction went unreported");
        } catch (const ProgramEnded& e) {
            // A failed compaction ends the program with UnexpectedError after the shown error box.
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->anyContains("Unexpected Error in UpdateNetworkDatabase"));
        // The backup is gone from its name, and its exact bytes sit under the live name, so it was
        // moved back rather than compacted or copied.
        QVERIFY(!QFileInfo::exists(backup));
        QFile live(shareFile());
        QVERIFY(live.open(QIODevice::ReadOnly));
        QCOMPARE(live.readAll(), QByteArray(4096, 'x'));
    }

    // Whatever a member of the team plants under the live name between the backup's rename and the
    // compaction is replaced by the compacted database, never written through; nothing outside changes.
    void entryPlantedUnderTheLiveNameIsReplaced_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("dangling link") << "link:made";
        QTest::newRow("link to an empty file") << "link:empty";
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("another account's file") << "file";
    }
    // The hook plants an entry under the live name during the compaction status, after first
    // checking that the name is empty. "link:made" points at an entry that was never created, and
    // "link:empty" points at an owner-only empty file outside. In every case the upgrade must
    // finish with a regular file holding the new version, and nothing outside may change.
    void entryPlantedUnderTheLiveNameIsReplaced()
    {
        QFETCH(QString, kind);
        openShare();
        const QString outside = fx.path("outside/");
        QVERIFY(ServerFiles::write(outside + "empty", ""));
        QVERIFY(QFile::setPermissions(outside + "empty", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Lists each outside entry's name, size and permission bits in hex, so a write through a
        // link or a mode change shows up as a difference.
        const auto listing = [&outside] {
            QStringList out;
            for (const QFileInfo& f : QDir(outside).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot))
                out << f.fileName() + " " + QString::number(f.size()) + " " +
                           QString::number(int(f.permissions()), 16);
            return out;
        };
        const QStringList before = listing();
        const QByteArray live = QFile::encodeName(shareFile());
        NetworkDatabaseUpgrade::Hooks h = hooks();
        h.status = [&](const QString& s) {
            statuses << s;
            if (s != "Compacting Database...")
                return;
            QVERIFY(!QFileInfo::exists(shareFile()));
            if (kind.startsWith("link:"))
                QCOMPARE(::symlink(QFile::encodeName(outside + kind.mid(5)).constData(), live.constData()),
                         0);
            else if (kind == "fifo")
                QCOMPARE(::mkfifo(live.constData(), 0666), 0);
            else
                QVERIFY(ServerFiles::write(shareFile(), ""));
        };
        NetworkDatabaseUpgrade up(h);
        {
            // The watch covers only the upgrade's run; released() must be false, which the failure
            // message ties to the compaction not waiting on the pipe.
            ServerFiles::PipeWatch watch({shareFile()});
            up.UpdateNetworkDatabase("8.1.12");
            QVERIFY2(!watch.released(), "the compaction waited on the pipe");
        }
        QCOMPARE(gintAnswer, 0);
        QVERIFY(statuses.contains("Compacting Database..."));
        struct stat st
        {
        };
        // lstat reads the entry itself rather than a link's target, so S_ISREG fails if a link or
        // FIFO still stands under the live name.
        QCOMPARE(::lstat(live.constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        QCOMPARE(ServerFiles::versionOf(shareFile()), QString("8.1.12"));
        QCOMPARE(listing(), before);
        // No copy folder may remain after the run.
        QCOMPARE(QDir(fx.programDir()).entryList({".*copy-*"}, QDir::AllEntries | QDir::Hidden),
                 QStringList());
    }

    // The backup swapped for a link to another database after its rename: the compaction reads nothing
    // through it, so no other database reaches the share.
    void backupSwappedForALinkIsNotRead()
    {
        // An owner-only copy of the database stands outside the share. During the compaction
        // status the backup is moved aside and a link to that copy is put under the backup's name.
        // The upgrade must fail with UnexpectedError, leave the copy's bytes unchanged, put no
        // link at the live name, and never put the copy's bytes there.
        openShare();
        const QString secret = fx.path("outside/secret.mdb");
        QVERIFY(QDir().mkpath(fx.path("outside")));
        QVERIFY(QFile::copy(shareFile(), secret));
        QVERIFY(QFile::setPermissions(secret, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QByteArray before = ServerFiles::read(secret);
        NetworkDatabaseUpgrade::Hooks h = hooks();
        QString backup;
        h.status = [&](const QString& s) {
            if (s != "Compacting Database...")
                return;
            backup = fx.path("MX20260302.MDB");
            QCOMPARE(std::rename(QFile::encodeName(backup).constData(),
                                 QFile::encodeName(fx.path("moved.MDB")).constData()),
                     0);
            QCOMPARE(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(backup).constData()),
                     0);
        };
        NetworkDatabaseUpgrade up(h);
        try {
            up.UpdateNetworkDatabase("8.1.12");
            QFAIL("a compaction through a link went unreported");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UnexpectedError);
        }
        QVERIFY(fx.fakes.messages->anyContains("not a database file of its own"));
        QCOMPARE(ServerFiles::read(secret), before);
        QVERIFY(!ShareFiles::isLink(shareFile()));
        QVERIFY(!QFileInfo::exists(shareFile()) || ServerFiles::read(shareFile()) != before);
    }

    // The backup is the whole database: what was still in the write-ahead log goes into the file before it
    // is renamed, and no log is left under the live name for the compacted file.
    void logIsFoldedIntoTheBackup()
    {
        // Builds a live file whose latest change exists only in a write-ahead log, then checks
        // that the backup and the compacted file both hold the change and that neither keeps a
        // -wal file.
        db.createMain(TestDatabase::SQLite, fx);
        const QString source = fx.path("logged.mdb");
        QVERIFY(QFile::copy(shareFile(), source));
        {
            QSqlDatabase w = QSqlDatabase::addDatabase("QSQLITE", "logged");
            w.setDatabaseName(source);
            QVERIFY(w.open());
            QSqlQuery q(w);
            QVERIFY(q.exec("PRAGMA journal_mode=WAL"));
            // With automatic checkpoints off, SQLite never moves the update into the main file on
            // its own, so the change stays in the -wal file.
            QVERIFY(q.exec("PRAGMA wal_autocheckpoint=0"));
            QVERIFY(q.exec("UPDATE INIFile SET UpdateAppDir = 'only in the log'"));
            // The file and its log as a copy that ended without folding it would leave them.
            QVERIFY(QFile::remove(shareFile()));
            QVERIFY(QFile::copy(source, shareFile()));
            QVERIFY(QFile::copy(source + "-wal", shareFile() + "-wal"));
            q.finish();
            w.close();
        }
        QSqlDatabase::removeDatabase("logged");
        // The shared connection and globals are set by hand here, because openShare would create
        // the database again.
        db.openShared();
        gstrNetworkDir = fx.programDir();
        gstrMsgTitle = "Server Installation";
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        QCOMPARE(gintAnswer, 0);
        const QString backup = fx.path(up.mstrBackupName);
        QVERIFY(!QFileInfo::exists(backup + "-wal"));
        QVERIFY(!QFileInfo::exists(shareFile() + "-wal"));
        QCOMPARE(ServerFiles::settingOf(backup, "UpdateAppDir"), QString("only in the log"));
        QCOMPARE(ServerFiles::settingOf(shareFile(), "UpdateAppDir"), QString("only in the log"));
    }

    void emptyNetworkDirectoryComesFromTheSettings()
    {
        openShare();
        // With the network folder cleared, the upgrade must read it from the NDIR setting. That
        // setting is saved without its trailing separator and must come back with one, as the next
        // checks show.
        gstrNetworkDir.clear();
        SaveSetting(gstrEXEName, "Directories", "NDIR", fx.programDir().chopped(1));
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        QCOMPARE(gstrNetworkDir, fx.programDir());
        QCOMPARE(up.mstrNetworkDB, shareFile());
        QCOMPARE(ServerFiles::versionOf(shareFile()), QString("8.1.12"));
    }

    void serverWaitsForTheOtherCopiesNotForItsOwnConnections()
    {
        // Skips the test when no MariaDB server is configured, so the dereferences of
        // TestFixture::mariadb() below have a server.
        MARVOLAN_REQUIRE_MARIADB();
        openShare(TestDatabase::MariaDB);
        // The administrator's copy filled its lists (the list-fill connection stays open) and holds
        // another session of its own.
        ReadConnection::instance().read([](DbConnection&, const ReadConnection::Stamp&) {});
        QSqlDatabase ownExtra = serverSession("own-extra");
        QVERIFY(ownExtra.isOpen());
        modDatabase::joinServerRoster(*gcnDatabase); // as the copy's open did
        QProcess other;
        // The other copy's roster row and sleeping session make the upgrade ask. Yes lists users,
        // and No retries after that copy is ended.
        startServerCopy(other, "desk-two", "bob");
        fx.fakes.messages->answers << Mb::Yes << Mb::No;
        int asked = 0;
        QString versionWhileWaiting;
        fx.fakes.messages->onShow = [&](const ShownBox&) {
            if (++asked == 1)
                versionWhileWaiting = sqlScalar(ownExtra, "SELECT Version FROM INIFile").toString();
            if (asked == 2) {
                endServerCopy(other);
                // The server drops a killed client's session a moment later (seconds on a busy machine): the
                // retry must find it gone.
                QTRY_VERIFY_WITH_TIMEOUT(sessionsOn(db.databaseName()) <= 2, 30000);
            }
        };
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        QCOMPARE(gintAnswer, 0);
        QCOMPARE(versionWhileWaiting, QString("0.0"));
        QCOMPARE(questionCounters(), QStringList({"001", "002"}));
        // Yes listed the other copy alone, by its machine and user, from the server's process list.
        QCOMPARE(usersShown, 1);
        QCOMPARE(shownUsers.count, 1);
        // Each listed user is the roster's machine and user, followed by the session's account and
        // host from the process list.
        QCOMPARE(shownUsers.users, QStringList({"desk-two bob (" + TestFixture::mariadb()->user + "@" +
                                                TestFixture::mariadb()->host + ")"}));
        // On the server engine no compaction status is reported.
        QVERIFY(!statuses.contains("Compacting Database..."));
        QCOMPARE(sqlScalar(ownExtra, "SELECT Version FROM INIFile").toString(), QString("8.1.12"));
        // The handle is closed and reset before removeDatabase, so no reference to the named
        // connection is left.
        ownExtra.close();
        ownExtra = QSqlDatabase();
        QSqlDatabase::removeDatabase("own-extra");
    }

    // With no other session holding the server database, no question is shown, the read connection
    // is closed, and the version is updated.
    void serverUpgradeOfTheOnlyCopyNeverWaits()
    {
        MARVOLAN_REQUIRE_MARIADB();
        openShare(TestDatabase::MariaDB);
        modDatabase::joinServerRoster(*gcnDatabase);
        ReadConnection::instance().read([](DbConnection&, const ReadConnection::Stamp&) {});
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        QCOMPARE(gintAnswer, 0);
        QCOMPARE(questionCounters(), QStringList());
        QVERIFY(!ReadConnection::instance().connection());
        QCOMPARE(serverScalar("SELECT Version FROM INIFile").toString(), QString("8.1.12"));
    }

    // Cancel at the first question ends the program with UserCancel. The version read after the
    // other copy ends must equal the one read before the run.
    void cancelledServerUpgradePutsTheVersionBack()
    {
        MARVOLAN_REQUIRE_MARIADB();
        openShare(TestDatabase::MariaDB);
        const QString before = serverScalar("SELECT Version FROM INIFile").toString();
        QVERIFY(!before.isEmpty() && before != "0.0");
        modDatabase::joinServerRoster(*gcnDatabase); // the roster table exists for the other copy
        QProcess other;
        startServerCopy(other, "desk-two", "bob");
        fx.fakes.messages->answers << Mb::Cancel;
        NetworkDatabaseUpgrade up(hooks());
        try {
            up.UpdateNetworkDatabase("8.1.12");
            QFAIL("the program went on after Cancel");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UserCancel);
        }
        endServerCopy(other);
        QCOMPARE(serverScalar("SELECT Version FROM INIFile").toString(), before);
    }

    void serverAccountWithoutProcessPrivilegeStops()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        openShare(TestDatabase::MariaDB);
        // The process id in the account name and password keeps concurrent test runs from
        // colliding on the same account.
        const QString user = QStringLiteral("mv_upnp_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("np-%1").arg(QCoreApplication::applicationPid());
        // The account is made for both host forms because the server matches an account by the
        // client's host, which depends on how the connection is made.
        for (const QString host : {"localhost", "127.0.0.1"}) {
            gcnDatabase->execute("DROP USER IF EXISTS '" + user + "'@'" + host + "'");
            gcnDatabase->execute("CREATE USER '" + user + "'@'" + host + "' IDENTIFIED BY '" + password +
                                 "'");
            // Grants everything on the test database alone, without the server-wide PROCESS
            // privilege.
            gcnDatabase->execute("GRANT ALL ON `" + db.databaseName() + "`.* TO '" + user + "'@'" + host +
                                 "'");
        }
        // The shared connection is closed, and the connect string now names the new account for
        // the upgrade's run.
        TestDatabase::closeShared();
        gstrDBConnect =
            DatabaseSetup::mysqlConnectString(server.host, server.port, db.databaseName(), user, password);
        NetworkDatabaseUpgrade up(hooks());
        up.UpdateNetworkDatabase("8.1.12");
        // Without the PROCESS privilege the upgrade stops with -1, shows a message naming that
        // privilege, and does not leave the version at "0.0".
        QCOMPARE(gintAnswer, -1);
        QVERIFY(fx.fakes.messages->anyContains("PROCESS privilege"));
        QSqlDatabase check = db.open();
        QVERIFY(sqlScalar(check, "SELECT Version FROM INIFile").toString() != "0.0");
        // The accounts are dropped through a fresh connection on the test database once the check
        // is done.
        for (const QString host : {"localhost", "127.0.0.1"})
            sqlExec(check, "DROP USER IF EXISTS '" + user + "'@'" + host + "'");
    }
};

// Supplies the test program's entry point for this class; the moc include below provides the
// Q_OBJECT code because the class is defined in a .cpp file.
MARVOLAN_TEST_MAIN(TestNetworkUpgrade)
#include "test_network_upgrade.moc"
