#include "reports/ui/ReportPreview.h"

#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"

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
        ReportOutput::drawDocument(m_layout->document(), *printer);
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
