#pragma once

#include <QList>
#include <QSize>
#include <QString>

// Decisions of the window chrome that need no widgets: sizes, status texts, the status-bar layout.
namespace FormChrome {

constexpr int TwipsPerPixel = 15;
inline int twipsToPixels(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}
inline int pixelsToTwips(int pixels)
{
    return pixels * TwipsPerPixel;
}

// Size codes of SetupForm in twips; an invalid size for code 0 (the design size stays).
QSize sizeForCode(int sizeCode);

// "Record 5 of 1,234", or "Dataset is Empty" below one record.
QString recordPositionText(long position, long count);

// Panel widths in twips for a window width in twips: text, Num Lock, Caps Lock, date, time.
QList<int> statusPanelWidths(int windowWidthTwips);

constexpr int StatusBarHeightTwips = 375;
constexpr int StatusPauseMs = 150;

} // namespace FormChrome

// "This menu selection is not currently available" (information box, beep first).
void MenuNotAvailable();
