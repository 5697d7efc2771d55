/*
 * A small record window over TestItems for exercising RecordWindow. Its declaration names the
 * table, key column, view query and find options; DisplayFields copies the current record into the
 * widgets, and UpdateFields copies the widgets back into the record.
 */
#include "frmFrameworkTest.h"

#include "framework/ui/FormHelpers.h"
#include "ui_frmFrameworkTest.h"

frmFrameworkTest::frmFrameworkTest(QWidget* parent)
    : RecordWindow(parent), ui(std::make_unique<Ui::frmFrameworkTest>())
{
    ui->setupUi(this);
    // The list is filled at construction so the combo already has entries before the first
    // display.
    FillCombo(ui->cboPriority, "SELECT Priority, Description FROM Priorities ORDER BY Priority", "Priority",
              "Description");
}

frmFrameworkTest::~frmFrameworkTest() = default;

RecordWindow::Declaration frmFrameworkTest::declaration() const
{
    Declaration d;
    d.toolbarMask = 0x6EB8;
    d.viewSql = "SELECT * FROM TestItems ORDER BY ItemID";
    d.table = "TestItems";
    d.keyColumn = "ItemID";
    // A search by item name matches anywhere in the name, while a search by item code matches at
    // or after the given code.
    d.findOptions = {{"Item Name", "ItemName", FindOption::Match::Contains},
                     {"Item Code", "ItemCode", FindOption::Match::AtOrAfter}};
    return d;
}

void frmFrameworkTest::DisplayFields()
{
    Recordset& rs = records();
    // As the program's record windows do: the lookup list afresh at every display.
    FillCombo(ui->cboPriority, "SELECT Priority, Description FROM Priorities ORDER BY Priority", "Priority",
              "Description");
    ui->txtItemID->setText(rs.value("ItemID").toString());
    ui->txtItemName->setText(rs.value("ItemName").toString());
    ui->txtItemCode->setText(rs.value("ItemCode").toString());
    SetComboElement(ui->cboPriority, rs.value("Priority"), currentTab());
    ui->txtNotes->setPlainText(rs.value("Notes").toString());
    ui->chkIsInactive->setChecked(rs.value("IsInactive").toInt() != 0);
}

void frmFrameworkTest::UpdateFields(bool isNew)
{
    Recordset& rs = records();
    rs.setValue("ItemName", ui->txtItemName->text().trimmed());
    // ItemCode is written only for a new record, so edits to the code of an existing record are
    // dropped.
    if (isNew)
        rs.setValue("ItemCode", ui->txtItemCode->text().trimmed());
    rs.setValue("Priority", GetComboValue(ui->cboPriority));
    rs.setValue("Notes", ui->txtNotes->toPlainText());
    // A checked box is stored as -1 and an unchecked one as 0; DisplayFields treats any nonzero
    // value as checked, so both round-trip.
    rs.setValue("IsInactive", ui->chkIsInactive->isChecked() ? -1 : 0);
}

QWidget* frmFrameworkTest::firstField() const
{
    return ui->txtItemName;
}
