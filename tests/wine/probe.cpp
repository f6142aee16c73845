// clipvane_probe: a small Win32 program that the Wine tests use to act on the
// clipboard and to watch windows, hotkeys and the mutex from outside the
// program under test. Results go to stdout; the exit status is 0 for yes or
// success and 1 for no or failure (2 for a usage error).
//
// Every wait is a poll of the condition with a limit given by the caller.

#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// The width of one step in tray_icon_count, which walks the taskbar in strips this wide from its
// right edge. It must match the real icon spacing, or a strip would straddle two icons and the
// count would drift.
constexpr int TRAY_SLOT = 20;  // pixels per icon in the taskbar's notification area

#include "probe_common.h"

// Parses decimal digits only up to the first other character, so "250ms" gives 250 and text
// without leading digits gives 0.
DWORD to_ms(const wchar_t *arg) { return static_cast<DWORD>(std::wcstoul(arg, nullptr, 10)); }

// Another program can hold the clipboard for a moment: retry for a while.
bool open_clipboard()
{
    // Opened with no owner window, since the probe has none to name. A true result means the
    // clipboard is held, and the caller must close it on each path that follows.
    return poll(10000, [] { return ::OpenClipboard(nullptr) != FALSE; });
}

// Returns a movable block, the kind SetClipboardData requires. The caller owns it until the
// clipboard accepts it.
HGLOBAL global_copy(const void *data, size_t size)
{
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (!memory)
        return nullptr;
    void *target = ::GlobalLock(memory);
    std::memcpy(target, data, size);
    ::GlobalUnlock(memory);
    return memory;
}

// Expects the clipboard to be open already. Success hands the block over to the system, so it is
// freed here only when SetClipboardData refuses it; freeing it after a success would pull the data
// from under later readers.
bool put_data(UINT format, const void *data, size_t size)
{
    HGLOBAL memory = global_copy(data, size);
    if (!memory)
        return false;
    if (!::SetClipboardData(format, memory)) {
        ::GlobalFree(memory);
        return false;
    }
    return true;
}

