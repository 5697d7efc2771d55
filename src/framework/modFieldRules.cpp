/*
 * Holds the field rules of the window loaded last (rows of FormFieldsDisabled for its form name)
 * in parallel arrays counted by gintFieldCount, and locks or unlocks the window's controls per tab
 * from them. LoadFieldsDisabled fills the arrays and, row by row, pushes each row's help id, tool
 * tip and maximum length onto the controls of that name. EnableDisableFormFields and firstRuleFor
 * read only the arrays, so they see what the last load stored. Controls are matched to rows by
 * name alone.
 */
#include "framework/modFieldRules.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

// Index 0 stays unused: rows are stored from 1, and firstRuleFor returns 0 to mean no rule.
std::array<QString, kMaxFieldRules + 1> gstrFieldName;
std::array<short, kMaxFieldRules + 1> gintDisableOn{};
std::array<short, kMaxFieldRules + 1> gintTabNumber{};
short gintFieldCount = 0;

namespace {

// Stores v as a short in out; false, with out untouched, when v is not numeric or lies outside the
// short range, so 40000 fails with the usual 16-bit short.
bool fitsShort(const QVariant& v, short* out)
{
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (!ok || n < std::numeric_limits<short>::min() || n > std::numeric_limits<short>::max())
        return false;
    *out = static_cast<short>(n);
    return true;
}

// Older control databases lack the optional columns; probing tells.
bool columnExists(const QString& column)
{
    try {
        // Any AppError from this COUNT, a missing column among them, is read as the column being
        // absent; the count itself is unused.
        gdbControl->scalar("SELECT COUNT(" + column + ") as cnt FROM FormFieldsDisabled");
        return true;
    } catch (const AppError&) {
        return false;
    }
}

// Walks the controls of one name: a single control, or an array from its first member met onwards when
// that member's index is above 0 (the way the rows address arrays).
template <typename Apply> void walkByName(FormSurface& frm, const QString& name, Apply apply)
{
    // arrayMet turns true at the first matching control whose index is above 0; until then the
    // walk stops after one control. So txtA(1), txtA(2) are both visited, but when txtA(0) comes
    // first only it is.
    bool arrayMet = false;
    for (FormControl* c : frm.controls()) {
        if (c->name() != name)
            continue;
        if (c->index() > 0)
            arrayMet = true;
        if (!apply(*c))
            return;
        if (!arrayMet)
            return;
    }
}

} // namespace

bool IsFieldControl(ControlKind kind)
{
    return kind != ControlKind::Other;
}

// Kinds that EnableDisableFormFields locks and unlocks through enabled rather than read-only.
bool UsesEnabledProperty(ControlKind kind)
{
    return kind == ControlKind::CommandButton || kind == ControlKind::CheckBox ||
           kind == ControlKind::OptionButton || kind == ControlKind::Frame;
}

// Kinds whose back colour shows the edit, highlight or locked state; ValidFields reads that colour
// back.
bool rtnCtlBackColor(ControlKind kind)
{
    return kind == ControlKind::TextBox || kind == ControlKind::ListBox || kind == ControlKind::ComboBox ||
           kind == ControlKind::DriveListBox;
}

// Linear scan over the loaded rows; when a name has several rows, only the lowest-numbered one
// governs the control.
int firstRuleFor(const QString& controlName)
{
    for (int i = 1; i <= gintFieldCount; ++i)
        if (gstrFieldName[i] == controlName)
            return i;
    return 0;
}

QString FieldDescription(const QString& formName, const QString& fieldName)
{
    try {
        // A closed or absent control database skips the lookup, and a blank description also falls
        // through to the name rule.
        if (gdbControl && gdbControl->isOpen()) {
            const QString d = gdbControl
                                  ->scalar("SELECT Description FROM FormFieldsDisabled WHERE FormName = ? "
                                           "AND FieldName = ? AND Description IS NOT NULL",
                                           {formName, fieldName})
                                  .toString()
                                  .trimmed();
            if (!d.isEmpty())
                return d;
        }
    } catch (const AppError&) {
        // An older control database: the control's own name serves
    }
    // Three letters are dropped only when the name is over three characters, starts lower case and
    // its fourth is upper case: txtTitle gives Title, while txtab and Txtname stay whole.
    const bool prefixed = fieldName.size() > 3 && fieldName.at(0).isLower() && fieldName.at(3).isUpper();
    return prefixed ? fieldName.mid(3) : fieldName;
}

