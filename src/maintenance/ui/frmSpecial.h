#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmSpecial;
}

// Special phone numbers by kind: the kind chosen from the phone types, name and number stored as typed.
class frmSpecial : public MaintenanceWindow
{
public:
    frmSpecial();
    ~frmSpecial() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmSpecial* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    void UpdateFields(bool isNew) override;

private:
    std::unique_ptr<Ui::frmSpecial> ui;
};
