/*
 * Draws the main window's pictures in code instead of loading image files. Each picture goes
 * through paint, which draws with antialiasing onto a fresh transparent pixmap of
 * MainMenuPictures::Size, laid out on a 32-unit grid. toolbarPicture picks one of the toolbar
 * drawings by index; buttonPicture picks a command button's drawing by the part of its object name
 * before the first underscore; programIcon draws the window icon. Shared helpers draw a page with
 * a folded corner, text lines, triangles, a magnifier, a pencil and a person, all in one fixed
 * palette.
 */
#include "mainwindow/ui/MainMenuPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace {

// One fixed palette is shared by every drawing; kInk is the outline colour of most shapes.
const QColor kInk(40, 40, 60);
const QColor kPaper(255, 255, 255);
const QColor kBlue(40, 90, 180);
const QColor kGreen(40, 150, 70);
const QColor kRed(200, 40, 40);
const QColor kYellow(240, 200, 60);
const QColor kGrey(150, 150, 160);

QPixmap blank()
{
    QPixmap pm(MainMenuPictures::Size, MainMenuPictures::Size);
    // A transparent fill lets only the drawn shapes show over the button's background.
    pm.fill(Qt::transparent);
    return pm;
}

// Draws a sheet with its top-right corner cut off by fold units, then the two fold lines. With r =
// (7,3,18,25), r.right() is 25 and the cut runs from (19,3) to (25,9).
void page(QPainter& p, const QRectF& r, const QColor& fill = kPaper)
{
    QPainterPath path;
    const qreal fold = 6;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.setPen(QPen(kInk, 1.2));
    p.setBrush(fill);
    p.drawPath(path);
    p.drawLine(QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold));
    p.drawLine(QPointF(r.right() - fold, r.top() + fold), QPointF(r.right(), r.top() + fold));
}

void textLines(QPainter& p, const QRectF& r, int lines)
{
    p.setPen(QPen(kGrey, 1.5));
    for (int i = 0; i < lines; ++i) {
        // Lines start 8 units below the top and are 4 apart, and drawing stops at any line within
        // 3 units of the bottom. On QRectF(4,3,18,25), a request for 5 lines draws them at 11, 15,
        // 19 and 23; 27 passes the limit of 25.
        const qreal y = r.top() + 8 + i * 4;
        if (y > r.bottom() - 3)
            break;
        p.drawLine(QPointF(r.left() + 3, y), QPointF(r.right() - 4, y));
    }
}

void triangle(QPainter& p, qreal x, qreal cy, qreal w, bool right, const QColor& c)
{
    QPolygonF t;
    // The triangle is w wide and 2w tall around cy. right puts its base at x and its point at x +
    // w; otherwise the point sits at x and the base at x + w.
    if (right)
        t << QPointF(x, cy - w) << QPointF(x + w, cy) << QPointF(x, cy + w);
    else
        t << QPointF(x + w, cy - w) << QPointF(x, cy) << QPointF(x + w, cy + w);
    p.setPen(QPen(kInk, 1));
    p.setBrush(c);
    p.drawPolygon(t);
}

void magnifier(QPainter& p, const QPointF& c, qreal r)
{
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    // The handle is drawn before the lens, so the filled lens covers the handle's inner end.
    p.drawLine(c + QPointF(r * 0.7, r * 0.7), c + QPointF(r * 1.7, r * 1.7));
    p.setPen(QPen(kInk, 2));
    p.setBrush(QColor(200, 230, 255));
    p.drawEllipse(c, r, r);
}

void pencil(QPainter& p)
{
    p.save();
    // The pencil is drawn on a painter turned 45 degrees anticlockwise about the centre (16,16);
    // save and restore keep that transform out of later drawing.
    p.translate(16, 16);
    p.rotate(-45);
    p.setPen(QPen(kInk, 1));
    p.setBrush(kYellow);
    p.drawRect(QRectF(-10, -3.5, 18, 7));
    p.setBrush(QColor(240, 150, 150));
    p.drawRect(QRectF(8, -3.5, 4, 7));
    QPolygonF tip;
    tip << QPointF(-10, -3.5) << QPointF(-15, 0) << QPointF(-10, 3.5);
    p.setBrush(QColor(235, 210, 170));
    p.drawPolygon(tip);
    p.restore();
}

