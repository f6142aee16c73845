// The probe's window verbs: what is in front, which windows are shown and what
// they hold, notepad's and wordpad's text, the mutex, the hotkey, the desktop and message boxes.
#include "probe.h"

#include <ole2.h>
#include <oleacc.h>

#include <cstdint>
#include <cstdio>

namespace probe {
namespace {

HWND notepad_edit()
{
    HWND notepad = ::FindWindowW(L"Notepad", nullptr);
    return notepad ? ::FindWindowExW(notepad, nullptr, L"Edit", nullptr) : nullptr;
}

bool read_notepad(std::wstring *text)
{
    HWND edit = notepad_edit();
    return edit && read_window_text(edit, text);
}

// Wine's wordpad: its document is a rich edit control.
bool read_wordpad(std::wstring *text)
{
    HWND wordpad = ::FindWindowW(L"WORDPADTOP", nullptr);
    HWND edit = wordpad ? ::FindWindowExW(wordpad, nullptr, L"RichEdit20W", nullptr) : nullptr;
    return edit && read_window_text(edit, text);
}

}  // namespace

bool mutex_there(const std::wstring &name)
{
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex)
        return false;
    ::CloseHandle(mutex);
    return true;
}

namespace {

bool hotkey_free()
{
    if (::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        ::UnregisterHotKey(nullptr, 1);
        return true;
    }
    return false;
}

// A tooltip or balloon of Wine's taskbar is a real Win32 control: its text can
// be asked for.
bool window_with_text(const std::wstring &class_name, const std::wstring &expected, std::vector<std::wstring> *seen)
{
    seen->clear();
    bool found = false;
    for (HWND window : visible_windows())
        if (class_of(window) == class_name) {
            seen->push_back(text_of(window));
            found = found || seen->back() == expected;
        }
    return found;
}

// wanted: whether such a window is to be there or gone.
int wait_for_window_text(const std::wstring &class_name, const std::wstring &expected, bool wanted,
                         DWORD timeout_ms)
{
    std::vector<std::wstring> seen;
    if (poll(timeout_ms, [&] { return window_with_text(class_name, expected, &seen) == wanted; }))
        return 0;
    print(L"visible " + class_name + L" windows hold:");
    for (const std::wstring &text : seen)
        print(L"[" + text + L"]");
    return 1;
}

// OLE and the accessibility DLLs are loaded by the verbs that need them:
// every other run of the probe starts faster without them.
struct Oleacc {
    HRESULT(WINAPI *co_initialize)(LPVOID, DWORD) = nullptr;
    void(WINAPI *co_uninitialize)() = nullptr;
    void(WINAPI *variant_init)(VARIANTARG *) = nullptr;
    HRESULT(WINAPI *variant_clear)(VARIANTARG *) = nullptr;
    void(WINAPI *sys_free_string)(BSTR) = nullptr;
    UINT(WINAPI *sys_string_len)(BSTR) = nullptr;
    HRESULT(WINAPI *object_from_window)(HWND, DWORD, REFIID, void **) = nullptr;
    HRESULT(WINAPI *children)(IAccessible *, LONG, LONG, VARIANT *, LONG *) = nullptr;

