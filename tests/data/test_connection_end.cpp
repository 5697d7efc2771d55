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
        QTest::newRow("maintenance lock")
            << "maintenance" << int(ExitCause::Logoff) << "Testing Database Status..." << true;
        QTest::newRow("database not available") << "unavailable" << int(ExitCause::DatabaseUnavailable)
                                                << "Database not currently available." << true;
        QTest::newRow("no database chosen")
            << "nolocation" << int(ExitCause::UserCancel) << "Opening Network Database..." << false;
    }
    void endings()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QFETCH(QString, logged);
        QFETCH(bool, mainDatabase);
        QProcess driver;
        driver.setProgram(QCoreApplication::applicationDirPath() + "/connection_driver");
        driver.setArguments({mode, fx.programDir()});
        driver.start();
        QVERIFY(driver.waitForFinished(30000));
        const QByteArray err = driver.readAllStandardError();
        QCOMPARE(driver.exitStatus(), QProcess::NormalExit);
        QVERIFY2(driver.exitCode() == exitCode, err.constData());
        QFile log(fx.path("Marvolan.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(log.readAll()).contains(logged), err.constData());
        const QString db = fx.path(DatabaseSetup::kMainDatabaseFile);
        QCOMPARE(QFile::exists(db), mainDatabase);
        // The ended copy holds no roster entry: the database upgrade may go ahead.
        if (mainDatabase)
            QVERIFY(ConnectionRoster::takeExclusive(db));
    }
};

MARVOLAN_TEST_MAIN(TestConnectionEnd)
#include "test_connection_end.moc"
