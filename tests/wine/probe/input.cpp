// The probe's keys: synthesised input, which goes to Wine's foreground window
// as keys do on Windows.
#include "probe.h"

#include <cmath>
#include <cstdint>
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

namespace {

// Milliseconds on the performance counter: GetTickCount64 moves in steps of up
// to 16 ms on Windows.
double now_ms()
{
    LARGE_INTEGER count, frequency;
    ::QueryPerformanceCounter(&count);
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * double(count.QuadPart) / double(frequency.QuadPart);
}

// The pixels the screen shows within rect, as one copy of them hashed (FNV-1a);
// false when they cannot be read.
bool screen_frame(const RECT &rect, std::uint64_t *hash)
{
    Picture picture;
    if (!grab_screen(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, &picture))
        return false;
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint32_t pixel : picture.pixels)
        h = (h ^ pixel) * 1099511628211ull;
    *hash = h;
    return true;
}

}  // namespace

// Ctrl+Shift+V, then the milliseconds until a window of CLASS is in front, and
// until it has its final look: from then on the window's rectangle is copied
// off the screen frame after frame as fast as they come (a millisecond or a few
// apart), and "painted" is when the last change came, once none has come for
// SETTLED_MS. An empty popup is timed as any other, and no figure is rounded up
// to a poll's interval. "-" when the window's pixels could not be read.
int time_hotkey(const Args &a)
{
    constexpr double SETTLED_MS = 300;
    const double limit = to_ms(a[1]);
    const double start = now_ms();
    if (keys({L"ctrl+shift+v"}) != 0)
        return 1;
    HWND window = nullptr;
    for (;;) {
        HWND front = ::GetForegroundWindow();
        if (class_of(front) == a[0]) {
            window = front;
            break;
        }
        if (now_ms() - start >= limit) {
            print(L"foreground: " + class_of(front));
            return 1;
        }
        ::Sleep(1);
    }
    const double in_front = now_ms() - start;
    bool seen = false;
    std::uint64_t last = 0;
    double changed = in_front;
    for (;;) {
        const double at = now_ms() - start;
        RECT rect;
        std::uint64_t frame = 0;
        if (::GetWindowRect(window, &rect) && screen_frame(rect, &frame) && (!seen || frame != last)) {
            last = frame;
            changed = at;
            seen = true;
        }
        if ((seen && at - changed >= SETTLED_MS) || at >= limit)
            break;
        ::Sleep(1);
    }
    print(std::to_string(std::lround(in_front)) + " " + (seen ? std::to_string(std::lround(changed)) : "-"));
    return 0;
}

}  // namespace probe
