/*
 * Checks the splash window. A data-driven test covers how the company text is joined. Another
 * builds the window and reads back its title, size, labels, picture and status bar, then shows it
 * and can save a picture of it. Each test gets a fresh fixture in init, which is dropped in
 * cleanup.
 */
#include "common/CommonRoutines.h"
#include "startup/ui/SplashScreen.h"
#include "support/TestFixture.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

class TestSplash : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init()
    {
        fx.setUp();
        // The window title is expected to end in this message title, joined to the program's name
        // by " - ".
        gstrMsgTitle = "Program Login";
    }
    void cleanup() { fx.tearDown(); }

    // Each ';' becomes " *", and a space after it stays. So "A; B" gives "A * B", and a trailing
    // ';' leaves " *" at the end.
    void companyTextJoined_data()
    {
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("shown");
        QTest::newRow("three parts") << "Acme Software; Support Tools; Linux"
                                     << "Acme Software * Support Tools * Linux";
        QTest::newRow("no separator") << "Acme Software"
                                      << "Acme Software";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("ends in separator") << "Acme;"
                                           << "Acme *";
    }
    void companyTextJoined()
    {
        QFETCH(QString, company);
        QFETCH(QString, shown);
        QCOMPARE(SplashScreen::joinedCompanyText(company), shown);
    }

    void loadSetsTheWindowUp()
    {
        SplashScreen splash;
        QCOMPARE(splash.objectName(), QString("SplashScreen"));
        QCOMPARE(splash.windowTitle(), QString("Marvolan - Program Login"));
        QCOMPARE(splash.size(), QSize(642, 484));
        auto* subTitle = splash.findChild<QLabel*>("SubTitle");
        auto* company = splash.findChild<QLabel*>("CompanyName");
        auto* background = splash.findChild<QLabel*>("imgBackground");
        QVERIFY(subTitle && company && background);
        QCOMPARE(subTitle->text(), QString("Marvolan "));
        // The expected width works out to 601 + 11 = 612.
        QCOMPARE(subTitle->width(), 601 + (642 - 631));
        QCOMPARE(company->text(), QString("Marvolan Software *Support Desk Tools *Linux Edition"));
        // The company line keeps its distance from the bottom edge; the picture leaves a 27-pixel strip.
        QCOMPARE(484 - company->y(), 448 - 432);
        QCOMPARE(background->size(), QSize(642, 484 - 27));
        QVERIFY(!background->pixmap().isNull());
        QVERIFY(splash.findChild<QStatusBar*>("StatusBar1")->isHidden());
        // Loading the window leaves a log file in the fixture folder.
        QVERIFY(QFile(fx.path("Marvolan.log")).open(QIODevice::ReadOnly));

        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        // Set this environment variable to a file path to keep a picture of the shown window; when
        // it is unset, nothing is saved.
        const QString shot = qEnvironmentVariable("MARVOLAN_SPLASH_PNG");
        if (!shot.isEmpty())
            splash.grab().save(shot);
    }
};

MARVOLAN_TEST_GUI_MAIN(TestSplash)
#include "test_splash_ui.moc"
