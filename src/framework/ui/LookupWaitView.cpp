/*
 * Gives a commit lookup a visible wait: the constructor builds a dialog with a wrapping label and
 * a Cancel button and records it in g_shown, which clears itself once the box is deleted. Each
 * step call puts the seconds waited in the label, shows the box and processes events for about 20
 * ms, holding input meant for anything outside the box. Cancel sets a flag that makes the running
 * step and every later one return false. install registers a factory so the lookup creates one
 * view per wait.
 */
#include "framework/ui/LookupWaitView.h"

#include "common/InputHold.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {
constexpr int StepMs = 20;
QPointer<QDialog> g_shown;
} // namespace

LookupWaitView::LookupWaitView()
{
    m_box = new QDialog();
    m_box->setObjectName(QStringLiteral("LookupWait"));
    m_box->setWindowTitle(QStringLiteral("Marvolan"));
    auto* layout = new QVBoxLayout(m_box);
    m_text = new QLabel(m_box);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, m_box);
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_box, [this] { m_cancelled = true; });
    layout->addWidget(buttons);
    g_shown = m_box;
}

LookupWaitView::~LookupWaitView()
{
    delete m_box.data();
}

QDialog* LookupWaitView::shownBox()
{
    return g_shown.data();
}

bool LookupWaitView::step(qint64 waitedMs)
{
    if (!m_box || m_cancelled)
        return false;
    m_text->setText(
        QStringLiteral("Whether the change was stored is still not known: waiting for the database "
                       "server to end the connection that was lost (%1 s).\nCancel leaves your "
                       "changes on the screen; Save looks for this change again.")
            .arg(waitedMs / 1000));
    if (!m_box->isVisible())
        m_box->show();
    // Only this box takes input meanwhile; the rest waits and comes in order afterwards.
    const auto own = [this](QObject* receiver) {
        for (QObject* o = receiver; o; o = o->parent())
            if (o == m_box)
                return true;
        return false;
    };
    QElapsedTimer step;
    step.start();
    // Each pass sleeps 5 ms so the loop does not spin; Cancel pressed during the pass ends it
    // early.
    while (step.elapsed() < StepMs && !m_cancelled) {
        processEventsHoldingInput(own);
        QThread::msleep(5);
    }
    return !m_cancelled;
}

void LookupWaitView::install()
{
    CommitLookup::setWaitViews([] { return std::make_unique<LookupWaitView>(); });
}
