// The probe's clipboard verbs: texts, marked secrets and images set as another
// program would set them, and what the clipboard holds read back.
#include "probe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <cwchar>

namespace probe {
namespace {

// Another program can hold the clipboard for a moment: retry for a while.
bool open_clipboard()
{
    return poll(10000, [] { return ::OpenClipboard(nullptr) != FALSE; });
}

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
    return put_data(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// The test image: a gradient, so that images of different sizes differ; or,
// for checking that a thumbnail is sharp, black and white pixels in turn.
bool checkerboard = false;
void pixel_at(int x, int y, int width, int height, unsigned char rgb[3])
{
    if (checkerboard) {
        rgb[0] = rgb[1] = rgb[2] = (x + y) % 2 ? 0xFF : 0x00;
        return;
    }
    rgb[0] = 0x80;
    rgb[1] = static_cast<unsigned char>(y * 255 / height);
    rgb[2] = static_cast<unsigned char>(x * 255 / width);
}

std::vector<unsigned char> make_dib(int width, int height)
{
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
        unsigned char *row = dib.data() + sizeof(BITMAPINFOHEADER) + stride * size_t(height - 1 - y);
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            pixel_at(x, y, width, height, rgb);
            row[x * 3] = rgb[2];
            row[x * 3 + 1] = rgb[1];
            row[x * 3 + 2] = rgb[0];
        }
    }
    return dib;
}

unsigned long crc32(const unsigned char *data, size_t size, unsigned long crc = 0)
{
    crc = ~crc & 0xFFFFFFFFul;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320ul & (0ul - (crc & 1)));
    }
    return ~crc & 0xFFFFFFFFul;
}

void put_be32(std::vector<unsigned char> *out, unsigned long value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out->push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
}

void png_chunk(std::vector<unsigned char> *png, const char *type, const std::vector<unsigned char> &body)
{
    put_be32(png, static_cast<unsigned long>(body.size()));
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
        raw.push_back(0);  // filter: none
        for (int x = 0; x < width; ++x) {
            unsigned char rgb[3];
            pixel_at(x, y, width, height, rgb);
            raw.insert(raw.end(), rgb, rgb + 3);
        }
    }
    std::vector<unsigned char> zlib{0x78, 0x01};
    size_t done = 0;
    do {
        const size_t block = std::min<size_t>(raw.size() - done, 65535);
        const bool last = done + block == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<unsigned char>(block & 0xFF));
        zlib.push_back(static_cast<unsigned char>(block >> 8));
        zlib.push_back(static_cast<unsigned char>(~block & 0xFF));
        zlib.push_back(static_cast<unsigned char>((~block >> 8) & 0xFF));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                    raw.begin() + static_cast<std::ptrdiff_t>(done + block));
        done += block;
    } while (done < raw.size());
    unsigned long a = 1;
    unsigned long b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_be32(&zlib, (b << 16) | a);

    std::vector<unsigned char> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<unsigned char> header;
    put_be32(&header, static_cast<unsigned long>(width));
    put_be32(&header, static_cast<unsigned long>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB
    png_chunk(&png, "IHDR", header);
    png_chunk(&png, "IDAT", zlib);
    png_chunk(&png, "IEND", {});
    return png;
}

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

// FNV-1a, 64 bits: enough to tell two big texts or images apart in a test.
struct Digest {
    unsigned long long value = 1469598103934665603ull;
    void add(const void *data, size_t size)
    {
        const auto *bytes = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
    std::string hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", value);
        return text;
    }
};

