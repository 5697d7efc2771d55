#include "incidents/ui/frmMarvolan.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/CommonUtilities.h"
#include "common/DateText.h"
#include "common/Services.h"
#include "common/modUser.h"
#include "common/ui/modPrinter.h"
#include "data/Recordset.h"
#include "data/modDatabase.h"
#include "data/modDatabaseStatus.h"
#include "data/modOpenControlDB.h"
#include "framework/PendingSave.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modFormControls.h"
#include "framework/modHelpDocs.h"
#include "framework/modRecordCommands.h"
#include "framework/modSearch.h"
#include "framework/modSendEMail.h"
#include "framework/ui/DisplayHold.h"
#include "framework/ui/EditSnapshot.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/LookupWaitView.h"
#include "framework/ui/WidgetControl.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"
#include "incidents/IncidentDays.h"
#include "incidents/IncidentHistory.h"
#include "incidents/IncidentRules.h"
#include "incidents/IncidentStore.h"
#include "incidents/IncidentText.h"
#include "incidents/IncidentView.h"
#include "incidents/modMail.h"
#include "incidents/modProject.h"
#include "incidents/ui/frmNewInfo.h"
#include "incidents/ui/frmSelectProject.h"
#include "platform/ui/FixedBorder.h"
#include "reports/modReports.h"
#include "ui_frmMarvolan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>
#include <utility>

using modDatabaseStatus::StatusTestHold;

namespace {

QPointer<frmMarvolan> s_instance;
bool s_loading = false; // the window's Load is under way

constexpr int kToolbarMask = 0x6CB8;
constexpr int kReQueryMs = 60000;
constexpr int kNoticeTicks = 15;
constexpr auto kEMailCaption = "  EMail Auto Send";
constexpr int kRecordDeleted = 3167;

// A save that was stored whose incident cannot be shown afterwards: told and logged, never the end of
// the program (the save stands; the view catches up at its next read).
void reportStoredNotShown(const AppError& e)
{
    if (modDatabaseStatus::testAfterUnreachable(e.number))
        return;
    WriteLog("frmMarvolan:UpdateFields: saved, not shown: " + QString::number(e.number) + " " + e.text);
    gstrMessage = "The incident was saved, but it could not be shown again.\r" + e.text;
    msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
}

Recordset& tickets()
{
    if (!grsTickets)
        grsTickets = std::make_shared<Recordset>();
    return *grsTickets;
}

std::optional<int> optionalInt(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

QString displayDate(const QVariant& v)
{
    const QDateTime dt = IncidentDays::toDateTime(v);
    return dt.isValid() ? DateText::toDisplay(dt) : QString();
}

QString today()
{
    return DateText::toDisplay(clockService().now());
}

// A database that cannot be reached is the status test's to report (and no fault of the program's);
// anything else ends the program through the error report.
} // namespace

frmMarvolan::frmMarvolan() : ui(std::make_unique<Ui::frmMarvolan>())
{
    ui->setupUi(this);
    LookupWaitView::install(); // a save's lookup shows its wait, with Cancel
    // The header frame is display only; its boxes stay readable while it is disabled.
    ui->fraTicket->setStyleSheet(
        "QLineEdit:disabled { color: palette(text); } QLabel:disabled { color: palette(window-text); }");
    // The Options menu's separator is named so that it can be hidden with the update item.
    QAction* d5 = ui->mnuOptions->insertSeparator(ui->mnuSendUpdate);
    d5->setObjectName("mnuD5");
    m_tmrReQuery = new QTimer(this);
    m_tmrReQuery->setObjectName("tmrReQuery");
    m_tmrReQuery->setInterval(kReQueryMs);
    connectEvents();
}

frmMarvolan::~frmMarvolan()
{
    if (s_instance == this || s_instance.isNull())
        modReports::SetIncidentNumberSource({});
}

frmMarvolan* frmMarvolan::instance()
{
    if (!s_instance) {
        s_instance = new frmMarvolan();
        const QScopedValueRollback<bool> loading(s_loading, true);
        s_instance->Form_Load();
    }
    return s_instance;
}

bool frmMarvolan::isLoaded()
{
    return !s_instance.isNull();
}

void frmMarvolan::showIncidentWindow()
{
    // A request while the window is still loading (a second click) leaves it to the load under way.
    if (s_loading)
        return;
    frmMarvolan* w = instance();
    w->show();
    w->raise();
    w->activateWindow();
}

void frmMarvolan::unload()
{
    if (!s_instance)
        return;
    frmMarvolan* w = s_instance;
    s_instance = nullptr;
    w->m_unloading = true;
    modReports::SetIncidentNumberSource({});
    w->m_tmrReQuery->stop();
    w->hide();
    w->deleteLater();
}

void frmMarvolan::connectEvents()
{
    auto on = [this](QAction* a, void (frmMarvolan::*slot)()) {
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    };
    on(ui->mnuNew, &frmMarvolan::mnuNew_Click);
    on(ui->mnuModify, &frmMarvolan::mnuModify_Click);
    on(ui->mnuSave, &frmMarvolan::mnuSave_Click);
    on(ui->mnuCancel, &frmMarvolan::mnuCancel_Click);
    on(ui->mnuPrint, &frmMarvolan::mnuPrint_Click);
    on(ui->mnuPrintSetup, &frmMarvolan::mnuPrintSetup_Click);
    on(ui->mnuReturn, &frmMarvolan::mnuReturn_Click);
    on(ui->mnuFindTicket, &frmMarvolan::mnuFindTicket_Click);
    on(ui->mnuSpellCheck, &frmMarvolan::mnuSpellCheck_Click);
    on(ui->mnuRefresh, &frmMarvolan::mnuRefresh_Click);
    on(ui->mnuSendUpdate, &frmMarvolan::mnuSendUpdate_Click);
    on(ui->mnuSetEMail, &frmMarvolan::mnuSetEMail_Click);
    on(ui->mnuAbout, &frmMarvolan::mnuAbout_Click);
    const QList<QAction*> views{ui->mnuView_1, ui->mnuView_2, ui->mnuView_3, ui->mnuView_4, ui->mnuView_5};
    for (int i = 0; i < views.size(); ++i)
        connect(views[i], &QAction::triggered, this, [this, i] { mnuView_Click(i + 1); });
    connect(ui->dbgHistoryLog, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { showHistoryNote(row); });
    connect(ui->mnuContents, &QAction::triggered, this, [] { rtnHelpContents(); });
    connect(ui->mnuWeb1, &QAction::triggered, this, [] { OpenLink(gstrWebsite); });
    connect(ui->mnuWeb2, &QAction::triggered, this, [] { OpenLink(gstrWebsite2); });
    connect(ui->mnuSupport, &QAction::triggered, this, [] { gintAnswer = SendSupportEMail({}, {}, {}); });
    connect(ui->Toolbar1, &QToolBar::actionTriggered, this,
            [this](QAction* a) { Toolbar1_ButtonClick(toolbarKey(a)); });
    connect(ui->SSTab1, &QTabWidget::currentChanged, this, [this](int) {
        const int previous = m_shownTab;
        SSTab1_Click(previous);
    });
    connect(m_tmrReQuery, &QTimer::timeout, this, &frmMarvolan::tmrReQuery_Timer);

    // Edits that mark the incident as changed.
    for (QComboBox* c : {ui->cboAssigned, ui->cboRequestor, ui->cboPriority, ui->cboRequest, ui->cboPO})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { markChanged(); });
    connect(ui->chkBeta, &QCheckBox::toggled, this, [this] { markChanged(); });
    connect(ui->cboClosed, &QComboBox::currentIndexChanged, this, [this] {
        if (!editing())
            return;
        SetFixReleaseState();
        markChanged();
    });
    connect(ui->cboProject, &QComboBox::currentIndexChanged, this, [this] {
        if (!editing())
            return;
        markChanged();
        const QVariant id = GetComboValue(ui->cboProject);
        try {
            if (id.isValid())
                LoadPOs(QString::number(id.toInt()));
        } catch (const AppError& e) {
            // The orders could not be read: the edit stays as typed.
            modDatabaseStatus::testAfterUnreachable(e.number);
        }
    });
    connect(ui->cboStatus, &QComboBox::currentIndexChanged, this, [this] { cboStatus_Click(); });
    for (QPlainTextEdit* t : {ui->txtComment, ui->txtDescription})
        connect(t, &QPlainTextEdit::textChanged, this, [this] { markChanged(); });
    for (QLineEdit* t : {ui->txtCompanyName, ui->txtComputerName, ui->txtFixRelease, ui->txtReportedRelease})
        connect(t, &QLineEdit::textChanged, this, [this] { markChanged(); });

