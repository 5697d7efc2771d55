/*
 * Runs the report selection window as a single window created on first use and held by a guarded
 * pointer. instance() builds and loads it, showModal() shows it application-modal and runs a local
 * event loop until unload() or the destructor quits that loop, and installHooks() lets the report
 * menu reach both. Loading fills the combo from the catalogue. Choosing a report presets, shows or
 * hides the two calendars from that report's date settings and resizes the window. Each output
 * command sets the global output mode and a status text, then calls RunReport, which checks the
 * choice and dates, stores the dates globally and hands the report to ReportMenu; Return, Escape
 * and the close box all end in unload().
 */
#include "reports/ui/frmReports.h"

#include "ui_frmReports.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "data/modFiscal.h"
#include "data/modOpenControlDB.h"
#include "framework/modHelpDocs.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"
#include "reports/ReportMenu.h"
#include "reports/modReports.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QToolBar>

namespace {
// The one loaded window. QPointer turns null by itself when the window is deleted, so isLoaded and
// instance treat a deleted window as not loaded.
QPointer<frmReports> s_instance;

// Heights in twips; setFormHeight converts them to pixels.
constexpr int kShortHeight = 2655; // toolbar, report list and status bar
constexpr int kFullHeight = 6450;  // with the period calendars

// The toolbar: key, picture of the main window, tip; the menu item of the same command.
struct ToolButton
{
    // Stored on the toolbar action as the "toolbarKey" property and matched in
    // Toolbar1_ButtonClick; a null key marks a separator entry.
    const char* key;
    // Appended to "imgPicture_" to find a label on the main window whose pixmap becomes the
    // button's icon.
    int picture;
    const char* tip;
    // Object name of the menu action that SetToolbars makes visible and setCommandsEnabled
    // switches together with the button.
    const char* menu;
};
// Array order is toolbar order. The null entry puts a separator between the output commands and
// Return, and setCommandsEnabled skips it.
constexpr ToolButton kButtons[] = {
    {"print", 4, "Print Report", "mnuPrint"}, {"view", 5, "View Report", "mnuView"},
    {"pdf", 22, "Create PDF File", "mnuPDF"}, {"text", 23, "Create Text File", "mnuText"},
    {nullptr, 0, nullptr, nullptr},           {"return", 12, "Return", "mnuReturn"},
};
} // namespace

// Builds the widgets and wires the signals only; the data is loaded by Form_Load, which instance()
// calls after s_instance is set.
frmReports::frmReports() : ui(std::make_unique<Ui::frmReports>())
{
    ui->setupUi(this);
    setObjectName("frmReports");
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Separators the framework shows and hides by name with the help items around them.
    for (auto [name, before] : {std::pair{"mnuD30", ui->mnuWeb1}, std::pair{"mnuD31", ui->mnuAbout}}) {
        // Parented to the window so it is deleted with it, and hidden until the framework shows
        // it.
        auto* d = new QAction(this);
        d->setSeparator(true);
        d->setObjectName(name);
        d->setVisible(false);
        ui->mnuHelp->insertAction(before, d);
    }

    connect(ui->mnuPrint, &QAction::triggered, this, &frmReports::mnuPrint_Click);
    connect(ui->mnuView, &QAction::triggered, this, &frmReports::mnuView_Click);
    connect(ui->mnuPDF, &QAction::triggered, this, &frmReports::mnuPDF_Click);
    connect(ui->mnuText, &QAction::triggered, this, &frmReports::mnuText_Click);
    connect(ui->mnuReturn, &QAction::triggered, this, &frmReports::mnuReturn_Click);
    connectHelpMenu(this);
    // Toolbar actions are dispatched by their stored key. A separator has no key, so none of the
    // branches in Toolbar1_ButtonClick matches it.
    connect(ui->Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* a) { Toolbar1_ButtonClick(toolbarKey(a)); });
    // The combo reports -1 when it is cleared or set to no row; only a real row runs the
    // selection.
    connect(ui->cboReportNames, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            cboReportNames_Click();
    });
    // focusChanged is emitted by the application, which outlives this window, so the connection is
    // kept for the destructor to drop.
    m_focusHints =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusHint(now); });
}

frmReports::~frmReports()
{
    // The widgets' own teardown moves the focus after the members are gone.
    disconnect(m_focusHints);
    // Unloaded by the program's close-down while shown: the caller waiting in showModal goes on.
    if (m_loop)
        m_loop->quit();
}

// s_instance is set before Form_Load, so code reached during the load (noReports through
// mnuReturn_Click to unload) sees this window. When the load unloaded it, null is returned and the
// window waits for its deferred deletion.
frmReports* frmReports::instance()
{
    if (!s_instance) {
        auto* w = new frmReports; // deleted by its unload
        s_instance = w;
        w->Form_Load();
        if (w->m_unloaded)
            return nullptr;
    }
    return s_instance;
}

