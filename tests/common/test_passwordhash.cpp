#include "common/PasswordHash.h"
#include "support/TestFixture.h"

class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { PasswordHash::setFastHashing(true); }
    void hashAndVerify_data();
    void hashAndVerify();
    void saltedEachTime();
    void recognisesHashes_data();
    void recognisesHashes();
    void interactiveHashVerifies();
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
    if (password.size() >= 6)
        QVERIFY(!h.contains(password));
    QVERIFY(h.size() <= 128); // fits the user table's password column
    QVERIFY(PasswordHash::verifyPassword(password, h));
    QVERIFY(!PasswordHash::verifyPassword(password + "x", h));
    QVERIFY(!PasswordHash::verifyPassword(
        password.toUpper() == password ? password.toLower() + "?" : password.toUpper(), h));
    QVERIFY(!PasswordHash::verifyPassword(QString(), h));
}

void TestPasswordHash::saltedEachTime()
{
    const QString a = PasswordHash::hashPassword("same");
    const QString b = PasswordHash::hashPassword("same");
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
    QVERIFY(slow != fast);
    QVERIFY(PasswordHash::verifyPassword("pw", slow));
    QVERIFY(PasswordHash::verifyPassword("pw", fast));
    QVERIFY(slow.contains("m=65536")); // interactive memory limit (64 MiB)
}

MARVOLAN_TEST_MAIN(TestPasswordHash)
#include "test_passwordhash.moc"