bool put_text(const std::wstring &text)
{
    // CF_UNICODETEXT has to end in a null character, so the terminator is counted in: "abc" is
    // stored as 4 characters, 8 bytes on Windows.
    return put_data(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

int set_text(const std::wstring &text)
{
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    // Emptying comes first because SetClipboardData only adds to or replaces single formats;
    // without it, an image from an earlier step would stay beside the new text.
    const bool ok = ::EmptyClipboard() && put_text(text);
    ::CloseClipboard();
    return ok ? 0 : 1;
}

// The marker formats that tell clipboard histories to leave a content alone.
int set_secret(const std::wstring &text, const std::wstring &marker)
{
    std::wstring format;
    // Stays 0 for the markers that count by their presence alone; a payload is stored all the
    // same, since the format needs some data. Only history-1 changes it.
    DWORD value = 0;
    if (marker == L"exclude") {
        format = L"ExcludeClipboardContentFromMonitorProcessing";
    } else if (marker == L"viewer-ignore") {
        format = L"Clipboard Viewer Ignore";
    } else if (marker == L"history-0" || marker == L"history-1") {
        format = L"CanIncludeInClipboardHistory";
        value = marker == L"history-1" ? 1 : 0;
    } else {
        print("unknown marker (exclude, viewer-ignore, history-0, history-1)");
        // A mistyped marker ends here, before the clipboard is opened, so its old content
        // survives.
        return 2;
    }
    // Registering a name that is already known returns the existing id, so the probe and the
    // program under test get the same number for the same name.
    const UINT id = ::RegisterClipboardFormatW(format.c_str());
    if (!id || !open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    // Marker and text go in during one open session. Closed in between, the clipboard could be
    // read with one of them still absent.
    const bool ok = ::EmptyClipboard() && put_data(id, &value, sizeof value) && put_text(text);
    ::CloseClipboard();
    return ok ? 0 : 1;
}

// The handle belongs to the clipboard and must not be freed. The characters are copied out before
// the unlock and the close, because the pointer is not valid afterwards. On failure the caller's
// string is left as it was.
bool read_text(std::wstring *text)
{
    if (!open_clipboard())
        return false;
    bool ok = false;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t *chars = static_cast<const wchar_t *>(::GlobalLock(data))) {
            // The block's size bounds the search for the terminator, so text stored without one
            // cannot lead the read past the end. A block of 8 bytes allows at most 4 characters.
            const size_t limit = ::GlobalSize(data) / sizeof(wchar_t);
            *text = std::wstring(chars, ::wcsnlen(chars, limit));
            ::GlobalUnlock(data);
            ok = true;
        }
    }
    ::CloseClipboard();
    return ok;
}

int get_text()
{
    std::wstring text;
    if (!read_text(&text)) {
        print("no text on the clipboard");
        return 1;
    }
    print(text);
    return 0;
}

// The test image: a gradient, so that images of different sizes differ.
void pixel_at(int x, int y, int width, int height, unsigned char rgb[3])
{
    rgb[0] = 0x80;
    // Integer division keeps the value below 255: with height 4, rows 0 to 3 give 0, 63, 127 and
    // 191. The height must not be 0, which set_image rules out beforehand.
    rgb[1] = static_cast<unsigned char>(y * 255 / height);
    rgb[2] = static_cast<unsigned char>(x * 255 / width);
}

// Builds the header and the pixel rows in one block, the layout CF_DIB expects. The vector starts
// zeroed, so header fields not set here and the padding at row ends are 0.
std::vector<unsigned char> make_dib(int width, int height)
{
    // DIB rows are padded to a multiple of 4 bytes. Width 5 needs 15 bytes and gets (15 + 3)
    // rounded down to 16; width 4 needs 12 and stays at 12.
    const size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    std::vector<unsigned char> dib(sizeof(BITMAPINFOHEADER) + stride * size_t(height));
    auto *header = reinterpret_cast<BITMAPINFOHEADER *>(dib.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;  // bottom-up
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * size_t(height));
    for (int y = 0; y < height; ++y) {
        // A positive height means the bottom row is stored first, so the top row, y = 0, goes to
        // the last place: with height 3 it lands in row 2.
        unsigned char *row = dib.data() + sizeof(BITMAPINFOHEADER) + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            pixel_at(x, y, width, height, rgb);
            // A 24-bit DIB holds blue, green, red, the reverse of what pixel_at fills in.
            row[x * 3] = rgb[2];
            row[x * 3 + 1] = rgb[1];
            row[x * 3 + 2] = rgb[0];
        }
    }
    return dib;
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. A previous result can be passed
// as crc to carry on over more data, because the inversion on entry undoes the one on return.
unsigned long crc32(const unsigned char *data, size_t size, unsigned long crc = 0)
{
    crc = ~crc & 0xFFFFFFFFul;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The mask built from the lowest bit is all ones when that bit is set and 0 otherwise, so
        // the polynomial is mixed in only for a 1 bit, without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return ~crc & 0xFFFFFFFFul;
}

// Most significant byte first, as both PNG fields and the zlib checksum need it: 300 is written as
// 00 00 01 2C.
void put_be32(std::vector<unsigned char> *out, unsigned long value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void png_chunk(std::vector<unsigned char> *png, const char *type, const std::vector<unsigned char> &body)
{
    put_be32(png, static_cast<unsigned long>(body.size()));
    // Taken after the length has been written, because the CRC covers the type and the body but
    // not the length. With an empty body, as for IEND, the length is 0 and the CRC covers just the
    // four letters.
    const size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), body.begin(), body.end());
    put_be32(png, crc32(png->data() + start, png->size() - start));
}

