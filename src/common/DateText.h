#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// The program's one reading and writing of dates as text. Typed dates are month first
// ("MM/DD/YYYY[ time]"); a two-digit year falls into 1930..2029. On SQLite a date is stored as the text
// "YYYY-MM-DD HH:MM:SS"; the zero date (the empty date of the stored data) is 1899-12-30 00:00:00.
class DateText
{
public:
    // Years 00..29 are read as 2000..2029, 30..99 as 1930..1999.
    static constexpr int TwoDigitPivot = 30;

    // Reads a typed date: month/day/year with "/" or "-" between, an optional time "H:MM[:SS]" with an
    // optional AM/PM. Also reads the storage form. Returns an invalid QDateTime when the text is no date.
    static QDateTime parse(const QString& text);
    static bool isDate(const QString& text) { return parse(text).isValid(); }

    // "MM/DD/YYYY"
    static QString toDisplay(const QDateTime& value);
    static QString toDisplay(const QDate& value);
    // "YYYY-MM-DD HH:MM:SS"
    static QString toStorage(const QDateTime& value);
    static QString toStorage(const QDate& value);
    // Reads the storage form exactly; invalid for anything else.
    static QDateTime fromStorage(const QString& text);
    static bool looksLikeStorage(const QString& text);

    static QDateTime zeroDate();
    static QString zeroDateStorage() { return QStringLiteral("1899-12-30 00:00:00"); }
    static bool isZero(const QDateTime& value) { return value == zeroDate(); }
    static int expandYear(int year);
};
