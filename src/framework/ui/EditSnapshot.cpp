/*
 * Records the values of a window's input controls as (control, value) pairs and compares or
 * restores them. The constructor reads each control through valueOf, keeping only kinds it
 * understands and warning about input controls it cannot read. fingerprint, unchanged, bothChanged
 * and reapply all work from these pairs, matched by control pointer, so snapshots compare only
 * when taken over the same controls. Lists are held as [item data, text] and checkable buttons as
 * booleans, and setValue writes those same shapes back. changedMessage turns the fields both sides
 * changed into the text of the refused-save box.
 */
#include "framework/ui/EditSnapshot.h"

#include "framework/modFieldRules.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDataStream>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

namespace {
// A control the user can put a value in, as far as its kind tells: not a command button, a list of rows
// or a frame.
bool takesInput(const QWidget* w)
{
    // A control that cannot take focus, a view of rows, a tab widget or a group frame never counts
    // as input.
    if (w->focusPolicy() == Qt::NoFocus || qobject_cast<const QAbstractItemView*>(w) ||
        qobject_cast<const QTabWidget*>(w) || qobject_cast<const QGroupBox*>(w))
        return false;
    const auto* b = qobject_cast<const QAbstractButton*>(w);
    // A button counts only when it is checkable; any other focusable widget counts, so an unread
    // kind draws the warning.
    return !b || b->isCheckable();
}
} // namespace

EditSnapshot::EditSnapshot(const QList<QWidget*>& controls)
{
    for (QWidget* w : controls) {
        const QVariant v = valueOf(w);
        if (v.isValid())
            m_values.append({w, v});
        else if (takesInput(w))
            qWarning("An edit's snapshot does not read %s (%s): its changes go unseen",
                     qPrintable(w->objectName()), w->metaObject()->className());
    }
}

QByteArray EditSnapshot::fingerprint() const
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Only names and values are streamed, not pointers, so two snapshots of the same controls with
    // equal values give equal bytes; a destroyed control writes an empty name.
    for (const auto& [widget, value] : m_values)
        stream << (widget ? widget->objectName() : QString()) << value;
    return out;
}

QVariant EditSnapshot::valueOf(const QWidget* w)
{
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<const QTextEdit*>(w))
        return e->toPlainText();
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        // A list is known by the item data of its entry (the text for a list without data); a typed text
        // counts as typed.
        if (c->isEditable())
            return QVariantList{QVariant(), c->currentText()};
        if (c->currentIndex() < 0)
            return QVariantList{QVariant(), QString()};
        return QVariantList{c->currentData(), c->currentText()};
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && b->isCheckable())
        return b->isChecked();
    return {};
}

void EditSnapshot::setValue(QWidget* w, const QVariant& value)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(value.toString());
    } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
        e->setPlainText(value.toString());
    } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
        e->setPlainText(value.toString());
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        const QVariantList entry = value.toList();
        const QVariant data = entry.value(0);
        const QString text = entry.value(1).toString();
        if (c->isEditable()) {
            c->setCurrentText(text);
            return;
        }
        // A stored data value is matched by findData, otherwise a non-empty text by findText.
        int i = -1;
        if (data.isValid())
            i = c->findData(data);
        else if (!text.isEmpty())
            i = c->findText(text);
        // An entry no longer offered gives -1 and leaves the list unchanged. Index -1 is set only
        // when the stored entry was "nothing chosen" (invalid data and empty text).
        if (i >= 0 || (!data.isValid() && text.isEmpty()))
            c->setCurrentIndex(i);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setChecked(value.toBool());
    }
}

void EditSnapshot::reapply(const EditSnapshot& start, const EditSnapshot& edited)
{
    for (const auto& [widget, value] : edited.m_values) {
        if (!widget)
            continue;
        // A control missing from start counts as changed.
        bool changed = true;
        for (const auto& [w, before] : start.m_values) {
            if (w == widget) {
                changed = before != value;
                break;
            }
        }
        // Only controls whose shown value differs from the edited one are written.
        if (changed && valueOf(widget) != value)
            setValue(widget, value);
    }
}

QVariant EditSnapshot::valueFor(const QWidget* w, bool* found) const
{
    for (const auto& [widget, value] : m_values) {
        if (widget == w) {
            *found = true;
            return value;
        }
    }
    *found = false;
    return {};
}

bool EditSnapshot::unchanged(const EditSnapshot& start, const EditSnapshot& now, const QWidget* control)
{
    bool before = false, after = false;
    const QVariant a = start.valueFor(control, &before);
    const QVariant b = now.valueFor(control, &after);
    // A control missing from either snapshot is never reported as unchanged.
    return before && after && a == b;
}

QString EditSnapshot::shownText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("checked") : QStringLiteral("not checked");
    const QString text =
        value.typeId() == QMetaType::QVariantList ? value.toList().value(1).toString() : value.toString();
    return text.trimmed().isEmpty() ? QStringLiteral("(empty)") : text;
}

QList<EditSnapshot::Conflict> EditSnapshot::bothChanged(const EditSnapshot& start, const EditSnapshot& edited,
                                                        const EditSnapshot& stored)
{
    QList<Conflict> out;
    for (const auto& [widget, mine] : edited.m_values) {
        if (!widget)
            continue;
        bool known = false;
        const QVariant before = start.valueFor(widget, &known);
        bool shown = false;
        const QVariant theirs = stored.valueFor(widget, &shown);
        // A control not found in start or stored is skipped, so it never appears as a conflict.
        if (!known || !shown)
            continue;
        // With start "A": mine "B" and theirs "C" is a conflict; theirs "B" is not, since both
        // agree; theirs "A" is not, since only the user changed it.
        if (mine != before && theirs != before && mine != theirs)
            out.append({widget, shownText(theirs)});
    }
    return out;
}

QString EditSnapshot::changedMessage(bool changesKept, const QList<QPair<QString, QString>>& bothChanged)
{
    QString message = QString("This Data has changed since you first found it.\r") +
                      (changesKept ? "What is stored now is shown with your changes: check them, then save "
                                     "again or cancel."
                                   : "Any changes made will be lost");
    // The field list is added only when the changes are kept and at least one field conflicts.
    if (!changesKept || bothChanged.isEmpty())
        return message;
    message += "\r\rYou and the other user both changed these fields. Your entries are on the screen; "
               "saving again replaces what the other user stored:";
    // A very long text shows its start and its end (where an addition usually is).
    constexpr qsizetype kHead = 200;
    constexpr qsizetype kTail = 800;
    for (const auto& [name, value] : bothChanged) {
        // Texts up to 1010 characters are shown whole. A 1500-character text shows characters
        // 1–200, " … ", then 701–1500.
        const QString shown = value.size() > kHead + kTail + 10
                                  ? value.left(kHead) + QStringLiteral(" … ") + value.right(kTail)
                                  : value;
        message += "\r" + name + ": " + shown;
    }
    return message;
}

QString EditSnapshot::changedMessage(const QString& formName, const QList<Conflict>& bothChanged)
{
    QList<QPair<QString, QString>> named;
    for (const Conflict& c : bothChanged)
        if (c.control)
            named.append({FieldDescription(formName, c.control->objectName()), c.stored});
    return changedMessage(true, named);
}