// An RGB PNG whose zlib stream holds stored (uncompressed) blocks: no
// compressor needed, and every decoder reads it.
std::vector<unsigned char> make_png(int width, int height)
{
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        // Each row is preceded by its own filter byte, so a row takes 1 + 3 * width bytes, without
        // the padding that the DIB has.
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            pixel_at(x, y, width, height, rgb);
            raw.insert(raw.end(), rgb, rgb + 3);
        }
    }
    // The zlib header. Read as one big-endian number the two bytes give 30721, a multiple of 31,
    // which decoders check.
    std::vector<unsigned char> zlib{0x78, 0x01};
    size_t done = 0;
    do {
        // A stored block keeps its length in 16 bits, so 65535 is the most it can hold. An image
        // of 200 by 150 has 150 * 601 = 90150 raw bytes and becomes two blocks, of 65535 and 24615
        // bytes.
        const size_t block = std::min<size_t>(raw.size() - done, 65535);
        const bool last = done + block == raw.size();
        // The lowest bit marks the final block, and the zero bits above it mean "stored". The
        // length follows low byte first, then its complement: the block of 24615 bytes (0x6027)
        // starts with 01 27 60 D8 9F.
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(block & 0xFF));
        zlib.push_back(static_cast<unsigned char>(block >> 8));
        zlib.push_back(static_cast<unsigned char>(~block & 0xFF));
        zlib.push_back(static_cast<unsigned char>((~block >> 8) & 0xFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                    raw.begin() + static_cast<std::ptrdiff_t>(done + block));
        done += block;
    } while (done < raw.size());
    // Adler-32 over the uncompressed bytes, filter bytes included. It starts at a = 1 and b = 0,
    // and is written after the last block with b in the upper half. Decoders compare it with what
    // they unpacked.
    unsigned long a = 1;
    unsigned long b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(&zlib, (b << 16) | a);

    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The three zeros that end this header select the standard compression, the standard filtering
    // and no interlacing.
    std::vector<unsigned char> header;
    put_be32(&header, static_cast<unsigned long>(width));
    put_be32(&header, static_cast<unsigned long>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    png_chunk(&png, "IHDR", header);
    png_chunk(&png, "IDAT", zlib);
    png_chunk(&png, "IEND", {});
    return png;
}

// A CF_DIB, and with "png" also the registered "PNG" format that browsers and
// office programs add beside it.
int set_image(int width, int height, bool with_png)
{
    if (width <= 0 || height <= 0) {
        print("bad size");
        return 2;
    }
    // Both encodings are made before the clipboard is opened, so that other programs are kept out
    // of it only while the finished data is handed over.
    const std::vector<unsigned char> dib = make_dib(width, height);
    const std::vector<unsigned char> png = with_png ? make_png(width, height) : std::vector<unsigned char>();
    const UINT png_format = ::RegisterClipboardFormatW(L"PNG");
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    bool ok = ::EmptyClipboard() && put_data(CF_DIB, dib.data(), dib.size());
    // Should the PNG step fail, the status is 1 although the DIB is already on the clipboard.
    if (ok && with_png)
        ok = png_format && put_data(png_format, png.data(), png.size());
    ::CloseClipboard();
    return ok ? 0 : 1;
}

// Reads only the header. A negative height marks an image stored top row first, so its sign is
// dropped to give the same size for either row order. The outputs keep their former values on
// failure.
bool read_image_size(int *width, int *height)
{
    if (!open_clipboard())
        return false;
    bool ok = false;
    if (HANDLE data = ::GetClipboardData(CF_DIB)) {
        if (const auto *header = static_cast<const BITMAPINFOHEADER *>(::GlobalLock(data))) {
            *width = header->biWidth;
            *height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
            ::GlobalUnlock(data);
            ok = true;
        }
    }
    ::CloseClipboard();
    return ok;
}

int image_info()
{
    int width = 0;
    int height = 0;
    if (!read_image_size(&width, &height)) {
        print("no image on the clipboard");
        return 1;
    }
    print(std::to_string(width) + " " + std::to_string(height));
    return 0;
}

std::wstring title_of(HWND window)
{
    const int n = ::GetWindowTextLengthW(window);
    // One place more than the reported length, for the terminator that GetWindowTextW writes. The
    // resize then cuts to the number of characters really copied, which also covers a title that
    // became shorter between the two calls.
    std::wstring title(static_cast<size_t>(n) + 1, L'\0');
    title.resize(static_cast<size_t>(::GetWindowTextW(window, &title[0], n + 1)));
    return title;
}

