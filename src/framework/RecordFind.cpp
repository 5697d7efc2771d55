#include "framework/RecordFind.h"

#include "data/Recordset.h"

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
    // Names are compared as the database orders them: without regard to case.
    if (m_match == FindOption::Match::Contains)
        return stored.contains(m_text, Qt::CaseInsensitive);
    return QString::compare(stored, m_text, Qt::CaseInsensitive) >= 0;
}

bool FindCriteria::seek(Recordset& rs, int skipRecords) const
{
    rs.findIf(
        m_column, [this](const QVariant& v) { return matches(v); }, skipRecords,
        m_match == FindOption::Match::AtOrAfter ? m_text : QString());
    return !rs.EOF();
}
