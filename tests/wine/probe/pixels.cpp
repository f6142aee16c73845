// The probe's pixel verbs: tray icons counted in the taskbar, white runs down
// a screen column, and boxes of missing glyphs in a screenshot.
#include "probe.h"

#include <cstdint>
#include <cstdio>

namespace probe {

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

namespace {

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

// Counts the painted icon slots of the taskbar's notification area, from the
// right: a slot whose pixels are all of one colour is empty. A slot is as wide
// as the taskbar is high (20 px at 96 dpi, 36 at 192). Only the lower rows are
// looked at: the stem of a balloon reaches into the upper ones.
int tray_icon_count()
{
    HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT bar;
    if (!taskbar || !::GetWindowRect(taskbar, &bar))
        return -1;
    Picture strip;
    if (!grab_screen(bar.left, bar.top, bar.right - bar.left, bar.bottom - bar.top, &strip))
        return -1;
    const long slot = strip.height;
    int count = 0;
    for (long right = strip.width; right - slot >= 0; right -= slot) {
        const long top = slot * 8 / 20;
        const std::uint32_t first = strip.at(right - slot, top);
        bool painted = false;
        for (long y = top; y < strip.height && !painted; ++y)
            for (long x = right - slot; x < right && !painted; ++x)
                painted = strip.at(x, y) != first;
        if (!painted)
            break;
        ++count;
    }
    return count;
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

}  // namespace

int tray_icons(const Args &)
{
    const int count = tray_icon_count();
    print(std::to_string(count));
    return count >= 0 ? 0 : 1;
}

int wait_tray_icons(const Args &a)
{
    const int wanted = static_cast<int>(to_long(a[0]));
    int count = -1;
    if (poll(to_ms(a[1]), [&] { return (count = tray_icon_count()) == wanted; }))
        return 0;
    print("tray icons: " + std::to_string(count));
    return 1;
}

// Runs of pure white down one screen column: the inside of the popup's white
// buttons, whatever the font makes their heights and places.
int white_runs(const Args &a)
{
    const long x = to_long(a[0]);
    const long top = to_long(a[1]);
    const long bottom = to_long(a[2]);
    const long min_length = to_long(a[3]);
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

int pixel(const Args &a)
{
    Picture one;
    if (!grab_screen(to_long(a[0]), to_long(a[1]), 1, 1, &one)) {
        print("cannot read the screen");
        return 1;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(one.at(0, 0)));
    print(text);
    return 0;
}

int tofu(const Args &a)
{
    Picture picture;
    if (!read_bmp(a[0], &picture)) {
        print(L"cannot read " + a[0]);
        return 2;
    }
    return find_tofu(picture, to_long(a[1]));
}

}  // namespace probe
