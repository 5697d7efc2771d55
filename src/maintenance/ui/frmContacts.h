#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmContacts;
}

// Customers and internal users, with the products the contact on screen holds. A new contact's number
// is the largest one plus one (100 for the first) and is never shown.
class frmContacts : public MaintenanceWindow
{
public:
    frmContacts();
    ~frmContacts() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmContacts* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    void UpdateFields(bool isNew) override;

private:
    // The products of the shown contact into the product list; list and grid shown only when it holds any.
    void LoadLicensedProducts();

    std::unique_ptr<Ui::frmContacts> ui;
};
