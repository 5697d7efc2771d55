/*
 * Implements the program's one main window. instance() creates it lazily; its Load sets the
 * display, the button texts and access by user type, and each activation reapplies the user's
 * rules, starts the periodic status test and rebuilds the status filters. Menu items carry the
 * commands, and each command button just triggers its item. Items that open another window go
 * through openWindow, which holds keys typed while that window appears and then delivers them to
 * its focused field. installHooks gives lower layers callbacks into this window, and a registered
 * reset unloads it together with the login and about windows.
 */
#include "mainwindow/ui/MainMenu.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/InputHold.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "framework/HelpFile.h"
#include "framework/SetToolBar.h"
#include "framework/modFormControls.h"
#include "framework/modHelpDocs.h"
#include "framework/modSendEMail.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"
#include "incidents/ui/frmMarvolan.h"
#include "maintenance/ui/frmCloseCodes.h"
#include "maintenance/ui/frmContacts.h"
#include "maintenance/ui/frmDept.h"
#include "maintenance/ui/frmEmployees.h"
#include "maintenance/ui/frmPOs.h"
#include "maintenance/ui/frmProducts.h"
#include "maintenance/ui/frmReleases.h"
#include "maintenance/ui/frmRequest.h"
#include "maintenance/ui/frmSpecial.h"
#include "maintenance/ui/frmStatus.h"
#include "mainwindow/KeyRepeatGuard.h"
#include "mainwindow/MainMenuAccess.h"
#include "mainwindow/ServerPrompt.h"
#include "mainwindow/StatusFilters.h"
#include "mainwindow/ui/MainMenuPictures.h"
#include "mainwindow/ui/ShowLogin.h"
#include "mainwindow/ui/frmAbout.h"
#include "mainwindow/ui/frmLogin.h"
#include "mainwindow/ui/frmPassword.h"
#include "mainwindow/ui/frmUsers.h"
#include "reports/modReports.h"
#include "server/modUpdates.h"
#include "server/ui/frmImport.h"
#include "server/ui/frmServer.h"
#include "ui_MainMenu.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>

#include <optional>

namespace {

// The single instance: instance() sets it, and unload() and the destructor clear it, so isLoaded
// tells whether one exists.
MainMenu* s_main = nullptr;

// Activation re-applies the user's type; the status test runs every 65,535 ms.
constexpr int TimerIntervalMs = 65535;

// One row of the text table. setToolTipsAndHints looks each row up by object name and skips rows
// whose button is not found.
struct ButtonText
{
    const char* name;
    const char* toolTip; // "" for none
    const char* hint;    // "" for none
};

// Tooltip and focus hint of each command button; "%1" stands for the application title.
const ButtonText kButtons[] = {
    {"cmdMarvolan", "Enter or View a Incident", "Add, Modify or View an Incident"},
    {"cmdPassword", "Change your Password", "Update your login password"},
    {"cmdReports", "Print Reports", "Select and Print a report"},
    {"cmdExit", "Exit %1", "Exit %1"},
    {"cmdUsers", "Edit Users", "Add, Modify, Delete or View %1 User Information"},
    {"cmdStatus", "Edit Status Codes", "Add a Status Code"},
    {"cmdDepartment", "Edit Departments", "Edit or View Department Information"},
    {"cmdRequests", "Edit Request Types", ""},
    {"cmdCloseCodes", "Edit Incident Close Codes", ""},
    {"cmdEmployees", "Edit Employees", "Edit or Add Employee information"},
    {"cmdSpecial", "Edit Special Numbers", "Edit Special Phone Number Information"},
    {"cmdProducts_0", "Edit Product Descriptions", ""},
    {"cmdProducts_1", "Edit Product Descriptions", ""},
    {"cmdReleases_0", "Edit Product Release Information", ""},
    {"cmdReleases_1", "Edit Product Release Information", ""},
    {"cmdPOs_0", "Edit Purchase Order Information", ""},
    {"cmdPOs_1", "Edit Purchase Order Information", ""},
    {"cmdServer", "Install or Update Server", "Install or Update the Server files"},
    {"cmdContacts", "Edit Customers", ""},
};

// The title is substituted at call time. With title "Help Desk", "Exit %1" becomes "Exit Help
// Desk"; text without "%1", including "", comes back unchanged.
QString withTitle(const char* text)
{
    return QString::fromLatin1(text).replace("%1", gstrAppTitle);
}

} // namespace