bool frmReports::isLoaded()
{
    return !s_instance.isNull();
}

// Clears the pointer first so a later instance() builds a fresh window. The flag stops the
// activate and close handlers, the quit releases a waiting showModal, and deleteLater keeps the
// object alive while its own handlers are still on the stack.
void frmReports::unload()
{
    frmReports* w = s_instance;
    if (!w)
        return;
    s_instance = nullptr;
    w->m_unloaded = true;
    w->hide();
    if (w->m_loop)
        w->m_loop->quit();
    w->deleteLater();
}

// The loop lives on this stack, and the window reaches it through m_loop so that unload or the
// destructor can quit it. exec is skipped when showing has already unloaded the window, since
// nothing would quit the loop after that. Returns true for any window that loaded, whatever way
// the user left it.
bool frmReports::showModal()
{
    frmReports* w = instance();
    if (!w)
        return false;
    QEventLoop loop;
    // The window may be deleted while the loop runs; the guard keeps m_loop from being cleared on
    // a deleted object.
    const QPointer<frmReports> guard(w);
    w->m_loop = &loop;
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    w->raise();
    w->activateWindow();
    if (!w->m_unloaded)
        loop.exec();
    if (guard)
        guard->m_loop = nullptr;
    return true;
}

void frmReports::installHooks()
{
    ReportMenu::hooks().show = [] { return frmReports::showModal(); };
    ReportMenu::hooks().unload = [] { frmReports::unload(); };
}

// The order matters. Commands stay disabled until a report is chosen, and the calendars are preset
// before any report exists. The size is fixed before LoadReportList, which may shrink the height
// or unload the window.
void frmReports::Form_Load()
{
    try {
        gstrMsgTitle = gstrAppTitle + " - Report Menu";
        services().feedback->setBusy(true);
        SetupForm(this, 0);
        setWindowTitle(gstrMsgTitle);
        SetToolbars();
        setCommandsEnabled(false);
        // Before any preset both calendars stand at today.
        const QDate today = clockService().now().date();
        setCalendars({today, today, ui->lblStartDate->text(), ui->lblEndDate->text()});
        m_useUserLevel = ReportCatalogue::hasUserLevel(gdbControl);
        // Locks the designed width and height; setFormHeight later changes only the height.
        setFixedSize(size());
        gintAnswer = LoadReportList() ? -1 : 0; // a true result kept as the program keeps it
        services().feedback->setBusy(false);
    } catch (const std::exception& e) {
        ReportUnexpectedError(objectName() + ":Form_Load", e);
    }
}

// Adds two leading separators, then one action or separator per kButtons entry. The icon stays
// empty when no main window is loaded or it has no matching picture label.
void frmReports::SetToolbars()
{
    QWidget* main = WindowHooks::loadedMainWindow();
    QToolBar* bar = ui->Toolbar1;
    bar->setIconSize(QSize(32, 32));
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    bar->addSeparator();
    bar->addSeparator();
    for (const ToolButton& b : kButtons) {
        if (!b.key) {
            bar->addSeparator();
            continue;
        }
        QIcon icon;
        if (auto* picture =
                main ? main->findChild<QLabel*>("imgPicture_" + QString::number(b.picture)) : nullptr)
            icon = QIcon(picture->pixmap());
        QAction* button = bar->addAction(icon, b.tip);
        button->setToolTip(b.tip);
        button->setProperty("toolbarKey", QString::fromLatin1(b.key));
        if (auto* menu = findChild<QAction*>(b.menu))
            menu->setVisible(true);
    }
}

// Return is never disabled, so the window can always be left. Each output command switches its
// menu item and the toolbar action carrying the same key.
void frmReports::setCommandsEnabled(bool on)
{
    for (const ToolButton& b : kButtons) {
        if (!b.key || QLatin1String(b.key) == QLatin1String("return"))
            continue;
        if (auto* menu = findChild<QAction*>(b.menu))
            menu->setEnabled(on);
        for (QAction* a : ui->Toolbar1->actions())
            if (toolbarKey(a) == QLatin1String(b.key))
                a->setEnabled(on);
    }
}

void frmReports::setFormHeight(int twips)
{
    // Keeps the width that Form_Load fixed.
    setFixedSize(width(), FormChrome::twipsToPixels(twips));
    // The short window ends above the date frame; its title must not show through above the status bar.
    ui->Frame1->setVisible(twips != kShortHeight);
}

