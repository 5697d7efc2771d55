#include "data/JetFunctions.h"

#include "common/DateText.h"
#include "data/ConnectionAdapter.h"
#include "data/TextWeights.h"
#include "data/WriterQueue.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <optional>
#include <sqlite3.h>

namespace {

QString argText(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

bool isNull(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// A stored date (text) or a number of days since the zero date.
QDateTime argDate(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
        const double days = sqlite3_value_double(v);
        return DateText::zeroDate().addMSecs(qint64(std::llround(days * 86400000.0)));
    }
    return DateText::parse(argText(v));
}

double argNumber(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_TEXT)
        return JetFunctions::val(argText(v));
    return sqlite3_value_double(v);
}

bool numericArg(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT;
}

void fnFormat(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString pattern = argc > 1 ? argText(argv[1]) : QString();
    if (numericArg(argv[0])) {
        resultText(ctx, pattern.isEmpty()
                            ? JetFunctions::str(sqlite3_value_double(argv[0])).trimmed()
                            : JetFunctions::formatNumber(sqlite3_value_double(argv[0]), pattern));
        return;
    }
    const QDateTime dt = DateText::parse(argText(argv[0]));
    if (dt.isValid() && !pattern.isEmpty())
        resultText(ctx, JetFunctions::formatDate(dt, pattern));
    else
        resultText(ctx, argText(argv[0]));
}

void fnStr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, JetFunctions::str(argNumber(argv[0])));
}

void fnLeft(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).left(qMax(0, sqlite3_value_int(argv[1]))));
}

void fnRight(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).right(qMax(0, sqlite3_value_int(argv[1]))));
}

void fnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    const int start = qMax(1, sqlite3_value_int(argv[1]));
    const int len = argc > 2 ? qMax(0, sqlite3_value_int(argv[2])) : -1;
    resultText(ctx, argText(argv[0]).mid(start - 1, len));
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        sqlite3_result_int(ctx, int(argText(argv[0]).size()));
}

void fnUCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, argText(argv[0]).toUpper());
}

void fnLCase(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else
        resultText(ctx, argText(argv[0]).toLower());
}

void fnCStr(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0]))
        sqlite3_result_null(ctx);
    else if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT)
        resultText(ctx, QString::number(sqlite3_value_double(argv[0]), 'g', 15));
    else
        resultText(ctx, argText(argv[0]));
}

void fnCLng(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (isNull(argv[0])) {
        sqlite3_result_null(ctx);
        return;
    }
    // Jet rounds halves to even
    sqlite3_result_int64(ctx, sqlite3_int64(std::nearbyint(argNumber(argv[0]))));
}

void fnVal(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const double v = isNull(argv[0]) ? 0.0 : argNumber(argv[0]);
    if (v == std::floor(v) && std::fabs(v) < 9e15)
        sqlite3_result_int64(ctx, sqlite3_int64(v));
    else
        sqlite3_result_double(ctx, v);
}

void fnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    if (!isNull(argv[0]))
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

void fnIIf(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const bool truth = !isNull(argv[0]) && sqlite3_value_double(argv[0]) != 0.0;
    sqlite3_result_value(ctx, truth ? argv[1] : argv[2]);
}

template <int Part> void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const QDateTime dt = isNull(argv[0]) ? QDateTime() : argDate(argv[0]);
    if (!dt.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    const QDate d = dt.date();
    sqlite3_result_int(ctx, Part == 0 ? d.year() : Part == 1 ? d.month() : d.day());
}

void fnNow(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, DateText::toStorage(QDateTime::currentDateTime()));
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, DateText::toStorage(QDate::currentDate()));
}

struct Entry
{
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
    bool deterministic;
};

const Entry kEntries[] = {
    {"Format", 1, fnFormat, true},
    {"Format", 2, fnFormat, true},
    {"Str", 1, fnStr, true},
    {"jet_left", 2, fnLeft, true},
    {"jet_right", 2, fnRight, true},
    {"Mid", 2, fnMid, true},
    {"Mid", 3, fnMid, true},
    {"Len", 1, fnLen, true},
    {"UCase", 1, fnUCase, true},
    {"LCase", 1, fnLCase, true},
    {"CStr", 1, fnCStr, true},
    {"CLng", 1, fnCLng, true},
    {"CInt", 1, fnCLng, true},
    {"Val", 1, fnVal, true},
    {"Nz", 1, fnNz, true},
    {"Nz", 2, fnNz, true},
    {"IIf", 3, fnIIf, true},
    {"Year", 1, fnDatePart<0>, true},
    {"Month", 1, fnDatePart<1>, true},
    {"Day", 1, fnDatePart<2>, true},
    {"Now", 0, fnNow, false},
    {"Date", 0, fnDate, false},
};