    bool load()
    {
        HMODULE ole32 = ::LoadLibraryW(L"ole32.dll");
        HMODULE oleaut32 = ::LoadLibraryW(L"oleaut32.dll");
        HMODULE oleacc = ::LoadLibraryW(L"oleacc.dll");
        return bind_function(ole32, "CoInitializeEx", &co_initialize)
               && bind_function(ole32, "CoUninitialize", &co_uninitialize)
               && bind_function(oleaut32, "VariantInit", &variant_init)
               && bind_function(oleaut32, "VariantClear", &variant_clear)
               && bind_function(oleaut32, "SysFreeString", &sys_free_string)
               && bind_function(oleaut32, "SysStringLen", &sys_string_len)
               && bind_function(oleacc, "AccessibleObjectFromWindow", &object_from_window)
               && bind_function(oleacc, "AccessibleChildren", &children);
    }
};
Oleacc ole;

std::wstring take_string(BSTR text)
{
    std::wstring out = text ? std::wstring(text, ole.sys_string_len(text)) : std::wstring();
    ole.sys_free_string(text);
    return out;
}

long role_of(IAccessible *object, VARIANT child)
{
    VARIANT role;
    ole.variant_init(&role);
    long number = -1;
    if (SUCCEEDED(object->get_accRole(child, &role)) && role.vt == VT_I4)
        number = role.lVal;
    ole.variant_clear(&role);
    return number;
}

// The accessible objects under a window's client object, one line each:
// depth, role number and name. The first line is the client object itself.
// Qt answers through UI Automation, which Windows also offers as these
// objects; Wine 8 does not, and there the client object has no children.
void walk_accessible(IAccessible *object, int depth, int *count)
{
    if (++*count > 500 || depth > 12)
        return;
    VARIANT self;
    ole.variant_init(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    const std::wstring text = SUCCEEDED(object->get_accName(self, &name)) ? take_string(name) : std::wstring();
    print(std::to_string(depth) + " " + std::to_string(role_of(object, self)) + " " + to_utf8(text));

    long children = 0;
    if (FAILED(object->get_accChildCount(&children)) || children <= 0)
        return;
    std::vector<VARIANT> kids(static_cast<size_t>(children));
    long got = 0;
    if (FAILED(ole.children(object, 0, children, kids.data(), &got)))
        return;
    for (long i = 0; i < got; ++i) {
        VARIANT &kid = kids[static_cast<size_t>(i)];
        if (kid.vt == VT_DISPATCH && kid.pdispVal) {
            IAccessible *child = nullptr;
            if (SUCCEEDED(kid.pdispVal->QueryInterface(IID_IAccessible, reinterpret_cast<void **>(&child)))
                && child) {
                walk_accessible(child, depth + 1, count);
                child->Release();
            }
        } else if (kid.vt == VT_I4) {
            BSTR simple = nullptr;
            const std::wstring simple_text =
                SUCCEEDED(object->get_accName(kid, &simple)) ? take_string(simple) : std::wstring();
            print(std::to_string(depth + 1) + " " + std::to_string(role_of(object, kid)) + " "
                  + to_utf8(simple_text));
        }
        ole.variant_clear(&kid);
    }
}

}  // namespace

int focus_info(const Args &)
{
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(0, &info);
    print(L"foreground " + class_of(::GetForegroundWindow()) + L" [" + title_of(::GetForegroundWindow())
          + L"] active " + class_of(info.hwndActive) + L" focus " + class_of(info.hwndFocus) + L" capture "
          + class_of(info.hwndCapture));
    return 0;
}

int wait_foreground(const Args &a)
{
    if (poll(to_ms(a[1]), [&] { return class_of(::GetForegroundWindow()) == a[0]; }))
        return 0;
    print(L"foreground: " + class_of(::GetForegroundWindow()));
    return 1;
}

int list_windows(const Args &)
{
    for (HWND window : visible_windows()) {
        RECT r = {};
        ::GetWindowRect(window, &r);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        char line[240];
        std::snprintf(line, sizeof line, "%ld %ld %ld %ld style %08lx ex %08lx owner %p pid %lu ", r.left, r.top,
                      r.right, r.bottom, static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
                      static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)),
                      static_cast<void *>(::GetWindow(window, GW_OWNER)), static_cast<unsigned long>(pid));
        print(line + to_utf8(class_of(window) + L" [" + text_of(window) + L"]"));
    }
    return 0;
}

int window_rect(const Args &a)
{
    RECT rect;
    HWND window = visible_window(a[0]);
    if (!window || !::GetWindowRect(window, &rect))
        return 1;
    print(std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " "
          + std::to_string(rect.bottom));
    return 0;
}