// A text of exactly `units` UTF-16 code units made from a seed: Latin and
// Japanese, spaces, CR LF line ends (the only ones that survive Qt's
// conversions both ways) and emoji as surrogate pairs; never NUL, never blank.
std::wstring generated_text(size_t units, unsigned long long seed, bool one_line = false)
{
    static const wchar_t alphabet[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                                      L".,;:-_/()[]{}<>&\"'#%*+=?! \t日本語のテキスト貼り付け履歴";
    const size_t letters = sizeof alphabet / sizeof alphabet[0] - 1;
    unsigned long long state = seed * 6364136223846793005ull + 1442695040888963407ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::wstring text;
    text.reserve(units);
    text.push_back(L'T');  // never blank, whatever follows
    while (text.size() < units) {
        const unsigned long long r = next();
        const size_t room = units - text.size();
        if (r % 97 == 0 && room >= 2 && !one_line) {
            text += L"\r\n";
        } else if (r % 89 == 0 && room >= 2) {
            text += L"\U0001F4CB";  // a clipboard emoji: two units
        } else {
            text.push_back(alphabet[(r >> 8) % letters]);
        }
    }
    return text;
}

void print_text_digest(const std::wstring &text)
{
    Digest digest;
    digest.add(text.data(), text.size() * sizeof(wchar_t));
    print(std::to_string(text.size()) + " " + digest.hex());
}

// The pixels of a CF_DIB (24 or 32 bits, either row order) as RGB from the top
// row down, so that the same picture gives the same digest however it is stored.
bool dib_digest(const BITMAPINFOHEADER *header, size_t size, int *width, int *height, Digest *digest)
{
    if (size < sizeof(BITMAPINFOHEADER) || header->biSize > size
        || (header->biBitCount != 24 && header->biBitCount != 32)
        || (header->biCompression != BI_RGB && header->biCompression != BI_BITFIELDS))
        return false;
    *width = header->biWidth;
    *height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    const size_t bytes = header->biBitCount / 8;
    const size_t stride = (size_t(*width) * bytes + 3) & ~size_t(3);
    size_t offset = header->biSize;
    if (header->biCompression == BI_BITFIELDS && header->biSize == sizeof(BITMAPINFOHEADER))
        offset += 12;  // the three colour masks
    if (offset + stride * size_t(*height) > size)
        return false;
    const auto *pixels = reinterpret_cast<const unsigned char *>(header) + offset;
    std::vector<unsigned char> row(size_t(*width) * 3);
    for (int y = 0; y < *height; ++y) {
        const int stored = header->biHeight < 0 ? y : *height - 1 - y;
        const unsigned char *p = pixels + stride * size_t(stored);
        for (int x = 0; x < *width; ++x, p += bytes) {
            row[size_t(x) * 3] = p[2];
            row[size_t(x) * 3 + 1] = p[1];
            row[size_t(x) * 3 + 2] = p[0];
        }
        digest->add(row.data(), row.size());
    }
    return true;
}

}  // namespace

bool read_text(std::wstring *text)
{
    if (!open_clipboard())
        return false;
    bool ok = false;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const wchar_t *chars = static_cast<const wchar_t *>(::GlobalLock(data))) {
            const size_t limit = ::GlobalSize(data) / sizeof(wchar_t);
            *text = std::wstring(chars, ::wcsnlen(chars, limit));
            ::GlobalUnlock(data);
            ok = true;
        }
    }
    ::CloseClipboard();
    return ok;
}

int write_text(const std::wstring &text)
{
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    const bool ok = ::EmptyClipboard() && put_text(text);
    ::CloseClipboard();
    return ok ? 0 : 1;
}

int set_text(const Args &a) { return write_text(a[0]); }

int register_format(const Args &a)
{
    const UINT id = ::RegisterClipboardFormatW(a[0].c_str());
    wchar_t name[256] = {};
    ::GetClipboardFormatNameW(id, name, 256);
    print(std::wstring(L"registered as ") + name);
    return id ? 0 : 1;
}

// The marker formats that tell clipboard histories to leave a content alone.
int set_secret(const Args &a)
{
    const std::wstring &text = a[0];
    const std::wstring &marker = a[1];
    std::wstring format;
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
        return 2;
    }
    const UINT id = ::RegisterClipboardFormatW(format.c_str());
    if (!id || !open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    const bool ok = ::EmptyClipboard() && put_data(id, &value, sizeof value) && put_text(text);
    ::CloseClipboard();
    return ok ? 0 : 1;
}