int textOrder(void*, int na, const void* a, int nb, const void* b)
{
    return TextWeights::compareUtf8(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

// The schema text with every COLLATE NOCASE outside quoted text spelled with the program's collation.
QString withTextCollation(const QString& sql)
{
    static const QRegularExpression nocase(QStringLiteral(R"(\bCOLLATE\s+(["`\[]?)NOCASE["`\]]?(?![\w$]))"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    auto it = nocase.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (sql.left(m.capturedStart()).count(u'\'') % 2 != 0)
            continue; // inside a quoted text
        out += sql.mid(from, m.capturedStart() - from);
        out += QStringLiteral("COLLATE ") + QLatin1String(JetFunctions::TextCollation);
        from = m.capturedEnd();
    }
    return out + sql.mid(from);
}

int userVersion(QSqlQuery& q)
{
    return q.exec(QStringLiteral("PRAGMA user_version")) && q.next() ? q.value(0).toInt() : -1;
}

QString laterLayoutText(int found, int known)
{
    return QStringLiteral("The database was changed by a later version of the program (layout %1; this copy "
                          "reads layout %2 at most). Update this copy of the program before it opens "
                          "this database.")
        .arg(found)
        .arg(known);
}

struct SchemaEntry
{
    QString type, name, sql;
};

// Every table, index, view and trigger that spells COLLATE NOCASE, spelled with the program's collation.
// INIFile keeps SQLite's own NOCASE: older copies read their version from it and are sent to the update.
bool entriesToMove(QSqlQuery& q, QList<SchemaEntry>* changed)
{
    changed->clear();
    if (!q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE sql IS NOT NULL")))
        return false;
    while (q.next()) {
        if (q.value(2).toString().compare(QLatin1String("INIFile"), Qt::CaseInsensitive) == 0)
            continue;
        const QString sql = q.value(3).toString();
        const QString moved = withTextCollation(sql);
        if (moved != sql)
            changed->append({q.value(0).toString(), q.value(1).toString(), moved});
    }
    q.finish();
    return true;
}

// Inside the write transaction: the entries get their new text and the indexes are built again in the
// program's order.
bool moveSchema(QSqlQuery& q, const QList<SchemaEntry>& changed)
{
    if (changed.isEmpty())
        return true;
    if (!q.exec(QStringLiteral("PRAGMA schema_version")) || !q.next())
        return false;
    const qint64 schemaVersion = q.value(0).toLongLong();
    q.finish();
    if (!q.exec(QStringLiteral("PRAGMA writable_schema = ON")))
        return false;
    for (const SchemaEntry& e : changed) {
        if (!q.prepare(QStringLiteral("UPDATE sqlite_master SET sql = ? WHERE type = ? AND name = ?")))
            return false;
        q.addBindValue(e.sql);
        q.addBindValue(e.type);
        q.addBindValue(e.name);
        if (!q.exec())
            return false;
    }
    // Other connections see the new cookie and read the schema again; RESET makes this one read it now.
    return q.exec(QStringLiteral("PRAGMA schema_version = %1").arg(schemaVersion + 1)) &&
           q.exec(QStringLiteral("PRAGMA writable_schema = RESET")) &&
           q.exec(QStringLiteral("REINDEX %1").arg(QLatin1String(JetFunctions::TextCollation)));
}

} // namespace

int JetFunctions::compareText(const QString& a, const QString& b)
{
    return TextWeights::compare(a, b);
}

JetFunctions::Layout JetFunctions::prepareFile(const QSqlDatabase& db, const QString& file, bool readOnly,
                                               QString* error, int knownVersion)
{
    QSqlQuery q(db);
    int found = userVersion(q);
    q.finish();
    if (found < 0) {
        *error = q.lastError().text();
        return Layout::Older;
    }
    if (found > knownVersion) {
        *error = laterLayoutText(found, knownVersion);
        return Layout::Later;
    }
    if (found == knownVersion || readOnly)
        return found == knownVersion ? Layout::Current : Layout::Older;
    // A file with nothing to move (another program's, one made empty) is not written to.
    QList<SchemaEntry> changed;
    if (!entriesToMove(q, &changed)) {
        *error = q.lastError().text();
        return Layout::Older;
    }
    if (changed.isEmpty())
        return Layout::Current;
    // A write on a shared file: in the writers' queue and under SQLite's write lock, as every write, and
    // looked at again once both are held, since another copy may have moved the file meanwhile.
    std::optional<WriterQueue> writers;
    if (!file.isEmpty())
        writers.emplace(file);
    const auto limitMs = [&db] {
        QSqlQuery t(db);
        const int ms = t.exec(QStringLiteral("PRAGMA busy_timeout")) && t.next() ? t.value(0).toInt() : 0;
        return ms > 0 ? ms : ConnectionAdapter::SqliteBusyTimeoutMs;
    };
    if (writers && writers->enter(limitMs) == WriterQueue::Result::TimedOut) {
        *error = QStringLiteral("another copy kept writing");
        return Layout::Older;
    }
    bool ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (ok) {
        found = userVersion(q);
        q.finish();
        if (found < 0 || found > knownVersion) {
            *error = found < 0 ? q.lastError().text() : laterLayoutText(found, knownVersion);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return found < 0 ? Layout::Older : Layout::Later;
        }
        if (found < knownVersion && knownVersion >= TextOrderVersion)
            ok = entriesToMove(q, &changed) && moveSchema(q, changed);
        if (ok) {
            q.finish();
            ok = q.exec(QStringLiteral("PRAGMA quick_check")) && q.next() &&
                 q.value(0).toString() == QLatin1String("ok");
            if (!ok && q.lastError().type() == QSqlError::NoError)
                *error = q.value(0).toString();
            q.finish();
        }
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(knownVersion)) &&
             q.exec(QStringLiteral("PRAGMA application_id = %1").arg(TextOrderMark)) &&
             q.exec(QStringLiteral("COMMIT"));
    }
    if (!ok) {
        if (error->isEmpty())
            *error = q.lastError().text();
        q.finish();
        // The file stays as it was (a name the new order takes as a duplicate keeps it there); so does
        // this connection's view of the schema.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        QSqlQuery(db).exec(QStringLiteral("PRAGMA writable_schema = RESET"));
        return Layout::Older;
    }
    return Layout::Current;
}

