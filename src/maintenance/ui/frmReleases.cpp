#include "maintenance/ui/frmReleases.h"

#include "ui_frmReleases.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/DateText.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modRecordCommands.h"
#include "framework/ui/FormHelpers.h"
#include "maintenance/ProductWindows.h"

#include <QEvent>

frmReleases::frmReleases()
    : MaintenanceWindow(ProductWindows::releases()), ui(std::make_unique<Ui::frmReleases>())
{
    ui->setupUi(this);
    fixSize();
}

frmReleases::~frmReleases() = default;

frmReleases* frmReleases::showWindow(QWidget* mainWindow)
{
    static QPointer<frmReleases> instance;
    frmReleases* w = showSingle(instance, mainWindow);
    w->requireProducts();
    return instance;
}

void frmReleases::changeEvent(QEvent* event)
{
    MaintenanceWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        requireProducts();
}

void frmReleases::requireProducts()
{
    if (ui->cboProduct->count() > 0 || !isVisible())
        return;
    hide();
    gstrMessage = ProductWindows::kNoProductsMessage;
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, "Release Maintenance");
    cmdReturn();
}

void frmReleases::fillLists()
{
    // Choosing a product marks nothing: Save comes with the first edit of a box.
    disconnect(ui->cboProduct, nullptr, this, nullptr);
    gintAnswer = FillCombo(ui->cboProduct, ProductWindows::kProductListSql, "ID", "Description");
}

void frmReleases::DisplayFields()
{
    gintAnswer = SetComboElement(ui->cboProduct, records().value("Project"), currentTab());
    ui->txtRelease->setText(FormatVersion(records().value("Release")));
    MaintenanceWindow::DisplayFields();
}

void frmReleases::normaliseRelease()
{
    // Only a version is normalised: anything else would be padded and then cut by the box's size.
    const QString normal = FormatVersion(ui->txtRelease->text());
    if (ProductWindows::isReleaseNumber(ui->txtRelease->text()) && normal != ui->txtRelease->text() &&
        normal.size() <= ui->txtRelease->maxLength())
        ui->txtRelease->setText(normal);
}

bool frmReleases::checkRelease()
{
    const QString text = ui->txtRelease->text();
    if (ProductWindows::isReleaseNumber(text) && FormatVersion(text).size() <= ui->txtRelease->maxLength()) {
        normaliseRelease();
        return true;
    }
    gstrMessage = ProductWindows::kReleaseNumberMessage;
    services().feedback->beep();
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    ui->txtRelease->setFocus();
    return false;
}

void frmReleases::normaliseDate()
{
    const QString date = FormatDateMDY(ui->txtReleaseDate->text());
    if (date != ui->txtReleaseDate->text())
        ui->txtReleaseDate->setText(date);
}

void frmReleases::leaveField(QWidget* control)
{
    // In every mode; while a release is edited, a text that is no version is refused with a notice.
    if (control == ui->txtRelease) {
        if (isVisible() && RecordSkeleton::marksChange(gintRecordMode[currentTab()], true))
            checkRelease();
        else
            normaliseRelease();
    } else if (control == ui->txtReleaseDate)
        normaliseDate();
}

bool frmReleases::saveAllowed()
{
    // A save from either box applies its leave rule first: a release number is stored normalised, as the
    // incidents' fix releases are, and a text that is no date is emptied for the required-field rule.
    if (!checkRelease())
        return false;
    normaliseDate();
    return true;
}

void frmReleases::writeRecord(bool isNew)
{
    // The window's rows come from a join; a release is written through the table itself.
    Recordset row;
    if (isNew) {
        row.open(ProductWindows::kNoReleaseSql, gcnDatabase, Recordset::Static, Recordset::Optimistic);
        row.addNew();
    } else {
        row = storedRow();
    }
    const QVariant product = GetComboValue(ui->cboProduct);
    if (product.isValid())
        row.setValue("Project", product);
    row.setValue("ReleaseDate", DateText::parse(ui->txtReleaseDate->text()));
    row.setValue("Release", ui->txtRelease->text());
    row.setValue("Comments", ui->txtComments->text());
    try {
        row.update();
    } catch (const AppError& e) {
        if (e.number == ErrNo::DuplicateKey)
            throw AppError(RecordSkeleton::kSaveRefused, ProductWindows::kReleaseExistsMessage);
        throw;
    }
    records().requery();
}

Recordset frmReleases::storedRow()
{
    Recordset row;
    row.open(ProductWindows::kReleaseRowSql, gcnDatabase, Recordset::Static, Recordset::Optimistic,
             {records().value("Project"), records().value("Release")});
    if (row.EOF())
        throw AppError(ErrNo::RecordDeleted, "Record is deleted.");
    return row;
}

bool frmReleases::deleteRecord()
{
    // The window's rows come from a join: the release is deleted through the table itself, then the rows
    // are read again and the one after it is shown (the one before when it was the last).
    const int tab = currentTab();
    const int position = records().absolutePosition();
    Recordset row;
    bool gone = false;
    try {
        row = storedRow();
    } catch (const AppError& e) {
        if (e.number != ErrNo::RecordDeleted)
            ReportCommandError(objectName() + ":mnuDelete_Click", e);
        gone = true;
    }
    if (gone) {
        // Another copy deleted it already: asked as always, then told, and the rows read again below.
        gstrMessage = "Are you sure you want to delete this record?";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question, gstrMsgTitle);
        if (gintAnswer != Mb::Yes)
            return false;
        gstrMessage = "This record has already been deleted by another user.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
    } else if (!rtnDeleteRecord(&row, tab)) {
        return false;
    }
    Recordset& rs = records();
    rs.requery();
    if (rs.isEmpty()) {
        gintRecordMode[tab] = RecordMode::NoRecords;
        return true;
    }
    gintRecordMode[tab] = RecordMode::Browse;
    rs.moveFirst();
    for (int i = 1; i < position && i < rs.recordCount(); ++i)
        rs.moveNext();
    gvarBookmark[tab] = rs.bookmark();
    return true;
}

void frmReleases::Print()
{
    const QVariant product = GetComboValue(ui->cboProduct);
    glngProjectID = product.isValid() ? product.toInt() : 0;
    gstrProjectName = TrimBlanks(ui->cboProduct->currentText());
    MaintenanceWindow::Print();
}
