/*
 * Special-numbers window built on MaintenanceWindow: the kind combo is filled from PhoneTypes, set
 * from the record's Type when a record is displayed, and written back on update, while the base
 * class handles the other fields.
 */
#include "maintenance/ui/frmSpecial.h"

#include "ui_frmSpecial.h"

#include "common/CommonRoutines.h"
#include "framework/ui/FormHelpers.h"
#include "maintenance/ReferenceWindows.h"

frmSpecial::frmSpecial()
    : MaintenanceWindow(ReferenceWindows::specialNumbers()), ui(std::make_unique<Ui::frmSpecial>())
{
    ui->setupUi(this);
    fixSize();
}

frmSpecial::~frmSpecial() = default;

frmSpecial* frmSpecial::showWindow(QWidget* mainWindow)
{
    static QPointer<frmSpecial> instance;
    return showSingle(instance, mainWindow);
}

void frmSpecial::fillLists()
{
    // The list follows PhoneTypes ordered by Description; the outcome goes to the global
    // gintAnswer and is not checked here.
    gintAnswer =
        FillCombo(ui->cboType, "SELECT * FROM PhoneTypes ORDER BY Description;", "Type", "Description");
}

void frmSpecial::DisplayFields()
{
    // The combo is positioned before the base display runs, so both finish together for the same
    // record.
    gintAnswer = SetComboElement(ui->cboType, records().value("Type"), currentTab());
    MaintenanceWindow::DisplayFields();
}

void frmSpecial::UpdateFields(bool isNew)
{
    // The base fields are written first, and the chosen kind is then set on the same record.
    MaintenanceWindow::UpdateFields(isNew);
    // No kind chosen: the column is left as it is (none for a new row).
    if (const QVariant type = GetComboValue(ui->cboType); type.isValid())
        records().setValue("Type", type);
}