void person(QPainter& p, const QPointF& at, const QColor& c)
{
    p.setPen(QPen(kInk, 1));
    p.setBrush(c);
    p.drawEllipse(at + QPointF(0, -6), 4.5, 4.5);
    // The shoulders are the top half of a 16-wide ellipse: a chord from 0 to 180 degrees (Qt
    // counts in 1/16 degree) keeps the upper half, and the head sits 6 units above at.
    p.drawChord(QRectF(at.x() - 8, at.y() - 1, 16, 16), 0, 180 * 16);
}

void curvedArrow(QPainter& p)
{
    p.setPen(QPen(kBlue, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The arc starts at the top (90 degrees) and its negative span sweeps 200 degrees clockwise;
    // the head is a left-pointing triangle at the arc's starting height, y = 8.
    p.drawArc(QRectF(7, 8, 20, 18), 90 * 16, -200 * 16);
    triangle(p, 4, 8, 6, false, kBlue);
}

void drawToolbar(QPainter& p, int index)
{
    // doc is the page rectangle shared by the new, PDF and text pictures.
    const QRectF doc(7, 3, 18, 25);
    // Each case draws the toolbar picture named in its label; any other index leaves the pixmap
    // blank.
    switch (index) {
    case 0: // new
        page(p, doc);
        p.setPen(QPen(kYellow.darker(120), 2));
        p.drawLine(QPointF(22, 20), QPointF(30, 28));
        p.drawLine(QPointF(30, 20), QPointF(22, 28));
        p.drawLine(QPointF(26, 19), QPointF(26, 29));
        break;
    // The braces give the case's local polygon its own scope so the switch can jump past it.
    case 1: { // open
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kYellow.darker(110));
        p.drawRect(QRectF(3, 9, 24, 18));
        QPolygonF flap;
        flap << QPointF(3, 27) << QPointF(9, 14) << QPointF(30, 14) << QPointF(27, 27);
        p.setBrush(kYellow);
        p.drawPolygon(flap);
        break;
    }
    case 2: // save
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(9, 5, 14, 9));
        p.setBrush(kGrey);
        p.drawRect(QRectF(10, 19, 12, 8));
        break;
    case 3: // delete
        p.setPen(QPen(kRed, 4.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7, 7), QPointF(25, 25));
        p.drawLine(QPointF(25, 7), QPointF(7, 25));
        break;
    case 4: // print
        page(p, QRectF(9, 3, 14, 12));
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kGrey);
        p.drawRoundedRect(QRectF(3, 13, 26, 11), 2, 2);
        p.setBrush(kPaper);
        p.drawRect(QRectF(8, 21, 16, 8));
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(25, 17), 1.5, 1.5);
        break;
    case 5: // preview
        page(p, QRectF(4, 3, 18, 25));
        textLines(p, QRectF(4, 3, 18, 25), 5);
        magnifier(p, QPointF(19, 17), 6);
        break;
    case 6: // first
        // The bar spans x 7 to 10, and the two triangles point to x 11 and 18, so they touch the
        // bar and overlap each other.
        p.fillRect(QRectF(7, 8, 3, 16), kBlue);
        triangle(p, 11, 16, 8, false, kBlue);
        triangle(p, 18, 16, 8, false, kBlue);
        break;
    case 7: // prior
        triangle(p, 9, 16, 10, false, kBlue);
        break;
    case 8: // next
        triangle(p, 12, 16, 10, true, kBlue);
        break;
    case 9: // last
        triangle(p, 6, 16, 8, true, kBlue);
        triangle(p, 13, 16, 8, true, kBlue);
        p.fillRect(QRectF(22, 8, 3, 16), kBlue);
        break;
    case 10: // search
        magnifier(p, QPointF(13, 13), 8);
        break;
    case 11: // find next
        magnifier(p, QPointF(11, 11), 7);
        triangle(p, 20, 25, 5, true, kGreen);
        break;
    case 12: // return
        curvedArrow(p);
        break;
    case 13: // exit
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(150, 100, 60));
        p.drawRect(QRectF(8, 3, 16, 26));
        p.setBrush(kYellow);
        p.drawEllipse(QPointF(20, 17), 1.5, 1.5);
        triangle(p, 24, 16, 5, true, kRed);
        break;
    case 14: { // help
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kBlue);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        QFont f = p.font();
        f.setPixelSize(20);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kPaper);
        p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, "?");
        break;
    }
    case 15: // cancel
        p.setPen(QPen(kRed, 3.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 11, 11);
        // The slash ends 7.5 units from the centre on both axes, about 10.6 along the diagonal, so
        // it stays inside the radius-11 ring.
        p.drawLine(QPointF(8.5, 23.5), QPointF(23.5, 8.5));
        break;
    case 16: { // spelling
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kInk);
        p.drawText(QRectF(0, 2, 32, 14), Qt::AlignCenter, "ABC");
        p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 22), QPointF(13, 27));
        p.drawLine(QPointF(13, 27), QPointF(25, 16));
        break;
    }
    case 17: // cut
        p.setPen(QPen(kInk, 2));
        p.drawLine(QPointF(10, 4), QPointF(20, 20));
        p.drawLine(QPointF(22, 4), QPointF(12, 20));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kRed, 2));
        p.drawEllipse(QPointF(10, 24), 4, 4);
        p.drawEllipse(QPointF(22, 24), 4, 4);
        break;
    case 18: // copy
        page(p, QRectF(4, 3, 16, 20));
        page(p, QRectF(12, 9, 16, 20));
        textLines(p, QRectF(12, 9, 16, 20), 3);
        break;
    case 19: // paste
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(170, 120, 70));
        p.drawRoundedRect(QRectF(5, 5, 20, 24), 2, 2);
        p.setBrush(kGrey);
        p.drawRect(QRectF(10, 3, 10, 5));
        page(p, QRectF(14, 12, 15, 18));
        break;
    case 20: // calendar
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kPaper);
        p.drawRect(QRectF(4, 6, 24, 22));
        // The red header is inset by 0.6, half the 1.2 pen, so it stays inside the outline.
        p.fillRect(QRectF(4.6, 6.6, 22.8, 6), kRed);
        p.setPen(QPen(kGrey, 1));
        // A 3 by 4 grid of day boxes, with columns at x 7, 12, 17 and 22 and rows at y 15, 19 and
        // 23.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                p.drawRect(QRectF(7 + c * 5, 15 + r * 4, 3, 2));
        break;
    case 21: // modify
        page(p, QRectF(4, 3, 18, 25));
        textLines(p, QRectF(4, 3, 18, 25), 5);
        // The pencil is drawn last so it lies on top of the page and its lines.
        pencil(p);
        break;
    case 22: { // PDF file
        page(p, doc);
        // The red band spans x 3 to 25, reaching 4 units past the page's left edge.
        p.fillRect(QRectF(3, 16, 22, 9), kRed);
        QFont f = p.font();
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kPaper);
        p.drawText(QRectF(3, 16, 22, 9), Qt::AlignCenter, "PDF");
        break;
    }
    case 23: { // text file
        page(p, doc);
        textLines(p, doc, 4);
        QFont f = p.font();
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kBlue);
        p.drawText(QRectF(7, 19, 18, 9), Qt::AlignCenter, "TXT");
        break;
    }
    default:
        break;
    }
}

