#include "common/DateText.h"

#include <QRegularExpression>

namespace {
const QString StorageFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

int DateText::expandYear(int year)
{
    if (year >= 100)
        return year;
    return year < TwoDigitPivot ? 2000 + year : 1900 + year;
}

QDateTime DateText::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (looksLikeStorage(t))
        return fromStorage(t);
    static const QRegularExpression isoDate(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})$"));
    if (const auto m = isoDate.match(t); m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        return d.isValid() ? QDateTime(d, QTime(0, 0)) : QDateTime();
    }
    static const QRegularExpression typed(
        QStringLiteral("^(\\d{1,2})[/-](\\d{1,2})[/-](\\d{1,4})"
                       "(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?)?$"));
    const auto m = typed.match(t);
    if (!m.hasMatch())
        return {};
    const int yearDigits = m.captured(3).size();
    if (yearDigits == 3)
        return {};
    int year = m.captured(3).toInt();
    if (yearDigits <= 2)
        year = expandYear(year);
    const QDate date(year, m.captured(1).toInt(), m.captured(2).toInt());
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (!m.captured(4).isEmpty()) {
        int hour = m.captured(4).toInt();
        const QString ampm = m.captured(7).toUpper();
        if (!ampm.isEmpty()) {
            if (hour < 1 || hour > 12)
                return {};
            if (ampm == QLatin1String("PM") && hour != 12)
                hour += 12;
            else if (ampm == QLatin1String("AM") && hour == 12)
                hour = 0;
        }
        time = QTime(hour, m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
        if (!time.isValid())
            return {};
    }
    return QDateTime(date, time);
}

QString DateText::toDisplay(const QDateTime& value)
{
    return value.isValid() ? value.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QString DateText::toDisplay(const QDate& value)
{
    return value.isValid() ? value.toString(QStringLiteral("MM/dd/yyyy")) : QString();
}

QString DateText::toStorage(const QDateTime& value)
{
    if (!value.isValid())
        return {};
    // Every date a save binds comes here: writing the digits directly is many times faster than Qt's
    // format. Years of other than four digits are left to Qt, so that the text is the same.
    const QDate date = value.date();
    const QTime time = value.time();
    if (date.year() < 1000 || date.year() > 9999)
        return value.toString(StorageFormat);
    char16_t out[19];
    const auto put = [&out](int at, int number, int digits) {
        for (int i = at + digits - 1; i >= at; --i, number /= 10)
            out[i] = char16_t(u'0' + number % 10);
    };
    put(0, date.year(), 4);
    out[4] = u'-';
    put(5, date.month(), 2);
    out[7] = u'-';
    put(8, date.day(), 2);
    out[10] = u' ';
    put(11, time.hour(), 2);
    out[13] = u':';
    put(14, time.minute(), 2);
    out[16] = u':';
    put(17, time.second(), 2);
    return QString(reinterpret_cast<const QChar*>(out), 19);
}

QString DateText::toStorage(const QDate& value)
{
    return toStorage(QDateTime(value, QTime(0, 0)));
}

bool DateText::looksLikeStorage(const QString& text)
{
    // Cheap shape check first: this runs on every text value read from SQLite.
    if (text.size() != 19 || text.at(4) != u'-' || text.at(7) != u'-' || text.at(10) != u' ' ||
        text.at(13) != u':' || text.at(16) != u':')
        return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
        if (!text.at(i).isDigit())
            return false;
    }
    return true;
}

QDateTime DateText::fromStorage(const QString& text)
{
    if (!looksLikeStorage(text))
        return {};
    // Every date read from SQLite comes here: reading the digits directly is many times faster than
    // Qt's format parse. Anything unusual (digits of another script, no such day or time, a local time
    // the clock skips) is left to Qt's parse, so that the result is the same.
    bool ascii = true;
    const auto number = [&text, &ascii](int at, int digits) {
        int value = 0;
        for (int i = at; i < at + digits; ++i) {
            const char16_t c = text.at(i).unicode();
            ascii = ascii && c >= u'0' && c <= u'9';
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (ascii && date.isValid() && time.isValid()) {
        const QDateTime value(date, time);
        if (value.isValid() && value.date() == date && value.time() == time)
            return value;
    }
    return QDateTime::fromString(text, StorageFormat);
}

QDateTime DateText::zeroDate()
{
    // Made once: every save that stores no close date binds it.
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}
