#pragma once

#include "data/Recordset.h"
#include "data/WriteMark.h"
#include "framework/PendingSave.h"
#include "framework/RecordDeclaration.h"
#include "framework/ui/EditSnapshot.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QAction;
class FocusWatcher;

// The skeleton of every record window over one table: the load, showing a row, the four moves, New,
// Modify, Save, Cancel, Delete, Print, Return and the close box, the toolbar dispatch by key, the field
// events and the Help menu, with the toolbar, the menus and the field rules kept in step. A window
// declares its screen name, mask, query, table, key rule, columns and controls (RecordDeclaration) and
// overrides the hooks where its own rules differ. Menu items named mnuNew, mnuSave ... and the toolbar's
// keys are wired by name. A display
// paints the window once, after its fields, lists and toolbar are all set (DisplayHold).
class RecordWindow : public QMainWindow
{
    Q_OBJECT

public:
    using Declaration = RecordDeclaration;

    explicit RecordWindow(QWidget* parent = nullptr);
    ~RecordWindow() override;

    Recordset& records() { return m_rs; }
    int currentTab() const { return m_tab; }

    // The window's Load: rules, set-up, toolbar (pictures from the main window), lists, then the records;
    // the main window is hidden at its end and shown again by Return.
    void loadWindow(QWidget* mainWindow);

    // True while the window's Load runs.
    bool isLoading() const { return m_loading; }

    // The single instance of a window kind: created and loaded on first use, then shown. A request that
    // comes while the window is still loading (a second click) leaves it to the load under way.
    template <class W> static W* showSingle(QPointer<W>& instance, QWidget* mainWindow)
    {
        if (!instance) {
            instance = new W; // deletes itself after Return
            instance->loadWindow(mainWindow);
        } else if (instance->isLoading()) {
            return instance;
        }
        instance->show();
        instance->raise();
        instance->activateWindow();
        return instance;
    }

public slots:
    virtual void cmdNew();
    void cmdModify();
    bool cmdSave();
    void cmdCancel();
    virtual void cmdDelete();
    void RecordData(int action);
    void FindRecord();
    void FindNext();
    void cmdReturn();
    // "&Exit": after the unsaved-changes question, the program ends as the main window's Exit ends it.
    void cmdExit();
    // ButtonClick of Toolbar1: nothing while the window is hidden.
    virtual void ToolbarButtonClick(const QString& key);

signals:
    // After Return: the main window comes back.
    void returned();

protected:
    virtual Declaration declaration() const = 0;
    // Record → controls (the record set stands on the row to show); the declared fields by default.
    virtual void DisplayFields();
    // Controls → the record set's buffer, inside the save's transaction; the declared fields by default.
    virtual void UpdateFields(bool isNew);
    // The window's own checks before the field rules' (false: refused, the window has said why).
    virtual bool saveAllowed() { return true; }
    // A new row's key is taken already: the notice (the typed entries stay for the user to correct).
    virtual void keyTakenNotice();
    // Fills the window's pick lists during the load.
    virtual void fillLists() {}
    // New has cleared the fields (and shown "NEW" in a generated key's box): the window's starting values.
    virtual void newStarted() {}
    // The focus has moved on from one of the window's fields, after the upper-case rule.
    virtual void leaveField(QWidget*) {}
    // Inside the save's transaction: the row into the database, by default AddNew (with a generated key)
    // or an edit of the current row, UpdateFields and Update on the window's record set.
    virtual void writeRecord(bool isNew);
    // Delete's question and the delete of the current row; true when it was deleted.
    virtual bool deleteRecord();
    // Print of the window's reports.
    virtual void Print();
    // A save the database or UpdateFields refused, before the skeleton's own handling; true when the
    // window has dealt with it (the pending row is dropped already).
    virtual bool windowRefusal(const AppError&, bool /*isNew*/) { return false; }
    // Return, once the user may leave: what else goes with the window.
    virtual void leaving() {}
    // The guard of a change: the row as read when the edit began (rowGuard), put back before each run of
    // its save (guardWith), and the row as a run wrote it (writtenRow); by default the window's record set.
    virtual std::any rowGuard();
    virtual void guardWith(const std::any& row);
    virtual std::any writtenRow();
    // Inside a new row's save, after its write: its key as the window finds it again (by default the
    // record set's key of the row it added); and the window's rows moved to the row of that key (false:
    // none).
    virtual QVariant newRowKey();
    virtual bool findStoredRow(const QVariant& key);
    // A save was stored (by this Save, or found stored from an earlier one), outside its transaction: a
    // window whose save does not write through its rows reads them again here, on the row it stored (a
    // change) before the row is shown; false when that row is not among them. By default nothing.
    virtual bool rowsAfterSave(bool /*isNew*/) { return true; }
    // Before the edit on the screen is left: the unsaved-changes question, or with a save pending, what
    // became of it (a new row found stored joins the rows shown).
    bool confirmLeave();
    // The criteria of this window's last Find; empty before it.
    const FindCriteria& findCriteria() const { return m_find; }
    // The control that takes the focus when New (firstField) or Modify (modifyField) starts; by default
    // the declared ones.
    virtual QWidget* firstField() const;
    virtual QWidget* modifyField() const;

