#pragma once

#include "common/AppError.h"
#include "framework/FormSurface.h"
#include "framework/RecordFind.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

class Recordset;

// One column of a record window and the control that shows it.
struct RecordField
{
    enum class Show { Text, Date, Check };
    // How the control's value goes back into the column; None: shown only.
    enum class Write { None, Trimmed, AsTyped, Checked, Now };

    QString column;
    QString control;
    Show show = Show::Text;
    Write write = Write::None;
};

// What a record window over one table declares; the skeleton (RecordWindow) runs the rest.
struct RecordDeclaration
{
    // How a new row gets its key.
    enum class KeyRule {
        Generated,      // largest + 1 at save time; the key box stays empty during New
        GeneratedShown, // the same, with "NEW" in the key box during New
        WindowOwn,      // the window's UpdateFields writes it (typed keys)
    };
    enum class PrintRoute { ReportMenu, Report };

    QString screenName; // gstrMsgTitle while the window is current
    int toolbarMask = 0;
    QString viewSql;        // the record set, e.g. "SELECT * FROM Departments ORDER BY DepartmentNo;"
    QVariantList viewBinds; // values of the query's "?" marks
    QString table;          // for the key of a new row
    QString keyColumn;
    KeyRule keyRule = KeyRule::Generated;
    QString keyControl;        // the box that shows the key
    QString keyDescription;    // the key's name in notices ("Department Number")
    QList<RecordField> fields; // in the order they are shown
    PrintRoute print = PrintRoute::ReportMenu;
    int reportNumber = 0; // PrintRoute::Report
    QString reportName;
    QString loadLocation = "Form_Load"; // where an unexpected error of the load is reported
    QString loadFieldsLocation;         // the same for opening the view; empty: "<window>:LoadFields"
    bool noRecordsNotice = false;       // an empty table is announced when the window loads
    bool showsPosition = false;         // every display ends with the position text in the status bar
    bool reloadAfterDelete = false; // Delete counts the rows again and shows the first, whatever the answer
    bool quietCancel = false;       // Cancel skips a failing step instead of reporting it
    QStringList upperCaseOnLeave;   // boxes upper-cased whenever the focus leaves them
    QString newFocus;               // the control New puts the focus on
    QString modifyFocus;            // the control Modify puts the focus on
    QHash<QString, QString> focusHints; // control → the status-bar hint shown when it takes the focus
    QList<FindOption> findOptions;      // up to three options of Find, in the search dialog's order
    bool toolbarKeepsBookmark = false;  // every toolbar key first keeps the current row's bookmark
};

namespace RecordSkeleton {

// Commands of the toolbar keys; the key is compared exactly.
enum class Command {
    None,
    New,
    Modify,
    Save,
    Cancel,
    Delete,
    First,
    Prior,
    Next,
    Last,
    Print,
    Return,
    Help,
    Search,
    FindNext
};
Command commandOfKey(const QString& key, bool searches);

// A change of a field marks the record only while it is edited and the window is on screen.
bool marksChange(int recordMode, bool windowVisible);

// What a refused save calls for.
enum class Refusal {
    Locked,  // another copy holds the row: the user may retry
    Changed, // changed by another copy since it was read
    Deleted, // deleted by another copy
    DuplicateKey,
    Notice,      // the window's own rule refused it; the text says why
    Unreachable, // the server went away or cannot be reached: nothing was stored, the user may retry
    Condition,   // the database or its files answered (full, failing, read-only, not granted, refused):
                 // nothing was stored, the user may retry once the cause is gone
    Unexpected,  // the unexpected-error report
};

// The error a window's UpdateFields throws to refuse a save with a notice of its own (the edit stays).
constexpr int kSaveRefused = 32100;
Refusal refusalOf(const AppError& e);

// "The Department Number 12 is already used by another record." style notice for a typed key.
QString duplicateKeyMessage(const QString& keyDescription, const QString& key);

// The row's values into the declared controls (a Null shows as an empty box or a clear check box).
void showFields(FormSurface& frm, const Recordset& rs, const QList<RecordField>& fields);
// The declared controls' values into the row's buffer.
void writeFields(FormSurface& frm, Recordset& rs, const QList<RecordField>& fields, const QDateTime& now);

} // namespace RecordSkeleton
