/*
 * Lets an administrator pick a server directory, a setup medium and the installation type, and
 * then runs a ServerInstallation. The constructor wires its status, focus, run-start and
 * connected-users hooks to this window, and connects Next, Save and Return. load() creates the
 * single instance, and Form_Load fills the fields from globals and stored settings and lists the
 * medium. ValidateScreen1 checks the fields in order, runs the new installation or the update, and
 * on success stores the settings and calls Return. Return closes through unload() and then calls
 * onReturn. While m_running is set, Save, Return and Next stay disabled.
 */
#include "server/ui/frmServer.h"

#include "ui_frmServer.h"

#include "common/AppError.h"
#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "framework/SetToolBar.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"
#include "platform/ui/FixedBorder.h"
#include "server/ui/frmLDBUsers.h"

#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QStorageInfo>
#include <QToolBar>
#include <filesystem>

namespace {
// This mask both sets up these two toolbar buttons and disables them during a run.
constexpr int kToolbarMask = ToolbarButtons::Save | ToolbarButtons::Return;

QPointer<frmServer> s_instance;
const QString crlf = QStringLiteral("\r\n");

// The directory can be listed: it exists, is a folder and this user may read it.
bool canList(const QString& dir)
{
    // The error_code overload reports failure instead of throwing. A missing path, a plain file or
    // a folder that cannot be read sets error, so the result is false.
    std::error_code error;
    const std::filesystem::directory_iterator listing(QFile::encodeName(dir).toStdString(), error);
    return !error;
}

QString withSlash(QString dir)
{
    // "/media/disc" becomes "/media/disc/". An empty path stays empty rather than turning into the
    // root.
    if (!dir.isEmpty() && !dir.endsWith('/'))
        dir += '/';
    return dir;
}
} // namespace

frmServer::frmServer() : ui(std::make_unique<Ui::frmServer>())
{
    ui->setupUi(this);
    // Closing never deletes the window; only unload() does.
    setAttribute(Qt::WA_DeleteOnClose, false);
    ServerInstallation::Hooks h;
    h.status = [this](const QString& s) { ShowStatus(this, s); };
    h.focusServerDirectory = [this] { ui->txtServerDirectory->setFocus(); };
    h.runStarted = [this] { setRunning(true); };
    // showModal blocks until the users window unloads, so the run waits here.
    h.showConnectedUsers = [](std::function<LoggedUsers::Result()> source) {
        frmLDBUsers::showModal(std::move(source));
    };
    m_runs = std::make_unique<ServerInstallation>(h);
    connect(ui->cmdNext, &QPushButton::clicked, this, &frmServer::ValidateScreen1);
    connect(ui->mnuSave, &QAction::triggered, this, &frmServer::ValidateScreen1);
    connect(ui->mnuReturn, &QAction::triggered, this, &frmServer::Return);
    connectHelpMenu(this);
    connect(ui->Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* a) { Toolbar1_ButtonClick(toolbarKey(a)); });
    auto* focus = new FocusWatcher(this);
    focus->watch(ui->txtServerDirectory);
    focus->watch(ui->cboSourceDrive);
    connect(focus, &FocusWatcher::gotFocus, this, &frmServer::fieldGotFocus);
    ui->txtServerDirectory->installEventFilter(this);
    connect(ui->cboSourceDrive, &QComboBox::currentTextChanged, this, &frmServer::cboSourceDrive_Change);
    connect(ui->txtServerDirectory, &QLineEdit::textChanged, this, [this] {
        // Form_Load's own setText also fires this signal, and m_loading stops it from marking the
        // toolbar. Record modes 0 and 4 never mark it.
        if (isVisible() && !m_loading && gintRecordMode[0] != 0 && gintRecordMode[0] != 4)
            SetToolbarState(this, true, 0);
        EnableNextButton();
    });
    for (QRadioButton* opt : {ui->optType_0, ui->optType_1})
        connect(opt, &QRadioButton::clicked, this, [this] {
            if (isVisible() && gintRecordMode[0] != 0 && gintRecordMode[0] != 4)
                SetToolbarState(this, true, 0);
        });
}

frmServer::~frmServer() = default;

frmServer* frmServer::instance()
{
    return s_instance;
}

bool frmServer::isLoaded()
{
    return !s_instance.isNull();
}

void frmServer::unload()
{
    // s_instance is nulled at once, so isLoaded() is false before the deferred deletion.
    if (!s_instance)
        return;
    s_instance->hide();
    s_instance->deleteLater();
    s_instance = nullptr;
}

frmServer* frmServer::load(QWidget* mainWindow, int option, std::function<void()> onReturn)
{
    // An existing window is reused: Form_Load runs only the first time, so a later mainWindow is
    // not hidden, while onReturn and the preset type are replaced on each call.
    if (!s_instance) {
        s_instance = new frmServer; // owned by unload()
        s_instance->Form_Load(mainWindow);
    }
    s_instance->m_onReturn = std::move(onReturn);
    (option == 0 ? s_instance->ui->optType_0 : s_instance->ui->optType_1)->setChecked(true);
    return s_instance;
}

