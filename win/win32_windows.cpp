#include "win/win32.h"

#include <QDir>

#include <windows.h>

#include <io.h>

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

unsigned long window_process_id(Window window)
{
    DWORD process = 0;
    if (!::GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &process))
        return 0;
    return process;
}

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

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

bool replace_file(const QString &from, const QString &to)
{
    const QString source = QDir::toNativeSeparators(from), target = QDir::toNativeSeparators(to);
    return ::MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                         reinterpret_cast<const wchar_t *>(target.utf16()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != FALSE;
}

bool flush_file_to_disk(int descriptor)
{
    const intptr_t handle = ::_get_osfhandle(descriptor);
    return handle != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

QString long_path_name(const QString &path)
{
    const auto *in = reinterpret_cast<const wchar_t *>(path.utf16());
    std::vector<wchar_t> buffer(MAX_PATH);
    // The answer counts the NUL when the buffer was too small, not when it fitted.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = ::GetLongPathNameW(in, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return QString();
        if (n < buffer.size())
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n));
        buffer.resize(n);
    }
    return QString();
}

QString user_locale_name()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The count includes the terminating NUL; 0 is a failure.
    const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return n > 1 ? QString::fromWCharArray(name, n - 1) : QString();
}

bool clipboard_text_renders()
{
    if (!::OpenClipboard(nullptr))
        return true;
    const bool rendered = ::GetClipboardData(CF_UNICODETEXT) != nullptr;
    ::CloseClipboard();
    return rendered;
}

namespace {
RegStatus status_of(LSTATUS status)
{
    switch (status) {
    case ERROR_SUCCESS: return RegStatus::ok;
    case ERROR_MORE_DATA: return RegStatus::more_data;
    case ERROR_FILE_NOT_FOUND: return RegStatus::not_found;
    default: return RegStatus::failed;
    }
}

HKEY hkey(Key key) { return reinterpret_cast<HKEY>(key); }
}  // namespace

RegStatus reg_open_key_for_reading(const wchar_t *path, Key *key)
{
    HKEY opened = nullptr;
    const RegStatus status = status_of(::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &opened));
    if (status == RegStatus::ok)
        *key = reinterpret_cast<Key>(opened);
    return status;
}

RegStatus reg_create_key_for_setting(const wchar_t *path, Key *key)
{
    HKEY opened = nullptr;
    const RegStatus status = status_of(::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                         KEY_SET_VALUE, nullptr, &opened, nullptr));
    if (status == RegStatus::ok)
        *key = reinterpret_cast<Key>(opened);
    return status;
}

RegStatus reg_query_value(Key key, const wchar_t *name, unsigned long *type, char *data, unsigned long *size)
{
    DWORD value_type = 0;
    DWORD value_size = *size;
    const RegStatus status = status_of(
        ::RegQueryValueExW(hkey(key), name, nullptr, &value_type, reinterpret_cast<BYTE *>(data), &value_size));
    *type = value_type;
    *size = value_size;
    return status;
}

RegStatus reg_set_string(Key key, const wchar_t *name, const char16_t *data, unsigned long byte_size)
{
    return status_of(::RegSetValueExW(hkey(key), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data), byte_size));
}

RegStatus reg_delete_value(Key key, const wchar_t *name) { return status_of(::RegDeleteValueW(hkey(key), name)); }

RegStatus reg_close_key(Key key) { return status_of(::RegCloseKey(hkey(key))); }

// The machine's memory.

unsigned long long physical_memory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace win32
