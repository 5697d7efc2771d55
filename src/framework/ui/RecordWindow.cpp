#include "framework/ui/RecordWindow.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modDatabase.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"
#include "framework/modDataControls.h"
#include "framework/modHelpDocs.h"
#include "framework/modRecordCommands.h"
#include "framework/modSearch.h"
#include "framework/modSendEMail.h"
#include "framework/ui/DisplayHold.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/LookupWaitView.h"
#include "framework/ui/PasteGuard.h"
#include "framework/ui/SearchScreen.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/WindowHooks.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QSqlQuery>
#include <QTextEdit>
#include <QToolBar>
#include <optional>
#include <utility>

using RecordSkeleton::Command;
using RecordSkeleton::Refusal;

namespace {

// After a step that changes the row shown without a move (Delete, Find), the status bar tells where that
// row is, or the standing prompt when none is left; a display that tells the position itself has done so.
void showPositionOfShownRow(QWidget* window, int tab, bool displayTellsIt)
{
    if (displayTellsIt)
        return;
    ShowStatus(window, gintRecordMode[tab] == RecordMode::NoRecords
                           ? QString()
                           : FormChrome::recordPositionText(glngRecordPosition[tab], glngRecordCount[tab]));
}

} // namespace

RecordWindow::RecordWindow(QWidget* parent) : QMainWindow(parent)
{
    LookupWaitView::install(); // a save's lookup shows its wait, with Cancel
}

RecordWindow::~RecordWindow() = default;

void RecordWindow::loadWindow(QWidget* mainWindow)
{
    m_main = mainWindow;
    const QScopedValueRollback<bool> loading(m_loading, true);
    const Declaration decl = declaration();
    try {
        services().feedback->setBusy(true);
        gstrMsgTitle = decl.screenName.isEmpty() ? windowTitle() : decl.screenName;
        LoadFieldsDisabled(this);
        SetupForm(this, 1);
        SetToolbars(mainWindow, this, decl.toolbarMask, 32);
        SetProgramDisplay(this);
        connectMenus();
        fillLists();
        LoadFields();
        services().feedback->setBusy(false);
        if (mainWindow)
            mainWindow->hide();
    } catch (const AppError& e) {
        ReportCommandError(decl.loadLocation, e);
    }
}

void RecordWindow::connectMenus()
{
    if (m_connected)
        return;
    m_connected = true;
    if (auto* bar = findChild<QToolBar*>("Toolbar1"))
        connect(bar, &QToolBar::actionTriggered, this, &RecordWindow::dispatch);
    const std::pair<const char*, void (RecordWindow::*)()> menus[] = {
        {"mnuNew", &RecordWindow::cmdNew},       {"mnuModify", &RecordWindow::cmdModify},
        {"mnuCancel", &RecordWindow::cmdCancel}, {"mnuDelete", &RecordWindow::cmdDelete},
        {"mnuFind", &RecordWindow::FindRecord},  {"mnuFindNext", &RecordWindow::FindNext},
        {"mnuReturn", &RecordWindow::cmdReturn}, {"mnuPrint", &RecordWindow::Print},
    };
    for (const auto& [name, slot] : menus)
        if (auto* a = findChild<QAction*>(name))
            connect(a, &QAction::triggered, this, slot);
    if (auto* a = findChild<QAction*>("mnuSave"))
        connect(a, &QAction::triggered, this, [this] { cmdSave(); });
    if (auto* a = findChild<QAction*>("mnuContents"))
        connect(a, &QAction::triggered, this, [] { rtnHelpContents(QString()); });
    if (auto* a = findChild<QAction*>("mnuWeb1"))
        connect(a, &QAction::triggered, this, [] { OpenLink(gstrWebsite); });
    if (auto* a = findChild<QAction*>("mnuWeb2"))
        connect(a, &QAction::triggered, this, [] { OpenLink(gstrWebsite2); });
    if (auto* a = findChild<QAction*>("mnuSupport"))
        connect(a, &QAction::triggered, this, [] { gintAnswer = SendSupportEMail({}, {}, {}); });
    if (auto* a = findChild<QAction*>("mnuExit"))
        connect(a, &QAction::triggered, this, &RecordWindow::cmdExit);
    // Modal over the record window; only the main window's own about box is modeless.
    if (auto* a = findChild<QAction*>("mnuAbout"))
        connect(a, &QAction::triggered, this, [] { WindowHooks::showAbout(); });
    installHelpKey(this);
    for (int i = 1; i <= 4; ++i)
        if (auto* a = findChild<QAction*>(QString("mnuNavigateRecord_%1").arg(i)))
            connect(a, &QAction::triggered, this, [this, i] { RecordData(i); });
    watchFieldChanges();
}

void RecordWindow::dispatch(QAction* action)
{
    ToolbarButtonClick(toolbarKey(action));
}

