/*
 * Converts the incident window's texts between the edit-box form and the stored form: line breaks
 * become CR LF, CR LF pairs become "; " for one-line columns, and a typed release is checked
 * against its normal version form.
 */
#include "incidents/IncidentText.h"

#include "common/CommonUtilities.h"

#include <QRegularExpression>

namespace IncidentText {

QString controlText(const QString& widgetText)
{
    QString out;
    out.reserve(widgetText.size() + widgetText.size() / 16);
    for (qsizetype i = 0; i < widgetText.size(); ++i) {
        const QChar c = widgetText.at(i);
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator) {
            out += "\r\n";
        } else if (c == '\n' && (i == 0 || widgetText.at(i - 1) != '\r')) {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

QString flattenText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Only a full pair is replaced, and its LF is skipped with it.
        if (text.at(i) == '\r' && i + 1 < n && text.at(i + 1) == '\n') {
            out += "; ";
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

bool isReleaseText(const QString& text)
{
    if (text.isEmpty())
        return true;
    // Nine digits at most per part keep every part a whole number when it is formatted.
    static const QRegularExpression typed("^[0-9]{1,9}(\\.[0-9]{1,9}){0,2}$");
    // The typed text must also come out of FormatVersion with a minor of two or more digits and a
    // revision of four or more.
    static const QRegularExpression normal("^[0-9]+\\.[0-9]{2,}\\.[0-9]{4,}$");
    return typed.match(text).hasMatch() && normal.match(FormatVersion(text)).hasMatch();
}

} // namespace IncidentText
