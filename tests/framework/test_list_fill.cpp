// The lookup lists read through one kept connection: fresh rows of other copies, failures, a changed or
// dropped main connection, and lists not read again while their database is unchanged.
#include "data/DatabaseSetup.h"
#include "data/ReadConnection.h"
#include "data/modDatabase.h"
#include "framework/modComboHelpers.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QProcess>
#include <QTextStream>

namespace {

const char* DepartmentList = "SELECT DepartmentNo, Department FROM Departments ORDER BY DepartmentNo";

// As another copy of the program: this test program started again adds one department and ends. The
// connection string comes on standard input, so that no password shows in the process list.
constexpr char AddDepartmentArg[] = "--add-department";

int addDepartmentAndEnd(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream in(stdin);
    try {
        DbConnection::open(in.readLine())
            ->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (?, ?)",
                      {QString(argv[2]).toInt(), QString(argv[3])});
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text));
        return 1;
    }
    return 0;
}

QStringList texts(const QList<ComboEntry>& entries)
{
    QStringList out;
    for (const ComboEntry& e : entries)
        out << e.text;
    return out;
}

} // namespace

class TestListFill : public QObject
{
    Q_OBJECT
    TestFixture fx;
    TestDatabase db;

    void openMain(TestDatabase::Engine engine)
    {
        db.createMain(engine, fx);
        db.openShared();
        addDepartment(1, "Sales");
    }
    static void addDepartment(int no, const QString& name)
    {
        gcnDatabase->execute("INSERT INTO Departments (DepartmentNo, Department) VALUES (?, ?)", {no, name});
    }
    static QStringList departments(int expected = 0)
    {
        QList<ComboEntry> entries;
        const int result = readComboEntries(DepartmentList, "DepartmentNo", "Department", entries);
        if (result != expected)
            return {QString("result %1").arg(result)};
        return texts(entries);
    }
    static ReadConnection& reader() { return ReadConnection::instance(); }
    quint64 opensBefore = 0;
    // Openings of the read connection in this test.
    int opened() const { return int(reader().opens() - opensBefore); }

private slots:
    void init()
    {
        fx.setUp();
        opensBefore = reader().opens();
    }
    void cleanup()
    {
        TestDatabase::closeShared();
        db.drop();
        fx.tearDown();
    }

    // Every display reads the lists afresh enough to show what any copy committed, over one connection.
    void rowOfAnotherCopyShowsAtTheNextFill_data()
    {
        TestDatabase::addEngineColumn();
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("sqlite, main connection") << int(TestDatabase::SQLite) << false;
        QTest::newRow("sqlite, other process") << int(TestDatabase::SQLite) << true;
        QTest::newRow("mariadb, main connection") << int(TestDatabase::MariaDB) << false;
        QTest::newRow("mariadb, other process") << int(TestDatabase::MariaDB) << true;
    }
    void rowOfAnotherCopyShowsAtTheNextFill()
    {
        QFETCH(int, engine);
        QFETCH(bool, otherProcess);
        MARVOLAN_REQUIRE_ENGINE(engine);
        openMain(TestDatabase::Engine(engine));
        QCOMPARE(departments(), QStringList{"Sales"});
        if (otherProcess) {
            QProcess copy;
            copy.start(QCoreApplication::applicationFilePath(), {AddDepartmentArg, "2", "Support"});
            QVERIFY(copy.waitForStarted());
            copy.write((db.connectString() + "\n").toUtf8());
            copy.closeWriteChannel();
            QVERIFY(copy.waitForFinished(30000));
            QVERIFY2(copy.exitCode() == 0, copy.readAllStandardError().constData());
        } else {
            addDepartment(2, "Support");
        }
        QCOMPARE(departments(), (QStringList{"Sales", "Support"}));
        gcnDatabase->execute("UPDATE Departments SET Department = 'Field Sales' WHERE DepartmentNo = 1");
        QCOMPARE(departments(), (QStringList{"Field Sales", "Support"}));
        gcnDatabase->execute("DELETE FROM Departments WHERE DepartmentNo = 2");
        QCOMPARE(departments(), QStringList{"Field Sales"});
        QCOMPARE(opened(), 1);
    }

