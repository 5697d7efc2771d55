/*
 * Departments window: saveAllowed checks the typed number before every save, shows the outcome's
 * message and returns focus to the box. UpdateFields settles a new row's key (the typed number, or
 * one from GenerateID when the text asks for one) and then lets the base write the fields.
 */
#include "maintenance/ui/frmDept.h"

#include "ui_frmDept.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modRecordCommands.h"
#include "maintenance/DepartmentNumber.h"

frmDept::frmDept() : MaintenanceWindow(CodeTableWindows::departments()), ui(std::make_unique<Ui::frmDept>())
{
    ui->setupUi(this);
    fixSize();
}

frmDept::~frmDept() = default;

frmDept* frmDept::showWindow(QWidget* mainWindow)
{
    static QPointer<frmDept> instance;
    return showSingle(instance, mainWindow);
}

bool frmDept::saveAllowed()
{
    // Tested in both modes, before the field rules, without a beep.
    const QString message = DepartmentNumber::message(DepartmentNumber::check(ui->txtDepartmentNo->text()));
    if (message.isEmpty())
        return true;
    gstrMessage = message;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    ui->txtDepartmentNo->setFocus();
    return false;
}

void frmDept::UpdateFields(bool isNew)
{
    if (isNew) {
        qint64 number = 0;
        // check parses the text into number; a typed number stays there, and the Generate outcome
        // replaces it with a drawn one.
        if (DepartmentNumber::check(ui->txtDepartmentNo->text(), &number) ==
            DepartmentNumber::Outcome::Generate) {
            number = GenerateID(*gcnDatabase, m_declaration.table, m_declaration.keyColumn);
            // The drawn number is checked as well: any outcome but Generate refuses the save,
            // carrying that outcome's message.
            const auto drawn = DepartmentNumber::checkDrawn(number);
            if (drawn != DepartmentNumber::Outcome::Generate)
                throw AppError(RecordSkeleton::kSaveRefused, DepartmentNumber::message(drawn));
        }
        setNewKey(number);
    }
    MaintenanceWindow::UpdateFields(isNew);
}
