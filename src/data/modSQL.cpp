/*
 * Works out the SQL dialect of the main database from the provider or driver item of
 * gstrDBConnect, and rewrites queries for that dialect. SetSQLGlobals picks the dialect and stores
 * it in shared globals, together with the date-literal wrappers and the DELETE text. CleanSQL
 * reads gintDBType and then does one of three things: it passes the query unchanged, strips
 * brackets and semicolons (Oracle), or runs the MySQL rewrite. Each helper builds a quoted-text
 * mask from its own input, so characters inside '...' or "..." are left alone. SetSQLGlobals has
 * to run before CleanSQL, and reset puts all four globals back to their unset state.
 */
#include "data/modSQL.h"

#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "data/ConnectionAdapter.h"
#include "data/modDatabase.h"

#include <QRegularExpression>
#include <QVector>

int gintDBType = DBType::NotSet;
QString gstrDateDelimOpen;
QString gstrDateDelimClose;
QString gvarDeleteFrom;

namespace {

// Error number passed in the AppError that CleanSQL reports for an over-long query.
constexpr int Overflow = 6;

// An item of the connection string; a string that does not parse is searched as plain text.
QString connectItem(const QString& connectString, const QString& key)
{
    // ConnectionAdapter::itemValue throws AppError on a string it cannot parse. The fallback then
    // finds key= case-insensitively and takes the text up to the next semicolon or the end.
    // Example: for "Driver={MySQL ODBC};Server=db" with key "driver", at = 0 and start = 7, so the
    // result is "{MySQL ODBC}".
    try {
        return ConnectionAdapter::itemValue(connectString, key);
    } catch (const AppError&) {
        const int at = int(connectString.indexOf(key + u'=', 0, Qt::CaseInsensitive));
        if (at < 0)
            return {};
        const int start = at + int(key.size()) + 1;
        const int end = int(connectString.indexOf(u';', start));
        return connectString.mid(start, end < 0 ? -1 : end - start);
    }
}

// Every dialect choice in SetSQLGlobals goes through here, so the type and its three texts are
// always written as one set.
void setTexts(int type, const QString& open, const QString& close, const QString& deleteFrom)
{
    gintDBType = type;
    gstrDateDelimOpen = open;
    gstrDateDelimClose = close;
    gvarDeleteFrom = deleteFrom;
}

// Which characters of s stand inside quoted text ('...' or "...").
QVector<bool> quotedMask(const QString& s)
{
    QVector<bool> mask(s.size(), false);
    QChar quote;
    // An opening quote starts a run that only the same quote character closes. Both quote marks
    // count as quoted, and a quote of the other kind inside the run is plain text. An unclosed
    // quote marks everything to the end. Example: for a'b"c'd the mask is false at a and d and
    // true for the five characters between them.
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (quote.isNull()) {
            if (c == u'\'' || c == u'"') {
                quote = c;
                mask[i] = true;
            }
        } else {
            mask[i] = true;
            if (c == quote)
                quote = QChar();
        }
    }
    return mask;
}

QString removeOutsideQuotes(const QString& s, const QString& chars)
{
    // CleanSQL uses this to strip square brackets (and Oracle's semicolons), so [Order Date]
    // becomes Order Date while '[x]' inside a literal stays as it is.
    const QVector<bool> q = quotedMask(s);
    QString out;
    out.reserve(s.size());
    for (int i = 0; i < s.size(); ++i) {
        if (q[i] || !chars.contains(s.at(i)))
            out += s.at(i);
    }
    return out;
}

QString replaceWordOutsideQuotes(const QString& s, const QString& word, const QString& with)
{
    const QVector<bool> q = quotedMask(s);
    // The \b anchors leave "true" inside "untrue" or "trueValue" untouched. A match is skipped
    // when its first character is quoted, and the text between replaced matches is copied
    // unchanged.
    const QRegularExpression re(QStringLiteral("\\b%1\\b").arg(word),
                                QRegularExpression::CaseInsensitiveOption);
    QString out;
    int last = 0;
    auto it = re.globalMatch(s);
    while (it.hasNext()) {
        const auto m = it.next();
        if (q[m.capturedStart()])
            continue;
        out += s.mid(last, m.capturedStart() - last) + with;
        last = int(m.capturedEnd());
    }
    return out + s.mid(last);
}

