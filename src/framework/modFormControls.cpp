/*
 * Widget-free helpers of the window chrome: fixed window sizes per code, the record position text
 * with comma grouping, the status-bar panel widths and the menu-unavailable notice.
 */
#include "framework/modFormControls.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"

namespace {
// "#,##0;-#,##0" whatever the system locale says.
QString groupedNumber(long n)
{
    // Negating in qlonglong keeps the smallest long from overflowing; commas go in every three
    // digits from the right, 1234567 giving 1,234,567.
    QString digits = QString::number(n < 0 ? -static_cast<qlonglong>(n) : static_cast<qlonglong>(n));
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return n < 0 ? "-" + digits : digits;
}
} // namespace

QSize FormChrome::sizeForCode(int sizeCode)
{
    switch (sizeCode) {
    case 1:
        return {9630, 7260};
    case 2:
        return {12030, 9060};
    case 3:
        return {15390, 11580};
    default:
        return {};
    }
}

QString FormChrome::recordPositionText(long position, long count)
{
    if (count < 1)
        return QStringLiteral("Dataset is Empty");
    return "Record " + groupedNumber(position) + " of " + groupedNumber(count);
}

QList<int> FormChrome::statusPanelWidths(int windowWidthTwips)
{
    // The four fixed panels add up to 2980 twips; a 9630-twip window leaves 6240 for the text
    // panel.
    return {windowWidthTwips - 3390, 530, 570, 1000, 880};
}

void MenuNotAvailable()
{
    services().feedback->beep();
    msgService().msgBox("This menu selection is not currently available", Mb::OKOnly | Mb::Information,
                        gstrMsgTitle);
}
