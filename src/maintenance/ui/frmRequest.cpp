/*
 * Request-type maintenance window: MaintenanceWindow, built on CodeTableWindows::requestTypes(),
 * does all record handling, and this file only sets up the form.
 */
#include "maintenance/ui/frmRequest.h"

#include "ui_frmRequest.h"

frmRequest::frmRequest()
    : MaintenanceWindow(CodeTableWindows::requestTypes()), ui(std::make_unique<Ui::frmRequest>())
{
    ui->setupUi(this);
    fixSize();
}

frmRequest::~frmRequest() = default;

frmRequest* frmRequest::showWindow(QWidget* mainWindow)
{
    // QPointer becomes null once the window is deleted, so a later call gets a newly built window
    // and not a dangling one.
    static QPointer<frmRequest> instance;
    return showSingle(instance, mainWindow);
}
