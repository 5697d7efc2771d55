/*
 * Runs the log-off countdown as one modal dialog reached through instance(), with s_instance as
 * its only handle. showModal builds it: the constructor wires the timer and both buttons, and
 * Form_Load calls CloseAll and writes the notice. It then runs exec and unloads. Both ways out,
 * rtnLogoff and cmdLocalDB_Click, set m_closing before done(), so closeEvent and reject let the
 * dialog go; any other close attempt becomes a log-off.
 */
#include "data/ui/frmLogoff.h"

#include "ui_frmLogoff.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/ui/modFormControls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace {
// Becomes null by itself when the dialog is destroyed.
QPointer<frmLogoff> s_instance;
}

frmLogoff::frmLogoff() : ui(std::make_unique<Ui::frmLogoff>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    setModal(true);
    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer1");
    connect(m_timer, &QTimer::timeout, this, &frmLogoff::Timer1_Timer);
    connect(ui->cmdLogoff, &QPushButton::clicked, this, &frmLogoff::cmdLogoff_Click);
    connect(ui->cmdLocalDB, &QPushButton::clicked, this, &frmLogoff::cmdLocalDB_Click);
    Form_Load();
}

frmLogoff::~frmLogoff() = default;

frmLogoff* frmLogoff::instance()
{
    if (!s_instance)
        s_instance = new frmLogoff; // owned by the unload step
    return s_instance;
}

bool frmLogoff::isLoaded()
{
    return !s_instance.isNull();
}

void frmLogoff::unload()
{
    if (!s_instance)
        return;
    // The timer stops before the deferred delete, so no tick can call rtnLogoff while the object
    // waits to be deleted.
    s_instance->m_timer->stop();
    s_instance->hide();
    s_instance->deleteLater();
    // Cleared at once, so instance() builds a fresh window even before the deferred delete has
    // run.
    s_instance = nullptr;
}

void frmLogoff::showModal()
{
    frmLogoff* frm = instance();
    // A box the user left open must not hide the notice: the countdown stands above it.
    if (QWidget* open = QApplication::activeModalWidget(); open && open != frm) {
        // winId() creates the native windows, so both windowHandle() calls return a window rather
        // than null.
        frm->winId();
        open->winId();
        frm->windowHandle()->setTransientParent(open->windowHandle());
    }
    frm->m_timer->start();
    frm->exec();
    // When rtnLogoff has already unloaded the window, s_instance is null and this returns at once.
    unload();
}

void frmLogoff::Form_Load()
{
    QFont messageFont = ui->lblMessage->font();
    messageFont.setPointSizeF(9.75);
    ui->lblMessage->setFont(messageFont);
    CenterForm(this);
    // The range is in milliseconds: with the 1000 ms tick set below, 30000 means 30 ticks before
    // log-off.
    ui->ProgressBar1->setRange(0, 30000);
    ui->ProgressBar1->setValue(0);
    m_timer->setInterval(1000);
    CloseAll();
    // The seconds in the notice come from the range: 30000 / 1000 = 30.
    const QString seconds = QLocale::c().toString(ui->ProgressBar1->maximum() / 1000);
    ui->lblMessage->setText(gstrMessage + gstrAppTitle + " will terminate automatically in " + seconds +
                            " seconds.");
    ui->cmdLocalDB->setVisible(gintUserType == 2);
    if (gintUserType != 2) // LOGOFF alone stands in the middle
        ui->cmdLogoff->move((width() - ui->cmdLogoff->width()) / 2, ui->cmdLogoff->y());
}

void frmLogoff::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    activateWindow();
    ui->cmdLogoff->setFocus();
}

void frmLogoff::Timer1_Timer()
{
    // Each tick adds the interval, so the 30th tick brings the value to 30000 and logs off.
    ui->ProgressBar1->setValue(ui->ProgressBar1->value() + m_timer->interval());
    if (ui->ProgressBar1->value() >= ui->ProgressBar1->maximum())
        rtnLogoff();
}

void frmLogoff::cmdLogoff_Click()
{
    rtnLogoff();
}

void frmLogoff::cmdLocalDB_Click()
{
    // The countdown stops first, so no tick can log off during the database switch.
    m_timer->stop();
    m_timer->setInterval(0);
    ui->ProgressBar1->setValue(0);
    OpenControlDatabase();
    gintAnswer = -1;
    // Set before done(), so a close or reject that follows is not turned into a log-off.
    m_closing = true;
    done(QDialog::Accepted);
}

void frmLogoff::closeEvent(QCloseEvent* e)
{
    if (m_closing) {
        e->accept();
        return;
    }
    // Closing the window in any other way logs off.
    e->ignore();
    rtnLogoff();
}

void frmLogoff::reject()
{
    if (m_closing) {
        QDialog::reject();
        return;
    }
    rtnLogoff();
}

// Works with or without the window loaded. When it is loaded, it is ended first and m_closing
// marks the done() as the program's own.
void rtnLogoff()
{
    if (s_instance) {
        s_instance->m_timer->stop();
        s_instance->m_closing = true;
        s_instance->done(QDialog::Rejected);
    }
    CloseAll();
    CloseMainDatabase();
    UnloadAllForms();
    frmLogoff::unload();
    // 0 tells the caller of showModal that the session was logged off.
    gintAnswer = 0;
}
