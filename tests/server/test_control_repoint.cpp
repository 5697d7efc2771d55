/*
 * Tests UpdateControlDB, which points the control database's stored connection at a server share
 * folder and copies the control file there. Each test builds a main database through TestDatabase,
 * opens the control database on it, runs UpdateControlDB against share(), and then checks the
 * globals (gstrDBConnect, gudtINI, gcnDatabase), the files left on the share, the messages shown
 * and the status lines gathered by the sink set in init. storedConnectionOf reads the share's copy
 * by pointing gstrAppPath at it, reopening and restoring both. cleanup closes the shared handle
 * before dropping the database, and only then tears the fixture down.
 */
#include "server/ControlDatabaseRepoint.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include "ServerFiles.h"

#include <QDir>

class TestControlRepoint : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db{"mv_rp_"};
    // Each status text sent to the sink installed in init, in order; tests compare the whole list,
    // so an unexpected extra line fails them.
    QStringList statuses;

    // A folder with blanks and a non-ASCII letter stands for the share.
    QString share() const { return fx.path("Server Share ä/"); }

    // The stored connection of a control database file, read as the program reads it.
    QString storedConnectionOf(const QString& folder)
    {
        // Both the path and the whole settings record are saved, because each OpenControlDatabase
        // call overwrites gudtINI with what the opened file holds.
        const QString appPath = gstrAppPath;
        const INISettings saved = gudtINI;
        gstrAppPath = folder;
        OpenControlDatabase();
        const QString connect = gudtINI.dbConnect;
        gstrAppPath = appPath;
        // Reopening at the original path restores the control connection the test was using; the
        // settings are put back only after it, since this reopen reloads gudtINI too.
        OpenControlDatabase();
        gudtINI = saved;
        return connect;
    }

