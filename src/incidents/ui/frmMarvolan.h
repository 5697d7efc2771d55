#pragma once

#include "data/WriteMark.h"
#include "framework/PendingSave.h"
#include "framework/ui/EditSnapshot.h"

#include <QMainWindow>
#include <QPointer>
#include <QVariantMap>
#include <memory>

namespace Ui {
class frmMarvolan;
}
class QComboBox;
class QLineEdit;
class QTimer;

// The incident window: one incident at a time out of a view of Tickets, with its history and the
// requester's contact data on three tabs. One instance, created with its Load on first use.
class frmMarvolan : public QMainWindow
{
    Q_OBJECT

public:
    ~frmMarvolan() override;

    // The one incident window; created hidden, with its Load, on first use.
    static frmMarvolan* instance();
    static bool isLoaded();
    // The main window's incident command: shows the window modeless, loading it first.
    static void showIncidentWindow();
    // The program's own unloading (hidden, then deleted later).
    static void unload();

    // Views, display and lookups.
    void LoadFields(int intView);
    void DisplayFields(int intTab);
    short WorkDays(const QDate& dtOpened) const;
    void LoadCombos(bool blnActiveOnly);
    void LoadPOs(const QString& strProjectNo);
    void FindTicket();

    // Editing rules.
    void LockContactFields();
    void enterEditMode(short mode);
    void startModify();
    void SetCloseReasonState();
    void SetFixReleaseState();

    // Save and history.
    void UpdateFields();
    void LoadHistoryLog();
    // Opens a viewer of the whole note of a history row the list shows cut.
    void showHistoryNote(int row);

    // Commands.
    void mnuNew_Click();
    void mnuModify_Click();
    void mnuSave_Click();
    void mnuCancel_Click();
    void mnuPrint_Click();
    void mnuPrintSetup_Click();
    void mnuReturn_Click();
    void mnuView_Click(int index);
    void mnuFindTicket_Click();
    void mnuSpellCheck_Click();
    void mnuRefresh_Click();
    void mnuSendUpdate_Click();
    void mnuSetEMail_Click();
    void mnuAbout_Click();
    void Toolbar1_ButtonClick(const QString& key);
    void RecordData(int intAction);
    void SSTab1_Click(int previousTab);
    void tmrReQuery_Timer();

    // Field events that carry rules.
    void cboStatus_Click();
    void cboProject_LostFocus();
    void txtOpenDate_LostFocus();
    void txtStatusDate_LostFocus();

    int currentTab() const { return mintCurrentTab; }
    int currentView() const { return mintCurrentView; }
    bool autoSend() const { return mblnAutoSend; }
    QString lastHistory() const { return mstrLastHistory; }
    QTimer* tmrReQuery() const { return m_tmrReQuery; }

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    frmMarvolan();
    void Form_Load();
    void connectEvents();
    void markChanged();
    void askReopen();
    bool editing() const;
    bool hasCurrentRow() const;
    // The current row of the view, read again from the database when fresh; empty when there is none.
    QVariantMap currentRow(bool fresh) const;
    void applyTabRule();
    void showChangedByAnotherCopy();
    // The earlier save of an edit changed since was found stored: false when its incident is not found.
    bool continueAfterEarlierSave(bool isNew);
    // Before the edit on the screen is left: the unsaved-changes question, or with a save pending, what
    // became of it.
    bool confirmLeave();
    // After a new incident's save whose commit went with the link without a mark: this user's incidents
    // opened on openDate's day, newest first, for the user to look at (by day: the open date holds no time).
    static QStringList incidentsStoredSince(const QDateTime& openDate);
    QVariant field(const QString& name) const;
    void showHeader();
    void clearHeader();
    void setComboTo(QComboBox* cbo, const QVariant& value);
    void setLocked(QWidget* w, bool locked);
    void showStatus(const QString& text);
    void applyAutoSendCaption();
    void newIncidentCheck();
    QString textOf(QWidget* box) const;
    void loseFocusChecks(QWidget* w);
    bool releaseAccepted(QLineEdit* box) const;
    void refuseRelease(QLineEdit* box);
    void gotFocusHints(QWidget* w);

    std::unique_ptr<Ui::frmMarvolan> ui;
    QTimer* m_tmrReQuery = nullptr;
    short mintCurrentTab = 0;
    short mintCurrentView = 0;
    bool mblnProjectView = false;
    bool mblnAutoSend = false;
    QString mstrLastHistory;
    short mintTickCount = 0;
    long mlngNewCount = 0;
    long mlngLastCount = 0;
    QVariantMap m_shownRow;   // the row as this window last showed it
    EditSnapshot m_editStart; // the fields as a Modify began
    bool m_unloading = false;
    bool m_switchingBack = false;
    bool m_readFresh = false;
    bool m_readFailed = false; // the last display met an answer of the database (full, failing ...)
    PendingSave m_save;        // this edit's save, whose outcome may not be known yet
    // What that save mails once it is found stored (only what was stored is mailed).
    struct PendingMail
    {
        QVariant requestedBy;
        QString summary;
        QString comment;
        bool hasHistory = false;
    };
    PendingMail m_pendingMail;
    int m_shownTab = 0;

    // While the user's entries are put back over a row another copy changed, the re-open question waits
    // and is asked afterwards.
    bool m_holdReopenQuestion = false;
    bool m_reopenPending = false;
};
