// What the main window offers each user type, the incident-table check, the server question and the
// about box's texts.

#include "MainDb.h"
#include "mainwindow/AboutText.h"
#include "mainwindow/MainMenuAccess.h"
#include "mainwindow/ServerPrompt.h"
#include "mainwindow/SystemInfoTool.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Tests the rules behind the main window that need no widgets: menu access per user type, the
// tickets check, the server question, the about texts and the system-information tool. Only the
// ticket tests open a database.
class TestMainMenuRules : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        db.drop();
        fx.tearDown();
    }

    // Only type 2 gets the administration items, only type 3 the developer frame, and the tools
    // menu only for type 2 while Tickets is empty.
    void accessByUserType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("ticketsEmpty");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("developer");
        QTest::addColumn<bool>("tools");
        QTest::newRow("type 0") << 0 << true << false << false << false;
        QTest::newRow("type 1") << 1 << true << false << false << false;
        QTest::newRow("type 2, no incidents") << 2 << true << true << false << true;
        QTest::newRow("type 2, incidents") << 2 << false << true << false << false;
        QTest::newRow("type 3") << 3 << true << false << true << false;
        QTest::newRow("type 4") << 4 << true << false << false << false;
    }
    void accessByUserType()
    {
        QFETCH(int, type);
        QFETCH(bool, ticketsEmpty);
        QFETCH(bool, admin);
        QFETCH(bool, developer);
        QFETCH(bool, tools);
        const MainMenuAccess a = MainMenuAccess::forUserType(type, ticketsEmpty);
        QCOMPARE(a.administrationFrame, admin);
        QCOMPARE(a.adminMenu, admin);
        QCOMPARE(a.serverAndDatabase, admin);
        QCOMPARE(a.developerFrame, developer);
        QCOMPARE(a.toolsMenu, tools);
        // Checked for every row: the two frames never show together.
        QVERIFY(!(a.administrationFrame && a.developerFrame));
    }

    void ticketsTableEmpty_data()
    {
        QTest::addColumn<int>("engine");
        MainDb::addEngineRows();
    }
    void ticketsTableEmpty()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        // A new database has no tickets, and one inserted row makes the table count as not empty.
        QVERIFY(MainMenuAccess::TicketsTableEmpty(gcnDatabase));
        gcnDatabase->execute("INSERT INTO Tickets (TicketID, Status) VALUES (1, 1)");
        QVERIFY(!MainMenuAccess::TicketsTableEmpty(gcnDatabase));
    }

    // A null connection and a missing table both count as not empty, so the tools menu, which
    // needs an empty table, stays hidden whenever the check cannot run.
    void anUnreadableTicketsTableCountsAsFull()
    {
        QVERIFY(!MainMenuAccess::TicketsTableEmpty(nullptr));
        db.create(MainDb::SQLite, fx);
        gcnDatabase->execute("DROP TABLE Tickets");
        QVERIFY(!MainMenuAccess::TicketsTableEmpty(gcnDatabase));
    }

    // An empty network folder gives option 0 and the new-installation text. A set folder gives
    // option 1 and names the folder in quotes.
    void serverPrompt_data()
    {
        QTest::addColumn<QString>("networkDir");
        QTest::addColumn<int>("option");
        QTest::addColumn<QString>("middle");
        QTest::newRow("new installation") << "" << 0 << "This appears to be a new installation";
        QTest::newRow("update")
            << "/mnt/share/marvolan/" << 1
            << "The Network Database located at '/mnt/share/marvolan/' will be updated in this process.\n\n";
    }
    void serverPrompt()
    {
        QFETCH(QString, networkDir);
        QFETCH(int, option);
        QFETCH(QString, middle);
        const ServerPrompt p = ServerPrompt::compose("Marvolan", networkDir);
        QCOMPARE(p.option, option);
        // Opening and closing text are the same for both options; only the middle part differs.
        QVERIFY(
            p.message.startsWith("NOTE:  Before updating the server installation, you must first install the "
                                 "most current version of the Marvolan on this machine.\n\n"));
        QVERIFY(p.message.contains(middle));
        QVERIFY(p.message.endsWith("\n\nDo you wish to contine with the Server Installation process."));
    }

    void aboutLines()
    {
        // Arguments in order: program name, title, version, build date, database version, database
        // location; each becomes its own line as below.
        const QString t = AboutText::aboutLines("Marvolan", "Marvolan Desk", "1.00.0001", "03/02/2026",
                                                "1.00.0000", "/srv/Data/MarvolanDB/");
        QCOMPARE(t, QString("Marvolan - Marvolan Desk\n"
                            "Version 1.00.0001 (03/02/2026)\n"
                            "Database last updated: (v1.00.0000) \n"
                            "Database location:     /srv/Data/MarvolanDB/"));
        // The minor part is padded to two digits and the revision to four, so 8, 1, 12 gives
        // "8.01.0012".
        QCOMPARE(AboutText::versionText(8, 1, 12), QString("8.01.0012"));
    }

    // The about box names the database file as the main window does, not the folder kept for it.
    void aboutDatabaseShown_data()
    {
        // The shown name comes from the connect string: the file after Data Source, or the
        // database name on a server. With nothing stored, the folder passed in is shown.
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("shown");
        QTest::newRow("file") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/Data/MarvolanDB.mdb"
                              << "/srv/Data/MarvolanDB.mdb";
        QTest::newRow("server") << "DRIVER={MySQL};SERVER=db.example.org;database=desk;UID=u;PWD=p"
                                << "desk";
        QTest::newRow("nothing stored") << ""
                                        << "/srv/Data/";
    }
    void aboutDatabaseShown()
    {
        QFETCH(QString, connect);
        QFETCH(QString, shown);
        QCOMPARE(AboutText::databaseShown(connect, "/srv/Data/"), shown);
    }

    // The semicolon and its space become a line break. A blank line follows, then five part lines
    // each ending in a newline: missing parts leave empty lines and any parts past five are
    // dropped.
    void copyrightLines_data()
    {
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two parts") << "Copyright (C) 2026; All rights reserved"
                                   << QStringList{"Acme", "Main St"}
                                   << "Copyright (C) 2026\nAll rights reserved\n\nAcme\nMain St\n\n\n\n";
        QTest::newRow("no parts") << "(C)" << QStringList{} << "(C)\n\n\n\n\n\n\n";
        QTest::newRow("more than five")
            << "c" << QStringList{"1", "2", "3", "4", "5", "6"} << "c\n\n1\n2\n3\n4\n5\n";
    }
    void copyrightLines()
    {
        QFETCH(QString, copyright);
        QFETCH(QStringList, parts);
        QFETCH(QString, expected);
        QCOMPARE(AboutText::copyrightLines(copyright, parts), expected);
    }

    void systemInfoToolFoundOrUnavailable()
    {
        const QString bin = fx.path("bin");
        QDir().mkpath(bin);
        // An empty search folder yields an empty path, and StartSysInfo then shows one information
        // notice with an OK button.
        QCOMPARE(SystemInfoTool::find({bin}), QString());
        SystemInfoTool::StartSysInfo({bin});
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(fx.fakes.messages->shown.first().text,
                 QString("System Information Is Unavailable At This Time"));
        QCOMPARE(fx.fakes.messages->shown.first().buttons, Mb::OKOnly | Mb::Information);

        QFile tool(bin + "/gnome-system-monitor");
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n");
        tool.close();
        // The file is given owner execute permission before the lookup is expected to find it.
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(SystemInfoTool::find({bin}), bin + "/gnome-system-monitor");
        SystemInfoTool::StartSysInfo({bin});
        // Once found, the tool is started through the process fake and no further notice is shown.
        QCOMPARE(fx.fakes.processes->calls.size(), 1);
        QCOMPARE(fx.fakes.processes->calls.first().target, bin + "/gnome-system-monitor");
        QCOMPARE(fx.fakes.messages->shown.size(), 1);

        // A tool that does not start gives the same notice.
        fx.fakes.processes->succeed = false;
        // The process fake now reports a failed start, which shows the notice a second time.
        SystemInfoTool::StartSysInfo({bin});
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
    }
};

MARVOLAN_TEST_MAIN(TestMainMenuRules)
#include "test_mainmenu_rules.moc"
