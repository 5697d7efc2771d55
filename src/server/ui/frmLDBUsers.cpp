/*
 * Shows who is connected to a database, read through a Source callable, in a modal dialog that
 * ends by itself once the count reaches zero. showModal unloads any previous window, builds a new
 * one and runs Form_Load, which does the first look at once. Only if that look did not unload the
 * window does it start the timer and enter exec. Each tick and the Refresh button call
 * DisplayLDBUsers again. UnloadLDBUsers ends exec, schedules deletion and clears s_instance, and
 * any path may reach it more than once.
 */
#include "server/ui/frmLDBUsers.h"

#include "ui_frmLDBUsers.h"

#include "common/AppError.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/modDataControls.h"
#include "framework/ui/modFormControls.h"
#include "platform/ui/FixedBorder.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {
// A QPointer nulls itself once the dialog is deleted, so instance() and isLoaded() stop seeing it
// after deleteLater has run.
QPointer<frmLDBUsers> s_instance;
}

frmLDBUsers::frmLDBUsers(Source source) : ui(std::make_unique<Ui::frmLDBUsers>()), m_source(std::move(source))
{
    ui->setupUi(this);
    FixedBorder::apply(this);
    setModal(true);
    m_timer = new QTimer(this);
    m_timer->setObjectName("Timer1");
    connect(m_timer, &QTimer::timeout, this, &frmLDBUsers::Timer1_Timer);
    connect(ui->cmdRefresh, &QPushButton::clicked, this, &frmLDBUsers::Timer1_Timer);
    connect(ui->cmdReturn, &QPushButton::clicked, this, &frmLDBUsers::UnloadLDBUsers);
}

frmLDBUsers::~frmLDBUsers() = default;

frmLDBUsers* frmLDBUsers::instance()
{
    return s_instance;
}

bool frmLDBUsers::isLoaded()
{
    return !s_instance.isNull();
}

frmLDBUsers::Source frmLDBUsers::liveDatabaseSource()
{
    // The source reads a copy of this path, so later changes to the globals do not move it;
    // "/srv/share" with database file "/x/Main.mdb" gives "/srv/share/Main.mdb".
    QString dir = gstrNetworkDir;
    if (!dir.endsWith('/'))
        dir += '/';
    QString name = QFileInfo(modDatabase::databaseFile(gstrDBConnect)).fileName();
    if (name.isEmpty())
        name = QStringLiteral("MarvolanDB.mdb");
    const QString file = dir + name;
    return [file] { return LoggedUsers::ofFile(file); };
}

void frmLDBUsers::showModal(Source source)
{
    if (!source)
        source = liveDatabaseSource();
    // Unloading the old window first keeps s_instance pointing at one window.
    if (s_instance)
        s_instance->UnloadLDBUsers();
    s_instance = new frmLDBUsers(std::move(source)); // owned by UnloadLDBUsers
    // Form_Load can unload the window; deleteLater leaves the object alive, so m_unloaded, not the
    // QPointer, catches that case.
    QPointer<frmLDBUsers> frm = s_instance;
    frm->Form_Load();
    if (frm && !frm->m_unloaded) {
        frm->m_timer->start();
        frm->exec();
    }
    // Runs after exec returns or when the load already closed it; the m_unloaded guard makes a
    // repeat call harmless.
    if (frm)
        frm->UnloadLDBUsers();
}

void frmLDBUsers::Form_Load()
{
    // The title names the database looked at once the first look has found it.
    gstrMsgTitle = QStringLiteral("Logged Users");
    setWindowTitle(gstrMsgTitle);
    CenterForm(this);
    // The first tick comes after one second; Timer1_Timer then raises the interval to four
    // seconds.
    m_timer->setInterval(1000);
    ui->lblNote->setText(QStringLiteral("The screen will be automatically refreshed every 4 seconds"));
    ui->cmdRefresh->setToolTip(QStringLiteral("Re-query connections"));
    ui->cmdReturn->setToolTip(QStringLiteral("Return to Server Update"));
    DisplayLDBUsers();
}

void frmLDBUsers::DisplayLDBUsers()
{
    services().feedback->setBusy(true);
    ui->lstUsers->clear();
    ui->lblUserCount->setText(QStringLiteral("0"));
    try {
        const LoggedUsers::Result r = m_source();
        if (!r.database.isEmpty() && windowTitle() != "Logged Users - " + r.database) {
            gstrMsgTitle = "Logged Users - " + r.database;
            setWindowTitle(gstrMsgTitle);
        }
        // A zero count unloads the window and returns early, so busy is cleared here and not by
        // the last line.
        if (r.count == 0) {
            ui->lstUsers->addItem(QStringLiteral("No connections to Database"));
            services().feedback->setBusy(false);
            UnloadLDBUsers();
            return;
        }
        // A negative count is an error code: it is listed as a line and still shown in the count
        // label.
        if (r.count < 0)
            ui->lstUsers->addItem("Error:" + r.error + "(" + QString::number(r.count) + ")");
        ui->lblUserCount->setText(formatCount(r.count));
        ui->lstUsers->addItems(r.users);
    } catch (const AppError&) {
        // A failed look ends quietly; the next tick looks again.
    }
    services().feedback->setBusy(false);
}

void frmLDBUsers::Timer1_Timer()
{
    DisplayLDBUsers();
    // If the look has unloaded the window, the stopped timer is left alone.
    if (!m_unloaded)
        m_timer->setInterval(4000);
}

void frmLDBUsers::UnloadLDBUsers()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    m_timer->stop();
    // done() ends exec's event loop; hide() still covers a window that was never shown.
    if (isVisible())
        done(QDialog::Rejected);
    hide();
    deleteLater();
    // Only the current window clears s_instance, so unloading an older window leaves a newer one
    // registered.
    if (s_instance == this)
        s_instance = nullptr;
}

void frmLDBUsers::closeEvent(QCloseEvent* e)
{
    e->accept();
    UnloadLDBUsers();
}
