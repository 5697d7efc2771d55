#pragma once

#include "common/InputHold.h"
#include "framework/ui/SearchScreen.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

// The search dialog is modal: acts on it once it is on screen, as a user would.
inline void whenSearchShows(QObject* owner, std::function<void(SearchScreen*)> act)
{
    auto* timer = new QTimer(owner);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, owner, [timer, act] {
        // The dialog on screen, not the instance pointer (an earlier showing may still await deletion),
        // and acted on once it is up and has the focus.
        auto* s = qobject_cast<SearchScreen*>(QApplication::activeModalWidget());
        QWidget* focus = QApplication::focusWidget();
        // A user's keys typed during the dialog's status pause wait for it; the script waits as well.
        if (!s || !s->isVisible() || !focus || !s->isAncestorOf(focus) || inputIsHeld())
            return;
        timer->stop();
        timer->deleteLater();
        act(s);
        if (s->isVisible())
            s->cancelButton()->click(); // never leave the test waiting on the dialog
    });
    timer->start();
}

// Types the text and presses the option; an option below 0 cancels instead.
inline void searchFor(QObject* owner, const QString& text, int option)
{
    whenSearchShows(owner, [text, option](SearchScreen* s) {
        QTest::keyClicks(QApplication::focusWidget(), text);
        (option < 0 ? s->cancelButton() : s->optionButton(option))->click();
    });
}
