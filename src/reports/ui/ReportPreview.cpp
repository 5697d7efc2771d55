/*
 * Shows a report one page at a time from a shared ReportPageView, which may still be making pages.
 * The constructor builds a toolbar, a scrolling page label and a run status line, and connects the
 * controls to the view's paging and zoom calls. Each changed signal from the view comes back
 * through refresh, which brings every control into line with the view and redraws the page only
 * when its image changed. Closing by any path closes the view. present and waitWhileModal are what
 * the reports' preview hooks call.
 */
#include "reports/ui/ReportPreview.h"

#include "common/AllocatorPolicy.h"
#include "common/InputHold.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPageView.h"
#include "reports/modReports.h"
#include "reports/ui/ReportWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

QToolButton* button(QWidget* parent, const QString& name, const QString& text, const QString& tip)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    return b;
}

// The zoom box's entries: what they set.
struct ZoomEntry
{
    const char* text;
    ReportPageView::Fit fit;
    int percent;
};
// Combo items are added in this order, so a combo index is also an index here; the percent of the
// two fit entries is never read.
constexpr ZoomEntry ZoomEntries[] = {
    {"Fit Width", ReportPageView::Fit::Width, 0}, {"Whole Page", ReportPageView::Fit::WholePage, 0},
    {"50%", ReportPageView::Fit::Percent, 50},    {"75%", ReportPageView::Fit::Percent, 75},
    {"100%", ReportPageView::Fit::Percent, 100},  {"150%", ReportPageView::Fit::Percent, 150},
    {"200%", ReportPageView::Fit::Percent, 200},  {"300%", ReportPageView::Fit::Percent, 300},
};

} // namespace

ReportPreview::ReportPreview(std::shared_ptr<ReportPageView> view, const QString& title, QWidget* parent)
    : QDialog(parent), m_view(std::move(view))
{
    setObjectName("ReportPreview");
    setWindowTitle(title);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    // The run's event passes give this window its input while it still makes pages.
    m_view->setEventPass([this] {
        // Input goes only to widgets inside this dialog, or to the dialog's own native window, so
        // pages can be turned while the run keeps going.
        const auto takesInput = [this](QObject* receiver) {
            if (auto* w = qobject_cast<QWidget*>(receiver))
                return w->window() == this;
            return receiver && receiver == static_cast<QObject*>(windowHandle());
        };
        processEventsHoldingInput(takesInput);
    });

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(6, 4, 6, 4);
    m_first = button(this, "btnFirst", QStringLiteral("|◀"), "First page (Home)");
    m_previous = button(this, "btnPrevious", QStringLiteral("◀"), "Previous page (Page Up)");
    m_pageBox = new QSpinBox(this);
    m_pageBox->setObjectName("spnPage");
    // Without keyboard tracking, typing "12" fires valueChanged once, when it is committed,
    // instead of first visiting page 1.
    m_pageBox->setKeyboardTracking(false);
    m_pageBox->setMinimumWidth(80);
    m_pages = new QLabel(this);
    m_pages->setObjectName("lblPages");
    m_next = button(this, "btnNext", QStringLiteral("▶"), "Next page (Page Down)");
    m_last = button(this, "btnLast", QStringLiteral("▶|"), "Last page (End)");
    m_zoomOut = button(this, "btnZoomOut", QStringLiteral("−"), "Zoom out");
    m_zoom = new QComboBox(this);
    m_zoom->setObjectName("cboZoom");
    for (const ZoomEntry& e : ZoomEntries)
        m_zoom->addItem(QString::fromLatin1(e.text));
    m_zoomIn = button(this, "btnZoomIn", QStringLiteral("+"), "Zoom in");
    m_print = button(this, "btnPrint", "Print", "Print the report on the program's printer");
    m_close = button(this, "btnClose", "Close", "Close the report");
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_first, m_previous, m_pageBox, m_pages, m_next, m_last})
        bar->addWidget(w);
    bar->addSpacing(24);
    for (QWidget* w : std::initializer_list<QWidget*>{m_zoomOut, m_zoom, m_zoomIn})
        bar->addWidget(w);
    bar->addStretch();
    bar->addWidget(m_print);
    bar->addWidget(m_close);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName("scrPage");
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_page = new QLabel;
    m_page->setObjectName("lblPage");
    m_page->setMargin(12);
    m_scroll->setWidget(m_page);
    m_scroll->setWidgetResizable(false);
    m_run = new QLabel(this);
    m_run->setObjectName("lblRun");
    m_run->setContentsMargins(6, 2, 6, 2);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(m_run);

    for (QObject* o : std::initializer_list<QObject*>{m_scroll, m_scroll->viewport(), m_pageBox, m_zoom})
        o->installEventFilter(this);

    connect(m_first, &QToolButton::clicked, m_view.get(), &ReportPageView::first);
    connect(m_previous, &QToolButton::clicked, m_view.get(), &ReportPageView::previous);
    connect(m_next, &QToolButton::clicked, m_view.get(), &ReportPageView::next);
    connect(m_last, &QToolButton::clicked, m_view.get(), &ReportPageView::last);
    // The box counts from 1 and the view from 0: a value of 3 goes to page index 2.
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int n) { m_view->goTo(n - 1); });
    connect(m_zoomIn, &QToolButton::clicked, m_view.get(), &ReportPageView::zoomIn);
    connect(m_zoomOut, &QToolButton::clicked, m_view.get(), &ReportPageView::zoomOut);
    // activated fires only on the user's choice, not on the setCurrentIndex that refresh makes, so
    // a refresh never sets the zoom again.
    connect(m_zoom, &QComboBox::activated, this, [this](int i) {
        const ZoomEntry& e = ZoomEntries[i];
        if (e.fit == ReportPageView::Fit::Percent)
            m_view->setPercent(e.percent);
        else
            m_view->setFit(e.fit);
    });
    connect(m_print, &QToolButton::clicked, this, &ReportPreview::print);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_view.get(), &ReportPageView::changed, this, &ReportPreview::refresh);
    // When the view stops, the dialog closes through reject and so through done.
    connect(m_view.get(), &ReportPageView::stopped, this, &QDialog::reject);
    resize(900, 1000);
    refresh();
}

