// A record window (Departments) meeting an answer of the database or its files rather than a fault of the
// program: a full disk, a failing disk, a file moved away, a journal that cannot be opened or is a pipe,
// no memory, locks that fail; on a server: a statement the account is not granted, a read-only server. A
// save or a Delete says why in plain words, keeps what was typed (or the record) with Retry and Cancel, and
// a Retry once the cause is gone stores once; a read says it failed and leaves the window on the record it
// showed. The program never ends over it.

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/DatabaseSetup.h"
#include "data/DbConnection.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/RecordWindow.h"
#include "maintenance/MaintenanceWindowDriver.h"
#include "mainwindow/MainDb.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/FaultyFiles.h"
#include "support/RecordWindowDriver.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// What the database answers, and where.
struct Fault
{
    FaultyFiles::Call call = FaultyFiles::Call::Write;
    int code = 0;
    QString suffix;    // of the file that answers: "-journal", or empty for the database file
    bool pipe = false; // a pipe planted at the journal instead
    QString server;    // MariaDB: "grants" narrowed for the window's account, or the server made "read only"
};

} // namespace
Q_DECLARE_METATYPE(Fault)

class TestDatabaseAnswersUi : public QObject, public MaintenanceWindowDriver
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;
    Fault m_fault;
    DbConnectionPtr m_admin; // MariaDB: the test's own account, which narrows the window's
    QString m_narrowUser;

    void createDatabase(int engine)
    {
        if (engine == MainDb::MariaDB)
            MARVOLAN_REQUIRE_MARIADB();
        db.create(engine, fx);
        TestDatabase::openControl(fx);
        gstrDBConnect = db.connectString();
        gintUserType = 2;
        gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department, Dept, IsInactive) VALUES "
                             "(10, 'ACCOUNTING', 'Acct', 0), (20, 'BILLING', 'Bill', 0)");
        if (engine == MainDb::MariaDB)
            narrowAccount();
    }
    // MariaDB: the window works through an account of its own, which may write the program's tables one by
    // one (a grant taken back from a table counts at its next statement) and is no administrator (a
    // read-only server refuses its changes).
    void narrowAccount()
    {
        const auto server = *TestFixture::mariadb();
        m_narrowUser = QStringLiteral("mv_narrow_%1").arg(QCoreApplication::applicationPid());
        const QString password = QStringLiteral("nw-%1").arg(QCoreApplication::applicationPid());
        const QString base = "`" + db.databaseName() + "`";
        QStringList tables;
        {
            QSqlQuery q =
                gcnDatabase->query("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = ?",
                                   {db.databaseName()});
            while (q.next())
                tables << q.value(0).toString();
        }
        for (const QString host : {"localhost", "127.0.0.1"}) {
            const QString who = "'" + m_narrowUser + "'@'" + host + "'";
            gcnDatabase->execute("DROP USER IF EXISTS " + who);
            gcnDatabase->execute("CREATE USER " + who + " IDENTIFIED BY '" + password + "'");
            gcnDatabase->execute("GRANT SELECT, CREATE, ALTER, INDEX, DROP, CREATE TEMPORARY TABLES, LOCK "
                                 "TABLES ON " +
                                 base + ".* TO " + who);
            for (const QString& table : std::as_const(tables))
                gcnDatabase->execute("GRANT INSERT, UPDATE, DELETE ON " + base + ".`" + table + "` TO " +
                                     who);
        }
        m_admin = std::exchange(gcnDatabase,
                                DbConnection::open(DatabaseSetup::mysqlConnectString(
                                    server.host, server.port, db.databaseName(), m_narrowUser, password)));
    }
    void serverAnswer(const QString& kind, bool on)
    {
        if (kind == "read only") {
            m_admin->execute(QString("SET GLOBAL read_only = %1").arg(on ? 1 : 0));
            return;
        }
        for (const QString host : {"localhost", "127.0.0.1"})
            m_admin->execute(
                (on ? "REVOKE INSERT, UPDATE, DELETE ON `" : "GRANT INSERT, UPDATE, DELETE ON `") +
                db.databaseName() + "`.`Departments` " + (on ? "FROM '" : "TO '") + m_narrowUser + "'@'" +
                host + "'");
    }
    QString journal() const { return db.file() + "-journal"; }
    void plant(const Fault& f)
    {
        m_fault = f;
        if (!f.server.isEmpty())
            serverAnswer(f.server, true);
        else if (f.pipe)
            QVERIFY(::mkfifo(QFile::encodeName(journal()).constData(), 0600) == 0);
        else
            FaultyFiles::fail(f.call, f.code, f.suffix.isEmpty() ? db.file() : f.suffix);
    }
    // The cause goes away: the disk has room again, the pipe is removed ...
    void removeCause()
    {
        if (!m_fault.server.isEmpty())
            serverAnswer(m_fault.server, false);
        if (m_fault.pipe)
            QFile::remove(journal());
        FaultyFiles::clear();
        m_fault = {};
    }
    // Where a Retry comes: the cause is gone while the box is open.
    void retryOnceCauseIsGone()
    {
        fx.fakes.messages->onShow = [this](const ShownBox&) {
            removeCause();
            fx.fakes.messages->onShow = {};
        };
        answer(Mb::Retry);
    }
    QStringList boxes() const
    {
        QStringList out;
        for (const ShownBox& b : fx.fakes.messages->shown)
            out << b.text;
        return out;
    }
    // Runs a command of the window; the program must not end over it.
    bool run(const std::function<void()>& command)
    {
        try {
            command();
            return true;
        } catch (const ProgramEnded&) {
            qWarning() << "the program ended:" << boxes();
            return false;
        }
    }
    RecordWindow* open()
    {
        w = RecordWindowDriver::openFrom(MainMenu::instance(), "cmdDepartment", "frmDept");
        return w;
    }

    // The kinds a save meets on the file database, with the words its notice starts with.
    static void sqliteWriteKinds(const QString& operation)
    {
        using C = FaultyFiles::Call;
        const struct
        {
            const char* name;
            Fault fault;
            const char* words;
        } kinds[] = {
            {"full",
             {C::Write, SQLITE_FULL, "-journal", false, {}},
             "The disk that holds the database is full"},
            {"failing disk",
             {C::Write, SQLITE_IOERR_WRITE, "-journal", false, {}},
             "failed to read or write"},
            {"file moved away",
             {C::Moved, 0, {}, false, {}},
             "was moved or removed while the program had it open"},
            {"journal not opened", {C::Open, SQLITE_CANTOPEN, "-journal", false, {}}, "could not be opened"},
            {"no memory", {C::Write, SQLITE_NOMEM, "-journal", false, {}}, "no memory left"},
            {"locks fail", {C::Lock, SQLITE_PROTOCOL, {}, false, {}}, "locks of the database file"},
            {"pipe at the journal", {C::Write, 0, {}, true, {}}, "is a pipe, not a file of its own"},
        };
        for (const auto& k : kinds)
            QTest::newRow(qPrintable(operation + ", " + k.name))
                << operation << int(MainDb::SQLite) << QVariant::fromValue(k.fault) << QString(k.words);
    }
    static void sqliteReadKinds(const QString& operation)
    {
        using C = FaultyFiles::Call;
        const struct
        {
            const char* name;
            Fault fault;
            const char* words;
        } kinds[] = {
            {"failing disk", {C::Read, SQLITE_IOERR_READ, {}, false, {}}, "failed to read or write"},
            {"no memory", {C::Read, SQLITE_NOMEM, {}, false, {}}, "no memory left"},
            {"locks fail", {C::Lock, SQLITE_PROTOCOL, {}, false, {}}, "locks of the database file"},
            {"pipe at the journal", {C::Read, 0, {}, true, {}}, "is a pipe, not a file of its own"},
        };
        for (const auto& k : kinds)
            QTest::newRow(qPrintable(operation + ", " + k.name))
                << operation << int(MainDb::SQLite) << QVariant::fromValue(k.fault) << QString(k.words);
    }

