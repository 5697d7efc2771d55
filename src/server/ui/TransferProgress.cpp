#include "server/ui/TransferProgress.h"

#include "common/CommonRoutines.h"
#include "common/InputHold.h"
#include "server/InternetTransfer.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QUrl>
#include <QWindow>

namespace {

// Quick transfers (most of them) finish before the box would show; it shows only for a slow one.
constexpr int kShowAfterMs = 500;

class TransferProgress : public InternetTransfer::View
{
public:
    TransferProgress(const QString& url, std::function<void()> cancel)
        : m_name(QFileInfo(QUrl(url).path()).fileName()),
          m_dialog(new QProgressDialog(QApplication::activeWindow()))
    {
        m_dialog->setObjectName("TransferProgress");
        // The name comes from the site: shown as it is, never read as markup.
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);
        m_dialog->setLabel(label);
        m_dialog->setWindowTitle(gstrMsgTitle);
        m_dialog->setWindowModality(Qt::ApplicationModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setRange(0, 0); // the busy bar: many sites announce no length
        m_dialog->setLabelText(text(0));
        QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, std::move(cancel));
        // Shows the box once the time has passed, progress or not (the dialog's own timer waits 4 s). The
        // input the window system still has for other windows is taken into the transfer's hold first: once
        // the modal box is up, Qt would drop it for the windows the box blocks.
        QTimer::singleShot(kShowAfterMs, m_dialog, [this] {
            processEventsHoldingInput([this](QObject* receiver) { return isOwnInput(receiver); });
            if (m_dialog)
                m_dialog->show();
        });
    }

    // The window it stands over owns it too; whichever goes first takes it along.
    ~TransferProgress() override { delete m_dialog; }

    bool takesInput() const override { return m_dialog && m_dialog->isVisible(); }

    bool isOwnInput(QObject* receiver) const override
    {
        if (!m_dialog || !m_dialog->isVisible())
            return false;
        if (auto* w = qobject_cast<QWidget*>(receiver))
            return w->window() == m_dialog;
        return receiver && receiver == m_dialog->windowHandle();
    }

    void progress(qint64 received, qint64 total) override
    {
        // Only the label changes: a modal box's setValue would run the user's input at any moment.
        if (m_dialog)
            m_dialog->setLabelText(text(received, total));
    }

private:
    QString text(qint64 received, qint64 total = -1) const
    {
        QString t = "Downloading " + m_name + " from the update site...\n" + kb(received);
        if (total > 0)
            t += " of " + kb(total);
        return t;
    }
    static QString kb(qint64 bytes) { return QString::number((bytes + 1023) / 1024) + " KB"; }

    QString m_name;
    QPointer<QProgressDialog> m_dialog;
};

} // namespace

void InstallTransferProgress()
{
    InternetTransfer::setViewFactory([](const QString& url, std::function<void()> cancel) {
        return std::unique_ptr<InternetTransfer::View>(new TransferProgress(url, std::move(cancel)));
    });
}
