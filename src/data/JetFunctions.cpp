/*
 * Registers SQL functions and a text collation on a Qt SQLite connection by reaching the raw
 * sqlite3 handle through the driver. registerOn walks kEntries, registering each name and arity
 * pair separately. It then adds the TextCollation collation, backed by TextWeights, and lets
 * FileLayout register NOCASE in the order the file was built in. Each callback reads its arguments
 * through the small arg helpers and answers through resultText; most return NULL for a NULL first
 * argument. Number and date text comes from the public formatDate, formatNumber, str and val.
 */
#include "data/JetFunctions.h"

#include "common/DateText.h"
#include "data/FileLayout.h"
#include "data/TextWeights.h"

#include <QLocale>
#include <QSqlDriver>
#include <cmath>
#include <sqlite3.h>

namespace {

QString argText(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    // sqlite3_value_text converts numbers to text first, so the later byte count is of that UTF-8
    // text; a NULL value gives a null QString.
    return p ? QString::fromUtf8(p, sqlite3_value_bytes(v)) : QString();
}

bool isNull(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL;
}

void resultText(sqlite3_context* ctx, const QString& s)
{
    const QByteArray b = s.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because b is destroyed when
    // this returns.
    sqlite3_result_text(ctx, b.constData(), int(b.size()), SQLITE_TRANSIENT);
}

// A stored date (text) or a number of days since the zero date.
QDateTime argDate(sqlite3_value* v)
{
    // A number counts days, and its fraction is the time of day: 1.5 is the zero date plus
    // 129600000 ms (one day and twelve hours), rounded to the millisecond.
    if (sqlite3_value_type(v) == SQLITE_INTEGER || sqlite3_value_type(v) == SQLITE_FLOAT) {
        const double days = sqlite3_value_double(v);
        return DateText::zeroDate().addMSecs(qint64(std::llround(days * 86400000.0)));
    }
    return DateText::parse(argText(v));
}

double argNumber(sqlite3_value* v)
{
    // Text goes through val, so only its leading number counts ("12abc" gives 12); other types use
    // SQLite's own conversion.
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
    // With no pattern, a number comes out as str gives it, less the leading blank (5 gives "5").
    const QString pattern = argc > 1 ? argText(argv[1]) : QString();
    if (numericArg(argv[0])) {
        resultText(ctx, pattern.isEmpty()
                            ? JetFunctions::str(sqlite3_value_double(argv[0])).trimmed()
                            : JetFunctions::formatNumber(sqlite3_value_double(argv[0]), pattern));
        return;
    }
    // Text that is not a date, or a date with no pattern, is returned unchanged.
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
    // A negative count gives empty text, and one past the end gives the whole text; counts are
    // UTF-16 units.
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
    // Start is 1-based and raised to 1 when lower, and a length of -1 runs to the end:
    // Mid("abcdef", 2, 3) is mid(1, 3), which is "bcd".
    const int start = qMax(1, sqlite3_value_int(argv[1]));
    const int len = argc > 2 ? qMax(0, sqlite3_value_int(argv[2])) : -1;
    resultText(ctx, argText(argv[0]).mid(start - 1, len));
}

void fnLen(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Counts UTF-16 units, so a character outside the Basic Multilingual Plane counts as 2.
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
    // Floats keep 15 significant digits, so 0.1 gives "0.1"; integers and text use SQLite's text
    // conversion.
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
    // NULL reads as 0. Whole values below 9e15 are returned as integers, so Val('42') is the
    // integer 42; any other value stays a double.
    const double v = isNull(argv[0]) ? 0.0 : argNumber(argv[0]);
    if (v == std::floor(v) && std::fabs(v) < 9e15)
        sqlite3_result_int64(ctx, sqlite3_int64(v));
    else
        sqlite3_result_double(ctx, v);
}

void fnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv)
{
    // With one argument, a NULL gives empty text rather than NULL.
    if (!isNull(argv[0]))
        sqlite3_result_value(ctx, argv[0]);
    else if (argc > 1)
        sqlite3_result_value(ctx, argv[1]);
    else
        sqlite3_result_text(ctx, "", 0, SQLITE_STATIC);
}

