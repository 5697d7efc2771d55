/*
 * Shows a layout's pages while the run is still making them. It keeps the current page, a zoom
 * given as a percent or a fit, and one cached image of the current page at the last scale. step is
 * called during the run: at most every 100 ms it signals a change and lets events run, and it
 * reports whether the view was closed. runOver ends the running state, either keeping the pages or
 * dropping the layout when the run was not made.
 */
#include "reports/ReportPageView.h"

#include "common/InputHold.h"
#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"
#include "reports/ReportText.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Must stay sorted ascending for the binary searches in zoomIn and zoomOut.
constexpr std::array<int, 9> Steps{25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr double TwipsPerInch = 1440;
} // namespace

ReportPageView::ReportPageView(std::shared_ptr<ReportLayout> layout) : m_layout(std::move(layout))
{
    m_running = !m_layout->document().isFinished();
    m_clock.start();
}

ReportPageView::~ReportPageView() = default;

int ReportPageView::pageCount() const
{
    return m_layout ? m_layout->document().pageCount() : 0;
}

QString ReportPageView::pageText() const
{
    const QString count = ReportText::groupedNumber(pageCount());
    // Page numbers shown are one-based; with no pages the text is "Page 0 of 0".
    return QString("Page %1 of %2%3")
        .arg(ReportText::groupedNumber(pageCount() == 0 ? 0 : m_page + 1), count,
             m_running ? QStringLiteral(" so far") : QString());
}

QString ReportPageView::runText() const
{
    if (!m_running)
        return {};
    return QString("Making the report: %1 pages made so far. Close stops it.")
        .arg(ReportText::groupedNumber(pageCount()));
}

void ReportPageView::goTo(int page)
{
    // The max keeps the range valid when there are no pages; an unchanged page emits nothing.
    const int clamped = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (clamped == m_page)
        return;
    m_page = clamped;
    emit changed();
}

void ReportPageView::setFit(Fit fit)
{
    m_fit = fit;
    emit changed();
}

void ReportPageView::setPercent(int percent)
{
    m_percent = std::clamp(percent, MinPercent, MaxPercent);
    m_fit = Fit::Percent;
    emit changed();
}

void ReportPageView::zoomIn()
{
    // From 110 this gives 125 and from 125 it gives 150; past 400 it goes to MaxPercent.
    const auto it = std::upper_bound(Steps.begin(), Steps.end(), m_percent);
    setPercent(it == Steps.end() ? MaxPercent : *it);
}

void ReportPageView::zoomOut()
{
    // From 110 lower_bound finds 125, so the step below is 100; from 100 it gives 75, and below 25
    // it goes to MinPercent.
    const auto it = std::lower_bound(Steps.begin(), Steps.end(), m_percent);
    setPercent(it == Steps.begin() ? MinPercent : *(it - 1));
}

double ReportPageView::scale(const QSizeF& view, double dpi) const
{
    const QSizeF page = m_layout ? m_layout->document().pageSize : QSizeF();
    // The result is pixels per twip: at 96 dpi and 100%, 96 / 1440 = 0.0667, so a page 12,240
    // twips wide is 816 pixels wide.
    const double atPercent = dpi / TwipsPerInch * m_percent / 100.0;
    if (m_fit == Fit::Percent || page.isEmpty() || view.isEmpty())
        return atPercent;
    const double width = view.width() / page.width();
    // Width fit uses only the width ratio; page fit takes the smaller ratio, so the whole page
    // shows.
    const double fitted = m_fit == Fit::Width ? width : std::min(width, view.height() / page.height());
    // Fitting keeps to the zoom's bounds too: a huge window does not make a huge picture.
    return std::clamp(fitted, dpi / TwipsPerInch * MinPercent / 100.0,
                      dpi / TwipsPerInch * MaxPercent / 100.0);
}

QImage ReportPageView::image(double scale)
{
    if (!m_layout)
        return {};
    const ReportDocument& doc = m_layout->document();
    const bool finished = doc.isFinished();
    // The finished flag is part of the cache key, so a page drawn during the run is drawn again
    // once the run ends.
    if (m_imagePage == m_page && std::abs(m_imageScale - scale) < 1e-9 && m_imageFinished == finished &&
        !m_image.isNull())
        return m_image;
    const QSize size(std::max(1, int(std::lround(doc.pageSize.width() * scale))),
                     std::max(1, int(std::lround(doc.pageSize.height() * scale))));
    // Releasing the cached image first means the old and new page are not held together.
    m_image = QImage(); // the old page goes before the new one is drawn
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    // With no pages the image stays a blank white page.
    if (m_page < pageCount()) {
        QPainter painter(&image);
        painter.scale(scale, scale);
        ReportOutput::drawPage(painter, doc.page(m_page));
    }
    m_image = image;
    m_imagePage = m_page;
    m_imageScale = scale;
    m_imageFinished = finished;
    return m_image;
}

bool ReportPageView::step(int rows, int pages)
{
    Q_UNUSED(rows);
    Q_UNUSED(pages);
    if (m_closed)
        return false;
    // rows and pages are ignored: the clock alone limits the updates.
    if (m_clock.elapsed() - m_last < 100)
        return true;
    m_last = m_clock.elapsed();
    emit changed();
    if (m_pass)
        m_pass();
    else
        processEventsHoldingInput();
    // close may run during the event processing above, and its flag is read again afterwards.
    return !m_closed;
}

void ReportPageView::runOver(bool made)
{
    m_running = false;
    m_page = std::clamp(m_page, 0, std::max(0, pageCount() - 1));
    if (!made) {
        // Dropping the layout makes pageCount give 0 and image give an empty picture from here on.
        emit stopped();
        m_layout.reset();
        return;
    }
    emit changed();
}

void ReportPageView::close()
{
    m_closed = true;
    m_image = QImage();
    m_layout.reset(); // the pages and their spool go with the run's own hold
}