int indexOutsideQuotes(const QString& s, const QString& what, int from,
                       Qt::CaseSensitivity cs = Qt::CaseSensitive)
{
    const QVector<bool> q = quotedMask(s);
    for (int i = int(s.indexOf(what, from, cs)); i >= 0; i = int(s.indexOf(what, i + 1, cs))) {
        if (!q[i])
            return i;
    }
    return -1;
}

int lastCommaOutsideQuotesBefore(const QString& s, int pos)
{
    const QVector<bool> q = quotedMask(s);
    // Scans backwards from the character before pos. In cleanMySQL, the comma found marks where
    // the select-list item containing pos begins.
    for (int i = pos - 1; i >= 0; --i) {
        if (s.at(i) == u',' && !q[i])
            return i;
    }
    return -1;
}

QString replaceJoinOperators(const QString& j)
{
    const QVector<bool> q = quotedMask(j);
    QString out = j;
    // Each unquoted + or & becomes a comma, which turns the joined parts into separate arguments;
    // quoted ones stay as text.
    for (int i = 0; i < out.size(); ++i) {
        if (!q[i] && (out.at(i) == u'+' || out.at(i) == u'&'))
            out[i] = u',';
    }
    return out;
}

// The MySQL steps. A "+" is rewritten only where it joins texts: the concatenation it belongs to holds
// quoted text or an "&" does the joining; "MAX(x) + 1" stays arithmetic.
QString cleanMySQL(const QString& sql)
{
    QString t = removeOutsideQuotes(sql, QStringLiteral("[]"));
    t = replaceWordOutsideQuotes(t, QStringLiteral("true"), QStringLiteral("-1"));
    t = replaceWordOutsideQuotes(t, QStringLiteral("false"), QStringLiteral("0"));
    int searchFrom = 0;
    for (;;) {
        // The & search runs only when no unquoted + is left from searchFrom onward.
        int p = indexOutsideQuotes(t, QStringLiteral("+"), searchFrom);
        if (p < 0)
            p = indexOutsideQuotes(t, QStringLiteral("&"), searchFrom);
        if (p < 0)
            break;
        // The joined expression runs from just after the previous unquoted comma (or the start) to
        // just past the first unquoted " as " after the operator. Without an alias it runs to the
        // end of the text.
        const int comma = lastCommaOutsideQuotesBefore(t, p);
        const int s = comma < 0 ? 0 : comma + 1;
        const int as = indexOutsideQuotes(t, QStringLiteral(" as "), p, Qt::CaseInsensitive);
        const bool alias = as >= 0;
        const int e = alias ? as + 4 : int(t.size());
        QString j = t.mid(s, e - s);
        const bool joinsText = t.at(p) == u'&' || j.contains(u'\'') || j.contains(u'"');
        if (!joinsText) {
            searchFrom = p + 1; // arithmetic: leave it and look further on
            continue;
        }
        // Example: in "SELECT ID, First + ' ' + Last AS Name FROM T", j is " First + ' ' + Last AS
        // ". It becomes " concat(First , ' ' , Last) AS ", which gives "SELECT ID, concat(First ,
        // ' ' , Last) AS Name FROM T".
        if (alias) {
            int lead = 0;
            while (lead < j.size() && j.at(lead) == u' ')
                ++lead;
            j = QStringLiteral(" concat(") + replaceJoinOperators(j.mid(lead));
            static const QRegularExpression asWord(QStringLiteral(" as "),
                                                   QRegularExpression::CaseInsensitiveOption);
            j.replace(asWord, QStringLiteral(") AS "));
        } else {
            j = replaceJoinOperators(j);
            // drop each element that holds quoted text (the separators between the joined columns)
            while (j.contains(u'\'')) {
                const int quote = int(j.indexOf(u'\''));
                const int before = int(j.lastIndexOf(u',', quote));
                const int after = int(j.indexOf(u',', quote));
                if (after < 0) { // the last element: it goes with the comma before it
                    j = before < 0 ? QString() : j.left(before);
                    continue;
                }
                j = j.left(before + 1) + j.mid(after + 1);
            }
        }
        // The splice shifts positions, so the search restarts from the beginning. A " concat(trim
        // (" produced by the alias branch is reordered into " trim(concat(".
        t = t.left(s) + j + t.mid(e);
        static const QRegularExpression trimConcat(QStringLiteral(" concat\\(trim ?\\("),
                                                   QRegularExpression::CaseInsensitiveOption);
        t.replace(trimConcat, QStringLiteral(" trim(concat("));
        searchFrom = 0;
    }
    return t;
}

} // namespace