    // Opens the view and shows its first row.
    virtual void LoadFields();
    // Shows the current row and returns to browse mode (no-records mode without a row).
    void showRecord();
    // Writes the key of a new row (windows whose keys are typed).
    void setNewKey(const QVariant& key);
    // Wires the change signals of the field controls to the pending-changes rule.
    void watchFieldChanges();
    void fieldChanged();
    void closeEvent(QCloseEvent* event) override;
    // Edit boxes: Enter moves on and Backspace goes through HandleKeyPress; the text is selected when
    // the focus comes in.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dispatch(QAction* action);
    void connectMenus();
    void gotFocus(QWidget* control);
    void lostFocus(QWidget* control);
    // The declared upper-case rule of a box, as the focus leaves it or a save starts in it.
    void applyCaseRule(QWidget* control);
    // A save the database refused: true to try again.
    bool saveRefused(const AppError& e);
    // A save that did not reach the database (the server went away or cannot be reached): Retry or
    // Cancel, the edit kept either way; true for Retry.
    bool askRetryUnsaved(const AppError& e);
    // The earlier save of an edit changed since was stored: goes on as an edit of the row as it stored it;
    // false when that row is not found.
    bool continueAfterEarlierSave(bool isNew);
    // The row shown read again from the database (after an abandoned edit whose save may be stored); false
    // when the rows were loaded again instead (the row gone, or not read), and are shown.
    bool readShownRowAgain();
    // One run of the save: the write of the edit, guarded by the row as the edit began.
    void runSave(bool isNew, WriteMark& mark);
    // A refusal of a run other than "not known": true to run again.
    bool saveRunRefused(const AppError& e, bool isNew);
    // After a new row's save whose commit went with the link without a mark: the rows from the key
    // that save would have stored on (the newest rows without one), for the user to look at.
    QStringList rowsStoredSince() const;
    void showCurrent();
    // The key of the row nearest to the current one (which another copy deleted) that is still stored,
    // looked for in the direction of the last move first; Null when there is none.
    QVariant nearestStoredRow();
    // An edit's fields the user left as they were shown go back to the values as read, so that the save
    // writes them back unchanged (a box's trimming or a date's display form never rewrites them).
    void keepUntouchedAsRead();
    void keepBookmark();
    // Back to the row kept in the bookmark, or the first row when it is gone.
    void backToBookmark();
    void showFoundRecord();
    void startModify();
    bool rereadCurrent();
    void showChangedByAnotherCopy();
    // A read the database answered with one of its conditions (full, failing, refused ...): told, and the
    // window back on the row it showed, with what it showed.
    void readFailed(const AppError& e);

    Recordset m_rs;
    EditSnapshot m_editStart; // the fields as a Modify began
    int m_tab = 0;
    bool m_returning = false;
    bool m_loading = false;
    bool m_connected = false;
    int m_lastMove = 0;        // the move under way (DataControlAction), 0 outside one
    bool m_reread = false;     // the rows were read again because another copy deleted the row reached
    bool m_readFailed = false; // a read of the move under way failed: the window stays where it was
    // The row shown last, as shown: a read that fails goes back to it.
    struct Shown
    {
        QVariant key;
        int position = 0;
        EditSnapshot values;
    } m_shown;
    QVariant m_newKey;
    QVariant m_addedKey; // the key of the row the save's run added
    PendingSave m_save;  // this edit's save, whose outcome may not be known yet
    FindCriteria m_find;
    QPointer<QWidget> m_main;
    FocusWatcher* m_focus = nullptr;
};
