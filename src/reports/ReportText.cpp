#include "reports/ReportText.h"

#include "common/DateText.h"

#include <QFontMetricsF>
#include <QHash>
#include <QHashFunctions>
#include <QRawFont>
#include <QTextLayout>
#include <array>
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

QFont makeQFont(const ReportFont& font)
{
    QFont f(familyFor(font.family));
    f.setPixelSize(std::max(1, int(std::lround(font.points * 20))));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(false);
    return f;
}

struct FontHash
{
    size_t operator()(const ReportFont& f) const
    {
        return qHashMulti(0, f.family, f.points, f.bold, f.italic);
    }
};

// The metrics of each face and size, made once per process and looked up by the font itself, with the
// widths of short texts already measured (dates, names, codes repeat from row to row).
struct FontMeasures
{
    explicit FontMeasures(const QFont& f) : fm(f), widest(fm.maxWidth()), drawn(f) { advances.fill(-1); }
    QFontMetricsF fm;
    double widest; // no character of the face is wider
    QHash<QString, double> widths;
    // The advances of the printable Latin-1 characters, measured on first use. Without kerning these
    // characters are drawn from the face itself, one glyph each, so a text of them is as wide as the sum
    // of its characters' advances (exactly: the advances are whole 64ths).
    std::array<double, 256> advances;

    static bool isPlain(char16_t c)
    {
        return (c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff && c != 0xad);
    }
    // The width of text from the table; false when a character is not a plain one.
    bool sum(QStringView text, double& w)
    {
        double total = 0;
        for (const QChar ch : text) {
            const char16_t c = ch.unicode();
            if (!isPlain(c))
                return false;
            double& a = advances[c];
            if (a < 0)
                a = fm.horizontalAdvance(ch);
            total += a;
        }
        w = total;
        return true;
    }
    // Glyphs of the plain characters in the face as drawn, found on first use (0: none).
    QFont drawn;
    QRawFont raw;
    std::array<quint32, 256> glyphs{};
    bool rawMade = false;
    quint32 glyph(char16_t c)
    {
        if (!rawMade) {
            raw = QRawFont::fromFont(drawn);
            rawMade = true;
        }
        quint32& g = glyphs[c];
        if (g == 0 && raw.isValid()) {
            const QList<quint32> found = raw.glyphIndexesForString(QString(QChar(c)));
            g = found.size() == 1 ? found.front() : 0;
        }
        return g;
    }

    double advance(QStringView text)
    {
        double w = 0;
        return sum(text, w) ? w : fm.horizontalAdvance(text.toString());
    }
};

FontMeasures& measures(const ReportFont& font)
{
    static std::unordered_map<ReportFont, FontMeasures, FontHash> cache;
    auto it = cache.find(font);
    if (it == cache.end())
        it = cache.try_emplace(font, ReportText::qfont(font)).first;
    return it->second;
}

const QFontMetricsF& metrics(const ReportFont& font)
{
    return measures(font).fm;
}

// Breaks one paragraph (no line breaks) into lines no wider than width. Words are measured one at a
// time and their widths added up, so a long paragraph is not measured again from its start per word.
void wrapParagraph(const ReportFont& font, const QString& paragraph, double width, QStringList& lines)
{
    FontMeasures& fm = measures(font);
    if (fm.advance(paragraph) <= width) {
        lines << paragraph;
        return;
    }
    const double space = fm.advance(u" ");
    QString line;
    double lineWidth = 0;
    bool started = false;
    qsizetype pos = 0;
    while (pos <= paragraph.size()) {
        qsizetype end = paragraph.indexOf(QLatin1Char(' '), pos);
        if (end < 0)
            end = paragraph.size();
        QString word = paragraph.mid(pos, end - pos);
        pos = end + 1;
        if (!started) {
            started = true;
        } else if (word.isEmpty()) {
            // Blanks never start a line of their own.
            line += QLatin1Char(' ');
            lineWidth += space;
            continue;
        } else {
            const double w = ReportText::width(font, word);
            // Near the edge the sum of the parts is not trusted: the line is measured as drawn.
            const double sum = lineWidth + space + w;
            const bool near = std::abs(sum - width) < space;
            if (near ? fm.advance(QString(line + QLatin1Char(' ') + word)) <= width : sum <= width) {
                line += QLatin1Char(' ') + word;
                lineWidth += space + w;
                continue;
            }
            lines << line;
        }
        // The word starts a line; a word wider than the line breaks after its last slash or hyphen
        // that fits, else letter by letter.
        double w = ReportText::width(font, word);
        while (!word.isEmpty() && w > width) {
            int n = 1;
            while (n < word.size() && fm.advance(QStringView(word).left(n + 1)) <= width)
                ++n;
            for (int k = n; k > 1; --k)
                if (word[k - 1] == QLatin1Char('/') || word[k - 1] == QLatin1Char('-')) {
                    n = k;
                    break;
                }
            lines << word.left(n);
            word = word.mid(n);
            w = fm.advance(word);
        }
        line = word;
        lineWidth = w;
    }
    lines << line;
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

ReportFont ReportText::faceFor(const ReportFont& font, const QString& text)
{
    if (!font.italic)
        return font;
    bool plain = true;
    for (const QChar ch : text)
        plain = plain && FontMeasures::isPlain(ch.unicode());
    if (plain)
        return font; // the faces' own characters
    // What the system draws the text with, fallbacks included; glyph 0 is an empty box.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QTextLayout layout(line, qfont(font));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns())
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) {
                ReportFont upright = font;
                upright.italic = false;
                return upright;
            }
    return font;
}

