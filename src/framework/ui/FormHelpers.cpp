/*
 * Wraps a window widget in a WidgetForm and forwards the toolbar, field-state, validation,
 * clearing and abandon-changes calls to the overloads that take a form. It also builds the toolbar
 * from a mask, fills and reads drop-down lists by item data, and handles Enter and Backspace in
 * edit boxes. HandleEditKey, HandleKeyPress and rtnTypeOMatic share one convention: keyAscii set
 * to 0 means the key was used and must not reach the control.
 */
#include "framework/ui/FormHelpers.h"

#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "framework/SetToolBar.h"
#include "framework/modComboHelpers.h"
#include "framework/modFieldRules.h"
#include "framework/modFieldValidation.h"
#include "framework/modRecordCommands.h"
#include "framework/ui/WidgetForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolBar>

void focusNextControl(QWidget* from)
{
    if (!from)
        return;
    // As the Tab key would: the next control of the same window that takes the focus by Tab.
    for (QWidget* next = from->nextInFocusChain(); next && next != from; next = next->nextInFocusChain()) {
        // Walks the focus chain until it wraps back to the start, passing over widgets of another
        // window, ones Tab cannot reach, disabled or hidden ones, and ones that forward their
        // focus to a proxy.
        if (next->window() == from->window() && (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
            next->isVisible() && !next->focusProxy()) {
            // TabFocusReason keeps this a field move for FocusWatcher, so lostFocus and gotFocus
            // fire as for a real Tab.
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

void SetToolbars(QWidget* source, QWidget* frm, int mask, int pictureSize)
{
    WidgetForm form(frm);
    // Without a toolbar no buttons or separators are made, but each item's menu group is still
    // shown.
    QToolBar* bar = form.toolbar();
    if (bar) {
        bar->setIconSize(QSize(pictureSize, pictureSize));
        bar->setMovable(false);
        bar->setFloatable(false);
        bar->setContextMenuPolicy(Qt::PreventContextMenu);
    }
    for (const ToolbarItem& item : toolbarPlan(mask)) {
        if (bar && item.separator) {
            bar->addSeparator();
            continue;
        }
        if (item.separator)
            continue;
        if (bar) {
            if (form.toolbarButton(item.key))
                ReportUnexpectedError("SetToolbars", AppError(35602, "Key is not unique in collection"));
            QIcon icon;
            if (source) {
                auto* picture = source->findChild<QLabel*>("imgPicture_" + QString::number(item.picture));
                if (!picture)
                    ReportUnexpectedError("SetToolbars", AppError(340, "Control array element '" +
                                                                           QString::number(item.picture) +
                                                                           "' doesn't exist"));
                icon = QIcon(picture->pixmap());
            }
            QAction* button = bar->addAction(icon, item.toolTip);
            button->setToolTip(item.toolTip);
            button->setProperty("toolbarKey", item.key);
        }
        if (!item.menuShown.isEmpty())
            if (QAction* menu = form.menuItem(item.menuShown))
                menu->setVisible(true);
    }
}

QString toolbarKey(const QAction* button)
{
    return button ? button->property("toolbarKey").toString() : QString();
}

// This and the wrappers below only build a WidgetForm over the window and forward to the form
// overload of the same name.
void SetToolbarState(QWidget* frm, bool changed, int tab)
{
    WidgetForm form(frm);
    SetToolbarState(form, changed, tab);
}

void SetToolbarMode(QWidget* frm, int mode, int tab)
{
    WidgetForm form(frm);
    SetToolbarMode(form, mode, tab);
}

void EnableDisableToolbars(QWidget* frm, bool enable, int mask, int tab)
{
    WidgetForm form(frm);
    EnableDisableToolbars(form, enable, mask, tab);
}

void LoadFieldsDisabled(QWidget* frm)
{
    WidgetForm form(frm);
    LoadFieldsDisabled(form);
}

void EnableDisableFormFields(QWidget* frm, bool state, int tab, bool lockedTabStop)
{
    WidgetForm form(frm);
    EnableDisableFormFields(form, state, tab, lockedTabStop);
}

bool ValidFields(QWidget* frm, int tab)
{
    WidgetForm form(frm);
    return ValidFields(form, tab);
}

void ClearFormFields(QWidget* frm, int tab)
{
    WidgetForm form(frm);
    ClearFormFields(form, tab);
}

bool ErrorField(QWidget* frm, QWidget* control, bool required, const QString& description, int size)
{
    if (!control)
        return false;
    WidgetForm form(frm);
    WidgetControl c(control);
    return ErrorField(form, c, required, description, size);
}

bool ConfirmAbandonChanges(QWidget* frm, int tab, const QString& message)
{
    WidgetForm form(frm);
    return ConfirmAbandonChanges(form, tab, message);
}

int FillCombo(QComboBox* cbo, const QString& sql, const QString& idField, const QString& textField,
              const QVariantList& binds)
{
    QList<ComboEntry> entries;
    // The reader's result is returned unchanged.
    const int result = readComboEntries(sql, idField, textField, entries, binds);
    // A filled QComboBox selects its first entry and signals it; the program's lists start empty and
    // quiet, so that no change is marked.
    const QSignalBlocker quiet(cbo);
    // A list that holds these entries already keeps them: no model rebuilt, no layout done again.
    bool same = cbo->count() == entries.size();
    // Entries match by position, text and integer item data: a box holding A/1, B/2 and a query
    // giving A/1, B/3 fails at index 1 and is refilled.
    for (int i = 0; same && i < entries.size(); ++i)
        same = cbo->itemText(i) == entries.at(i).text && cbo->itemData(i).toInt() == entries.at(i).itemData;
    if (!same) {
        cbo->clear();
        for (const ComboEntry& e : entries)
            cbo->addItem(e.text, e.itemData);
    }
    // Nothing is selected afterwards, even when the contents were kept.
    cbo->setCurrentIndex(-1);
    return result;
}

int SetComboElement(QComboBox* cbo, const QVariant& value, int tab)
{
    if (tab < 0 || tab >= kRecordModeTabs)
        ReportUnexpectedError("SetComboElement", AppError(9, "Subscript out of range"));
    // The tab's record mode reads Browse while the selection changes and is restored afterwards,
    // so code reading it from the box's change signals sees Browse.
    const short saved = gintRecordMode[tab];
    gintRecordMode[tab] = RecordMode::Browse;
    int result = 0;
    bool numeric = false;
    const double wanted = value.toDouble(&numeric);
    // Invalid or null clears the selection and gives 0; a value with no numeric reading, such as
    // "abc", clears it and gives -1; a number is compared as a double with each entry's item data,
    // and no match gives -1 with the selection left as it was.
    if (!value.isValid() || value.isNull()) {
        cbo->setCurrentIndex(-1);
    } else if (!numeric) {
        cbo->setCurrentIndex(-1);
        result = -1;
    } else {
        result = -1;
        for (int i = 0; i < cbo->count(); ++i) {
            if (cbo->itemData(i).toDouble() == wanted) {
                cbo->setCurrentIndex(i);
                result = 0;
                break;
            }
        }
    }
    gintRecordMode[tab] = saved;
    return result;
}

QVariant GetComboValue(QComboBox* cbo)
{
    if (!cbo || cbo->currentIndex() < 0)
        return {};
    return cbo->itemData(cbo->currentIndex()).toInt();
}

void rtnTypeOMatic(QComboBox* cbo, int& keyAscii)
{
    // Enter is consumed and moves the focus on like Tab.
    if (keyAscii == 13) {
        keyAscii = 0;
        focusNextControl(cbo);
        return;
    }
    // Control keys and codes outside 32..127 stay in keyAscii for the list's own handling.
    if (keyAscii < 32 || keyAscii > 127)
        return;
    QStringList entries;
    for (int i = 0; i < cbo->count(); ++i)
        entries << cbo->itemText(i);
    const int found = typeAheadFind(cbo, QChar(keyAscii), entries);
    if (found >= 0)
        cbo->setCurrentIndex(found);
    // A printable key is consumed whether or not typeAheadFind found a match.
    keyAscii = 0;
}

bool HandleEditKey(QWidget* box, const QKeyEvent* key)
{
    int keyAscii = 0;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        keyAscii = 13;
    else if (key->key() == Qt::Key_Backspace && key->modifiers() == Qt::NoModifier)
        keyAscii = 8;
    if (keyAscii == 0)
        return false;
    HandleKeyPress(keyAscii, box);
    // True only when HandleKeyPress zeroed the code: Backspace with the caret at position 0, or in
    // a widget without a caret, stays 8 and the box handles it itself.
    return keyAscii == 0;
}

void HandleKeyPress(int& keyAscii, QWidget* txt)
{
    if (!txt)
        return;
    if (keyAscii == 13) {
        keyAscii = 0;
        focusNextControl(txt);
        return;
    }
    if (keyAscii != 8)
        return;
    // The caret counts from the start of a selection: a box whose whole text is selected keeps its own
    // Backspace, which empties it.
    int caret = 0;
    if (auto* e = qobject_cast<QLineEdit*>(txt))
        caret = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
    else if (auto* e = qobject_cast<QTextEdit*>(txt))
        caret = e->textCursor().selectionStart();
    else if (auto* e = qobject_cast<QPlainTextEdit*>(txt))
        caret = e->textCursor().selectionStart();
    else
        return; // no caret: nothing to do
    if (caret == 0)
        return;
    // Backspace is replayed as Left then Delete sent straight to the box: with "abc" and the caret
    // at 3, Left moves it to 2 and Delete removes "c".
    keyAscii = 0;
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(txt, &left);
    QCoreApplication::sendEvent(txt, &del);
}

void SelectFieldText()
{
    QWidget* window = QApplication::activeWindow();
    if (!window || !window->isVisible())
        return;
    QWidget* w = QApplication::focusWidget();
    // Only the focused widget is touched; a combo box counts only when editable, since otherwise
    // it has no line edit.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setSelection(0, e->text().size());
    else if (auto* e = qobject_cast<QTextEdit*>(w))
        e->selectAll();
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->selectAll();
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->lineEdit())
        c->lineEdit()->selectAll();
}

void RemoveBlankGridRow(QTableWidget* grd)
{
    // A grid with one row or none is left alone, so its first row is never removed.
    if (!grd || grd->rowCount() < 2)
        return;
    const int last = grd->rowCount() - 1;
    // The last row is made current first, and is removed only when its first cell is missing or
    // empty.
    grd->setCurrentCell(last, 0);
    const QTableWidgetItem* cell = grd->item(last, 0);
    if (!cell || cell->text().isEmpty())
        grd->removeRow(last);
}
