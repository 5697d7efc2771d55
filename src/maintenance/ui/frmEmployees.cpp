/*
 * Employees window: a list of active departments, fields limited to the columns the table has, and
 * the badge-number rules. saveAllowed refuses a missing or out-of-range number before the save.
 * UpdateFields sets a new row's key (typed, or drawn from kFirstNumber), then writes the present
 * fields, the department and the optional boxes. keyTakenNotice reports a number already used, and
 * cmdDelete never deletes.
 */
#include "maintenance/ui/frmEmployees.h"

#include "ui_frmEmployees.h"

#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modRecordCommands.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WidgetForm.h"
#include "maintenance/ReferenceWindows.h"

#include <algorithm>

using ReferenceWindows::EmployeeNumber;

frmEmployees::frmEmployees()
    : MaintenanceWindow(ReferenceWindows::employees()), ui(std::make_unique<Ui::frmEmployees>())
{
    ui->setupUi(this);
    fixSize();
}

frmEmployees::~frmEmployees() = default;

frmEmployees* frmEmployees::showWindow(QWidget* mainWindow)
{
    static QPointer<frmEmployees> instance;
    return showSingle(instance, mainWindow);
}

void frmEmployees::fillLists()
{
    // Only active departments are listed, ordered by name.
    gintAnswer = FillCombo(ui->cboDept,
                           "SELECT DepartmentNo, Department FROM Departments WHERE IsInactive = FALSE "
                           "ORDER BY Department;",
                           "DepartmentNo", "Department");
}

QList<RecordField> frmEmployees::presentFields() const
{
    // records() is not const, hence the cast; the names are lowered so that a column such as "ext"
    // still matches a declared "Ext".
    QStringList columns = const_cast<frmEmployees*>(this)->records().fieldNames();
    for (QString& c : columns)
        c = c.toLower();
    QList<RecordField> present;
    for (const RecordField& f : m_declaration.fields)
        if (columns.contains(f.column.toLower()))
            present << f;
    return present;
}

void frmEmployees::DisplayFields()
{
    WidgetForm form(this);
    // Only present fields are passed, so a declared column the table lacks is never read.
    RecordSkeleton::showFields(form, records(), presentFields());
    // The department list is set only when the row has that column.
    if (records().fieldNames().contains("DepartmentNo", Qt::CaseInsensitive))
        gintAnswer = SetComboElement(ui->cboDept, records().value("DepartmentNo"), currentTab());
}

bool frmEmployees::saveAllowed()
{
    // In both modes, before the field rules, without a beep.
    const auto outcome = ReferenceWindows::employeeNumberOf(ui->txtEmployeeNo->text()).outcome;
    // Typed and Generate both pass; Missing and OutOfRange each get their own message, and focus
    // returns to the number box.
    if (outcome == EmployeeNumber::Outcome::Missing)
        gstrMessage = ReferenceWindows::employeeNumberRequiredMessage();
    else if (outcome == EmployeeNumber::Outcome::OutOfRange)
        gstrMessage = ReferenceWindows::employeeNumberRangeMessage();
    else
        return true;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    ui->txtEmployeeNo->setFocus();
    return false;
}

void frmEmployees::UpdateFields(bool isNew)
{
    Recordset& rs = records();
    if (isNew) {
        const EmployeeNumber n = ReferenceWindows::employeeNumberOf(ui->txtEmployeeNo->text());
        // Generate passes kFirstNumber (100) as the start to GenerateID; a typed number becomes
        // the key as parsed.
        setNewKey(n.outcome == EmployeeNumber::Outcome::Generate
                      ? GenerateID(*gcnDatabase, m_declaration.table, m_declaration.keyColumn,
                                   ReferenceWindows::kFirstNumber)
                      : qint64(n.number));
    }
    const QList<RecordField> fields = presentFields();
    WidgetForm form(this);
    // The present fields are written with the clock's current time passed along.
    RecordSkeleton::writeFields(form, rs, fields, clockService().now());
    // The column name is matched exactly as it is written in the declaration.
    auto has = [&](const QString& column) {
        return std::any_of(fields.begin(), fields.end(),
                           [&](const RecordField& f) { return f.column == column; });
    };
    // The department is written only when one is chosen and the table has the column.
    if (const QVariant dept = GetComboValue(ui->cboDept);
        dept.isValid() && rs.fieldNames().contains("DepartmentNo", Qt::CaseInsensitive))
        rs.setValue("DepartmentNo", dept);
    // An emptied box leaves what is stored; a box of blanks stores an empty text.
    const std::pair<const char*, QLineEdit*> optional[] = {{"Ext", ui->txtPhone},
                                                           {"Title", ui->txtTitle},
                                                           {"ComputerName", ui->txtComputerName},
                                                           {"UserID", ui->txtUserID}};
    // Each optional box is written only when its column is among the present fields.
    for (const auto& [column, box] : optional)
        if (!box->text().isEmpty() && has(column))
            rs.setValue(column, TrimBlanks(box->text()));
}

void frmEmployees::keyTakenNotice()
{
    // The message repeats the text typed in the number box.
    gstrMessage = ReferenceWindows::employeeNumberTakenMessage(ui->txtEmployeeNo->text());
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
    // A disabled box cannot take focus, so focus moves only when it is enabled.
    if (ui->txtEmployeeNo->isEnabled())
        ui->txtEmployeeNo->setFocus();
}

void frmEmployees::cmdDelete()
{
    // An employee who leaves is marked terminated, never deleted.
    services().feedback->beep();
    // Only a beep and a notice: the base delete is never called, so the row stays.
    gstrMessage = ReferenceWindows::employeeDeleteRefusal();
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
}
