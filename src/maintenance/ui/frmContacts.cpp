/*
 * Contacts window: beside the declared fields it shows two address boxes, a customer-or-internal
 * option and a read-only list of the products the contact holds. DisplayFields lets the base show
 * the declared fields, then fills the extras and reloads the product list. UpdateFields draws the
 * key of a new row first, then writes every declared field that has a line edit, and then the
 * extras.
 */
#include "maintenance/ui/frmContacts.h"

#include "ui_frmContacts.h"

#include "common/CommonRoutines.h"
#include "data/modDatabase.h"
#include "framework/ui/FormHelpers.h"
#include "maintenance/ProductWindows.h"

#include <QLineEdit>

frmContacts::frmContacts()
    : MaintenanceWindow(ProductWindows::contacts()), ui(std::make_unique<Ui::frmContacts>())
{
    ui->setupUi(this);
    // Both stay hidden until LoadLicensedProducts finds at least one product for the contact
    // shown.
    ui->cboProduct->hide();
    ui->grdLicense->hide();
    fixSize();
}

frmContacts::~frmContacts() = default;

frmContacts* frmContacts::showWindow(QWidget* mainWindow)
{
    static QPointer<frmContacts> instance;
    return showSingle(instance, mainWindow);
}

void frmContacts::fillLists()
{
    // The product list only shows what the contact holds: choosing in it changes nothing.
    disconnect(ui->cboProduct, nullptr, this, nullptr);
}

void frmContacts::DisplayFields()
{
    MaintenanceWindow::DisplayFields();
    const Recordset& rs = records();
    ui->txtAddress_0->setText(rs.value("Address1").toString());
    ui->txtAddress_1->setText(rs.value("Address2").toString());
    const QVariant customer = rs.value("IsCustomer");
    // A missing or Null IsCustomer counts as an internal user; any nonzero value (UpdateFields
    // stores -1) counts as a customer.
    const bool isCustomer = customer.isValid() && !customer.isNull() && customer.toLongLong() != 0;
    (isCustomer ? ui->optReqType_0 : ui->optReqType_1)->setChecked(true);
    LoadLicensedProducts();
}

void frmContacts::LoadLicensedProducts()
{
    const QVariant customer = records().value("CustomerID");
    // Without a CustomerID the list is emptied, so the previous contact's products do not remain.
    if (customer.isValid() && !customer.isNull())
        gintAnswer =
            FillCombo(ui->cboProduct, ProductWindows::kLicensedProductsSql, "ID", "Description", {customer});
    else
        ui->cboProduct->clear();
    const bool any = ui->cboProduct->count() > 0;
    if (any) {
        // Picking the first entry emits none of the list's signals while the blocker lives.
        const QSignalBlocker quiet(ui->cboProduct);
        ui->cboProduct->setCurrentIndex(0);
    }
    ui->cboProduct->setVisible(any);
    ui->grdLicense->setVisible(any);
}

void frmContacts::UpdateFields(bool isNew)
{
    Recordset& rs = records();
    // The key is drawn before any field is written, with 100 passed as the start for an empty
    // table.
    if (isNew)
        setNewKey(gcnDatabase->drawKey(m_declaration.table, m_declaration.keyColumn, 100));
    // An empty box stores the empty text, never Null.
    auto text = [](const QLineEdit* box) { return box->text().isEmpty() ? QString("") : box->text(); };
    // Declared fields whose control is not a QLineEdit find no box and are skipped here.
    for (const RecordField& f : m_declaration.fields)
        if (auto* box = findChild<QLineEdit*>(f.control))
            rs.setValue(f.column, text(box));
    rs.setValue("Address1", text(ui->txtAddress_0));
    rs.setValue("Address2", text(ui->txtAddress_1));
    // -1 marks a customer and 0 an internal user.
    rs.setValue("IsCustomer", ui->optReqType_0->isChecked() ? -1 : 0);
}
