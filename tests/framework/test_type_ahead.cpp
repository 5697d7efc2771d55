/*
 * Tests type-ahead search in lists. typeAheadFind extends the typed text while keys arrive within
 * the delay and starts over after the delay or when a key comes from another list. It returns the
 * index of the first entry that starts with the text, ignoring case, or -1. The tests time keys
 * with the fixture's fake clock and expect the delay to follow its monotonic counter mono, not the
 * wall-clock current. The delay in seconds is the Key Press Time registry value under keyPath,
 * read by GetKeyPressTime, which treats a missing value as 1.
 */
#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "framework/modComboHelpers.h"
#include "startup/Module1.h"
#include "support/TestFixture.h"

class TestTypeAhead : public QObject
{
    Q_OBJECT
    TestFixture fx;
    const QStringList entries{"Alpha", "Billing", "Bird"};
    // Both are zero but are distinct objects, so a list is told apart by its address, not its
    // value.
    const int listA = 0, listB = 0;

    QString keyPath() const
    {
        // Built from the program's own globals, so store() writes where GetKeyPressTime is
        // expected to read.
        return "SOFTWARE\\" + gstrCompanyKey + "\\" + gstrEXEName + "\\" + gstrVersion;
    }
    void store(const QString& value)
    {
        QVariant v = value;
        QVERIFY(SetRegistryValue(RegRoot::LocalMachine, keyPath(), "Key Press Time", v, 1));
    }

private slots:
    void init()
    {
        fx.setUp();
        gstrCompanyKey = "Marvolan";
        gstrVersion = VersionText(MARVOLAN_VERSION_MAJOR, MARVOLAN_VERSION_MINOR, MARVOLAN_VERSION_PATCH);
    }
    void cleanup() { fx.tearDown(); }

    void quickKeysExtendTheSearch()
    {
        QCOMPARE(typeAheadFind(&listA, 'b', entries), 1);
        fx.fakes.clock->advance(300);
        QCOMPARE(typeAheadFind(&listA, 'i', entries), 1);
        fx.fakes.clock->advance(300);
        QCOMPARE(typeAheadFind(&listA, 'R', entries), 2); // "bir", case ignored
        fx.fakes.clock->advance(1000);
        // After 1000 ms the 1 s delay has passed, so 'r' begins a new search, and no entry starts
        // with r.
        QCOMPARE(typeAheadFind(&listA, 'r', entries), -1); // a new search for "r" alone
        QCOMPARE(gTypeAhead.typedText, QString("r"));
    }

    void unmatchedLetterStaysUntilTheDelayPasses()
    {
        QCOMPARE(typeAheadFind(&listA, 'x', entries), -1);
        fx.fakes.clock->advance(500);
        QCOMPARE(typeAheadFind(&listA, 'a', entries), -1);
        fx.fakes.clock->advance(999);
        // 999 ms since the last key is still within the delay, so the unmatched text keeps
        // growing.
        QCOMPARE(typeAheadFind(&listA, 'a', entries), -1);
        fx.fakes.clock->advance(1000);
        // 1000 ms ends it: "a" alone matches Alpha at index 0.
        QCOMPARE(typeAheadFind(&listA, 'a', entries), 0);
    }

    void anotherListStartsAfresh()
    {
        QCOMPARE(typeAheadFind(&listA, 'b', entries), 1);
        // &listB differs from &listA, so the search restarts even though no time has passed.
        QCOMPARE(typeAheadFind(&listB, 'a', entries), 0);
        QCOMPARE(gTypeAhead.typedText, QString("a"));
    }

    void wallClockJumpsDoNotMatter()
    {
        QCOMPARE(typeAheadFind(&listA, 'b', entries), 1);
        fx.fakes.clock->current = fx.fakes.clock->current.addDays(-1); // midnight, clock changes
        // Only the monotonic counter moves, by 100 ms, so the text still grows to "bi".
        fx.fakes.clock->mono += 100;
        QCOMPARE(typeAheadFind(&listA, 'i', entries), 1);
        QCOMPARE(gTypeAhead.typedText, QString("bi"));
    }

    void delaySetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("seconds");
        QTest::newRow("missing") << QString() << 1;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("three") << "3" << 3;
        // Halves round to the even integer: 2.5 gives 2 and 1.5 gives 2.
        QTest::newRow("half to even down") << "2.5" << 2;
        QTest::newRow("half to even up") << "1.5" << 2;
        // Only a leading number counts, and text without one gives 0.
        QTest::newRow("leading number") << " 4 seconds" << 4;
        QTest::newRow("no number") << "soon" << 0;
    }
    void delaySetting()
    {
        QFETCH(QString, stored);
        QFETCH(int, seconds);
        if (!stored.isNull())
            store(stored);
        QCOMPARE(GetKeyPressTime(0), seconds);
        QString now;
        QVERIFY(GetRegistryValue(RegRoot::LocalMachine, keyPath(), "Key Press Time", now));
        // A missing value is written back as "1", and a stored one is left as it was.
        QCOMPARE(now, stored.isNull() ? QString("1") : stored);
    }

    void zeroDelayMakesEveryKeyANewSearch()
    {
        store("0");
        QCOMPARE(typeAheadFind(&listA, 'b', entries), 1);
        // With zero delay, 'i' starts a new search and matches nothing.
        QCOMPARE(typeAheadFind(&listA, 'i', entries), -1);
        QCOMPARE(gTypeAhead.typedText, QString("i"));
    }
};

MARVOLAN_TEST_MAIN(TestTypeAhead)
#include "test_type_ahead.moc"
