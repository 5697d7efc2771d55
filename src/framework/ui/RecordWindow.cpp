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
#include "framework/ui/DisplayHold.h"
#include "framework/ui/FocusWatcher.h"
#include "framework/ui/FormHelpers.h"
#include "framework/ui/SearchScreen.h"
#include "framework/ui/WidgetForm.h"
#include "framework/ui/modFormControls.h"
#include "framework/ui/modHelpWidgets.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>

RecordWindow::RecordWindow(QWidget* parent) : QMainWindow(parent) {}

RecordWindow::~RecordWindow() = default;

void RecordWindow::loadWindow(QWidget* pictureSource)
{
    gstrMsgTitle = windowTitle();
    LoadFieldsDisabled(this);
    SetupForm(this, 1);
    SetToolbars(pictureSource, this, declaration().toolbarMask, 32);
    if (auto* bar = findChild<QToolBar*>("Toolbar1"))
        connect(bar, &QToolBar::actionTriggered, this, &RecordWindow::dispatch);
    const std::pair<const char*, void (RecordWindow::*)()> menus[] = {
        {"mnuNew", &RecordWindow::cmdNew},       {"mnuModify", &RecordWindow::cmdModify},
        {"mnuCancel", &RecordWindow::cmdCancel}, {"mnuDelete", &RecordWindow::cmdDelete},
        {"mnuFind", &RecordWindow::FindRecord},  {"mnuFindNext", &RecordWindow::FindNext},
        {"mnuReturn", &RecordWindow::cmdReturn},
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
    installHelpKey(this);
    for (int i = 1; i <= 4; ++i)
        if (auto* a = findChild<QAction*>(QString("mnuNavigateRecord_%1").arg(i)))
            connect(a, &QAction::triggered, this, [this, i] { RecordData(i); });
    watchFieldChanges();
    LoadFields();
    services().feedback->setBusy(false);
}

void RecordWindow::dispatch(QAction* action)
{
    const QString key = toolbarKey(action);
    if (key == "new")
        cmdNew();
    else if (key == "modify")
        cmdModify();
    else if (key == "save")
        cmdSave();
    else if (key == "cancel")
        cmdCancel();
    else if (key == "delete")
        cmdDelete();
    else if (key == "movefirst")
        RecordData(DataControlAction::First);
    else if (key == "moveprior")
        RecordData(DataControlAction::Previous);
    else if (key == "movenext")
        RecordData(DataControlAction::Next);
    else if (key == "movelast")
        RecordData(DataControlAction::Last);
    else if (key == "search")
        FindRecord();
    else if (key == "findnext")
        FindNext();
    else if (key == "return")
        cmdReturn();
}

void RecordWindow::watchFieldChanges()
{
    for (QWidget* w : WidgetForm::controlWidgets(this)) {
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            connect(e, &QLineEdit::textChanged, this, &RecordWindow::fieldChanged);
            e->installEventFilter(this);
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
    }
}

bool RecordWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        int keyAscii = 0;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            keyAscii = 13;
        else if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier)
            keyAscii = 8;
        if (keyAscii != 0) {
            HandleKeyPress(keyAscii, box);
            if (keyAscii == 0)
                return true;
        }
    } else if (box && event->type() == QEvent::FocusIn &&
               FocusWatcher::isFieldFocusMove(static_cast<QFocusEvent*>(event))) {
        // After the focus has settled, as a click would otherwise place the caret again.
        QMetaObject::invokeMethod(
            this, [] { SelectFieldText(); }, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(watched, event);
}

void RecordWindow::fieldChanged()
{
    // Values filled while the window loads or shows a record in browse mode mark nothing.
    const int mode = gintRecordMode[m_tab];
    if (isVisible() && mode != RecordMode::Browse && mode != RecordMode::NoRecords)
        SetToolbarState(this, true, m_tab);
}

void RecordWindow::LoadFields()
{
    try {
        if (!gcnDatabase)
            throw AppError(ErrNo::ObjectClosed, "Operation is not allowed when the object is closed.");
        m_rs.open(declaration().viewSql, gcnDatabase, Recordset::Keyset, Recordset::Optimistic);
    } catch (const AppError& e) {
        ReportUnexpectedError(objectName() + ":LoadFields", e);
    }
    const QString position = DataControl(DataControlAction::Load, &m_rs, m_tab);
    {
        DisplayHold hold(this);
        EnableDisableFormFields(this, false, m_tab);
        if (position.isEmpty())
            ClearFormFields(this, m_tab);
        else
            DisplayFields();
    }
    if (position.isEmpty())
        NoRecordsMessage();
    ShowRecordPosition(this, m_tab);
}

void RecordWindow::showCurrent()
{
    DisplayHold hold(this);
    ClearFormFields(this, m_tab);
    if (gintRecordMode[m_tab] != RecordMode::NoRecords && !m_rs.BOF() && !m_rs.EOF())
        DisplayFields();
}

void RecordWindow::RecordData(int action)
{
    if (!ConfirmAbandonChanges(this, m_tab))
        return;
    const QString position = DataControl(action, &m_rs, m_tab);
    if (!position.isEmpty())
        showCurrent();
    ShowStatus(this, position);
}

void RecordWindow::cmdNew()
{
    if (!ConfirmAbandonChanges(this, m_tab))
        return;
    if (!m_rs.BOF() && !m_rs.EOF())
        gvarBookmark[m_tab] = m_rs.bookmark();
    ClearFormFields(this, m_tab);
    gintRecordMode[m_tab] = RecordMode::New;
    EnableDisableFormFields(this, true, m_tab);
    if (QWidget* f = firstField())
        f->setFocus();
}

void RecordWindow::cmdModify()
{
    if (gintRecordMode[m_tab] == RecordMode::NoRecords || !ConfirmAbandonChanges(this, m_tab))
        return;
    gvarBookmark[m_tab] = m_rs.bookmark();
    gintRecordMode[m_tab] = RecordMode::Modify;
    EnableDisableFormFields(this, true, m_tab);
    if (QWidget* f = firstField())
        f->setFocus();
}

bool RecordWindow::cmdSave()
{
    const int mode = gintRecordMode[m_tab];
    if (mode != RecordMode::Modify && mode != RecordMode::New)
        return false;
    if (!ValidFields(this, m_tab))
        return false;
    const Declaration decl = declaration();
    const bool isNew = mode == RecordMode::New;
    try {
        gcnDatabase->writeTransaction([&] {
            if (m_rs.editPending())
                m_rs.cancelUpdate();
            if (isNew) {
                m_rs.addNew();
                if (decl.generateKey)
                    m_rs.setValue(decl.keyColumn, GenerateID(*gcnDatabase, decl.table, decl.keyColumn));
            }
            UpdateFields(isNew);
            m_rs.update();
        });
    } catch (const AppError& e) {
        if (m_rs.editPending())
            m_rs.cancelUpdate();
        // What the database refused stays on the screen, in edit mode, for the user to save again.
        gstrMessage = "The record could not be saved: " + e.text + "\nYour changes are still on the screen.";
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return false;
    }
    if (isNew)
        ++glngRecordCount[m_tab];
    gvarBookmark[m_tab] = m_rs.bookmark();
    endEdit();
    return true;
}

void RecordWindow::endEdit()
{
    {
        DisplayHold hold(this);
        gintRecordMode[m_tab] = m_rs.isEmpty() ? RecordMode::NoRecords : RecordMode::Browse;
        EnableDisableFormFields(this, false, m_tab);
        moveToBookmark();
        showCurrent();
    }
    ShowRecordPosition(this, m_tab);
}

void RecordWindow::moveToBookmark()
{
    try {
        if (gvarBookmark[m_tab].isValid())
            m_rs.setBookmark(gvarBookmark[m_tab]);
    } catch (const AppError& e) {
        if (e.number != ErrNo::NoCurrentRecord)
            ReportUnexpectedError(objectName() + ":RecordData", e);
        DataControl(DataControlAction::First, &m_rs, m_tab);
    }
}

void RecordWindow::returnToBookmark()
{
    moveToBookmark();
    showCurrent();
    ShowRecordPosition(this, m_tab);
}

void RecordWindow::cmdCancel()
{
    if (!ConfirmAbandonChanges(this, m_tab))
        return;
    endEdit();
}

void RecordWindow::cmdDelete()
{
    if (gintRecordMode[m_tab] != RecordMode::Browse)
        return;
    if (!rtnDeleteRecord(&m_rs, m_tab))
        return;
    const bool empty = gintRecordMode[m_tab] == RecordMode::NoRecords;
    {
        DisplayHold hold(this);
        if (empty) {
            glngRecordCount[m_tab] = 0;
            glngRecordPosition[m_tab] = 0;
            ClearFormFields(this, m_tab);
            EnableDisableFormFields(this, false, m_tab);
        } else {
            showCurrent();
        }
        SetToolbarState(this, false, m_tab);
    }
    if (empty)
        NoRecordsMessage();
}

QString RecordWindow::findCriteria(int, const QString&) const
{
    return {};
}

void RecordWindow::FindRecord()
{
    if (!ConfirmAbandonChanges(this, m_tab))
        return;
    const QStringList captions = declaration().searchCaptions;
    SearchScreen* search = SearchScreen::instance();
    for (int i = 0; i < 3; ++i)
        search->setOptionCaption(i, captions.value(i));
    search->exec();
    if (gstrSearchText.isEmpty())
        return;
    gstrFindCriteria = findCriteria(gintSearchOption, gstrSearchText);
    if (gstrFindCriteria.isEmpty())
        return;
    if (!m_rs.BOF() && !m_rs.EOF())
        gvarBookmark[m_tab] = m_rs.bookmark();
    try {
        m_rs.moveFirst();
        m_rs.find(gstrFindCriteria, 0);
    } catch (const AppError& e) {
        ReportUnexpectedError(objectName() + ":FindRecord", e);
    }
    if (m_rs.EOF()) {
        NoRecordsMessage();
        returnToBookmark();
        return;
    }
    showCurrent();
}

void RecordWindow::FindNext()
{
    if (gstrFindCriteria.isEmpty() || !ConfirmAbandonChanges(this, m_tab))
        return;
    if (!m_rs.BOF() && !m_rs.EOF())
        gvarBookmark[m_tab] = m_rs.bookmark();
    try {
        m_rs.find(gstrFindCriteria, 1);
    } catch (const AppError& e) {
        ReportUnexpectedError(objectName() + ":FindRecord", e);
    }
    if (m_rs.EOF()) {
        services().feedback->beep();
        returnToBookmark();
        return;
    }
    showCurrent();
}

void RecordWindow::cmdReturn()
{
    if (!ConfirmAbandonChanges(this, m_tab))
        return;
    SetToolbarState(this, false, m_tab);
    m_returning = true;
    m_rs.close();
    hide();
    emit returned();
    deleteLater();
}

void RecordWindow::closeEvent(QCloseEvent* event)
{
    if (m_returning) {
        event->accept();
        return;
    }
    event->ignore();
    cmdReturn();
}
