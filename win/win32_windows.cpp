#include "win/win32.h"

#include <windows.h>

#include <vector>

namespace win32 {

bool is_windows() { return true; }

Handle create_mutex(const QString &name)
{
    return reinterpret_cast<Handle>(
        ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t *>(name.utf16())));
}

unsigned long last_error() { return ::GetLastError(); }

void close_handle(Handle handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool register_hotkey(int id, unsigned modifiers, unsigned key)
{
    return ::RegisterHotKey(nullptr, id, modifiers, key) != FALSE;
}

void unregister_hotkey(int id) { ::UnregisterHotKey(nullptr, id); }

bool is_hotkey_message(const void *message, int id)
{
    const MSG *msg = static_cast<const MSG *>(message);
    return msg->message == WM_HOTKEY && msg->wParam == static_cast<WPARAM>(id);
}

Window foreground_window() { return reinterpret_cast<Window>(::GetForegroundWindow()); }

void set_foreground_window(Window window) { ::SetForegroundWindow(reinterpret_cast<HWND>(window)); }

void keybd_event(unsigned char key, unsigned long flags) { ::keybd_event(key, 0, flags, 0); }

bool key_is_down(unsigned char key) { return (::GetAsyncKeyState(key) & 0x8000) != 0; }

QString module_file_name()
{
    // Paths may exceed MAX_PATH; grow until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return QString();
        if (n < buffer.size())
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n));
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace win32