    // Focus hints, leave checks and keys.
    for (QWidget* w : QList<QWidget*>{
             ui->chkBeta, ui->cboStatus, ui->cboPriority, ui->cboRequest, ui->txtComment, ui->txtDescription,
             ui->txtCompanyName, ui->txtComputerName, ui->txtFixRelease, ui->txtReportedRelease,
             ui->txtOpenDate, ui->txtStatusDate, ui->cboProject, ui->optReqType_0, ui->optReqType_1})
        w->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------- load

void frmMarvolan::Form_Load()
{
    try {
        services().feedback->setBusy(true);
        gstrMsgTitle = "Incidents";
        LoadFieldsDisabled(this);
        SetupForm(this, 1);
        FixedBorder::apply(this);
        installHelpKey(this);
        SetToolbars(WindowHooks::mainWindow(), this, kToolbarMask, 32);
        for (QAction* a : ui->Toolbar1->actions())
            if (toolbarKey(a) == "findnext")
                a->setVisible(false);
        SetProgramDisplay(this);
        LoadFields(IncidentView::Open);
        // Report 1 prints the incident shown here.
        modReports::SetIncidentNumberSource([this] { return ui->txtTicketNo->text(); });
        mblnAutoSend = gudtINI.Opt0 != 0;
        applyAutoSendCaption();
        services().feedback->setBusy(false);
        if (QWidget* main = WindowHooks::loadedMainWindow())
            main->hide();
        ui->SSTab1->setCurrentIndex(0);
        m_tmrReQuery->start();
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan:Form_Load", e);
    }
}

void frmMarvolan::applyAutoSendCaption()
{
    ui->mnuSetEMail->setText(QString(mblnAutoSend ? "&Disable" : "&Enable") + kEMailCaption);
    if (QAction* d5 = findChild<QAction*>("mnuD5"))
        d5->setVisible(!mblnAutoSend);
    ui->mnuSendUpdate->setVisible(!mblnAutoSend);
}

// ----------------------------------------------------------------------------------------- helpers

bool frmMarvolan::editing() const
{
    const int mode = gintRecordMode[mintCurrentTab];
    return isVisible() && (mode == RecordMode::Modify || mode == RecordMode::New);
}

void frmMarvolan::markChanged()
{
    if (editing())
        SetToolbarState(this, true, mintCurrentTab);
}

bool frmMarvolan::hasCurrentRow() const
{
    if (!grsTickets)
        return false;
    const Recordset& rs = *grsTickets;
    return rs.isOpen() && !rs.BOF() && !rs.EOF();
}

QVariantMap frmMarvolan::currentRow(bool fresh) const
{
    QVariantMap row;
    if (!hasCurrentRow())
        return row;
    try {
        Recordset& rs = *grsTickets;
        if (fresh)
            rs.resync();
        for (const QString& name : rs.fieldNames())
            row.insert(name, rs.value(name));
    } catch (const AppError& e) {
        // Deleted by another copy since the view was opened: there is nothing to show.
        if (e.number != ErrNo::NoCurrentRecord && e.number != kRecordDeleted)
            throw;
        row.clear();
    }
    return row;
}

QVariant frmMarvolan::field(const QString& name) const
{
    return m_shownRow.value(name);
}

void frmMarvolan::showStatus(const QString& text)
{
    ShowStatus(this, text);
}

QString frmMarvolan::textOf(QWidget* box) const
{
    if (auto* p = qobject_cast<QPlainTextEdit*>(box))
        return IncidentText::controlText(p->toPlainText());
    if (auto* l = qobject_cast<QLineEdit*>(box))
        return l->text();
    return {};
}

void frmMarvolan::setComboTo(QComboBox* cbo, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        const short held = gintRecordMode[mintCurrentTab];
        gintRecordMode[mintCurrentTab] = RecordMode::Browse;
        cbo->setCurrentIndex(-1);
        gintRecordMode[mintCurrentTab] = held;
        return;
    }
    SetComboElement(cbo, value, mintCurrentTab);
}

void frmMarvolan::setLocked(QWidget* w, bool locked)
{
    // The same settings the field rules make, so that validation reads what it expects.
    WidgetControl control(w);
    control.setReadOnly(locked);
    control.setBackColor(locked ? glngLockedColor : glngEditColor);
    control.setTabStop(!locked);
}

// ------------------------------------------------------------------------------------------- views

void frmMarvolan::LoadFields(int intView)
{
    try {
        mintCurrentView = static_cast<short>(intView);
        // The product is asked for unless an edit is under way; an empty view (no records) asks too.
        const int mode = gintRecordMode[mintCurrentTab];
        const bool asks = mode != RecordMode::New && mode != RecordMode::Modify;
        switch (intView) {
        case IncidentView::OpenForProject:
            if (asks) {
                glngProjectID = 0;
                frmSelectProject::choose(IncidentView::projectDialogCondition(intView, gstrOpenFilter), this);
            }
            break;
        case IncidentView::AllForProject:
            glngProjectID = 0;
            if (asks)
                frmSelectProject::choose(IncidentView::projectDialogCondition(intView, gstrOpenFilter), this);
            break;
        default:
            glngProjectID = 0;
            break;
        }
        IncidentView::Request r;
        r.view = intView;
        r.openFilter = gstrOpenFilter;
        r.closedFilter = gstrClosedFilter;
        r.projectId = glngProjectID;
        r.projectName = gstrProjectName;
        r.userType = gintUserType;
        r.userId = glngUserID;
        r.userFullName = gstrUserFullName;
        const IncidentView::Query q = IncidentView::build(r);
        ui->lblView->setText(q.caption);

        Recordset& rs = tickets();
        try {
            rs.close();
        } catch (const AppError& e) {
            if (e.number != ErrNo::ObjectClosed)
                throw;
        }
        rs.open(q.sql, gcnDatabase, Recordset::Keyset, Recordset::Optimistic);
        const QString position = DataControl(DataControlAction::Load, &rs, mintCurrentTab);
        // The position and the first incident appear together.
        DisplayHold hold(this);
        showStatus(position);
        DisplayFields(mintCurrentTab);
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan: LoadFields", e);
    }
}

void frmMarvolan::clearHeader()
{
    for (QLineEdit* t : {ui->txtTicketNo, ui->txtOpenDate, ui->txtStatusDate, ui->txtCloseDate,
                         ui->txtDayOpen, ui->txtWorkDays})
        t->clear();
}

void frmMarvolan::showHeader()
{
    ui->txtTicketNo->setText(field("TicketID").isNull() ? QString() : field("TicketID").toString());
    ui->txtOpenDate->setText(displayDate(field("OpenDate")));
    ui->txtStatusDate->setText(displayDate(field("StatusDate")));
    const auto counts = IncidentDays::counts(field("OpenDate"), field("CloseDate"), clockService().now());
    ui->txtCloseDate->setText(counts.closeText);
    ui->txtDayOpen->setText(QString::number(counts.daysOpen));
    ui->txtWorkDays->setText(QString::number(counts.workDays));
}