private slots:
    void init()
    {
        fx.setUp();
        statuses.clear();
        // A new sink per test, so statuses holds only what the current test produced.
        SetActiveStatusSink([this](const QString& s) { statuses << s; });
        QVERIFY(QDir().mkpath(share()));
    }
    void cleanup()
    {
        // The handle taken by openShared must be closed first, or the drop would find the file
        // still in use.
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    void fileDatabaseMovesToTheServerDirectory()
    {
        // The old installation's database lies in the program directory; the new one on the share.
        const QString old = db.createMain(TestDatabase::SQLite, fx);
        // The share gets its own copy of the same file, so the repointed connection opens an equal
        // database.
        QVERIFY(QFile::copy(db.file(), share() + "MarvolanDB.mdb"));
        // A known password lets the test check that it stays in the local settings and is left out
        // of the share's copy.
        gstrDBPassword = "jet-secret";
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, old), 0);
        // A stale copy on the share is replaced.
        {
            QFile stale(share() + "Marvolan.CFG");
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("stale");
        }

        QCOMPARE(UpdateControlDB(share()), 0);

        QCOMPARE(ParseDBConnect(gstrDBConnect, "Data Source="), share() + "MarvolanDB.mdb");
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(modDatabase::databaseLabel(1), share() + "MarvolanDB.mdb");
        QCOMPARE(ParseDBConnect(gudtINI.dbConnect, "Data Source="), share() + "MarvolanDB.mdb");
        // Exactly these two lines in this order; any other status, or a missing one, fails.
        QCOMPARE(statuses, QStringList({"Updating Control Database with Server Database location...",
                                        "Copying updated Control Database to Server..."}));
        // The local settings keep the password; the share's copy names the same database without it.
        QCOMPARE(ParseDBConnect(gudtINI.dbConnect, "JET OLEDB:Database Password="), QString("jet-secret"));
        const QString shared = storedConnectionOf(share());
        QCOMPARE(ParseDBConnect(shared, "Data Source="), share() + "MarvolanDB.mdb");
        QVERIFY2(!shared.contains("jet-secret"), qPrintable(shared));
        // The database names the server directory as its installation's folder, and so stays out of the
        // write-ahead log: nothing but the roster is left beside the files while the connection is open.
        QCOMPARE(gcnDatabase->scalar("SELECT UpdateAppDir FROM INIFile WHERE ProgramName = ?", {gstrEXEName})
                     .toString(),
                 share());
        QCOMPARE(gcnDatabase->scalar("PRAGMA journal_mode").toString(), QString("delete"));
        // The listing includes hidden files and expects no -journal, -wal or -shm files beside the
        // database.
        QCOMPARE(QDir(share()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"Marvolan.CFG", "MarvolanDB.ldb", "MarvolanDB.mdb"}));
    }

    // A share's file that cannot take the folder (here a link planted as its journal) stops the run
    // before the connection moves to it, naming why.
    void fileThatCannotRecordTheFolderStopsTheRun()
    {
        const QString old = db.createMain(TestDatabase::SQLite, fx);
        QVERIFY(QFile::copy(db.file(), share() + "MarvolanDB.mdb"));
        // The link points at a path that does not exist yet; the check further down that it still
        // does not exist shows nothing was written through the link.
        QVERIFY(QFile::link(fx.path("elsewhere"), share() + "MarvolanDB.mdb-journal"));
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, old), 0);
        // A second open connection to the main database file while the run is attempted.
        db.openShared();
        // -1 is the failure result; the test then checks that no setting moved to the share.
        QCOMPARE(UpdateControlDB(share()), -1);
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].text.startsWith("Server Installation Process was not successful\r\n") &&
                     shown[0].text.contains("MarvolanDB.mdb-journal"),
                 qPrintable(shown[0].text));
        QCOMPARE(ParseDBConnect(gudtINI.dbConnect, "Data Source="), db.file());
        // The program goes on with the database it had.
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(modDatabase::databaseFile(gcnDatabase->connectString()), db.file());
        QVERIFY(!QFileInfo::exists(share() + "Marvolan.CFG"));
        QVERIFY(!QFileInfo::exists(fx.path("elsewhere")));
        // The share's database never received the folder setting.
        QCOMPARE(ServerFiles::settingOf(share() + "MarvolanDB.mdb", "UpdateAppDir"), QString());
    }

    void copyKeepsTheControlDatabaseExtension_data()
    {
        QTest::addColumn<QString>("controlFile");
        QTest::addColumn<QString>("expected");
        QTest::newRow("CFG") << "/opt/app/Marvolan.CFG"
                             << "/srv/share/Marvolan.CFG";
        QTest::newRow("mdb") << "/opt/app/Marvolan.mdb"
                             << "/srv/share/Marvolan.mdb";
        QTest::newRow("dotted folder") << "/opt/app.v2/Marvolan.CFG"
                                       << "/srv/share/Marvolan.CFG";
    }
    // With gstrControlDBFile /opt/app.v2/Marvolan.CFG and folder /srv/share, the result is
    // /srv/share/Marvolan.CFG: the dot in the folder name is not taken as the start of the
    // extension.
    void copyKeepsTheControlDatabaseExtension()
    {
        QFETCH(QString, controlFile);
        QFETCH(QString, expected);
        gstrControlDBFile = controlFile;
        QCOMPARE(ControlDatabaseCopyName("/srv/share"), expected);
        // With or without a trailing slash the folder gives the same name, so no doubled separator
        // appears.
        QCOMPARE(ControlDatabaseCopyName("/srv/share/"), expected);
    }

    void connectionThatDoesNotOpenStopsTheRun()
    {
        const QString old = db.createMain(TestDatabase::SQLite, fx);
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::Jet40, old), 0);
        // Two OK answers are queued, one for each of the two messages the failing run shows.
        fx.fakes.messages->answers << Mb::OK << Mb::OK;
        QCOMPARE(UpdateControlDB(share()), -1);
        const auto& shown = fx.fakes.messages->shown;
        QCOMPARE(shown.size(), 2);
        QVERIFY(shown[0].text.contains("Respond 'OK' to try again"));
        QCOMPARE(shown[1].text, QString("Server Installation Process was not successful\r\n"));
        QCOMPARE(shown[1].buttons, Mb::OKOnly + Mb::Exclamation);
        QVERIFY(!QFileInfo::exists(share() + "Marvolan.CFG"));
        // The run fails before any status line is sent.
        QVERIFY(statuses.isEmpty());
    }

    void serverConnectionIsRebuiltAndItsPasswordStaysLocal()
    {
        // Skips when no MariaDB server is set up for the tests.
        MARVOLAN_REQUIRE_MARIADB();
        const QString connect = db.createMain(TestDatabase::MariaDB, fx);
        QCOMPARE(TestDatabase::openControl(fx, ProviderIndex::MySQL, connect), 0);
        const QString password = TestFixture::mariadb()->password;
        QVERIFY(!password.isEmpty());

        QCOMPARE(UpdateControlDB(share()), 0);

        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(gcnDatabase->scalar("SELECT UpdateAppDir FROM INIFile WHERE ProgramName = ?", {gstrEXEName})
                     .toString(),
                 share());
        // The local settings keep all four keys, PWD included, as they were in the original
        // connection.
        for (const char* key : {"SERVER=", "DATABASE=", "UID=", "PWD="})
            QCOMPARE(ParseDBConnect(gudtINI.dbConnect, key), ParseDBConnect(connect, key));
        const QString shared = storedConnectionOf(share());
        for (const char* key : {"SERVER=", "DATABASE=", "UID="})
            QCOMPARE(ParseDBConnect(shared, key), ParseDBConnect(connect, key));
        // The share's copy has no PWD value at all.
        QCOMPARE(ParseDBConnect(shared, "PWD="), QString());
        // Both name the MySQL provider's driver: it is what selects the MySQL dialect.
        const QString driver = GetProviderName(ProviderIndex::MySQL);
        QVERIFY(driver.contains("MySQL"));
        QCOMPARE(ParseDBConnect(gudtINI.dbConnect, "DRIVER="), driver);
        QCOMPARE(ParseDBConnect(shared, "DRIVER="), driver);
        QVERIFY(!shared.contains(password));
        QFile copy(share() + "Marvolan.CFG");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The raw bytes of the copied control file are checked as well as the parsed connection,
        // so the password appears nowhere in the file.
        QVERIFY(!copy.readAll().contains(password.toUtf8()));
    }
};

MARVOLAN_TEST_MAIN(TestControlRepoint)
#include "test_control_repoint.moc"
