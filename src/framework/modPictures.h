#pragma once

#include <QImage>
#include <QRect>
#include <QString>

// An image box as the picture loader sees it: a window's picture label or a report's logo image.
// Positions and sizes are in the box's own units (twips on reports, pixels on windows).
struct ImageBox
{
    QImage picture;
    QRect geometry;
    bool visible = true;
    bool stretch = false;
    // A box that keeps the picture's proportions itself (the reports' image): then only the picture and
    // its alignment are set.
    bool fitsItself = false;
    int alignment = 0;
};

// Where a picture of pictureSize goes inside a box of boxHeight x boxWidth at (top, left), by
// alignment 0 top left, 1 bottom right, 2 centred (others keep the position).
QRect fitPicture(QSize pictureSize, int boxHeight, int boxWidth, int top, int left, int alignment);

// Loads strFile into img so that it fits the box lngHeight x lngWidth with its aspect kept. A missing
// file shows the program's warning and leaves the image hidden; false then.
bool LoadPictureFitted(const QString& strFile, ImageBox& img, int intAlign, int lngHeight, int lngWidth);

// "CompanyLogo" .GIF, .BMP or .JPG from the program directory (any letter case of the extension);
// "" when there is none.
QString companyLogoPath();
// Loads the company logo into img, fitted to its own size; without a logo img stays as it is.
void LoadCompanyLogo(ImageBox& img, int intAlign);

// The file in dir named stem + extension, the extension's letter case not counting; "" when missing.
QString findFileAnyCase(const QString& dir, const QString& stem, const QString& extension);