void frmServer::open(int option, std::function<void()> onReturn)
{
    load(nullptr, option, std::move(onReturn))->show();
}

void frmServer::Form_Load(QWidget* mainWindow)
{
    m_loading = true;
    services().feedback->setBusy(true);
    gstrMsgTitle = QStringLiteral("Server Installation");
    // An AppError in these setup steps is reported, and loading goes on.
    try {
        LoadFieldsDisabled(this);
        SetupForm(this, 1);
        SetToolbars(mainWindow, this, kToolbarMask, 32);
        SetProgramDisplay(this);
        // The standard size of SetupForm, fixed.
        FixedBorder::apply(this);
        ClearFormFields(this, 0);
    } catch (const AppError& e) {
        services().feedback->setBusy(false);
        ReportUnexpectedError(QStringLiteral("Form_Load"), e);
    }
    ui->cmdNext->setEnabled(false);
    // A setting shorter than two characters counts as unset and is read from the stored settings.
    if (gstrNetworkDir.size() < 2)
        gstrNetworkDir = GetSetting(gstrEXEName, "Directories", "NDIR");
    QString dir = gstrNetworkDir;
    // The trailing slash is dropped for display ("/srv/share/" shows as "/srv/share"), but a lone
    // "/" is kept.
    if (dir.size() > 1 && dir.endsWith('/'))
        dir.chop(1);
    ui->txtServerDirectory->setText(dir);
    if (gstrSourceDir.isEmpty())
        gstrSourceDir = GetSetting(gstrEXEName, "Directories", "SDIR");
    mstrSourcePath = gstrSourceDir;
    // The medium is a folder: the stored one first, then the mounted volumes.
    QStringList volumes;
    if (!gstrSourceDir.isEmpty())
        volumes << gstrSourceDir;
    // Volumes are compared in slashed form so that a root is listed once. The stored folder stays
    // first.
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && !volumes.contains(withSlash(v.rootPath())))
            volumes << withSlash(v.rootPath());
    ui->cboSourceDrive->addItems(volumes);
    // Index -1 leaves the box blank when no folder is stored, which keeps Next disabled.
    ui->cboSourceDrive->setCurrentIndex(gstrSourceDir.isEmpty() ? -1 : 0);
    listMedium(gstrSourceDir);
    // The record mode is set only after the fields are filled, so the change handlers ignore the
    // load's own edits.
    gintRecordMode[0] = 1;
    EnableDisableFormFields(this, true, 0, false);
    services().feedback->setBusy(false);
    m_loading = false;
    EnableNextButton();
    if (mainWindow)
        mainWindow->hide();
}

void frmServer::fieldGotFocus(QWidget* control)
{
    if (control == ui->txtServerDirectory) {
        // After the focus has settled, as a click would otherwise place the caret again.
        QMetaObject::invokeMethod(
            this, [] { SelectFieldText(); }, Qt::QueuedConnection);
        ShowStatus(this,
                   "Enter the " + gstrAppTitle + " Network location (server directory) to install or update");
    } else if (control == ui->cboSourceDrive) {
        ShowStatus(this, "Please select the location of the media that contains the " + gstrAppTitle);
    }
}

