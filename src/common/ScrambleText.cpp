/*
 * Maps text through one of two fixed permutations of character codes 35 to 126, one per
 * ScrambleTable number, and back again.
 */
#include "common/ScrambleText.h"

namespace {
constexpr char16_t kFirst = 35;
constexpr char16_t kLast = 126;

// Two fixed permutations of the characters 35..126. Every copy that shares a control database must use
// the same tables, so they never change.
const char* const kTables[] = {
    R"xx(F'Y0%n@EDhv>q|RJdufp9X~?}+rm,K`T<s3jg27x=).Ii&bMQ$SGB:N/#\aHk(AZP*oe{]L4[1lC6OWcUy8-;t5^z_wV)xx",
    R"xx(]|t;6zO9cWR4HD?eC(SmE:MKXB%ouVL3aQ8{^i\#&_x,k27y~TP'<q[Jd/`l=An*sb0G1whp.>rv)YI-Zj$+5Ug@fNF})xx",
};
} // namespace

QString modSecurity::substitutionTable(int table)
{
    // A number outside the table list gives an empty string, which ScrambleText takes as a signal
    // to leave the text unchanged.
    if (table < 0 || table >= int(std::size(kTables)))
        return {};
    return QString::fromLatin1(kTables[table]);
}

QString ScrambleText(const QString& text, int direction, int table)
{
    if (direction != ScrambleMode::Scramble && direction != ScrambleMode::Unscramble)
        return text;
    const QString subst = modSecurity::substitutionTable(table);
    if (subst.isEmpty())
        return text;

    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out.at(i).unicode();
        if (direction == ScrambleMode::Scramble) {
            if (c >= kFirst && c <= kLast)
                out[i] = subst.at(c - kFirst);
        } else {
            // Reverse lookup: a character at position j in the table goes back to code 35 + j. For
            // example, whatever '#' (35) scrambled to sits at position 0 and returns to 35.
            // Characters not in the table stay as they are.
            const qsizetype j = subst.indexOf(QChar(c));
            if (j >= 0)
                out[i] = QChar(char16_t(kFirst + j));
        }
    }
    return out;
}