void frmMarvolan::DisplayFields(int intTab)
{
    Q_UNUSED(intTab);
    DisplayHold hold(this);
    const int tab = mintCurrentTab;
    // Filling the controls is no edit: the tab is in browse mode from here on.
    const int modeBefore = gintRecordMode[tab];
    gintRecordMode[tab] = RecordMode::Browse;
    m_readFailed = false;
    try {
        ClearFormFields(this, tab);
        LoadCombos(false);
        // The row is read afresh after a save or a refused save: the view may hold it as it was before.
        const QVariantMap row = currentRow(m_readFresh);
        m_readFresh = false;
        if (row.isEmpty()) {
            m_shownRow.clear();
            clearHeader();
            ui->dbgHistoryLog->setRowCount(0);
            ui->dbgHistoryLog->hide();
            ui->lblHistoryCount->setText(IncidentHistory::countLabel(0));
            // An empty view stays in the no-records mode: nothing can be changed, printed or saved.
            if (modeBefore != RecordMode::New)
                NoRecordsMessage();
            gintRecordMode[tab] = RecordMode::NoRecords;
        } else {
            m_shownRow = row;
            // The header names the incident shown, whatever the tab, so Print and mail never miss it.
            showHeader();
            ui->txtFixRelease->setText(FormatVersion(field("FixRelease")));
            ui->txtReportedRelease->setText(FormatVersion(field("ReportedRelease")));
            setComboTo(ui->cboRequestor, field("RequestedBy"));
            setComboTo(ui->cboAssigned, field("AssignedTo"));
            setComboTo(ui->cboRequest, field("RequestType"));
            setComboTo(ui->cboStatus, field("Status"));
            setComboTo(ui->cboProject, field("Project"));
            setComboTo(ui->cboClosed, field("CloseCode"));
            setComboTo(ui->cboPriority, field("Priority"));
            {
                ui->txtDescription->setPlainText(field("Description").toString());
                ui->chkBeta->setChecked(field("IsBeta").toInt() != 0);
                ui->txtComment->clear();
                const bool customer = field("IsCustomer").toInt() != 0;
                ui->optReqType_0->setChecked(customer);
                ui->optReqType_1->setChecked(!customer);
                ui->txtContactName->setText(
                    ui->cboRequestor->currentIndex() >= 0 ? ui->cboRequestor->currentText() : QString());
                ui->txtTitle->setText(field("Title").toString());
                ui->txtPhone->setText(field("PhoneNumber").toString());
                ui->txtComputerName->setText(field("ComputerName").toString());
            }
            setComboTo(ui->cboDept, field("DeptID"));
            // The purchase orders of the incident's product, with its own order selected, at every display:
            // a save never writes the order of another incident.
            const QVariant project = GetComboValue(ui->cboProject);
            if (project.isValid())
                LoadPOs(QString::number(project.toInt()));
            else
                ui->cboPO->clear();
            setComboTo(ui->cboPO, field("POID"));
            LoadHistoryLog();
            gintRecordMode[tab] = RecordMode::Browse;
        }
        EnableDisableFormFields(this, false, tab);
        SetCloseReasonState();
        SetFixReleaseState();
        ui->mnuSpellCheck->setEnabled(false);
        ui->mnuRefresh->setEnabled(true);
        applyTabRule();
    } catch (const AppError& e) {
        m_readFailed = true; // the copy carries on (a fault of the program ends it here)
        if (ErrNo::isDatabaseCondition(e.number))
            ReportDatabaseCondition("frmMarvolan:DisplayFields", e,
                                    QStringLiteral("The incident could not be read."));
        else
            ReportCommandError("frmMarvolan:DisplayFields", e);
        // A lost link comes back here only once the server answers again (the user gave up otherwise):
        // the incident is shown again, once, instead of the controls left half filled.
        static bool showingAgain = false;
        if ((e.number == ErrNo::ConnectionLost || e.number == ErrNo::CannotOpenDatabase) && !showingAgain) {
            const QScopedValueRollback<bool> again(showingAgain, true);
            DisplayFields(intTab);
        }
    }
}

short frmMarvolan::WorkDays(const QDate& dtOpened) const
{
    const QVariant close = field("CloseDate");
    const QDate end = IncidentDays::isOpenCloseDate(close) ? clockService().now().date()
                                                           : IncidentDays::toDateTime(close).date();
    return static_cast<short>(IncidentDays::workDays(dtOpened, end));
}

void frmMarvolan::LoadCombos(bool blnActiveOnly)
{
    FillCombo(ui->cboAssigned,
              QString("SELECT ID, Name FROM UserNames ") + (blnActiveOnly ? "WHERE UserType > 0 " : "") +
                  "ORDER BY Name",
              "ID", "Name");
    FillCombo(ui->cboRequestor,
              QString("SELECT EmployeeNo, FirstName+' '+LastName AS FullName ") + "FROM Employees " +
                  (blnActiveOnly ? "WHERE [Terminated] = FALSE " : "") + "ORDER BY FirstName,LastName ",
              "EmployeeNo", "FullName");
    if (ui->cboRequestor->count() == 0)
        msgService().msgBox("Warning:  You will not be able to open any tickets until you add "
                            "Names to the Employee's Table",
                            Mb::OKOnly + Mb::Information, gstrMsgTitle);
    if (blnActiveOnly)
        return;
    FillCombo(ui->cboProject, "SELECT ID, Description FROM Projects ORDER BY Description", "ID",
              "Description");
    FillCombo(ui->cboClosed, "SELECT Code, Description FROM ClosedCodes ORDER BY Description", "Code",
              "Description");
    FillCombo(ui->cboStatus,
              "SELECT StatusCode, Description FROM Status WHERE IsInactive = FALSE ORDER BY Description",
              "StatusCode", "Description");
    FillCombo(ui->cboPriority, "SELECT Priority, Description FROM Priorities ORDER BY Priority", "Priority",
              "Description");
    FillCombo(ui->cboRequest, "SELECT Type, Description FROM RequestType ORDER BY Description", "Type",
              "Description");
    FillCombo(ui->cboDept,
              "SELECT DepartmentNo, Department FROM Departments WHERE IsInactive = FALSE ORDER BY Department",
              "DepartmentNo", "Department");
}

void frmMarvolan::LoadPOs(const QString& strProjectNo)
{
    if (strProjectNo.isEmpty())
        return;
    FillCombo(ui->cboPO, "SELECT * FROM POs WHERE ProjectNo= ? ORDER BY PONumber", "ID", "PONumber",
              {strProjectNo.toLongLong()});
}

void frmMarvolan::FindTicket()
{
    StatusTestHold hold;
    if (!confirmLeave())
        return;
    try {
        Recordset& rs = tickets();
        const bool had = hasCurrentRow();
        if (had && mintCurrentTab < kCountTabs)
            gvarBookmark[mintCurrentTab] = rs.bookmark();
        QString answer;
        for (;;) {
            bool ok = false;
            answer =
                msgService().inputBox(IncidentView::findPrompt(mintCurrentView), "Find Incident", "", &ok);
            if (!ok)
                answer.clear();
            if (!answer.trimmed().isEmpty())
                break;
            if (msgService().msgBox("No Incident Number was entered \rDo you wish to Retry?",
                                    Mb::RetryCancel + Mb::Exclamation, "Find Incident") != Mb::Retry)
                return;
        }
        bool isNumber = false;
        const qlonglong number = answer.trimmed().toLongLong(&isNumber);
        if (!isNumber) {
            msgService().msgBox("'" + answer.trimmed() + "' is not an Incident Number.",
                                Mb::OKOnly + Mb::Exclamation, "Find Incident");
            return;
        }
        gstrFindCriteria = "TicketID = " + QString::number(number);
        if (!rs.isOpen() || rs.isEmpty()) {
            msgService().msgBox("No Record was found for Incident Number: " + answer, Mb::OKOnly,
                                "Find Incident");
            return;
        }
        rs.moveFirst();
        rs.find(gstrFindCriteria);
        if (rs.EOF()) {
            msgService().msgBox("No Record was found for Incident Number: " + answer, Mb::OKOnly,
                                "Find Incident");
            if (had)
                rs.setBookmark(gvarBookmark[mintCurrentTab]);
            return;
        }
        if (mintCurrentTab < kCountTabs) {
            glngRecordPosition[mintCurrentTab] = rs.absolutePosition();
            gvarBookmark[mintCurrentTab] = rs.bookmark();
        }
        DisplayFields(mintCurrentTab);
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan: FindTicket", e);
    }
}

