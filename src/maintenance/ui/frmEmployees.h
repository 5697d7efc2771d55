#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmEmployees;
}

// The employees who request incidents: a typed badge number or "NEW" for the next one from 100, a
// number given twice refused, and Delete refused (an employee who leaves is marked terminated).
class frmEmployees : public MaintenanceWindow
{
public:
    frmEmployees();
    ~frmEmployees() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmEmployees* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;
    void keyTakenNotice() override;
    void cmdDelete() override;

private:
    // The declared fields whose columns the table has (a table without an optional column still works).
    QList<RecordField> presentFields() const;

    std::unique_ptr<Ui::frmEmployees> ui;
};
