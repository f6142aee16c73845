// The probe's clipboard verbs: texts, marked secrets and images set as another
// program would set them, and what the clipboard holds read back.
#include "probe.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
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

// The test image: a gradient, so that images of different sizes differ.
void pixel_at(int x, int y, int width, int height, unsigned char rgb[3])
{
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

int set_text(const Args &a)
{
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    const bool ok = ::EmptyClipboard() && put_text(a[0]);
    ::CloseClipboard();
    return ok ? 0 : 1;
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
    const bool with_png = a.size() == 3;
    if (width <= 0 || height <= 0 || (with_png && a[2] != L"png")) {
        print("usage: set-image W H [png]");
        return 2;
    }
    const std::vector<unsigned char> dib = make_dib(width, height);
    const std::vector<unsigned char> png = with_png ? make_png(width, height) : std::vector<unsigned char>();
    const UINT png_format = ::RegisterClipboardFormatW(L"PNG");
    if (!open_clipboard()) {
        print("cannot open the clipboard");
        return 1;
    }
    bool ok = ::EmptyClipboard() && put_data(CF_DIB, dib.data(), dib.size());
    if (ok && with_png)
        ok = png_format && put_data(png_format, png.data(), png.size());
    ::CloseClipboard();
    return ok ? 0 : 1;
}

int image_info(const Args &)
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

}  // namespace probe
