#pragma once

// Drives a record window offscreen as the user does: opened by a main-window button, commands by their
// toolbar keys. Header only: for the tests that link the windows.

#include "framework/ui/RecordWindow.h"
#include "framework/ui/WidgetForm.h"
#include "support/FakeServices.h"

#include <QAction>
#include <QApplication>
#include <QToolButton>
#include <QtTest>

namespace RecordWindowDriver {

// The shown record window of that name, once it is on screen and active; null when it is not shown.
inline RecordWindow* shown(const QString& window)
{
    RecordWindow* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window && top->isVisible())
            w = qobject_cast<RecordWindow*>(top);
    if (!w || !QTest::qWaitForWindowExposed(w))
        return nullptr;
    QApplication::setActiveWindow(w);
    return w;
}

// Clicks the main window's button and returns the record window of that name it showed (null: none).
inline RecordWindow* openFrom(QWidget* main, const QString& button, const QString& window)
{
    main->show();
    QApplication::setActiveWindow(main);
    QCoreApplication::processEvents(); // the main window's activation is over before the click
    main->findChild<QToolButton*>(button)->click();
    RecordWindow* w = shown(window);
    if (!w)
        qWarning() << "window not shown" << window;
    return w;
}

// Triggers the toolbar button of the key, which must be there and enabled.
inline void press(QWidget* w, const QString& key)
{
    QAction* a = WidgetForm(w).toolbarButton(key);
    QVERIFY2(a, qPrintable(key));
    QVERIFY2(a->isEnabled(), qPrintable(key + " is disabled"));
    a->trigger();
    QCoreApplication::processEvents();
}

// The text of the last message box shown; "" when none was.
inline QString lastMessage(const Fakes& fakes)
{
    return fakes.messages->shown.isEmpty() ? QString() : fakes.messages->shown.last().text;
}

} // namespace RecordWindowDriver
