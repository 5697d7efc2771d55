#pragma once

#include <QString>
#include <QStringList>

// Turns the program's Jet SQL into SQL the engine reads. Works on tokens, so nothing inside quoted text
// is ever changed: #MM/DD/YYYY# dates, brackets, TRUE/FALSE, "&" and text "+" joins, DELETE *, TOP n,
// DISTINCTROW, isnull(), Jet wildcards in LIKE '...', Jet functions the engine lacks, "..." texts.
class SqlTranslator
{
public:
    enum class Dialect { SQLite, MySQL, Generic };

    static QString translate(const QString& jetSql, Dialect dialect);

    // What a recordset needs to know of a SELECT (read on the Jet text).
    struct SelectShape
    {
        bool isSelect = false;
        bool singleTable = false; // one table after FROM, no join, no grouping, no DISTINCT/TOP/UNION
        QString table;            // the first table after FROM, brackets removed
        QString selectList;       // the text between SELECT and FROM
        QString fromTail;         // "FROM ..." to the end
        QString fromClause;       // "FROM ..." up to WHERE or ORDER BY
        QString where;            // the condition after WHERE, up to ORDER BY; empty without one
        QString orderBy;          // the terms after ORDER BY (no closing ";"); empty without one
    };
    static SelectShape selectShape(const QString& jetSql);

    // The names given (AS) to the SELECT's columns that the query computes as text: joins of texts, text
    // literals and calls of text functions. The engine may not say what type such a column has.
    static QStringList textOutputs(const QString& jetSql);

    // A plain name that may be pasted into SQL (letters, digits, "_", "$", optionally one "." join).
    static bool isPlainName(const QString& name);

    // MariaDB SQL with each "?" mark outside quoted text and names replaced, in order, by the given
    // expressions (the program's own: variables and key sums, never values). Empty when the number of
    // marks differs.
    static QString withMarksReplaced(const QString& mysqlSql, const QStringList& expressions);
};
