#pragma once

#include <QString>
#include <QVariant>

class Recordset;

// One search option of a record window: the caption the search dialog shows and how its column is matched.
struct FindOption
{
    enum class Match {
        AtOrAfter, // the first row whose column sorts at or after the text, case ignored
        Contains,  // the first row whose column holds the text, case ignored, every character as typed
    };
    QString caption;
    QString column;
    Match match = Match::AtOrAfter;
};

// The criteria of a window's last Find, which its find-next uses again. The rows are tested in the
// program, never in SQL: what the user typed is never a pattern or part of a statement.
class FindCriteria
{
public:
    FindCriteria() = default;
    FindCriteria(const FindOption& option, const QString& text);

    bool isEmpty() const { return m_column.isEmpty(); }
    // As the criteria read: "Name >= 'M'", "Description LIKE '*net*'".
    QString text() const;
    bool matches(const QVariant& value) const;
    // Moves the set to the first matching row from the current one (skip 0) or the one after it (skip 1),
    // in the set's order; false, with the set past its last row, when no row matches.
    bool seek(Recordset& rs, int skipRecords) const;

private:
    QString m_column;
    FindOption::Match m_match = FindOption::Match::AtOrAfter;
    QString m_text;
};
