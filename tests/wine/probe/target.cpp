// The probe's paste target: a window that, like an editor, takes what is on the
// clipboard when it gets Ctrl+V, and reports it as a line on stdout. Big texts
// and images are told apart by length and digest, where notepad would need
// minutes to hold them; a line per paste also shows what must not have come.
#include "probe.h"

namespace probe {
namespace {

LRESULT CALLBACK target_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_KEYDOWN && wparam == 'V' && (::GetKeyState(VK_CONTROL) & 0x8000)) {
        print(clipboard_report());
        return 0;
    }
    if (message == WM_LBUTTONDOWN) {
        ::SetForegroundWindow(window);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int paste_target(const Args &a)
{
    WNDCLASSW type = {};
    type.lpfnWndProc = target_proc;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = L"ClipvaneProbeTarget";
    if (!::RegisterClassW(&type))
        return 1;
    HWND window = ::CreateWindowExW(0, type.lpszClassName, L"clipvane_probe paste target",
                                    WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 400, 300, nullptr, nullptr,
                                    type.hInstance, nullptr);
    if (!window)
        return 1;
    ::SetForegroundWindow(window);
    print("ready");
    pump_messages(to_ms(a[0]));
    return 0;
}

}  // namespace probe