    // On SQLite a list is read again only when a commit changed the database since its last reading; the
    // purchase orders are kept per product.
    void unchangedListIsNotReadAgain()
    {
        openMain(TestDatabase::SQLite);
        gcnDatabase->execute("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (1, 10, 'PO-A')");
        gcnDatabase->execute("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (2, 20, 'PO-B')");
        const auto orders = [](int product) {
            QList<ComboEntry> entries;
            readComboEntries("SELECT * FROM POs WHERE ProjectNo= ? ORDER BY PONumber", "ID", "PONumber",
                             entries, {product});
            return texts(entries);
        };
        const int before = modComboHelpers::listQueries();
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(orders(10), QStringList{"PO-A"});
        QCOMPARE(orders(20), QStringList{"PO-B"});
        QCOMPARE(modComboHelpers::listQueries(), before + 3);
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(orders(10), QStringList{"PO-A"});
        QCOMPARE(orders(20), QStringList{"PO-B"});
        QCOMPARE(modComboHelpers::listQueries(), before + 3);

        // A list with no rows is kept too.
        QList<ComboEntry> none;
        QCOMPARE(readComboEntries("SELECT Code, Description FROM ClosedCodes WHERE Code < 0", "Code",
                                  "Description", none),
                 -1);
        QCOMPARE(readComboEntries("SELECT Code, Description FROM ClosedCodes WHERE Code < 0", "Code",
                                  "Description", none),
                 -1);
        QVERIFY(none.isEmpty());
        QCOMPARE(modComboHelpers::listQueries(), before + 4);

        // A change, in whichever table, is followed by a fresh reading.
        gcnDatabase->execute("INSERT INTO POs (ID, ProjectNo, PONumber) VALUES (3, 10, 'PO-C')");
        QCOMPARE(orders(10), (QStringList{"PO-A", "PO-C"}));
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(modComboHelpers::listQueries(), before + 6);
        QCOMPARE(orders(10), (QStringList{"PO-A", "PO-C"}));
        QCOMPARE(modComboHelpers::listQueries(), before + 6);
        QCOMPARE(opened(), 1);
    }

    // A failing query is tried once more on a connection opened afresh, then gives an empty list; the
    // next list reads well.
    void failingQueryGivesAnEmptyList_data() { TestDatabase::addEngineData(); }
    void failingQueryGivesAnEmptyList()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        openMain(TestDatabase::Engine(engine));
        QCOMPARE(departments(), QStringList{"Sales"});
        QList<ComboEntry> entries{{"kept", 7}};
        QCOMPARE(readComboEntries("SELECT * FROM NoSuchTable", "A", "B", entries), -1);
        QCOMPARE(texts(entries), QStringList{"kept"});
        QVERIFY(!fx.fakes.feedback->busy);
        QCOMPARE(opened(), 2); // opened afresh for a second try, which failed as well
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(opened(), 2);
    }

    // The read connection follows the main one: another connection object, or another database.
    void replacedWhenTheMainConnectionChanges()
    {
        openMain(TestDatabase::SQLite);
        QCOMPARE(departments(), QStringList{"Sales"});
        const DbConnectionPtr first = reader().connection();
        QVERIFY(first);
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(reader().connection(), first);

        TestDatabase::closeShared();
        db.openShared(); // the same database, a new main connection
        QCOMPARE(departments(), QStringList{"Sales"});
        QCOMPARE(opened(), 2);
        QVERIFY(reader().connection() != first);
        QVERIFY(!first->isOpen());

        // Another database file: its own rows, not a list kept from the first one.
        gstrDBConnect = DatabaseSetup::sqliteConnectString(fx.path("Other.mdb"));
        DatabaseSetup::createMainDatabase(gstrDBConnect, "Marvolan");
        QCOMPARE(departments(-1), QStringList{});
        QCOMPARE(opened(), 3);
    }

    // A connection that is closed, or that the server dropped (a failing read), is opened again and the
    // list read.
    void reopenedAfterItFails_data() { TestDatabase::addEngineData(); }
    void reopenedAfterItFails()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        openMain(TestDatabase::Engine(engine));
        QCOMPARE(departments(), QStringList{"Sales"});
        if (engine == TestDatabase::MariaDB) {
            const QVariant id = reader().connection()->scalar("SELECT CONNECTION_ID()");
            gcnDatabase->execute("KILL CONNECTION " + QString::number(id.toLongLong()));
        } else {
            reader().connection()->database().close();
        }
        addDepartment(2, "Support");
        QCOMPARE(departments(), (QStringList{"Sales", "Support"}));
        QCOMPARE(opened(), 2);
        QCOMPARE(departments(), (QStringList{"Sales", "Support"}));
        QCOMPARE(opened(), 2);
    }
};

int main(int argc, char** argv)
{
    if (argc == 4 && qstrcmp(argv[1], AddDepartmentArg) == 0)
        return addDepartmentAndEnd(argc, argv);
    TestFixture::prepareProcessEnvironment();
    QCoreApplication app(argc, argv);
    TestListFill tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_list_fill.moc"
