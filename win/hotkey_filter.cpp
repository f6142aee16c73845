#include "win/hotkey_filter.h"

#include "win/win32.h"

#include <utility>

HotkeyFilter::HotkeyFilter(std::function<void()> on_hotkey) : callback(std::move(on_hotkey)) {}

bool HotkeyFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result)
{
    if (eventType != "windows_generic_MSG" || !message || !win32::is_hotkey_message(message, HOTKEY_ID))
        return false;
    callback();
    if (result)
        *result = 0;
    return true;
}
