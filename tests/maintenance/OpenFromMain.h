#pragma once

#include "framework/ui/RecordWindow.h"
#include "mainwindow/ui/MainMenu.h"
#include "support/RecordWindowDriver.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

// Opens a record window through the main window's menu item, as the user does; null when it did not show.
inline RecordWindow* openFromMain(const QString& window, const QString& menuItem)
{
    MainMenu* main = MainMenu::instance();
    main->show();
    main->findChild<QAction*>(menuItem)->trigger();
    return RecordWindowDriver::shown(window);
}
