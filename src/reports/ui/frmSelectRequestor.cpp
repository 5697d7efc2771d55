/*
 * Shows the requester-choice dialog. choose() builds it on the stack, and its first show event
 * fills the list once from the database. Each of the three okay buttons collects the ids of the
 * selected rows and hands them, with the button's index, to RequestorFilter::store before
 * accepting. install() registers choose with RequestorFilter. A hook set through setShowHook
 * replaces centring and exec, so the dialog can be driven without a modal loop.
 */
#include "reports/ui/frmSelectRequestor.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/ui/modFormControls.h"
#include "reports/RequestorFilter.h"
#include "ui_frmSelectRequestor.h"

#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace {
std::function<void(frmSelectRequestor&)> s_showHook;
} // namespace

frmSelectRequestor::frmSelectRequestor(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmSelectRequestor>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Finds buttons cmdOkay_0 to cmdOkay_2 by name; each passes its number as the choice.
    for (int i = 0; i < 3; ++i) {
        auto* b = findChild<QPushButton*>("cmdOkay_" + QString::number(i));
        connect(b, &QPushButton::clicked, this, [this, i] { cmdOkay_Click(i); });
    }
}

frmSelectRequestor::~frmSelectRequestor() = default;

void frmSelectRequestor::install()
{
    RequestorFilter::setDialog([] { return choose(QApplication::activeModalWidget()); });
}

void frmSelectRequestor::setShowHook(std::function<void(frmSelectRequestor&)> hook)
{
    s_showHook = std::move(hook);
}

// The dialog is a local object, so it is destroyed on return. chosen() is read in both the hook
// path and the exec path.
bool frmSelectRequestor::choose(QWidget* parent)
{
    frmSelectRequestor dlg(parent);
    if (s_showHook) {
        s_showHook(dlg);
        return dlg.chosen();
    }
    CenterForm(&dlg);
    dlg.exec();
    return dlg.chosen();
}

QListWidget* frmSelectRequestor::lstRequestors() const
{
    return ui->lstRequestors;
}

bool frmSelectRequestor::LoadRequestors()
{
    ui->lstRequestors->clear();
    try {
        if (!gcnDatabase)
            throw AppError(ErrNo::ObjectClosed, "The main database is not open");
        QSqlQuery q = gcnDatabase->query(RequestorFilter::listQuery());
        // Column 0 is the id, kept as UserRole data for cmdOkay_Click; column 1 is the name.
        while (q.next()) {
            const qlonglong id = q.value(0).toLongLong();
            const QString name = q.value(1).toString().trimmed();
            // a requester without an employee row goes under its number
            auto* item = new QListWidgetItem(name.isEmpty() ? QString::number(id) : name, ui->lstRequestors);
            item->setData(Qt::UserRole, id);
        }
    } catch (const AppError& e) {
        ReportUnexpectedError(objectName() + ": LoadRequestors", e);
    }
    if (ui->lstRequestors->count() == 0) {
        msgService().msgBox("There are no Employees who have opened an incident!",
                            Mb::OKOnly + Mb::Information, gstrMsgTitle);
        // Closed after the showing has finished, never from inside it.
        QTimer::singleShot(0, this, &QDialog::reject);
        return false;
    }
    return true;
}

// Collects the rows in list order; an empty selection is still stored with the choice.
void frmSelectRequestor::cmdOkay_Click(int index)
{
    QList<qint64> requesters;
    for (int i = 0; i < ui->lstRequestors->count(); ++i) {
        const QListWidgetItem* item = ui->lstRequestors->item(i);
        if (item->isSelected())
            requesters << item->data(Qt::UserRole).toLongLong();
    }
    RequestorFilter::store(static_cast<RequesterChoice>(index), requesters);
    m_chosen = true;
    services().feedback->setBusy(false);
    accept();
}

void frmSelectRequestor::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Filled on the first show only, so showing the dialog again does not reload the list.
    if (!m_loaded) {
        m_loaded = true;
        LoadRequestors();
    }
}
