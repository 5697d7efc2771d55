#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmPOs;
}

// Purchase orders of the products, with their total and remaining hours; a new order's key is drawn
// from 100 and never shown.
class frmPOs : public MaintenanceWindow
{
public:
    frmPOs();
    ~frmPOs() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmPOs* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;

private:
    std::unique_ptr<Ui::frmPOs> ui;
};
