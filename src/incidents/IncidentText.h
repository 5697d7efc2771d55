#pragma once

#include <QString>

// Texts of the incident window as they are stored.
namespace IncidentText {

// The edit boxes hand back line breaks as a bare LF; the stored forms expect CR LF pairs.
QString controlText(const QString& widgetText);
// A text on one line: each CR LF pair becomes "; "; a lone CR or LF is kept.
QString flattenText(const QString& text);
// A release as typed is a version number: empty, or one to three parts of digits joined by "." (such as
// 2.1.7) whose normal form is major.MM.NNNN. Anything else would be stored extended or cut short.
bool isReleaseText(const QString& text);

} // namespace IncidentText
