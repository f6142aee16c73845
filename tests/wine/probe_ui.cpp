// clipvane_probe_ui: what the Wine tests need to look at the program's windows
// from outside, beside clipvane_probe: window lists and texts, the accessible
// names of a window, and simple pixel checks of the screen and of screenshots.
// Results go to stdout as UTF-8; the exit status is 0 for yes or success, 1 for
// no or failure and 2 for a usage error. Every wait is a poll with a limit.

#include <windows.h>
#include <ole2.h>
#include <oleacc.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

#include "probe_common.h"

long to_long(const std::wstring &arg) { return std::wcstol(arg.c_str(), nullptr, 10); }

// WM_GETTEXT, which the system carries across processes; a hung window gives "".
std::wstring text_of(HWND window)
{
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return std::wstring();
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        return std::wstring();
    return std::wstring(buffer.data(), copied);
}

int list_windows()
{
    for (HWND window : visible_windows()) {
        RECT r = {};
        ::GetWindowRect(window, &r);
        DWORD pid = 0;
        ::GetWindowThreadProcessId(window, &pid);
        char line[200];
        std::snprintf(line, sizeof line, "%ld %ld %ld %ld style %08lx ex %08lx pid %lu ", r.left, r.top, r.right,
                      r.bottom, static_cast<unsigned long>(::GetWindowLongW(window, GWL_STYLE)),
                      static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)),
                      static_cast<unsigned long>(pid));
        print(line + to_utf8(class_of(window) + L" [" + text_of(window) + L"]"));
    }
    return 0;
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
int wait_window_text(const std::wstring &class_name, const std::wstring &expected, bool wanted, DWORD timeout_ms)
{
    std::vector<std::wstring> seen;
    if (poll(timeout_ms, [&] { return window_with_text(class_name, expected, &seen) == wanted; }))
        return 0;
    print(L"visible " + class_name + L" windows hold:");
    for (const std::wstring &text : seen)
        print(L"[" + text + L"]");
    return 1;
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
    ::VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text;
    if (SUCCEEDED(object->get_accName(self, &name)) && name)
        text = std::wstring(name, ::SysStringLen(name));
    ::SysFreeString(name);
    VARIANT role;
    ::VariantInit(&role);
    long role_number = -1;
    if (SUCCEEDED(object->get_accRole(self, &role)) && role.vt == VT_I4)
        role_number = role.lVal;
    ::VariantClear(&role);
    print(std::to_string(depth) + " " + std::to_string(role_number) + " " + to_utf8(text));

    long children = 0;
    if (FAILED(object->get_accChildCount(&children)) || children <= 0)
        return;
    std::vector<VARIANT> kids(static_cast<size_t>(children));
    long got = 0;
    if (FAILED(::AccessibleChildren(object, 0, children, kids.data(), &got)))
        return;
    for (long i = 0; i < got; ++i) {
        VARIANT &kid = kids[static_cast<size_t>(i)];
        if (kid.vt == VT_DISPATCH && kid.pdispVal) {
            IAccessible *child = nullptr;
            if (SUCCEEDED(kid.pdispVal->QueryInterface(__uuidof(IAccessible), reinterpret_cast<void **>(&child)))
                && child) {
                walk_accessible(child, depth + 1, count);
                child->Release();
            }
        } else if (kid.vt == VT_I4) {
            BSTR simple = nullptr;
            std::wstring simple_text;
            if (SUCCEEDED(object->get_accName(kid, &simple)) && simple)
                simple_text = std::wstring(simple, ::SysStringLen(simple));
            ::SysFreeString(simple);
            VARIANT simple_role;
            ::VariantInit(&simple_role);
            long simple_number = -1;
            if (SUCCEEDED(object->get_accRole(kid, &simple_role)) && simple_role.vt == VT_I4)
                simple_number = simple_role.lVal;
            ::VariantClear(&simple_role);
            print(std::to_string(depth + 1) + " " + std::to_string(simple_number) + " " + to_utf8(simple_text));
        }
        ::VariantClear(&kid);
    }
}