void RecordWindow::ToolbarButtonClick(const QString& key)
{
    if (!isVisible())
        return;
    const Declaration decl = declaration();
    if (decl.toolbarKeepsBookmark)
        keepBookmark();
    switch (RecordSkeleton::commandOfKey(key, !decl.findOptions.isEmpty())) {
    case Command::New:
        cmdNew();
        break;
    case Command::Modify:
        cmdModify();
        break;
    case Command::Save:
        cmdSave();
        break;
    case Command::Cancel:
        cmdCancel();
        break;
    case Command::Delete:
        cmdDelete();
        break;
    case Command::First:
        RecordData(DataControlAction::First);
        break;
    case Command::Prior:
        RecordData(DataControlAction::Previous);
        break;
    case Command::Next:
        RecordData(DataControlAction::Next);
        break;
    case Command::Last:
        RecordData(DataControlAction::Last);
        break;
    case Command::Print:
        Print();
        break;
    case Command::Return:
        cmdReturn();
        break;
    case Command::Help:
        rtnHelpContents(QString());
        break;
    case Command::Search:
        FindRecord();
        break;
    case Command::FindNext:
        FindNext();
        break;
    case Command::None:
        break;
    }
}

void RecordWindow::watchFieldChanges()
{
    m_focus = new FocusWatcher(this);
    connect(m_focus, &FocusWatcher::gotFocus, this, &RecordWindow::gotFocus);
    connect(m_focus, &FocusWatcher::lostFocus, this, &RecordWindow::lostFocus);
    for (QWidget* w : WidgetForm::controlWidgets(this)) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            connect(e, &QLineEdit::textChanged, this, &RecordWindow::fieldChanged);
            e->installEventFilter(this);
            PasteGuard::watch(e);
        } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
            connect(e, &QTextEdit::textChanged, this, &RecordWindow::fieldChanged);
            e->setTabChangesFocus(true); // Tab moves on from a multi-line box as from any field
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
            connect(e, &QPlainTextEdit::textChanged, this, &RecordWindow::fieldChanged);
            e->setTabChangesFocus(true);
        } else if (auto* c = qobject_cast<QComboBox*>(w))
            connect(c, &QComboBox::currentIndexChanged, this, &RecordWindow::fieldChanged);
        else if (auto* l = qobject_cast<QListWidget*>(w))
            connect(l, &QListWidget::currentRowChanged, this, &RecordWindow::fieldChanged);
        else if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
            connect(b, &QAbstractButton::toggled, this, &RecordWindow::fieldChanged);
        else
            continue;
        m_focus->watch(w);
    }
}

void RecordWindow::gotFocus(QWidget* control)
{
    // The text is selected first; the hint and its pause follow once the focus change is complete, so that
    // nothing typed meanwhile is selected over by the box's own focus handling.
    if (qobject_cast<QLineEdit*>(control))
        SelectFieldText();
    const QString hint = declaration().focusHints.value(control->objectName());
    if (!hint.isEmpty())
        QMetaObject::invokeMethod(
            this, [this, hint] { ShowStatus(this, hint); }, Qt::QueuedConnection);
}

void RecordWindow::lostFocus(QWidget* control)
{
    applyCaseRule(control);
    leaveField(control);
}

void RecordWindow::applyCaseRule(QWidget* control)
{
    auto* box = qobject_cast<QLineEdit*>(control);
    if (box && declaration().upperCaseOnLeave.contains(box->objectName())) {
        // In every mode; only an edited record counts the new text as a change.
        const QString upper = box->text().toUpper();
        if (upper != box->text())
            box->setText(upper);
    }
}

