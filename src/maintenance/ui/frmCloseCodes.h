#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmCloseCodes;
}

// Close reasons of incidents (ClosedCodes).
class frmCloseCodes : public MaintenanceWindow
{
public:
    frmCloseCodes();
    ~frmCloseCodes() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmCloseCodes* showWindow(QWidget* mainWindow);

private:
    std::unique_ptr<Ui::frmCloseCodes> ui;
};