MainMenu::MainMenu() : ui(new Ui::MainMenu)
{
    // Every window opens from here: none takes the repeats of a key held in another.
    KeyRepeatGuard::install();
    ui->setupUi(this);
    // Only the maximize hint is removed; the window keeps its other title-bar buttons.
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    setWindowIcon(MainMenuPictures::programIcon());
    QPalette pal = ui->centralwidget->palette();
    pal.setColor(QPalette::Window, Qt::white);
    ui->centralwidget->setPalette(pal);
    // Each frame's caption turns bold and blue. The frame's buttons would inherit that font and
    // palette, so the inner loop sets them back to normal weight and black text.
    for (QGroupBox* frame : {ui->Frame2, ui->fraAdministration, ui->fraDeveloper}) {
        QPalette fp = frame->palette();
        fp.setColor(QPalette::WindowText, QColor(0, 0, 192));
        frame->setPalette(fp);
        QFont f = frame->font();
        f.setBold(true);
        frame->setFont(f);
        // The buttons keep the normal font; only the frame's caption is bold.
        for (QToolButton* b : frame->findChildren<QToolButton*>()) {
            QFont bf = b->font();
            bf.setBold(false);
            b->setFont(bf);
            QPalette bp = b->palette();
            bp.setColor(QPalette::ButtonText, Qt::black);
            b->setPalette(bp);
        }
    }
    ui->cmdContacts->setVisible(false);
    ui->cmdTimeSheet->setVisible(false);
    // The pictures frame stays hidden, yet setPictures still fills its labels for code that
    // reaches them through imgPicture.
    ui->fraPictures->setVisible(false);
    ui->mnuPopUp->menuAction()->setVisible(false);
    ui->mnuDocuments->setVisible(false);

    // An interval of 0 marks the timer as not yet set up; the first Form_Activate gives it the
    // real interval and starts it.
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName("Timer1");
    m_timer1->setInterval(0);
    connect(m_timer1, &QTimer::timeout, this, &MainMenu::Timer1_Timer);

    addNamedSeparators();
    setPictures();
    connectCommands();
}

MainMenu::~MainMenu()
{
    // Only a pointer that still names this object is cleared. unload() has already nulled it
    // before deleteLater, so a newer instance is not forgotten.
    if (s_main == this)
        s_main = nullptr;
}

MainMenu* MainMenu::instance()
{
    // The first call builds the window hidden and runs Form_Load; later calls return the same
    // object until unload().
    if (!s_main) {
        s_main = new MainMenu; // owned by unload(); lives for the whole run
        s_main->Form_Load();
    }
    return s_main;
}

bool MainMenu::isLoaded()
{
    return s_main != nullptr;
}

void MainMenu::unload()
{
    if (!s_main)
        return;
    // s_main is cleared before the deferred delete, so an instance() call in the meantime builds a
    // fresh window instead of returning the dying one.
    MainMenu* w = s_main;
    s_main = nullptr;
    // m_unloading makes closeEvent accept the close and keeps event() and showEvent from running
    // activation while the window goes away.
    w->m_unloading = true;
    w->m_timer1->stop();
    w->hide();
    w->deleteLater();
}

