#pragma once

#include "reports/ReportDocument.h"

#include <QDateTime>
#include <QFont>
#include <QGlyphRun>
#include <QStringList>
#include <QVariant>

// Text on report pages. Text is measured once, at one reference resolution (1 unit = 1 twip), so that
// the preview, the printer, the PDF and the text export break lines and pages alike.
namespace ReportText {
// The font to draw with, sized in twips (a point is 20 twips).
QFont qfont(const ReportFont& font);
double width(const ReportFont& font, const QString& text);
// The face text is set in: font, or font upright when the italic face and the faces the system falls back
// to in italic have no glyph for a character of it (Arabic has no italic face here), so that the text
// reaches a face that has the script as upright text does.
ReportFont faceFor(const ReportFont& font, const QString& text);
// True when text certainly fits width without measuring it (it has so few characters that even the
// face's widest would fit); false says nothing.
bool surelyFits(const ReportFont& font, const QString& text, double width);
// A one-line text as glyphs placed by its measured advances, for drawing without shaping it again;
// false when the text holds other than plain Latin-1 characters (it is then drawn as text). The run
// points into storage reused by the next call.
bool glyphRun(const ReportFont& font, const QString& text, QGlyphRun& run);
double lineHeight(const ReportFont& font);
double ascent(const ReportFont& font);
// Places a text item's start within its box by its alignment; width is the text's, when known.
void align(ReportItem& item, double width = -1);
// Breaks text into lines no wider than width: at line breaks, then between words; a word wider than
// the line is broken between letters.
QStringList wrap(const ReportFont& font, const QString& text, double width);

// A value as a field prints it: Null (and the zero date) as nothing, "mm/dd/yyyy" as MM/DD/YYYY,
// "#,##0" as a whole number with thousands separated by ","; dates without a format as MM/DD/YYYY.
QString formatValue(const QVariant& value, const QString& format);
// A date column's value as a date and time: dates, date-times and their text; invalid otherwise.
QDateTime dateValue(const QVariant& value);
// Whole numbers with "," between thousands ("1,234"), in the C locale.
QString groupedNumber(qlonglong n);
} // namespace ReportText
