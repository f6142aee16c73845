// The probe's keys: synthesised input, which goes to Wine's foreground window
// as keys do on Windows.
#include "probe.h"

#include <cwctype>

namespace probe {
namespace {

// Key names as xdotool spells them: Up, Down, Return, Escape, Tab, a digit or a
// letter, optionally after ctrl+, shift+ and alt+.
bool virtual_key(const std::wstring &name, std::vector<WORD> *keys)
{
    static const struct {
        const wchar_t *name;
        WORD key;
    } named[] = {{L"ctrl", VK_CONTROL}, {L"shift", VK_SHIFT}, {L"alt", VK_MENU},   {L"Up", VK_UP},
                 {L"Down", VK_DOWN},    {L"Return", VK_RETURN}, {L"Escape", VK_ESCAPE}, {L"Tab", VK_TAB}};
    size_t start = 0;
    for (;;) {
        const size_t plus = name.find(L'+', start);
        const std::wstring part = name.substr(start, plus == std::wstring::npos ? plus : plus - start);
        WORD key = 0;
        for (const auto &entry : named)
            if (part == entry.name)
                key = entry.key;
        if (!key && part.size() == 1 && std::iswalnum(part[0]))
            key = static_cast<WORD>(std::towupper(part[0]));
        if (!key)
            return false;
        keys->push_back(key);
        if (plus == std::wstring::npos)
            return true;
        start = plus + 1;
    }
}

}  // namespace

// WORKAROUND: typed X keys (xdotool key) go to the X window with the keyboard
// focus, which under Wine does not always follow its foreground window (the
// tray menu often, the popup now and then under load); synthesised input
// always reaches the foreground window.
int keys(const Args &a)
{
    for (const std::wstring &name : a) {
        std::vector<WORD> keys;
        if (!virtual_key(name, &keys)) {
            print(L"unknown key " + name);
            return 2;
        }
        for (WORD key : keys)
            ::keybd_event(static_cast<BYTE>(key), 0, 0, 0);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            ::keybd_event(static_cast<BYTE>(*key), 0, KEYEVENTF_KEYUP, 0);
    }
    return 0;
}

// Ctrl+Shift+V, then the milliseconds until a window of CLASS is in front and
// until it shows white (its buttons): how long the program takes to open its
// popup, without the probe's own start-up.
int time_hotkey(const Args &a)
{
    const ULONGLONG start = ::GetTickCount64();
    if (keys({L"ctrl+shift+v"}) != 0)
        return 1;
    if (!poll(to_ms(a[1]), [&] { return class_of(::GetForegroundWindow()) == a[0]; })) {
        print(L"foreground: " + class_of(::GetForegroundWindow()));
        return 1;
    }
    const ULONGLONG in_front = ::GetTickCount64() - start;
    // Painted: Qt draws the white buttons a moment after the window comes forward.
    HWND window = ::GetForegroundWindow();
    const bool painted = poll(to_ms(a[1]), [&] {
        RECT r;
        if (!::GetWindowRect(window, &r))
            return false;
        HDC screen = ::GetDC(nullptr);
        bool white = false;
        for (LONG y = r.top + 5; y < r.bottom && !white; y += 7)
            for (LONG x = r.left + 5; x < r.right && !white; x += 7)
                white = (::GetPixel(screen, x, y) & 0xFFFFFF) == 0xFFFFFF;
        ::ReleaseDC(nullptr, screen);
        return white;
    });
    print(std::to_string(in_front) + " " + (painted ? std::to_string(::GetTickCount64() - start) : "-"));
    return 0;
}

}  // namespace probe
