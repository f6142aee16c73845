// The controller's hotkey and paste-back: show the popup, put the entry on the clipboard, Ctrl+V.
#include "app/clipvane.h"

#include "popup/clipboard_popup.h"
#include "win/clipboard_owner.h"
#include "win/win32.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QMenu>
#include <QTimer>

namespace {
constexpr int PASTE_STEP_MS = 80;
// While Shift, Alt or Win is still held, synthetic Ctrl+V would arrive as another
// shortcut (Ctrl+Shift+V is our own hotkey, Ctrl+Alt+V another program's): the
// keys wait for the release. A hand that stays down longer than a slow
// Ctrl+Shift+V takes gets nothing pasted rather than the wrong shortcut; the
// entry stays on the clipboard for the user's own Ctrl+V.
constexpr int MODIFIER_POLL_MS = 20;
constexpr int MODIFIER_WAIT_MAX_MS = 10000;

bool extra_modifier_down()
{
    for (unsigned char key : {win32::VK_SHIFT, win32::VK_MENU, win32::VK_LWIN, win32::VK_RWIN})
        if (win32::key_is_down(key))
            return true;
    return false;
}
}  // namespace

// The window in front is taken as the foreground hook would have, in case its
// report is still on its way; it is looked at before an open tray menu closes,
// so that where the system puts the front after the menu does not count. The
// menu holds the mouse and takes the keys: the popup would come up behind it,
// deaf to the digits.
void Clipvane::hotkey_pressed()
{
    note_foreground(win32::foreground_window());
    if (tray_menu && tray_menu->isVisible())
        tray_menu->hide();
    popup->show_near_cursor();
}

void Clipvane::paste_text(const QString &text)
{
    if (text.isEmpty())
        return;
    paste_on_its_way = true;
    popup->hide();
    ignore_next_clipboard_change = true;
    clipboard->setText(text);
    paste_if_written();
}

void Clipvane::paste_image(int index)
{
    if (index < 0 || index >= image_history.size())
        return;
    const QImage copy = image_history[index].copy();
    paste_on_its_way = true;
    popup->hide();
    ignore_next_clipboard_change = true;
    clipboard->setImage(copy);
    paste_if_written();
}

// Another program can hold the clipboard open (sync tools, remote desktops do):
// then the write fails after Qt's own retries, no notification of it will come,
// and a Ctrl+V would paste whatever the clipboard held before. So nothing is
// pasted, and the user's next copy is not taken for our echo; but the user's
// window still comes back, or the keyboard would be left with whatever the
// system puts in front once the popup has gone.
void Clipvane::paste_if_written()
{
    if (owns_clipboard()) {
        QTimer::singleShot(PASTE_STEP_MS, this, &Clipvane::restore_and_paste);
        return;
    }
    ignore_next_clipboard_change = false;
    QTimer::singleShot(PASTE_STEP_MS, this, &Clipvane::restore_previous_window);
}

void Clipvane::restore_previous_window()
{
    paste_on_its_way = false;
    if (previous_window)
        win32::set_foreground_window(previous_window);
}

void Clipvane::restore_and_paste()
{
    restore_previous_window();
    QTimer::singleShot(PASTE_STEP_MS, this, &Clipvane::send_ctrl_v);
}

void Clipvane::send_ctrl_v()
{
    if (extra_modifier_down()) {
        const QDeadlineTimer give_up(MODIFIER_WAIT_MAX_MS);
        const win32::Window window = win32::foreground_window();
        QTimer::singleShot(MODIFIER_POLL_MS, this,
                           [this, give_up, window] { wait_for_modifiers_then_send(give_up, window); });
        return;
    }
    send_paste_keys();
}

// The cap is kept by the clock, not by counting polls, which a busy event loop
// would stretch. The keys are for the window that was in front when they were
// due: one that came in front meanwhile (Alt+Tab, the popup opened again) does
// not get them.
void Clipvane::wait_for_modifiers_then_send(QDeadlineTimer give_up, win32::Window window)
{
    if (extra_modifier_down()) {
        if (!give_up.hasExpired())
            QTimer::singleShot(MODIFIER_POLL_MS, this,
                               [this, give_up, window] { wait_for_modifiers_then_send(give_up, window); });
        return;
    }
    if (win32::foreground_window() == window)
        send_paste_keys();
}

void Clipvane::send_paste_keys()
{
    // A Ctrl the user holds (already on the next Ctrl+Shift+V, or never let go)
    // is theirs: a Ctrl-up of ours would tell Windows it is up while it is still
    // held, and their next V would be typed as a V. It is pressed once more, as
    // a held key repeats, in the same block as the V: the window that takes the
    // V need not have had the user's own Ctrl yet (under Wine, V alone arrived
    // now and then as a bare "v" while Ctrl was reported down).
    if (win32::key_is_down(win32::VK_CONTROL)) {
        win32::send_keys({{win32::VK_CONTROL, 0}, {win32::VK_V, 0}, {win32::VK_V, win32::KEYEVENTF_KEYUP}});
        return;
    }
    win32::send_keys({{win32::VK_CONTROL, 0},
                      {win32::VK_V, 0},
                      {win32::VK_V, win32::KEYEVENTF_KEYUP},
                      {win32::VK_CONTROL, win32::KEYEVENTF_KEYUP}});
}
