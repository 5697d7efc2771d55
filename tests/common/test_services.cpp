/*
 * Checks the services the test fixture puts in place for each test. It sets the program directory
 * and name and a config home. Its terminator runs the registered shutdown steps in the order they
 * were added and then throws ProgramEnded instead of returning. Its message service returns the
 * box's default button when no answer is scripted.
 */
#include "common/AppGlobals.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "support/TestFixture.h"

class TestServices : public QObject
{
    Q_OBJECT
    TestFixture fx;

private slots:
    void init() { fx.setUp(); }
    void cleanup() { fx.tearDown(); }

    void fixtureGivesProgramDirectory()
    {
        QVERIFY(gstrAppPath.endsWith('/'));
        QVERIFY(QFileInfo(gstrAppPath).isDir());
        QCOMPARE(gstrEXEName, QString("Marvolan"));
        QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(TestFixture::homeDir()));
    }

    void fakeTerminatorRunsShutdownInOrder()
    {
        QStringList order;
        Shutdown::addStep("first", [&] { order << "first"; });
        Shutdown::addStep("second", [&] { order << "second"; });
        try {
            // The call must not return; the QFAIL after it catches a terminator that does.
            services().terminator->end(ExitCause::UserCancel);
            QFAIL("terminator returned");
        } catch (const ProgramEnded& e) {
            QCOMPARE(e.cause, ExitCause::UserCancel);
        }
        QCOMPARE(order, QStringList({"first", "second"}));
    }

    void unscriptedBoxesTakeTheirDefault_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << Mb::OKOnly << Mb::OK;
        // DefaultButton2 picks the second button of the pair, so YesNo answers No; without it the
        // first button is taken, as RetryCancel gives Retry.
        QTest::newRow("yesno default no") << (Mb::YesNo | Mb::DefaultButton2) << Mb::No;
        QTest::newRow("okcancel default cancel") << (Mb::OKCancel | Mb::DefaultButton2) << Mb::Cancel;
        QTest::newRow("retrycancel") << Mb::RetryCancel << Mb::Retry;
    }
    void unscriptedBoxesTakeTheirDefault()
    {
        QFETCH(int, buttons);
        QFETCH(int, answer);
        // Adding Question changes only the icon bits, so the answer still depends only on the
        // buttons and default.
        QCOMPARE(msgService().msgBox("x", buttons | Mb::Question, "t"), answer);
    }
};

MARVOLAN_TEST_MAIN(TestServices)
#include "test_services.moc"