int get_text(const Args &)
{
    std::wstring text;
    if (!read_text(&text)) {
        print("no text on the clipboard");
        return 1;
    }
    print(text);
    return 0;
}

// A CF_DIB, and with "png" also the registered "PNG" format that browsers and
// office programs add beside it.
int set_image(const Args &a)
{
    const int width = static_cast<int>(to_long(a[0]));
    const int height = static_cast<int>(to_long(a[1]));
    checkerboard = a.back() == L"checkerboard";
    const size_t options = a.size() - (checkerboard ? 1 : 0);
    const bool with_png = options == 3;
    const bool png_only = with_png && a[2] == L"png-only";
    if (width <= 0 || height <= 0 || (with_png && a[2] != L"png" && !png_only)) {
        print("usage: set-image W H [png|png-only] [checkerboard]");
        return 2;
    }
    const std::vector<unsigned char> dib = png_only ? std::vector<unsigned char>() : make_dib(width, height);
    const std::vector<unsigned char> png = with_png ? make_png(width, height) : std::vector<unsigned char>();
    const UINT png_format = ::RegisterClipboardFormatW(L"PNG");
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    bool ok = ::EmptyClipboard() && (png_only || put_data(CF_DIB, dib.data(), dib.size()));
    if (ok && with_png)
        ok = png_format && put_data(png_format, png.data(), png.size());
    ::CloseClipboard();
    return ok ? 0 : 1;
}

int wait_image(const Args &a)
{
    const int w = static_cast<int>(to_long(a[0]));
    const int h = static_cast<int>(to_long(a[1]));
    int seen_w = 0;
    int seen_h = 0;
    if (poll(to_ms(a[2]), [&] { return read_image_size(&seen_w, &seen_h) && seen_w == w && seen_h == h; }))
        return 0;
    print("clipboard image: " + std::to_string(seen_w) + " " + std::to_string(seen_h));
    return 1;
}

int formats(const Args &)
{
    if (!open_clipboard())
        return 1;
    for (UINT format = ::EnumClipboardFormats(0); format; format = ::EnumClipboardFormats(format)) {
        wchar_t name[256] = {};
        if (!::GetClipboardFormatNameW(format, name, 256))
            std::swprintf(name, 256, L"#%u", format);
        HANDLE data = ::GetClipboardData(format);
        print(std::wstring(name) + L" " + std::to_wstring(data ? ::GlobalSize(data) : 0));
    }
    ::CloseClipboard();
    return 0;
}

// The generated text of set-big-text, without setting it: what to expect.
int big_text_digest(const Args &a)
{
    print_text_digest(generated_text(static_cast<size_t>(to_long(a[0])), static_cast<unsigned long long>(to_long(a[1])),
                                     a.size() == 3 && a[2] == L"one-line"));
    return 0;
}

// Big texts are made here: a command line holds at most 32,767 characters.
int set_big_text(const Args &a)
{
    const long units = to_long(a[0]);
    const bool one_line = a.size() == 3 && a[2] == L"one-line";
    if (units <= 0 || (a.size() == 3 && !one_line)) {
        print("usage: set-big-text UNITS SEED [one-line]");
        return 2;
    }
    return write_text(
        generated_text(static_cast<size_t>(units), static_cast<unsigned long long>(to_long(a[1])), one_line));
}

