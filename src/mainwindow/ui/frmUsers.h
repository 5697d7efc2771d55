#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include "mainwindow/ui/PasswordField.h"

#include <memory>

namespace Ui {
class frmUsers;
}

// User maintenance: the program's user accounts, added and changed but never deleted. A login name that
// another user holds is refused with a notice and the edit is dropped. The password box shows a
// placeholder for a stored password and writes only what the user typed, hashed.
class frmUsers : public MaintenanceWindow
{
public:
    frmUsers();
    ~frmUsers() override;
    // Loads the window on first use and shows it; the main window is hidden meanwhile.
    static frmUsers* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    bool saveAllowed() override;
    void UpdateFields(bool isNew) override;
    bool windowRefusal(const AppError& e, bool isNew) override;
    void leaving() override;
    // Ctrl+Z is the File menu's Cancel here, also in an edit box.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::frmUsers> ui;
    PasswordField m_password;
};
