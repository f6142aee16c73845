// The probe's hostile writer: exact bytes offered on the clipboard as another
// program would offer them, through plain Win32 or through an OLE data object,
// given at once or promised by an owner that then stops answering for a while.
#include "probe.h"

#include <ole2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace probe {
namespace {

struct Block {
    UINT format = 0;
    std::vector<unsigned char> bytes;
};

std::vector<Block> blocks;
int asked = 0;
// ole-stream: the data object hands its data out as streams only.
bool as_stream = false;
HRESULT(WINAPI *stream_on_global)(HGLOBAL, BOOL, IStream **) = nullptr;

bool read_whole_file(const std::wstring &path, std::vector<unsigned char> *bytes)
{
    FILE *file = ::_wfopen(path.c_str(), L"rb");
    if (!file)
        return false;
    unsigned char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + n);
    std::fclose(file);
    return true;
}

// A number is a format's id (13 is CF_UNICODETEXT); anything else a name to register ("PNG").
UINT format_of(const std::wstring &name)
{
    wchar_t *end = nullptr;
    const unsigned long id = std::wcstoul(name.c_str(), &end, 10);
    if (end && *end == 0 && id > 0)
        return static_cast<UINT>(id);
    return ::RegisterClipboardFormatW(name.c_str());
}

// A block of exactly the offered size: GlobalSize is all a reader can go by.
HGLOBAL global_of(const Block &block)
{
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, block.bytes.size());
    if (!memory)
        return nullptr;
    if (!block.bytes.empty()) {
        void *target = ::GlobalLock(memory);
        std::memcpy(target, block.bytes.data(), block.bytes.size());
        ::GlobalUnlock(memory);
    }
    return memory;
}

const Block *block_of(UINT format)
{
    for (const Block &block : blocks)
        if (block.format == format)
            return &block;
    return nullptr;
}

void report_asked(UINT format) { print("asked " + std::to_string(format) + " " + std::to_string(++asked)); }

LRESULT CALLBACK owner_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_RENDERFORMAT) {
        const UINT format = static_cast<UINT>(wparam);
        report_asked(format);
        if (const Block *block = block_of(format))
            ::SetClipboardData(format, global_of(*block));
        return 0;
    }
    if (message == WM_RENDERALLFORMATS || message == WM_DESTROYCLIPBOARD)
        return 0;
    return ::DefWindowProcW(window, message, wparam, lparam);
}

// The formats set with SetClipboardData: their bytes, or with promise only a
// promise that the owner window renders when asked.
bool offer_win32(bool promise)
{
    HWND owner = owner_window(owner_proc, L"ClipvaneProbeOfferOwner");
    if (!owner || !poll(10000, [owner] { return ::OpenClipboard(owner) != FALSE; }))
        return false;
    bool ok = ::EmptyClipboard() != FALSE;
    for (const Block &block : blocks) {
        HGLOBAL memory = promise ? nullptr : global_of(block);
        if (!promise && !memory) {
            ok = false;
            break;
        }
        if (!::SetClipboardData(block.format, memory) && !promise) {
            ::GlobalFree(memory);
            ok = false;
        }
    }
    ::CloseClipboard();
    return ok;
}

// A data object that hands out exactly the offered bytes, as HGLOBAL, and
// only the offered formats: nothing synthesised.
class OfferedData : public IDataObject
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDataObject)) {
            *object = static_cast<IDataObject *>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = ::InterlockedDecrement(&refs);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC *format, STGMEDIUM *medium) override
    {
        report_asked(format->cfFormat);
        const Block *block = block_of(format->cfFormat);
        if (!block || !(format->tymed & medium_offered()))
            return DV_E_FORMATETC;
        medium->pUnkForRelease = nullptr;
        HGLOBAL memory = global_of(*block);
        if (!memory)
            return E_OUTOFMEMORY;
        if (!as_stream) {
            medium->tymed = TYMED_HGLOBAL;
            medium->hGlobal = memory;
            return S_OK;
        }
        medium->tymed = TYMED_ISTREAM;
        return stream_on_global(memory, TRUE, &medium->pstm);
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC *, STGMEDIUM *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC *format) override
    {
        return block_of(format->cfFormat) && (format->tymed & medium_offered()) ? S_OK : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC *, FORMATETC *out) override
    {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC *, STGMEDIUM *, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC **formats) override
    {
        if (direction != DATADIR_GET)
            return E_NOTIMPL;
        std::vector<FORMATETC> list;
        for (const Block &block : blocks)
            list.push_back(FORMATETC{static_cast<CLIPFORMAT>(block.format), nullptr, DVASPECT_CONTENT, -1,
                                     medium_offered()});
        return ::SHCreateStdEnumFmtEtc(static_cast<UINT>(list.size()), list.data(), formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC *, DWORD, IAdviseSink *, DWORD *) override
    {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA **) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    static DWORD medium_offered() { return as_stream ? TYMED_ISTREAM : TYMED_HGLOBAL; }
    virtual ~OfferedData() = default;
    LONG refs = 1;
};

struct Ole {
    HRESULT(WINAPI *initialize)(LPVOID) = nullptr;
    HRESULT(WINAPI *set_clipboard)(IDataObject *) = nullptr;
    bool load()
    {
        HMODULE ole32 = ::LoadLibraryW(L"ole32.dll");
        return bind_function(ole32, "OleInitialize", &initialize)
               && bind_function(ole32, "OleSetClipboard", &set_clipboard)
               && bind_function(ole32, "CreateStreamOnHGlobal", &stream_on_global);
    }
};

}  // namespace

// offer HOW HANG_MS MS FORMAT FILE...: HOW is win32, ole, or ole-stream (a data
// object that hands out streams, not blocks). With HANG_MS 0 the
// data is there at once; otherwise it is only promised (win32) or held by the
// data object (ole), and the owner's thread then takes no message for HANG_MS,
// as a program that hangs right after a copy. The owner stays MS afterwards,
// answering each request ("asked FORMAT N").
int offer(const Args &a)
{
    as_stream = a[0] == L"ole-stream";
    const bool ole = a[0] == L"ole" || as_stream;
    const DWORD hang_ms = to_ms(a[1]);
    const DWORD stay_ms = to_ms(a[2]);
    if ((!ole && a[0] != L"win32") || a.size() < 5 || (a.size() - 3) % 2 != 0) {
        print("usage: offer win32|ole|ole-stream HANG_MS MS FORMAT FILE [FORMAT FILE]...");
        return 2;
    }
    for (size_t i = 3; i + 1 < a.size(); i += 2) {
        Block block;
        block.format = format_of(a[i]);
        if (!block.format || !read_whole_file(a[i + 1], &block.bytes)) {
            print(L"cannot offer " + a[i] + L" from " + a[i + 1]);
            return 1;
        }
        blocks.push_back(std::move(block));
    }
    Ole ole32;
    if (ole) {
        if (!ole32.load() || FAILED(ole32.initialize(nullptr))) {
            print("no OLE");
            return 1;
        }
        auto *data = new OfferedData;
        const bool set = poll(10000, [&] { return SUCCEEDED(ole32.set_clipboard(data)); });
        data->Release();
        if (!set) {
            print("cannot set the OLE clipboard");
            return 1;
        }
    } else if (!offer_win32(hang_ms > 0)) {
        print("cannot set the clipboard");
        return 1;
    }
    print("offered");
    if (hang_ms) {
        ::Sleep(hang_ms);
        print("awake");
    }
    pump_messages(stay_ms);
    return 0;
}

}  // namespace probe
