/*
 * Status-code maintenance window: MaintenanceWindow, built on CodeTableWindows::statusCodes(),
 * does all record handling, and this file only sets up the form.
 */
#include "maintenance/ui/frmStatus.h"

#include "ui_frmStatus.h"

frmStatus::frmStatus()
    : MaintenanceWindow(CodeTableWindows::statusCodes()), ui(std::make_unique<Ui::frmStatus>())
{
    ui->setupUi(this);
    fixSize();
}

frmStatus::~frmStatus() = default;

frmStatus* frmStatus::showWindow(QWidget* mainWindow)
{
    // QPointer becomes null once the window is deleted, so the next call builds a new one.
    static QPointer<frmStatus> instance;
    return showSingle(instance, mainWindow);
}