int accessible_names(const std::wstring &class_name, DWORD timeout_ms)
{
    HWND window = nullptr;
    if (!poll(timeout_ms, [&] { return (window = visible_window(class_name)) != nullptr; })) {
        print(L"no visible window of class " + class_name);
        return 1;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccessible *client = nullptr;
    const HRESULT hr = ::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                    reinterpret_cast<void **>(&client));
    if (FAILED(hr) || !client) {
        char line[80];
        std::snprintf(line, sizeof line, "AccessibleObjectFromWindow failed: 0x%08lx", static_cast<unsigned long>(hr));
        print(line);
        ::CoUninitialize();
        return 1;
    }
    int count = 0;
    walk_accessible(client, 0, &count);
    client->Release();
    ::CoUninitialize();
    return 0;
}

// Pixels as 0xRRGGBB, rows from the top.
struct Picture {
    long width = 0;
    long height = 0;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(long x, long y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

bool grab_screen(long left, long top, long width, long height, Picture *picture)
{
    if (width <= 0 || height <= 0)
        return false;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = bitmap != nullptr;
    if (ok) {
        HGDIOBJ old = ::SelectObject(memory, bitmap);
        ok = ::BitBlt(memory, 0, 0, width, height, screen, left, top, SRCCOPY) != FALSE;
        ::GdiFlush();
        picture->width = width;
        picture->height = height;
        const auto *source = static_cast<const std::uint32_t *>(bits);
        picture->pixels.assign(source, source + width * height);
        for (std::uint32_t &p : picture->pixels)
            p &= 0xFFFFFF;
        ::SelectObject(memory, old);
        ::DeleteObject(bitmap);
    }
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return ok;
}

// An uncompressed 24- or 32-bit BMP, as imagemagick writes with "BMP3:".
bool read_bmp(const std::wstring &path, Picture *picture)
{
    std::vector<unsigned char> data;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    unsigned char chunk[65536];
    DWORD got = 0;
    while (::ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
        data.insert(data.end(), chunk, chunk + got);
    ::CloseHandle(file);
    if (data.size() < 54 || data[0] != 'B' || data[1] != 'M')
        return false;
    auto u32 = [&](size_t at) {
        return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 | data[at + 3] << 24);
    };
    const std::uint32_t offset = u32(10);
    const long width = static_cast<std::int32_t>(u32(18));
    const long raw_height = static_cast<std::int32_t>(u32(22));
    const unsigned bits = data[28] | data[29] << 8;
    const std::uint32_t compression = u32(30);
    if (width <= 0 || raw_height == 0 || (bits != 24 && bits != 32) || (compression != 0 && compression != 3))
        return false;
    const long height = raw_height < 0 ? -raw_height : raw_height;
    const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) & ~static_cast<size_t>(3);
    if (data.size() < offset + stride * static_cast<size_t>(height))
        return false;
    picture->width = width;
    picture->height = height;
    picture->pixels.resize(static_cast<size_t>(width * height));
    for (long y = 0; y < height; ++y) {
        const long row = raw_height < 0 ? y : height - 1 - y;
        const unsigned char *p = data.data() + offset + stride * static_cast<size_t>(row);
        for (long x = 0; x < width; ++x, p += bits / 8)
            picture->pixels[static_cast<size_t>(y * width + x)] = static_cast<std::uint32_t>(p[2] << 16 | p[1] << 8 | p[0]);
    }
    return true;
}

// Runs of pure white down one screen column: the inside of the popup's white
// buttons, whatever the font makes their heights and places.
int white_runs(long x, long top, long bottom, long min_length)
{
    Picture column;
    if (!grab_screen(x, top, 1, bottom - top, &column)) {
        print("cannot read the screen");
        return 1;
    }
    long start = -1;
    for (long y = 0; y <= column.height; ++y) {
        const bool white = y < column.height && column.at(0, y) == 0xFFFFFF;
        if (white && start < 0)
            start = y;
        if (!white && start >= 0) {
            if (y - start >= min_length)
                print(std::to_string(top + start) + " " + std::to_string(top + y - 1));
            start = -1;
        }
    }
    return 0;
}

// Anything visibly darker than the popup's and the menu's light greys: thin
// glyphs, and the box of a missing one, are drawn in pale anti-aliased grey.
bool ink(std::uint32_t rgb)
{
    const unsigned r = rgb >> 16 & 0xFF;
    const unsigned g = rgb >> 8 & 0xFF;
    const unsigned b = rgb & 0xFF;
    return (r * 299 + g * 587 + b * 114) / 1000 < 236;
}

// The box drawn for a character that no font has ("tofu"): a dark component of
// text height that fills its bounding rectangle except for one rectangular
// hole inside, whatever the thickness of its sides (a bold box has thicker
// upright ones). The letters, kana and emoji of these tests do not; the small
// inner square of a kanji is below the height asked for.
int find_tofu(const Picture &picture, long min_height)
{
    const long w = picture.width;
    const long h = picture.height;
    std::vector<int> label(static_cast<size_t>(w * h), 0);
    int found = 0;
    int next = 0;
    std::vector<long> stack;
    for (long y0 = 0; y0 < h; ++y0) {
        for (long x0 = 0; x0 < w; ++x0) {
            if (label[static_cast<size_t>(y0 * w + x0)] || !ink(picture.at(x0, y0)))
                continue;
            ++next;
            long left = x0, right = x0, top = y0, bottom = y0;
            stack.assign(1, y0 * w + x0);
            label[static_cast<size_t>(y0 * w + x0)] = next;
            while (!stack.empty()) {
                const long at = stack.back();
                stack.pop_back();
                const long x = at % w;
                const long y = at / w;
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
                for (long dy = -1; dy <= 1; ++dy)
                    for (long dx = -1; dx <= 1; ++dx) {
                        const long nx = x + dx;
                        const long ny = y + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        const size_t n = static_cast<size_t>(ny * w + nx);
                        if (!label[n] && ink(picture.at(nx, ny))) {
                            label[n] = next;
                            stack.push_back(ny * w + nx);
                        }
                    }
            }
            const long bw = right - left + 1;
            const long bh = bottom - top + 1;
            if (bh < min_height || bh > 4 * min_height || bw < 3 || bw > bh * 2)
                continue;
            long hole_left = right, hole_right = left, hole_top = bottom, hole_bottom = top, hole = 0;
            bool clean = true;
            for (long y = top; y <= bottom && clean; ++y)
                for (long x = left; x <= right && clean; ++x) {
                    if (label[static_cast<size_t>(y * w + x)] == next)
                        continue;
                    clean = !ink(picture.at(x, y));
                    ++hole;
                    hole_left = x < hole_left ? x : hole_left;
                    hole_right = x > hole_right ? x : hole_right;
                    hole_top = y < hole_top ? y : hole_top;
                    hole_bottom = y > hole_bottom ? y : hole_bottom;
                }
            if (!clean || hole == 0 || hole_left == left || hole_right == right || hole_top == top
                || hole_bottom == bottom || hole != (hole_right - hole_left + 1) * (hole_bottom - hole_top + 1))
                continue;
            ++found;
            print("box " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(bw) + "x"
                  + std::to_string(bh));
        }
    }
    print(std::to_string(found) + " boxes");
    return found == 0 ? 0 : 1;
}

void usage()
{
    print("usage: clipvane_probe_ui COMMAND [ARGS]\n"
          "  windows                                  visible top-level windows\n"
          "  wait-window-text CLASS TEXT MS           a visible window of CLASS holds TEXT\n"
          "  wait-no-window-text CLASS TEXT MS        no visible window of CLASS holds TEXT\n"
          "  accessible CLASS MS                      the MSAA tree under the window's client object\n"
          "  white-runs X TOP BOTTOM MIN              runs of white pixels down a screen column\n"
          "  tofu FILE.bmp MIN-HEIGHT                 boxes of missing glyphs in a screenshot\n"
          "TEXT may be given as hex:UTF-8-BYTES-IN-HEX.");
}

int run(const std::vector<std::wstring> &args)
{
    const size_t n = args.size();
    if (n == 0) {
        usage();
        return 2;
    }
    const std::wstring &command = args[0];
    if (command == L"windows" && n == 1)
        return list_windows();
    if (command == L"wait-window-text" && n == 4)
        return wait_window_text(args[1], args[2], true, static_cast<DWORD>(to_long(args[3])));
    if (command == L"wait-no-window-text" && n == 4)
        return wait_window_text(args[1], args[2], false, static_cast<DWORD>(to_long(args[3])));
    if (command == L"accessible" && n == 3)
        return accessible_names(args[1], static_cast<DWORD>(to_long(args[2])));
    if (command == L"white-runs" && n == 5)
        return white_runs(to_long(args[1]), to_long(args[2]), to_long(args[3]), to_long(args[4]));
    if (command == L"tofu" && n == 3) {
        Picture picture;
        if (!read_bmp(args[1], &picture)) {
            print(L"cannot read " + args[1]);
            return 2;
        }
        return find_tofu(picture, to_long(args[2]));
    }
    usage();
    return 2;
}

}  // namespace

int main() { return probe_main(run); }