void MainMenu::installHooks()
{
    // Each hook calls instance(), so a hook used before the window exists creates it, and
    // Form_Load runs as part of that.
    modDatabase::hooks().setDatabaseLabel = [](int index, const QString& caption) {
        // A label index with no matching object is ignored.
        if (QLabel* l = MainMenu::instance()->lblDatabase(index))
            l->setText(caption);
    };
    modDatabaseStatus::hooks().networkOptionChecked = [] {
        // The check mark is read from the action named mnuDatabaseOption_1, which is used without
        // a null check.
        return MainMenu::instance()->mnuDatabaseOption(1)->isChecked();
    };
    WindowHooks::hooks().mainWindow = [] { return MainMenu::instance(); };
    WindowHooks::hooks().mainWindowLoaded = [] { return MainMenu::isLoaded(); };
    WindowHooks::hooks().showAbout = [] { frmAbout::showModal(); };
    modDatabaseStatus::hooks().showMainWindow = [] {
        MainMenu* w = MainMenu::instance();
        w->show();
        w->repaint();
    };
}

// The lookup is by object name plus a numeric suffix: index 2 finds "lblDatabase_2", and an
// unknown index gives nullptr.
QLabel* MainMenu::lblDatabase(int index) const
{
    return findChild<QLabel*>("lblDatabase_" + QString::number(index));
}

QLabel* MainMenu::imgPicture(int index) const
{
    return findChild<QLabel*>("imgPicture_" + QString::number(index));
}

QAction* MainMenu::mnuDatabaseOption(int index) const
{
    return findChild<QAction*>("mnuDatabaseOption_" + QString::number(index));
}

QAction* MainMenu::mnuAutoUpdate() const
{
    return ui->mnuAutoUpdate;
}
QAction* MainMenu::mnuDocuments() const
{
    return ui->mnuDocuments;
}

void MainMenu::addNamedSeparators()
{
    // The framework shows and hides these by name with the help items around them.
    auto* d30 = new QAction(this);
    d30->setSeparator(true);
    d30->setObjectName("mnuD30");
    // insertAction places each separator before the given item: mnuD30 ahead of mnuIndex and
    // mnuD31 ahead of mnuAbout.
    ui->mnuHelp->insertAction(ui->mnuIndex, d30);
    auto* d31 = new QAction(this);
    d31->setSeparator(true);
    d31->setObjectName("mnuD31");
    ui->mnuHelp->insertAction(ui->mnuAbout, d31);
    auto* d1 = new QAction(this);
    d1->setSeparator(true);
    d1->setObjectName("mnuD1");
    // Unlike the two help separators, mnuD1 starts hidden.
    d1->setVisible(false);
    ui->mnuFile->insertAction(ui->mnuPrint, d1);
}

void MainMenu::setPictures()
{
    // The labels imgPicture_0 to imgPicture_(Count-1) are used without a null check, so each must
    // exist in the form.
    for (int i = 0; i < MainMenuPictures::Count; ++i)
        imgPicture(i)->setPixmap(MainMenuPictures::toolbarPicture(i));
    // Every tool button under the central widget, hidden ones included, gets its picture by object
    // name; a name with no drawing gets a blank transparent pixmap.
    for (QToolButton* b : ui->centralwidget->findChildren<QToolButton*>())
        b->setIcon(QIcon(MainMenuPictures::buttonPicture(b->objectName())));
}

