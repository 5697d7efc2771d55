#pragma once

#include <QPointer>
#include <QWidget>

// Holds a window's painting while a record is put on it: its fields, lists and toolbar change without
// being drawn, and the window paints once when the outermost hold ends. Pending events still run
// meanwhile. Boxes shown during a hold appear over the window as it was last drawn.
class DisplayHold
{
public:
    explicit DisplayHold(QWidget* window);
    ~DisplayHold();
    DisplayHold(const DisplayHold&) = delete;
    DisplayHold& operator=(const DisplayHold&) = delete;

private:
    QPointer<QWidget> m_window;
};