bool clipboard_image_digest(int *width, int *height, Digest *digest)
{
    if (!open_clipboard())
        return false;
    bool ok = false;
    if (HANDLE data = ::GetClipboardData(CF_DIB)) {
        if (const auto *header = static_cast<const BITMAPINFOHEADER *>(::GlobalLock(data))) {
            ok = dib_digest(header, ::GlobalSize(data), width, height, digest);
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return ok;
}

int image_digest(const Args &)
{
    int width = 0;
    int height = 0;
    Digest digest;
    if (!clipboard_image_digest(&width, &height, &digest)) {
        print("no 24- or 32-bit image on the clipboard");
        return 1;
    }
    print(std::to_string(width) + " " + std::to_string(height) + " " + digest.hex());
    return 0;
}

std::string clipboard_report()
{
    std::wstring text;
    if (::IsClipboardFormatAvailable(CF_UNICODETEXT) && read_text(&text)) {
        Digest digest;
        digest.add(text.data(), text.size() * sizeof(wchar_t));
        return "text " + std::to_string(text.size()) + " " + digest.hex();
    }
    int width = 0;
    int height = 0;
    Digest digest;
    if (::IsClipboardFormatAvailable(CF_DIB) && clipboard_image_digest(&width, &height, &digest))
        return "image " + std::to_string(width) + " " + std::to_string(height) + " " + digest.hex();
    return "nothing";
}

// What image-digest prints for set-image's gradient of W x H.
int gradient_digest(const Args &a)
{
    const int width = static_cast<int>(to_long(a[0]));
    const int height = static_cast<int>(to_long(a[1]));
    Digest digest;
    std::vector<unsigned char> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            pixel_at(x, y, width, height, &row[size_t(x) * 3]);
        digest.add(row.data(), row.size());
    }
    print(std::to_string(width) + " " + std::to_string(height) + " " + digest.hex());
    return 0;
}

// Holds the clipboard open as clipboard-sync tools and remote desktops do:
// while it is held, every other program's write and read fail.
int hold_clipboard(const Args &a)
{
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    print("held");
    ::Sleep(to_ms(a[0]));
    ::CloseClipboard();
    print("released");
    return 0;
}

// Owns the clipboard with a text it promises but never renders: each request
// for it (WM_RENDERFORMAT) is reported ("asked N") and answered after
// RENDER_MS with nothing, as a program that is stuck in something else would.
LRESULT CALLBACK unrendered_owner(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    static DWORD render_ms = 0;
    static int asked = 0;
    if (message == WM_USER)
        render_ms = static_cast<DWORD>(wparam);
    if (message == WM_RENDERFORMAT) {
        print("asked " + std::to_string(++asked));
        ::Sleep(render_ms);
        return 0;
    }
    if (message == WM_RENDERALLFORMATS || message == WM_DESTROYCLIPBOARD)
        return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
}

HWND owner_window(WNDPROC procedure, const wchar_t *class_name)
{
    WNDCLASSW type = {};
    type.lpfnWndProc = procedure;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = class_name;
    ::RegisterClassW(&type);
    return ::CreateWindowExW(0, class_name, L"clipvane_probe owner", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                             type.hInstance, nullptr);
}

int set_unrendered(const Args &a)
{
    HWND owner = owner_window(unrendered_owner, L"ClipvaneProbeOwner");
    if (owner)
        ::SendMessageW(owner, WM_USER, to_ms(a[0]), 0);
    if (!owner || !poll(10000, [owner] { return ::OpenClipboard(owner) != FALSE; })) {
        print("cannot open the clipboard");
        return 1;
    }
    const bool ok = ::EmptyClipboard() && (::SetClipboardData(CF_UNICODETEXT, nullptr), true);
    ::CloseClipboard();
    if (!ok)
        return 1;
    print("promised");
    pump_messages(to_ms(a[1]));
    return 0;
}

// COUNT texts ("burst 1", "burst 2", ...) one after another, PACE_MS apart.
int burst(const Args &a)
{
    const long count = to_long(a[0]);
    const DWORD pace = to_ms(a[1]);
    for (long i = 1; i <= count; ++i) {
        // A reader busy with the previous text can make a write fail for a moment.
        if (!poll(10000, [i] { return write_text(L"burst " + std::to_wstring(i)) == 0; })) {
            print("write " + std::to_string(i) + " failed");
            return 1;
        }
        if (pace)
            ::Sleep(pace);
    }
    return 0;
}

}  // namespace probe
