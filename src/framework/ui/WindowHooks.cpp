/*
 * Keeps one process-wide Hooks set that is filled through hooks(). Each call runs its hook only
 * when one is installed, and reset() clears them all.
 */
#include "framework/ui/WindowHooks.h"

#include "common/ModuleRegistry.h"

namespace {
WindowHooks::Hooks s_hooks;
}

WindowHooks::Hooks& WindowHooks::hooks()
{
    return s_hooks;
}

QWidget* WindowHooks::mainWindow()
{
    return s_hooks.mainWindow ? s_hooks.mainWindow() : nullptr;
}

QWidget* WindowHooks::loadedMainWindow()
{
    // The loaded check comes first, so this never calls the hook that would create the main
    // window.
    if (!s_hooks.mainWindowLoaded || !s_hooks.mainWindowLoaded())
        return nullptr;
    return mainWindow();
}

void WindowHooks::showAbout()
{
    if (s_hooks.showAbout)
        s_hooks.showAbout();
}

void WindowHooks::reset()
{
    s_hooks = {};
}

MARVOLAN_REGISTER_RESET(WindowHooks::reset)
