#pragma once

#include <QByteArray>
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
    // Whether a snapshot holds the control's value: a field of a kind it does not read would make a
    // changed edit look unchanged (a snapshot warns of one it meets).
    static bool reads(const QWidget* control) { return valueOf(control).isValid(); }
    // The values alone, in control order: equal for two snapshots of the same edit.
    QByteArray fingerprint() const;

    // Puts into the controls every value that differs between `start` and `edited`, in control order. A
    // list entry that is no longer offered is left as the control shows it.
    static void reapply(const EditSnapshot& start, const EditSnapshot& edited);

    // True when the control is in both snapshots with the same value: the user left it as it was.
    static bool unchanged(const EditSnapshot& start, const EditSnapshot& now, const QWidget* control);

    // A field the user and another copy both changed, to different values: its control and what the other
    // copy stored, as the control shows it.
    struct Conflict
    {
        QPointer<QWidget> control;
        QString stored;
    };
    // The fields changed from `start` both in `edited` (the user's) and in `stored` (the row as stored
    // now, shown), where the two differ; in control order.
    static QList<Conflict> bothChanged(const EditSnapshot& start, const EditSnapshot& edited,
                                       const EditSnapshot& stored);

    // The message of a save refused because another copy changed the row: with the row still stored the
    // user's changes are kept on the screen; with the row gone they cannot be. Each field both changed is
    // named (its name, what the other copy stored), so nothing is overwritten unseen.
    static QString changedMessage(bool changesKept, const QList<QPair<QString, QString>>& bothChanged = {});
    // The same for a row still stored, with the fields named as the window's rules name them.
    static QString changedMessage(const QString& formName, const QList<Conflict>& bothChanged);

private:
    QVariant valueFor(const QWidget* w, bool* found) const;
    static QString shownText(const QVariant& value);
    static QVariant valueOf(const QWidget* w);
    static void setValue(QWidget* w, const QVariant& value);

    QList<QPair<QPointer<QWidget>, QVariant>> m_values;
};
