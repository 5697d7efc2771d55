/*
 * Builds the text of an incident's history log. It makes the entries for a save, the change
 * summary, the row height and count label, a shortened list preview, and a wrapped text for the
 * viewer.
 */
#include "incidents/IncidentHistory.h"

#include "incidents/IncidentText.h"

namespace IncidentHistory {

QStringList entries(bool isNew, bool statusChanged, const QString& statusText, const QString& comment)
{
    QStringList out;
    // A new incident records only kNewIncident, even when its status changed too.
    if (isNew)
        out << kNewIncident;
    else if (statusChanged)
        out << "STATUS Change: " + statusText;
    if (!comment.trimmed().isEmpty())
        out << IncidentText::flattenText(comment) + " - Comment Added";
    return out;
}

QString changeSummary(const QString& statusText, const QString& lastEntry)
{
    return "Current Status: " + statusText + "\r\n\r\n" + lastEntry;
}

int rowHeightTwips(const QString& notes)
{
    // Each started block of 100 characters adds 220 twips. For example, 250 characters give
    // (2+1)*220 = 660.
    return static_cast<int>(notes.size() / 100 + 1) * 220;
}

QString countLabel(int count)
{
    return "Total Number of History Logs: " + QString::number(count);
}

QString listPreview(const QString& notes)
{
    if (notes.size() <= kListPreviewChars)
        return notes;
    qsizetype cut = kListPreviewChars;
    // The cut moves back one character so it never splits a surrogate pair, and an ellipsis is
    // appended.
    if (notes.at(cut - 1).isHighSurrogate())
        --cut;
    return notes.left(cut) + QChar(0x2026);
}

// Lines longer than lineChars break after the last blank in the line's first lineChars characters,
// provided that blank lies past the half. Otherwise the break is a hard cut at the width. For
// example, lineChars 10 and "abcdefg hijkl" give "abcdefg " and then "hijkl". lineChars must be
// above 0.
QString viewerText(const QString& notes, int lineChars)
{
    QString out;
    out.reserve(notes.size() + notes.size() / lineChars + 1);
    qsizetype lineStart = 0;
    qsizetype i = 0;
    while (i < notes.size()) {
        const qsizetype newline = notes.indexOf(u'\n', i);
        const qsizetype lineEnd = newline < 0 ? notes.size() : newline;
        if (lineEnd - lineStart <= lineChars) {
            out += QStringView(notes).mid(i, lineEnd - i + (newline < 0 ? 0 : 1));
            i = lineStart = lineEnd + 1;
            continue;
        }
        qsizetype cut = lineStart + lineChars;
        // Only the line's own last characters are searched: a note without blanks stays linear.
        const qsizetype blank = QStringView(notes).mid(lineStart, lineChars).lastIndexOf(u' ');
        if (blank > lineChars / 2)
            cut = lineStart + blank + 1;
        else if (notes.at(cut - 1).isHighSurrogate())
            --cut;
        out += QStringView(notes).mid(i, cut - i);
        out += u'\n';
        i = lineStart = cut;
    }
    return out;
}

} // namespace IncidentHistory
