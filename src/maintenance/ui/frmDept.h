#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmDept;
}

// Departments, with the number rules of their Save: a typed number or "NEW" for the next one.
class frmDept : public MaintenanceWindow
{
public:
    frmDept();
    ~frmDept() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmDept* showWindow(QWidget* mainWindow);

protected:
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;

private:
    std::unique_ptr<Ui::frmDept> ui;
};