// Records the calling form the list was built for, so Form_Activate reloads only when
// gstrReportForm changes. With no reports the window is left, with one report it is chosen at
// once, and with several the short window waits for a pick. A duplicate report number keeps the
// later entry's settings in the hash.
bool frmReports::LoadReportList()
{
    try {
        m_reportForm = gstrReportForm;
        const QList<ReportEntry> reports =
            ReportCatalogue::reportsFor(gdbControl, gstrReportForm, gintUserType, m_useUserLevel);
        {
            // Blocks the combo's signals while filling, so building the list never runs the
            // selection.
            const QSignalBlocker quiet(ui->cboReportNames);
            ui->cboReportNames->clear();
            for (const ReportEntry& r : reports) {
                ui->cboReportNames->addItem(r.name, r.number);
                m_dateSettings.insert(r.number, r);
            }
            // addItem makes the first row current by itself. Moving back to -1 leaves nothing
            // chosen and makes the later setCurrentIndex(0) a real change that emits.
            ui->cboReportNames->setCurrentIndex(-1);
        }
        if (reports.isEmpty()) {
            noReports();
            return false;
        }
        if (reports.size() == 1)
            ui->cboReportNames->setCurrentIndex(0); // runs the selection
        else
            setFormHeight(kShortHeight);
        return true;
    } catch (const std::exception& e) {
        ReportUnexpectedError(objectName() + ":Form_Activate", e);
    }
}

// Leaves through Return, which unloads the window; instance() then returns null.
void frmReports::noReports()
{
    gstrMessage = "There are no reports associated with this form";
    msgService().msgBox(gstrMessage, Mb::Information, gstrMsgTitle);
    mnuReturn_Click();
}

// dateUsage is a bit set: bit 1 shows the start calendar and bit 2 the end calendar, so 3 shows
// both, 2 only the end and 0 neither. Both calendars are hidden first and their dates reset from
// dateRange before the report's own preset is applied.
void frmReports::cboReportNames_Click()
{
    const int index = ui->cboReportNames->currentIndex();
    m_reportNumber = ui->cboReportNames->itemData(index).toInt();
    if (m_reportNumber >= 0)
        setCommandsEnabled(true);
    ShowCalendar(ui->calStartDate, false);
    ShowCalendar(ui->calEndDate, false);
    const ReportEntry setting = m_dateSettings.value(m_reportNumber);
    const QDate today = clockService().now().date();
    // The fiscal start month is read only for the codes that use it.
    const int fyStart = ReportPeriods::usesFiscalYear(setting.dateRange) ? FYStartMonth() : 1;
    ReportCalendars c = calendars();
    ResetCalendarDates(setting.dateRange, setting.dateUsage, c, today, fyStart);
    // With usage 0, the dates span from the earliest allowed date to today and no calendar is
    // shown.
    if (setting.dateUsage == 0) {
        // No period: the report is produced for all dates.
        setFormHeight(kShortHeight);
        c.start = ReportPeriods::allDatesStart();
        c.end = today;
        setCalendars(c);
        return;
    }
    SetCalendarDates(setting.dateRange, setting.dateUsage, c, today, fyStart);
    setCalendars(c);
    // For example, usage 1 shows the start calendar and hides the end one.
    ShowCalendar(ui->calStartDate, setting.dateUsage & 1);
    ShowCalendar(ui->calEndDate, setting.dateUsage & 2);
    setFormHeight(kFullHeight);
}

// A hidden calendar also gets NoFocus so Tab skips it, and its label follows it, matched by
// upper-cased object name. Returns false for a null calendar or for any calendar other than the
// two.
bool frmReports::ShowCalendar(QCalendarWidget* calendar, bool visible)
{
    if (!calendar)
        return false;
    calendar->setVisible(visible);
    calendar->setFocusPolicy(visible ? Qt::StrongFocus : Qt::NoFocus);
    const QString name = calendar->objectName().toUpper();
    if (name == "CALSTARTDATE")
        ui->lblStartDate->setVisible(visible);
    else if (name == "CALENDDATE")
        ui->lblEndDate->setVisible(visible);
    else
        return false;
    return true;
}

// A snapshot of both selected dates and both captions, which ResetCalendarDates and
// SetCalendarDates adjust.
ReportCalendars frmReports::calendars() const
{
    return {ui->calStartDate->selectedDate(), ui->calEndDate->selectedDate(), ui->lblStartDate->text(),
            ui->lblEndDate->text()};
}

void frmReports::setCalendars(const ReportCalendars& c)
{
    for (auto [calendar, date] : {std::pair{ui->calStartDate, c.start}, std::pair{ui->calEndDate, c.end}}) {
        // Moves to the month's page first so the selected date is in view.
        calendar->setCurrentPage(date.year(), date.month());
        calendar->setSelectedDate(date);
    }
    ui->lblStartDate->setText(c.startCaption);
    ui->lblEndDate->setText(c.endCaption);
}

