/*
 * Tests ScrambleText, a character substitution over codes 35 to 126 using one of two tables. Each
 * table must be a permutation of that range, and scrambling then unscrambling must restore any
 * text. Characters outside the range, and directions other than the two modes, must leave the text
 * as it was.
 */
#include "common/ScrambleText.h"
#include "support/TestFixture.h"

#include <QSet>

class TestScramble : public QObject
{
    Q_OBJECT

private slots:
    void tablesArePermutations_data();
    void tablesArePermutations();
    void roundTrip_data();
    void roundTrip();
    void charactersOutsideTheRangePass();
    void otherDirectionsReturnTheText();
};

static QString allPrintable()
{
    // Codes 32 to 126 give 95 characters, including the blank, "!" and "\"", which lie below the
    // table's range.
    QString s;
    for (char16_t c = 32; c <= 126; ++c)
        s += QChar(c);
    return s;
}

void TestScramble::tablesArePermutations_data()
{
    QTest::addColumn<int>("table");
    QTest::newRow("passwords") << int(ScrambleTable::Passwords);
    QTest::newRow("settings") << int(ScrambleTable::Settings);
}

void TestScramble::tablesArePermutations()
{
    QFETCH(int, table);
    const QString t = modSecurity::substitutionTable(table);
    // There are 92 entries, one per code from 35 to 126. All distinct and in range means a
    // permutation, which is what lets unscrambling reverse it.
    QCOMPARE(t.size(), 92);
    QSet<QChar> seen;
    for (QChar c : t) {
        QVERIFY2(c.unicode() >= 35 && c.unicode() <= 126, qPrintable(QString(c)));
        seen.insert(c);
    }
    // Entry c - 35 is the replacement for code c, so "#" (35) becomes t.at(0) and "~" (126)
    // becomes t.at(91).
    QCOMPARE(seen.size(), 92);
    // Each character really is replaced by its table entry.
    for (char16_t c = 35; c <= 126; ++c)
        QCOMPARE(ScrambleText(QString(QChar(c)), ScrambleMode::Scramble, table), QString(t.at(c - 35)));
}

void TestScramble::roundTrip_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QString>("text");
    const QStringList texts = {allPrintable(), QString(), "s3cr3t!Pa ss\"word",
                               "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/x y/MarvolanDB.mdb",
                               QString::fromUtf8("Grüße\tand\nmore ~#")};
    // Both tables with each of five texts give ten rows, named "table 0 text 0" to "table 1 text
    // 4".
    for (int table : {0, 1})
        for (int i = 0; i < texts.size(); ++i)
            QTest::addRow("table %d text %d", table, i) << table << texts[i];
}

void TestScramble::roundTrip()
{
    QFETCH(int, table);
    QFETCH(QString, text);
    const QString scrambled = ScrambleText(text, ScrambleMode::Scramble, table);
    // Substitution swaps one character for one, so the length never changes.
    QCOMPARE(scrambled.size(), text.size());
    QCOMPARE(ScrambleText(scrambled, ScrambleMode::Unscramble, table), text);
    if (text == allPrintable()) {
        QVERIFY(scrambled != text);
        // The two tables differ, so a value scrambled with one does not read back with the other.
        QVERIFY(ScrambleText(scrambled, ScrambleMode::Unscramble, 1 - table) != text);
    }
}

void TestScramble::charactersOutsideTheRangePass()
{
    // A blank, "!", "\"", a control character, DEL and two non-ASCII characters, all outside 35 to
    // 126.
    const QString outside = QString(" !\"") + QChar(0x01) + QChar(0x7f) + QChar(0xe9) + QChar(0x263a);
    for (int table : {0, 1})
        for (int dir : {0, 1})
            QCOMPARE(ScrambleText(outside, dir, table), outside);
}

void TestScramble::otherDirectionsReturnTheText()
{
    // Direction values other than the two modes return the text unchanged, and empty text stays
    // empty.
    for (int dir : {-1, 2, 7})
        QCOMPARE(ScrambleText(allPrintable(), dir, 0), allPrintable());
    QCOMPARE(ScrambleText(QString(), 0, 1), QString());
}

MARVOLAN_TEST_MAIN(TestScramble)
#include "test_scramble.moc"