QFont ReportText::qfont(const ReportFont& font)
{
    // Made once per face: drawing switches faces often, and a font found again is a copy.
    static std::unordered_map<ReportFont, QFont, FontHash> made;
    const auto it = made.find(font);
    if (it != made.end())
        return it->second;
    return made.emplace(font, makeQFont(font)).first->second;
}

double ReportText::width(const ReportFont& font, const QString& text)
{
    FontMeasures& m = measures(font);
    if (double w = 0; m.sum(text, w))
        return w;
    if (text.size() > 40)
        return m.fm.horizontalAdvance(text);
    const auto known = m.widths.constFind(text);
    if (known != m.widths.constEnd())
        return *known;
    // Bounded: a report of unique texts does not grow it past this.
    if (m.widths.size() >= 20000)
        m.widths.clear();
    const double w = m.fm.horizontalAdvance(text);
    m.widths.insert(text, w);
    return w;
}

bool ReportText::surelyFits(const ReportFont& font, const QString& text, double width)
{
    const FontMeasures& m = measures(font);
    if (text.size() * m.widest > width)
        return false;
    // Characters the face may not hold are drawn from another face, of other widths.
    for (const QChar c : text)
        if (c.unicode() >= 0x0250 || c.unicode() < 0x20)
            return false;
    return true;
}

bool ReportText::glyphRun(const ReportFont& font, const QString& text, QGlyphRun& run)
{
    static std::vector<quint32> indexes;
    static std::vector<QPointF> positions;
    FontMeasures& m = measures(font);
    indexes.clear();
    positions.clear();
    double x = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (!FontMeasures::isPlain(c))
            return false;
        const quint32 g = m.glyph(c);
        if (g == 0)
            return false;
        double& a = m.advances[c];
        if (a < 0)
            a = m.fm.horizontalAdvance(ch);
        indexes.push_back(g);
        positions.emplace_back(x, 0);
        x += a;
    }
    run.setRawFont(m.raw);
    run.setRawData(indexes.data(), positions.data(), int(indexes.size()));
    return true;
}

double ReportText::lineHeight(const ReportFont& font)
{
    return metrics(font).lineSpacing();
}

double ReportText::ascent(const ReportFont& font)
{
    return metrics(font).ascent();
}

void ReportText::align(ReportItem& item, double w)
{
    if (item.align == ReportAlign::Left) {
        item.x = item.rect.left();
        return;
    }
    if (w < 0)
        w = width(item.font, item.text);
    item.x = item.align == ReportAlign::Right ? item.rect.right() - w
                                              : item.rect.left() + (item.rect.width() - w) / 2;
}

QStringList ReportText::wrap(const ReportFont& font, const QString& text, double width)
{
    QStringList lines;
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))) {
        wrapParagraph(font, text, width, lines);
        return lines;
    }
    QString normalised = text;
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    for (const QString& paragraph : normalised.split('\n'))
        wrapParagraph(font, paragraph, width, lines);
    return lines;
}

// MM/DD/YYYY without a format parse per value; years outside 0 to 9999 as DateText writes them.
static QString displayDate(const QDate& day)
{
    const int y = day.year();
    if (y < 0 || y > 9999)
        return DateText::toDisplay(day);
    const int m = day.month(), d = day.day();
    const QChar text[10] = {QChar('0' + m / 10),   QChar('0' + m % 10),       QChar('/'),
                            QChar('0' + d / 10),   QChar('0' + d % 10),       QChar('/'),
                            QChar('0' + y / 1000), QChar('0' + y / 100 % 10), QChar('0' + y / 10 % 10),
                            QChar('0' + y % 10)};
    return QString(text, 10);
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
    // Formats are named whatever their case; compared in place, as every value of a field is formatted.
    const bool none = format.isEmpty();
    const bool isDateType = value.typeId() == QMetaType::QDateTime || value.typeId() == QMetaType::QDate;
    if ((none && isDateType) || format.compare(QLatin1StringView("mm/dd/yyyy"), Qt::CaseInsensitive) == 0) {
        const QDateTime d = dateValue(value);
        if (!d.isValid())
            return none ? value.toString() : QString();
        const QDate day = d.date();
        if (day == QDate(1899, 12, 30) && d.time() == QTime(0, 0))
            return {}; // the zero date
        return displayDate(day);
    }
    if (format == QLatin1StringView("#,##0")) {
        bool ok = false;
        const double v = value.toDouble(&ok);
        return ok ? groupedNumber(qlonglong(std::llround(v))) : value.toString();
    }
    return value.toString();
}
