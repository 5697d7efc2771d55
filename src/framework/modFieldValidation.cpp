/*
 * Checks a window's controls against the rows of FormFieldsDisabled before a save, and empties
 * them for a new record. ValidFields reads the tab's rows itself, works out from the tab's record
 * mode and each DisableOn code whether a field is required, and hands each control of that name to
 * ErrorField, stopping at the first failure. ClearFormFields instead uses the rows
 * LoadFieldsDisabled stored, through firstRuleFor.
 */
#include "framework/modFieldValidation.h"

#include "common/AppGlobals.h"
#include "common/CommonRoutines.h"
#include "common/Services.h"
#include "data/modOpenControlDB.h"
#include "framework/SetToolBar.h"
#include "framework/modFieldRules.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

bool ErrorField(FormSurface&, FormControl& control, bool required, const QString& description, int size)
{
    // The article follows the description's first letter: "Item" gives "Please select an Item", an
    // empty description "a ".
    const QChar first = description.isEmpty() ? QChar() : description.at(0).toUpper();
    const QString article = QString("AEIOU").contains(first) && !first.isNull() ? "an " : "a ";

    QString message;
    switch (control.kind()) {
    case ControlKind::TextBox: {
        // Text is trimmed before both checks; 12 characters against size 10 give "Name must be 10
        // characters or less", whether the field is required or not.
        const QString text = TrimBlanks(control.text());
        if (required && text.isEmpty())
            message = description + " is a required field";
        else if (text.size() > size)
            message = description + " must be" + (size >= 0 ? " " : "") + QString::number(size) +
                      " characters or less";
        break;
    }
    case ControlKind::ComboBox:
    case ControlKind::ListBox:
        if (required && control.listIndex() < 0)
            message = "Please select " + article + description;
        break;
    case ControlKind::CheckBox:
    case ControlKind::OptionButton:
        break;
    // A kind with no check shows a message but returns false, so validation goes on with the next
    // control.
    default:
        gstrMessage = "Unable to Validate Data for " + control.name();
        gintAnswer = msgService().msgBox(gstrMessage, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
        return false;
    }
    if (message.isEmpty())
        return false;
    services().feedback->beep();
    gstrMessage = message;
    gintAnswer = msgService().msgBox(message, Mb::OKOnly | Mb::Exclamation, gstrMsgTitle);
    control.setFocus();
    return true;
}

bool ValidFields(FormSurface& frm, int tab)
{
    if (tab < 0 || tab >= kRecordModeTabs)
        ReportUnexpectedError("ValidFields", AppError(9, "Subscript out of range"));
    try {
        if (!gdbControl || !gdbControl->isOpen())
            throw AppError(ErrNo::ObjectClosed, "The control database is not open.");
        QSqlQuery q = gdbControl->query("SELECT * FROM FormFieldsDisabled WHERE FormName=? "
                                        "AND (TabNumber=? OR isnull(TabNumber)) ORDER BY FieldSequence;",
                                        {frm.formName(), tab});
        struct Row
        {
            QString fieldName;
            bool tabNull;
            int disableOn;
            int size;
            QString description;
        };
        QList<Row> rows;
        while (q.next()) {
            const QSqlRecord r = q.record();
            const QVariant size = r.value("FieldSize");
            // A row without FieldSize is not validated at all, required or not.
            if (size.isNull())
                continue;
            bool ok = false;
            const qlonglong n = size.toLongLong(&ok);
            if (!ok || n < std::numeric_limits<short>::min() || n > std::numeric_limits<short>::max()) {
                WriteLog("Field rule with an invalid FieldSize skipped: " + frm.formName() + "." +
                         r.value("FieldName").toString() + " (" + size.toString() + ")");
                continue;
            }
            rows.append({r.value("FieldName").toString(), r.value("TabNumber").isNull(),
                         r.value("DisableOn").toInt(), static_cast<int>(n),
                         r.value("Description").toString()});
        }
        // All rows are copied out and the query finished before any control is checked or any
        // message box shown.
        q.finish();

        const int mode = gintRecordMode[tab];
        for (const Row& row : rows) {
            const int d = row.disableOn;
            // Modify requires codes 0, 1 and 8, New codes 0, 2 and 8; in any other mode nothing is
            // required, but lengths are still checked.
            bool required = (mode == RecordMode::Modify && (d == 0 || d == 1 || d == 8)) ||
                            (mode == RecordMode::New && (d == 0 || d == 2 || d == 8));
            // Every control with the row's name is checked, array members included.
            for (FormControl* c : frm.controls()) {
                if (c->name() != row.fieldName)
                    continue;
                const bool visible = c->visible();
                if (!visible)
                    required = false;
                // A control without a read-only state counts as editable here.
                if (row.tabNull && c->readOnly().value_or(false))
                    required = false;
                // The highlight and locked colours set by EnableDisableFormFields mark optional
                // and locked fields, so such controls are not required.
                if (required && visible) {
                    const auto colour = c->backColor();
                    if (colour && (*colour == glngHighlightColor || *colour == glngLockedColor))
                        required = false;
                }
                if (ErrorField(frm, *c, required, row.description, row.size))
                    return false;
            }
        }
        return true;
    } catch (const AppError& e) {
        ReportUnexpectedError("ValidFields", e);
    }
}

void ClearFormFields(FormSurface& frm, int tab)
{
    if (tab < 0 || tab >= kRecordModeTabs)
        ReportUnexpectedError("ClearFormFields", AppError(9, "Subscript out of range"));
    // The tab's mode is Browse while controls are emptied and restored after, so anything reading
    // it during the changes sees Browse.
    const short saved = gintRecordMode[tab];
    gintRecordMode[tab] = RecordMode::Browse;
    for (FormControl* c : frm.controls()) {
        const int row = firstRuleFor(c->name());
        // Only controls whose first rule names this exact tab are cleared; rows with a negative
        // tab are not.
        if (row == 0 || gintTabNumber[row] != tab)
            continue;
        switch (c->kind()) {
        case ControlKind::TextBox:
        case ControlKind::ListBox:
            c->setText(QString());
            break;
        case ControlKind::ComboBox:
            c->setListIndex(-1);
            break;
        case ControlKind::CheckBox:
        case ControlKind::OptionButton:
            c->setChecked(false);
            break;
        default:
            break;
        }
    }
    gintRecordMode[tab] = saved;
}
