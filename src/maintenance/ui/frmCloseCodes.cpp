/*
 * Close-codes window: the constructor lays out the design and fixes its size, and showWindow
 * reuses one instance kept in a static QPointer, which clears itself once the window is destroyed.
 */
#include "maintenance/ui/frmCloseCodes.h"

#include "ui_frmCloseCodes.h"

frmCloseCodes::frmCloseCodes()
    : MaintenanceWindow(CodeTableWindows::closeCodes()), ui(std::make_unique<Ui::frmCloseCodes>())
{
    ui->setupUi(this);
    fixSize();
}

frmCloseCodes::~frmCloseCodes() = default;

frmCloseCodes* frmCloseCodes::showWindow(QWidget* mainWindow)
{
    static QPointer<frmCloseCodes> instance;
    return showSingle(instance, mainWindow);
}