bool RecordWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::KeyPress) {
        if (HandleEditKey(box, static_cast<QKeyEvent*>(event)))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void RecordWindow::fieldChanged()
{
    // Values filled while the window loads or shows a record in browse mode mark nothing.
    if (RecordSkeleton::marksChange(gintRecordMode[m_tab], isVisible()))
        SetToolbarState(this, true, m_tab);
}

void RecordWindow::DisplayFields()
{
    WidgetForm form(this);
    RecordSkeleton::showFields(form, m_rs, declaration().fields);
}

void RecordWindow::UpdateFields(bool)
{
    WidgetForm form(this);
    RecordSkeleton::writeFields(form, m_rs, declaration().fields, clockService().now());
}

void RecordWindow::setNewKey(const QVariant& key)
{
    m_newKey = key;
    m_rs.setValue(declaration().keyColumn, key);
}

QWidget* RecordWindow::firstField() const
{
    return WidgetForm(const_cast<RecordWindow*>(this)).control(declaration().newFocus);
}

QWidget* RecordWindow::modifyField() const
{
    const QString name = declaration().modifyFocus;
    return name.isEmpty() ? firstField() : WidgetForm(const_cast<RecordWindow*>(this)).control(name);
}

void RecordWindow::Print()
{
    MenuNotAvailable();
}

void RecordWindow::LoadFields()
{
    const Declaration decl = declaration();
    try {
        if (!gcnDatabase)
            throw AppError(ErrNo::ObjectClosed, "Operation is not allowed when the object is closed.");
        Recordset fresh;
        fresh.open(decl.viewSql, gcnDatabase, Recordset::Keyset, Recordset::Optimistic, decl.viewBinds);
        m_rs.close();
        m_rs = std::move(fresh);
    } catch (const AppError& e) {
        if (ErrNo::isDatabaseCondition(e.number) && m_rs.isOpen()) {
            // The rows as they were read before stay, on the row shown.
            readFailed(e);
            return;
        }
        ReportCommandError(
            decl.loadFieldsLocation.isEmpty() ? objectName() + ":LoadFields" : decl.loadFieldsLocation, e);
    }
    const QString position = DataControl(DataControlAction::Load, &m_rs, m_tab);
    if (position.isEmpty() && decl.noRecordsNotice)
        NoRecordsMessage();
    else
        ShowStatus(this, position);
    showRecord();
}

void RecordWindow::showRecord()
{
    DisplayHold hold(this);
    ClearFormFields(this, m_tab);
    for (bool again = true; gintRecordMode[m_tab] != RecordMode::NoRecords;) {
        try {
            if (m_rs.BOF() || m_rs.EOF())
                throw AppError(ErrNo::NoCurrentRecord, "No current record.");
            DisplayFields();
            gintRecordMode[m_tab] = RecordMode::Browse;
            m_shown = {m_rs.bookmark(), glngRecordPosition[m_tab],
                       EditSnapshot(WidgetForm::controlWidgets(this))};
            break;
        } catch (const AppError& e) {
            if (ErrNo::isDatabaseCondition(e.number)) {
                readFailed(e);
                break;
            }
            if (e.number == ErrNo::RecordDeleted) {
                // Another copy deleted the row: the rows as they are stored now, on the row the move was
                // heading for (the nearest one left), its position counted in them.
                const QVariant near = nearestStoredRow();
                m_rs.requery();
                DataControl(DataControlAction::Load, &m_rs, m_tab);
                if (near.isValid() && gintRecordMode[m_tab] != RecordMode::NoRecords) {
                    try {
                        m_rs.setBookmark(near);
                        glngRecordPosition[m_tab] = m_rs.absolutePosition();
                        gvarBookmark[m_tab] = near;
                    } catch (const AppError&) {
                        // gone as well meanwhile: the first row, as the load left it
                    }
                }
                m_reread = true;
                showRecord();
                return;
            }
            if (e.number != ErrNo::NoCurrentRecord)
                ReportCommandError(objectName() + ":DisplayFields", e);
            // A server out of reach: the status test returns once it answers again, and the row is read
            // again rather than shown as none.
            if (std::exchange(again, false) &&
                (e.number == ErrNo::CannotOpenDatabase || e.number == ErrNo::ConnectionLost)) {
                ClearFormFields(this, m_tab);
                continue;
            }
            gintRecordMode[m_tab] = RecordMode::NoRecords;
        }
    }
    EnableDisableFormFields(this, false, m_tab);
    if (declaration().showsPosition)
        ShowRecordPosition(this, m_tab);
}

void RecordWindow::readFailed(const AppError& e)
{
    m_readFailed = true;
    ReportDatabaseCondition(objectName() + ":DisplayFields", e,
                            QStringLiteral("The record could not be read; the window stays on the record it "
                                           "showed."));
    if (!m_shown.key.isValid()) {
        ClearFormFields(this, m_tab);
        gintRecordMode[m_tab] = RecordMode::NoRecords;
        return;
    }
    try {
        m_rs.setBookmark(m_shown.key);
    } catch (const AppError&) {
        // not among the rows any more: the values shown stay all the same
    }
    gvarBookmark[m_tab] = m_shown.key;
    glngRecordPosition[m_tab] = m_shown.position;
    gintRecordMode[m_tab] = RecordMode::Browse;
    EditSnapshot::reapply(EditSnapshot(), m_shown.values);
}

void RecordWindow::showCurrent()
{
    showRecord();
}

QVariant RecordWindow::nearestStoredRow()
{
    // From the deleted row in the direction of the last move, then the other way: the first row still
    // stored. Null when none is.
    const bool backwards = m_lastMove == DataControlAction::Previous;
    for (const bool back : {backwards, !backwards}) {
        try {
            const QVariant from = m_rs.bookmark();
            for (;;) {
                if (back)
                    m_rs.movePrevious();
                else
                    m_rs.moveNext();
                if (m_rs.BOF() || m_rs.EOF())
                    break;
                try {
                    m_rs.value(0);
                    return m_rs.bookmark();
                } catch (const AppError& e) {
                    if (e.number != ErrNo::RecordDeleted)
                        throw;
                }
            }
            m_rs.setBookmark(from);
        } catch (const AppError&) {
            return {};
        }
    }
    return {};
}

void RecordWindow::RecordData(int action)
{
    services().feedback->setBusy(false);
    if (!confirmLeave())
        return;
    m_lastMove = action;
    m_reread = false;
    m_readFailed = false;
    QString position = DataControl(action, &m_rs, m_tab);
    if (!position.isEmpty())
        showRecord();
    m_lastMove = 0;
    // The rows were read again on the way (another copy deleted the one reached): the status bar tells
    // the position of the row shown among the rows stored now.
    if ((m_reread || m_readFailed) && !position.isEmpty())
        position = gintRecordMode[m_tab] == RecordMode::NoRecords
                       ? QString()
                       : "Record " + formatCount(glngRecordPosition[m_tab]) + " of " +
                             formatCount(glngRecordCount[m_tab]);
    ShowStatus(this, position);
}

void RecordWindow::cmdNew()
{
    if (!confirmLeave())
        return;
    if (!m_rs.BOF() && !m_rs.EOF())
        gvarBookmark[m_tab] = m_rs.bookmark();
    ClearFormFields(this, m_tab);
    const Declaration decl = declaration();
    if (decl.keyRule == Declaration::KeyRule::GeneratedShown)
        if (auto* key = qobject_cast<QLineEdit*>(WidgetForm(this).control(decl.keyControl)))
            key->setText("NEW");
    newStarted();
    gintRecordMode[m_tab] = RecordMode::New;
    m_save.editBegan(); // a new edit: any earlier save was settled as the last one was left
    EnableDisableFormFields(this, true, m_tab);
    if (QWidget* f = firstField())
        f->setFocus();
}

void RecordWindow::cmdModify()
{
    if (gintRecordMode[m_tab] == RecordMode::NoRecords || !confirmLeave())
        return;
    // An edit starts from the row as stored now, not as it was when it was shown.
    if (!rereadCurrent())
        return;
    showCurrent();
    startModify();
}

void RecordWindow::startModify()
{
    gvarBookmark[m_tab] = m_rs.bookmark();
    gintRecordMode[m_tab] = RecordMode::Modify;
    EnableDisableFormFields(this, true, m_tab);
    m_editStart = EditSnapshot(WidgetForm::controlWidgets(this));
    m_save.editBegan(rowGuard()); // what its save is guarded by, however often it runs
    if (QWidget* f = modifyField())
        f->setFocus();
}

bool RecordWindow::rereadCurrent()
{
    try {
        m_rs.resync();
        return true;
    } catch (const AppError& e) {
        if (ReportDatabaseCondition(objectName() + ":mnuModify_Click", e,
                                    QStringLiteral("The record could not be read for the edit; it stays "
                                                   "as shown.")))
            return false;
        if (e.number != ErrNo::RecordDeleted) {
            // Not read: the view is opened again and shows what is stored.
            LoadFields();
            return false;
        }
    }
    // Deleted by another copy: told, as a save is, then the row nearest to it that is still stored.
    gstrMessage = "This record has been deleted by another user since you first found it.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    const QVariant nearest = nearestStoredRow();
    LoadFields();
    try {
        if (nearest.isValid()) {
            m_rs.setBookmark(nearest);
            glngRecordPosition[m_tab] = m_rs.absolutePosition();
            showRecord();
            showPositionOfShownRow(this, m_tab, declaration().showsPosition);
        }
    } catch (const AppError&) {
        // The first row, as the view was opened again.
    }
    return false;
}

bool RecordWindow::cmdSave()
{
    const int mode = gintRecordMode[m_tab];
    if (mode != RecordMode::Modify && mode != RecordMode::New)
        return false;
    // Save from a box that still holds the caret: the box's case rule has not run yet.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        applyCaseRule(focus);
    if (!saveAllowed() || !ValidFields(this, m_tab))
        return false;
    const bool isNew = mode == RecordMode::New;
    const Declaration decl = declaration();
    const EditSnapshot now(WidgetForm::controlWidgets(this));
    PendingSave::Edit edit;
    edit.what = QStringLiteral("record");
    edit.fingerprint = now.fingerprint();
    edit.values = now;
    edit.run = [&](WriteMark& mark) { runSave(isNew, mark); };
    edit.refused = [&](const AppError& e) { return saveRunRefused(e, isNew); };
    edit.continueFromStored = [&] { return continueAfterEarlierSave(isNew); };
    // Listed by the window's key column; a window without one (its rows found by a hidden key or their
    // values) offers no list.
    if (isNew && !decl.keyColumn.isEmpty())
        edit.storedSince = [this] { return rowsStoredSince(); };
    if (m_save.save(edit) != PendingSave::Result::Stored)
        return false; // the edit stays (with a save whose outcome is not known), or goes on from the stored
                      // row
    // Stored: out of edit mode with nothing pending before anything below handles waiting input.
    {
        WidgetForm form(this);
        EditStored(form, m_tab);
    }
    try {
        if (!rowsAfterSave(isNew)) {
            // Changed or deleted by another copy between this save's commit and the rows read again: the
            // save is stored, and the window shows the rows as stored now.
            gstrMessage = "Your changes were stored.\rThe record could not be found again (another user may "
                          "have changed or deleted it since): the stored records are shown.";
            gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Information, gstrMsgTitle);
            LoadFields();
            return true;
        }
        if (isNew) {
            // The first row in the query's order is shown, not the new one.
            ++glngRecordCount[m_tab];
            m_rs.moveFirst();
            glngRecordPosition[m_tab] = 1;
        } else if (gvarBookmark[m_tab].isValid()) {
            m_rs.setBookmark(gvarBookmark[m_tab]);
        }
    } catch (const AppError& e) {
        ReportCommandError(objectName() + ":UpdateFields", e);
    }
    showRecord();
    return true;
}

