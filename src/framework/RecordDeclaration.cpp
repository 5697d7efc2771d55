/*
 * Helpers shared by the record-window skeleton. They map toolbar keys to commands and decide when
 * a field change marks the record. They also sort a refused save's error, word the duplicate-key
 * notice and move values between a Recordset row and the window's declared controls, matched by
 * column and control name.
 */
#include "framework/RecordDeclaration.h"

#include "common/CommonUtilities.h"
#include "common/DateText.h"
#include "data/Recordset.h"
#include "framework/SetToolBar.h"

namespace RecordSkeleton {

Command commandOfKey(const QString& key, bool searches)
{
    static const std::pair<const char*, Command> keys[] = {
        {"new", Command::New},         {"modify", Command::Modify},     {"save", Command::Save},
        {"cancel", Command::Cancel},   {"delete", Command::Delete},     {"movefirst", Command::First},
        {"moveprior", Command::Prior}, {"movenext", Command::Next},     {"movelast", Command::Last},
        {"print", Command::Print},     {"return", Command::Return},     {"help", Command::Help},
        {"search", Command::Search},   {"findnext", Command::FindNext},
    };
    // A linear scan over fourteen keys with a case-sensitive compare, so "Save" gives None.
    for (const auto& [name, command] : keys) {
        if (key != QLatin1String(name))
            continue;
        // Without searches, "search" and "findnext" give None, just like an unknown key.
        if (!searches && (command == Command::Search || command == Command::FindNext))
            return Command::None;
        return command;
    }
    return Command::None;
}

bool marksChange(int recordMode, bool windowVisible)
{
    return windowVisible && recordMode != RecordMode::Browse && recordMode != RecordMode::NoRecords;
}

Refusal refusalOf(const AppError& e)
{
    switch (e.number) {
    case ErrNo::RecordLocked:
    case ErrNo::RecordLockedAlt:
        return Refusal::Locked;
    case ErrNo::ChangedByAnotherUser:
        return Refusal::Changed;
    case ErrNo::RecordDeleted:
    case ErrNo::NoCurrentRecord:
        return Refusal::Deleted;
    case ErrNo::DuplicateKey:
        return Refusal::DuplicateKey;
    // The window's own refusal number is its own case. Any number not listed falls to the default,
    // where database conditions give Condition and anything else gives Unexpected.
    case kSaveRefused:
        return Refusal::Notice;
    case ErrNo::ConnectionLost:
    case ErrNo::CannotOpenDatabase:
        return Refusal::Unreachable;
    default:
        return ErrNo::isDatabaseCondition(e.number) ? Refusal::Condition : Refusal::Unexpected;
    }
}

QString duplicateKeyMessage(const QString& keyDescription, const QString& key)
{
    return keyDescription + " " + key + " is already used by another record.\nPlease enter another " +
           keyDescription + ".";
}

void showFields(FormSurface& frm, const Recordset& rs, const QList<RecordField>& fields)
{
    const QList<FormControl*> controls = frm.controls();
    for (const RecordField& f : fields) {
        const QVariant v = rs.value(f.column);
        // Every control bearing the field's name gets the value, so all members of a control array
        // are filled alike.
        for (FormControl* c : controls) {
            if (c->name() != f.control)
                continue;
            switch (f.show) {
            case RecordField::Show::Text:
                // An invalid or Null value shows as empty text rather than as a converted string.
                c->setText(v.isValid() && !v.isNull() ? v.toString() : QString());
                break;
            case RecordField::Show::Date: {
                const QDateTime when =
                    v.typeId() == QMetaType::QDateTime ? v.toDateTime() : DateText::parse(v.toString());
                c->setText(when.isValid() ? DateText::toDisplay(when) : QString());
                break;
            }
            case RecordField::Show::Check:
                // Any non-zero number checks the box, for example the -1 that writeFields stores.
                c->setChecked(v.isValid() && !v.isNull() && v.toLongLong() != 0);
                break;
            }
        }
    }
}

void writeFields(FormSurface& frm, Recordset& rs, const QList<RecordField>& fields, const QDateTime& now)
{
    const QList<FormControl*> controls = frm.controls();
    // The first control with the name wins; for a control array that is its first member in
    // control order.
    auto control = [&](const QString& name) -> FormControl* {
        for (FormControl* c : controls)
            if (c->name() == name)
                return c;
        return nullptr;
    };
    for (const RecordField& f : fields) {
        FormControl* c = control(f.control);
        switch (f.write) {
        case RecordField::Write::None:
            break;
        case RecordField::Write::Trimmed:
            // A declared control that is absent skips the column and leaves the row's value as it
            // was.
            if (c)
                rs.setValue(f.column, TrimBlanks(c->text()));
            break;
        case RecordField::Write::AsTyped:
            if (c)
                rs.setValue(f.column, c->text());
            break;
        case RecordField::Write::Checked:
            if (c)
                rs.setValue(f.column, c->isChecked() ? -1 : 0);
            break;
        case RecordField::Write::Now:
            // Needs no control: the caller's time is written even when the named control is
            // absent.
            rs.setValue(f.column, now);
            break;
        }
    }
}

} // namespace RecordSkeleton
