#include "reports/ReportText.h"

#include "common/DateText.h"

#include <QFontMetricsF>
#include <QHash>
#include <cmath>
#include <unordered_map>

namespace {

QString familyFor(const QString& family)
{
    if (family.compare("Arial Narrow", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans Narrow");
    if (family.compare("Times New Roman", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Serif");
    if (family.compare("Arial", Qt::CaseInsensitive) == 0)
        return QStringLiteral("Liberation Sans");
    return family;
}

QString fontKey(const ReportFont& f)
{
    return QString("%1|%2|%3|%4").arg(f.family).arg(f.points).arg(f.bold).arg(f.italic);
}

// The metrics of each face and size, made once per process.
const QFontMetricsF& metrics(const ReportFont& font)
{
    static std::unordered_map<QString, QFontMetricsF> cache;
    const QString key = fontKey(font);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.try_emplace(key, ReportText::qfont(font)).first;
    return it->second;
}

} // namespace

QDateTime ReportText::dateValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QDate)
        return QDateTime(value.toDate(), QTime(0, 0));
    if (value.typeId() == QMetaType::QString)
        return DateText::parse(value.toString());
    return {};
}

QFont ReportText::qfont(const ReportFont& font)
{
    QFont f(familyFor(font.family));
    f.setPixelSize(std::max(1, int(std::lround(font.points * 20))));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

double ReportText::width(const ReportFont& font, const QString& text)
{
    return metrics(font).horizontalAdvance(text);
}

double ReportText::lineHeight(const ReportFont& font)
{
    return metrics(font).lineSpacing();
}

double ReportText::ascent(const ReportFont& font)
{
    return metrics(font).ascent();
}

QStringList ReportText::wrap(const ReportFont& font, const QString& text, double width)
{
    const QFontMetricsF& fm = metrics(font);
    QStringList lines;
    QString normalised = text;
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    for (const QString& paragraph : normalised.split('\n')) {
        QString line;
        const QStringList words = paragraph.split(' ');
        for (int w = 0; w < words.size(); ++w) {
            const QString candidate = w == 0 ? words[w] : line + ' ' + words[w];
            // Blanks never start a line of their own.
            if (words[w].isEmpty() || fm.horizontalAdvance(candidate) <= width) {
                line = candidate;
                continue;
            }
            if (w > 0)
                lines << line;
            // A word wider than the line goes letter by letter.
            QString word = words[w];
            line.clear();
            while (!word.isEmpty() && fm.horizontalAdvance(word) > width) {
                int n = 1;
                while (n < word.size() && fm.horizontalAdvance(word.left(n + 1)) <= width)
                    ++n;
                lines << word.left(n);
                word = word.mid(n);
            }
            line = word;
        }
        lines << line;
    }
    return lines;
}

QString ReportText::groupedNumber(qlonglong n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return n < 0 ? "-" + digits : digits;
}

QString ReportText::formatValue(const QVariant& value, const QString& format)
{
    if (!value.isValid() || value.isNull())
        return {};
    const QString f = format.toLower();
    const bool isDateType = value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate;
    if (f == "mm/dd/yyyy" || (f.isEmpty() && isDateType)) {
        const QDateTime d = dateValue(value);
        if (!d.isValid())
            return f.isEmpty() ? value.toString() : QString();
        return DateText::isZero(d) ? QString() : DateText::toDisplay(d);
    }
    if (f == "#,##0") {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? groupedNumber(qlonglong(std::llround(v))) : value.toString();
    }
    return value.toString();
}
