/*
 * A window for importing project records from a database file the user names or picks. Only one
 * window exists at a time: showWindow creates and loads it once, hides the main window, and later
 * requests bring the same window forward. Next, Save and the toolbar's Save all go through
 * ValidData. ValidData needs an existing file that is not a database's own companion file, runs
 * ProjectImport::rtnUpdate with callbacks for status and progress, then returns. Return hides the
 * window, shows the main window again and deletes this one, and the user's close box is routed
 * through Return as well.
 */
#include "server/ui/frmImport.h"

#include "ui_frmImport.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/SqliteOwnFiles.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "data/ui/DatabaseFileDialog.h"
#include "framework/SetToolBar.h"
#include "framework/modFormControls.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"
#include "platform/ui/FixedBorder.h"
#include "server/ProjectImport.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QStatusBar>
#include <QToolBar>

namespace {

constexpr char kScreenName[] = "Import Project Records";
// The toolbar shows only the Save and Return buttons, the two keys ToolbarButtonClick handles.
constexpr int kToolbarMask = ToolbarButtons::Save | ToolbarButtons::Return;
constexpr int kWidthTwips = 4890;
constexpr int kHeightTwips = 3480;

// The QPointer clears itself once the window deletes itself after Return, so the next showWindow
// builds a fresh window.
QPointer<frmImport> s_instance;

frmImport::FileChooser& fileChooser()
{
    // This defaults to chooseDatabaseFile, and setFileChooser replaces it for every window that
    // follows.
    static frmImport::FileChooser chooser = chooseDatabaseFile;
    return chooser;
}

// A file that belongs to a database (its journal, log, log index, roster or writers' queue) is never opened
// as a project database: told by name, before anything opens it.
bool refusedAsDatabase(const QString& path)
{
    // The path is checked with links and dots resolved, so a link to a journal is refused just as
    // the journal itself would be.
    const QString why = SqliteOwnFiles::companionRefusal(QFileInfo(path).canonicalFilePath());
    if (why.isEmpty())
        return false;
    gstrMessage = why;
    msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return true;
}

} // namespace

frmImport::frmImport() : ui(std::make_unique<Ui::frmImport>())
{
    ui->setupUi(this);

    connect(ui->txtFileName, &QLineEdit::textChanged, this, &frmImport::txtFileName_Change);
    // The filter lets HandleEditKey take the box's keys before the line edit does.
    ui->txtFileName->installEventFilter(this);
    auto* focus = new FocusWatcher(this);
    focus->watch(ui->txtFileName);
    connect(focus, &FocusWatcher::gotFocus, this, [this] {
        // After the focus has settled, as a click would otherwise place the caret again.
        QMetaObject::invokeMethod(
            this, [] { SelectFieldText(); }, Qt::QueuedConnection);
        ShowStatus(this, QStringLiteral("Enter the Project File location to be imported"));
    });
    // The location is a path: it keeps its letter case when the box is left.

    connect(ui->cmdBrowse, &QPushButton::clicked, this, &frmImport::cmdBrowse_Click);
    connect(ui->cmdNext, &QPushButton::clicked, this, &frmImport::ValidData);
    connect(ui->mnuSave, &QAction::triggered, this, &frmImport::ValidData);
    connect(ui->mnuReturn, &QAction::triggered, this, &frmImport::mnuReturn_Click);
    connectHelpMenu(this);
    connect(ui->Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* a) { ToolbarButtonClick(toolbarKey(a)); });
}

frmImport::~frmImport() = default;

frmImport* frmImport::showWindow(QWidget* mainWindow)
{
    static bool loading = false;
    // A request while the window is still loading (a second click) leaves it to the load under way.
    if (loading)
        return s_instance;
    if (!s_instance) {
        s_instance = new frmImport; // deletes itself after Return
        // The rollback sets loading to true for the length of Form_Load and puts it back even if
        // Form_Load throws.
        const QScopedValueRollback<bool> guard(loading, true);
        s_instance->Form_Load(mainWindow);
    }
    s_instance->show();
    s_instance->raise();
    s_instance->activateWindow();
    return s_instance;
}

frmImport* frmImport::instance()
{
    return s_instance;
}

void frmImport::setFileChooser(FileChooser chooser)
{
    // An empty chooser brings back the default rather than leaving nothing to call.
    fileChooser() = chooser ? std::move(chooser) : FileChooser(chooseDatabaseFile);
}

