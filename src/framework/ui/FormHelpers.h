#pragma once

#include <QString>
#include <QVariant>

class QAction;
class QComboBox;
class QKeyEvent;
class QTableWidget;
class QWidget;

// The framework's entry points for windows: each takes the window itself and reaches its members by
// objectName (see WidgetForm). The decisions live in marvolan_core (SetToolBar, modFieldRules,
// modFieldValidation, modRecordCommands, modComboHelpers).

// Builds the window's "Toolbar1" from the mask, with the pictures of source's imgPicture_N labels, and
// shows the menu items of the declared groups.
void SetToolbars(QWidget* source, QWidget* frm, int mask, int pictureSize = 32);
// The key of a toolbar button ("new", "save", ...), for the window's dispatch.
QString toolbarKey(const QAction* button);
void SetToolbarState(QWidget* frm, bool changed, int tab);
void SetToolbarMode(QWidget* frm, int mode, int tab);
void EnableDisableToolbars(QWidget* frm, bool enable, int mask, int tab);

void LoadFieldsDisabled(QWidget* frm);
void EnableDisableFormFields(QWidget* frm, bool state, int tab, bool lockedTabStop = false);
bool ValidFields(QWidget* frm, int tab);
void ClearFormFields(QWidget* frm, int tab);
// Checks one control of the window; true when it fails (after the beep, the message and the focus move).
bool ErrorField(QWidget* frm, QWidget* control, bool required, const QString& description, int size);
bool ConfirmAbandonChanges(QWidget* frm, int tab, const QString& message = {});

// Fills a list from a query (bound values); the list ends with nothing selected and raises no change
// signal while it is filled. 0, or -1 when the query gave no rows or failed.
int FillCombo(QComboBox* cbo, const QString& sql, const QString& idField, const QString& textField,
              const QVariantList& binds = {});
// Selects the entry whose item data equals value, holding the tab's record mode at 0 meanwhile.
// 0, or -1 when value is not numeric or not in the list (the selection then stays).
int SetComboElement(QComboBox* cbo, const QVariant& value, int tab);
// Item data of the selected entry; an invalid QVariant when nothing is selected.
QVariant GetComboValue(QComboBox* cbo);
// Type-ahead of a list's key press; keyAscii becomes 0 when the key was used.
void rtnTypeOMatic(QComboBox* cbo, int& keyAscii);
// Enter moves on like Tab; Backspace inside the text deletes the character before the caret.
void HandleKeyPress(int& keyAscii, QWidget* txt);
// The key press of an edit box: Enter and Backspace go through HandleKeyPress. True when the key was used
// (the box must not see it).
bool HandleEditKey(QWidget* box, const QKeyEvent* key);
// Moves the focus on as the Tab key does.
void focusNextControl(QWidget* from);
// Selects the whole text of the focused box of the active window.
void SelectFieldText();
// Removes an empty last row of a grid (its header stands for the fixed row).
void RemoveBlankGridRow(QTableWidget* grd);
