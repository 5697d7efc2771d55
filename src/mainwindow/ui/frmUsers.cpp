#include "mainwindow/ui/frmUsers.h"

#include "ui_frmUsers.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/ui/FormHelpers.h"
#include "mainwindow/UserAccounts.h"
#include "reports/modReports.h"

#include <QKeyEvent>

frmUsers::frmUsers() : MaintenanceWindow(UserAccounts::users()), ui(std::make_unique<Ui::frmUsers>())
{
    ui->setupUi(this);
    m_password = PasswordField(ui->txtPassword);
    ui->lblNote->setText("To Inactivate a User Name, Select 'INACTIVE' from the 'User Type' Selection box");
    fixSize();
}

frmUsers::~frmUsers() = default;

frmUsers* frmUsers::showWindow(QWidget* mainWindow)
{
    static QPointer<frmUsers> instance;
    return showSingle(instance, mainWindow);
}

void frmUsers::fillLists()
{
    gintAnswer = FillCombo(ui->cboType, "SELECT * FROM UserTypes ORDER BY UserType;", "ID", "UserType");
    gintAnswer =
        FillCombo(ui->cboJobTitle, "SELECT ID, JobTitle FROM JobTitles WHERE GroupID=2 ORDER BY JobTitle",
                  "ID", "JobTitle");
}

void frmUsers::DisplayFields()
{
    MaintenanceWindow::DisplayFields();
    Recordset& rs = records();
    SetComboElement(ui->cboType, rs.value("UserType"), currentTab());
    SetComboElement(ui->cboJobTitle, rs.value("JobTitleID"), currentTab());
    m_password.show(rs.value("Password"));
}

bool frmUsers::saveAllowed()
{
    m_password.prepare(gintRecordMode[currentTab()] == RecordMode::New);
    return true;
}

void frmUsers::UpdateFields(bool isNew)
{
    const QVariant self = isNew ? QVariant() : gvarBookmark[currentTab()];
    if (UserAccounts::nameHeldByAnother(gcnDatabase, ui->txtUserName->text(), self))
        throw AppError(UserAccounts::kDuplicateUser, UserAccounts::duplicateUserMessage());
    MaintenanceWindow::UpdateFields(isNew);
    Recordset& rs = records();
    const QVariant type = GetComboValue(ui->cboType);
    rs.setValue("UserType", type);
    rs.setValue("Name", UserAccounts::fullName(ui->txtFirstName->text(), ui->txtLastName->text()));
    m_password.write(rs);
    // A stored title the list does not offer stays as it is while none is chosen.
    if (const QVariant title = GetComboValue(ui->cboJobTitle); title.isValid())
        rs.setValue("JobTitleID", title);
    // A type of 0 or below locks the user out at the login; IsActive keeps what it had.
    if (type.isValid() && type.toInt() > 0)
        rs.setValue("IsActive", -1);
}

bool frmUsers::windowRefusal(const AppError& e, bool isNew)
{
    const int tab = currentTab();
    bool duplicate = e.number == UserAccounts::kDuplicateUser;
    if (!duplicate && e.number == ErrNo::DuplicateKey) {
        // The database's own refusal counts only when the login name is the one taken, not a key.
        try {
            duplicate = UserAccounts::nameHeldByAnother(gcnDatabase, ui->txtUserName->text(),
                                                        isNew ? QVariant() : gvarBookmark[tab]);
        } catch (const AppError&) {
            duplicate = false; // the skeleton reports what it cannot tell apart
        }
    }
    if (!duplicate)
        return false;
    services().feedback->setBusy(false);
    gstrMessage = UserAccounts::duplicateUserMessage();
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    // The edit is dropped: the first user after a refused addition, the kept one after a refused change.
    Recordset& rs = records();
    try {
        if (isNew) {
            rs.moveFirst();
            glngRecordPosition[tab] = 1;
        } else if (gvarBookmark[tab].isValid()) {
            rs.setBookmark(gvarBookmark[tab]);
        }
    } catch (const AppError&) {
        DataControl(DataControlAction::First, &rs, tab);
    }
    showRecord();
    return true;
}

bool frmUsers::eventFilter(QObject* watched, QEvent* event)
{
    // An edit box claims its undo key before any shortcut; the menu names that key Cancel, so the box
    // leaves it to the menu.
    if (event->type() == QEvent::ShortcutOverride && ui->mnuCancel->isEnabled() &&
        static_cast<QKeyEvent*>(event)->keyCombination() == ui->mnuCancel->shortcut()[0]) {
        event->ignore();
        return true;
    }
    return MaintenanceWindow::eventFilter(watched, event);
}

void frmUsers::leaving()
{
    UnloadReportMenu();
}