// The callback for EnumWindows. TRUE asks for the next window, so hidden ones are skipped without
// ending the listing.
BOOL CALLBACK list_visible(HWND window, LPARAM)
{
    if (!::IsWindowVisible(window))
        return TRUE;
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    char line[160];
    std::snprintf(line, sizeof line, " exstyle %08lx owner %p rect %ld,%ld-%ld,%ld",
                  static_cast<unsigned long>(::GetWindowLongW(window, GWL_EXSTYLE)),
                  static_cast<void *>(::GetWindow(window, GW_OWNER)), rect.left, rect.top, rect.right, rect.bottom);
    print(to_utf8(class_of(window) + L" [" + title_of(window) + L"]") + line);
    return TRUE;
}

int wait_foreground(const std::wstring &class_name, DWORD timeout_ms)
{
    if (poll(timeout_ms, [&] { return class_of(::GetForegroundWindow()) == class_name; }))
        return 0;
    // The window in front is asked for anew, so the class printed is the one at the time of
    // reporting, not the one the last poll compared.
    print(L"foreground: " + class_of(::GetForegroundWindow()));
    return 1;
}

HWND notepad_edit()
{
    HWND notepad = ::FindWindowW(L"Notepad", nullptr);
    return notepad ? ::FindWindowExW(notepad, nullptr, L"Edit", nullptr) : nullptr;
}

// Notepad is another process, so both messages go out with a 5 second limit; a plain SendMessage
// would block the probe for as long as Notepad hangs. The system carries WM_GETTEXT buffers across
// the process boundary.
bool notepad_text(std::wstring *text)
{
    HWND edit = notepad_edit();
    if (!edit)
        return false;
    DWORD_PTR length = 0;
    if (!::SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return false;
    // The length leaves out the terminator, while WM_GETTEXT counts it in the buffer size. The
    // count it returns leaves it out again, so that count is the text's length.
    std::vector<wchar_t> buffer(length + 1);
    DWORD_PTR copied = 0;
    if (!::SendMessageTimeoutW(edit, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()),
                               SMTO_ABORTIFHUNG, 5000, &copied))
        return false;
    *text = std::wstring(buffer.data(), copied);
    return true;
}

int wait_notepad_text(const std::wstring &expected, DWORD timeout_ms)
{
    // Kept outside the poll, so a timeout can report the last text read. It stays empty if no
    // reading succeeded.
    std::wstring seen;
    if (poll(timeout_ms, [&] { return notepad_text(&seen) && seen == expected; }))
        return 0;
    print(L"notepad holds: [" + seen + L"]");
    return 1;
}

int notepad_clear()
{
    HWND edit = notepad_edit();
    if (!edit) {
        print("no notepad");
        return 1;
    }
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""), SMTO_ABORTIFHUNG, 5000, &ignored);
    std::wstring text;
    // The outcome is judged by reading the text back, not by the reply to WM_SETTEXT.
    return notepad_text(&text) && text.empty() ? 0 : 1;
}

// Opens the mutex without creating it, since creating would make the answer true by itself. The
// handle is closed at once: a mutex lives as long as any handle to it, so one kept here would make
// wait-no-mutex wait in vain.
bool mutex_exists(const std::wstring &name)
{
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex)
        return false;
    ::CloseHandle(mutex);
    return true;
}

// Tests by taking the combination for a moment, as Windows grants it to one holder at a time. It
// is released straight away, or the probe itself would block the program under test.
bool hotkey_free()
{
    if (::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        ::UnregisterHotKey(nullptr, 1);
        return true;
    }
    return false;
}

int try_hotkey()
{
    if (::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        ::UnregisterHotKey(nullptr, 1);
        print("free");
        return 0;
    }
    // Read before anything else is called, as later calls may overwrite it. Status 1 is kept for a
    // combination held by someone else, and 2 reports another cause.
    const DWORD error = ::GetLastError();
    print("taken, error " + std::to_string(error));
    return error == ERROR_HOTKEY_ALREADY_REGISTERED ? 1 : 2;
}

