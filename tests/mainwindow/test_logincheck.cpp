// The login check against UserNames: outcomes, stored password forms and the logged-in user's globals.

#include "MainDb.h"
#include "common/PasswordHash.h"
#include "common/ScrambleText.h"
#include "common/modUser.h"
#include "mainwindow/LoginCheck.h"
#include "support/TestFixture.h"

#include <QtTest>

using R = LoginCheck::Result;
// Registers Result with Qt's meta-type system, so the outcomes table can hold it in a column and
// QFETCH can read it back.
Q_DECLARE_METATYPE(LoginCheck::Result)

class TestLoginCheck : public QObject
{
    Q_OBJECT

    TestFixture fx;
    // Each test builds its own main database through db.create with the fixture, and cleanup drops
    // it, so every test starts from empty UserNames.
    MainDb db;

    // Every account except rows 6 and 8 stores a password in this hashed form, which
    // PasswordHash::verifyPassword accepts at login.
    QString hash(const QString& pw) { return PasswordHash::hashPassword(pw); }

    // The accounts every outcome row runs against.
    void addAccounts()
    {
        // Row 1 fills every column. theUserGlobalsComeFromTheRow reads back the 7 as
        // glngUserMgrID, the 3 as gintUserDept, "201" as gstrUserExt and the final 1 as
        // gintUserManager.
        db.addUser(1, "admin", 2, hash("s3cret"), "Ada", "Admin", 7, 3, "201", 1);
        // User type 0: the "type 0" row expects NoMatch although the password is right.
        db.addUser(2, "sleeper", 0, hash("s3cret"));
        // Apostrophes in both name and password; the login row types the name in lower case and
        // still expects a login.
        db.addUser(3, "O'Brien", 4, hash("it's mine"), "Pat", "O'Brien");
        // Non-ASCII name and password. The upper-case spelling is expected to log in, while the
        // same name without accents is not.
        db.addUser(4, QString::fromUtf8("Zoë Ångström"), 1, hash(QString::fromUtf8("pässwörd")));
        // The password holds a double quote, semicolon, percent, apostrophe and double dash, and
        // the name a semicolon; all must be matched as plain characters.
        db.addUser(5, "semi;colon", 3, hash("a\"b;c%d'--"));
        // Stored in the older scrambled form, not as a hash; anOldPasswordIsReplacedByAHash
        // expects the first good login to rewrite it.
        db.addUser(6, "oldtimer", 4, ScrambleText("legacy pw", 0, 0));
        db.addUser(7, QVariant(), 4, hash("s3cret")); // no name at all
        db.addUser(8, "nopass", 4, QVariant());       // no password
        // Placeholder for manager group 7, the group of row 1; logging in as admin is expected to
        // set gintUnassignedID to 9.
        db.addUser(9, "UNASSIGNED1", 1, hash("x"), "Un", "Assigned", 7);
        // Placeholder for group 0, which aNewLoginReplacesEveryGlobal expects for a user whose
        // manager group is Null.
        db.addUser(10, "UNASSIGNED0", 1, hash("x"), "Group", "Zero", 0);
        // Null user type: the "row without user type" row expects NoMatch even with the right
        // password.
        db.addUser(12, "typeless", QVariant(), hash("s3cret"));
        // Only the last name is set and every column after it is Null, so a second login must
        // overwrite each global with a zero or an empty value.
        db.addUser(11, "solo", 4, hash("pw"), QVariant(), "Solo", QVariant(), QVariant(), QVariant(),
                   QVariant());
    }

private slots:
    // The fixture is set up fresh for each test; cleanup drops the database before the fixture's
    // teardown runs.
    void init() { fx.setUp(); }
    void cleanup()
    {
        db.drop();
        fx.tearDown();
    }