void SetHelpContextID(FormSurface& frm, const QString& controlName, int id)
{
    // "<FORM>" in any case sets the window's own help id, even 0 or below; for controls such ids
    // are ignored.
    if (controlName.compare("<FORM>", Qt::CaseInsensitive) == 0) {
        frm.setHelpContextId(id);
        return;
    }
    if (id <= 0)
        return;
    walkByName(frm, controlName, [id](FormControl& c) {
        c.setHelpContextId(id);
        return true;
    });
}

void SetToolTipText(FormSurface& frm, const QString& controlName, const QString& tip)
{
    walkByName(frm, controlName, [&tip](FormControl& c) {
        // Only empty tool tips are filled, so text already on a control wins over the row's.
        const auto current = c.toolTip();
        if (!current)
            return false; // a control without a tool tip ends the walk quietly
        if (current->isEmpty())
            c.setToolTip(tip);
        return true;
    });
}

void SetFieldMaxLength(FormSurface& frm, const QString& controlName, const QVariant& size)
{
    // A null, non-numeric or below-1 size leaves the control as it is; only the first TextBox of
    // that name gets the limit, other kinds never.
    if (size.isNull() || !size.isValid())
        return;
    bool ok = false;
    const int n = size.toInt(&ok);
    if (!ok || n < 1)
        return;
    for (FormControl* c : frm.controls()) {
        if (c->kind() == ControlKind::TextBox && c->name() == controlName) {
            c->setMaxLength(n);
            return;
        }
    }
}

void LoadFieldsDisabled(FormSurface& frm)
{
    try {
        if (!gdbControl || !gdbControl->isOpen())
            throw AppError(ErrNo::ObjectClosed, "The control database is not open.");
        const bool hasHelp = columnExists("HelpContextID");
        const bool hasTip = columnExists("ToolTipText");
        QString sql = "SELECT ";
        if (hasHelp)
            sql += "HelpContextID, ";
        if (hasTip)
            sql += "ToolTipText, ";
        sql += "TabNumber, FieldName, DisableOn,  FieldSize FROM FormFieldsDisabled WHERE FormName = ?";
        QSqlQuery q = gdbControl->query(sql, {frm.formName()});

        int n = 0;
        while (q.next()) {
            const QSqlRecord r = q.record();
            const QVariant fieldName = r.value("FieldName");
            const QVariant disableOn = r.value("DisableOn");
            const QVariant tabNumber = r.value("TabNumber");
            const QVariant fieldSize = r.value("FieldSize");
            // A NULL FieldName or DisableOn aborts the whole load through the catch below; rows
            // stored before it stay in the arrays.
            if (fieldName.isNull() || disableOn.isNull())
                throw AppError(94, "Invalid use of Null");
            if (tabNumber.isNull()) {
                // Such a row only takes part in validation, which reads the table itself.
                WriteLog("Field rule without a tab number skipped: " + frm.formName() + "." +
                         fieldName.toString());
                continue;
            }
            // A NULL FieldSize keeps the row with no length limit; a present value that is not a
            // short skips the row with a log entry.
            short size = 0;
            if (!fieldSize.isNull() && !fitsShort(fieldSize, &size)) {
                WriteLog("Field rule with an invalid FieldSize skipped: " + frm.formName() + "." +
                         fieldName.toString() + " (" + fieldSize.toString() + ")");
                continue;
            }
            short dis = 0, tabNo = 0;
            if (!fitsShort(disableOn, &dis) || !fitsShort(tabNumber, &tabNo))
                throw AppError(6, "Overflow");
            // The arrays hold kMaxFieldRules rows; the 501st stored row raises a subscript error.
            if (n >= kMaxFieldRules)
                throw AppError(9, "Subscript out of range");
            ++n;
            gstrFieldName[n] = fieldName.toString();
            gintDisableOn[n] = dis;
            gintTabNumber[n] = tabNo;
            // The count is raised with each stored row rather than at the end, so rows stored
            // before a later error remain counted.
            gintFieldCount = static_cast<short>(n);

            // HelpContextID and ToolTipText are read only when the probes found those columns; a
            // help id outside the short range aborts the load.
            if (hasHelp && !r.value("HelpContextID").isNull()) {
                short id = 0;
                if (!fitsShort(r.value("HelpContextID"), &id))
                    throw AppError(6, "Overflow");
                SetHelpContextID(frm, gstrFieldName[n], id);
            }
            if (hasTip && !r.value("ToolTipText").isNull())
                SetToolTipText(frm, gstrFieldName[n], r.value("ToolTipText").toString());
            SetFieldMaxLength(frm, gstrFieldName[n], fieldSize);
        }
        // With no rows stored the count is forced to 0 and no pause is made; otherwise the load
        // ends with a 500 ms sleep and pending events processed.
        if (n == 0) {
            gintFieldCount = 0;
            return;
        }
        services().pauser->sleep(500);
        services().pauser->processEvents();
    } catch (const AppError& e) {
        ReportUnexpectedError("LoadFieldsDisabled", e);
    }
}

