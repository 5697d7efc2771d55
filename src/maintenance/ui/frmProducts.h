#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmProducts;
}

// The products: "NEW" and a ticked active box for a new one, a start date checked as it is left, the
// position always in the status bar, and Print for the product shown.
class frmProducts : public MaintenanceWindow
{
public:
    frmProducts();
    ~frmProducts() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmProducts* showWindow(QWidget* mainWindow);

protected:
    void newStarted() override;
    void leaveField(QWidget* control) override;
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;
    void Print() override;
    // The active box's keys: Enter moves on as from the edit boxes.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The start date's leave rule; false when the box held no date (the user has been told).
    bool checkStartDate();

    std::unique_ptr<Ui::frmProducts> ui;
};
