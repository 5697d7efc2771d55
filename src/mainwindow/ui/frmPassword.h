#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include "mainwindow/ui/PasswordField.h"

#include <memory>

namespace Ui {
class frmPassword;
}

// The logged-in user's own information: full name, password and extension of their own row only. The
// login name is shown and never written; there are no new rows and no moves.
class frmPassword : public MaintenanceWindow
{
public:
    frmPassword();
    ~frmPassword() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmPassword* showWindow(QWidget* mainWindow);

    // The window's Save; writes only while the row is modified.
    void mnuSave_Click() { cmdSave(); }
    void cmdNew() override;
    void ToolbarButtonClick(const QString& key) override;

protected:
    void DisplayFields() override;
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;

private:
    std::unique_ptr<Ui::frmPassword> ui;
    PasswordField m_password;
};
