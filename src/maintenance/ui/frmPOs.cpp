/*
 * Purchase-order window: a product list of every project, hour boxes shown as short C-locale text,
 * and a check before the save that both hour counts can be stored. A new order's key is drawn
 * starting from kFirstNumber. UpdateFields writes the product, then RemainingHours, then lets the
 * base write the declared fields, and sets Hours last.
 */
#include "maintenance/ui/frmPOs.h"

#include "ui_frmPOs.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modRecordCommands.h"
#include "framework/ui/FormHelpers.h"
#include "maintenance/ReferenceWindows.h"

frmPOs::frmPOs() : MaintenanceWindow(ReferenceWindows::purchaseOrders()), ui(std::make_unique<Ui::frmPOs>())
{
    ui->setupUi(this);
    fixSize();
}

frmPOs::~frmPOs() = default;

frmPOs* frmPOs::showWindow(QWidget* mainWindow)
{
    static QPointer<frmPOs> instance;
    return showSingle(instance, mainWindow);
}

void frmPOs::fillLists()
{
    // Every product, active or not.
    gintAnswer = FillCombo(ui->cboProduct, "SELECT ID, Description FROM Projects ORDER BY Description;", "ID",
                           "Description");
}

void frmPOs::DisplayFields()
{
    Recordset& rs = records();
    // The product is set before the base shows the declared fields.
    gintAnswer = SetComboElement(ui->cboProduct, rs.value("ProjectNo"), currentTab());
    MaintenanceWindow::DisplayFields();
    const std::pair<const char*, QLineEdit*> hours[] = {{"Hours", ui->txtHours},
                                                        {"RemainingHours", ui->txtRemainingHours}};
    // A missing or Null hour count leaves its box as the base filled it.
    for (const auto& [column, box] : hours)
        if (const QVariant v = rs.value(column); v.isValid() && !v.isNull())
            box->setText(ReferenceWindows::hoursText(v.toDouble()));
}

bool frmPOs::saveAllowed()
{
    // A number past what the database holds (1e400) is refused here rather than stored as something else.
    for (QLineEdit* box : {ui->txtHours, ui->txtRemainingHours}) {
        if (ReferenceWindows::hoursStorable(box->text()))
            continue;
        // The message quotes the refused text; focus moves to the box that held it.
        gstrMessage = "\"" + box->text() + "\" is too large a number of hours to be stored.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        box->setFocus();
        return false;
    }
    return true;
}

void frmPOs::UpdateFields(bool isNew)
{
    Recordset& rs = records();
    if (isNew)
        setNewKey(GenerateID(*gcnDatabase, m_declaration.table, m_declaration.keyColumn,
                             ReferenceWindows::kFirstNumber));
    // No product chosen: the column is left as it is (none for a new order).
    if (const QVariant product = GetComboValue(ui->cboProduct); product.isValid())
        rs.setValue("ProjectNo", product);
    // hoursOf takes the number the text begins with, 0 when there is none: "12.5h" gives 12.5, and
    // "" gives 0.
    rs.setValue("RemainingHours", ReferenceWindows::hoursOf(ui->txtRemainingHours->text()));
    MaintenanceWindow::UpdateFields(isNew);
    // Hours is set after the base writes the declared fields, so this value is the one stored for
    // it.
    rs.setValue("Hours", ReferenceWindows::hoursOf(ui->txtHours->text()));
}
