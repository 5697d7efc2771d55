#pragma once

#include "framework/ui/RecordWindow.h"
#include "mainwindow/ui/MainMenu.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

// Opens a record window through the main window's menu item, as the user does; null when it did not show.
inline RecordWindow* openFromMain(const QString& window, const QString& menuItem)
{
    MainMenu* main = MainMenu::instance();
    main->show();
    main->findChild<QAction*>(menuItem)->trigger();
    RecordWindow* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window && top->isVisible())
            w = qobject_cast<RecordWindow*>(top);
    if (!w || !QTest::qWaitForWindowExposed(w))
        return nullptr;
    QApplication::setActiveWindow(w);
    return w;
}