// The combo must have a row. When the report uses dates, both must form a valid CalendarDate. The
// dates are stored at midnight in the global report dates before printReport gets the row's number
// and name.
void frmReports::RunReport()
{
    const int index = ui->cboReportNames->currentIndex();
    if (index < 0) {
        gstrMessage = "You must Select a report";
        msgService().msgBox(gstrMessage, Mb::Exclamation, gstrMsgTitle);
        ui->cboReportNames->setFocus();
        return;
    }
    const QDate start = ui->calStartDate->selectedDate();
    const QDate end = ui->calEndDate->selectedDate();
    if (m_dateSettings.value(m_reportNumber).dateUsage != 0) {
        for (auto [date, calendar, message] :
             {std::tuple{start, ui->calStartDate, "A Start Date is Required"},
              std::tuple{end, ui->calEndDate, "An End Date is Required"}}) {
            // Checks the start date before the end date; the first invalid one gets the message
            // and the focus.
            if (!CalendarDate(date.month(), date.day(), date.year()).isValid()) {
                gstrMessage = message;
                msgService().msgBox(gstrMessage, Mb::Exclamation, gstrMsgTitle);
                calendar->setFocus();
                return;
            }
        }
    }
    gdtmReportDates[0] = QDateTime(start, QTime(0, 0));
    gdtmReportDates[1] = QDateTime(end, QTime(0, 0));
    ReportMenu::printReport(ui->cboReportNames->itemData(index).toInt(), ui->cboReportNames->itemText(index),
                            0);
    // Clears the busy state after printReport returns.
    services().feedback->setBusy(false);
}

// The output mode is stored globally before RunReport, so the report run reads it. The status is
// cleared afterwards only if the run did not unload the window.
void frmReports::runCommand(int output, const QString& status)
{
    gintReportOutput = output;
    ShowStatus(this, status);
    RunReport();
    if (!m_unloaded)
        ShowStatus(this, QString());
}

void frmReports::mnuView_Click()
{
    // Each command passes its own output number (view 2, print 3, PDF 4, text 5) together with its
    // status text.
    runCommand(2, "Displaying");
}

void frmReports::mnuPrint_Click()
{
    runCommand(3, "Printing");
}

void frmReports::mnuPDF_Click()
{
    runCommand(4, "Creating PDF File " + gstrEXEName.toUpper() + ".PDF");
}

void frmReports::mnuText_Click()
{
    runCommand(5, "Creating Text File " + gstrEXEName.toUpper() + ".TXT");
}

// Return, Escape, the close box and the no-reports case all end here.
void frmReports::mnuReturn_Click()
{
    services().feedback->setBusy(false);
    unload();
}

// An unknown or empty key does nothing.
void frmReports::Toolbar1_ButtonClick(const QString& key)
{
    if (key == "print")
        mnuPrint_Click();
    else if (key == "view")
        mnuView_Click();
    else if (key == "pdf")
        mnuPDF_Click();
    else if (key == "text")
        mnuText_Click();
    else if (key == "return")
        mnuReturn_Click();
}

// The window stays loaded between uses. It is reactivated from another calling form only when
// gstrReportForm differs, and then its list is rebuilt.
void frmReports::Form_Activate()
{
    if (m_reportForm != gstrReportForm)
        gintAnswer = LoadReportList() ? -1 : 0;
}

bool frmReports::event(QEvent* e)
{
    // Runs on each activation until the window is unloaded.
    if (e->type() == QEvent::WindowActivate && !m_unloaded)
        Form_Activate();
    return QMainWindow::event(e);
}

void frmReports::keyPressEvent(QKeyEvent* e)
{
    // Escape leaves as every other modal window of the program does; a list's open drop-down takes it
    // first.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        mnuReturn_Click();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

// Once unloaded, the close goes ahead; otherwise the close is ignored and routed through Return,
// which hides the window and deletes it later.
void frmReports::closeEvent(QCloseEvent* e)
{
    if (m_unloaded) {
        e->accept();
        return;
    }
    // The close box returns as Return does.
    e->ignore();
    mnuReturn_Click();
}

void frmReports::focusHint(QWidget* now)
{
    // A calendar takes the focus in its inner day table.
    const std::pair<QWidget*, const char*> hints[] = {{ui->cboReportNames, "Select a Report Name"},
                                                      {ui->calStartDate, "Select a Report Start Date"},
                                                      {ui->calEndDate, "Select a Report Ending Date"}};
    // isAncestorOf also matches focus inside a control's child widgets. The first matching control
    // gives the hint, and focus on any other widget, or none, shows nothing.
    for (const auto& [control, hint] : hints)
        if (now && (now == control || control->isAncestorOf(now))) {
            // Shown from the event loop: the status line lets events run, which must not happen inside
            // Qt's own focus change.
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromLatin1(hint)] { ShowStatus(this, text); },
                Qt::QueuedConnection);
            return;
        }
}