void RecordWindow::runSave(bool isNew, WriteMark& mark)
{
    try {
        // Each run leaves its own mark: a save whose commit went with the link is looked up, and one whose
        // outcome is not known yet is looked for before Retry writes anything.
        gcnDatabase->writeTransaction(
            [&] {
                if (m_rs.editPending())
                    m_rs.cancelUpdate();
                m_newKey.clear();
                // Guarded by the row as the edit began, not as a lost run left it to be read again.
                if (!isNew)
                    guardWith(m_save.guard());
                writeRecord(isNew);
                m_save.written(writtenRow(), isNew ? newRowKey() : QVariant());
            },
            5, &mark);
    } catch (const AppError&) {
        if (m_rs.editPending())
            m_rs.cancelUpdate();
        throw;
    }
}

bool RecordWindow::saveRunRefused(const AppError& e, bool isNew)
{
    if (windowRefusal(e, isNew))
        return false;
    if (const Refusal r = RecordSkeleton::refusalOf(e); r == Refusal::Unreachable || r == Refusal::Condition)
        return askRetryUnsaved(e); // the edit stays as typed either way
    if (RecordSkeleton::refusalOf(e) != Refusal::Changed)
        return saveRefused(e);
    if (!isNew) {
        showChangedByAnotherCopy();
        return false;
    }
    // What the database refused stays on the screen, in edit mode, for the user to save again.
    gstrMessage = "The record could not be saved: " + e.text + "\nYour changes are still on the screen.";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    return false;
}

