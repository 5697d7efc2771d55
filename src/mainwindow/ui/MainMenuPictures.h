#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own pictures, drawn at run time: the 24 toolbar pictures of the main window's imgPicture
// array, the pictures of its command buttons and the program icon.
namespace MainMenuPictures {

constexpr int Size = 32;
constexpr int Count = 24;

// 0 new, 1 open, 2 save, 3 delete, 4 print, 5 preview, 6 first, 7 prior, 8 next, 9 last, 10 search,
// 11 find next, 12 return, 13 exit, 14 help, 15 cancel, 16 spelling, 17 cut, 18 copy, 19 paste,
// 20 calendar, 21 modify, 22 PDF file, 23 text file. An index outside 0-23 gives a null pixmap.
QPixmap toolbarPicture(int index);

// The picture of a main-window command button by its name (cmdUsers, cmdProducts ...).
QPixmap buttonPicture(const QString& buttonName);

QIcon programIcon();

} // namespace MainMenuPictures