int hold_hotkey(DWORD timeout_ms)
{
    if (!::RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, 'V')) {
        print("cannot hold, error " + std::to_string(::GetLastError()));
        return 1;
    }
    // Printed only after the registration worked, so a test that sees this line can rely on the
    // combination being taken.
    print("held");
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    // The registration belongs to this thread, so it has to stay alive until the limit. Key
    // presses arrive as messages in its queue and are drained here; the wait of at most 200 ms
    // makes sure the end time is checked even when none come.
    while (::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    ::UnregisterHotKey(nullptr, 1);
    return 0;
}

// Wine closes a desktop, taskbar and all, a moment after its last process has
// gone; one that starts just then finds it dying. A process that stays on it
// keeps it for the programs that come and go during a test.
int keep_desktop(DWORD timeout_ms)
{
    HWND desktop = ::GetDesktopWindow();
    // A hidden window of its own makes the process a user of the desktop.
    HWND window = ::CreateWindowExW(0, L"STATIC", L"clipvane_probe keep-desktop", WS_POPUP, 0, 0, 1, 1, nullptr,
                                    nullptr, nullptr, nullptr);
    if (!desktop || !window)
        return 1;
    print("desktop " + std::to_string(reinterpret_cast<std::uintptr_t>(desktop)));
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    // A thread that owns a window has to keep handling messages, or programs that send one to all
    // windows would stall on it. The window needs no explicit removal, as it goes when the process
    // ends.
    while (::GetTickCount64() < end) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ::DispatchMessageW(&msg);
    }
    return 0;
}

// Counts the painted icon slots of the taskbar's notification area, from the
// right: a slot whose pixels are all of one colour is empty. Only the lower
// rows are looked at: the stem of a balloon reaches into the upper ones.
int tray_icon_count()
{
    HWND taskbar = ::FindWindowW(L"Shell_TrayWnd", nullptr);
    RECT bar;
    // -1 tells a missing taskbar apart from one without icons, which gives 0.
    if (!taskbar || !::GetWindowRect(taskbar, &bar))
        return -1;
    const int width = bar.right - bar.left;
    const int height = bar.bottom - bar.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for the top row first, so that pixel (x, y) is at y * width + x. With
    // 32 bits per pixel the rows need no padding either.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // The former bitmap is kept so that it can be put back before the clean-up: a bitmap cannot be
    // deleted while it is selected into a device context.
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, bar.left, bar.top, SRCCOPY);
    ::GdiFlush();
    const auto *pixels = static_cast<const DWORD *>(bits);
    int count = 0;
    // A bar 100 pixels wide gives the right edges 100, 80, 60, 40 and 20. A remainder narrower
    // than a slot is not looked at.
    for (int right = width; right - TRAY_SLOT >= 0; right -= TRAY_SLOT) {
        // Skips the upper 8 of the slot's 20 rows and leaves the lowest 12: in a bar 30 pixels
        // high, rows 18 to 29.
        const int top = height - TRAY_SLOT + 8;
        const DWORD first = pixels[size_t(top) * size_t(width) + size_t(right - TRAY_SLOT)];
        bool painted = false;
        for (int y = top; y < height && !painted; ++y)
            for (int x = right - TRAY_SLOT; x < right && !painted; ++x)
                painted = pixels[size_t(y) * size_t(width) + size_t(x)] != first;
        // The first empty slot ends the count, so icons to the left of a gap are not included.
        if (!painted)
            break;
        ++count;
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    return count;
}