std::any RecordWindow::rowGuard()
{
    try {
        return m_rs.rowAsRead();
    } catch (const AppError&) {
        return {}; // no row to guard against: the save says what became of it
    }
}

void RecordWindow::guardWith(const std::any& row)
{
    if (const auto* values = std::any_cast<QVector<QVariant>>(&row))
        m_rs.takeAsRead(*values);
}

std::any RecordWindow::writtenRow()
{
    return m_rs.rowAsWritten();
}

QVariant RecordWindow::newRowKey()
{
    return std::exchange(m_addedKey, QVariant());
}

bool RecordWindow::findStoredRow(const QVariant& key)
{
    try {
        m_rs.setBookmark(key);
        return true;
    } catch (const AppError& e) {
        if (e.number != ErrNo::NoCurrentRecord)
            throw;
        return false;
    }
}

bool RecordWindow::confirmLeave()
{
    bool stored = false;
    const bool pending = m_save.isPending();
    const QByteArray edit = EditSnapshot(WidgetForm::controlWidgets(this)).fingerprint();
    WidgetForm form(this);
    if (!ConfirmAbandonChanges(form, m_tab, m_save, QStringLiteral("record"), edit, &stored))
        return false;
    if (pending && gintRecordMode[m_tab] == RecordMode::New) {
        // The rows as stored now: with the new row when it was stored, without it when not.
        try {
            m_rs.requery();
            glngRecordCount[m_tab] = m_rs.recordCount();
        } catch (const AppError& e) {
            ReportCommandError(objectName() + ":UpdateFields", e);
        }
    }
    return true;
}

void RecordWindow::writeRecord(bool isNew)
{
    const Declaration decl = declaration();
    if (isNew) {
        m_rs.addNew();
        if (decl.keyRule != Declaration::KeyRule::WindowOwn)
            setNewKey(GenerateID(*gcnDatabase, decl.table, decl.keyColumn));
    }
    UpdateFields(isNew);
    if (!isNew)
        keepUntouchedAsRead();
    m_rs.update();
    if (isNew)
        m_addedKey = m_rs.bookmark(); // the key the set keeps for it, a hidden one included
}

