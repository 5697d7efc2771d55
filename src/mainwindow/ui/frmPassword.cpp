/*
 * Lets the logged-in user edit their own row through the maintenance-window base. The base is
 * given the row set for glngUserID, DisplayFields and UpdateFields add the password and extension,
 * and saveAllowed prepares the password before the save writes it.
 */
#include "mainwindow/ui/frmPassword.h"

#include "ui_frmPassword.h"

#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/modUser.h"
#include "framework/SetToolBar.h"
#include "framework/modFormControls.h"
#include "mainwindow/UserAccounts.h"

frmPassword::frmPassword()
    : MaintenanceWindow(UserAccounts::ownInformation(glngUserID)), ui(std::make_unique<Ui::frmPassword>())
{
    ui->setupUi(this);
    // The field is rebuilt here because the box exists only after setupUi.
    m_password = PasswordField(ui->txtPassword);
    fixSize();
}

frmPassword::~frmPassword() = default;

frmPassword* frmPassword::showWindow(QWidget* mainWindow)
{
    // A guarded pointer keeps a single window; it turns null when the window is deleted, so a
    // later call builds a new one.
    static QPointer<frmPassword> instance;
    return showSingle(instance, mainWindow);
}

void frmPassword::cmdNew()
{
    // New is refused with the not-available message.
    MenuNotAvailable();
}

void frmPassword::ToolbarButtonClick(const QString& key)
{
    try {
        MaintenanceWindow::ToolbarButtonClick(key);
    } catch (const AppError& e) {
        // A row gone meanwhile leaves the window as it is.
        if (e.number != ErrNo::NoCurrentRecord)
            ReportUnexpectedError(objectName() + ":Toolbar1", e);
    }
}

void frmPassword::DisplayFields()
{
    MaintenanceWindow::DisplayFields();
    m_password.show(records().value("Password"));
}

bool frmPassword::saveAllowed()
{
    // Passes false because a row here is never new, so only a changed box counts.
    m_password.prepare(false);
    return true;
}

void frmPassword::UpdateFields(bool isNew)
{
    if (isNew)
        return; // there are no new rows here
    MaintenanceWindow::UpdateFields(isNew);
    Recordset& rs = records();
    m_password.write(rs);
    // An emptied extension is stored as an empty text, not as Null.
    QString ext = TrimBlanks(ui->txtExt->text());
    if (ext.isNull())
        ext = QStringLiteral("");
    rs.setValue("Ext", ext);
}
