#pragma once

#include <QObject>

class QFocusEvent;
class QWidget;

// The got-focus and lost-focus events of a window's fields as the program means them: a move of the focus
// from one control to another. Qt also takes the focus away while a list's drop-down is open, a menu is
// used or another window (a message box) is active; those are no moves and are not reported.
class FocusWatcher : public QObject
{
    Q_OBJECT

public:
    explicit FocusWatcher(QObject* parent = nullptr);
    void watch(QWidget* control);
    static bool isFieldFocusMove(const QFocusEvent* event);

signals:
    void gotFocus(QWidget* control);
    void lostFocus(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