// ------------------------------------------------------------------------------------ editing rules

void frmMarvolan::LockContactFields()
{
    const QList<QWidget*> locked =
        ui->optReqType_0->isChecked()
            ? QList<QWidget*>{ui->cboDept, ui->txtComputerName}
            : QList<QWidget*>{ui->txtCompanyName, ui->txtAddress_0, ui->txtAddress_1, ui->txtAddress_2};
    for (QWidget* w : locked)
        setLocked(w, true);
}

void frmMarvolan::SetCloseReasonState()
{
    const int mode = gintRecordMode[mintCurrentTab];
    setLocked(ui->cboClosed, !IncidentRules::closeReasonEditable(
                                 mode, optionalInt(GetComboValue(ui->cboStatus)), gstrClosedFilter));
}

void frmMarvolan::SetFixReleaseState()
{
    const int mode = gintRecordMode[mintCurrentTab];
    setLocked(ui->txtFixRelease,
              !IncidentRules::fixReleaseEditable(mode, optionalInt(GetComboValue(ui->cboClosed))));
}

void frmMarvolan::cboStatus_Click()
{
    if (!editing())
        return;
    const std::optional<int> code = optionalInt(GetComboValue(ui->cboStatus));
    if (IncidentRules::asksReopen(gintRecordMode[mintCurrentTab], code, optionalInt(field("Status")))) {
        if (m_holdReopenQuestion)
            m_reopenPending = true; // asked once the change by another copy has been told
        else
            askReopen();
    }
    SetCloseReasonState();
    SetFixReleaseState();
    markChanged();
    if (IncidentRules::fillsCloseDate(optionalInt(GetComboValue(ui->cboStatus))))
        ui->txtCloseDate->setText(today());
}

void frmMarvolan::askReopen()
{
    StatusTestHold hold;
    const int answer =
        msgService().msgBox("You are re-opening a closed incident.\r\nAre you sure you want to continue?",
                            Mb::YesNo + Mb::Question + Mb::DefaultButton1, gstrMsgTitle);
    if (answer == Mb::No) {
        SetComboElement(ui->cboStatus, IncidentRules::kClosedStatus, mintCurrentTab);
    } else {
        ui->txtCloseDate->clear();
        setComboTo(ui->cboClosed, QVariant());
        ui->txtFixRelease->clear();
    }
}

void frmMarvolan::cboProject_LostFocus()
{
    if (gintRecordMode[mintCurrentTab] != RecordMode::New)
        return;
    const QVariant id = GetComboValue(ui->cboProject);
    if (!id.isValid())
        return;
    try {
        const QVariant release = gcnDatabase->scalar(
            "SELECT ReportedRelease FROM Tickets WHERE Project = ? ORDER BY ReportedRelease DESC",
            {id.toInt()});
        if (release.isValid() && !release.isNull())
            ui->txtReportedRelease->setText(release.toString());
    } catch (const AppError&) {
        // The preset is a convenience: a failure leaves the box as it was.
    }
}

void frmMarvolan::txtOpenDate_LostFocus()
{
    const QString text = ui->txtOpenDate->text().trimmed();
    if (text.isEmpty()) {
        services().feedback->beep();
        ui->txtOpenDate->setText(today());
        return;
    }
    const QDateTime dt = DateText::parse(text);
    if (!dt.isValid()) {
        // A text that reads as no date is refused rather than stored.
        services().feedback->beep();
        ui->txtOpenDate->setText(today());
        return;
    }
    ui->txtOpenDate->setText(DateText::toDisplay(dt));
}

void frmMarvolan::txtStatusDate_LostFocus()
{
    const QString text = ui->txtStatusDate->text().trimmed();
    if (text.isEmpty())
        return;
    const QDateTime dt = DateText::parse(text);
    const QDateTime opened = DateText::parse(ui->txtOpenDate->text());
    if (!dt.isValid() || (opened.isValid() && opened.date() > dt.date())) {
        services().feedback->beep();
        ui->txtStatusDate->setText(today());
        return;
    }
    ui->txtStatusDate->setText(DateText::toDisplay(dt));
}

void frmMarvolan::loseFocusChecks(QWidget* w)
{
    if (w == ui->txtComment || w == ui->txtDescription) {
        auto* p = static_cast<QPlainTextEdit*>(w);
        const QString trimmed = TrimBlanks(p->toPlainText());
        if (trimmed != p->toPlainText())
            p->setPlainText(trimmed);
    } else if (w == ui->txtFixRelease || w == ui->txtReportedRelease) {
        auto* l = static_cast<QLineEdit*>(w);
        if (!releaseAccepted(l)) {
            refuseRelease(l); // the text stays as typed, to be corrected
            return;
        }
        const QString v = FormatVersion(TrimBlanks(l->text()));
        if (v != l->text())
            l->setText(v);
    } else if (w == ui->txtOpenDate) {
        txtOpenDate_LostFocus();
    } else if (w == ui->txtStatusDate) {
        txtStatusDate_LostFocus();
    } else if (w == ui->cboProject) {
        cboProject_LostFocus();
    }
}

void frmMarvolan::gotFocusHints(QWidget* w)
{
    auto selectAll = [w] {
        if (auto* l = qobject_cast<QLineEdit*>(w))
            l->selectAll();
    };
    if (w == ui->chkBeta)
        showStatus("Beta Version?");
    else if (w == ui->cboStatus)
        showStatus("Select the Incident Status from the pull-down list");
    else if (w == ui->cboPriority)
        showStatus("Select a Incident Priority");
    else if (w == ui->cboRequest)
        showStatus("Select a Incident Request Type");
    else if (w == ui->txtComment)
        showStatus("Enter Comments as desired; view all comments on 'Event History Log' tab");
    else if (w == ui->txtDescription)
        showStatus("Enter a Description for the Incident Request");
    else if (w == ui->txtCompanyName) {
        selectAll();
        showStatus("Please enter the Company Name");
    } else if (w == ui->txtComputerName) {
        selectAll();
        showStatus("Please enter the Requestor's Computer Name");
    } else if (w == ui->optReqType_0 || w == ui->optReqType_1)
        showStatus("Customer/Employee");
    else if (w == ui->txtFixRelease || w == ui->txtReportedRelease || w == ui->txtOpenDate ||
             w == ui->txtStatusDate)
        selectAll();
}

