#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmRequest;
}

// Request types of incidents (RequestType).
class frmRequest : public MaintenanceWindow
{
public:
    frmRequest();
    ~frmRequest() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmRequest* showWindow(QWidget* mainWindow);

private:
    std::unique_ptr<Ui::frmRequest> ui;
};
