/*
 * Builds a window's Find criteria from a search option and the typed text, and tests rows against
 * them in the program. text gives the readable form of the criteria. matches compares one column
 * value with case and accents folded through TextWeights. seek hands matches to the recordset's
 * findIf, which moves the set to the first row that passes.
 */
#include "framework/RecordFind.h"

#include "data/Recordset.h"
#include "data/TextWeights.h"

#include <algorithm>

namespace {

// The text as the server's case-insensitive columns weigh it, one weight per character.
QList<quint16> weights(const QString& text)
{
    QList<quint16> out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        out.append(TextWeights::weight(c));
    return out;
}

} // namespace

FindCriteria::FindCriteria(const FindOption& option, const QString& text)
    : m_column(option.column), m_match(option.match), m_text(text)
{
}

QString FindCriteria::text() const
{
    if (isEmpty())
        return {};
    if (m_match == FindOption::Match::Contains)
        return m_column + " LIKE '*" + m_text + "*'";
    return m_column + " >= '" + m_text + "'";
}

bool FindCriteria::matches(const QVariant& value) const
{
    if (isEmpty() || !value.isValid() || value.isNull())
        return false;
    const QString stored = value.toString();
    // Names are compared as the database orders them, on either engine: case and accents folded.
    if (m_match == FindOption::Match::Contains) {
        // Contains searches one weight sequence inside the other, so "NET" is found in "Internet"
        // because both fold to the same weights. An empty stored value gives an empty haystack and
        // never matches.
        const QList<quint16> text = weights(m_text);
        const QList<quint16> in = weights(stored);
        return std::search(in.cbegin(), in.cend(), text.cbegin(), text.cend()) != in.cend();
    }
    // AtOrAfter keeps rows that sort at or after the text, so the text "M" accepts "Mason" and
    // "Zeta" but not "Laird".
    return TextWeights::compare(stored, m_text) >= 0;
}

bool FindCriteria::seek(Recordset& rs, int skipRecords) const
{
    rs.findIf(
        m_column, [this](const QVariant& v) { return matches(v); }, skipRecords,
        m_match == FindOption::Match::AtOrAfter ? m_text : QString());
    return !rs.EOF();
}