void MainMenu::connectCommands()
{
    // on connects a slot directly, while opens wraps the call in openWindow so keys typed during
    // the opening are held.
    auto on = [this](QAction* a, auto slot) { connect(a, &QAction::triggered, this, slot); };
    // A window that hides this one as it opens.
    auto opens = [this](QAction* a, auto showWindow) {
        connect(a, &QAction::triggered, this,
                [this, showWindow] { openWindow([this, showWindow] { showWindow(this); }); });
    };
    on(ui->mnuMarvolan, &MainMenu::mnuMarvolan_Click);
    on(ui->mnuLogon, &MainMenu::mnuLogon_Click);
    on(ui->mnuExit, &MainMenu::mnuExit_Click);
    on(ui->mnuDatabaseOption_3, &MainMenu::mnuDatabaseChange_Click);
    on(ui->mnuServer, &MainMenu::mnuServer_Click);
    on(ui->mnuAbout, &MainMenu::mnuAbout_Click);
    on(ui->mnuDocuments, &MainMenu::mnuDocuments_Click);
    on(ui->mnuContents, [] { rtnHelpContents(); });
    on(ui->mnuWeb1, [] { OpenLink(gstrWebsite); });
    on(ui->mnuWeb2, [] { OpenLink(gstrWebsite2); });
    on(ui->mnuSupport, [] { gintAnswer = SendSupportEMail({}, {}, {}); });
    opens(ui->mnuCloseCodes, &frmCloseCodes::showWindow);
    opens(ui->mnuRequests, &frmRequest::showWindow);
    opens(ui->mnuStatus, &frmStatus::showWindow);
    opens(ui->mnuDepartments, &frmDept::showWindow);
    opens(ui->mnuUsers, &frmUsers::showWindow);
    opens(ui->mnuPassword, &frmPassword::showWindow);
    on(ui->mnuUpdateCheck, [] { mnuUpdateCheck_Click(0); });
    on(ui->mnuAutoUpdate, [this] { gintAnswer = rtnSetAutoUpdates(this, ui->mnuAutoUpdate); });
    opens(ui->mnuSpecial, &frmSpecial::showWindow);
    opens(ui->mnuPOs, &frmPOs::showWindow);
    opens(ui->mnuEmployees, &frmEmployees::showWindow);
    opens(ui->mnuProducts, &frmProducts::showWindow);
    opens(ui->mnuReleases, &frmReleases::showWindow);
    on(ui->mnuPrint, [] { ShowReportMenu("MainMenu"); });
    opens(ui->mnuImport, &frmImport::showWindow);
    // Hidden, as its button is; triggered, it shows the contacts window.
    opens(ui->mnuContacts, &frmContacts::showWindow);

    // Products, Releases and POs each have two buttons mapped to one menu item.
    const std::pair<QToolButton*, QAction*> buttons[] = {
        {ui->cmdMarvolan, ui->mnuMarvolan},
        {ui->cmdPassword, ui->mnuPassword},
        {ui->cmdReports, ui->mnuPrint},
        {ui->cmdExit, ui->mnuExit},
        {ui->cmdUsers, ui->mnuUsers},
        {ui->cmdStatus, ui->mnuStatus},
        {ui->cmdDepartment, ui->mnuDepartments},
        {ui->cmdRequests, ui->mnuRequests},
        {ui->cmdCloseCodes, ui->mnuCloseCodes},
        {ui->cmdEmployees, ui->mnuEmployees},
        {ui->cmdSpecial, ui->mnuSpecial},
        {ui->cmdProducts_0, ui->mnuProducts},
        {ui->cmdProducts_1, ui->mnuProducts},
        {ui->cmdReleases_0, ui->mnuReleases},
        {ui->cmdReleases_1, ui->mnuReleases},
        {ui->cmdPOs_0, ui->mnuPOs},
        {ui->cmdPOs_1, ui->mnuPOs},
        {ui->cmdServer, ui->mnuServer},
        {ui->cmdContacts, ui->mnuContacts},
    };
    // A button runs its menu item's command; the item need not be enabled (its menu may be).
    for (const auto& pair : buttons) {
        QAction* action = pair.second;
        // triggered is emitted directly rather than through QAction::trigger, which ignores
        // disabled actions; the slots connected above run the same way for the button and the
        // item.
        connect(pair.first, &QToolButton::clicked, action, [action] { emit action->triggered(false); });
    }
}

// Each listed button gets its tooltip and a focusHint property. This window then filters the
// button's events, so eventFilter can show the hint and turn Enter into a click.
void MainMenu::setToolTipsAndHints()
{
    for (const ButtonText& b : kButtons) {
        auto* button = findChild<QToolButton*>(QString::fromLatin1(b.name));
        if (!button)
            continue;
        button->setToolTip(withTitle(b.toolTip));
        button->setProperty("focusHint", withTitle(b.hint));
        button->installEventFilter(this);
    }
}

void MainMenu::showStatus(const QString& text)
{
    ShowStatus(this, text);
}