private slots:
    void initTestCase() { FaultyFiles::install(); }
    void init()
    {
        fx.setUp();
        // The rollback journal, as on a share: its companions are where a planted file waits.
        modDatabase::setFileSystemType([](const QString&) { return QString("nfs"); });
    }
    void cleanup()
    {
        fx.fakes.messages->onShow = {};
        removeCause();
        unloadWindows();
        if (m_admin) {
            for (const QString host : {"localhost", "127.0.0.1"})
                m_admin->execute("DROP USER IF EXISTS '" + m_narrowUser + "'@'" + host + "'");
            TestDatabase::closeShared();
            gcnDatabase = std::exchange(m_admin, nullptr);
        }
        db.drop();
        fx.tearDown();
    }

public:
    TestDatabaseAnswersUi() : MaintenanceWindowDriver(fx) {}

private slots:
    // Save of a new record and of a change, and Delete: the notice names the cause, Cancel keeps the edit
    // (or the record) as it was, and a Retry once the cause is gone stores once.
    void writeMeetsTheDatabasesAnswer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QVariant>("fault");
        QTest::addColumn<QString>("words");
        for (const char* operation : {"save new", "save change", "delete"}) {
            sqliteWriteKinds(operation);
            const QString op(operation);
            QTest::newRow(qPrintable(op + ", not granted, mariadb"))
                << op << int(MainDb::MariaDB) << QVariant::fromValue(Fault{{}, 0, {}, false, "grants"})
                << "This account is not allowed to do this on the database server";
            QTest::newRow(qPrintable(op + ", read-only server, mariadb"))
                << op << int(MainDb::MariaDB) << QVariant::fromValue(Fault{{}, 0, {}, false, "read only"})
                << "The database server takes no changes now";
        }
    }
    void writeMeetsTheDatabasesAnswer()
    {
        QFETCH(QString, operation);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QVariant, fault);
        QFETCH(QString, words);
        createDatabase(engine);
        QVERIFY(open());
        const bool isDelete = operation == "delete";
        if (operation == "save new") {
            press("new");
            box("txtDepartmentNo")->setText("30");
            box("txtDepartment")->setText("SHIPPING");
            box("txtDeptShort")->setText("Ship");
        } else if (operation == "save change") {
            press("modify");
            box("txtDepartment")->setText("SHIPPING");
        }
        const short editMode = mode();
        plant(fault.value<Fault>());
        fx.fakes.messages->shown.clear();
        if (isDelete)
            answer(Mb::Yes);
        answer(Mb::Cancel);
        QVERIFY(run([&] { isDelete ? w->cmdDelete() : void(w->cmdSave()); }));
        const QString notice = lastMessage();
        QVERIFY2(notice.startsWith(isDelete ? "The record could not be deleted.\r"
                                            : "The record could not be saved.\r") &&
                     notice.contains(words),
                 qPrintable(boxes().join(" | ")));
        QCOMPARE(fx.fakes.messages->shown.last().buttons & 0xF, Mb::RetryCancel);
        QCOMPARE(mode(), editMode);
        if (isDelete) {
            QCOMPARE(box("txtDepartment")->text(), QString("ACCOUNTING"));
        } else {
            QCOMPARE(box("txtDepartment")->text(), QString("SHIPPING"));
            QVERIFY(gblnDataChanged);
        }

        fx.fakes.messages->shown.clear();
        if (isDelete)
            answer(Mb::Yes);
        retryOnceCauseIsGone();
        QVERIFY(run([&] { isDelete ? w->cmdDelete() : void(w->cmdSave()); }));
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        QCOMPARE(mode(), short(RecordMode::Browse));
        if (isDelete) {
            QCOMPARE(rows("Departments", " WHERE DepartmentNo = 10"), 0);
            QCOMPARE(rows("Departments"), 1);
        } else {
            QVERIFY(!gblnDataChanged);
            QCOMPARE(rows("Departments", " WHERE Department = 'SHIPPING'"), 1);
            QCOMPARE(rows("Departments"), operation == "save new" ? 3 : 2);
        }
    }

    // A move and Modify's read of the stored row: the notice says the record could not be read,
    // and the window stays on the record it showed, in browse mode; once the cause is gone the same
    // command works.
    void readMeetsTheDatabasesAnswer_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("engine");
        QTest::addColumn<QVariant>("fault");
        QTest::addColumn<QString>("words");
        for (const char* operation : {"next", "last", "modify"})
            sqliteReadKinds(operation);
    }
    void readMeetsTheDatabasesAnswer()
    {
        QFETCH(QString, operation);
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        QFETCH(QVariant, fault);
        QFETCH(QString, words);
        createDatabase(engine);
        QVERIFY(open());
        QCOMPARE(box("txtDepartment")->text(), QString("ACCOUNTING"));
        const auto command = [&] {
            if (operation == "next") {
                w->RecordData(DataControlAction::Next);
            } else if (operation == "last") {
                w->RecordData(DataControlAction::Last);
            } else {
                w->cmdModify();
            }
        };
        plant(fault.value<Fault>());
        fx.fakes.messages->shown.clear();
        QVERIFY(run(command));
        QVERIFY2(lastMessage().contains("could not be read") && lastMessage().contains(words),
                 qPrintable(boxes().join(" | ")));
        QCOMPARE(mode(), short(RecordMode::Browse));
        QCOMPARE(box("txtDepartment")->text(), QString("ACCOUNTING"));
        QCOMPARE(box("txtDeptShort")->text(), QString("Acct"));
        QCOMPARE(glngRecordPosition[0], 1);

        removeCause();
        fx.fakes.messages->shown.clear();
        QVERIFY(run(command));
        QVERIFY(fx.fakes.terminator->ends.isEmpty());
        if (operation != "modify")
            QCOMPARE(box("txtDepartment")->text(), QString("BILLING"));
        else if (operation == "modify")
            QCOMPARE(mode(), short(RecordMode::Modify));
    }
};

#include <QApplication>
MARVOLAN_TEST_GUI_MAIN(TestDatabaseAnswersUi)
#include "test_database_answers_ui.moc"
