/*
 * Drives the database selection window offscreen against a real control database and real main
 * databases. It checks what the window shows, how the chosen provider arranges the fields, which
 * messages stop a connection attempt, and what is stored once one succeeds. Each test opens the
 * control database through openControl before taking the window with open, because the window
 * fills its provider list and fields from that database when it is built. The fixture's fake
 * message box records every message and returns queued answers, so tests check message counts and
 * texts instead of clicking dialogs. cleanup unloads the window and handles pending events before
 * tearing the fixture down, so each test begins with a freshly built window.
 */
#include "common/AppGlobals.h"
#include "common/ColorRef.h"
#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/ui/DataWindowHooks.h"
#include "data/ui/frmDatabase.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QUuid>

// The database selection window, offscreen, against a real control database and real main databases.
class TestFrmDatabase : public QObject
{
    Q_OBJECT
    TestFixture fx;

    // Several tests create a main database at this path and then type the same path into the
    // window, so both must agree.
    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }

    // A control database with the stored connection, opened as the program opens it.
    void openControl(int provider = -1, const QString& connect = {})
    {
        // Called with no arguments it leaves no stored connection, which is why the list starts
        // with nothing chosen in the tests that use the defaults.
        QCOMPARE(TestDatabase::openControl(fx, provider, connect), 0);
    }

    // Visibility checks in the tests only hold after show, since a hidden window reports every
    // child as not visible.
    frmDatabase* open()
    {
        frmDatabase* frm = frmDatabase::instance();
        frm->show();
        return frm;
    }
    // A missing child logs its name and returns null, so a renamed control is named in the log
    // before the test's use of it fails.
    template <typename T> T* member(QWidget* frm, const char* name)
    {
        T* w = frm->findChild<T*>(name);
        if (!w)
            qWarning("missing member %s", name);
        return w;
    }
    QComboBox* list(QWidget* frm) { return member<QComboBox>(frm, "cboDataProvider"); }
    QLineEdit* edit(QWidget* frm, const char* name) { return member<QLineEdit>(frm, name); }
    // findText gives -1 for a description not in the list, and index -1 clears the selection
    // rather than failing.
    void choose(QWidget* frm, const QString& description)
    {
        QComboBox* cbo = list(frm);
        cbo->setCurrentIndex(cbo->findText(description));
    }

