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

}  // namespace probe