bool frmServer::eventFilter(QObject* watched, QEvent* event)
{
    // Enter moves on as Tab does. The directory keeps its letter case when the box is left.
    if (watched == ui->txtServerDirectory && event->type() == QEvent::KeyPress &&
        HandleEditKey(ui->txtServerDirectory, static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void frmServer::Toolbar1_ButtonClick(const QString& key)
{
    // A hidden window ignores toolbar clicks.
    if (!isVisible())
        return;
    try {
        if (key == QLatin1String("save"))
            ValidateScreen1();
        else if (key == QLatin1String("return"))
            Return();
    } catch (const AppError& e) {
        // Errors numbered 3021 pass silently; others are reported under the form's name.
        if (e.number != 3021)
            ReportUnexpectedError(objectName() + ":Toolbar1", e);
    }
}

void frmServer::listMedium(const QString& folder)
{
    // Only a medium is walked: a volume's root, or any other folder, can hold a whole file system.
    if (SetupMediaCopy::holdsSetup(folder))
        m_runs->media().CreateFleList(folder);
    else
        m_runs->media().clearList();
    showLists(m_runs->media().lstDirectories(), m_runs->media().lstFiles());
}

void frmServer::showLists(const QStringList& directories, const QStringList& files)
{
    ui->lstDirectories->clear();
    ui->lstDirectories->addItems(directories);
    ui->lstFiles->clear();
    ui->lstFiles->addItems(files);
    ui->txtFileCount->setText(m_runs->media().txtFileCount());
}

void frmServer::EnableNextButton()
{
    // Next needs no run in progress, a directory and a source.
    ui->cmdNext->setEnabled(!m_running && !ui->txtServerDirectory->text().isEmpty() &&
                            !ui->cboSourceDrive->currentText().isEmpty());
}

void frmServer::cboSourceDrive_Change()
{
    // During load, or in record modes 0 and 4, a new selection updates only the Next button.
    if (!m_loading && gintRecordMode[0] != 0 && gintRecordMode[0] != 4) {
        // Paths keep their case.
        mstrSourcePath = ui->cboSourceDrive->currentText();
        listMedium(mstrSourcePath);
        if (isVisible())
            SetToolbarState(this, true, 0);
    }
    EnableNextButton();
}

void frmServer::warn(const QString& text, QWidget* focus)
{
    services().feedback->setBusy(false);
    msgService().msgBox(text, Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
    if (focus)
        focus->setFocus();
}

void frmServer::setRunning(bool running)
{
    m_running = running;
    // Save and Return, on the menu and the toolbar, wait for the run's end.
    EnableDisableToolbars(this, !running, kToolbarMask, -1);
    EnableNextButton();
}

void frmServer::ValidateScreen1()
{
    // A click that arrives during a run is ignored.
    if (m_running)
        return;
    gstrMsgTitle = QStringLiteral("Server Installation");
    // The folder is used exactly as typed: trimming a blank away could install into another folder.
    const QString dir = ui->txtServerDirectory->text();
    // " /srv" is refused here. An all-blank entry skips this check and fails the absolute-path
    // check below.
    if (!dir.trimmed().isEmpty() && dir != dir.trimmed()) {
        warn("The Server Directory \"" + dir + "\" begins or ends with a blank." + crlf +
                 "Type the folder without leading or trailing blanks; nothing was installed.",
             ui->txtServerDirectory);
        return;
    }
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir)) {
        warn("Invalid or Missing Server Directory specified" + crlf +
                 "Please insure you have spcified a correct directory location for the server installation" +
                 crlf + "(e.g., /srv/share/Marvolan)",
             ui->txtServerDirectory);
        return;
    }
    if (!canList(dir)) {
        warn("Server Directory does not exist" + crlf +
                 "Specify another location or contact Information Services to create the directory for the "
                 "server installation",
             ui->txtServerDirectory);
        return;
    }
    // Falls back to the box's text when no selection has set the path.
    if (mstrSourcePath.isEmpty())
        mstrSourcePath = ui->cboSourceDrive->currentText();
    if (mstrSourcePath.isEmpty()) {
        warn(QStringLiteral("Invalid or Missing Source Drive specification"), ui->cboSourceDrive);
        return;
    }
    services().feedback->setBusy(true);
    // The slash is added before the setup check and before the path is stored in gstrSourceDir.
    mstrSourcePath = withSlash(mstrSourcePath);
    if (!SetupMediaCopy::holdsSetup(mstrSourcePath)) {
        warn("Unable to find the program '" + mstrSourcePath + "SETUP.EXE'" + crlf +
                 "Please insure you have the correct disk and/or location specified",
             ui->cboSourceDrive);
        return;
    }
    if (!ui->optType_0->isChecked() && !ui->optType_1->isChecked()) {
        warn(QStringLiteral("You must specify if this is a new installation or an update to an existing "
                            "installation."),
             nullptr);
        return;
    }
    gstrSourceDir = mstrSourcePath;
    m_runs->setServerDirectory(dir);
    // The file list is rebuilt unless its first entry already lies under the chosen source, for
    // example a list made from another volume.
    if (m_runs->media().lstFiles().isEmpty() || !m_runs->media().lstFiles().first().startsWith(gstrSourceDir))
        m_runs->media().CreateFleList(gstrSourceDir);
    // The runStarted hook sets m_running during the run, and it is cleared afterwards whatever the
    // result.
    const int result =
        ui->optType_0->isChecked() ? m_runs->rtnNewInstallation() : m_runs->rtnUpdateInstallation();
    setRunning(false);
    services().feedback->setBusy(false);
    // Settings are written and the window closes only on result 0.
    if (result == 0) {
        WriteRegistryKeys(gstrEXEName, QStringLiteral("Directories"));
        SetToolbarState(this, false, 0);
        Return();
    }
    // A failed run (-1) has already shown its reason: one box, not a generic one after it.
}

void frmServer::Return()
{
    if (m_running)
        return;
    if (!ConfirmAbandonChanges(this, 0))
        return;
    // The main database is reopened when either the connection or its string is missing; the
    // outcome goes to gintAnswer.
    if (!gcnDatabase || gstrDBConnect.isEmpty())
        gintAnswer = OpenMainDatabase();
    SetToolbarState(this, false, 0);
    // The callback is taken out before unload(), so it runs once and the window keeps none.
    auto onReturn = std::move(m_onReturn);
    unload();
    if (onReturn)
        onReturn();
}

void frmServer::closeEvent(QCloseEvent* e)
{
    // The close box is Return; during a run nothing closes the window.
    e->ignore();
    // After unload() has nulled s_instance, a late close does not run Return again.
    if (isVisible() && s_instance == this)
        Return();
}
