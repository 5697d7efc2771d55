#pragma once

#include <functional>

class QWidget;

// Windows of higher areas that lower windows reach (the main window, the about box). The main window
// installs them at start; without a hook nothing is shown.
namespace WindowHooks {

struct Hooks
{
    // The main window, created and loaded by the first call.
    std::function<QWidget*()> mainWindow;
    // True once the main window exists.
    std::function<bool()> mainWindowLoaded;
    // Shows the about box modally.
    std::function<void()> showAbout;
};
Hooks& hooks();

// The main window, created when needed; null without the hook.
QWidget* mainWindow();
// The main window only when it exists already; null otherwise.
QWidget* loadedMainWindow();
void showAbout();

void reset();
} // namespace WindowHooks