// Qt's message box is drawn by Qt, with no Win32 controls inside. Asked for a
// copy (Ctrl+C), it puts its title, text and buttons on the clipboard, so the
// probe synthesises that key while the box is in front and reads the result.
int messagebox_text(const std::wstring &class_name, DWORD timeout_ms)
{
    HWND box = nullptr;
    if (!poll(timeout_ms, [&] {
            box = ::GetForegroundWindow();
            return box && class_of(box) == class_name;
        })) {
        print(L"no message box in front; foreground: " + class_of(::GetForegroundWindow()));
        return 1;
    }
    print(L"title: " + title_of(box));
    // The class of the system's own dialogs. Their text sits in Static child windows and can be
    // read directly, so this path leaves the clipboard alone.
    if (class_of(box) == L"#32770") {
        for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child;
             child = ::FindWindowExW(box, child, L"Static", nullptr))
            if (!title_of(child).empty())
                print(L"text: " + title_of(child));
        return 0;
    }
    // Taken before the keys are sent, so that text already on the clipboard is not mistaken for
    // the box's copy. On this path the previous clipboard content is replaced.
    const DWORD before = ::GetClipboardSequenceNumber();
    ::keybd_event(VK_CONTROL, 0, 0, 0);
    ::keybd_event('C', 0, 0, 0);
    ::keybd_event('C', 0, KEYEVENTF_KEYUP, 0);
    ::keybd_event(VK_CONTROL, 0, KEYEVENTF_KEYUP, 0);
    std::wstring copied;
    // The text is read only once the number has changed, and a reading that fails is tried again.
    // The full limit applies anew here, so the whole command can take up to about twice the time
    // given.
    if (!poll(timeout_ms, [&] { return ::GetClipboardSequenceNumber() != before && read_text(&copied); })) {
        print("the box did not copy its text");
        return 1;
    }
    print(L"copied:");
    print(copied);
    return 0;
}

// Finds the box by its title, whatever its class. It returns once the key is sent and does not
// wait for the box to close, so a caller that depends on that has to wait for it separately.
int messagebox_ok(const std::wstring &title, DWORD timeout_ms)
{
    HWND box = nullptr;
    if (!poll(timeout_ms, [&] {
            box = ::GetForegroundWindow();
            return box && title_of(box) == title;
        })) {
        print("no box titled so in front");
        return 1;
    }
    // Return presses the default button, OK.
    ::keybd_event(VK_RETURN, 0, 0, 0);
    ::keybd_event(VK_RETURN, 0, KEYEVENTF_KEYUP, 0);
    return 0;
}