// One line for each shown control inside the window: its class, id, screen
// rectangle and text (line ends as spaces), e.g. the pages of a setup.
int child_texts(const Args &a)
{
    HWND window = visible_window(a[0]);
    if (!window)
        return 1;
    std::vector<HWND> children;
    ::EnumChildWindows(window, [](HWND child, LPARAM list) {
        if (::IsWindowVisible(child))
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&children));
    for (HWND child : children) {
        RECT rect{};
        ::GetWindowRect(child, &rect);
        std::wstring text = text_of(child);
        for (wchar_t &c : text)
            if (c == L'\r' || c == L'\n')
                c = L' ';
        print(class_of(child) + L" " + std::to_wstring(::GetDlgCtrlID(child)) + L" " + std::to_wstring(rect.left)
              + L" " + std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right) + L" "
              + std::to_wstring(rect.bottom) + L" " + text);
    }
    return 0;
}

int wait_window(const Args &a)
{
    return poll(to_ms(a[1]), [&] { return visible_window(a[0]) != nullptr; }) ? 0 : 1;
}

int wait_no_window(const Args &a)
{
    return poll(to_ms(a[1]), [&] { return visible_window(a[0]) == nullptr; }) ? 0 : 1;
}

int wait_window_text(const Args &a) { return wait_for_window_text(a[0], a[1], true, to_ms(a[2])); }

int wait_no_window_text(const Args &a) { return wait_for_window_text(a[0], a[1], false, to_ms(a[2])); }

int accessible(const Args &a)
{
    HWND window = nullptr;
    if (!poll(to_ms(a[1]), [&] { return (window = visible_window(a[0])) != nullptr; })) {
        print(L"no visible window of class " + a[0]);
        return 1;
    }
    if (!ole.load()) {
        print("cannot load OLE's accessibility functions");
        return 1;
    }
    ole.co_initialize(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible *client = nullptr;
    const HRESULT hr = ole.object_from_window(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                              reinterpret_cast<void **>(&client));
    if (FAILED(hr) || !client) {
        char line[80];
        std::snprintf(line, sizeof line, "AccessibleObjectFromWindow failed: 0x%08lx", static_cast<unsigned long>(hr));
        print(line);
        ole.co_uninitialize();
        return 1;
    }
    int count = 0;
    walk_accessible(client, 0, &count);
    client->Release();
    ole.co_uninitialize();
    return 0;
}

// A program that is busy in its own thread (laying out a huge tooltip, say)
// answers no message until it is done.
int answers(const Args &a)
{
    HWND window = visible_window(a[0]);
    if (!window)
        window = ::FindWindowW(a[0].c_str(), nullptr);  // a hidden one answers too
    if (!window) {
        print(L"no window of class " + a[0]);
        return 1;
    }
    DWORD_PTR ignored = 0;
    const ULONGLONG start = ::GetTickCount64();
    if (!::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, to_ms(a[1]), &ignored)) {
        print("no answer within " + std::to_string(to_ms(a[1])) + " ms");
        return 1;
    }
    print("answered in " + std::to_string(::GetTickCount64() - start) + " ms");
    return 0;
}

// Qt's message box is drawn by Qt, with no Win32 controls inside. Asked for a
// copy (Ctrl+C), it puts its title, text and buttons on the clipboard, so the
// probe synthesises that key while the box is in front and reads the result.
int messagebox_text(const Args &a)
{
    const std::wstring &class_name = a[0];
    const DWORD timeout_ms = to_ms(a[1]);
    HWND box = nullptr;
    if (!poll(timeout_ms, [&] {
            box = ::GetForegroundWindow();
            return box && class_of(box) == class_name;
        })) {
        print(L"no message box in front; foreground: " + class_of(::GetForegroundWindow()));
        return 1;
    }
    print(L"title: " + title_of(box));
    if (class_of(box) == L"#32770") {
        for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
             child = ::FindWindowExW(box, child, L"Static", nullptr))
            if (!title_of(child).empty())
                print(L"text: " + title_of(child));
        return 0;
    }
    const DWORD before = ::GetClipboardSequenceNumber();
    ::keybd_event(VK_CONTROL, 0, 0, 0);
    ::keybd_event('C', 0, 0, 0);
    ::keybd_event('C', 0, KEYEVENTF_KEYUP, 0);
    ::keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    std::wstring copied;
    if (!poll(timeout_ms, [&] { return ::GetClipboardSequenceNumber() != before && read_text(&copied); })) {
        print("the box did not copy its text");
        return 1;
    }
    print(L"copied:");
    print(copied);
    return 0;
}

