#include "framework/ui/EditSnapshot.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

EditSnapshot::EditSnapshot(const QList<QWidget*>& controls)
{
    for (QWidget* w : controls) {
        const QVariant v = valueOf(w);
        if (v.isValid())
            m_values.append({w, v});
    }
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
        int i = -1;
        if (data.isValid())
            i = c->findData(data);
        else if (!text.isEmpty())
            i = c->findText(text);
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
        bool changed = true;
        for (const auto& [w, before] : start.m_values) {
            if (w == widget) {
                changed = before != value;
                break;
            }
        }
        if (changed && valueOf(widget) != value)
            setValue(widget, value);
    }
}

QString EditSnapshot::changedMessage(bool changesKept)
{
    return QString("This Data has changed since you first found it.\r") +
           (changesKept
                ? "What is stored now is shown with your changes: check them, then save again or cancel."
                : "Any changes made will be lost");
}
