// The close boxes of the main window and of the login dialog end the program the orderly way.

#include "common/Services.h"
#include "support/TestFixture.h"

#include <QProcess>
#include <QtTest>

class TestMainWindowEnds : public QObject
{
    Q_OBJECT

    TestFixture fx;

    // Runs the driver with its output forwarded; returns its exit code, -1 if it runs past 30
    // seconds, -2 if it crashed.
    int runDriver(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(MAINWINDOW_DRIVER, args);
        if (!p.waitForFinished(30000))
            return -1;
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    }

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void closeBoxes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("exitCode");
        // The driver returns 98 when its event loop ends without the program exiting, so only the
        // program's own exit gives these codes.
        QTest::newRow("main window") << "closebox" << int(ExitCause::Normal);
        QTest::newRow("login dialog") << "logincancel" << int(ExitCause::UserCancel);
    }
    void closeBoxes()
    {
        QFETCH(QString, mode);
        QFETCH(int, exitCode);
        QCOMPARE(runDriver({mode, fx.programDir()}), exitCode);
    }
};

MARVOLAN_TEST_MAIN(TestMainWindowEnds)
#include "mainwindow_ends.moc"