void drawButton(QPainter& p, const QString& name)
{
    // Only the part before the first '_' picks the drawing, so cmdProducts_0 and cmdProducts_1
    // share one picture; a name without '_' is used whole, and a name that matches no branch draws
    // nothing.
    const QString base = name.section('_', 0, 0);
    if (base == "cmdMarvolan") {
        page(p, QRectF(5, 3, 20, 26), QColor(255, 250, 220));
        textLines(p, QRectF(5, 3, 20, 26), 5);
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(24, 23), 6, 6);
        p.setPen(QPen(kPaper, 2));
        p.drawLine(QPointF(24, 19.5), QPointF(24, 23.5));
        p.drawPoint(QPointF(24, 26));
    } else if (base == "cmdPassword") {
        person(p, QPointF(12, 14), kBlue);
        p.setPen(QPen(kYellow.darker(130), 2.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(22, 22), 4, 4);
        p.drawLine(QPointF(25, 25), QPointF(30, 30));
    } else if (base == "cmdReports") {
        // Reports and Exit reuse the toolbar's print (4) and exit (13) drawings.
        drawToolbar(p, 4);
    } else if (base == "cmdExit") {
        drawToolbar(p, 13);
    } else if (base == "cmdUsers") {
        person(p, QPointF(11, 14), kGreen);
        person(p, QPointF(21, 16), kBlue);
    } else if (base == "cmdStatus") {
        p.setPen(QPen(kInk, 1));
        p.setBrush(kRed);
        p.drawEllipse(QPointF(16, 7), 4, 4);
        p.setBrush(kYellow);
        p.drawEllipse(QPointF(16, 16), 4, 4);
        p.setBrush(kGreen);
        p.drawEllipse(QPointF(16, 25), 4, 4);
    } else if (base == "cmdDepartment") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kGrey.lighter(120));
        p.drawRect(QRectF(6, 4, 20, 25));
        p.setBrush(kBlue.lighter(150));
        // Four rows of three windows, 5.5 apart across and 5 apart down.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(9 + c * 5.5, 7 + r * 5, 3, 3));
    } else if (base == "cmdRequests") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kPaper);
        p.drawRoundedRect(QRectF(3, 5, 26, 17), 4, 4);
        QPolygonF tail;
        tail << QPointF(9, 21) << QPointF(7, 28) << QPointF(15, 21);
        p.drawPolygon(tail);
        p.setPen(QPen(kBlue, 2));
        // drawText uses only the pen's colour, so the 2-unit width has no effect here.
        p.drawText(QRectF(3, 5, 26, 17), Qt::AlignCenter, "?");
    } else if (base == "cmdCloseCodes") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kPaper);
        p.drawRect(QRectF(5, 5, 22, 22));
        p.setPen(QPen(kGreen, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(9, 16), QPointF(14, 22));
        p.drawLine(QPointF(14, 22), QPointF(24, 9));
    } else if (base == "cmdEmployees") {
        person(p, QPointF(16, 12), kYellow.darker(110));
        p.setPen(QPen(kInk, 1));
        p.setBrush(kGrey);
        p.drawRoundedRect(QRectF(6, 24, 20, 6), 2, 2);
    } else if (base == "cmdSpecial") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kRed.lighter(130));
        p.drawRoundedRect(QRectF(4, 8, 24, 18), 5, 5);
        p.setBrush(kInk);
        p.drawRect(QRectF(9, 4, 14, 6));
        p.setBrush(kPaper);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                p.drawRect(QRectF(9 + c * 5, 14 + r * 5, 3, 3));
    } else if (base == "cmdProducts") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(QColor(200, 160, 100));
        p.drawRect(QRectF(5, 10, 22, 18));
        p.setBrush(QColor(225, 190, 130));
        QPolygonF lid;
        // The lid's back edge reaches x 32, the right edge of the grid.
        lid << QPointF(5, 10) << QPointF(10, 4) << QPointF(32, 4) << QPointF(27, 10);
        p.drawPolygon(lid);
    } else if (base == "cmdReleases") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kGrey.lighter(130));
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(16, 16), 3, 3);
        p.setPen(QPen(kBlue, 1.5));
        // The highlight arc runs from 30 to 110 degrees inside the disc.
        p.drawArc(QRectF(7, 7, 18, 18), 30 * 16, 80 * 16);
    } else if (base == "cmdPOs") {
        page(p, QRectF(5, 3, 20, 26));
        QFont f = p.font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kGreen);
        p.drawText(QRectF(5, 6, 20, 22), Qt::AlignCenter, "$");
    } else if (base == "cmdServer") {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kGrey);
        // Three units 9 apart, at y 4, 13 and 22, each with a green light near its right end.
        for (int i = 0; i < 3; ++i) {
            p.drawRect(QRectF(7, 4 + i * 9, 18, 7));
            p.fillRect(QRectF(20, 6.5 + i * 9, 2.5, 2.5), kGreen);
        }
    } else if (base == "cmdContacts") {
        person(p, QPointF(16, 14), kRed);
    } else if (base == "cmdTimeSheet") {
        p.setPen(QPen(kInk, 1.5));
        p.setBrush(kPaper);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.drawLine(QPointF(16, 16), QPointF(16, 7));
        p.drawLine(QPointF(16, 16), QPointF(23, 16));
    }
}

QPixmap paint(const std::function<void(QPainter&)>& draw)
{
    // Each picture starts from a fresh transparent pixmap, and antialiasing is set before any
    // drawing.
    QPixmap pm = blank();
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return pm;
}

} // namespace

QPixmap MainMenuPictures::toolbarPicture(int index)
{
    // An index outside 0 to Count-1 gives a null pixmap rather than a blank transparent one.
    if (index < 0 || index >= Count)
        return {};
    return paint([index](QPainter& p) { drawToolbar(p, index); });
}

QPixmap MainMenuPictures::buttonPicture(const QString& buttonName)
{
    // buttonName is captured by reference, which holds because paint calls the drawing before it
    // returns.
    return paint([&buttonName](QPainter& p) { drawButton(p, buttonName); });
}

QIcon MainMenuPictures::programIcon()
{
    return QIcon(paint([](QPainter& p) {
        p.setPen(QPen(kInk, 1.2));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        QFont f = p.font();
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(kPaper);
        p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, "M");
        p.setPen(Qt::NoPen);
        p.setBrush(kYellow);
        // A yellow dot at the top right is drawn over the rounded square and its letter.
        p.drawEllipse(QPointF(25, 7), 4, 4);
    }));
}