void RecordWindow::keepUntouchedAsRead()
{
    if (m_editStart.isEmpty() || !m_rs.editPending())
        return;
    const EditSnapshot now(WidgetForm::controlWidgets(this));
    const WidgetForm form(this);
    const QStringList columns = m_rs.fieldNames();
    for (const RecordField& f : declaration().fields) {
        if (f.write == RecordField::Write::Now || !columns.contains(f.column, Qt::CaseInsensitive))
            continue;
        if (QWidget* c = form.control(f.control); c && EditSnapshot::unchanged(m_editStart, now, c))
            m_rs.keepAsRead(f.column);
    }
}

// Another copy changed the row since it was shown: the stored row is shown again with the user's changes
// over it (a field the user left shows what the other copy stored), still in Modify, to check and save again.
// A field both changed keeps the user's entry, and the message names it with what the other copy stored.
void RecordWindow::showChangedByAnotherCopy()
{
    const EditSnapshot edited(WidgetForm::controlWidgets(this));
    const EditSnapshot start = m_editStart;
    const bool stored = [this] {
        try {
            m_rs.resync();
            return true;
        } catch (const AppError&) {
            return false;
        }
    }();
    if (!stored) {
        // Deleted meanwhile: nothing to merge with; the typed values stay until the user cancels.
        saveRefused(AppError{ErrNo::RecordDeleted, {}});
        return;
    }
    gintRecordMode[m_tab] = RecordMode::Browse;
    showCurrent();
    startModify(); // the edit now starts from the row as stored
    const QList<EditSnapshot::Conflict> both = EditSnapshot::bothChanged(start, edited, m_editStart);
    EditSnapshot::reapply(start, edited);
    SetToolbarState(this, true, m_tab);
    gstrMessage = EditSnapshot::changedMessage(objectName(), both);
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly + Mb::Critical, gstrMsgTitle);
}

bool RecordWindow::saveRefused(const AppError& e)
{
    services().feedback->setBusy(false);
    const Declaration decl = declaration();
    QWidget* focus = nullptr;
    switch (RecordSkeleton::refusalOf(e)) {
    case Refusal::Locked:
        return AskRetryLocked(e.text);
    case Refusal::Deleted:
        gstrMessage = "This record has been deleted by another user since you first found it.\n"
                      "Your changes are still on the screen; Cancel returns to the stored records.";
        break;
    case Refusal::DuplicateKey:
        keyTakenNotice();
        return false;
    case Refusal::Notice:
        gstrMessage = e.text;
        focus = WidgetForm(this).control(decl.keyControl);
        break;
    case Refusal::Condition:
        return askRetryUnsaved(e);
    case Refusal::Changed:
    case Refusal::Unreachable:
    case Refusal::Unexpected:
        ReportCommandError(objectName() + ":UpdateFields", e);
    }
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    if (focus && focus->isEnabled())
        focus->setFocus();
    return false;
}

bool RecordWindow::askRetryUnsaved(const AppError& e)
{
    // Nothing of the save was stored: say so, keep the edit, and let the user try again once the
    // server is back.
    WriteLog(objectName() + ":UpdateFields: " + QString::number(e.number) + " " + e.text);
    gstrMessage = "The record could not be saved.\r" + e.text + "\r";
    gintAnswer = msgService().msgBox(gstrMessage, Mb::RetryCancel + Mb::Exclamation + Mb::DefaultButton1,
                                     gstrMsgTitle);
    return gintAnswer == Mb::Retry;
}

bool RecordWindow::continueAfterEarlierSave(bool isNew)
{
    // The earlier save of this edit was stored: the edit goes on from the row as that save stored it (and
    // its save is guarded by it), with the changes made since over it. A field another copy changed
    // meanwhile is then told at the next Save, as for any edit.
    const EditSnapshot edited(WidgetForm::controlWidgets(this));
    const auto* savedValues = std::any_cast<EditSnapshot>(&m_save.savedValues());
    const std::optional<EditSnapshot> saved =
        savedValues ? std::optional<EditSnapshot>(*savedValues) : std::nullopt;
    const std::any storedRow = m_save.guard();
    if (isNew) {
        const QVariant key = m_save.storedKey();
        {
            WidgetForm form(this);
            EditStored(form, m_tab);
        }
        bool found = false;
        try {
            m_rs.requery();
            glngRecordCount[m_tab] = m_rs.recordCount();
            found = key.isValid() && findStoredRow(key);
            if (!found)
                m_rs.moveFirst();
            glngRecordPosition[m_tab] = m_rs.absolutePosition();
        } catch (const AppError& e) {
            if (e.number != ErrNo::NoCurrentRecord)
                ReportCommandError(objectName() + ":UpdateFields", e);
        }
        if (!found) {
            showRecord();
            return false;
        }
    } else {
        try {
            if (!rowsAfterSave(false))
                throw AppError(ErrNo::RecordDeleted, "Record is deleted.");
            m_rs.resync();
        } catch (const AppError& e) {
            // Deleted meanwhile by another copy (or not read): the view is opened again without it.
            if (e.number != ErrNo::RecordDeleted)
                ReportCommandError(objectName() + ":UpdateFields", e);
            WidgetForm form(this);
            EditStored(form, m_tab);
            LoadFields();
            return false;
        }
        gintRecordMode[m_tab] = RecordMode::Browse;
    }
    guardWith(storedRow);
    showCurrent();
    startModify();
    // startModify took the row as read; the save is guarded by the row as the earlier save stored it.
    m_save.editBegan(storedRow);
    if (saved) {
        m_editStart = *saved;
        // The key box keeps the stored row's key.
        QLineEdit* keyBox = qobject_cast<QLineEdit*>(WidgetForm(this).control(declaration().keyControl));
        const QString shownKey = keyBox ? keyBox->text() : QString();
        EditSnapshot::reapply(*saved, edited);
        if (keyBox)
            keyBox->setText(shownKey);
    }
    SetToolbarState(this, true, m_tab);
    return true;
}

