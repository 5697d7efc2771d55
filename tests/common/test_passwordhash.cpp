/*
 * Tests PasswordHash, which stores passwords as libsodium argon2 hash strings. It covers hashing
 * and verifying, random salting, telling hashes from other stored text, and the limits a stored
 * hash's parameters must stay within before it is verified. Fast hashing is on for the whole run,
 * and one test turns it off briefly to check that hashes made either way verify.
 */
#include "common/PasswordHash.h"
#include "support/TestFixture.h"

#include <sodium.h>

class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    // Keeps hashing quick for every test; interactiveHashVerifies turns it back on after its slow
    // hash.
    void initTestCase() { PasswordHash::setFastHashing(true); }
    void hashAndVerify_data();
    void hashAndVerify();
    void saltedEachTime();
    void recognisesHashes_data();
    void recognisesHashes();
    void interactiveHashVerifies();
    void limits_data();
    void limits();
    void hashBeyondTheLimitsNeverVerifies();
};

void TestPasswordHash::hashAndVerify_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("plain") << "correct horse";
    QTest::newRow("single character") << "x";
    QTest::newRow("non-ASCII") << QString::fromUtf8("pässwörd ✓");
    QTest::newRow("quotes and semicolons") << "a'b\";--";
}

void TestPasswordHash::hashAndVerify()
{
    QFETCH(QString, password);
    const QString h = PasswordHash::hashPassword(password);
    QVERIFY(PasswordHash::isPasswordHash(h));
    // Only checked from six characters, because a shorter password such as "x" could appear in the
    // encoded salt or hash by chance.
    if (password.size() >= 6)
        QVERIFY(!h.contains(password));
    QVERIFY(h.size() <= 128); // fits the user table's password column
    QVERIFY(PasswordHash::verifyPassword(password, h));
    QVERIFY(!PasswordHash::verifyPassword(password + "x", h));
    // This gives a case-changed variant that always differs. A password with no lower-case
    // letters, such as "ABC", becomes "abc?" instead.
    QVERIFY(!PasswordHash::verifyPassword(
        password.toUpper() == password ? password.toLower() + "?" : password.toUpper(), h));
    // An empty password never verifies against a real hash.
    QVERIFY(!PasswordHash::verifyPassword(QString(), h));
}

void TestPasswordHash::saltedEachTime()
{
    const QString a = PasswordHash::hashPassword("same");
    const QString b = PasswordHash::hashPassword("same");
    // A fresh salt each time makes the two strings differ, yet both verify.
    QVERIFY(a != b);
    QVERIFY(PasswordHash::verifyPassword("same", a));
    QVERIFY(PasswordHash::verifyPassword("same", b));
}

void TestPasswordHash::recognisesHashes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHash");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("scrambled password") << "F'Y0%n" << false;
    QTest::newRow("plain text starting with $") << "$secret" << false;
    QTest::newRow("argon2id hash") << PasswordHash::hashPassword("pw") << true;
}

void TestPasswordHash::recognisesHashes()
{
    QFETCH(QString, text);
    QFETCH(bool, isHash);
    QCOMPARE(PasswordHash::isPasswordHash(text), isHash);
    // Something that is not a hash never verifies, not even against itself.
    if (!isHash)
        QVERIFY(!PasswordHash::verifyPassword(text, text));
}

void TestPasswordHash::interactiveHashVerifies()
{
    // A hash made with the full limits verifies while fast hashing is on, and the other way round.
    PasswordHash::setFastHashing(false);
    const QString slow = PasswordHash::hashPassword("pw");
    PasswordHash::setFastHashing(true);
    const QString fast = PasswordHash::hashPassword("pw");
    // The parameters are stored in the hash string, so each hash is verified with the ones it was
    // made with.
    QVERIFY(slow != fast);
    QVERIFY(PasswordHash::verifyPassword("pw", slow));
    QVERIFY(PasswordHash::verifyPassword("pw", fast));
    QVERIFY(slow.contains("m=65536")); // interactive memory limit (64 MiB)
}

// Only hashes within the program's own limits are verified: a stored hash asking for more memory or
// passes would hold a login for minutes.
void TestPasswordHash::limits_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("within");
    const QString tail = "$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g";
    // m is memory in KiB, t the passes and p the lanes. Accepted rows use version 19, one lane, at
    // least one pass and a hash part, for both argon2id and argon2i. Rows with 1 GiB of memory,
    // 3000 passes or eight lanes are refused.
    QTest::newRow("own interactive") << "$argon2id$v=19$m=65536,t=2,p=1" + tail << true;
    QTest::newRow("tests' lowest") << "$argon2id$v=19$m=8,t=1,p=1" + tail << true;
    QTest::newRow("argon2i interactive") << "$argon2i$v=19$m=32768,t=4,p=1" + tail << true;
    QTest::newRow("1 GiB of memory") << "$argon2id$v=19$m=1048576,t=2,p=1" + tail << false;
    QTest::newRow("many passes") << "$argon2id$v=19$m=65536,t=3000,p=1" + tail << false;
    // A number far too large for the field is refused, not read.
    QTest::newRow("huge numbers") << "$argon2id$v=19$m=99999999999,t=2,p=1" + tail << false;
    QTest::newRow("lanes") << "$argon2id$v=19$m=65536,t=2,p=8" + tail << false;
    QTest::newRow("zero passes") << "$argon2id$v=19$m=65536,t=0,p=1" + tail << false;
    QTest::newRow("other version") << "$argon2id$v=16$m=65536,t=2,p=1" + tail << false;
    QTest::newRow("no hash part") << QString("$argon2id$v=19$m=65536,t=2,p=1$c2FsdA") << false;
}

void TestPasswordHash::limits()
{
    QFETCH(QString, hash);
    QFETCH(bool, within);
    QCOMPARE(PasswordHash::withinLimits(hash), within);
}

void TestPasswordHash::hashBeyondTheLimitsNeverVerifies()
{
    // A real hash of the password with one pass more than the program's own.
    QVERIFY(sodium_init() >= 0);
    char out[crypto_pwhash_STRBYTES];
    // crypto_pwhash_str returns 0 on success, and the 2 is the byte length of "pw". Memory is set
    // to libsodium's minimum, so only the pass count lies beyond the program's own.
    QCOMPARE(
        crypto_pwhash_str(out, "pw", 2, crypto_pwhash_OPSLIMIT_INTERACTIVE + 1, crypto_pwhash_MEMLIMIT_MIN),
        0);
    const QString beyond = QString::fromLatin1(out);
    QVERIFY(PasswordHash::isPasswordHash(beyond));
    QVERIFY(!PasswordHash::withinLimits(beyond));
    // The password is right, but verifyPassword still refuses a hash outside the limits.
    QVERIFY(!PasswordHash::verifyPassword("pw", beyond));
}

MARVOLAN_TEST_MAIN(TestPasswordHash)
#include "test_passwordhash.moc"