void MainMenu::applyFramesAndAdmin(int userType)
{
    // Access is asked for with the tools flag false, because only applyActivateRules needs the
    // real tools answer.
    const MainMenuAccess a = MainMenuAccess::forUserType(userType, false);
    ui->fraAdministration->setVisible(a.administrationFrame);
    ui->fraDeveloper->setVisible(a.developerFrame);
    ui->mnuAdmin->setEnabled(a.adminMenu);
    // Both the menu and its menu-bar action are set, so the entry is disabled in the bar as well
    // as in its contents.
    ui->mnuAdmin->menuAction()->setEnabled(a.adminMenu);
}

// Unlike activation, login also gates the server button, the server item and the database menu,
// and it leaves the developer frame alone.
void MainMenu::applyLoginRules(int userType)
{
    const MainMenuAccess a = MainMenuAccess::forUserType(userType, false);
    ui->cmdServer->setEnabled(a.serverAndDatabase);
    ui->mnuServer->setEnabled(a.serverAndDatabase);
    ui->mnuDatabase->setEnabled(a.serverAndDatabase);
    ui->mnuDatabase->menuAction()->setEnabled(a.serverAndDatabase);
    ui->fraAdministration->setVisible(a.administrationFrame);
    ui->mnuAdmin->setEnabled(a.adminMenu);
    ui->mnuAdmin->menuAction()->setEnabled(a.adminMenu);
}

void MainMenu::applyActivateRules(int userType)
{
    applyFramesAndAdmin(userType);
    // The tools menu is shown only to user type 2 while the tickets table is empty. Because &&
    // short-circuits, the table is queried only for that type.
    const bool tools = userType == 2 && MainMenuAccess::TicketsTableEmpty(gcnDatabase);
    ui->mnuTools->menuAction()->setVisible(MainMenuAccess::forUserType(userType, tools).toolsMenu);
}

void MainMenu::Form_Load()
{
    // An AppError is reported and not rethrown, so instance() still returns the window even if
    // Load stopped part way.
    try {
        services().feedback->setBusy(true);
        glngLockedColor = 0xE6D8C1;
        glngEditColor = 0xFFFFFF;
        glngHighlightColor = 0xC0FFFF;
        gstrMsgTitle = "Main Menu";
        SetupForm(this, 1);
        SetProgramDisplay(this);
        showStatus("Initializing Program...");
        setToolTipsAndHints();
        // Load applies the frames for the current user type, which is 0 before any login; the
        // tools menu is left to activation.
        applyFramesAndAdmin(gintUserType);
        gintAnswer = rtnCheckAutoUpdates(ui->mnuAutoUpdate);
        // gintAnswer records -1 when SetDocumentsMenu returns true, and 0 otherwise.
        gintAnswer = SetDocumentsMenu(this) ? -1 : 0;
        services().feedback->setBusy(false);
    } catch (const AppError& e) {
        ReportUnexpectedError("MainMenu.Form_Load", e);
    }
}

void MainMenu::Form_Activate()
{
    // An activation that arrives while one is already running returns at once instead of nesting.
    if (m_activating)
        return;
    m_activating = true;
    gstrMsgTitle = "Main Menu";
    gstrStatusPrompt = "Please press a command button or select an function from the menu bar";
    services().feedback->setBusy(true);
    showStatus("Loading " + gstrMsgTitle + " Screen");
    showStatus(gstrStatusPrompt);
    applyActivateRules(gintUserType);
    // The constructor's zero interval is replaced on the first activation only; later activations
    // leave a running timer as it is.
    if (m_timer1->interval() == 0)
        m_timer1->setInterval(TimerIntervalMs);
    if (!m_timer1->isActive())
        m_timer1->start();
    // The filters are rebuilt on every activation, so they reflect the database each time this
    // window becomes active again.
    StatusFilters::BuildStatusFilters(gcnDatabase);
    services().feedback->setBusy(false);
    m_activating = false;
}

void MainMenu::Timer1_Timer()
{
    // The timed test is skipped while gblnDataChanged is set, and the next tick tries again.
    if (!gblnDataChanged)
        modDatabaseStatus::runTimedTest();
}