bool frmMarvolan::eventFilter(QObject* watched, QEvent* e)
{
    auto* w = qobject_cast<QWidget*>(watched);
    if (w) {
        // Only a move from control to control is a field's got or lost focus: an open drop-down, the menu
        // bar or another window (a message box) taking the focus for a while are none.
        const bool focusEvent = e->type() == QEvent::FocusOut || e->type() == QEvent::FocusIn;
        const bool fieldMove = focusEvent && QApplication::activePopupWidget() == nullptr &&
                               FocusWatcher::isFieldFocusMove(static_cast<QFocusEvent*>(e));
        if (focusEvent) {
            if (fieldMove && e->type() == QEvent::FocusOut)
                loseFocusChecks(w);
            else if (fieldMove)
                gotFocusHints(w);
        } else if (e->type() == QEvent::KeyPress &&
                   (w == ui->chkBeta || w == ui->txtCompanyName || w == ui->txtComputerName ||
                    w == ui->txtFixRelease || w == ui->txtReportedRelease)) {
            auto* k = static_cast<QKeyEvent*>(e);
            int keyAscii = 0;
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
                keyAscii = 13;
            else if (k->key() == Qt::Key_Backspace)
                keyAscii = 8;
            if (keyAscii != 0) {
                HandleKeyPress(keyAscii, w);
                if (keyAscii == 0)
                    return true;
            }
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// ------------------------------------------------------------------------------------------ commands

// New and Modify: the tab's mode, the field rules, the state rules and the commands of an edit.
void frmMarvolan::enterEditMode(short mode)
{
    gintRecordMode[mintCurrentTab] = mode;
    EnableDisableFormFields(this, true, mintCurrentTab);
    SetCloseReasonState();
    SetFixReleaseState();
    LockContactFields();
    ui->mnuSpellCheck->setEnabled(true);
    ui->mnuRefresh->setEnabled(false);
}

void frmMarvolan::mnuNew_Click()
{
    StatusTestHold hold;
    if (!confirmLeave())
        return;
    try {
        LoadCombos(true);
        const bool onIncident = hasCurrentRow() && !m_shownRow.isEmpty();
        if (mintCurrentTab < kCountTabs)
            gvarBookmark[mintCurrentTab] = onIncident ? tickets().bookmark() : QVariant();
        ClearFormFields(this, mintCurrentTab);
        // The requester and assignee of the incident on display are offered for the new one.
        if (onIncident) {
            SetComboElement(ui->cboRequestor, field("RequestedBy"), 0);
            SetComboElement(ui->cboAssigned, field("AssignedTo"), 0);
        }
        FillCombo(ui->cboProject,
                  "SELECT ID, Description FROM Projects WHERE IsActive = True ORDER BY Description", "ID",
                  "Description");
        if (mblnProjectView)
            SetComboElement(ui->cboProject, static_cast<qlonglong>(glngProjectID), 0);
        ui->txtTicketNo->setText("NEW");
        ui->txtOpenDate->setText(today());
        ui->cboPO->clear();
        ui->dbgHistoryLog->setRowCount(0);
        ui->dbgHistoryLog->hide();
        ui->lblHistoryCount->setText(IncidentHistory::countLabel(0));
        enterEditMode(RecordMode::New);
        m_save.editBegan(); // a new edit: any earlier save was settled as the last one was left
        ui->cboRequestor->setFocus();
    } catch (const AppError& e) {
        // The command ends where it failed; the window stays as it is. A lost link is told.
        modDatabaseStatus::testAfterUnreachable(e.number);
    }
}

void frmMarvolan::mnuModify_Click()
{
    StatusTestHold hold;
    if (!confirmLeave())
        return;
    if (!hasCurrentRow() || m_shownRow.isEmpty())
        return;
    try {
        // An edit starts from the row as stored now: another copy may have changed it since it was shown.
        if (currentRow(true) != m_shownRow) {
            DisplayFields(mintCurrentTab);
            if (m_shownRow.isEmpty())
                return;
        }
        startModify();
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan: mnuModify", e);
    }
}

void frmMarvolan::startModify()
{
    LoadCombos(true);
    setComboTo(ui->cboRequestor, field("RequestedBy"));
    setComboTo(ui->cboAssigned, field("AssignedTo"));
    if (mintCurrentTab < kCountTabs)
        gvarBookmark[mintCurrentTab] = tickets().bookmark();
    enterEditMode(RecordMode::Modify);
    ui->txtStatusDate->setText(today());
    m_editStart = EditSnapshot(WidgetForm::controlWidgets(this));
    m_save.editBegan(m_shownRow); // what its save is guarded by, however often it runs
    ui->cboRequestor->setFocus();
}

void frmMarvolan::mnuSave_Click()
{
    StatusTestHold hold;
    const int mode = gintRecordMode[mintCurrentTab];
    if (mode != RecordMode::Modify && mode != RecordMode::New)
        return;
    if (!ValidFields(this, mintCurrentTab))
        return;
    // The fix release is stored only with a closed status; otherwise it is emptied whatever it holds.
    const std::optional<int> status = optionalInt(GetComboValue(ui->cboStatus));
    const bool storesFix = status && *status == IncidentRules::kClosedStatus;
    for (QLineEdit* box : {ui->txtReportedRelease, ui->txtFixRelease}) {
        if ((box == ui->txtReportedRelease || storesFix) && !releaseAccepted(box)) {
            refuseRelease(box);
            box->setFocus();
            return;
        }
    }
    UpdateFields();
}

bool frmMarvolan::releaseAccepted(QLineEdit* box) const
{
    if (IncidentText::isReleaseText(TrimBlanks(box->text())))
        return true;
    // A release stored before stays as it stands until it is changed.
    const QString column = box == ui->txtFixRelease ? "FixRelease" : "ReportedRelease";
    return gintRecordMode[mintCurrentTab] != RecordMode::New && !m_shownRow.isEmpty() &&
           box->text() == FormatVersion(field(column));
}

void frmMarvolan::refuseRelease(QLineEdit* box)
{
    StatusTestHold hold;
    const QString name = box == ui->txtFixRelease ? "Fix Release" : "Reported Release";
    msgService().msgBox(name + " must be a version number such as 2.1.7 (major.minor.revision)",
                        Mb::OKOnly + Mb::Exclamation, gstrMsgTitle);
}

void frmMarvolan::mnuCancel_Click()
{
    StatusTestHold hold;
    if (!confirmLeave())
        return;
    try {
        if (gintRecordMode[mintCurrentTab] == RecordMode::New && mintCurrentTab < kCountTabs &&
            gvarBookmark[mintCurrentTab].isValid())
            tickets().setBookmark(gvarBookmark[mintCurrentTab]);
    } catch (const AppError&) {
        // The incident left was deleted meanwhile: the display below says there is none.
    }
    DisplayFields(mintCurrentTab);
}

void frmMarvolan::mnuPrint_Click()
{
    if (!hasCurrentRow() || gintRecordMode[mintCurrentTab] == RecordMode::NoRecords)
        return;
    ShowReportMenu("frmMarvolan");
}

void frmMarvolan::mnuPrintSetup_Click()
{
    SetupPrinter();
}

void frmMarvolan::mnuReturn_Click()
{
    StatusTestHold hold;
    services().feedback->setBusy(false);
    if (!confirmLeave())
        return;
    SetToolbarState(this, false, mintCurrentTab);
    MAPISignOff();
    services().pauser->processEvents();
    if (QWidget* main = WindowHooks::mainWindow())
        main->show();
    unload();
}

void frmMarvolan::mnuView_Click(int index)
{
    StatusTestHold hold;
    if (!confirmLeave())
        return;
    LoadFields(index);
    mblnProjectView = index == IncidentView::OpenForProject || index == IncidentView::AllForProject;
}

void frmMarvolan::mnuFindTicket_Click()
{
    FindTicket();
}

void frmMarvolan::mnuSpellCheck_Click()
{
    StatusTestHold hold;
    SpellCheck(ui->txtDescription, 0);
    SpellCheck(ui->txtComment, 0);
}

void frmMarvolan::mnuRefresh_Click()
{
    StatusTestHold hold;
    LoadFields(mintCurrentView);
}

void frmMarvolan::mnuSendUpdate_Click()
{
    const QVariant requester = GetComboValue(ui->cboRequestor);
    if (!requester.isValid() || requester.toLongLong() == glngUserID)
        return;
    const QString text = "Current Status: " + ui->cboStatus->currentText() + "\r\n\r\n" +
                         IncidentText::flattenText(textOf(ui->txtComment));
    EmailMessage(requester.toInt(), ui->txtTicketNo->text().toLong(), text, true);
}

void frmMarvolan::mnuSetEMail_Click()
{
    mblnAutoSend = !ui->mnuSetEMail->text().startsWith("&D");
    applyAutoSendCaption();
    gudtINI.Opt0 = mblnAutoSend ? -1 : 0;
    rtnSaveINIData(INISaveGroup::Flag, 0);
}

void frmMarvolan::mnuAbout_Click()
{
    WindowHooks::showAbout();
}

void frmMarvolan::Toolbar1_ButtonClick(const QString& key)
{
    if (!isVisible())
        return;
    if (key == "new")
        mnuNew_Click();
    else if (key == "modify")
        mnuModify_Click();
    else if (key == "save")
        mnuSave_Click();
    else if (key == "cancel")
        mnuCancel_Click();
    else if (key == "print")
        mnuPrint_Click();
    else if (key == "movefirst")
        RecordData(DataControlAction::First);
    else if (key == "moveprior")
        RecordData(DataControlAction::Previous);
    else if (key == "movenext")
        RecordData(DataControlAction::Next);
    else if (key == "movelast")
        RecordData(DataControlAction::Last);
    else if (key == "search")
        mnuFindTicket_Click();
    else if (key == "return")
        mnuReturn_Click();
}

void frmMarvolan::RecordData(int intAction)
{
    StatusTestHold hold;
    services().feedback->setBusy(false);
    if (!confirmLeave())
        return;
    try {
        // A move whose incident cannot be read (a failing disk ...) stays on the incident shown.
        Recordset& rs = tickets();
        const int tab = mintCurrentTab;
        const bool onRow = hasCurrentRow() && !m_shownRow.isEmpty() && tab < kCountTabs;
        const QVariant shownKey = onRow ? rs.bookmark() : QVariant();
        const int shownPosition = onRow ? glngRecordPosition[tab] : 0;
        const EditSnapshot shown(WidgetForm::controlWidgets(this));
        const QVariantMap shownRow = m_shownRow;
        QString position = DataControl(intAction, &rs, tab);
        if (!position.isEmpty())
            DisplayFields(tab);
        if (!position.isEmpty() && m_readFailed && shownKey.isValid()) {
            rs.setBookmark(shownKey);
            glngRecordPosition[tab] = shownPosition;
            gvarBookmark[tab] = shownKey;
            m_shownRow = shownRow;
            gintRecordMode[tab] = RecordMode::Browse;
            showHeader();
            EditSnapshot::reapply(EditSnapshot(), shown);
            EnableDisableFormFields(this, false, tab);
            position = FormChrome::recordPositionText(shownPosition, glngRecordCount[tab]);
        }
        showStatus(position);
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan: RecordData", e);
    }
}

void frmMarvolan::SSTab1_Click(int previousTab)
{
    if (m_switchingBack)
        return;
    StatusTestHold hold;
    const int clicked = ui->SSTab1->currentIndex();
    showStatus(ui->SSTab1->tabText(clicked) + " Tab");
    if (ui->mnuCancel->isEnabled() || gblnDataChanged) {
        int editTab = -1;
        for (int t = 0; t <= 2; ++t)
            if (gintRecordMode[t] == RecordMode::Modify || gintRecordMode[t] == RecordMode::New) {
                editTab = t;
                break;
            }
        if (editTab == clicked)
            return;
        if (editTab >= 0) {
            services().feedback->beep();
            m_switchingBack = true;
            ui->SSTab1->setCurrentIndex(previousTab);
            m_switchingBack = false;
            return;
        }
    }
    const int oldMode = gintRecordMode[mintCurrentTab];
    mintCurrentTab = static_cast<short>(clicked);
    m_shownTab = clicked;
    // The tabs show one incident: the new tab starts from where the view stands.
    if (mintCurrentTab < kCountTabs && previousTab < kCountTabs) {
        glngRecordCount[mintCurrentTab] = glngRecordCount[previousTab];
        glngRecordPosition[mintCurrentTab] = glngRecordPosition[previousTab];
        gvarBookmark[mintCurrentTab] = gvarBookmark[previousTab];
    }
    gintRecordMode[mintCurrentTab] =
        oldMode == RecordMode::NoRecords ? RecordMode::NoRecords : RecordMode::Browse;
    DisplayFields(mintCurrentTab);
    SetToolbarState(this, false, mintCurrentTab);
    applyTabRule();
}

// Incidents are added and changed on the first tab only: on the history and contact tabs New and Modify
// stay off after every display (a move, Refresh or Find sets the toolbar for the mode again).
void frmMarvolan::applyTabRule()
{
    if (mintCurrentTab == 0)
        return;
    ui->mnuNew->setEnabled(false);
    ui->mnuModify->setEnabled(false);
    if (auto* f = findChild<QToolBar*>("Toolbar1")) {
        for (QAction* a : f->actions()) {
            const QString key = toolbarKey(a);
            if (key == "new" || key == "modify")
                a->setEnabled(false);
        }
    }
}

void frmMarvolan::closeEvent(QCloseEvent* e)
{
    if (m_unloading || !isVisible()) {
        e->accept();
        return;
    }
    mnuReturn_Click();
    if (s_instance == this)
        e->ignore(); // the user kept the changes
    else
        e->accept();
}

// ----------------------------------------------------------------------------------- timer and notice

void frmMarvolan::tmrReQuery_Timer()
{
    if (!gblnDataChanged)
        modDatabaseStatus::runTimedTest();
    if (++mintTickCount != kNoticeTicks)
        return;
    if (gintUserType == 1)
        newIncidentCheck();
    mintTickCount = 0;
}

void frmMarvolan::newIncidentCheck()
{
    try {
        Recordset rs;
        rs.open(IncidentView::newIncidentCheckQuery(gstrOpenFilter, glngUserID), gcnDatabase,
                Recordset::Static, Recordset::ReadOnly);
        mlngNewCount = rs.isEmpty() ? 0 : rs.recordCount();
        rs.close();
    } catch (const AppError& e) {
        // The count is tried again at the next check; the status test reports a database that is gone.
        WriteLog("New incident check failed: " + e.text);
        return;
    }
    if (mlngLastCount < mlngNewCount && !frmNewInfo::isShowing()) {
        services().feedback->beep();
        frmNewInfo::showNotice(mlngNewCount - mlngLastCount, this);
    }
    mlngLastCount = mlngNewCount;
}

// ---------------------------------------------------------------------------------- save and history

void frmMarvolan::UpdateFields()
{
    StatusTestHold hold;
    const int tab = mintCurrentTab;
    mstrLastHistory.clear();
    const bool isNew = gintRecordMode[tab] == RecordMode::New;

    IncidentChange c;
    c.isNew = isNew;
    c.userId = glngUserID;
    if (!isNew) {
        c.ticketId = field("TicketID").toLongLong();
        c.originals = m_shownRow;
        c.originals.remove("DateLastModified");
        c.originals.remove("ModifiedBy");
    }
    const QDateTime opened = DateText::parse(ui->txtOpenDate->text());
    c.closeDate = DateText::parse(ui->txtCloseDate->text());
    const QString statusDateText = ui->txtStatusDate->text().trimmed();
    c.requestedBy = GetComboValue(ui->cboRequestor);
    c.status = GetComboValue(ui->cboStatus);
    c.project = GetComboValue(ui->cboProject);
    c.fixRelease = FormatVersion(TrimBlanks(ui->txtFixRelease->text()));
    c.reportedRelease = FormatVersion(TrimBlanks(ui->txtReportedRelease->text()));
    c.closeCode = GetComboValue(ui->cboClosed);
    c.poid = GetComboValue(ui->cboPO);
    c.requestType = GetComboValue(ui->cboRequest);
    c.priority = GetComboValue(ui->cboPriority);
    c.assignedTo = GetComboValue(ui->cboAssigned);
    c.description = IncidentText::flattenText(textOf(ui->txtDescription));
    c.isBeta = ui->chkBeta->isChecked();
    const bool statusChanged =
        isNew || IncidentRules::statusChanged(optionalInt(field("Status")), optionalInt(c.status));
    const QString statusText = ui->cboStatus->currentIndex() >= 0 ? ui->cboStatus->currentText() : QString();
    c.historyNotes = IncidentHistory::entries(isNew, statusChanged, statusText, textOf(ui->txtComment));
    const QDateTime entryDay =
        DateText::parse(statusDateText.isEmpty() ? ui->txtOpenDate->text() : statusDateText);
    c.who = c.requestedBy;
    // The moment of the save that stores it, a Retry's included.
    const auto stamp = [&](const QDateTime& now) {
        c.now = now;
        c.openDate = opened.isValid() ? opened : QDateTime(now.date(), QTime(0, 0));
        c.statusDate = statusDateText.isEmpty() ? now : DateText::parse(statusDateText);
        // The entry carries the status date (else the open date); one dated today carries the moment.
        c.historyDate = !entryDay.isValid() || entryDay.date() == now.date() ? now : entryDay;
    };

    qint64 ticketId = 0;
    const QString summary =
        IncidentHistory::changeSummary(statusText, c.historyNotes.value(c.historyNotes.size() - 1));
    const EditSnapshot now(WidgetForm::controlWidgets(this));
    PendingSave::Edit edit;
    edit.what = QStringLiteral("incident");
    edit.fingerprint = now.fingerprint();
    edit.values = now;
    edit.run = [&](WriteMark& mark) {
        stamp(clockService().now());
        // Guarded by the row as the edit began, or as an earlier save of it stored it.
        if (!isNew) {
            if (const auto* guard = std::any_cast<QVariantMap>(&m_save.guard()))
                c.originals = *guard;
            c.originals.remove("DateLastModified");
            c.originals.remove("ModifiedBy");
        }
        // What the save mails once it is found stored (only what was stored is mailed).
        m_pendingMail =
            PendingMail{c.requestedBy, summary, textOf(ui->txtComment), !c.historyNotes.isEmpty()};
        QVariantMap written = c.originals;
        for (const auto& [column, value] : IncidentStore::rowValues(c))
            written.insert(column, value);
        m_save.written(written, isNew ? QVariant() : QVariant(c.ticketId));
        // A row held by another copy is waited for (briefly) under the busy pointer.
        ticketId = IncidentStore(gcnDatabase).save(c, &mark);
    };
    edit.refused = [&](const AppError& e) {
        if (e.number == ErrNo::RecordLocked || e.number == ErrNo::RecordLockedAlt)
            return AskRetryLocked(e.text); // else the edit stays as typed; Save can be chosen again
        if (e.number == ErrNo::ChangedByAnotherUser) {
            showChangedByAnotherCopy();
            return false;
        }
        // Nothing of the save was stored: say so and keep the edit.
        gstrMessage = "The incident could not be saved.\r" + e.text + "\r";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::RetryCancel + Mb::Exclamation + Mb::DefaultButton1,
                                         gstrMsgTitle);
        WriteLog("frmMarvolan:UpdateFields: " + QString::number(e.number) + " " + e.text);
        return gintAnswer == Mb::Retry;
    };
    edit.continueFromStored = [&] { return continueAfterEarlierSave(isNew); };
    if (isNew) {
        edit.storedSince = [&c] { return incidentsStoredSince(c.openDate); };
        edit.storedSinceHeading = QStringLiteral(
            "Your incidents opened on the day this save began (the list is by day: some may be older than "
            "this save; yours is among them if it was stored):");
    }
    switch (m_save.save(edit)) {
    case PendingSave::Result::Stored:
        break;
    case PendingSave::Result::EarlierStored:
        return;
    case PendingSave::Result::Stopped:
        if (!m_save.isPending())
            m_pendingMail = {};
        return; // the edit stays, with a save whose outcome is not known
    }
    // Stored: out of edit mode with nothing pending before anything below handles waiting input.
    {
        WidgetForm form(this);
        EditStored(form, tab);
    }

    try {
        Recordset& rs = tickets();
        if (isNew || tab >= kCountTabs || !gvarBookmark[tab].isValid()) {
            // The new incident joins the view when it belongs to it; the view ends on its last record.
            rs.requery();
            DataControl(DataControlAction::Last, &rs, tab);
            if (isNew) {
                // A new incident stays in view after its save, even one the view's query would not
                // select (closed at once, or assigned to someone else), as the last record.
                rs.appendKey(ticketId);
                if (tab < kCountTabs) {
                    glngRecordCount[tab] = rs.recordCount();
                    glngRecordPosition[tab] = rs.absolutePosition();
                    gvarBookmark[tab] = rs.bookmark();
                }
            } else {
                try {
                    rs.setBookmark(ticketId);
                    if (tab < kCountTabs) {
                        glngRecordPosition[tab] = rs.absolutePosition();
                        gvarBookmark[tab] = rs.bookmark();
                    }
                } catch (const AppError&) {
                    // Not in this view: the view's last record is shown.
                }
            }
        } else {
            rs.setBookmark(gvarBookmark[tab]);
        }
    } catch (const AppError& e) {
        reportStoredNotShown(e);
    }

    m_pendingMail = {};
    if (!c.historyNotes.isEmpty()) {
        mstrLastHistory = c.historyNotes.last();
        ui->txtTicketNo->setText(QString::number(ticketId));
        if (c.requestedBy.isValid() && c.requestedBy.toLongLong() != glngUserID)
            EmailRequester(c.requestedBy.toInt(), ticketId, summary, mblnAutoSend);
    }
    ui->txtComment->clear();
    m_readFresh = true;
    DisplayFields(tab);
    showStatus(tab < kCountTabs
                   ? FormChrome::recordPositionText(glngRecordPosition[tab], glngRecordCount[tab])
                   : QString());
}

// The earlier save of an edit changed since was found stored: what it stored is mailed as its save would
// have, and the edit goes on from the incident as stored, with the changes made since over it.
QStringList frmMarvolan::incidentsStoredSince(const QDateTime& openDate)
{
    constexpr int kShown = 20;
    QSqlQuery q =
        gcnDatabase->query("SELECT TicketID, OpenDate, Description FROM Tickets WHERE CreatedBy = ? "
                           "AND OpenDate = ? ORDER BY TicketID DESC",
                           {qlonglong(glngUserID), QDateTime(openDate.date(), QTime(0, 0))});
    QStringList rows;
    while (q.next()) {
        if (rows.size() == kShown) {
            rows << QStringLiteral("...");
            break;
        }
        rows << q.value(0).toString() + "  " +
                    DateText::toDisplay(gcnDatabase->fromEngine(q.value(1)).toDate()) + "  " +
                    q.value(2).toString().left(60);
    }
    q.finish();
    return rows;
}

bool frmMarvolan::continueAfterEarlierSave(bool isNew)
{
    // The edit goes on from the incident as that save stored it (its save guarded by it), with the
    // changes made since over the incident as stored now: a field another copy changed meanwhile is told
    // at the next Save, as for any edit.
    const int tab = mintCurrentTab;
    const EditSnapshot edited(WidgetForm::controlWidgets(this));
    const auto* saved = std::any_cast<EditSnapshot>(&m_save.savedValues());
    const EditSnapshot start = saved ? *saved : EditSnapshot();
    const std::any storedRow = m_save.guard();
    // A new incident's number is its block's last draw (the entries' come first).
    const qint64 ticketId =
        isNew ? IncidentStore::storedIncident(m_save.settled()) : m_save.storedKey().toLongLong();
    const PendingMail mail = std::exchange(m_pendingMail, PendingMail());
    {
        WidgetForm form(this);
        EditStored(form, tab);
    }
    try {
        Recordset& rs = tickets();
        rs.requery();
        DataControl(DataControlAction::Last, &rs, tab);
        if (ticketId > 0)
            rs.appendKey(ticketId);
        if (tab < kCountTabs) {
            glngRecordCount[tab] = rs.recordCount();
            glngRecordPosition[tab] = rs.absolutePosition();
            gvarBookmark[tab] = rs.bookmark();
        }
        m_readFresh = true;
        DisplayFields(tab);
        // Mailed with the stored incident on display: its report is the incident shown.
        if (mail.hasHistory && ticketId > 0 && mail.requestedBy.isValid() &&
            mail.requestedBy.toLongLong() != glngUserID) {
            ui->txtTicketNo->setText(QString::number(ticketId));
            EmailRequester(mail.requestedBy.toInt(), ticketId, mail.summary, mblnAutoSend);
        }
        if (ticketId <= 0 || m_shownRow.isEmpty())
            return false;
        startModify();
        // Guarded by the incident as that save stored it; the changes made since go over the incident as
        // stored now, and its number stays.
        if (storedRow.has_value())
            m_save.editBegan(storedRow);
        const QString number = ui->txtTicketNo->text();
        if (!start.isEmpty()) {
            m_editStart = start;
            EditSnapshot::reapply(start, edited);
        }
        ui->txtTicketNo->setText(number);
        // The comment that save stored is in the history now: it is not added a second time.
        if (textOf(ui->txtComment) == mail.comment)
            ui->txtComment->clear();
        SetToolbarState(this, true, tab);
        return true;
    } catch (const AppError& e) {
        reportStoredNotShown(e);
        return false;
    }
}

bool frmMarvolan::confirmLeave()
{
    bool stored = false;
    const QByteArray edit = EditSnapshot(WidgetForm::controlWidgets(this)).fingerprint();
    const bool wasNew = gintRecordMode[mintCurrentTab] == RecordMode::New;
    const bool pending = m_save.isPending();
    WidgetForm form(this);
    if (!ConfirmAbandonChanges(form, mintCurrentTab, m_save, QStringLiteral("incident"), edit, &stored))
        return false;
    m_pendingMail = {};
    // A save left pending may have been stored: the incident is shown as stored now, not as the view read
    // it before that save.
    if (pending)
        m_readFresh = true;
    if (stored && wasNew) {
        // The new incident was stored: it joins the view.
        try {
            Recordset& rs = tickets();
            rs.requery();
            if (const qint64 id = IncidentStore::storedIncident(m_save.settled()); id > 0)
                rs.appendKey(id);
            if (mintCurrentTab < kCountTabs) {
                glngRecordCount[mintCurrentTab] = rs.recordCount();
                glngRecordPosition[mintCurrentTab] = rs.absolutePosition();
                gvarBookmark[mintCurrentTab] = rs.bookmark();
            }
        } catch (const AppError& e) {
            ReportCommandError("frmMarvolan:UpdateFields", e);
        }
    }
    return true;
}

// Another copy changed the incident since this edit began: the stored row is shown with this user's changes
// over it (a field the user left shows what the other copy stored; the comment stays), still in Modify, to
// check and save again. A row the other copy deleted cannot take the changes.
void frmMarvolan::showChangedByAnotherCopy()
{
    const int tab = mintCurrentTab;
    const EditSnapshot edited(WidgetForm::controlWidgets(this));
    const EditSnapshot start = m_editStart;
    try {
        try {
            if (tab < kCountTabs && gvarBookmark[tab].isValid())
                tickets().setBookmark(gvarBookmark[tab]);
        } catch (const AppError&) {
            // Deleted by the other copy: the row below is empty.
        }
        const bool stored = !currentRow(true).isEmpty();
        if (!stored) {
            gstrMessage = EditSnapshot::changedMessage(false);
            msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Critical, gstrMsgTitle);
            DisplayFields(tab);
            return;
        }
        DisplayFields(tab);
        if (m_shownRow.isEmpty())
            return;
        startModify(); // the edit now starts from the incident as stored
        // A field both copies changed keeps this user's entry; the message names it with the other's value.
        const QList<EditSnapshot::Conflict> both = EditSnapshot::bothChanged(start, edited, m_editStart);
        // The user's status over one the other copy closed asks about re-opening: only after the change
        // is told, with all of the user's entries back on the screen.
        m_reopenPending = false;
        {
            const QScopedValueRollback holdQuestion(m_holdReopenQuestion, true);
            EditSnapshot::reapply(start, edited);
        }
        SetToolbarState(this, true, tab);
        gstrMessage = EditSnapshot::changedMessage(objectName(), both);
        msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Critical, gstrMsgTitle);
        if (std::exchange(m_reopenPending, false)) {
            askReopen();
            SetCloseReasonState();
            SetFixReleaseState();
        }
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan:UpdateFields", e);
    }
}