void SetSQLGlobals()
{
    // The provider item is read first, and the driver item only when there is none. The tests then
    // run in this order: an MSDAORA prefix means Oracle, a Microsoft.Jet prefix means Jet, and
    // "MySQL" anywhere in the name means MySQL.
    QString p = connectItem(gstrDBConnect, QStringLiteral("provider"));
    if (p.isEmpty())
        p = connectItem(gstrDBConnect, QStringLiteral("driver"));
    if (p.isEmpty()) {
        // Unnamed uses plain quotes around dates and an empty text after DELETE.
        setTexts(DBType::Unnamed, QStringLiteral("'"), QStringLiteral("'"), QString());
    } else if (p.left(7) == QLatin1String("MSDAORA")) {
        // A date is then written as TO_DATE('<date>','MM-DD-YYYY'). Jet wraps it in #, and MySQL
        // in STR_TO_DATE with a month/day/year pattern.
        setTexts(DBType::Oracle, QStringLiteral("TO_DATE('"), QStringLiteral("','MM-DD-YYYY')"),
                 QStringLiteral("FROM"));
    } else if (p.left(13) == QLatin1String("Microsoft.Jet")) {
        setTexts(DBType::Jet, QStringLiteral("#"), QStringLiteral("#"), QStringLiteral("* FROM"));
    } else if (p.contains(QLatin1String("MySQL"), Qt::CaseInsensitive)) {
        setTexts(DBType::MySQL, QStringLiteral("STR_TO_DATE('"), QStringLiteral("','%m/%d/%Y')"),
                 QStringLiteral("FROM"));
    } else if (connectItem(gstrDBConnect, QStringLiteral("provider")).isEmpty()) {
        // another ODBC driver (SQL Server among them): plain SQL texts, queries as written
        setTexts(DBType::Odbc, QStringLiteral("'"), QStringLiteral("'"), QStringLiteral("FROM"));
    } else {
        // Only a named provider item that matched none of the tests reaches this branch. setTexts
        // is not called for it.
        ReportUnexpectedError(QStringLiteral("SetSQLGlobals"),
                              AppError(ErrNo::ProviderNotSupported,
                                       QStringLiteral("The database provider '%1' is not known.").arg(p)));
    }
}

QString CleanSQL(const QString& sql)
{
    // NotSet or any unknown value yields an empty string, so a query cleaned before SetSQLGlobals
    // comes back empty.
    switch (gintDBType) {
    case DBType::Unnamed:
    case DBType::Jet:
    case DBType::Odbc:
        return sql;
    case DBType::Oracle:
    case DBType::MySQL:
        break;
    default:
        return {};
    }
    if (sql.size() > 32767) // the positions the system counted with are 16-bit
        ReportUnexpectedError(QStringLiteral("CleanSQL"), AppError(Overflow, QStringLiteral("Overflow")));
    // Oracle only loses brackets and semicolons outside quotes. MySQL also gets the boolean and
    // concatenation rewrite.
    if (gintDBType == DBType::Oracle)
        return removeOutsideQuotes(sql, QStringLiteral("[];"));
    return cleanMySQL(sql);
}

void modSQL::reset()
{
    gintDBType = DBType::NotSet;
    gstrDateDelimOpen.clear();
    gstrDateDelimClose.clear();
    gvarDeleteFrom.clear();
}

MARVOLAN_REGISTER_RESET(modSQL::reset)
