#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class ReportLayout;

// What the report viewer shows, without its window: the page the user is at, the zoom, and that page
// drawn from the run's page list (held pages or the spool). Only the page looked at is drawn and kept,
// so the viewer's memory is the page list's own, as on the PDF route, whatever the report's length.
// The viewer may open while the run still makes pages: the count grows, the run's event passes go
// through step(), and closing the viewer stops the run.
class ReportPageView : public QObject
{
    Q_OBJECT
public:
    explicit ReportPageView(std::shared_ptr<ReportLayout> layout);
    ~ReportPageView() override;

    const std::shared_ptr<ReportLayout>& layout() const { return m_layout; }

    // Pages made so far (all of them once the run is over).
    int pageCount() const;
    int page() const { return m_page; } // 0-based
    bool running() const { return m_running; }
    // "Page 3 of 57"; while the run goes on, "Page 3 of 57 so far".
    QString pageText() const;
    // While the run goes on: what it has done.
    QString runText() const;

    void goTo(int page);
    void first() { goTo(0); }
    void previous() { goTo(m_page - 1); }
    void next() { goTo(m_page + 1); }
    void last() { goTo(pageCount() - 1); }

    // The zoom: the page fitted to the view's width, whole in the view, or a fixed size in percent of the
    // printed page at the screen's resolution.
    enum class Fit { Width, WholePage, Percent };
    Fit fit() const { return m_fit; }
    int percent() const { return m_percent; }
    void setFit(Fit fit);
    void setPercent(int percent); // kept between MinPercent and MaxPercent
    void zoomIn();
    void zoomOut();
    static constexpr int MinPercent = 25;
    static constexpr int MaxPercent = 400;
    // Screen pixels per twip for a view of that size (pixels) at dpi.
    double scale(const QSizeF& view, double dpi) const;
    // The page at scale, drawn on white; the last one drawn is kept and given again while nothing changed.
    QImage image(double scale);

    // The run's event pass while the viewer shows (called as the run reports): a few times a second the
    // viewer's pass runs (its window's input let in, all other input held); false once the viewer was
    // closed, which stops the run.
    bool step(int rows, int pages);
    void setEventPass(std::function<void()> pass) { m_pass = std::move(pass); }
    // The run is over: made, or stopped (cancelled, failed), when the viewer closes.
    void runOver(bool made);
    // The viewer closed: a run still going stops at its next step and the pages are let go.
    void close();
    bool closed() const { return m_closed; }

signals:
    // The page, the count, the zoom or the run's state changed.
    void changed();
    // The run stopped without its pages: the viewer closes.
    void stopped();

private:
    std::shared_ptr<ReportLayout> m_layout;
    int m_page = 0;
    Fit m_fit = Fit::Width;
    int m_percent = 100;
    bool m_running = true;
    bool m_closed = false;
    QImage m_image;
    int m_imagePage = -1;
    double m_imageScale = 0;
    bool m_imageFinished = false;
    std::function<void()> m_pass;
    QElapsedTimer m_clock;
    qint64 m_last = -1000;
};
