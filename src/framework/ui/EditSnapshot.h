#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QVariant>
#include <QWidget>

// The values of a window's edit controls at one moment: text boxes, lists and check or option buttons.
// Taken when an edit starts and again when a save is refused, it tells which fields the user changed, so
// that those can be put back over a fresh display of the stored row.
class EditSnapshot
{
public:
    EditSnapshot() = default;
    explicit EditSnapshot(const QList<QWidget*>& controls);

    bool isEmpty() const { return m_values.isEmpty(); }

    // Puts into the controls every value that differs between `start` and `edited`, in control order. A
    // list entry that is no longer offered is left as the control shows it.
    static void reapply(const EditSnapshot& start, const EditSnapshot& edited);

    // The message of a save refused because another copy changed the row: with the row still stored the
    // user's changes are kept on the screen; with the row gone they cannot be.
    static QString changedMessage(bool changesKept);

private:
    static QVariant valueOf(const QWidget* w);
    static void setValue(QWidget* w, const QVariant& value);

    QList<QPair<QPointer<QWidget>, QVariant>> m_values;
};
