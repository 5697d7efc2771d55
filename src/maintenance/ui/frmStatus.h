#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmStatus;
}

// Status codes of incidents (Status); never deleted, only marked inactive.
class frmStatus : public MaintenanceWindow
{
public:
    frmStatus();
    ~frmStatus() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmStatus* showWindow(QWidget* mainWindow);

private:
    std::unique_ptr<Ui::frmStatus> ui;
};
