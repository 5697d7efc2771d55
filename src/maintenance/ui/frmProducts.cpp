/*
 * Products window: a new product starts with the active box ticked, and the start date is
 * reformatted as the box is left while editing and again before each save. UpdateFields stores the
 * start date only when it parses. eventFilter hands the active box's key presses to HandleEditKey.
 * Print sets the product number and name globals before the shared print route.
 */
#include "maintenance/ui/frmProducts.h"

#include "ui_frmProducts.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/DateText.h"
#include "common/Services.h"
#include "framework/SetToolBar.h"
#include "framework/ui/FormHelpers.h"
#include "maintenance/ProductWindows.h"
#include "reports/modReports.h"

#include <QKeyEvent>

frmProducts::frmProducts()
    : MaintenanceWindow(ProductWindows::products()), ui(std::make_unique<Ui::frmProducts>())
{
    ui->setupUi(this);
    fixSize();
    // Without this filter eventFilter never sees the active box's key presses.
    ui->chkIsActive->installEventFilter(this);
}

frmProducts::~frmProducts() = default;

bool frmProducts::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses that HandleEditKey handles are consumed; every other event goes on to the
    // base.
    if (watched == ui->chkIsActive && event->type() == QEvent::KeyPress &&
        HandleEditKey(ui->chkIsActive, static_cast<QKeyEvent*>(event)))
        return true;
    return MaintenanceWindow::eventFilter(watched, event);
}

frmProducts* frmProducts::showWindow(QWidget* mainWindow)
{
    static QPointer<frmProducts> instance;
    return showSingle(instance, mainWindow);
}

void frmProducts::newStarted()
{
    ui->chkIsActive->setChecked(true);
}

void frmProducts::leaveField(QWidget* control)
{
    // The check runs only while the window is visible and the record mode is one that marks a
    // change.
    if (control == ui->txtStartDate && isVisible() &&
        RecordSkeleton::marksChange(gintRecordMode[currentTab()], true))
        checkStartDate();
}

bool frmProducts::checkStartDate()
{
    // An empty date is allowed.
    if (ui->txtStartDate->text().isEmpty())
        return true;
    // An empty result means the text was no date: the box is left empty and the user is told.
    ui->txtStartDate->setText(FormatDateMDY(ui->txtStartDate->text()));
    if (!ui->txtStartDate->text().isEmpty())
        return true;
    gstrMessage = ProductWindows::kInvalidDateMessage;
    services().feedback->beep();
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    ui->txtStartDate->setFocus();
    return false;
}

bool frmProducts::saveAllowed()
{
    // A save from the date box applies its leave rule first, so that a typed text that is no date is
    // not dropped without a word.
    return checkStartDate();
}

void frmProducts::UpdateFields(bool isNew)
{
    MaintenanceWindow::UpdateFields(isNew);
    // An empty or unparsable box leaves StartDate as it was.
    const QDateTime start = DateText::parse(ui->txtStartDate->text());
    if (start.isValid())
        records().setValue("StartDate", start);
}

void frmProducts::Print()
{
    // The number and the trimmed description go into the globals before the shared print route
    // runs.
    glngProjectID = ProductWindows::productNumber(ui->txtID->text());
    gstrProjectName = TrimBlanks(ui->txtDescription->text());
    MaintenanceWindow::Print();
}