void EnableDisableFormFields(FormSurface& frm, bool state, int tab, bool lockedTabStop)
{
    if (tab < 0 || tab >= kRecordModeTabs)
        ReportUnexpectedError("EnableDisableFormFields", AppError(9, "Subscript out of range"));
    const int mode = gintRecordMode[tab];

    for (FormControl* c : frm.controls()) {
        const ControlKind kind = c->kind();
        // Every control begins read-only without a tab stop (a TabControl keeps its stop); only a
        // governing rule below changes that, so controls without one stay read-only.
        bool tabStop = kind == ControlKind::TabControl;
        c->setReadOnly(true);

        const int row = IsFieldControl(kind) ? firstRuleFor(c->name()) : 0;
        // A row applies when it names this tab or a negative tab, which matches every tab; ownTab
        // is true only for the exact tab, so codes 0, 2, 4 and 6 treat such rows differently.
        if (row > 0 && (gintTabNumber[row] == tab || gintTabNumber[row] < 0)) {
            const bool ownTab = gintTabNumber[row] == tab;
            enum { Editable, Locked, TabStopOnly, Untouched } outcome = Untouched;
            bool highlight = false;
            auto decide = [&](bool editable, bool optional) {
                outcome = editable ? Editable : Locked;
                highlight = optional;
            };
            // DisableOn decides: 0 editable in Modify or New on its own tab; 1 and 5 in Modify; 2
            // and 6 in New on its own tab; 3 always locked; 4 when state is true and the row is
            // its own tab's or the mode is New; 8 and 12 always; 32 only a tab stop. Codes 4, 5, 6
            // and 12 take the highlight colour; any other code leaves the control as set above.
            switch (gintDisableOn[row]) {
            case 0:
                // A row of tab 1 read on tab 1 in Modify gives Editable here; the same row with
                // tab -1 gives Locked, since ownTab is false.
                decide((mode == RecordMode::Modify || mode == RecordMode::New) && ownTab, false);
                break;
            case 1:
                decide(mode == RecordMode::Modify, false);
                break;
            case 5:
                decide(mode == RecordMode::Modify, true);
                break;
            case 2:
                decide(mode == RecordMode::New && ownTab, false);
                break;
            case 6:
                decide(mode == RecordMode::New && ownTab, true);
                break;
            case 3:
                decide(false, false);
                break;
            case 4:
                decide(state && (ownTab || mode == RecordMode::New), true);
                break;
            case 8:
                decide(true, false);
                break;
            case 12:
                decide(true, true);
                break;
            case 32:
                outcome = TabStopOnly;
                break;
            default:
                break;
            }
            // Enabled-kind controls are unlocked through enabled and keep the read-only set above;
            // other kinds get read-only cleared.
            if (outcome == Editable) {
                if (rtnCtlBackColor(kind))
                    c->setBackColor(highlight ? glngHighlightColor : glngEditColor);
                tabStop = true;
                if (UsesEnabledProperty(kind))
                    c->setEnabled(true);
                else
                    c->setReadOnly(false);
            } else if (outcome == Locked) {
                if (rtnCtlBackColor(kind))
                    c->setBackColor(glngLockedColor);
                // Locked controls get a tab stop only when the caller passes lockedTabStop.
                tabStop = lockedTabStop;
                if (UsesEnabledProperty(kind))
                    c->setEnabled(false);
            } else if (outcome == TabStopOnly) {
                // Code 32 gives the stop alone: colour, read-only and enabled stay as they were.
                tabStop = true;
            }
        }
        c->setTabStop(tabStop);
    }
    frm.repaint();
    SetToolbarState(frm, false, tab);
}

// Empties all entries, index 0 included, so firstRuleFor finds no rule until the next load.
void modFieldRules::reset()
{
    gstrFieldName.fill(QString());
    gintDisableOn.fill(0);
    gintTabNumber.fill(0);
    gintFieldCount = 0;
}

MARVOLAN_REGISTER_RESET(modFieldRules::reset)