ReportPreview::~ReportPreview()
{
    // The pages go with the viewer, once its window is gone: what they took then goes back.
    QTimer::singleShot(0, [] { giveBackFreeMemory(); });
}

void ReportPreview::refresh()
{
    // With no layout there is nothing to count or draw yet.
    if (!m_view->layout())
        return;
    const int count = m_view->pageCount();
    const int page = m_view->page();
    {
        // Blocked so that setting the range and value does not send valueChanged back into goTo.
        // For 5 pages on index 2 the range is 1..5 and the value 3; with no pages it is 0..0 and
        // 0.
        const QSignalBlocker block(m_pageBox);
        m_pageBox->setRange(count > 0 ? 1 : 0, std::max(count, 0));
        m_pageBox->setValue(count > 0 ? page + 1 : 0);
    }
    m_pages->setText(m_view->pageText());
    m_first->setEnabled(page > 0);
    m_previous->setEnabled(page > 0);
    // On the last page (index 4 of 5) Next and Last are disabled.
    m_next->setEnabled(page + 1 < count);
    m_last->setEnabled(page + 1 < count);
    // Printing waits until the run has made every page.
    m_print->setEnabled(!m_view->running() && count > 0);
    // In a fit mode both zoom buttons stay enabled; at a set percent they stop at the view's
    // limits.
    m_zoomIn->setEnabled(m_view->fit() != ReportPageView::Fit::Percent ||
                         m_view->percent() < ReportPageView::MaxPercent);
    m_zoomOut->setEnabled(m_view->fit() != ReportPageView::Fit::Percent ||
                          m_view->percent() > ReportPageView::MinPercent);
    {
        const QSignalBlocker block(m_zoom);
        int index = -1;
        // A percent that is not in the list, such as 125, matches no entry and is shown as the
        // edit text "125%".
        for (int i = 0; i < int(std::size(ZoomEntries)); ++i)
            if (ZoomEntries[i].fit == m_view->fit() && (m_view->fit() != ReportPageView::Fit::Percent ||
                                                        ZoomEntries[i].percent == m_view->percent()))
                index = i;
        if (index < 0) {
            m_zoom->setEditable(true);
            m_zoom->setEditText(QString("%1%").arg(m_view->percent()));
        } else {
            m_zoom->setEditable(false);
            m_zoom->setCurrentIndex(index);
        }
    }
    m_run->setText(m_view->runText());
    m_run->setVisible(m_view->running());

    // The room for the page inside the view.
    const int margin = 2 * m_page->margin() + 4;
    // The label's margin is 12 on each side, so 28 is taken from the viewport: a 900-wide viewport
    // leaves 872.
    const QSizeF room(m_scroll->viewport()->width() - margin, m_scroll->viewport()->height() - margin);
    const QImage image = m_view->image(m_view->scale(room, logicalDpiY()));
    // The pixmap is made again only when the view gives a different image, not on every changed
    // signal.
    if (image.cacheKey() != m_shownKey) {
        // Only a change of page scrolls back to the top; a zoom keeps the scroll position. Before
        // any page is shown the property reads as 0.
        const bool newPage = m_page->property("pageShown").toInt() != page;
        m_page->setPixmap(QPixmap::fromImage(image));
        m_page->adjustSize();
        m_shownKey = image.cacheKey();
        m_page->setProperty("pageShown", page);
        if (newPage)
            m_scroll->verticalScrollBar()->setValue(0);
    }
}

