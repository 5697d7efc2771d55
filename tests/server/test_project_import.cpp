// The import of project records over real main databases (an SQLite file and the MariaDB server) from
// project databases built in code: the mapping, the employee rebuild, hashed passwords that log in, the
// single transaction, the password prompt, and bad sources.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/PasswordHash.h"
#include "data/ConnectionAdapter.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "mainwindow/LoginCheck.h"
#include "mainwindow/MainDb.h"
#include "server/ProjectImport.h"
#include "server/ProjectSource.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QtTest>

namespace {

const QStringList kTargets = {"ClosedCodes", "HistoryLog",  "POs",    "Priorities", "Projects", "Tickets",
                              "Releases",    "RequestType", "Status", "UserNames",  "Employees"};

const QString kQuestion = "You are about to update your Marvolan Database with data from a Project "
                          "Database\r\nDo you want to continue";
const QString kComplete = "Import of Project Data is complete!";

} // namespace

class TestProjectImport : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    std::unique_ptr<ProjectSource> src;

    void createMain(int engine)
    {
        db.create(engine, fx);
        gstrAppTitle = "Marvolan";
        gstrMsgTitle = "Import Project Records";
        // What the import must replace: a row in each table it fills.
        gcnDatabase->execute("INSERT INTO Tickets (TicketID, Status, AssignedTo, Description) "
                             "VALUES (1, 1, 2, 'old incident')");
        gcnDatabase->execute("INSERT INTO HistoryLog (LogNumber, ID, Notes) VALUES (1, 1, 'old note')");
        gcnDatabase->execute("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (9, 1, 'old PO')");
        gcnDatabase->execute(
            "INSERT INTO Projects (ID, Description, IsActive) VALUES (1, 'old product', -1)");
        gcnDatabase->execute("INSERT INTO Releases (Project, [Release]) VALUES (1, '0.9')");
        gcnDatabase->execute(
            "INSERT INTO Employees (EmployeeNo, LastName, FirstName) VALUES (50, 'Old', 'Emp')");
        db.addUser(1, "admin", 2, PasswordHash::hashPassword("old-admin"), "Ada", "Admin");
    }

    // Every row of the import's tables, as text, read over a connection of its own (what is committed).
    QMap<QString, QStringList> contents()
    {
        QSqlDatabase check = db.open();
        QMap<QString, QStringList> out;
        for (const QString& table : kTargets) {
            QSqlQuery q(check);
            if (!q.exec("SELECT * FROM " + table + " ORDER BY 1, 2"))
                qWarning() << table << q.lastError().text();
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << (q.isNull(i) ? "<null>" : q.value(i).toString());
                out[table] << row.join('|');
            }
        }
        return out;
    }

    QVariant value(const QString& sql, const QVariantList& binds = {})
    {
        return gcnDatabase->scalar(sql, binds);
    }

    QList<qlonglong> keys(const QString& sql)
    {
        QList<qlonglong> out;
        QSqlQuery q = gcnDatabase->query(sql);
        while (q.next())
            out << q.value(0).toLongLong();
        return out;
    }

    // Runs the window's import on the source, answering its question with answer; false when the program
    // was ended by the unexpected-error report.
    bool runImport(const QString& path, int answer = Mb::Yes)
    {
        fx.fakes.messages->answers.enqueue(answer);
        try {
            ProjectImport::rtnUpdate(
                path, [this](const QString& text) { statusShown << text; },
                [this](const QString& text) { progressShown << text; });
        } catch (const ProgramEnded& e) {
            ended << e.cause;
            return false;
        }
        return true;
    }

    // The main database refuses one incident: a failure in the middle of the sixth table.
    static void refuseIncident(int engine, int ticketId)
    {
        QSqlQuery q(gcnDatabase->database());
        const QString sql =
            engine == MainDb::SQLite
                ? QString("CREATE TRIGGER RefuseIncident BEFORE INSERT ON Tickets WHEN NEW.TicketID = %1 "
                          "BEGIN SELECT RAISE(ABORT, 'refused for the test'); END")
                      .arg(ticketId)
                : QString("CREATE TRIGGER RefuseIncident BEFORE INSERT ON Tickets FOR EACH ROW BEGIN "
                          "IF NEW.TicketID = %1 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                          "'refused for the test'; END IF; END")
                      .arg(ticketId);
        if (!q.exec(sql))
            qWarning() << q.lastError().text();
    }

    QStringList statusShown;
    QStringList progressShown;
    QList<ExitCause> ended;

private slots:
    void init()
    {
        fx.setUp();
        statusShown.clear();
        progressShown.clear();
        ended.clear();
        src = std::make_unique<ProjectSource>(fx.path("Project.mdb"));
    }
    void cleanup()
    {
        src.reset();
        db.drop();
        fx.tearDown();
    }

    void splitsNamesAtTheFirstBlank_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("two words") << "John Smith"
                                   << "John"
                                   << "Smith";
        QTest::newRow("one word") << "Cher"
                                  << ""
                                  << "Cher";
        QTest::newRow("three words") << "Mary Ann Lee"
                                     << "Mary"
                                     << "Ann Lee";
        QTest::newRow("leading blank") << " Ann Lee"
                                       << "Ann"
                                       << "Lee";
        QTest::newRow("padded one word") << "  Cher "
                                         << ""
                                         << "Cher";
        QTest::newRow("two blanks between") << "John  Smith"
                                            << "John"
                                            << "Smith";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        QTest::newRow("outside ASCII") << "Zoë Ångström"
                                       << "Zoë"
                                       << "Ångström";
    }
    void splitsNamesAtTheFirstBlank()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const ProjectImport::SplitName split = ProjectImport::splitName(name);
        QCOMPARE(split.first, first);
        QCOMPARE(split.last, last);
    }

    void importReplacesTheTables_data() { TestDatabase::addEngineData(); }
    void importReplacesTheTables()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createMain(engine);
        src->createStandard();
        // A database written by this program already holds a hash: it comes over as it is.
        const QString cherHash = PasswordHash::hashPassword("pw-cher");
        src->exec("UPDATE UserNames SET Password = ? WHERE ID = 3", {cherHash});
        // Values that fit their column in text form are stored in the column's own type.
        src->exec("UPDATE ProjectStatus SET Priority = '2', CloseDate = '2025-04-09' WHERE ID = 103");
        src->close();
        const QByteArray before = src->checksum();

        QVERIFY(runImport(src->path()));

        // The question, then the notice, in the window's status bar and in a box.
        QCOMPARE(fx.fakes.messages->shown.size(), 2);
        QCOMPARE(fx.fakes.messages->shown[0].text, kQuestion);
        QCOMPARE(fx.fakes.messages->shown[0].buttons, Mb::YesNo | Mb::Question | Mb::DefaultButton1);
        QCOMPARE(fx.fakes.messages->shown[0].title, QString("Import Project Records"));
        QCOMPARE(fx.fakes.messages->shown[1].text, kComplete);
        QCOMPARE(fx.fakes.messages->shown[1].buttons, Mb::OKOnly | Mb::Information);
        QCOMPARE(statusShown, QStringList{kComplete});
        QCOMPARE(gintAnswer, 0);
        QVERIFY(!fx.fakes.feedback->busy);

        // Each table holds exactly the source's rows; an empty source table empties its target.
        for (const ProjectImport::TableMap& t : ProjectImport::tables())
            QCOMPARE(value("SELECT COUNT(*) FROM " + t.target).toInt(),
                     src->scalar("SELECT COUNT(*) FROM " + t.source).toInt());
        QCOMPARE(value("SELECT COUNT(*) FROM POs").toInt(), 0);

        // Incidents keyed by the source's ID, every one assigned to user 1, the other fields as they were.
        QCOMPARE(keys("SELECT TicketID FROM Tickets ORDER BY TicketID"), (QList<qlonglong>{101, 102, 103}));
        QCOMPARE(keys("SELECT DISTINCT AssignedTo FROM Tickets"), QList<qlonglong>{1});
        QCOMPARE(value("SELECT Description FROM Tickets WHERE TicketID = 102").toString(),
                 QString("Second incident"));
        QCOMPARE(value("SELECT OpenDate FROM Tickets WHERE TicketID = 103").toDateTime(),
                 QDateTime(QDate(2025, 4, 3), QTime(0, 0)));
        QCOMPARE(keys("SELECT Priority FROM Tickets WHERE TicketID = 103"), QList<qlonglong>{2});
        QCOMPARE(value("SELECT CloseDate FROM Tickets WHERE TicketID = 103").toDateTime(),
                 QDateTime(QDate(2025, 4, 9), QTime(0, 0)));
        if (engine == MainDb::SQLite)
            QCOMPARE(value("SELECT typeof(Priority) FROM Tickets WHERE TicketID = 103").toString(),
                     QString("integer"));
        QCOMPARE(keys("SELECT StatusCode FROM Status ORDER BY StatusCode"), (QList<qlonglong>{11, 12}));
        QCOMPARE(value("SELECT IsClosedCode FROM Status WHERE StatusCode = 12").toInt(), -1);
        QCOMPARE(value("SELECT Notes FROM HistoryLog WHERE LogNumber = 1").toString(),
                 QString("Opened by the café in Zürich, 東京 too"));
        QCOMPARE(value("SELECT [Release] FROM Releases WHERE Project = 5").toString(), QString("1.00.0000"));

        // Passwords arrive as hashes of the typed ones; an empty one stays empty.
        const QString hash = value("SELECT Password FROM UserNames WHERE ID = 2").toString();
        QVERIFY(PasswordHash::isPasswordHash(hash));
        QVERIFY(PasswordHash::verifyPassword("pw-john", hash));
        QCOMPARE(value("SELECT Password FROM UserNames WHERE ID = 5").toString(), QString());
        QCOMPARE(value("SELECT Password FROM UserNames WHERE ID = 3").toString(), cherHash);
        QVERIFY(PasswordHash::verifyPassword("pw-cher", cherHash));
        QCOMPARE(value("SELECT Name FROM UserNames WHERE ID = 6").toString(), QString("Zoë Ångström"));

        // Employees: every user but the administrator and the one without a name.
        QStringList employees;
        QSqlQuery q = gcnDatabase->query("SELECT EmployeeNo, FirstName, LastName, UserID, EmployeeType, Ext, "
                                         "DepartmentNo FROM Employees ORDER BY EmployeeNo");
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < 7; ++i)
                row << (q.isNull(i) ? "<null>" : q.value(i).toString());
            employees << row.join('|');
        }
        QCOMPARE(employees, (QStringList{"2|John|Smith|jsmith|4|201|<null>", "3||Cher|cher|1|202|<null>",
                                         "5|Ann|Lee|alee|3|204|<null>", "6|Zoë|Ångström|zoë|4|205|<null>"}));

        // The source was only read.
        QCOMPARE(src->checksum(), before);
    }

    // Imported users log in with their old passwords; the replaced ones no longer can.
    void importedUsersLogIn_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: imported user", n) << e << "jsmith"
                                                  << "pw-john" << int(LoginCheck::Result::LoggedIn);
            QTest::addRow("%s: imported administrator", n)
                << e << "BOSS"
                << "top-secret" << int(LoginCheck::Result::LoggedIn);
            QTest::addRow("%s: outside ASCII", n) << e << "zoë"
                                                  << "pässwörd" << int(LoginCheck::Result::LoggedIn);
            QTest::addRow("%s: wrong password", n) << e << "jsmith"
                                                   << "pw-cher" << int(LoginCheck::Result::NoMatch);
            QTest::addRow("%s: empty stored password", n) << e << "alee"
                                                          << "x" << int(LoginCheck::Result::NoMatch);
            QTest::addRow("%s: replaced user", n) << e << "admin"
                                                  << "old-admin" << int(LoginCheck::Result::NoMatch);
        }
    }
    void importedUsersLogIn()
    {
        QFETCH(int, engine);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, result);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createMain(engine);
        src->createStandard();
        src->close();
        QVERIFY(runImport(src->path()));
        QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, user, password)), result);
    }

    void noChangesNothing_data() { TestDatabase::addEngineData(); }
    void noChangesNothing()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createMain(engine);
        src->createStandard();
        src->close();
        int opened = 0;
        ProjectImport::setSourceOpener([&](const QString& path, const QString& password) {
            ++opened;
            return DbConnection::open(ProjectImport::sourceConnectString(path, password));
        });
        const auto before = contents();
        QVERIFY(runImport(src->path(), Mb::No));
        QCOMPARE(opened, 0);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QCOMPARE(contents(), before);
        QVERIFY(statusShown.isEmpty());
    }

    // A failure part-way (here at the sixth table, the incidents) leaves every table as it was, then the
    // unexpected-error report ends the program.
    void failureLeavesTheMainDatabaseUnchanged_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("fault");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            for (const char* fault :
                 {"third incident refused", "column the target lacks", "missing table", "user name twice",
                  "no database", "text in a number column", "fraction in a whole-number column",
                  "fraction as text in a whole-number column", "text in a date column",
                  "date in another form"})
                QTest::addRow("%s: %s", n, fault) << e << QString(fault);
        }
    }
    void failureLeavesTheMainDatabaseUnchanged()
    {
        QFETCH(int, engine);
        QFETCH(QString, fault);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createMain(engine);
        src->createStandard();
        if (fault == "third incident refused") {
            // The sixth table fails after the five before it were refilled and two incidents were added.
            refuseIncident(engine, 103);
        } else if (fault == "column the target lacks") {
            src->exec("ALTER TABLE ProjectStatus ADD COLUMN Severity INTEGER");
        } else if (fault == "missing table") {
            src->exec("DROP TABLE Status");
        } else if (fault == "text in a number column") {
            // Stored as it stands, the incident would show no status and its note would drop out of lists.
            src->exec("UPDATE ProjectStatus SET Status = 'open' WHERE ID = 103");
        } else if (fault == "fraction in a whole-number column") {
            // Cut to 2, the incident would silently take another status.
            src->exec("UPDATE ProjectStatus SET Status = 2.5 WHERE ID = 103");
        } else if (fault == "fraction as text in a whole-number column") {
            src->exec("UPDATE ProjectStatus SET Status = '2.5' WHERE ID = 103");
        } else if (fault == "text in a date column") {
            src->exec("UPDATE HistoryLog SET Date = 'yesterday' WHERE LogNumber = 2");
        } else if (fault == "date in another form") {
            src->exec("UPDATE ProjectStatus SET OpenDate = '04/03/2025' WHERE ID = 102");
        } else if (fault == "user name twice") {
            src->addUser(7, "JSMITH", 4, "Jo Smith", "pw", "206");
        } else {
            src->close();
            QFile f(src->path());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(4096, 'x'));
        }
        src->close();
        const auto before = contents();

        QVERIFY(!runImport(src->path()));
        QCOMPARE(ended, QList<ExitCause>{ExitCause::UnexpectedError});
        QVERIFY(fx.fakes.messages->shown.last().text.startsWith("Unexpected Error in rtnUpdate\n"));
        if (engine == MainDb::SQLite && fault.contains(" column") && fault != "column the target lacks")
            QVERIFY2(fx.fakes.messages->shown.last().text.contains("Data type mismatch"),
                     qPrintable(fx.fakes.messages->shown.last().text));
        QVERIFY(!fx.fakes.messages->anyContains(kComplete));
        QCOMPARE(contents(), before);
    }

    // A project file another program holds locked (a write it has not finished) is said to be in use,
    // not to be no database; the main database stays as it was.
    void aLockedProjectFileIsSaidToBeInUse()
    {
        createMain(MainDb::SQLite);
        src->createStandard();
        src->close();
        const auto before = contents();
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "project-holder");
            holder.setDatabaseName(src->path());
            QVERIFY(holder.open());
            QSqlQuery lock(holder);
            QVERIFY2(lock.exec("BEGIN EXCLUSIVE"), qPrintable(lock.lastError().text()));

            QVERIFY(!runImport(src->path()));
            const QString said = fx.fakes.messages->shown.last().text;
            QVERIFY2(said.contains("is in use by another program"), qPrintable(said));
            QVERIFY2(!said.contains("not a valid database"), qPrintable(said));
            QVERIFY(lock.exec("ROLLBACK"));
            lock = QSqlQuery();
            holder.close();
        }
        QSqlDatabase::removeDatabase("project-holder");
        QCOMPARE(contents(), before);
    }

    // A stored hash asking for more work than the program's own is not taken over: its user is imported
    // without a usable password and the closing box counts those users.
    void hashesBeyondTheLimitsAreNotTakenOver()
    {
        createMain(MainDb::SQLite);
        src->createStandard();
        const QString tail = "$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
        const QString crafted = "$argon2id$v=19$m=1048576,t=4000,p=1" + tail;
        src->exec("UPDATE UserNames SET Password = ? WHERE ID IN (2, 6)", {crafted});
        const QString own = PasswordHash::hashPassword("pw-cher");
        src->exec("UPDATE UserNames SET Password = ? WHERE ID = 3", {own});
        src->close();

        QVERIFY(runImport(src->path()));
        QCOMPARE(value("SELECT Password FROM UserNames WHERE ID = 2").toString(), QString());
        QCOMPARE(value("SELECT Password FROM UserNames WHERE ID = 6").toString(), QString());
        QCOMPARE(value("SELECT Password FROM UserNames WHERE ID = 3").toString(), own);
        QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "jsmith", "pw-john")),
                 int(LoginCheck::Result::NoMatch));
        QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "cher", "pw-cher")),
                 int(LoginCheck::Result::LoggedIn));
        const ShownBox& box = fx.fakes.messages->shown.last();
        QVERIFY2(box.text.startsWith(kComplete) && box.text.contains("2 imported users need a new password"),
                 qPrintable(box.text));
        QCOMPARE(statusShown, QStringList{kComplete});
    }

    // Many users: the window is told how far the hashing is and keeps handling its events meanwhile.
    void progressIsShownDuringTheImport()
    {
        createMain(MainDb::SQLite);
        src->createStandard();
        src->exec("BEGIN");
        for (int id = 100; id < 400; ++id)
            src->addUser(id, QString("user%1").arg(id), 4, QString("User %1").arg(id), "pw", "1");
        src->exec("COMMIT");
        src->close();
        int ticks = 0;
        QTimer timer;
        timer.setInterval(1);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QVERIFY(runImport(src->path()));
        timer.stop();
        QVERIFY(ticks > 0);
        QVERIFY2(progressShown.contains("Importing ProjectStatus...") &&
                     progressShown.contains("Importing users: 306 of 306 passwords"),
                 qPrintable(progressShown.join('\n')));
        QCOMPARE(value("SELECT COUNT(*) FROM UserNames").toInt(), 306);
    }

    // Notes of 10 MB: a file database keeps them whole; the server's text column cannot hold them, which
    // refuses the import as a whole rather than cutting the note.
    void largeNotes_data() { TestDatabase::addEngineData(); }
    void largeNotes()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        createMain(engine);
        src->createStandard();
        QString notes(10 * 1024 * 1024, u'n');
        notes[0] = u'é';
        src->exec("UPDATE HistoryLog SET Notes = ? WHERE LogNumber = 2", {notes});
        src->close();
        const auto before = contents();
        const bool completed = runImport(src->path());
        if (engine == MainDb::SQLite) {
            QVERIFY(completed);
            QCOMPARE(value("SELECT Notes FROM HistoryLog WHERE LogNumber = 2").toString(), notes);
        } else {
            QVERIFY(!completed);
            QCOMPARE(ended, QList<ExitCause>{ExitCause::UnexpectedError});
            QCOMPARE(contents(), before);
        }
    }

    // A source that refuses its password is asked for it in a masked box until it opens or the user gives
    // up; a file database itself has none and is never asked.
    void passwordPrompt_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<bool>("imported");
        QTest::newRow("right at once")
            << QStringList{"open-sesame"} << QStringList{"", "open-sesame"} << true;
        QTest::newRow("wrong, then right")
            << QStringList{"nope", "open-sesame"} << QStringList{"", "nope", "open-sesame"} << true;
        QTest::newRow("cancelled") << QStringList{} << QStringList{""} << false;
        QTest::newRow("wrong, then empty") << QStringList{"nope", ""} << QStringList{"", "nope"} << false;
    }
    void passwordPrompt()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, tried);
        QFETCH(bool, imported);
        createMain(MainDb::SQLite);
        src->createStandard();
        src->close();
        QStringList passwords;
        ProjectImport::setSourceOpener([&](const QString& path, const QString& password) -> DbConnectionPtr {
            passwords << password;
            if (password != "open-sesame")
                throw AppError(ProjectImport::InvalidPassword, "Not a valid password.");
            return DbConnection::open(ProjectImport::sourceConnectString(path, password));
        });
        for (const QString& t : typed)
            fx.fakes.messages->inputs.enqueue(t);
        const auto before = contents();

        QVERIFY(runImport(src->path()));
        QCOMPARE(passwords, tried);
        const int asked = int(tried.size()) - (imported ? 1 : 0);
        QCOMPARE(fx.fakes.messages->passwordPrompts,
                 QStringList(asked, "Open Database: Please Enter the Database Password"));
        const ShownBox last = fx.fakes.messages->shown.last();
        if (imported) {
            QCOMPARE(last.text, kComplete);
            QCOMPARE(value("SELECT COUNT(*) FROM Tickets").toInt(), 3);
        } else {
            QCOMPARE(last.text, QString("Operation Canceled by User"));
            QCOMPARE(last.buttons, Mb::OKOnly | Mb::Information);
            QCOMPARE(last.title, QString("Marvolan"));
            QCOMPARE(contents(), before);
        }
        QVERIFY(!fx.fakes.feedback->busy);
    }

    // The set-up's demo project database: owner-only (it keeps passwords as typed), never over an existing
    // file, and it imports, its users logging in with the password given.
    void demoProjectDatabaseImports_data() { TestDatabase::addEngineData(); }
    void demoProjectDatabaseImports()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        const QString path = fx.path("Demo Project.mdb");
        QCOMPARE(DatabaseSetup::createProjectDatabase(path, "demo-pw"),
                 (QStringList{"admin", "dwhitfield", "lpark"}));
        QCOMPARE(QFile::permissions(path),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        const QByteArray made = ProjectSource(path).checksum();
        QVERIFY_THROWS_EXCEPTION(AppError, DatabaseSetup::createProjectDatabase(path, "other"));
        QCOMPARE(ProjectSource(path).checksum(), made);

        createMain(engine);
        QVERIFY(runImport(path));
        QCOMPARE(value("SELECT COUNT(*) FROM Tickets WHERE AssignedTo = 1").toInt(), 3);
        QCOMPARE(value("SELECT COUNT(*) FROM Employees").toInt(), 2);
        QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "lpark", "demo-pw")),
                 int(LoginCheck::Result::LoggedIn));
        QCOMPARE(int(LoginCheck::ValidateLogin(gcnDatabase, "admin", "demo-pw")),
                 int(LoginCheck::Result::LoggedIn));
    }

    // The file's path reaches the driver whole: a ";" in it adds no item (here a write mode) to the
    // connection, and the file is still opened read-only.
    void pathIsNeverReadAsConnectionItems()
    {
        const QString dir = fx.path("a;Mode=ReadWrite;b");
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + "/Pro\"ject;Mode=Share Deny None.mdb";
        const QString cs = ProjectImport::sourceConnectString(path, "pw;Mode=Write");
        QCOMPARE(ConnectionAdapter::itemValue(cs, "Data Source"), path);
        QCOMPARE(ConnectionAdapter::itemValue(cs, "Mode"), QString("Read"));
        QCOMPARE(ConnectionAdapter::itemValue(cs, "JET OLEDB:Database Password"), QString("pw;Mode=Write"));

        createMain(MainDb::SQLite);
        ProjectSource odd(path);
        odd.createStandard();
        odd.close();
        QVERIFY(runImport(path));
        QCOMPARE(value("SELECT COUNT(*) FROM Tickets").toInt(), 3);
        const DbConnectionPtr opened = ProjectImport::openSource(path, {});
        QVERIFY_THROWS_EXCEPTION(AppError, opened->execute("DELETE FROM Priorities"));
    }
};

MARVOLAN_TEST_MAIN(TestProjectImport)
#include "test_project_import.moc"