namespace {

// Where a held key goes once a window has opened: keys for a window that has hidden meanwhile go to the
// field that now has the focus, or to the active window itself where none has (its fields disabled).
QObject* keyToTheFocusedField(QObject* receiver, int type)
{
    const auto* widget = qobject_cast<QWidget*>(receiver);
    const bool key =
        type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride;
    // Non-key events, receivers that are not widgets, and keys whose window is still visible all
    // keep their original receiver.
    if (!key || !widget || widget->window()->isVisible())
        return receiver;
    // The application-wide focus widget wins; the active window decides only when there is none.
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    QWidget* active = QApplication::activeWindow();
    if (!active)
        return receiver;
    return active->focusWidget() ? active->focusWidget() : active;
}

// A modal window's own loop lets the input through that the hold would keep, and the window system
// refuses input for the windows it blocks: as such a window shows, the pending input is taken into the
// hold, and the hold ends once the window's loop runs, with the window's field in the focus. Input the
// window's loop gets before then is held too, behind what came before it.
class ModalWindowShowing : public QObject
{
public:
    ModalWindowShowing(std::function<void()> shown, std::function<void()> release)
        : m_shown(std::move(shown)), m_release(std::move(release))
    {
        // Installed application-wide when it is built, the filter sees every object's Show event
        // until the first modal window other than a message box appears.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* window = qobject_cast<QWidget*>(watched);
        // A message box on the way (a question, a notice) keeps the input for the window after it.
        if (event->type() != QEvent::Show || !window || !window->isWindow() || !window->isModal() ||
            qobject_cast<QMessageBox*>(window))
            return false;
        // The filter is removed before anything else, so the nested processEvents and later shows
        // are not caught again; each instance acts once.
        qApp->removeEventFilter(this);
        // Events already queued are delivered now, while the hold is still active, so the hold
        // takes them in before the modal window's loop starts.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_shown();
        // A zero-delay timer fires only when an event loop runs again, here the modal window's own
        // loop. Because the timer is owned by this object, it is dropped if openWindow returns
        // first.
        QTimer::singleShot(0, this, m_release);
        return false;
    }

private:
    std::function<void()> m_shown;
    std::function<void()> m_release;
};

} // namespace

// Keys typed while a window opens would reach this window as it hides and be lost: they are held and go
// to the field that has the focus once the window is open.
void MainMenu::openWindow(const std::function<void()>& open)
{
    // The hold sits in an optional so the release callback can end it early with reset();
    // otherwise it ends when openWindow returns.
    std::optional<InputHoldScope> hold(std::in_place, keyToTheFocusedField);
    // Both callbacks capture hold by reference. They can run only inside open(), because
    // destroying modal at return removes its filter and its pending timer.
    ModalWindowShowing modal(
        [&hold] {
            // The check covers the case where the release has already ended the hold.
            if (hold)
                hold->holdNestedLoops();
        },
        [&hold] { hold.reset(); });
    // When the opened window is not modal, the filter never fires and the hold lasts until open()
    // returns.
    open();
}

void MainMenu::mnuMarvolan_Click()
{
    // The incident window opens through openWindow, just like the items connected with opens.
    openWindow([] { frmMarvolan::showIncidentWindow(); });
}

void MainMenu::mnuLogon_Click()
{
    ShowLogin();
}

void MainMenu::mnuExit_Click()
{
    // m_unloading is set first, so the hide and close events that follow do not run activation or
    // start another exit; the timer stops so no timed test starts during shutdown.
    m_unloading = true;
    m_timer1->stop();
    hide();
    CloseAll();
    CloseMainDatabase();
    UnloadAllForms();
    // Closing, unloading and ending run in this order: the open windows, then the main database,
    // then every form, and finally the process.
    services().terminator->end(ExitCause::Normal);
}

void MainMenu::mnuDatabaseChange_Click()
{
    // The command is ignored while this window is hidden, so it acts only from the visible menu.
    if (!isVisible())
        return;
    // When no database window is registered, the user is told the item is unavailable.
    if (!modDatabase::hooks().showDatabaseWindow) {
        MenuNotAvailable();
        return;
    }
    openWindow([this] {
        hide();
        modDatabase::hooks().showDatabaseWindow();
    });
    // This runs once openWindow returns: the settings are saved and this window is shown again.
    SaveINIValues();
    show();
    repaint();
}