    // Every row runs against both engines, and the row name carries the engine so a failure shows
    // which one. userId is 0 wherever no login is expected.
    void outcomes_data()
    {
        QTest::addColumn<int>("engine");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<LoginCheck::Result>("result");
        QTest::addColumn<int>("userId");
        for (int e : {int(MainDb::SQLite), int(MainDb::MariaDB)}) {
            const char* n = e == MainDb::SQLite ? "sqlite" : "mariadb";
            QTest::addRow("%s: good", n) << e << "admin"
                                         << "s3cret" << R::LoggedIn << 1;
            // The name match ignores case: "ADMIN" finds row 1.
            QTest::addRow("%s: name in other case", n) << e << "ADMIN"
                                                       << "s3cret" << R::LoggedIn << 1;
            // The password comparison keeps case: "S3CRET" does not open "s3cret".
            QTest::addRow("%s: wrong password", n) << e << "admin"
                                                   << "S3CRET" << R::NoMatch << 0;
            // A trailing space is kept in the name, so "admin " matches no row.
            QTest::addRow("%s: name not trimmed", n) << e << "admin "
                                                     << "s3cret" << R::NoMatch << 0;
            QTest::addRow("%s: type 0", n) << e << "sleeper"
                                           << "s3cret" << R::NoMatch << 0;
            QTest::addRow("%s: apostrophes", n) << e << "o'brien"
                                                << "it's mine" << R::LoggedIn << 3;
            // The quoted OR clauses in name and password must count as characters of a name that
            // does not exist; only NoMatch is accepted.
            QTest::addRow("%s: apostrophe injection", n) << e << "admin' OR '1'='1"
                                                         << "x' OR '1'='1" << R::NoMatch << 0;
            QTest::addRow("%s: non-ASCII letters", n) << e << QString::fromUtf8("ZOË ÅNGSTRÖM")
                                                      << QString::fromUtf8("pässwörd") << R::LoggedIn << 4;
            QTest::addRow("%s: accents matter", n)
                << e << "Zoe Angstrom" << QString::fromUtf8("pässwörd") << R::NoMatch << 0;
            QTest::addRow("%s: quotes, semicolons, percent", n) << e << "semi;colon"
                                                                << "a\"b;c%d'--" << R::LoggedIn << 5;
            // A lone percent sign must not match any of the stored names.
            QTest::addRow("%s: percent as name", n) << e << "%"
                                                    << "s3cret" << R::NoMatch << 0;
            QTest::addRow("%s: row without user type", n) << e << "typeless"
                                                          << "s3cret" << R::NoMatch << 0;
            QTest::addRow("%s: row without password", n) << e << "nopass"
                                                         << "anything" << R::NoMatch << 0;
            QTest::addRow("%s: empty name", n) << e << ""
                                               << "s3cret" << R::NameRequired << 0;
            // An empty password is reported before any lookup, with its own result rather than
            // NoMatch.
            QTest::addRow("%s: empty password", n) << e << "admin"
                                                   << "" << R::PasswordRequired << 0;
            QTest::addRow("%s: old scrambled password", n) << e << "oldtimer"
                                                           << "legacy pw" << R::LoggedIn << 6;
            // Typing the stored scrambled text itself is rejected; only the plain password opens
            // the account.
            QTest::addRow("%s: typed the scrambled form", n)
                << e << "oldtimer" << ScrambleText("legacy pw", 0, 0) << R::NoMatch << 0;
        }
    }
    void outcomes()
    {
        QFETCH(int, engine);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(LoginCheck::Result, result);
        QFETCH(int, userId);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        addAccounts();
        // The outcome is checked together with the globals below, since a failed check must also
        // leave no logged-in user behind.
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, name, password), result);
        // For every failure row userId is 0, so a failed check is expected to leave glngUserID at
        // 0.
        QCOMPARE(glngUserID, long(userId));
        // A failed check is expected to leave the user type at 0 as well.
        if (result != R::LoggedIn)
            QCOMPARE(gintUserType, 0);
    }

    void theUserGlobalsComeFromTheRow()
    {
        db.create(MainDb::SQLite, fx);
        addAccounts();
        // "Admin" is typed, but gstrUserName is expected to hold the stored spelling "admin". The
        // full name joins first and last name with one space.
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "Admin", "s3cret"), R::LoggedIn);
        QCOMPARE(glngUserID, 1L);
        QCOMPARE(gstrUserName, QString("admin"));
        QCOMPARE(gstrUserFullName, QString("Ada Admin"));
        QCOMPARE(gintUserType, 2);
        QCOMPARE(gintUserDept, 3);
        QCOMPARE(gstrUserExt, QString("201"));
        QCOMPARE(gintUserManager, 1);
        QCOMPARE(glngUserMgrID, 7L);
        // Row 9 is the placeholder whose group matches admin's manager group 7.
        QCOMPARE(gintUnassignedID, 9);
    }

    // After a second login nothing of the first user survives, Null columns included.
    void aNewLoginReplacesEveryGlobal()
    {
        db.create(MainDb::SQLite, fx);
        addAccounts();
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "admin", "s3cret"), R::LoggedIn);
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "solo", "pw"), R::LoggedIn);
        QCOMPARE(glngUserID, 11L);
        QCOMPARE(gstrUserFullName, QString("Solo"));
        QCOMPARE(gintUserType, 4);
        QCOMPARE(gintUserDept, 0);
        QCOMPARE(gstrUserExt, QString());
        QCOMPARE(gintUserManager, 0);
        QCOMPARE(glngUserMgrID, 0L);
        // A user without a manager group gets the placeholder of group 0.
        QCOMPARE(gintUnassignedID, 10);
    }

    void noPlaceholderGivesZero()
    {
        db.create(MainDb::SQLite, fx);
        // Manager group 42 has no placeholder row anywhere in the table.
        db.addUser(1, "admin", 2, hash("s3cret"), "Ada", "Admin", 42);
        // Preset to 99 so the check proves the login writes 0 rather than leaving the earlier
        // value.
        gintUnassignedID = 99;
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "admin", "s3cret"), R::LoggedIn);
        QCOMPARE(gintUnassignedID, 0);
    }

    void anOldPasswordIsReplacedByAHash_data()
    {
        QTest::addColumn<int>("engine");
        // Adds one engine row for each engine the tests cover.
        MainDb::addEngineRows();
    }
    void anOldPasswordIsReplacedByAHash()
    {
        QFETCH(int, engine);
        MARVOLAN_REQUIRE_ENGINE(engine);
        db.create(engine, fx);
        addAccounts();
        const QString old = ScrambleText("legacy pw", 0, 0);
        // A failed login leaves the scrambled form stored as it was.
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "oldtimer", "wrong"), R::NoMatch);
        QCOMPARE(gcnDatabase->scalar("SELECT Password FROM UserNames WHERE ID = 6").toString(), old);

        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "oldtimer", "legacy pw"), R::LoggedIn);
        const QString stored = gcnDatabase->scalar("SELECT Password FROM UserNames WHERE ID = 6").toString();
        // After the good login, the stored value is a hash that verifies against the plain
        // password.
        QVERIFY(PasswordHash::isPasswordHash(stored));
        QVERIFY(PasswordHash::verifyPassword("legacy pw", stored));
        // The hash is what counts from now on; the old form no longer opens the account.
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "oldtimer", "legacy pw"), R::LoggedIn);
        gcnDatabase->execute("UPDATE UserNames SET Password = ? WHERE ID = 6", {stored});
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "oldtimer", old), R::NoMatch);
    }

    void twoMatchingRowsLogNobodyIn()
    {
        db.create(MainDb::SQLite, fx);
        // Only possible where the unique name index is missing, as in an old copied table.
        gcnDatabase->execute("DROP INDEX UserNamesUserName");
        // The two names differ only in case, so the case-blind lookup finds both rows; the check
        // reports NotUnique and logs nobody in.
        db.addUser(1, "twin", 4, hash("pw"));
        db.addUser(2, "TWIN", 4, hash("pw"));
        QCOMPARE(LoginCheck::ValidateLogin(gcnDatabase, "twin", "pw"), R::NotUnique);
        QCOMPARE(glngUserID, 0L);
    }

    void aClosedConnectionIsAnError()
    {
        db.create(MainDb::SQLite, fx);
        gcnDatabase->close();
        // With the connection closed, ValidateLogin throws AppError instead of returning a Result.
        QVERIFY_THROWS_EXCEPTION(AppError, LoginCheck::ValidateLogin(gcnDatabase, "admin", "s3cret"));
    }
};

MARVOLAN_TEST_MAIN(TestLoginCheck)
#include "test_logincheck.moc"