// True when the key turned a page, so callers swallow it.
bool ReportPreview::pageKey(int key)
{
    switch (key) {
    case Qt::Key_PageUp:
        m_view->previous();
        return true;
    case Qt::Key_PageDown:
        m_view->next();
        return true;
    case Qt::Key_Home:
        m_view->first();
        return true;
    case Qt::Key_End:
        m_view->last();
        return true;
    default:
        return false;
    }
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event)
{
    // The page keys turn pages wherever the focus is in the viewer (the scroll area and the boxes would
    // take them for themselves).
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only unmodified keys are taken; Ctrl+Home and the like still reach the focused widget.
        if (key->modifiers() == Qt::NoModifier && pageKey(key->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ReportPreview::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier && pageKey(event->key()))
        return;
    QDialog::keyPressEvent(event);
}

void ReportPreview::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Only the fit modes depend on the viewport's size; at a set percent a resize leaves the page
    // as it is.
    if (m_view->fit() != ReportPageView::Fit::Percent)
        refresh();
}

void ReportPreview::closeEvent(QCloseEvent* event)
{
    // Closing the window's frame and the button paths through done both close the view.
    m_view->close();
    QDialog::closeEvent(event);
}

void ReportPreview::done(int result)
{
    m_view->close();
    // Dropping the pixmap here leaves no page image held by the dialog.
    m_page->clear();
    QDialog::done(result);
}

void ReportPreview::print()
{
    const std::shared_ptr<ReportLayout> layout = m_view->layout();
    // Also guarded here, not only by the disabled button, since the run may still be going when
    // this is called.
    if (!layout || m_view->running())
        return;
    const auto& start = modReports::hooks().startProgress;
    // The progress window lasts for this call alone and goes when print returns.
    const std::unique_ptr<ReportProgress> progress = start ? start(windowTitle()) : nullptr;
    printOnProgramPrinter(layout->document(), progress.get());
}

void ReportPreview::present(std::shared_ptr<ReportPageView> view, const QString& title)
{
    // The viewer is parented to any open modal window so that it stays above it; otherwise it is a
    // top-level window of its own.
    QWidget* modal = QApplication::activeModalWidget();
    auto* preview = new ReportPreview(std::move(view), title, modal);
    // Deleted on close, so the destructor runs when the user closes it.
    preview->setAttribute(Qt::WA_DeleteOnClose);
    // Over a modal window the viewer is modal too, and the command returns once it is closed.
    preview->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    preview->showMaximized();
}

void ReportPreview::waitWhileModal(const std::shared_ptr<ReportPageView>& view)
{
    // Looks for the visible, modal viewer of this very view; a non-modal or closed viewer makes
    // this return at once.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* preview = qobject_cast<ReportPreview*>(w);
        if (!preview || preview->m_view != view || !preview->isModal() || !preview->isVisible())
            continue;
        // A local loop runs until the viewer sends finished, so the caller resumes only after the
        // user closes it.
        QEventLoop loop;
        QPointer<ReportPreview> watched(preview);
        connect(preview, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
        return;
    }
}
