/*
 * Installs itself as an event filter on each watched control and turns the control's FocusIn and
 * FocusOut events into gotFocus and lostFocus, dropping those caused by window activation, popups
 * or the menu bar, and any that arrive while a popup widget is open.
 */
#include "framework/ui/FocusWatcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>

FocusWatcher::FocusWatcher(QObject* parent) : QObject(parent) {}

void FocusWatcher::watch(QWidget* control)
{
    if (control)
        control->installEventFilter(this);
}

bool FocusWatcher::isFieldFocusMove(const QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
           reason != Qt::MenuBarFocusReason;
}

bool FocusWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        auto* w = qobject_cast<QWidget*>(watched);
        // While a drop-down list is open the list has the focus; that is no move either.
        const bool popupOpen = QApplication::activePopupWidget() != nullptr;
        if (w && !popupOpen && isFieldFocusMove(static_cast<QFocusEvent*>(event))) {
            if (event->type() == QEvent::FocusIn)
                emit gotFocus(w);
            else
                emit lostFocus(w);
        }
    }
    // Never consumes the event: the base filter's result lets the control handle its focus change
    // as usual.
    return QObject::eventFilter(watched, event);
}