void frmMarvolan::showHistoryNote(int row)
{
    const QTableWidgetItem* item = ui->dbgHistoryLog->item(row, 2);
    if (!item || !item->data(Qt::UserRole).isValid())
        return;
    auto* viewer = new QDialog(this);
    viewer->setObjectName("historyNoteViewer");
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setWindowTitle("Event History Log");
    auto* layout = new QVBoxLayout(viewer);
    auto* text = new QPlainTextEdit(viewer);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Broken into lines so that only those in view are laid out.
    text->setPlainText(IncidentHistory::viewerText(item->data(Qt::UserRole).toString()));
    layout->addWidget(text);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, viewer);
    connect(close, &QDialogButtonBox::rejected, viewer, &QDialog::reject);
    layout->addWidget(close);
    viewer->resize(720, 480);
    viewer->show();
}

void frmMarvolan::LoadHistoryLog()
{
    QTableWidget* grid = ui->dbgHistoryLog;
    try {
        grid->hide();
        grid->clear();
        grid->setColumnCount(3);
        grid->setRowCount(0);
        grid->setHorizontalHeaderLabels({"Log Date", "Log Time", "Notes"});
        grid->verticalHeader()->hide();
        const QFontMetrics fm = grid->fontMetrics();
        grid->setColumnWidth(0,
                             std::max(FormChrome::twipsToPixels(810), fm.horizontalAdvance("00/00/00") + 12));
        grid->setColumnWidth(1,
                             std::max(FormChrome::twipsToPixels(810), fm.horizontalAdvance("00:00:00") + 12));
        grid->horizontalHeader()->setStretchLastSection(true);
        grid->setWordWrap(true);

        int count = 0;
        if (!m_shownRow.isEmpty()) {
            QSqlQuery q = gcnDatabase->query(
                "SELECT [Date], Notes FROM HistoryLog WHERE ID = ? ORDER BY [Date] DESC, LogNumber DESC",
                {field("TicketID")});
            const int lineHeight = std::max(FormChrome::twipsToPixels(220), fm.lineSpacing() + 2);
            while (q.next()) {
                const QDateTime when = IncidentDays::toDateTime(gcnDatabase->fromEngine(q.value(0)));
                const QString notes = q.value(1).toString();
                grid->insertRow(count);
                grid->setItem(count, 0,
                              new QTableWidgetItem(when.isValid() ? when.toString("MM/dd/yy") : QString()));
                grid->setItem(count, 1,
                              new QTableWidgetItem(when.isValid() ? when.toString("HH:mm:ss") : QString()));
                // A long note is cut for the list; a double-click shows it whole.
                const QString shown = IncidentHistory::listPreview(notes);
                auto* item = new QTableWidgetItem(shown);
                if (shown.size() != notes.size()) {
                    item->setData(Qt::UserRole, notes);
                    item->setToolTip("Double-click to read the whole note");
                }
                grid->setItem(count, 2, item);
                grid->setRowHeight(count, IncidentHistory::rowHeightTwips(shown) / 220 * lineHeight + 4);
                ++count;
            }
        }
        grid->setVisible(count > 0);
        RemoveBlankGridRow(grid);
        ui->lblHistoryCount->setText(IncidentHistory::countLabel(count));
    } catch (const AppError& e) {
        ReportCommandError("frmMarvolan: LoadHistoryLog", e);
    }
}
