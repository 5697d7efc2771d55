/*
 * Finds files whatever the case of their extension, fits pictures into image boxes with their
 * aspect kept, and loads the company logo. LoadPictureFitted reads the file, then either hands
 * picture and alignment to a box that fits itself or places it by fitPicture's rectangle;
 * LoadCompanyLogo feeds it the first logo companyLogoPath finds.
 */
#include "framework/modPictures.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

QString findFileAnyCase(const QString& dir, const QString& stem, const QString& extension)
{
    const QDir d(dir);
    const QString wanted = stem + extension;
    if (QFileInfo::exists(d.filePath(wanted)))
        return d.filePath(wanted);
    // Exact name first; then any file of the same length that starts with stem in its exact case
    // and ends with extension in any case.
    for (const QString& name : d.entryList(QDir::Files)) {
        if (name.size() == wanted.size() && name.startsWith(stem) &&
            name.endsWith(extension, Qt::CaseInsensitive))
            return d.filePath(name);
    }
    return {};
}

QRect fitPicture(QSize pictureSize, int boxHeight, int boxWidth, int top, int left, int alignment)
{
    const double boxRatio = boxWidth != 0 ? double(boxHeight) / boxWidth : 0.0;
    const double picRatio =
        pictureSize.width() != 0 ? double(pictureSize.height()) / pictureSize.width() : 0.0;
    double height = boxHeight;
    double width = boxWidth;
    // Ratios are height over width: a picture 100 high and 200 wide (0.5) in a box 300 high and
    // 400 wide (0.75) gets width 400 and height 200, and centred it moves down 50. Equal ratios
    // keep the box size.
    if (picRatio > boxRatio) {
        height = boxHeight;
        width = picRatio != 0 ? boxHeight / picRatio : boxWidth;
    } else if (picRatio < boxRatio) {
        width = boxWidth;
        height = boxWidth * picRatio;
    }
    const int h = qRound(height);
    const int w = qRound(width);
    QRect r(left, top, w, h);
    switch (alignment) {
    case 0:
        break;
    case 1:
        r.moveTo(boxWidth - w + left, boxHeight - h + top);
        break;
    case 2:
        // Integer division rounds the centring offset toward zero.
        r.moveTo((boxWidth - w) / 2 + left, (boxHeight - h) / 2 + top);
        break;
    default:
        break;
    }
    return r;
}

bool LoadPictureFitted(const QString& strFile, ImageBox& img, int intAlign, int lngHeight, int lngWidth)
{
    img.visible = false;
    const QPoint origin = img.geometry.topLeft();
    if (strFile.isEmpty()) {
        img.visible = true;
        return false;
    }
    QImageReader reader(strFile);
    QImage picture;
    // A missing file leaves the box hidden after the warning; a file that exists but cannot be
    // read is only logged, and the box is shown unchanged.
    if (!QFileInfo::exists(strFile) || !reader.read(&picture)) {
        if (!QFileInfo::exists(strFile)) {
            gstrMessage = "Image was not found at the specified location.  The file may have been renamed or "
                          "moved.  Please select a new file name.";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
            return false;
        }
        // An unreadable picture: the box stays as it was, shown.
        WriteLog("Picture could not be read: " + strFile + " (" + reader.errorString() + ")");
        img.visible = true;
        return false;
    }
    img.picture = picture;
    if (img.fitsItself) {
        img.alignment = intAlign;
        img.visible = true;
        return true;
    }
    img.stretch = true;
    img.geometry = fitPicture(picture.size(), lngHeight, lngWidth, origin.y(), origin.x(), intAlign);
    if (intAlign < 0 || intAlign > 2)
        img.geometry.moveTo(origin);
    img.visible = true;
    return true;
}

QString companyLogoPath()
{
    // The first extension found wins: a .GIF is taken before a .BMP or .JPG.
    for (const char* ext : {".GIF", ".BMP", ".JPG"}) {
        const QString found = findFileAnyCase(gstrAppPath, "CompanyLogo", QString::fromLatin1(ext));
        if (!found.isEmpty())
            return found;
    }
    return {};
}

void LoadCompanyLogo(ImageBox& img, int intAlign)
{
    const QString logo = companyLogoPath();
    if (!logo.isEmpty())
        LoadPictureFitted(logo, img, intAlign, img.geometry.height(), img.geometry.width());
}