void MainMenu::mnuServer_Click()
{
    // The prompt is composed before the timer stops. It lives on this stack frame, which outlasts
    // the lambda because openWindow calls the lambda before returning.
    const ServerPrompt prompt = ServerPrompt::compose(gstrAppTitle, gstrNetworkDir);
    // The status test stays stopped while the server window is loaded; its Return brings us back. The
    // window's load hides this one and sets the question's title.
    m_timer1->stop();
    openWindow([this, &prompt] {
        // This callback is the server window's Return: it restarts the status test and shows this
        // window.
        frmServer* server = frmServer::load(this, prompt.option, [this] {
            m_timer1->start();
            show();
        });
        // A non-empty network directory gets one trailing slash: "/srv/app" becomes "/srv/app/",
        // while "" and "/srv/app/" stay as they are.
        if (!gstrNetworkDir.isEmpty() && !gstrNetworkDir.endsWith('/'))
            gstrNetworkDir += '/';
        gstrMessage = prompt.message;
        gintAnswer = msgService().msgBox(gstrMessage, Mb::YesNo | Mb::Question, gstrMsgTitle);
        // Yes shows the server window and leaves the timer stopped until its Return; No unloads
        // it, restarts the timer and shows this window.
        if (gintAnswer == Mb::Yes) {
            server->show();
            return;
        }
        frmServer::unload();
        m_timer1->start();
        show();
    });
}

void MainMenu::mnuAbout_Click()
{
    frmAbout::showModeless();
}

void MainMenu::mnuDocuments_Click()
{
    OpenDocument(gstrEXEName + ".PDF");
}

bool MainMenu::event(QEvent* e)
{
    // WindowActivate runs Form_Activate unless the window is unloading, and it cancels the
    // activation queued by showEvent so that one showing activates once.
    if (e->type() == QEvent::WindowActivate && !m_unloading) {
        m_showActivationPending = false;
        Form_Activate();
    }
    return QMainWindow::event(e);
}

// Showing the window counts as its activation even where no window manager hands it the focus; the
// activation that follows the showing is not run twice.
void MainMenu::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    m_showActivationPending = true;
    // Queued after the show so it runs once the window is on screen. If WindowActivate came in
    // meanwhile, the flag is already false and nothing runs.
    QTimer::singleShot(0, this, [this] {
        if (!m_showActivationPending || m_unloading || !isVisible())
            return;
        m_showActivationPending = false;
        activateWindow();
        Form_Activate();
    });
}

void MainMenu::closeEvent(QCloseEvent* e)
{
    // Once exit or unload has set m_unloading, the close is accepted; a close from the user is
    // refused and turned into the full exit sequence.
    if (m_unloading) {
        e->accept();
        return;
    }
    e->ignore();
    mnuExit_Click();
}

bool MainMenu::eventFilter(QObject* watched, QEvent* e)
{
    // Enter presses the command button that has the focus, as Space does.
    if (e->type() == QEvent::KeyPress) {
        // The cast is valid because only KeyPress events reach this line.
        const int key = static_cast<QKeyEvent*>(e)->key();
        auto* button = qobject_cast<QToolButton*>(watched);
        if (button && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            button->click();
            // The event is consumed after the click, so the key does not also reach the button.
            return true;
        }
    }
    if (e->type() == QEvent::FocusIn) {
        // Any watched object with a non-empty focusHint shows it in the status line when it takes
        // the focus.
        const QString hint = watched->property("focusHint").toString();
        if (!hint.isEmpty())
            showStatus(hint);
    }
    return QMainWindow::eventFilter(watched, e);
}

namespace {
// Registered reset: unloads the login and about windows, then this one; MainMenu::unload skips the
// exit sequence.
void resetMainWindows()
{
    frmLogin::unload();
    frmAbout::unload();
    MainMenu::unload();
}
} // namespace

MARVOLAN_REGISTER_RESET(resetMainWindows)
