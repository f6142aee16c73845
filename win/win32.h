#pragma once
// Every Win32 call the program makes, one thin function each. win32_windows.cpp
// makes the real calls and is the only product file that includes <windows.h>;
// off Windows, standin/standin.cpp answers and records them instead. Each
// function carries no rule of ours: what its answer means is decided by the caller.
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace win32 {

// HWND, HANDLE and HKEY travel through the program as opaque values; 0 is "none".
using Window = std::uintptr_t;
using Handle = std::uintptr_t;
using Key = std::uintptr_t;

inline constexpr unsigned WM_HOTKEY = 0x0312;
inline constexpr unsigned MOD_CONTROL = 2;
inline constexpr unsigned MOD_SHIFT = 4;
inline constexpr unsigned char VK_V = 0x56;
inline constexpr unsigned char VK_CONTROL = 0x11;
inline constexpr unsigned char VK_SHIFT = 0x10;
inline constexpr unsigned char VK_MENU = 0x12;
inline constexpr unsigned char VK_LWIN = 0x5B;
inline constexpr unsigned char VK_RWIN = 0x5C;
inline constexpr unsigned long KEYEVENTF_KEYUP = 2;
inline constexpr unsigned long ERROR_ALREADY_EXISTS = 183;

bool is_windows();

Handle create_mutex(const QString &name);  // CreateMutexW(no attributes, not owned); 0 on failure
unsigned long last_error();                // GetLastError
void close_handle(Handle handle);          // CloseHandle; a failure is ignored

bool register_hotkey(int id, unsigned modifiers, unsigned key);  // RegisterHotKey(no window); false on failure
void unregister_hotkey(int id);                                  // UnregisterHotKey(no window); a failure is ignored
// True when a native message Qt handed over is WM_HOTKEY for this id.
bool is_hotkey_message(const void *message, int id);

Window foreground_window();                          // GetForegroundWindow; 0 when none
void set_foreground_window(Window window);           // SetForegroundWindow; its result is not looked at
// One key pressed or let go, as a KEYBDINPUT with scan code 0 and no extra information.
struct KeyStroke {
    unsigned char key = 0;
    unsigned long flags = 0;  // 0 or KEYEVENTF_KEYUP
    bool operator==(const KeyStroke &) const = default;
};
// SendInput with the strokes in one call, so that the user's own keys cannot come between
// them; how many it inserted is not looked at.
void send_keys(const std::vector<KeyStroke> &strokes);
bool key_is_down(unsigned char key);                 // GetAsyncKeyState, physical state; false when up or unknown
unsigned long window_process_id(Window window);      // GetWindowThreadProcessId's process id; 0 when none
unsigned long current_process_id();                  // GetCurrentProcessId
QString window_class_name(Window window);            // GetClassNameW; empty when none or gone

// Foreground changes: SetWinEventHook(EVENT_SYSTEM_FOREGROUND, out of context),
// so `changed` runs on this thread's message loop with each window that comes
// to the front, another program's or ours. 0 on failure.
using EventHook = std::uintptr_t;
EventHook hook_foreground_changes(std::function<void(Window)> changed);
void unhook_foreground_changes(EventHook hook);  // UnhookWinEvent; a failure is ignored
// Whether this is Wine rather than Windows (its ntdll exports wine_get_version).
bool runs_under_wine();

QString module_file_name();  // GetModuleFileNameW of the running executable; empty on failure
// GetLongPathNameW: the path with each short 8.3 name in it spelt out; empty on
// failure (a path that does not exist, for one).
QString long_path_name(const QString &path);

// MoveFileExW(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH): the file at from takes the
// place of to in one step. Paths in Qt's form; false on failure, with GetLastError in *error.
bool replace_file(const QString &from, const QString &to, unsigned long *error = nullptr);
// FlushFileBuffers on the file behind a C run-time descriptor, as QFile::handle() gives;
// false on failure.
bool flush_file_to_disk(int descriptor);

// GetUserDefaultLocaleName: the user locale (the regional format) as Windows
// names it, such as "ja-JP"; empty on failure.
QString user_locale_name();

// The registry, always under HKEY_CURRENT_USER. Only the answers the callers
// tell apart: every other error code comes back as `failed`.
enum class RegStatus { ok, more_data, not_found, failed };

// RegOpenKeyExW(KEY_READ). *key is set only when the answer is ok.
RegStatus reg_open_key_for_reading(const wchar_t *path, Key *key);
// RegCreateKeyExW(non-volatile, default security, KEY_SET_VALUE): opens the
// key, creating it first if it is missing. *key is set only when ok.
RegStatus reg_create_key_for_setting(const wchar_t *path, Key *key);
// RegQueryValueExW. With data null, asks only for the type and the size in
// bytes (*size). Otherwise *size is the room at data on the way in and the
// value's size on the way out; more_data when it did not fit, not_found when
// there is no such value.
RegStatus reg_query_value(Key key, const wchar_t *name, unsigned long *type, char *data, unsigned long *size);
// RegSetValueExW(REG_SZ) with exactly these bytes: the caller decides whether
// they end with a NUL.
RegStatus reg_set_string(Key key, const wchar_t *name, const char16_t *data, unsigned long byte_size);
// RegDeleteValueW; not_found when there was no such value.
RegStatus reg_delete_value(Key key, const wchar_t *name);
// RegCloseKey.
RegStatus reg_close_key(Key key);

// The pins file's looks at the file system (history/pins_file.cpp): whether pins.json changed
// since the program last read or wrote it, where a link to it leads, and why a save failed.
// Paths in Qt's form.
inline constexpr unsigned long ERROR_FILE_NOT_FOUND = 2;
inline constexpr unsigned long ERROR_PATH_NOT_FOUND = 3;
inline constexpr unsigned long ERROR_ACCESS_DENIED = 5;
inline constexpr unsigned long ERROR_WRITE_PROTECT = 19;
inline constexpr unsigned long ERROR_SHARING_VIOLATION = 32;
inline constexpr unsigned long ERROR_LOCK_VIOLATION = 33;
inline constexpr unsigned long ERROR_HANDLE_DISK_FULL = 39;
inline constexpr unsigned long ERROR_DISK_FULL = 112;
inline constexpr unsigned long FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
inline constexpr unsigned long INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// What GetFileInformationByHandle tells of a file: its size, last write time (a FILETIME) and
// identity (volume serial number and file index), enough to see that it was written or replaced.
struct FileStamp {
    enum class Is { absent, present, unknown };
    Is is = Is::unknown;  // absent: no such file or folder; unknown: it could not be asked
    unsigned long long size = 0;
    unsigned long long last_write = 0;
    unsigned long volume = 0;
    unsigned long long index = 0;
    bool operator==(const FileStamp &) const = default;
};
// CreateFileW with no access rights and full sharing (which a file held open with no sharing
// still allows), following links, then GetFileInformationByHandle.
FileStamp file_stamp(const QString &path);
// GetFinalPathNameByHandleW (normalised, with the drive letter) of what path names once every
// link is followed, without the \\?\ prefix; empty on failure (nothing there, a dead link).
QString final_path_name(const QString &path);
// GetFileAttributesW of the name itself, a link not followed; INVALID_FILE_ATTRIBUTES on failure.
unsigned long file_attributes(const QString &path);
// CreateFileW(GENERIC_READ, or DELETE, full sharing, an existing file), closed at once: 0 when
// it opens, else GetLastError.
unsigned long open_file_error(const QString &path, bool for_delete);
// GetDiskFreeSpaceExW: the bytes this user may still write on the volume of folder; false on failure.
bool disk_free_bytes(const QString &folder, unsigned long long *bytes);

// What another program put on the clipboard, read as the clipboard's data object
// hands it over (OleGetClipboard, as Qt reads it).
inline constexpr unsigned CF_DIB = 8;
inline constexpr unsigned CF_UNICODETEXT = 13;
inline constexpr unsigned CF_DIBV5 = 17;

// Whether the clipboard is Windows' own and is read through the calls below:
// always on Windows. Off it the stand-in says so once a test has given it a
// clipboard; otherwise Qt's offscreen clipboard, the only one there, is read by Qt.
bool clipboard_is_native();
// RegisterClipboardFormatW: the id of a registered format ("PNG"); 0 on failure.
unsigned clipboard_format(const QString &name);
// The formats the clipboard's data object lists (EnumFormatEtc), in its order:
// those a program set come before those Windows makes from them. Empty on failure.
std::vector<unsigned> clipboard_formats();
// GetClipboardOwner: the window that renders the formats it only promised; 0 when none.
Window clipboard_owner();
// SendMessageTimeoutW(WM_NULL, SMTO_ABORTIFHUNG): whether the window answered
// within timeout_ms (at once silent when Windows already takes it for hung), or
// is gone (IsWindow, once it did not answer).
enum class WindowAnswer { answered, silent, gone };
WindowAnswer window_answers(Window window, unsigned timeout_ms);
// One format's data, asked for once as an HGLOBAL or a stream (GetData), which
// may wait for the owner to render it. `look` is called once with the bytes and their
// count (the block's GlobalSize, or the stream's whole length), while they are
// held; a stream longer than stream_limit bytes is not read. False when the
// data cannot be had.
bool clipboard_data(unsigned format, std::size_t stream_limit,
                    const std::function<void(const char *bytes, std::size_t size)> &look);

// The machine's memory.
// GlobalMemoryStatusEx: the machine's physical memory in bytes; 0 when unknown.
unsigned long long physical_memory();

}  // namespace win32
