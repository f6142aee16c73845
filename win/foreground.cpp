// The controller's following of the window in front: where a paste goes back to.
#include "app/clipvane.h"

#include "win/win32.h"

#include <QStringList>

namespace {
// Four looks a second where the hook stays silent: cheap, and quicker than a
// user goes from their window to the tray and into the menu.
constexpr int FOREGROUND_POLL_MS = 250;

// A click on the notification area or the taskbar brings the shell's own
// window to the front, on its way to our tray menu: no place to paste into.
bool is_taskbar(win32::Window window)
{
    static const QStringList classes{QStringLiteral("Shell_TrayWnd"), QStringLiteral("Shell_SecondaryTrayWnd"),
                                     QStringLiteral("NotifyIconOverflowWindow")};
    return classes.contains(win32::window_class_name(window));
}
}  // namespace

void Clipvane::follow_foreground()
{
    foreground_hook = win32::hook_foreground_changes([this](win32::Window window) { note_foreground(window); });
    // Wine (8, Debian 12's) sets the hook but never reports a foreground change
    // through it; there, and should the hook fail, the window in front is looked at.
    if (!foreground_hook || win32::runs_under_wine()) {
        connect(&foreground_poll, &QTimer::timeout, this, [this] { note_foreground(win32::foreground_window()); });
        foreground_poll.start(FOREGROUND_POLL_MS);
    }
    note_foreground(win32::foreground_window());
}

void Clipvane::stop_following_foreground()
{
    foreground_poll.stop();
    if (foreground_hook)
        win32::unhook_foreground_changes(foreground_hook);
    foreground_hook = 0;
}

// A window of our own in front (the popup itself when the hotkey comes again or
// repeats while it is open, the tray menu, a message box, a tooltip) is no
// place to paste into either: the window remembered before stays. Nor is the
// one the system activates as the popup hides on its way to the paste (under
// Wine, at times a tooltip window of another program's).
void Clipvane::note_foreground(win32::Window window)
{
    if (!window || window == previous_window || paste_on_its_way)
        return;
    if (win32::window_process_id(window) == win32::current_process_id() || is_taskbar(window))
        return;
    previous_window = window;
}
