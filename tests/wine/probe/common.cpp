// What every verb of the probe may use: UTF-8 output, numbers from arguments,
// and finding shown windows.
#include "probe.h"

#include <cstdio>
#include <cstdlib>

namespace probe {

std::string to_utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

void print(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print(const std::wstring &line) { print(to_utf8(line)); }

DWORD to_ms(const std::wstring &arg) { return static_cast<DWORD>(std::wcstoul(arg.c_str(), nullptr, 10)); }

long to_long(const std::wstring &arg) { return std::wcstol(arg.c_str(), nullptr, 10); }

std::wstring class_of(HWND window)
{
    wchar_t name[256] = {};
    if (!window || !::GetClassNameW(window, name, 256))
        return std::wstring();
    return name;
}

std::wstring title_of(HWND window)
{
    const int n = ::GetWindowTextLengthW(window);
    std::wstring title(static_cast<size_t>(n) + 1, L'\0');
    title.resize(static_cast<size_t>(::GetWindowTextW(window, &title[0], n + 1)));
    return title;
}

bool read_window_text(HWND window, std::wstring *text)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return false;
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        return false;
    *text = std::wstring(buffer.data(), copied);
    return true;
}

std::wstring text_of(HWND window)
{
    std::wstring text;
    return read_window_text(window, &text) ? text : std::wstring();
}

void pump_messages(DWORD timeout_ms)
{
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    while (::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}

namespace {
BOOL CALLBACK collect_visible(HWND window, LPARAM param)
{
    if (::IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND> *>(param)->push_back(window);
    return TRUE;
}
}  // namespace

std::vector<HWND> visible_windows()
{
    std::vector<HWND> windows;
    ::EnumWindows(collect_visible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

HWND visible_window(const std::wstring &class_name)
{
    for (HWND window : visible_windows())
        if (class_of(window) == class_name)
            return window;
    return nullptr;
}

}  // namespace probe
