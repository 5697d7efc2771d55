/*
 * Shows a modal notice with a count of new incidents, titled by that count. showNotice builds the
 * dialog on the stack, puts the count into txtNum, and then either centres it and calls exec() or,
 * when a hook is set, sets the title and passes the dialog to the hook. s_showing is true for the
 * whole call.
 */
#include "incidents/ui/frmNewInfo.h"

#include "framework/ui/modFormControls.h"
#include "ui_frmNewInfo.h"

#include <QApplication>
#include <QStyle>

namespace {
std::function<void(frmNewInfo&)> s_showHook;
bool s_showing = false;
} // namespace

frmNewInfo::frmNewInfo(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::frmNewInfo>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ui->imgInfo->setPixmap(
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    ui->lblsign->hide();
    ui->imgNew->hide();
    connect(ui->cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

frmNewInfo::~frmNewInfo() = default;

void frmNewInfo::setShowHook(std::function<void(frmNewInfo&)> hook)
{
    s_showHook = std::move(hook);
}

bool frmNewInfo::isShowing()
{
    return s_showing;
}

QLineEdit* frmNewInfo::txtNum() const
{
    return ui->txtNum;
}

void frmNewInfo::showNotice(long count, QWidget* parent)
{
    frmNewInfo dlg(parent);
    dlg.ui->txtNum->setText(QString::number(count));
    s_showing = true;
    if (s_showHook) {
        dlg.Form_Activate();
        s_showHook(dlg);
    } else {
        CenterForm(&dlg);
        dlg.exec();
    }
    s_showing = false;
}

void frmNewInfo::Form_Activate()
{
    // The title is read back from the box: a count of 2 or more gives the plural, while 1, 0 or
    // text that toLong cannot read gives the singular.
    setWindowTitle(ui->txtNum->text().toLong() > 1 ? "New Incidents" : "New Incident");
}

void frmNewInfo::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Form_Activate();
}
