#pragma once

#include "data/Recordset.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

class QAction;

// The common cycle of a record window over one table: load, browse, New, Modify, Save, Cancel, Delete,
// the four moves, Find and Find Next through SearchScreen, and Return, with the toolbar, the menus and
// the field rules kept in step. A window declares its name (objectName), mask, view query, table and
// key, and fills in DisplayFields and UpdateFields; the rest it may override where its own rules differ.
// Controls of the design named mnuNew, mnuSave ... and the toolbar's keys are wired by name. A display
// paints the window once, after its fields, lists and toolbar are all set (DisplayHold).
class RecordWindow : public QMainWindow
{
    Q_OBJECT

public:
    struct Declaration
    {
        int toolbarMask = 0;
        QString viewSql;   // the record set, e.g. "SELECT * FROM Departments ORDER BY Department"
        QString table;     // for the key draw of a new record
        QString keyColumn; // drawn with GenerateID when generateKey is set
        bool generateKey = true;
        QStringList searchCaptions; // up to three options of SearchScreen
    };

    explicit RecordWindow(QWidget* parent = nullptr);
    ~RecordWindow() override;

    Recordset& records() { return m_rs; }
    int currentTab() const { return m_tab; }

    // The window's load: rules, set-up, toolbar (pictures from the main window), then the records.
    void loadWindow(QWidget* pictureSource);

public slots:
    void cmdNew();
    void cmdModify();
    bool cmdSave();
    void cmdCancel();
    void cmdDelete();
    void RecordData(int action);
    void FindRecord();
    void FindNext();
    void cmdReturn();

signals:
    // After Return: the main window comes back.
    void returned();

protected:
    virtual Declaration declaration() const = 0;
    // Record → controls (the record set stands on the record to show).
    virtual void DisplayFields() = 0;
    // Controls → the record set's buffer, inside the save's transaction.
    virtual void UpdateFields(bool isNew) = 0;
    // Criteria for Find from the search option and text; "" finds nothing.
    virtual QString findCriteria(int option, const QString& text) const;
    // The control that takes the focus when an edit starts.
    virtual QWidget* firstField() const { return nullptr; }

    // Opens the view and shows its first record (or the no-records notice).
    virtual void LoadFields();
    // Wires the change signals of the field controls to the pending-changes rule.
    void watchFieldChanges();
    void fieldChanged();
    void closeEvent(QCloseEvent* event) override;
    // Edit boxes: Enter moves on and Backspace goes through HandleKeyPress; the text is selected when
    // the focus comes in.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dispatch(QAction* action);
    void endEdit();
    // Shows the current record; the window paints once, when it is all there.
    void showCurrent();
    void moveToBookmark();
    void returnToBookmark();

    Recordset m_rs;
    int m_tab = 0;
    bool m_returning = false;
};
