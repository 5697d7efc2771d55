/*
 * Lets the user pick a product from a list filtered by a condition. choose clears glngProjectID
 * and stores the condition in a hidden box, then centres the dialog and calls exec(), or hands the
 * dialog to a test hook instead. Each showing fills the combo through projectListQuery with that
 * condition; a failed read or an empty list queues a reject and returns false. OK copies the
 * item's data to glngProjectID and its text to gstrProjectName, clears the busy state and accepts.
 */
#include "incidents/ui/frmSelectProject.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabaseStatus.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/modFormControls.h"
#include "incidents/modProject.h"
#include "ui_frmSelectProject.h"

#include <QTimer>

namespace {
std::function<void(frmSelectProject&)> s_showHook;
} // namespace

frmSelectProject::frmSelectProject(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmSelectProject>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ui->txtSQLWhereStatement->hide();
    connect(ui->cmdOkay, &QPushButton::clicked, this, &frmSelectProject::cmdOkay_Click);
}

frmSelectProject::~frmSelectProject() = default;

void frmSelectProject::setShowHook(std::function<void(frmSelectProject&)> hook)
{
    s_showHook = std::move(hook);
}

void frmSelectProject::choose(const QString& condition, QWidget* parent)
{
    // Cleared before the dialog is built, so a reject or a close without OK leaves 0 rather than
    // an earlier pick.
    glngProjectID = 0;
    frmSelectProject dlg(parent);
    dlg.setCondition(condition);
    if (s_showHook) {
        s_showHook(dlg);
        return;
    }
    CenterForm(&dlg);
    dlg.exec();
}

void frmSelectProject::setCondition(const QString& condition)
{
    ui->txtSQLWhereStatement->setText(condition);
}

QComboBox* frmSelectProject::cboProject() const
{
    return ui->cboProject;
}

bool frmSelectProject::LoadProjects()
{
    try {
        FillCombo(ui->cboProject, projectListQuery(ui->txtSQLWhereStatement->text()), "ID", "Description");
    } catch (const AppError& e) {
        // A list that could not be read is no empty one: the lost link is told, and nothing is chosen.
        QTimer::singleShot(0, this, &QDialog::reject);
        modDatabaseStatus::testAfterUnreachable(e.number);
        return false;
    }
    if (ui->cboProject->count() == 0) {
        msgService().msgBox("There are no Active Projects!", Mb::OKOnly + Mb::Information, gstrMsgTitle);
        // Closed after the showing has finished, never from inside it.
        QTimer::singleShot(0, this, &QDialog::reject);
        return false;
    }
    return true;
}

void frmSelectProject::cmdOkay_Click()
{
    const QVariant id = GetComboValue(ui->cboProject);
    // Invalid item data keeps the current glngProjectID, yet the name is still taken from the
    // combo's text.
    if (id.isValid())
        glngProjectID = id.toInt();
    gstrProjectName = ui->cboProject->currentText();
    services().feedback->setBusy(false);
    accept();
}

void frmSelectProject::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // The return value is not needed here, because both failure paths have already queued their
    // own reject.
    LoadProjects();
}
