/*
 * Runs the modal login dialog as a single window held in a file-level pointer. instance creates
 * and resets it, and ValidateLogin hands the name and password to LoginCheck and acts on its
 * result. unload after a successful check ends the caller's loop. Failed matches are counted: past
 * the limit, and on Cancel or the close box, the program is ended through the terminator service.
 * An event filter makes Enter move between the text boxes or click a focused button, while the
 * dialog itself ignores Enter and Escape.
 */
#include "mainwindow/ui/frmLogin.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/modHelpDocs.h"
#include "framework/ui/modFormControls.h"
#include "mainwindow/LoginCheck.h"
#include "mainwindow/ui/MainMenu.h"
#include "mainwindow/ui/MainMenuPictures.h"
#include "platform/ui/FixedBorder.h"
#include "ui_frmLogin.h"

#include <QCloseEvent>
#include <QKeyEvent>

namespace {
frmLogin* s_login = nullptr;
// failed lets the user retry up to this many times; the fourth failure ends the program.
constexpr int MaxFailures = 3;

// True only for a key press of Return or keypad Enter.
bool isEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}
} // namespace

frmLogin::frmLogin() : ui(new Ui::frmLogin)
{
    ui->setupUi(this);
    setModal(true);
    ui->imgLogin->setPixmap(MainMenuPictures::programIcon().pixmap(32, 32));
    connect(ui->cmdOkay, &QPushButton::clicked, this, &frmLogin::cmdOkay_Click);
    connect(ui->cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);
    connect(ui->cmdHelp, &QPushButton::clicked, this, &frmLogin::cmdHelp_Click);
    // Each of these children gets the filter, so Enter is handled before the focused widget sees
    // it.
    for (QWidget* w : {static_cast<QWidget*>(ui->txtUserName), static_cast<QWidget*>(ui->txtPassword),
                       static_cast<QWidget*>(ui->cmdOkay), static_cast<QWidget*>(ui->cmdCancel),
                       static_cast<QWidget*>(ui->cmdHelp)})
        w->installEventFilter(this);
    FixedBorder::apply(this, sizeHint().expandedTo(QSize(380, 0)));
}

frmLogin::~frmLogin()
{
    // Clears the pointer only while it still points here, since unload clears it first.
    if (s_login == this)
        s_login = nullptr;
}

frmLogin* frmLogin::instance()
{
    if (!s_login) {
        s_login = new frmLogin; // owned by unload(), like every single-instance window
        s_login->Form_Load();
    }
    return s_login;
}

bool frmLogin::isLoaded()
{
    return s_login != nullptr;
}

void frmLogin::unload()
{
    if (!s_login)
        return;
    frmLogin* dlg = s_login;
    // Clearing first makes isLoaded false at once, which ends the loop in ShowLogin; the dialog
    // itself is freed after the current event.
    s_login = nullptr;
    dlg->m_unloading = true;
    dlg->hide();
    dlg->deleteLater();
}

void frmLogin::Form_Load()
{
    CenterForm(this);
    // The count and both boxes are reset here, which runs only when instance builds a new dialog.
    m_failures = 0;
    ui->txtUserName->clear();
    ui->txtPassword->clear();
    // Called for its side effect of building the main window if it does not exist yet; the result
    // is not used.
    MainMenu::instance();
    gstrMsgTitle = "Login Screen";
    setWindowTitle(gstrAppTitle + " - " + gstrMsgTitle);
    SetProgramDisplay(this);
    services().feedback->setBusy(false);
    ui->txtUserName->setFocus();
}

void frmLogin::ValidateLogin()
{
    // The busy state is cleared on every path: before the error report on an error, and again at
    // the end.
    services().feedback->setBusy(true);
    try {
        switch (LoginCheck::ValidateLogin(gcnDatabase, ui->txtUserName->text(), ui->txtPassword->text())) {
        case LoginCheck::Result::NameRequired:
            services().feedback->beep();
            gstrMessage = "A Login Name is required";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly, gstrMsgTitle);
            ui->txtUserName->setFocus();
            break;
        case LoginCheck::Result::PasswordRequired:
            services().feedback->beep();
            gstrMessage = "A password is required";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly, gstrMsgTitle);
            ui->txtPassword->setFocus();
            break;
        case LoginCheck::Result::NoMatch:
            failed();
            break;
        // NotUnique shows nothing here and leaves the dialog open for another try.
        case LoginCheck::Result::NotUnique:
            break;
        case LoginCheck::Result::LoggedIn:
            // Unloading turns isLoaded false, which ends the while loop in ShowLogin.
            unload();
            break;
        }
    } catch (const AppError& e) {
        services().feedback->setBusy(false);
        ReportUnexpectedError("ValidateLogin", e);
    }
    services().feedback->setBusy(false);
}

void frmLogin::failed()
{
    ++m_failures;
    // The password is cleared but the name is kept for the retry.
    ui->txtPassword->clear();
    services().feedback->beep();
    gstrMessage = "Login Error!\nUnable to locate a User with a matching password (" +
                  QString::number(m_failures) + ")";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    // With MaxFailures at 3, failures 1 to 3 return to the name box; the fourth falls through and
    // ends the program.
    if (m_failures <= MaxFailures) {
        ui->txtUserName->setFocus();
        return;
    }
    services().feedback->beep();
    gstrMessage = "Login limit exceeded.  Terminating";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Critical, gstrMsgTitle);
    WriteLog(gstrMessage);
    // The log and the databases are closed before the program ends.
    CloseAll();
    CloseMainDatabase();
    services().feedback->setBusy(false);
    services().terminator->end(ExitCause::LoginLimit);
}

void frmLogin::cmdCancel_Click()
{
    unload();
    // The dialog is unloaded before the program is ended.
    services().terminator->end(ExitCause::UserCancel);
}

void frmLogin::cmdHelp_Click()
{
    ShowHelpContext(m_helpContextId);
}

void frmLogin::closeEvent(QCloseEvent* e)
{
    // Once unload has run, the close goes through; otherwise it is refused and treated as Cancel,
    // which ends the program.
    if (m_unloading) {
        e->accept();
        return;
    }
    e->ignore();
    cmdCancel_Click();
}

void frmLogin::keyPressEvent(QKeyEvent* e)
{
    // No button is the dialog's default or cancel button: Enter and Escape mean nothing here.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    // F1 opens help for the context id set by the caller, which is 1000 from ShowLogin.
    if (e->key() == Qt::Key_F1) {
        cmdHelp_Click();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool frmLogin::eventFilter(QObject* watched, QEvent* e)
{
    if (isEnter(e)) {
        // In a text box, Enter only moves the focus to the next widget, so it never checks the
        // login by itself.
        if (watched == ui->txtUserName || watched == ui->txtPassword) {
            focusNextChild();
            return true;
        }
        // On a button, Enter clicks it; any other event passes on to QDialog's filter.
        if (auto* button = qobject_cast<QPushButton*>(watched)) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}
