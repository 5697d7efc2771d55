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
#include "framework/ui/WidgetForm.h"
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
    // The window's rows come from a join read once: the release is shown as its table holds it now, and
    // that row is what a later edit is checked against.
    m_shownRow = Recordset();
    try {
        m_shownRow = storedRow();
    } catch (const AppError& e) {
        if (e.number != ErrNo::RecordDeleted)
            throw;
    }
    if (m_shownRow.isOpen()) {
        WidgetForm form(this);
        RecordSkeleton::showFields(form, m_shownRow, declaration().fields);
    } else {
        MaintenanceWindow::DisplayFields();
    }
    m_shownProduct = GetComboValue(ui->cboProduct);
    m_shownDate = ui->txtReleaseDate->text();
    m_shownComments = ui->txtComments->text();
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
    } else if (!m_shownRow.isOpen()) {
        throw AppError(ErrNo::RecordDeleted, "Record is deleted.");
    }
    Recordset& target = isNew ? row : m_shownRow;
    const QVariant product = GetComboValue(ui->cboProduct);
    try {
        if (product.isValid())
            target.setValue("Project", product);
        target.setValue("ReleaseDate", DateText::parse(ui->txtReleaseDate->text()));
        target.setValue("Release", ui->txtRelease->text());
        target.setValue("Comments", ui->txtComments->text());
        if (!isNew)
            keepUntouchedAsRead(target);
        target.update();
        m_written = target.rowAsWritten();
        // A release whose product is gone keeps the product number it was read with.
        m_writtenKey =
            QVariantList{product.isValid() ? product : records().value("Project"), ui->txtRelease->text()};
        m_addedKey = isNew ? m_writtenKey : QVariant();
    } catch (const AppError& e) {
        if (target.editPending())
            target.cancelUpdate();
        if (e.number == ErrNo::DuplicateKey)
            throw AppError(RecordSkeleton::kSaveRefused, ProductWindows::kReleaseExistsMessage);
        throw;
    }
    // The window's rows are read again once the save is stored (rowsAfterSave): read here, inside a
    // transaction whose commit may go with the link, they would leave the window on another release.
}

bool frmReleases::rowsAfterSave(bool isNew)
{
    Recordset& rs = records();
    rs.requery();
    if (isNew)
        return true;
    if (!findStoredRow(m_writtenKey))
        return false; // changed or deleted by another copy since: the first release
    gvarBookmark[currentTab()] = rs.bookmark();
    return true;
}

std::any frmReleases::rowGuard()
{
    return m_shownRow.isOpen() ? std::any(m_shownRow.rowAsRead()) : std::any();
}

void frmReleases::guardWith(const std::any& row)
{
    if (const auto* values = std::any_cast<QVector<QVariant>>(&row); values && m_shownRow.isOpen())
        m_shownRow.takeAsRead(*values);
}

std::any frmReleases::writtenRow()
{
    return m_written;
}

QVariant frmReleases::newRowKey()
{
    return std::exchange(m_addedKey, QVariant());
}

bool frmReleases::findStoredRow(const QVariant& key)
{
    const QVariantList wanted = key.toList();
    if (wanted.size() != 2)
        return false;
    Recordset& rs = records();
    for (rs.moveFirst(); !rs.EOF(); rs.moveNext())
        if (rs.value("Project").toString() == wanted.at(0).toString() &&
            rs.value("Release").toString() == wanted.at(1).toString())
            return true;
    rs.moveFirst();
    return false;
}

void frmReleases::keepUntouchedAsRead(Recordset& row)
{
    // A box left as shown writes back what was read, a stored time of day included; Update still checks
    // it against the row as read. The release number is written as shown: normalised.
    if (GetComboValue(ui->cboProduct) == m_shownProduct)
        row.keepAsRead("Project");
    if (ui->txtReleaseDate->text() == m_shownDate)
        row.keepAsRead("ReleaseDate");
    if (ui->txtComments->text() == m_shownComments)
        row.keepAsRead("Comments");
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
    gstrMessage = "Are you sure you want to delete this record?";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question, gstrMsgTitle);
    if (gintAnswer != Mb::Yes)
        return false;
    const QVariant key = QVariantList{records().value("Project"), records().value("Release")};
    const bool ownEarlier = std::exchange(m_deleteNotKnown, QVariant()) == key;
    // Deleted only while the table holds the row as shown. The table has no key column of its own, so a
    // row another copy changed deletes nothing just as one it deleted does: the row is read again to tell.
    for (;;) {
        if (!m_shownRow.isOpen()) {
            // Deleted already (by this user's Delete whose outcome was not known, or by another copy):
            // told, and the rows read again below.
            if (ownEarlier) {
                TellEarlierDeleteStored();
            } else {
                gstrMessage = "This record has already been deleted by another user.";
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
            }
            break;
        }
        try {
            m_shownRow.deleteCurrent();
            break;
        } catch (const AppError& e) {
            if (TellDeleteLinkLost(e, ownEarlier)) {
                if (e.number == ErrNo::OutcomeNotKnown ||
                    (e.number == ErrNo::CannotOpenDatabase && ownEarlier))
                    m_deleteNotKnown = key;
                return false;
            }
            if (e.number == ErrNo::RecordLocked || e.number == ErrNo::RecordLockedAlt) {
                gstrMessage = "This record is in use by another user and cannot be deleted now.\n"
                              "Please try again later.";
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
                return false;
            }
            if (e.number != ErrNo::RecordDeleted && e.number != ErrNo::ChangedByAnotherUser)
                ReportUnexpectedError("rtnDeleteRecord", e);
        }
        DisplayFields();
        if (!m_shownRow.isOpen())
            continue;
        // Changed by another copy since it was shown: nothing deleted; the user sees what is stored now and
        // decides again.
        gstrMessage = "This record has been changed by another user since you first found it.\r"
                      "What is stored now is shown.\r\rAre you sure you want to delete this record?";
        gintAnswer =
            msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question | Mb::DefaultButton2, gstrMsgTitle);
        if (gintAnswer != Mb::Yes)
            return false;
    }
    Recordset& rs = records();
    // The outcome is told; a server away now only delays reading the rows: the status test returns once it
    // answers again (Cancel there ends the program in order), then they are read.
    for (;;) {
        try {
            if (rs.isOpen()) {
                rs.requery();
            } else {
                // A link made again after the server came back: the rows are opened on it anew.
                const Declaration decl = declaration();
                rs.open(decl.viewSql, gcnDatabase, Recordset::Keyset, Recordset::Optimistic, decl.viewBinds);
            }
            break;
        } catch (const AppError& e) {
            ReportCommandError("rtnDeleteRecord", e);
        }
    }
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