void fnIIf(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // The condition is read as a number: the text "abc" is false, "1" is true, and NULL is false.
    const bool truth = !isNull(argv[0]) && sqlite3_value_double(argv[0]) != 0.0;
    sqlite3_result_value(ctx, truth ? argv[1] : argv[2]);
}

template <int Part> void fnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    // Part 0 is the year, 1 the month and 2 the day; NULL or text that is not a date gives NULL.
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
    // Now and Date are registered without SQLITE_DETERMINISTIC, so SQLite does not take them as
    // constants, and they cannot be used in index expressions.
    resultText(ctx, DateText::toStorage(QDateTime::currentDateTime()));
}

void fnDate(sqlite3_context* ctx, int, sqlite3_value**)
{
    resultText(ctx, DateText::toStorage(QDate::currentDate()));
}

struct Entry
{
    const char* name;
    // The arity SQLite matches on; one name with two arities needs two entries.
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
    // SQLite passes bytes and lengths with no terminating zero; the lengths bound the comparison.
    return TextWeights::compareUtf8(static_cast<const char*>(a), na, static_cast<const char*>(b), nb);
}

} // namespace

int JetFunctions::compareText(const QString& a, const QString& b)
{
    return TextWeights::compare(a, b);
}

sqlite3* JetFunctions::sqliteHandle(const QSqlDatabase& db)
{
    // The QSQLITE driver hands back a QVariant holding a sqlite3*; any other type name means
    // another driver, and null is returned.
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
        // Stops at the first failure; the functions registered before it stay registered.
        if (sqlite3_create_function_v2(h, e.name, e.args, flags, nullptr, e.fn, nullptr, nullptr, nullptr) !=
            SQLITE_OK)
            return false;
    }
    // Under a name of its own: SQLite's NOCASE stays as the sqlite3 tool and older copies know it, or
    // holds the order the file's NOCASE indexes were built in.
    return sqlite3_create_collation_v2(h, TextCollation, SQLITE_UTF8, nullptr, textOrder, nullptr) ==
               SQLITE_OK &&
           FileLayout::registerWrittenOrder(db);
}

QString JetFunctions::formatDate(const QDateTime& value, const QString& f)
{
    if (!value.isValid())
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    // An AM/PM anywhere in the pattern switches every hour to the 12-hour clock.
    const bool ampm = f.contains(QLatin1String("AM/PM"), Qt::CaseInsensitive);
    QString out;
    const int n = int(f.size());
    bool afterHour = false;
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < n;) {
        const QChar c = f.at(i).toLower();
        int r = 1;
        // r counts the run of the same letter regardless of case: "yyyy" gives r = 4.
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
            // m means minutes right after an hour run or before a ':': in "h:mm" the ':' keeps
            // afterHour, so "mm" gives minutes; in "mm/dd" it gives the month.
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
                // On the 12-hour clock 0 becomes 12 and 13 becomes 1.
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
            // Any other run is copied as it stands; anything but ':' ends the hour context.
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
    // The part after ';' formats negative values: with "0;-0.0", -3 formats 3 with "0.0" and gets
    // the '-' back, giving "-3.0".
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
        // Decimals are the 0 or # marks right after the dot: "#,##0.00" gives 2.
        for (int i = dot + 1; i < f.size() && (f.at(i) == u'0' || f.at(i) == u'#'); ++i)
            ++decimals;
    }
    QLocale c = QLocale::c(); // the C locale groups with "," once asked to
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    // Rounds to that many decimals with group commas: 1234.5 with "#,##0.00" gives "1,234.50", and
    // with "0.00" the commas are removed, giving "1234.50".
    QString s = c.toString(value, 'f', decimals);
    if (!f.contains(u','))
        s.remove(u',');
    return s;
}

QString JetFunctions::str(double value)
{
    // Whole values below 1e15 print with no decimals, others with 15 significant digits; a value
    // that is not negative gets a leading blank: 5 gives " 5", -5 gives "-5".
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