sqlite3* JetFunctions::sqliteHandle(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool JetFunctions::registerOn(const QSqlDatabase& db)
{
    sqlite3* h = sqliteHandle(db);
    if (!h)
        return false;
    for (const Entry& e : kEntries) {
        const int flags = SQLITE_UTF8 | (e.deterministic ? SQLITE_DETERMINISTIC : 0);
        if (sqlite3_create_function_v2(h, e.name, e.args, flags, nullptr, e.fn, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return false;
    }
    // Under a name of its own: SQLite's NOCASE stays as the sqlite3 tool and older copies know it.
    return sqlite3_create_collation_v2(h, TextCollation, SQLITE_UTF8, nullptr, textOrder, nullptr) ==
           SQLITE_OK;
}

QString JetFunctions::formatDate(const QDateTime& value, const QString& f)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    const bool ampm = f.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
    QString out;
    const int n = int(f.size());
    bool afterHour = false;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < n;) {
        const QChar c = f.at(i).toLower();
        int r = 1;
        while (i + r < n && f.at(i + r).toLower() == c)
            ++r;
        if (f.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QLatin1String("AM") : QLatin1String("PM");
            i += 5;
            continue;
        }
        if (c == u'y') {
            out += r >= 3 ? QString::number(d.year()) : two(d.year() % 100);
        } else if (c == u'm') {
            const bool minutes = afterHour || f.mid(i + r).trimmed().startsWith(u':');
            if (minutes)
                out += r >= 2 ? two(t.minute()) : QString::number(t.minute());
            else if (r >= 4)
                out += QLocale::c().monthName(d.month());
            else if (r == 3)
                out += QLocale::c().monthName(d.month(), QLocale::ShortFormat);
            else
                out += r == 2 ? two(d.month()) : QString::number(d.month());
            afterHour = false;
        } else if (c == u'd') {
            if (r >= 4)
                out += QLocale::c().dayName(d.dayOfWeek());
            else if (r == 3)
                out += QLocale::c().dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += r == 2 ? two(d.day()) : QString::number(d.day());
        } else if (c == u'h') {
            int h = t.hour();
            if (ampm) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += r >= 2 ? two(h) : QString::number(h);
            afterHour = true;
        } else if (c == u'n') {
            out += r >= 2 ? two(t.minute()) : QString::number(t.minute());
        } else if (c == u's') {
            out += r >= 2 ? two(t.second()) : QString::number(t.second());
        } else {
            out += f.mid(i, r);
            if (c != u':')
                afterHour = false;
        }
        i += r;
    }
    return out;
}

QString JetFunctions::formatNumber(double value, const QString& pattern)
{
    QString f = pattern;
    const int semi = int(f.indexOf(u';'));
    if (semi >= 0) {
        const QString negative = f.mid(semi + 1);
        f = f.left(semi);
        if (value < 0 && !negative.isEmpty()) {
            const QString body =
                formatNumber(-value, negative.contains(u'-') ? QString(negative).remove(u'-') : negative);
            return negative.startsWith(u'-') ? u'-' + body : body;
        }
    }
    const int dot = int(f.indexOf(u'.'));
    int decimals = 0;
    if (dot >= 0) {
        for (int i = dot + 1; i < f.size() && (f.at(i) == u'0' || f.at(i) == u'#'); ++i)
            ++decimals;
    }
    QLocale c = QLocale::c(); // the C locale groups with "," once asked to
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    QString s = c.toString(value, 'f', decimals);
    if (!f.contains(u','))
        s.remove(u',');
    return s;
}

QString JetFunctions::str(double value)
{
    QString s = value == std::floor(value) && std::fabs(value) < 1e15 ? QString::number(qint64(value))
                                                                      : QString::number(value, 'g', 15);
    return value < 0 ? s : u' ' + s;
}

double JetFunctions::val(const QString& text)
{
    QString digits;
    bool seenDot = false;
    for (QChar c : text) {
        if (c == u' ' || c == u'\t')
            continue;
        if (c.isDigit() || (digits.isEmpty() && (c == u'-' || c == u'+'))) {
            digits += c;
        } else if (c == u'.' && !seenDot) {
            seenDot = true;
            digits += c;
        } else {
            break;
        }
    }
    return digits.toDouble();
}