QStringList RecordWindow::rowsStoredSince() const
{
    constexpr int kShown = 20;
    const Declaration decl = declaration();
    // A drawn key is the largest + 1 when the save began: every row stored since is at or after it.
    const QVariant key = m_newKey;
    const bool fromKey = key.isValid();
    QSqlQuery q = gcnDatabase->query("SELECT * FROM " + decl.table + " WHERE " + decl.keyColumn +
                                         (fromKey ? " >= ? ORDER BY " + decl.keyColumn
                                                  : " IS NOT NULL ORDER BY " + decl.keyColumn + " DESC"),
                                     fromKey ? QVariantList{key} : QVariantList{});
    QStringList rows;
    while (q.next()) {
        if (rows.size() == kShown) {
            rows << QStringLiteral("...");
            break;
        }
        QStringList values{q.value(decl.keyColumn).toString()};
        for (const RecordField& f : decl.fields)
            if (f.show == RecordField::Show::Text && f.column != decl.keyColumn &&
                f.write != RecordField::Write::None && f.write != RecordField::Write::Now)
                values << q.value(f.column).toString().trimmed();
        rows << values.join(QStringLiteral("  "));
    }
    q.finish();
    return rows;
}

void RecordWindow::keyTakenNotice()
{
    const Declaration decl = declaration();
    gstrMessage = RecordSkeleton::duplicateKeyMessage(
        decl.keyDescription.isEmpty() ? QString("The key") : decl.keyDescription, m_newKey.toString());
    gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    QWidget* focus = WidgetForm(this).control(decl.keyControl);
    if (focus && focus->isEnabled())
        focus->setFocus();
}

void RecordWindow::cmdCancel()
{
    // A change whose save went with the link may or may not be stored, and the set's row holds the edit
    // that save wrote into it: once the edit is abandoned, the row is read again to show it as stored.
    const bool readStored = m_save.isPending() && gintRecordMode[m_tab] == RecordMode::Modify;
    if (!confirmLeave())
        return;
    if (readStored && !readShownRowAgain())
        return;
    const bool quiet = declaration().quietCancel;
    try {
        if (gintRecordMode[m_tab] == RecordMode::New && gvarBookmark[m_tab].isValid())
            m_rs.setBookmark(gvarBookmark[m_tab]);
    } catch (const AppError& e) {
        // The row shown before New is gone (deleted by another copy): the first row instead.
        if (e.number != ErrNo::NoCurrentRecord && !quiet)
            ReportCommandError(objectName() + ":mnuCancel_Click", e);
        DataControl(DataControlAction::First, &m_rs, m_tab);
    }
    try {
        if (m_rs.recordCount() == 0)
            gintRecordMode[m_tab] = RecordMode::NoRecords;
    } catch (const AppError& e) {
        if (!quiet)
            ReportCommandError(objectName() + ":mnuCancel_Click", e);
        gintRecordMode[m_tab] = RecordMode::NoRecords; // rows that cannot be counted are none to show
    }
    showRecord();
}

bool RecordWindow::readShownRowAgain()
{
    for (bool again = true;;) {
        try {
            m_rs.resync();
            return true;
        } catch (const AppError& e) {
            if (e.number == ErrNo::RecordDeleted) {
                // Deleted meanwhile by another copy: the rows as they are stored now.
                LoadFields();
                return false;
            }
            // A server out of reach: the status test returns once it answers again, and the row is read
            // again then.
            ReportCommandError(objectName() + ":mnuCancel_Click", e);
            if (!std::exchange(again, false) ||
                (e.number != ErrNo::CannotOpenDatabase && e.number != ErrNo::ConnectionLost)) {
                LoadFields();
                return false;
            }
        }
    }
}

