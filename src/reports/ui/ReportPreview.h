#pragma once

#include <QPrintPreviewDialog>
#include <memory>

class ReportLayout;

// The preview of a run layout: the same page list the printer and the PDF get. A modeless preview
// keeps its layout and deletes itself when closed.
class ReportPreview : public QPrintPreviewDialog
{
    Q_OBJECT
public:
    ReportPreview(std::shared_ptr<ReportLayout> layout, const QString& title, QWidget* parent = nullptr);

    // Shows the preview maximised: modal while a modal window is open (the call returns when the user
    // closes it), otherwise modeless (the call returns at once).
    static void present(std::shared_ptr<ReportLayout> layout, const QString& title);

private:
    std::shared_ptr<ReportLayout> m_layout;
};