private slots:
    void init() { fx.setUp(); }
    // Unloading and then handling pending events lets the window's own events finish before the
    // fixture removes the files and globals the window used.
    void cleanup()
    {
        frmDatabase::unload();
        QApplication::processEvents();
        fx.tearDown();
    }

    // With no stored connection the list holds exactly the two supported providers, with item data
    // 2 and 5, and building without a provider shows one exclamation message while the window
    // stays open.
    void opensWithTheSupportedProviders()
    {
        openControl();
        frmDatabase* frm = open();
        QCOMPARE(gstrMsgTitle, QString("Select Database"));
        QCOMPARE(frm->windowTitle(), gstrAppTitle + " - Select Database");
        QComboBox* cbo = list(frm);
        QCOMPARE(cbo->count(), 2);
        QCOMPARE(cbo->itemText(0), QString("Database File"));
        QCOMPARE(cbo->itemData(0).toInt(), 2);
        QCOMPARE(cbo->itemData(1).toInt(), 5);
        // No stored connection: nothing chosen, the design state of the fields.
        QCOMPARE(cbo->currentIndex(), -1);
        QVERIFY(cbo->isVisible());
        QVERIFY(edit(frm, "txtDataSource")->isVisible());
        QVERIFY(!edit(frm, "txtServer")->isVisible());
        QVERIFY(!member<QPushButton>(frm, "cmdBrowse")->isVisible());
        // Called directly instead of clicked, so exactly one message is expected from the fake.
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, QString("You must select a Provider Name"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Exclamation);
        QVERIFY(frm->isVisible());
    }

    // The stored string selects its provider and fills data source, server and login, but the
    // password box stays empty and masked although the stored string carries a password.
    void storedConnectionFillsTheFieldsButNeverThePassword()
    {
        // Going by the checks below, the arguments are provider 5, data source, password, server
        // with port, and login.
        const QString connect = ConnectionString(5, "marv", "secret", "dbhost:3306", "amy", "MySQL");
        openControl(5, connect);
        frmDatabase* frm = open();
        QCOMPARE(list(frm)->currentData().toInt(), 5);
        QCOMPARE(edit(frm, "txtDataSource")->text(), QString("marv"));
        QCOMPARE(edit(frm, "txtServer")->text(), QString("dbhost:3306"));
        QCOMPARE(edit(frm, "txtLoginID")->text(), QString("amy"));
        QCOMPARE(edit(frm, "txtPassword")->text(), QString());
        QCOMPARE(edit(frm, "txtPassword")->echoMode(), QLineEdit::Password);
    }

    // The file provider shows Browse, hides the server box and its label, and gives the login box
    // the highlight colour; the server provider reverses each of these and empties the boxes.
    void providerArrangesTheFields()
    {
        openControl();
        frmDatabase* frm = open();
        choose(frm, "Database File");
        QVERIFY(member<QPushButton>(frm, "cmdBrowse")->isVisible());
        QVERIFY(!edit(frm, "txtServer")->isVisible());
        QVERIFY(!member<QLabel>(frm, "lblServer")->isVisible());
        QCOMPARE(edit(frm, "txtLoginID")->palette().color(QPalette::Base),
                 ColorRef::toColor(glngHighlightColor));
        edit(frm, "txtDataSource")->setText("/somewhere/x.mdb");
        edit(frm, "txtLoginID")->setText("amy");

        choose(frm, "MySQL / MariaDB Server");
        QVERIFY(!member<QPushButton>(frm, "cmdBrowse")->isVisible());
        QVERIFY(edit(frm, "txtServer")->isVisible());
        QVERIFY(edit(frm, "txtDataSource")->isVisible());
        QCOMPARE(edit(frm, "txtLoginID")->palette().color(QPalette::Base), ColorRef::toColor(glngEditColor));
        // Another provider empties the four boxes.
        QVERIFY(edit(frm, "txtDataSource")->text().isEmpty());
        QVERIFY(edit(frm, "txtLoginID")->text().isEmpty());

        // The same provider again keeps them.
        edit(frm, "txtServer")->setText("dbhost");
        // Setting the index the box already has emits no change signal in Qt, so the typed server
        // text must survive.
        list(frm)->setCurrentIndex(list(frm)->currentIndex());
        QCOMPARE(edit(frm, "txtServer")->text(), QString("dbhost"));
    }

    // A provider marked unsupported still appears in the list, but choosing it shows an
    // information message and sets the selection back to none.
    void unsupportedProviderIsRefused()
    {
        openControl();
        // The value -1 puts this row in the list, as the count of three below shows.
        gdbControl->execute("UPDATE DataProviders SET IsSupported = -1 WHERE ID = 4");
        frmDatabase* frm = open();
        QCOMPARE(list(frm)->count(), 3);
        choose(frm, "Oracle");
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(
            fx.fakes.messages->shown[0].text,
            QString("The selected Database Type is not currently supported\nPlease make another selection"));
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::OKOnly | Mb::Information);
        QCOMPARE(list(frm)->currentIndex(), -1);
    }

    // Marking provider 5 with IsSupported 0 leaves one provider; the window selects it on its own
    // and hides the list and its label, while Browse stays because that provider is a file.
    void singleProviderHidesTheList()
    {
        openControl();
        gdbControl->execute("UPDATE DataProviders SET IsSupported = 0 WHERE ID = 5");
        frmDatabase* frm = open();
        QCOMPARE(list(frm)->currentData().toInt(), 2);
        QVERIFY(!list(frm)->isVisible());
        QVERIFY(!member<QLabel>(frm, "lblDataProvider")->isVisible());
        QVERIFY(member<QPushButton>(frm, "cmdBrowse")->isVisible());
    }

    // Browse starts the injected chooser at gstrDBLocation and writes its answer to the data
    // source, and an empty answer empties the field instead of keeping the last path.
    void browseFillsOrEmptiesTheDataSource()
    {
        openControl();
        gstrDBLocation = fx.programDir();
        QString folderAsked;
        QString answer = "/chosen/MarvolanDB.mdb";
        // answer is captured by reference, so clearing it below changes what the second click
        // receives.
        frmDatabase::setFileChooser([&](QWidget*, const QString& folder) {
            folderAsked = folder;
            return answer;
        });
        frmDatabase* frm = open();
        choose(frm, "Database File");
        frm->cmdBrowse_Click();
        QCOMPARE(folderAsked, fx.programDir());
        QCOMPARE(edit(frm, "txtDataSource")->text(), answer);
        answer.clear(); // Cancel in the file dialog
        frm->cmdBrowse_Click();
        QCOMPARE(edit(frm, "txtDataSource")->text(), QString());
        // The chooser lambda refers to this function's locals, so it is removed before they go out
        // of scope.
        frmDatabase::setFileChooser({});
    }

    // A data source of spaces alone is refused with the same message as an empty one, for both
    // kinds of provider.
    void requiredFields_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("dataSource");
        QTest::addColumn<QString>("message");
        QTest::newRow("file without a name") << "Database File"
                                             << ""
                                             << "You must enter a Datasource";
        QTest::newRow("file, blanks only") << "Database File"
                                           << "   "
                                           << "You must enter a Datasource";
        QTest::newRow("server without a database") << "MySQL / MariaDB Server"
                                                   << ""
                                                   << "You must enter a Datasource";
    }
    // A refused build shows one message, keeps the window open, and opens no main connection.
    void requiredFields()
    {
        QFETCH(QString, provider);
        QFETCH(QString, dataSource);
        QFETCH(QString, message);
        openControl();
        frmDatabase* frm = open();
        choose(frm, provider);
        edit(frm, "txtDataSource")->setText(dataSource);
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text, message);
        QVERIFY(frm->isVisible());
        QVERIFY(!gcnDatabase);
    }

    // A folder gets its own message; nothing is stored and no connection is tried.
    void folderIsNotADatabaseFile_data()
    {
        // An empty value stands for the fixture's program folder itself; the other names a
        // subfolder that the test creates.
        QTest::addColumn<QString>("folder");
        QTest::newRow("with its slash") << QString();
        QTest::newRow("without") << QString("Data Folder");
    }
    // A good main database is opened first so that the checks at the end show the refused folder
    // left the stored strings and the open connection untouched.
    void folderIsNotADatabaseFile()
    {
        QFETCH(QString, folder);
        const QString good = DatabaseSetup::sqliteConnectString(mainDb());
        DatabaseSetup::createMainDatabase(good);
        openControl(2, good);
        QCOMPARE(OpenMainDatabase(), 0);
        const QString path = folder.isEmpty() ? fx.programDir() : fx.path(folder);
        QVERIFY(QDir().mkpath(path));
        frmDatabase* frm = open();
        edit(frm, "txtDataSource")->setText(path);
        // No provider is chosen here: the stored connection for provider 2 has already selected
        // it.
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown[0].text,
                 "'" + path + "' is a folder, not a database file.\nPlease choose a database file");
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Select Database"));
        QVERIFY(frm->isVisible());
        QCOMPARE(gstrDBConnect, good);
        QCOMPARE(gudtINI.dbConnect, good);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
    }

    // A successful build hides the window with no message, and the location, provider index,
    // connection string and INI copy all describe the new file.
    void connectsToAFile()
    {
        openControl();
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        frmDatabase* frm = open();
        choose(frm, "Database File");
        edit(frm, "txtDataSource")->setText(mainDb());
        // A real click also tests the button's signal connection, not just the slot.
        QTest::mouseClick(member<QPushButton>(frm, "cmdBuildConnection"), Qt::LeftButton);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(!frm->isVisible());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(gstrDBLocation, mainDb());
        QCOMPARE(glngProviderIndex, 2);
        // The stored string is rebuilt from provider and path by ConnectionString, not copied from
        // the string the database was created with.
        QCOMPARE(gstrDBConnect, ConnectionString(2, mainDb(), "", "", "", ""));
        QCOMPARE(gudtINI.dbConnect, gstrDBConnect);
    }

    // After a failed attempt the window stays open, the old stored string is kept, and no
    // connection is open; Cancel then reopens the stored connection.
    void failedAttemptPutsThePreviousConnectionBack()
    {
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        const QString good = DatabaseSetup::sqliteConnectString(mainDb());
        openControl(2, good);
        QCOMPARE(OpenMainDatabase(), 0);
        frmDatabase* frm = open();
        edit(frm, "txtDataSource")->setText(fx.path("typo/MarvolanDB.mdb"));
        // OK is the answer the failure message offers to try again.
        fx.fakes.messages->answers.enqueue(Mb::OK);
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(fx.fakes.messages->shown[0].text.contains("Respond 'OK' to try again"));
        QVERIFY(frm->isVisible());
        QCOMPARE(gstrDBConnect, good);
        QVERIFY(!gcnDatabase);
        // The failed open must not create the folder of the mistyped path.
        QVERIFY(!QFile::exists(fx.path("typo")));
        // Cancel reopens the previous database and closes the window.
        frm->cmdReturn_Click();
        QVERIFY(!frm->isVisible());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(gcnDatabase->connectString(), good);
    }

    // When the stored connection points to a missing file, Cancel cannot reopen it, so the window
    // stays and asks for a valid location under the application title.
    void previousConnectionGoneKeepsTheWindowOpen()
    {
        const QString gone = DatabaseSetup::sqliteConnectString(fx.path("gone.mdb"));
        openControl(2, gone);
        frmDatabase* frm = open();
        edit(frm, "txtDataSource")->setText(fx.path("typo.mdb"));
        fx.fakes.messages->answers.enqueue(Mb::OK);
        frm->cmdBuildConnection_Click();
        fx.fakes.messages->answers.enqueue(Mb::OK);
        // A second OK is queued for the message that Cancel shows when reopening fails.
        frm->close(); // the close box runs Cancel
        QVERIFY(frm->isVisible());
        QCOMPARE(fx.fakes.messages->shown.constLast().text,
                 QString("You must specify a valid database location"));
        QCOMPARE(fx.fakes.messages->shown.constLast().title, gstrAppTitle);
    }

    // Escape closes the window without trying anything and without showing a message.
    void cancelRightAwayLeavesTheConnection()
    {
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        openControl(2, DatabaseSetup::sqliteConnectString(mainDb()));
        QCOMPARE(OpenMainDatabase(), 0);
        const DbConnectionPtr before = gcnDatabase;
        frmDatabase* frm = open();
        QTest::keyClick(frm, Qt::Key_Escape);
        QVERIFY(!frm->isVisible());
        // Comparing the pointers proves that the same connection object was kept, not closed and
        // reopened.
        QCOMPARE(gcnDatabase, before);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
    }

    // The start-up loop with the real window: no stored connection, the user types one, it is stored and
    // opens without asking at the next start.
    void startUpAsksOnceAndRemembers_data()
    {
        QTest::addColumn<bool>("server");
        QTest::newRow("database file") << false;
        QTest::newRow("MariaDB server") << true;
    }
    // Start-up with the real window through the installed hooks: the zero-delay timer runs once
    // the event loop turns while rtnOpenNetworkDatabase waits on the window, fills the fields and
    // clicks Build, and shown proves the window came up exactly once.
    void startUpAsksOnceAndRemembers()
    {
        QFETCH(bool, server);
        QString provider = "Database File", dataSource = mainDb(), host, login, password, dropName;
        if (server) {
            MARVOLAN_REQUIRE_MARIADB();
            const auto db = *TestFixture::mariadb();
            // A unique name per run keeps runs that share a server apart; the database is dropped
            // at the end.
            dropName = "marv_start_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
            DatabaseSetup::createMainDatabase(
                DatabaseSetup::mysqlConnectString(db.host, db.port, dropName, db.user, db.password));
            provider = "MySQL / MariaDB Server";
            dataSource = dropName;
            host = db.host + ":" + QString::number(db.port);
            login = db.user;
            password = db.password;
        } else {
            DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
        }
        openControl();
        InstallDataWindowHooks();
        int shown = 0;
        QTimer::singleShot(0, [&] {
            ++shown;
            QVERIFY(frmDatabase::isLoaded());
            frmDatabase* frm = frmDatabase::instance();
            choose(frm, provider);
            edit(frm, "txtDataSource")->setText(dataSource);
            edit(frm, "txtServer")->setText(host);
            edit(frm, "txtLoginID")->setText(login);
            edit(frm, "txtPassword")->setText(password);
            QTest::mouseClick(member<QPushButton>(frm, "cmdBuildConnection"), Qt::LeftButton);
        });
        // Returns only after the timer's click has connected, because the window must be unloaded
        // afterwards.
        rtnOpenNetworkDatabase();
        QCOMPARE(shown, 1);
        QVERIFY(fx.fakes.messages->shown.isEmpty());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QVERIFY(!frmDatabase::isLoaded());

        // Next start: the stored connection opens without the window.
        CloseMainDatabase();
        const QString stored = gstrDBConnect;
        modOpenControlDB::reset();
        gstrDBConnect.clear();
        gstrDBLocation.clear();
        QCOMPARE(OpenControlDatabase(), 0);
        QCOMPARE(gstrDBConnect, stored);
        int windows = 0;
        // The hook counts window requests, and zero proves that the stored connection opened
        // without asking.
        modDatabase::hooks().showDatabaseWindow = [&] { ++windows; };
        rtnOpenNetworkDatabase();
        QCOMPARE(windows, 0);
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        if (server)
            gcnDatabase->execute("DROP DATABASE " + dropName);
    }

    // Each help action passes its address to the process fake; the order of the calls is not
    // checked.
    void helpMenuOpensTheWebLinks()
    {
        openControl();
        gstrWebsite = "https://support.example.org/";
        gstrWebsite2 = "https://www.example.org/";
        frmDatabase* frm = open();
        frm->findChild<QAction*>("mnuWeb1")->trigger();
        frm->findChild<QAction*>("mnuWeb2")->trigger();
        QStringList opened;
        for (const auto& call : fx.fakes.processes->calls)
            opened << call.target;
        QVERIFY2(opened.contains(gstrWebsite) && opened.contains(gstrWebsite2),
                 qPrintable(opened.join(", ")));
    }

    // A wrong password gives one failure message, and the right password then connects with no
    // second message, since the count stays at 1.
    void connectsToMariaDB()
    {
        MARVOLAN_REQUIRE_MARIADB();
        const auto server = *TestFixture::mariadb();
        const QString dbName = "marv_sel_" + QUuid::createUuid().toString(QUuid::Id128).left(12);
        const QString host = server.host + ":" + QString::number(server.port);
        DatabaseSetup::createMainDatabase(DatabaseSetup::mysqlConnectString(server.host, server.port, dbName,
                                                                            server.user, server.password));
        openControl();
        frmDatabase* frm = open();
        choose(frm, "MySQL / MariaDB Server");
        edit(frm, "txtServer")->setText(host);
        edit(frm, "txtDataSource")->setText(dbName);
        edit(frm, "txtLoginID")->setText(server.user);
        // The typed value contains the real password, so echoing the typed password in the message
        // would fail the check below.
        edit(frm, "txtPassword")->setText("wrong" + server.password);
        fx.fakes.messages->answers.enqueue(Mb::OK);
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(!fx.fakes.messages->shown[0].text.contains(server.password));
        QVERIFY(frm->isVisible());

        edit(frm, "txtPassword")->setText(server.password);
        frm->cmdBuildConnection_Click();
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY(!frm->isVisible());
        QVERIFY(gcnDatabase && gcnDatabase->isOpen());
        QCOMPARE(glngProviderIndex, 5);
        QCOMPARE(gstrDBLocation, dbName);
        // The SERVER item of the stored string holds the host together with its port.
        QCOMPARE(ParseDBConnect(gstrDBConnect, "SERVER="), host);
        gcnDatabase->execute("DROP DATABASE " + dbName);
    }
};

// The moc include follows because the Q_OBJECT class is declared in this source file.
MARVOLAN_TEST_GUI_MAIN(TestFrmDatabase)
#include "test_frmdatabase_ui.moc"
