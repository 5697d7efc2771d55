#pragma once

#include <QSize>

class QWidget;

// The "fixed single" border of a window: a title bar with the system menu and the close box, no minimise
// or maximise box, and a size the user cannot change. Window managers that read the window's hints then
// offer neither minimise, maximise nor resize.
namespace FixedBorder {

// Applies it to a top-level window (a dialog stays a dialog) and fixes its size: the given one, else the
// window's present size. Call it once the window has its final size.
void apply(QWidget* window, QSize size = {});

} // namespace FixedBorder