void frmImport::Form_Load(QWidget* mainWindow)
{
    m_main = mainWindow;
    services().feedback->setBusy(true);
    gstrMsgTitle = QString::fromLatin1(kScreenName);
    try {
        LoadFieldsDisabled(this);
        SetupForm(this, 1);
        SetToolbars(mainWindow, this, kToolbarMask, 32);
        SetProgramDisplay(this);
        FixedBorder::apply(
            this, QSize(FormChrome::twipsToPixels(kWidthTwips), FormChrome::twipsToPixels(kHeightTwips)));
        LayoutStatusBar(this);
        CenterForm(this);
        ClearFormFields(this, 0);
        // The starting text is the network directory without its trailing "/", for example
        // "/srv/net/" becomes "/srv/net".
        QString dir = gstrNetworkDir;
        if (dir.endsWith(u'/'))
            dir.chop(1);
        ui->txtFileName->setText(dir);
        // Modify mode is what lets txtFileName_Change turn on the toolbar once the user edits the
        // text.
        gintRecordMode[0] = RecordMode::Modify;
        EnableDisableFormFields(this, false, 0, false);
    } catch (const AppError& e) {
        services().feedback->setBusy(false);
        ReportUnexpectedError(QStringLiteral("Form_Load"), e);
    }
    services().feedback->setBusy(false);
    if (mainWindow)
        mainWindow->hide();
}

void frmImport::txtFileName_Change()
{
    const int mode = gintRecordMode[0];
    // The text set during Form_Load, before the window is shown, leaves the toolbar as it is: the
    // window is not yet visible.
    if (isVisible() && mode != RecordMode::Browse && mode != RecordMode::NoRecords)
        SetToolbarState(this, true, 0);
}

bool frmImport::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->txtFileName && event->type() == QEvent::KeyPress &&
        HandleEditKey(ui->txtFileName, static_cast<QKeyEvent*>(event)))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void frmImport::cmdBrowse_Click()
{
    const QString chosen = GetDirectory(ui->txtFileName->text());
    // A refused choice leaves the earlier text in the box.
    if (!refusedAsDatabase(chosen))
        ui->txtFileName->setText(chosen);
    ui->txtFileName->setFocus();
    update();
}

QString frmImport::GetDirectory(const QString& strPath)
{
    // The dialog starts in the folder of the text (the text itself when it is a folder), else at home.
    const QFileInfo given(strPath);
    QString folder = QDir::homePath();
    if (!strPath.isEmpty())
        folder = given.isDir() ? given.absoluteFilePath() : given.absolutePath();
    // The current directory is saved and restored around the chooser, so the dialog cannot move it
    // for the rest of the program.
    const QString current = QDir::currentPath();
    const QString chosen = fileChooser()(this, folder, QString::fromLatin1(ProjectImport::kDefaultFileName));
    QDir::setCurrent(current);
    return chosen;
}

void frmImport::ValidData()
{
    // A folder fails this check, and so does the directory text the window opens with, so a real
    // file must be named.
    if (!QFileInfo(ui->txtFileName->text()).isFile()) {
        gstrMessage = QStringLiteral("Invalid or Missing Server Directory specified\r\n"
                                     "Please insure you have spcified a correct file location.");
        msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        ui->txtFileName->setFocus();
        return;
    }
    if (refusedAsDatabase(ui->txtFileName->text())) {
        ui->txtFileName->setFocus();
        return;
    }
    // The window returns after the import whatever the import reported.
    rtnUpdate();
    mnuReturn_Click();
}

void frmImport::rtnUpdate()
{
    // Progress shows in the window, where its counts fit: the log keeps the import's start and end, not
    // every step.
    const auto progress = [this](const QString& text) {
        ui->lblProgress->setText(text);
        // The import runs inside this call, so the label is painted at once and each count shows
        // while the import goes on.
        ui->lblProgress->repaint();
    };
    ProjectImport::rtnUpdate(
        ui->txtFileName->text(), [this](const QString& text) { ShowStatus(this, text); }, progress);
}

void frmImport::mnuReturn_Click()
{
    SetToolbarState(this, false, 0);
    // This flag lets the close that hide() may cause pass through closeEvent without running
    // Return a second time.
    m_returning = true;
    hide();
    if (m_main)
        m_main->show();
    // Deletion is deferred because this slot may still be running from one of the window's own
    // signals.
    deleteLater();
}

void frmImport::ToolbarButtonClick(const QString& key)
{
    // Toolbar clicks that arrive while the window is hidden do nothing.
    if (!isVisible())
        return;
    if (key == QLatin1String("save"))
        ValidData();
    else if (key == QLatin1String("return"))
        mnuReturn_Click();
}

void frmImport::closeEvent(QCloseEvent* event)
{
    // The program's own unloads pass; the user's close box runs Return.
    if (m_returning || !isVisible()) {
        event->accept();
        return;
    }
    event->ignore();
    mnuReturn_Click();
}
