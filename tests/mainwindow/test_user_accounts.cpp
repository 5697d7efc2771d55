// The rules the user windows build their columns by: the password box, the full name and the login name
// held by another user.

#include "MainDb.h"
#include "common/PasswordHash.h"
#include "common/ScrambleText.h"
#include "mainwindow/StoredPassword.h"
#include "mainwindow/UserAccounts.h"
#include "support/TestFixture.h"

#include <QtTest>

class TestUserAccounts : public QObject
{
    Q_OBJECT

    TestFixture fx;
    MainDb db;

private slots:
    void init() { fx.setUp(); }
    void cleanup()
    {
        db.drop();
        fx.tearDown();
    }

    // The box shows the placeholder for anything stored, the old scrambled form included.
    void boxShowsAPlaceholderForAStoredPassword_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("placeholder");
        // A hash and the older scrambled text are both non-empty stored values, so each shows the
        // placeholder.
        QTest::newRow("hash") << QVariant(PasswordHash::hashPassword("pw")) << true;
        QTest::newRow("scrambled") << QVariant(ScrambleText("legacy", 0, 0)) << true;
        // Null and the empty string both count as nothing stored and show an empty box.
        QTest::newRow("Null") << QVariant() << false;
        QTest::newRow("empty") << QVariant(QString("")) << false;
    }
    void boxShowsAPlaceholderForAStoredPassword()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, placeholder);
        QCOMPARE(StoredPassword::shownFor(stored), placeholder ? StoredPassword::placeholder() : QString());
        // The placeholder must be non-empty, or a stored password could not be told apart from
        // none.
        QVERIFY(!StoredPassword::placeholder().isEmpty());
    }

    // Only a box the user changed is written: trimmed and hashed, never the placeholder.
    void onlyAChangedBoxIsWritten_data()
    {
        const QString ph = StoredPassword::placeholder();
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("outcome"); // 0 kept, 1 Null, 2 hash of "expected"
        QTest::addColumn<QString>("expected");
        // Unchanged text with no edit gives no value, so the stored column is left alone.
        QTest::newRow("placeholder untouched") << ph << ph << false << 0 << "";
        QTest::newRow("empty untouched") << ""
                                         << "" << false << 0 << "";
        QTest::newRow("typed over the placeholder") << "n3w" << ph << true << 2 << "n3w";
        // Text that differs from what was shown is written even when edited is false.
        QTest::newRow("set without typing") << "n3w" << ph << false << 2 << "n3w";
        // Once the user has edited the box, typing the placeholder itself stores a hash of the
        // placeholder.
        QTest::newRow("placeholder typed again") << ph << ph << true << 2 << ph;
        QTest::newRow("blanks trimmed") << "  pass word  "
                                        << "" << true << 2 << "pass word";
        // Only blanks are trimmed: the tabs here stay part of the password.
        QTest::newRow("tabs kept") << "\tpw\t"
                                   << "" << true << 2 << "\tpw\t";
        // Blanks only, like an emptied box, become Null, which clears the password.
        QTest::newRow("blanks only") << "   " << ph << true << 1 << "";
        QTest::newRow("emptied") << "" << ph << true << 1 << "";
        QTest::newRow("quotes and semicolons") << "a'b\";c%d--" << ph << true << 2 << "a'b\";c%d--";
        QTest::newRow("non-ASCII") << QString::fromUtf8(" pässwörd ") << ph << true << 2
                                   << QString::fromUtf8("pässwörd");
    }
    void onlyAChangedBoxIsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, edited);
        QFETCH(int, outcome);
        QFETCH(QString, expected);
        PasswordHash::setFastHashing(true);
        // toStore gives no value to keep the column, a Null QVariant to clear it, or a hash string
        // to write.
        const std::optional<QVariant> v = StoredPassword::toStore(text, shown, edited);
        QCOMPARE(v.has_value(), outcome != 0);
        if (outcome == 1)
            QVERIFY(v->isNull());
        if (outcome == 2) {
            QVERIFY(PasswordHash::isPasswordHash(v->toString()));
            QVERIFY(PasswordHash::verifyPassword(expected, v->toString()));
            // A written hash must not also verify the placeholder, unless the placeholder was the
            // typed password.
            QVERIFY(!PasswordHash::verifyPassword(StoredPassword::placeholder(), v->toString()) ||
                    expected == StoredPassword::placeholder());
        }
    }

    void fullNameKeepsOneBlank_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("name");
        // fullName trims blanks from each part and always joins them with one blank. A missing
        // part therefore leaves a leading or trailing blank, and both missing give " ".
        QTest::newRow("both") << "  Ada "
                              << " Lovelace  "
                              << "Ada Lovelace";
        QTest::newRow("no first name") << ""
                                       << "Lovelace"
                                       << " Lovelace";
        QTest::newRow("no last name") << "Ada"
                                      << "   "
                                      << "Ada ";
        QTest::newRow("neither") << ""
                                 << ""
                                 << " ";
        // Blanks inside a part are kept as typed.
        QTest::newRow("inner blanks stay") << "Mary  Ann"
                                           << "van der Berg"
                                           << "Mary  Ann van der Berg";
    }
    void fullNameKeepsOneBlank()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, name);
        QCOMPARE(UserAccounts::fullName(first, last), name);
    }

    // Login names compare without regard to case, non-ASCII letters included, on both engines.
    void loginNameHeldByAnother_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("except");
        QTest::addColumn<bool>("held");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: same case", n) << e << "BOB" << QVariant() << true;
            QTest::addRow("%s: other case", n) << e << "bob" << QVariant() << true;
            // except holds the ID left out of the search, so user 1's own "BOB" does not count as
            // held.
            QTest::addRow("%s: the user's own name", n) << e << "bob" << QVariant(1) << false;
            // The name is not trimmed before comparing, so "BOB " matches nobody.
            QTest::addRow("%s: trailing blank", n) << e << "BOB " << QVariant() << false;
            QTest::addRow("%s: non-ASCII other case", n)
                << e << QString::fromUtf8("émile") << QVariant() << true;
            // Only case is folded: "EMILE" does not match the stored "ÉMILE".
            QTest::addRow("%s: accents matter", n) << e << "EMILE" << QVariant() << false;
            QTest::addRow("%s: quote", n) << e << "o'neil" << QVariant() << true;
            // A percent sign is compared as text, not as a pattern, so it matches no stored name.
            QTest::addRow("%s: percent matches nothing", n) << e << "%" << QVariant() << false;
            QTest::addRow("%s: free", n) << e << "carol" << QVariant() << false;
        }
    }
    void loginNameHeldByAnother()
    {
        QFETCH(int, engine);
        QFETCH(QString, name);
        QFETCH(QVariant, except);
        QFETCH(bool, held);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        db.addUser(1, "BOB", 4, QVariant());
        db.addUser(2, QString::fromUtf8("ÉMILE"), 4, QVariant());
        db.addUser(3, "O'NEIL", 4, QVariant());
        // User 4 has a Null login name, and it must match none of the names above.
        db.addUser(4, QVariant(), 4, QVariant());
        QCOMPARE(UserAccounts::nameHeldByAnother(gcnDatabase, name, except), held);
    }
};

MARVOLAN_TEST_MAIN(TestUserAccounts)
#include "test_user_accounts.moc"
