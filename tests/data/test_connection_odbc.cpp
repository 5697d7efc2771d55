#include "common/CommonRoutines.h"
#include "data/DatabaseSetup.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "data/modSQL.h"
#include "support/TestDatabase.h"
#include "support/TestFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

// A main database file offered through an ODBC data source name (unixODBC with the SQLite ODBC driver and
// odbc.ini files of the test's own): refused, with the file to open directly; an unknown source refused.
class TestConnectionOdbc : public QObject
{
    Q_OBJECT
    TestFixture fx;

    QString mainDb() const { return fx.path(DatabaseSetup::kMainDatabaseFile); }
    QString dsnString() const { return "DSN=MarvolanTest;DATABASE=" + mainDb(); }

    void writeOdbcIni()
    {
        QFile inst(fx.path("odbcinst.ini"));
        QVERIFY(inst.open(QIODevice::WriteOnly));
        inst.write(QString("[MarvolanSQLite3]\nDescription=SQLite3\nDriver=%1\n")
                       .arg(TestDatabase::sqliteOdbcDriver())
                       .toUtf8());
        inst.close();
        QFile ini(fx.path("odbc.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QString("[MarvolanTest]\nDriver=MarvolanSQLite3\nDatabase=%1\n").arg(mainDb()).toUtf8());
        ini.close();
        qputenv("ODBCSYSINI", fx.programDir().toUtf8());
        qputenv("ODBCINI", fx.path("odbc.ini").toUtf8());
    }

private slots:
    void initTestCase()
    {
        if (!QSqlDatabase::isDriverAvailable("QODBC") || TestDatabase::sqliteOdbcDriver().isEmpty())
            QSKIP("no QODBC driver or SQLite ODBC driver installed");
    }
    void init()
    {
        fx.setUp();
        writeOdbcIni();
        DatabaseSetup::createMainDatabase(DatabaseSetup::sqliteConnectString(mainDb()));
    }
    void cleanup()
    {
        fx.tearDown();
        qunsetenv("ODBCSYSINI");
        qunsetenv("ODBCINI");
    }

    // The SQLite3 ODBC driver cannot read the program's database (its names are kept in the program's
    // own text order): a connection through it is refused plainly, naming the file to open directly,
    // whether the string names the data source, its file, or the driver by its library.
    void sqliteDataSourceIsRefused_data()
    {
        QTest::addColumn<QString>("names");
        QTest::newRow("data source") << "source";
        QTest::newRow("data source and its file") << "source and file";
        QTest::newRow("driver by its library") << "library";
        QTest::newRow("driver by its library, a file not there yet") << "library, absent";
    }
    // Refused before the driver connects: the driver would open (and make) the file outside the
    // program's own file layer.
    void sqliteDataSourceIsRefused()
    {
        QFETCH(QString, names);
        const QString file = names.endsWith("absent") ? fx.path("absent.mdb") : mainDb();
        const QString connect =
            names == "source" ? QString("DSN=MarvolanTest")
            : names == "source and file"
                ? dsnString()
                : QString("DRIVER={%1};DATABASE=%2").arg(TestDatabase::sqliteOdbcDriver(), file);
        try {
            DbConnection::open(connect);
            QFAIL("a connection through the SQLite3 ODBC driver was taken");
        } catch (const AppError& e) {
            QCOMPARE(e.number, int(ErrNo::ProviderNotSupported));
            QVERIFY2(e.text.contains("Open the file directly") && e.text.contains("'" + file + "'"),
                     qPrintable(e.text));
        }
        QCOMPARE(QFileInfo::exists(file), file == mainDb());
    }

    // A copy whose stored connection leads there says so at start, and opens nothing.
    void startUpOnASqliteDataSourceIsRefused()
    {
        DatabaseSetup::ControlOptions options;
        options.providerIndex = 0;
        options.dbConnect = dsnString();
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
        QCOMPARE(OpenControlDatabase(), 0);
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(!gcnDatabase);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
        QVERIFY2(fx.fakes.messages->shown.first().text.contains("Open the file directly"),
                 qPrintable(fx.fakes.messages->shown.first().text));
    }

    // The set-up tool refuses to point a program directory at such a data source.
    void setUpRefusesASqliteDataSource()
    {
        QTemporaryDir copy;
        QProcess p;
        p.setStandardInputFile(QProcess::nullDevice());
        p.start(qEnvironmentVariable("MARVOLAN_TEST_BIN") + "/marvolan-setup",
                {"--odbc", dsnString(), "--program-dir", copy.path()});
        QVERIFY(p.waitForFinished(60000));
        const QString said = QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(said.contains("Open the file directly"), qPrintable(said));
        QVERIFY(!QFile::exists(copy.filePath("Marvolan.CFG")));
    }

    void unknownDataSourceIsRefused()
    {
        DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"));
        QCOMPARE(OpenControlDatabase(), 0);
        gstrDBConnect = "DSN=NoSuchSource";
        fx.fakes.messages->answers.enqueue(Mb::OK);
        QVERIFY(OpenMainDatabase() != 0);
        QVERIFY(!gcnDatabase);
        QCOMPARE(fx.fakes.messages->shown.size(), 1);
    }
};

MARVOLAN_TEST_MAIN(TestConnectionOdbc)
#include "test_connection_odbc.moc"
