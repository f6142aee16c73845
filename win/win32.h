#pragma once
// The Win32 calls the program makes, one function each. win32_windows.cpp makes
// the real calls; off Windows, standin/standin.cpp records them instead.
#include <QString>
#include <cstdint>

namespace win32 {

// HWND and HANDLE travel through the program as opaque values; 0 is "none".
using Window = std::uintptr_t;
using Handle = std::uintptr_t;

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

Handle create_mutex(const QString &name);  // CreateMutexW(no attributes, not owned)
unsigned long last_error();                // GetLastError
void close_handle(Handle handle);

bool register_hotkey(int id, unsigned modifiers, unsigned key);  // no window
void unregister_hotkey(int id);
// True when a native message Qt handed over is WM_HOTKEY for this id.
bool is_hotkey_message(const void *message, int id);

Window foreground_window();
void set_foreground_window(Window window);
void keybd_event(unsigned char key, unsigned long flags);
bool key_is_down(unsigned char key);  // GetAsyncKeyState, physical state

QString module_file_name();  // GetModuleFileNameW of the running executable

}  // namespace win32
