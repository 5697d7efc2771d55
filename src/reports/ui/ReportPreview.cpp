#include "reports/ui/ReportPreview.h"

#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"
#include "reports/modReports.h"

#include <QApplication>
#include <QPrinter>

ReportPreview::ReportPreview(std::shared_ptr<ReportLayout> layout, const QString& title, QWidget* parent)
    : QPrintPreviewDialog(parent), m_layout(std::move(layout))
{
    setObjectName("ReportPreview");
    setWindowTitle(title);
    printer()->setFullPage(true);
    connect(this, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* printer) {
        printer->setFullPage(true);
        // A long document shows its drawing; a cancel leaves the pages drawn so far.
        const auto& start = modReports::hooks().startProgress;
        const std::unique_ptr<ReportProgress> progress = start ? start(windowTitle()) : nullptr;
        ReportOutput::drawDocument(m_layout->document(), *printer, [&progress](int done, int total) {
            return !progress ||
                   progress->step(QString("Drawing page %1 of %2").arg(done).arg(total), done, total);
        });
    });
}

void ReportPreview::present(std::shared_ptr<ReportLayout> layout, const QString& title)
{
    if (QApplication::activeModalWidget()) {
        ReportPreview preview(std::move(layout), title, QApplication::activeModalWidget());
        preview.setWindowState(Qt::WindowMaximized);
        preview.exec();
        return;
    }
    auto* preview = new ReportPreview(std::move(layout), title); // deletes itself when closed
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setModal(false);
    preview->showMaximized();
}
