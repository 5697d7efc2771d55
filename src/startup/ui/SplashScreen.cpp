/*
 * Builds the start-up window from its designer form and then fills it in: the subtitle, the
 * company line with its ";" parts joined, and a background picture painted in code at the picture
 * label's size. The window's own background takes the colour of the bottom of the painted sky, so
 * the strip under the picture matches it. Both helpers are static and need no window, so they can
 * be called on their own.
 */
#include "startup/ui/SplashScreen.h"

#include "ui_SplashScreen.h"

#include "BuildInfo.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "framework/ui/modFormControls.h"
#include "platform/ui/FixedBorder.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

SplashScreen::SplashScreen(QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::SplashScreen>())
{
    ui->setupUi(this);
    // Closing does not delete the window; its owner deletes it, as Main does with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    Form_Load();
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::Form_Load()
{
    SetupForm(this, 1);
    FixedBorder::apply(this);
    setSubTitle(gstrAppTitle + " ");
    ui->CompanyName->setText(joinedCompanyText(QStringLiteral(MARVOLAN_COMPANY)));
    // The picture is drawn at the label's current size, and drawPicture falls back to 642x457 if
    // that size is invalid or empty.
    ui->imgBackground->setPixmap(drawPicture(ui->imgBackground->size()));
    ui->StatusBar1->hide();
    // The strip below the picture carries the white company line: it takes the picture's dark blue.
    QPalette pal = palette();
    // Same colour as the last stop of the sky gradient in drawPicture.
    pal.setColor(QPalette::Window, QColor(0x1b, 0x8a, 0x8f));
    setPalette(pal);
    // Without this, a plain QWidget does not fill itself with the palette's Window colour.
    setAutoFillBackground(true);
    update();
}

void SplashScreen::setSubTitle(const QString& text)
{
    ui->SubTitle->setText(text);
}

QString SplashScreen::joinedCompanyText(const QString& companyText)
{
    // Example "A;B;C": start 0 finds ";" at 1 and gives "A *", start 2 finds ";" at 3 and gives "A
    // *B *", then the rest "C" is appended, giving "A *B *C". Text without ";" comes back
    // unchanged, and a trailing ";" leaves a trailing " *".
    QString out;
    qsizetype start = 0;
    qsizetype semi = companyText.indexOf(';', start);
    while (semi >= 0) {
        out += companyText.mid(start, semi - start) + " *";
        start = semi + 1;
        semi = companyText.indexOf(';', start);
    }
    out += companyText.mid(start);
    return out;
}

QPixmap SplashScreen::drawPicture(const QSize& size)
{
    // Every length below is a fraction of w or h, so the picture scales with the label.
    const QSize s = size.isValid() && !size.isEmpty() ? size : QSize(642, 457);
    QPixmap pm(s);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = s.width(), h = s.height();

    // Night-blue sky falling to teal.
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0x0b, 0x1d, 0x3a));
    sky.setColorAt(0.6, QColor(0x12, 0x4e, 0x78));
    sky.setColorAt(1, QColor(0x1b, 0x8a, 0x8f));
    p.fillRect(QRectF(0, 0, w, h), sky);

    // Soft rings: the support desk's signal going out.
    const QPointF centre(w * 0.2, h * 0.72);
    // Rings are drawn outermost first. At 642 wide the radii run from 269.64 down to 44.94, with
    // alpha 34 for the outer ring down to 14 for the inner one.
    for (int i = 6; i >= 1; --i) {
        QColor c(255, 255, 255, 10 + i * 4);
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, w * 0.07 * i, w * 0.07 * i);
    }
    // A warm glow of radius 0.12w (77.04 at 642 wide) fades to fully transparent at its edge and
    // is painted over the rings' centre.
    QRadialGradient glow(centre, w * 0.12);
    glow.setColorAt(0, QColor(255, 214, 120, 200));
    glow.setColorAt(1, QColor(255, 214, 120, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, w * 0.12, w * 0.12);

    // A stack of incident tickets, each with its punched stub.
    auto ticket = [&](qreal x, qreal y, qreal angle, const QColor& colour) {
        p.save();
        p.translate(x, y);
        p.rotate(angle);
        const QRectF r(-w * 0.13, -h * 0.07, w * 0.26, h * 0.14);
        QPainterPath path;
        path.addRoundedRect(r, 8, 8);
        QPainterPath notch;
        // Two radius-7 circles centred on the top and bottom edges, 28% across, are subtracted
        // from the card. This leaves half-round bites at each end of the dashed tear line.
        notch.addEllipse(QPointF(r.left() + r.width() * 0.28, r.top()), 7, 7);
        notch.addEllipse(QPointF(r.left() + r.width() * 0.28, r.bottom()), 7, 7);
        p.setBrush(colour);
        p.setPen(QPen(QColor(255, 255, 255, 90), 1.5));
        p.drawPath(path.subtracted(notch));
        p.setPen(QPen(QColor(255, 255, 255, 120), 1.5, Qt::DashLine));
        p.drawLine(QPointF(r.left() + r.width() * 0.28, r.top() + 8),
                   QPointF(r.left() + r.width() * 0.28, r.bottom() - 8));
        p.setPen(QPen(QColor(255, 255, 255, 150), 3, Qt::SolidLine, Qt::RoundCap));
        for (int line = 0; line < 3; ++line) {
            // Three text bars sit at 30%, 50% and 70% of the height, each shorter on the right,
            // with right margins of 10%, 22% and 34% of the width.
            const qreal ly = r.top() + r.height() * (0.3 + 0.2 * line);
            p.drawLine(QPointF(r.left() + r.width() * 0.36, ly),
                       QPointF(r.right() - r.width() * (0.1 + 0.12 * line), ly));
        }
        p.restore();
    };
    // Later tickets paint over earlier ones, so the teal one at (0.71w, 0.50h) ends on top and
    // carries the check mark.
    ticket(w * 0.74, h * 0.66, -12, QColor(0xe8, 0x6f, 0x51, 220));
    ticket(w * 0.78, h * 0.58, 4, QColor(0xf4, 0xa2, 0x61, 225));
    ticket(w * 0.71, h * 0.50, -4, QColor(0x2a, 0x9d, 0x8f, 235));

    // A check mark on the top ticket: incidents get closed here.
    p.setPen(QPen(QColor(255, 255, 255, 230), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath check;
    check.moveTo(w * 0.655, h * 0.50);
    check.lineTo(w * 0.68, h * 0.53);
    check.lineTo(w * 0.73, h * 0.46);
    p.drawPath(check);

    // A thin horizon line under the title.
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.drawLine(QPointF(w * 0.05, h * 0.40), QPointF(w * 0.95, h * 0.40));
    // Ends painting before the pixmap is returned.
    p.end();
    return pm;
}