void RecordWindow::cmdDelete()
{
    if (gintRecordMode[m_tab] != RecordMode::Browse)
        return;
    if (deleteRecord() && glngRecordCount[m_tab] > 0)
        --glngRecordCount[m_tab];
    if (declaration().reloadAfterDelete)
        DataControl(DataControlAction::Load, &m_rs, m_tab);
    else if (m_rs.isOpen() && !m_rs.BOF() && !m_rs.EOF())
        glngRecordPosition[m_tab] = m_rs.absolutePosition(); // the row the delete moved to
    showRecord();
    showPositionOfShownRow(this, m_tab, declaration().showsPosition);
}

bool RecordWindow::deleteRecord()
{
    // A row another copy changed meanwhile is shown as stored now before the question is asked again.
    return rtnDeleteRecord(&m_rs, m_tab, {}, [this] { showRecord(); });
}

void RecordWindow::keepBookmark()
{
    if (m_rs.isOpen() && !m_rs.BOF() && !m_rs.EOF())
        gvarBookmark[m_tab] = m_rs.bookmark();
}

void RecordWindow::backToBookmark()
{
    try {
        if (gvarBookmark[m_tab].isValid()) {
            m_rs.setBookmark(gvarBookmark[m_tab]);
            return;
        }
    } catch (const AppError& e) {
        // The row kept is gone (deleted by another copy): the first row instead.
        if (e.number != ErrNo::NoCurrentRecord)
            throw;
    }
    m_rs.moveFirst();
}

void RecordWindow::showFoundRecord()
{
    // The moves that follow count from the row shown, as after any other move, and so does the position
    // the display puts in the status bar.
    if (m_rs.isOpen() && !m_rs.BOF() && !m_rs.EOF())
        glngRecordPosition[m_tab] = m_rs.absolutePosition();
    showRecord();
    showPositionOfShownRow(this, m_tab, declaration().showsPosition);
}

void RecordWindow::FindRecord()
{
    if (!confirmLeave())
        return;
    try {
        keepBookmark();
        const QList<FindOption> options = declaration().findOptions;
        SearchScreen* search = SearchScreen::instance();
        for (int i = 0; i < 3; ++i)
            search->setOptionCaption(i, i < options.size() ? options.at(i).caption : QString());
        search->exec();
        services().feedback->setBusy(true);
        ShowStatus(this, QStringLiteral("Searching..."));
        services().pauser->processEvents();
        if (!gstrSearchText.isEmpty() && gintSearchOption >= 0 && gintSearchOption < options.size()) {
            m_find = FindCriteria(options.at(gintSearchOption), gstrSearchText);
            gstrFindCriteria = m_find.text();
            m_rs.moveFirst();
            if (!m_find.seek(m_rs, 0)) {
                services().feedback->setBusy(false);
                gstrMessage = "No information found for '" + gstrSearchText +
                              "'\r\nBe sure the correct key and search function were specified";
                services().feedback->beep();
                gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
                backToBookmark();
            }
        }
        services().feedback->setBusy(false);
        showFoundRecord();
    } catch (const AppError& e) {
        services().feedback->setBusy(false);
        if (ErrNo::isDatabaseCondition(e.number)) {
            readFailed(e);
            showPositionOfShownRow(this, m_tab, false);
            return;
        }
        ReportCommandError("FindRecord", e);
    }
}

void RecordWindow::FindNext()
{
    try {
        keepBookmark();
        // Only this window's own criteria; at the last match the shown row stays, without a word.
        if (!m_find.isEmpty() && !m_find.seek(m_rs, 1))
            backToBookmark();
    } catch (const AppError& e) {
        if (ErrNo::isDatabaseCondition(e.number)) {
            readFailed(e);
            showPositionOfShownRow(this, m_tab, false);
            return;
        }
        if (e.number != ErrNo::NoCurrentRecord)
            ReportCommandError(objectName() + ":Toolbar1", e);
    }
    showFoundRecord();
}

void RecordWindow::cmdReturn()
{
    if (!confirmLeave())
        return;
    SetToolbarState(this, false, m_tab);
    try {
        leaving();
    } catch (const AppError&) {
        // Return passes over its own errors: the window still closes.
    }
    if (m_main)
        m_main->show();
    m_returning = true;
    m_rs.close();
    hide();
    emit returned();
    deleteLater();
}

void RecordWindow::cmdExit()
{
    if (!confirmLeave())
        return;
    SetToolbarState(this, false, m_tab);
    // The program ends as from the main window's Exit, with its orderly close-down.
    if (QAction* exit = m_main ? m_main->findChild<QAction*>("mnuExit") : nullptr)
        exit->trigger();
    else
        services().terminator->end(ExitCause::Normal);
}

void RecordWindow::closeEvent(QCloseEvent* event)
{
    // The program's own unloads pass; the user's close box runs Return, which No keeps open.
    if (m_returning || !isVisible()) {
        event->accept();
        return;
    }
    event->ignore();
    cmdReturn();
}
