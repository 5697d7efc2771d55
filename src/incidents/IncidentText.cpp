#include "incidents/IncidentText.h"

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
        if (text.at(i) == '\r' && i + 1 < n && text.at(i + 1) == '\n') {
            out += "; ";
            ++i;
        } else {
            out += text.at(i);
        }
    }
    return out;
}

} // namespace IncidentText