int messagebox_ok(const Args &a)
{
    HWND box = nullptr;
    if (!poll(to_ms(a[1]), [&] {
            box = ::GetForegroundWindow();
            return box && title_of(box) == a[0];
        })) {
        print("no box titled so in front");
        return 1;
    }
    // Return presses the default button, OK.
    ::keybd_event(VK_RETURN, 0, 0, 0);
    ::keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
    return 0;
}

namespace {
// An editor's document, printed, or waited for until it holds exactly a[0] for
// at most a[1] ms.
int print_editor_text(bool (*read)(std::wstring *), const std::wstring &editor)
{
    std::wstring text;
    if (!read(&text)) {
        print(L"no " + editor);
        return 1;
    }
    print(text);
    return 0;
}

int wait_editor_text(bool (*read)(std::wstring *), const std::wstring &editor, const Args &a)
{
    std::wstring seen;
    if (poll(to_ms(a[1]), [&] { return read(&seen) && seen == a[0]; }))
        return 0;
    print(editor + L" holds: [" + seen + L"]");
    return 1;
}
}  // namespace

int notepad_text(const Args &) { return print_editor_text(read_notepad, L"notepad"); }
int wait_notepad_text(const Args &a) { return wait_editor_text(read_notepad, L"notepad", a); }
int wordpad_text(const Args &) { return print_editor_text(read_wordpad, L"wordpad"); }
int wait_wordpad_text(const Args &a) { return wait_editor_text(read_wordpad, L"wordpad", a); }

int notepad_clear(const Args &)
{
    HWND edit = notepad_edit();
    if (!edit) {
        print("no notepad");
        return 1;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 5000, &ignored);
    std::wstring text;
    return read_notepad(&text) && text.empty() ? 0 : 1;
}

int mutex_exists(const Args &a) { return mutex_there(a[0]) ? 0 : 1; }

int wait_mutex(const Args &a)
{
    return poll(to_ms(a[1]), [&] { return mutex_there(a[0]); }) ? 0 : 1;
}

int wait_no_mutex(const Args &a)
{
    return poll(to_ms(a[1]), [&] { return !mutex_there(a[0]); }) ? 0 : 1;
}

int try_hotkey(const Args &)
{
    if (::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        ::UnregisterHotKey(nullptr, 1);
        print("free");
        return 0;
    }
    const DWORD error = ::GetLastError();
    print("taken, error " + std::to_string(error));
    return error == ERROR_HOTKEY_ALREADY_REGISTERED ? 1 : 2;
}

int hold_hotkey(const Args &a)
{
    if (!::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        print("cannot hold, error " + std::to_string(::GetLastError()));
        return 1;
    }
    print("held");
    pump_messages(a.empty() ? 120000 : to_ms(a[0]));
    ::UnregisterHotKey(nullptr, 1);
    return 0;
}

int wait_hotkey_free(const Args &a) { return poll(to_ms(a[0]), hotkey_free) ? 0 : 1; }

// The taskbar is hidden while it has nothing to show.
int wait_taskbar(const Args &a)
{
    return poll(to_ms(a[0]), [] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }) ? 0 : 1;
}

// WORKAROUND: Wine closes a desktop, taskbar and all, a moment after its last
// process has gone; one that starts just then finds it dying. A process that
// stays on it keeps it for the programs that come and go during a test.
int keep_desktop(const Args &a)
{
    HWND desktop = ::GetDesktopWindow();
    // A hidden window of its own makes the process a user of the desktop.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"clipvane_probe keep-desktop", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
    if (!desktop || !window)
        return 1;
    print("desktop " + std::to_string(reinterpret_cast<std::uintptr_t>(desktop)));
    pump_messages(to_ms(a[0]));
    return 0;
}

int desktop_window(const Args &)
{
    print("desktop " + std::to_string(reinterpret_cast<std::uintptr_t>(::GetDesktopWindow())));
    return 0;
}

}  // namespace probe
