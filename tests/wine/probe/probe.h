#pragma once
// clipvane_probe: a small Win32 program the whole-program tests use to act on
// the clipboard, type keys, and watch windows, hotkeys, the mutex and pixels
// from outside the program under test. Each verb is one function of one of the
// files below, listed once in the table of main.cpp, which both dispatches and
// prints the usage (`clipvane_probe help`).
//
// Results go to stdout as UTF-8; the exit status is 0 for yes or success, 1 for
// no or failure and 2 for a usage error. Every wait is a poll of the condition
// with a limit given by the caller, never a fixed sleep.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace probe {

using Args = std::vector<std::wstring>;  // the verb's arguments, already decoded

std::string to_utf8(const std::wstring &text);
void print(const std::string &line);
void print(const std::wstring &line);

DWORD to_ms(const std::wstring &arg);
long to_long(const std::wstring &arg);

constexpr DWORD POLL_MS = 25;

// Polls until done() returns true or timeout_ms has passed; the last result counts.
template <typename F>
bool poll(DWORD timeout_ms, F done)
{
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    for (;;) {
        if (done())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(POLL_MS);
    }
}

// A function of a DLL loaded at run time (OLE, UI Automation): the verbs that
// need one load it, so that every other run of the probe starts without it.
template <typename F>
bool bind_function(HMODULE module, const char *name, F *function)
{
    *function = module ? reinterpret_cast<F>(reinterpret_cast<void *>(::GetProcAddress(module, name))) : nullptr;
    return *function != nullptr;
}

std::wstring class_of(HWND window);
std::wstring title_of(HWND window);
// WM_GETTEXT, which the system carries across processes; false for a hung window.
bool read_window_text(HWND window, std::wstring *text);
// The same, "" for a hung window.
std::wstring text_of(HWND window);
// Dispatches messages for timeout_ms, as a program that stays on the desktop does.
void pump_messages(DWORD timeout_ms);
// Shown top-level windows, topmost first.
std::vector<HWND> visible_windows();
// A shown top-level window of the class: Qt hides its popups rather than destroying them.
HWND visible_window(const std::wstring &class_name);
// Whether the named mutex exists.
bool mutex_there(const std::wstring &name);

// clipboard.cpp
int set_text(const Args &a);
int set_secret(const Args &a);
int get_text(const Args &a);
int set_image(const Args &a);
int wait_image(const Args &a);
int formats(const Args &a);
int register_format(const Args &a);
int set_big_text(const Args &a);
int big_text_digest(const Args &a);
int image_digest(const Args &a);
int gradient_digest(const Args &a);
int hold_clipboard(const Args &a);
int set_unrendered(const Args &a);
int burst(const Args &a);
bool read_text(std::wstring *text);
// A hidden window of its own class with this procedure, to own the clipboard
// and render what it promised; null on failure.
HWND owner_window(WNDPROC procedure, const wchar_t *class_name);
// "text LENGTH DIGEST", "image W H DIGEST" or "nothing": what a paste would get.
std::string clipboard_report();

// offer.cpp
int offer(const Args &a);

// target.cpp
int paste_target(const Args &a);

// windows.cpp
int focus_info(const Args &a);
int wait_foreground(const Args &a);
int list_windows(const Args &a);
int window_rect(const Args &a);
int child_texts(const Args &a);
int wait_window(const Args &a);
int wait_no_window(const Args &a);
int wait_window_text(const Args &a);
int wait_no_window_text(const Args &a);
int accessible(const Args &a);
int answers(const Args &a);
int notepad_text(const Args &a);
int wait_notepad_text(const Args &a);
int notepad_clear(const Args &a);
int wordpad_text(const Args &a);
int wait_wordpad_text(const Args &a);
int mutex_exists(const Args &a);
int wait_mutex(const Args &a);
int wait_no_mutex(const Args &a);
int hold_hotkey(const Args &a);
int try_hotkey(const Args &a);
int wait_hotkey_free(const Args &a);
int wait_taskbar(const Args &a);
int keep_desktop(const Args &a);
int desktop_window(const Args &a);
int messagebox_text(const Args &a);
int messagebox_ok(const Args &a);

// uia.cpp
int uia_tree(const Args &a);

// input.cpp
int keys(const Args &a);
int time_hotkey(const Args &a);

// system.cpp
int processes(const Args &a);
int file_version(const Args &a);
int short_path(const Args &a);
int hold_file(const Args &a);
int load_dll(const Args &a);

// pixels.cpp
// Pixels as 0xRRGGBB, rows from the top.
struct Picture {
    long width = 0;
    long height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(long x, long y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};
// One copy of what the screen shows in that rectangle; false when it cannot be read.
bool grab_screen(long left, long top, long width, long height, Picture *picture);
int tray_icons(const Args &a);
int wait_tray_icons(const Args &a);
int white_runs(const Args &a);
int pixel(const Args &a);
int tofu(const Args &a);

}  // namespace probe
