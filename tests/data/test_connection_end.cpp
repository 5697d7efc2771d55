/*
 * Runs the connection_driver helper as a separate process for each way the start-up connection
 * path can end the program. A separate process is used because these paths end the process through
 * the program's own terminator. Afterwards the test checks the exit code, a line in the log the
 * driver wrote, and whether the main database file exists. Where a main database exists, it also
 * checks that the ended copy left no roster entry behind.
 */
#include "data/ConnectionRoster.h"
#include "data/DatabaseSetup.h"
#include "support/TestFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>

// The connection paths that end the program, run in the driver with the program's own terminator.
class TestConnectionEnd : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void endings_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("mainDatabase");
        QTest::addColumn<bool>("heldExclusively");
        // Each row gives the driver mode, the ExitCause expected as exit code, a line the log must
        // hold, whether the main database file exists afterwards, and whether the test holds that
        // database exclusively during the run.
        QTest::newRow("maintenance lock")
            << "maintenance" << int(ExitCause::Logoff) << "Testing Database Status..." << true << false;
        QTest::newRow("database not available") << "unavailable" << int(ExitCause::DatabaseUnavailable)
                                                << "Database not currently available." << true << false;
        QTest::newRow("no database chosen")
            << "nolocation" << int(ExitCause::UserCancel) << "Opening Network Database..." << false << false;
        // The same maintenance mode ends with UserCancel instead of Logoff when the test already
        // holds the database exclusively.
        QTest::newRow("database held exclusively")
            << "maintenance" << int(ExitCause::UserCancel) << "Opening Network Database..." << true << true;
    }
    void endings()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, logged);
        QFETCH(bool, mainDatabase);
        QFETCH(bool, heldExclusively);
        const QString db = fx.path(DatabaseSetup::kMainDatabaseFile);
        std::unique_ptr<ConnectionRoster> hold;
        // Builds the control and main databases itself and takes the exclusive roster hold, so the
        // driver finds the database held when it starts.
        if (heldExclusively) {
            DatabaseSetup::ControlOptions options;
            options.providerIndex = 2;
            options.dbConnect = DatabaseSetup::sqliteConnectString(db);
            DatabaseSetup::createControlDatabase(fx.path("Marvolan.CFG"), options);
            DatabaseSetup::createMainDatabase(options.dbConnect);
            hold = ConnectionRoster::takeExclusive(db);
            QVERIFY(hold);
        }
        QProcess driver;
        driver.setProgram(QCoreApplication::applicationDirPath() + "/connection_driver");
        driver.setArguments({mode, fx.programDir()});
        driver.start();
        // Waits up to 30 seconds. The driver's stderr is attached to the later failure messages.
        QVERIFY(driver.waitForFinished(30000));
        const QByteArray err = driver.readAllStandardError();
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QVERIFY2(driver.exitCode() == exitCode, err.constData());
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(log.readAll()).contains(logged), err.constData());
        QCOMPARE(QFile::exists(db), mainDatabase);
        // The test's own hold is released first, so the exclusive take below can only fail if the
        // driver left an entry.
        hold.reset();
        // The ended copy holds no roster entry: the database upgrade may go ahead.
        if (mainDatabase)
            QVERIFY(ConnectionRoster::takeExclusive(db));
    }
};

MARVOLAN_TEST_MAIN(TestConnectionEnd)
#include "test_connection_end.moc"