// Key names as xdotool spells them: Up, Down, Return, Escape, Tab, a digit or a
// letter, optionally after ctrl+, shift+ and alt+.
bool virtual_key(const std::wstring &name, std::vector<WORD> *keys)
{
    static const struct {
        const wchar_t *name;
        WORD key;
    } named[] = {{L"ctrl", VK_CONTROL}, {L"shift", VK_SHIFT}, {L"alt", VK_MENU},   {L"Up", VK_UP},
                 {L"Down", VK_DOWN},    {L"Return", VK_RETURN}, {L"Escape", VK_ESCAPE}, {L"Tab", VK_TAB}};
    // Splits at each plus sign: "ctrl+shift+v" gives "ctrl", "shift" and "v", which become
    // VK_CONTROL, VK_SHIFT and 'V'. Names are case-sensitive, and an empty part, as in "ctrl+",
    // matches nothing and fails.
    size_t start = 0;
    for (;;) {
        const size_t plus = name.find(L'+', start);
        const std::wstring part = name.substr(start, plus == std::wstring::npos ? plus : plus - start);
        WORD key = 0;
        for (const auto &entry : named)
            if (part == entry.name)
                key = entry.key;
        // The virtual key codes of digits and letters equal their upper-case ASCII codes, so no
        // table is needed for them.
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

// Synthesised input goes to Wine's foreground window whichever X window has
// the keyboard focus; typed keys from X do not always get there.
int send_keys(const std::vector<std::wstring> &names)
{
    for (const std::wstring &name : names) {
        std::vector<WORD> keys;
        // A name is parsed completely before any of its keys goes down, so an unknown one cannot
        // leave a modifier pressed. Names earlier in the list have been sent by then.
        if (!virtual_key(name, &keys)) {
            print(L"unknown key " + name);
            return 2;
        }
        for (WORD key : keys)
            ::keybd_event(static_cast<BYTE>(key), 0, 0, 0);
        // Released in reverse order, so that modifiers stay down around the key: ctrl down, v
        // down, v up, ctrl up.
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            ::keybd_event(static_cast<BYTE>(*key), 0, KEYEVENTF_KEYUP, 0);
    }
    return 0;
}

void usage()
{
    print("usage: clipvane_probe COMMAND [ARGS]\n"
          "  set-text TEXT | set-secret TEXT exclude|viewer-ignore|history-0|history-1 | get-text\n"
          "  set-image W H [png] | image-info | wait-image W H MS | formats\n"
          "  foreground-class | wait-foreground CLASS MS\n"
          "  windows | window-exists CLASS | window-rect CLASS | wait-window CLASS MS | wait-no-window CLASS MS\n"
          "  notepad-text | wait-notepad-text TEXT MS | notepad-clear\n"
          "  mutex-exists NAME | wait-mutex NAME MS | wait-no-mutex NAME MS\n"
          "  hold-hotkey [MS] | try-hotkey | wait-hotkey-free MS\n"
          "  tray-icons | wait-tray-icons N MS | wait-taskbar MS | keep-desktop MS | desktop-window\n"
          "  messagebox-text CLASS MS | messagebox-ok TITLE MS\n"
          "  keys KEY... (Up, Down, Return, Escape, Tab, a digit or letter; ctrl+, shift+, alt+)\n"
          "TEXT may be given as hex:UTF-8-BYTES-IN-HEX.");
}

// Matches the command's name together with its argument count, so a known command with the wrong
// number of arguments falls through to the usage text and status 2. The count is tested before any
// argument is read.
int run(const std::vector<std::wstring> &args)
{
    const size_t n = args.size();
    if (n == 0) {
        usage();
        return 2;
    }
    const std::wstring &command = args[0];
    auto arg = [&](size_t i) { return args[i].c_str(); };

    if (command == L"set-text" && n == 2)
        return set_text(args[1]);
    if (command == L"set-secret" && n == 3)
        return set_secret(args[1], args[2]);
    if (command == L"get-text" && n == 1)
        return get_text();
    if (command == L"set-image" && (n == 3 || (n == 4 && args[3] == L"png")))
        return set_image(std::wcstol(arg(1), nullptr, 10), std::wcstol(arg(2), nullptr, 10), n == 4);
    if (command == L"formats" && n == 1) {
        if (!open_clipboard())
            return 1;
        // Starting from 0, each call gives the format after the one passed in, and 0 ends the
        // list. The clipboard has to stay open throughout.
        for (UINT format = ::EnumClipboardFormats(0); format; format = ::EnumClipboardFormats(format)) {
            wchar_t name[256] = {};
            // Predefined formats have no registered name, so they are listed by number: CF_DIB
            // appears as #8.
            if (!::GetClipboardFormatNameW(format, name, 256))
                std::swprintf(name, 256, L"#%u", format);
            HANDLE data = ::GetClipboardData(format);
            print(std::wstring(name) + L" " + std::to_wstring(data ? ::GlobalSize(data) : 0));
        }
        ::CloseClipboard();
        return 0;
    }
    if (command == L"image-info" && n == 1)
        return image_info();
    if (command == L"wait-image" && n == 4) {
        const int w = std::wcstol(arg(1), nullptr, 10);
        const int h = std::wcstol(arg(2), nullptr, 10);
        // Holds the last size that could be read, for the message after a timeout; 0 0 means that
        // no image was seen.
        int seen_w = 0;
        int seen_h = 0;
        if (poll(to_ms(arg(3)), [&] { return read_image_size(&seen_w, &seen_h) && seen_w == w && seen_h == h; }))
            return 0;
        print("clipboard image: " + std::to_string(seen_w) + " " + std::to_string(seen_h));
        return 1;
    }
    if (command == L"focus-info" && n == 1) {
        GUITHREADINFO info = {};
        // The call fails unless the structure's size is filled in. Thread 0 stands for the
        // foreground thread, and the zeroed fields leave the handles null where there is no such
        // window.
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(0, &info);
        print(L"foreground " + class_of(::GetForegroundWindow()) + L" [" + title_of(::GetForegroundWindow())
              + L"] active " + class_of(info.hwndActive) + L" focus " + class_of(info.hwndFocus) + L" capture "
              + class_of(info.hwndCapture));
        return 0;
    }
    if (command == L"foreground-class" && n == 1) {
        print(class_of(::GetForegroundWindow()));
        return 0;
    }
    if (command == L"wait-foreground" && n == 3)
        return wait_foreground(args[1], to_ms(arg(2)));
    if (command == L"window-exists" && n == 2)
        return visible_window(args[1]) ? 0 : 1;
    if (command == L"windows" && n == 1) {
        ::EnumWindows(list_visible, 0);
        return 0;
    }
    if (command == L"window-rect" && n == 2) {
        RECT rect;
        HWND window = visible_window(args[1]);
        if (!window || !::GetWindowRect(window, &rect))
            return 1;
        print(std::to_string(rect.left) + " " + std::to_string(rect.top) + " " + std::to_string(rect.right) + " "
              + std::to_string(rect.bottom));
        return 0;
    }
    if (command == L"wait-window" && n == 3)
        return poll(to_ms(arg(2)), [&] { return visible_window(args[1]) != nullptr; }) ? 0 : 1;
    if (command == L"wait-no-window" && n == 3)
        return poll(to_ms(arg(2)), [&] { return visible_window(args[1]) == nullptr; }) ? 0 : 1;
    if (command == L"notepad-text" && n == 1) {
        std::wstring text;
        if (!notepad_text(&text)) {
            print("no notepad");
            return 1;
        }
        print(text);
        return 0;
    }
    if (command == L"wait-notepad-text" && n == 3)
        return wait_notepad_text(args[1], to_ms(arg(2)));
    if (command == L"notepad-clear" && n == 1)
        return notepad_clear();
    if (command == L"mutex-exists" && n == 2)
        return mutex_exists(args[1]) ? 0 : 1;
    if (command == L"wait-mutex" && n == 3)
        return poll(to_ms(arg(2)), [&] { return mutex_exists(args[1]); }) ? 0 : 1;
    if (command == L"wait-no-mutex" && n == 3)
        return poll(to_ms(arg(2)), [&] { return !mutex_exists(args[1]); }) ? 0 : 1;
    if (command == L"hold-hotkey" && n <= 2)
        return hold_hotkey(n == 2 ? to_ms(arg(1)) : 120000);
    if (command == L"try-hotkey" && n == 1)
        return try_hotkey();
    if (command == L"wait-hotkey-free" && n == 2)
        return poll(to_ms(arg(1)), hotkey_free) ? 0 : 1;
    if (command == L"wait-taskbar" && n == 2)  // hidden while it has nothing to show
        return poll(to_ms(arg(1)), [] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; }) ? 0 : 1;
    if (command == L"desktop-window" && n == 1) {
        print("desktop " + std::to_string(reinterpret_cast<std::uintptr_t>(::GetDesktopWindow())));
        return 0;
    }
    if (command == L"keep-desktop" && n == 2)
        return keep_desktop(to_ms(arg(1)));
    if (command == L"tray-icons" && n == 1) {
        const int count = tray_icon_count();
        print(std::to_string(count));
        return count >= 0 ? 0 : 1;
    }
    if (command == L"wait-tray-icons" && n == 3) {
        const int wanted = std::wcstol(arg(1), nullptr, 10);
        // Assigned inside the condition below, so a timeout reports the last count; -1 then means
        // there was no taskbar.
        int count = -1;
        if (poll(to_ms(arg(2)), [&] { return (count = tray_icon_count()) == wanted; }))
            return 0;
        print("tray icons: " + std::to_string(count));
        return 1;
    }
    if (command == L"keys" && n >= 2)
        return send_keys(std::vector<std::wstring>(args.begin() + 1, args.end()));
    if (command == L"messagebox-text" && n == 3)
        return messagebox_text(args[1], to_ms(arg(2)));
    if (command == L"messagebox-ok" && n == 3)
        return messagebox_ok(args[1], to_ms(arg(2)));
    usage();
    return 2;
}

}  // namespace

int main() { return probe_main(run); }
