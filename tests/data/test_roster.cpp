#include "data/ConnectionRoster.h"
#include "support/TestFixture.h"

#include <QFile>

class TestRoster : public QObject
{
    Q_OBJECT
    TestFixture fx;
    QString db() const { return fx.path("MarvolanDB.mdb"); }

private slots:
    void init()
    {
        fx.setUp();
        QFile f(db());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    void cleanup() { fx.tearDown(); }

    void rosterFileSitsBesideTheDatabase_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("roster");
        QTest::newRow("extension") << "/srv/share/MarvolanDB.mdb"
                                   << "/srv/share/MarvolanDB.ldb";
        QTest::newRow("no extension") << "/srv/share/maindb"
                                      << "/srv/share/maindb.ldb";
        QTest::newRow("dotted folder") << "/srv/v1.2/db.sqlite"
                                       << "/srv/v1.2/db.ldb";
    }
    void rosterFileSitsBesideTheDatabase()
    {
        QFETCH(QString, database);
        QFETCH(QString, roster);
        QCOMPARE(ConnectionRoster::rosterFile(database), roster);
    }

    void twoCopiesAreListedUntilTheyClose()
    {
        auto first = ConnectionRoster::join(db(), "desk-one", "alice");
        auto second = ConnectionRoster::join(db(), "desk-two", "bob");
        QVERIFY(first && second);
        QCOMPARE(first->entryIndex(), 0);
        QCOMPARE(second->entryIndex(), 1);
        QFile roster(ConnectionRoster::rosterFile(db()));
        QCOMPARE(roster.size(), 2 * ConnectionRoster::EntrySize);

        auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].machine, QString("desk-one"));
        QCOMPARE(entries[0].user, QString("alice"));
        QCOMPARE(entries[1].machine, QString("desk-two"));
        QCOMPARE(entries[1].user, QString("bob"));

        // A closed copy's entry stays in the file but is no longer listed, and the next copy reuses it.
        first->release();
        entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].user, QString("bob"));
        auto third = ConnectionRoster::join(db(), "desk-three", "carol");
        QVERIFY(third);
        QCOMPARE(third->entryIndex(), 0);
        entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].user, QString("carol"));
    }

    void longNamesAreCutToTheirField()
    {
        const QString longName(50, 'm');
        auto copy = ConnectionRoster::join(db(), longName, "user");
        QVERIFY(copy);
        const auto entries = ConnectionRoster::readEntries(db());
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].machine, QString(ConnectionRoster::NameSize, 'm'));
        QCOMPARE(entries[0].user, QString("user"));
    }

    void exclusiveHoldNeedsAnEmptyRoster()
    {
        auto copy = ConnectionRoster::join(db(), "desk", "alice");
        QVERIFY(copy);
        QVERIFY(!ConnectionRoster::takeExclusive(db()));
        QVERIFY(!ConnectionRoster::heldExclusively(db()));
        copy.reset();

        auto upgrade = ConnectionRoster::takeExclusive(db());
        QVERIFY(upgrade);
        QVERIFY(ConnectionRoster::heldExclusively(db()));
        ConnectionRoster::Result result = ConnectionRoster::Result::Taken;
        QVERIFY(!ConnectionRoster::join(db(), "desk", "bob", &result));
        QCOMPARE(int(result), int(ConnectionRoster::Result::HeldExclusively));

        upgrade.reset();
        QVERIFY(!ConnectionRoster::heldExclusively(db()));
        QVERIFY(ConnectionRoster::join(db(), "desk", "bob", &result));
        QCOMPARE(int(result), int(ConnectionRoster::Result::Taken));
    }

    void missingRosterListsNobody()
    {
        QVERIFY(ConnectionRoster::readEntries(fx.path("other.mdb")).isEmpty());
        QVERIFY(!ConnectionRoster::heldExclusively(fx.path("other.mdb")));
    }

    void unwritableFolderIsReported()
    {
        ConnectionRoster::Result result = ConnectionRoster::Result::Taken;
        QString why;
        QVERIFY(!ConnectionRoster::join(fx.path("missing-folder/db.mdb"), "desk", "alice", &result, &why));
        QCOMPARE(int(result), int(ConnectionRoster::Result::Failed));
        QVERIFY(!why.isEmpty());
    }
};

MARVOLAN_TEST_MAIN(TestRoster)
#include "test_roster.moc"
