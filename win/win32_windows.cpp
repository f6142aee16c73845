#include "win/win32.h"

#include <QDir>

#include <windows.h>

#include <io.h>
#include <ole2.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace win32 {

bool is_windows() { return true; }

Handle create_mutex(const QString &name)
{
    return reinterpret_cast<Handle>(
        ::CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t *>(name.utf16())));
}

unsigned long last_error() { return ::GetLastError(); }

void close_handle(Handle handle) { ::CloseHandle(reinterpret_cast<HANDLE>(handle)); }

bool register_hotkey(int id, unsigned modifiers, unsigned key)
{
    return ::RegisterHotKey(nullptr, id, modifiers, key) != FALSE;
}

void unregister_hotkey(int id) { ::UnregisterHotKey(nullptr, id); }

bool is_hotkey_message(const void *message, int id)
{
    const MSG *msg = static_cast<const MSG *>(message);
    return msg->message == WM_HOTKEY && msg->wParam == static_cast<WPARAM>(id);
}

Window foreground_window() { return reinterpret_cast<Window>(::GetForegroundWindow()); }

void set_foreground_window(Window window) { ::SetForegroundWindow(reinterpret_cast<HWND>(window)); }

void send_keys(const std::vector<KeyStroke> &strokes)
{
    std::vector<INPUT> inputs(strokes.size());
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = strokes[i].key;
        inputs[i].ki.dwFlags = strokes[i].flags;
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

bool key_is_down(unsigned char key) { return (::GetAsyncKeyState(key) & 0x8000) != 0; }

unsigned long window_process_id(Window window)
{
    DWORD process = 0;
    if (!::GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &process))
        return 0;
    return process;
}

unsigned long current_process_id() { return ::GetCurrentProcessId(); }

QString window_class_name(Window window)
{
    wchar_t name[256] = {};  // a class name is at most 256 characters with its NUL
    const int n = ::GetClassNameW(reinterpret_cast<HWND>(window), name, 256);
    return n > 0 ? QString::fromWCharArray(name, n) : QString();
}

namespace {
// Each hook's callback, for the one hook procedure Windows calls.
std::map<HWINEVENTHOOK, std::function<void(Window)>> &foreground_callbacks()
{
    static std::map<HWINEVENTHOOK, std::function<void(Window)>> callbacks;
    return callbacks;
}

void CALLBACK on_foreground_event(HWINEVENTHOOK hook, DWORD event, HWND window, LONG, LONG, DWORD, DWORD)
{
    if (event != EVENT_SYSTEM_FOREGROUND || !window)
        return;
    const auto found = foreground_callbacks().find(hook);
    if (found == foreground_callbacks().end())
        return;
    const std::function<void(Window)> changed = found->second;  // it may unhook while it runs
    changed(reinterpret_cast<Window>(window));
}
}  // namespace

EventHook hook_foreground_changes(std::function<void(Window)> changed)
{
    HWINEVENTHOOK hook = ::SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr,
                                           on_foreground_event, 0, 0, WINEVENT_OUTOFCONTEXT);
    if (!hook)
        return 0;
    foreground_callbacks()[hook] = std::move(changed);
    return reinterpret_cast<EventHook>(hook);
}

void unhook_foreground_changes(EventHook hook)
{
    ::UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(hook));
    foreground_callbacks().erase(reinterpret_cast<HWINEVENTHOOK>(hook));
}

bool runs_under_wine()
{
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

QString module_file_name()
{
    // Paths may exceed MAX_PATH; grow until the name fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return QString();
        if (n < buffer.size())
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n));
        if (buffer.size() >= 32768)
            return QString();
        buffer.resize(buffer.size() * 2);
    }
}

bool replace_file(const QString &from, const QString &to, unsigned long *error)
{
    const QString source = QDir::toNativeSeparators(from), target = QDir::toNativeSeparators(to);
    const bool moved = ::MoveFileExW(reinterpret_cast<const wchar_t *>(source.utf16()),
                                     reinterpret_cast<const wchar_t *>(target.utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                       != FALSE;
    if (error)
        *error = moved ? 0 : ::GetLastError();
    return moved;
}

bool flush_file_to_disk(int descriptor)
{
    const intptr_t handle = ::_get_osfhandle(descriptor);
    return handle != -1 && ::FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != FALSE;
}

QString long_path_name(const QString &path)
{
    const auto *in = reinterpret_cast<const wchar_t *>(path.utf16());
    std::vector<wchar_t> buffer(MAX_PATH);
    // The answer counts the NUL when the buffer was too small, not when it fitted.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD n = ::GetLongPathNameW(in, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return QString();
        if (n < buffer.size())
            return QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n));
        buffer.resize(n);
    }
    return QString();
}

QString user_locale_name()
{
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The count includes the terminating NUL; 0 is a failure.
    const int n = ::GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return n > 1 ? QString::fromWCharArray(name, n - 1) : QString();
}

namespace {
RegStatus status_of(LSTATUS status)
{
    switch (status) {
    case ERROR_SUCCESS: return RegStatus::ok;
    case ERROR_MORE_DATA: return RegStatus::more_data;
    case ERROR_FILE_NOT_FOUND: return RegStatus::not_found;
    default: return RegStatus::failed;
    }
}

HKEY hkey(Key key) { return reinterpret_cast<HKEY>(key); }
}  // namespace

RegStatus reg_open_key_for_reading(const wchar_t *path, Key *key)
{
    HKEY opened = nullptr;
    const RegStatus status = status_of(::RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &opened));
    if (status == RegStatus::ok)
        *key = reinterpret_cast<Key>(opened);
    return status;
}

RegStatus reg_create_key_for_setting(const wchar_t *path, Key *key)
{
    HKEY opened = nullptr;
    const RegStatus status = status_of(::RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                         KEY_SET_VALUE, nullptr, &opened, nullptr));
    if (status == RegStatus::ok)
        *key = reinterpret_cast<Key>(opened);
    return status;
}

RegStatus reg_query_value(Key key, const wchar_t *name, unsigned long *type, char *data, unsigned long *size)
{
    DWORD value_type = 0;
    DWORD value_size = *size;
    const RegStatus status = status_of(
        ::RegQueryValueExW(hkey(key), name, nullptr, &value_type, reinterpret_cast<BYTE *>(data), &value_size));
    *type = value_type;
    *size = value_size;
    return status;
}

RegStatus reg_set_string(Key key, const wchar_t *name, const char16_t *data, unsigned long byte_size)
{
    return status_of(::RegSetValueExW(hkey(key), name, 0, REG_SZ, reinterpret_cast<const BYTE *>(data), byte_size));
}

RegStatus reg_delete_value(Key key, const wchar_t *name) { return status_of(::RegDeleteValueW(hkey(key), name)); }

RegStatus reg_close_key(Key key) { return status_of(::RegCloseKey(hkey(key))); }

// The pins file's looks at the file system.
namespace {
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

const wchar_t *native(const QString &native_path) { return reinterpret_cast<const wchar_t *>(native_path.utf16()); }

// No access rights, only a look at what it is; a folder opens too.
HANDLE open_to_look(const QString &path)
{
    return ::CreateFileW(native(QDir::toNativeSeparators(path)), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}
}  // namespace

FileStamp file_stamp(const QString &path)
{
    FileStamp stamp;
    const HANDLE file = open_to_look(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            stamp.is = FileStamp::Is::absent;
        return stamp;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    if (::GetFileInformationByHandle(file, &info)) {
        stamp.is = FileStamp::Is::present;
        stamp.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        stamp.last_write = (static_cast<unsigned long long>(info.ftLastWriteTime.dwHighDateTime) << 32)
                           | info.ftLastWriteTime.dwLowDateTime;
        stamp.volume = info.dwVolumeSerialNumber;
        stamp.index = (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    ::CloseHandle(file);
    return stamp;
}

QString final_path_name(const QString &path)
{
    const HANDLE file = open_to_look(path);
    if (file == INVALID_HANDLE_VALUE)
        return QString();
    std::vector<wchar_t> buffer(MAX_PATH);
    DWORD n = 0;
    // The answer counts the NUL when the buffer was too small, not when it fitted.
    for (int attempt = 0; attempt < 3; ++attempt) {
        n = ::GetFinalPathNameByHandleW(file, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n < buffer.size())
            break;
        buffer.resize(n);
        n = 0;
    }
    ::CloseHandle(file);
    QString name = QString::fromWCharArray(buffer.data(), static_cast<qsizetype>(n < buffer.size() ? n : 0));
    if (name.startsWith(QLatin1String("\\\\?\\UNC\\")))
        name = QLatin1String("\\\\") + name.mid(8);
    else if (name.startsWith(QLatin1String("\\\\?\\")))
        name = name.mid(4);
    return QDir::fromNativeSeparators(name);
}

unsigned long file_attributes(const QString &path)
{
    return ::GetFileAttributesW(native(QDir::toNativeSeparators(path)));
}

unsigned long open_file_error(const QString &path, bool for_delete)
{
    const HANDLE file = ::CreateFileW(native(QDir::toNativeSeparators(path)), for_delete ? DELETE : GENERIC_READ,
                                      SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    ::CloseHandle(file);
    return 0;
}

bool disk_free_bytes(const QString &folder, unsigned long long *bytes)
{
    ULARGE_INTEGER free_to_caller = {};
    if (!::GetDiskFreeSpaceExW(native(QDir::toNativeSeparators(folder)), &free_to_caller, nullptr, nullptr))
        return false;
    *bytes = free_to_caller.QuadPart;
    return true;
}

// What another program put on the clipboard.

bool clipboard_is_native() { return true; }

unsigned clipboard_format(const QString &name)
{
    return ::RegisterClipboardFormatW(reinterpret_cast<const wchar_t *>(name.utf16()));
}

namespace {
// Released when it goes out of scope.
struct ClipboardObject {
    IDataObject *data = nullptr;
    ClipboardObject()
    {
        if (FAILED(::OleGetClipboard(&data)))
            data = nullptr;
    }
    ~ClipboardObject()
    {
        if (data)
            data->Release();
    }
    ClipboardObject(const ClipboardObject &) = delete;
    ClipboardObject &operator=(const ClipboardObject &) = delete;
};

FORMATETC format_etc(unsigned format, DWORD medium)
{
    return FORMATETC{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, medium};
}

// A stream's whole content, read from its start; false when it is longer than limit.
bool read_stream(IStream *stream, std::size_t limit, std::vector<char> *bytes)
{
    STATSTG stat = {};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart > limit)
        return false;
    LARGE_INTEGER start = {};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    bytes->resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    std::size_t done = 0;
    while (done < bytes->size()) {
        ULONG got = 0;
        const ULONG want = static_cast<ULONG>(std::min<std::size_t>(bytes->size() - done, 1u << 20));
        if (FAILED(stream->Read(bytes->data() + done, want, &got)) || got == 0)
            break;
        done += got;
    }
    bytes->resize(done);
    return true;
}
}  // namespace

std::vector<unsigned> clipboard_formats()
{
    std::vector<unsigned> formats;
    ClipboardObject clipboard;
    IEnumFORMATETC *list = nullptr;
    if (!clipboard.data || FAILED(clipboard.data->EnumFormatEtc(DATADIR_GET, &list)) || !list)
        return formats;
    FORMATETC format;
    while (list->Next(1, &format, nullptr) == S_OK) {
        if (format.ptd)
            ::CoTaskMemFree(format.ptd);
        formats.push_back(format.cfFormat);
    }
    list->Release();
    return formats;
}

Window clipboard_owner() { return reinterpret_cast<Window>(::GetClipboardOwner()); }

WindowAnswer window_answers(Window window, unsigned timeout_ms)
{
    const HWND hwnd = reinterpret_cast<HWND>(window);
    DWORD_PTR result = 0;
    if (::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, timeout_ms, &result))
        return WindowAnswer::answered;
    return ::IsWindow(hwnd) ? WindowAnswer::silent : WindowAnswer::gone;
}

bool clipboard_data(unsigned format, std::size_t stream_limit,
                    const std::function<void(const char *bytes, std::size_t size)> &look)
{
    ClipboardObject clipboard;
    if (!clipboard.data)
        return false;
    // One request for either medium: a second would wait again for an owner
    // that answers but does not render.
    FORMATETC wanted = format_etc(format, TYMED_HGLOBAL | TYMED_ISTREAM);
    STGMEDIUM medium = {};
    if (clipboard.data->GetData(&wanted, &medium) != S_OK)
        return false;
    bool read = false;
    if (medium.tymed == TYMED_HGLOBAL) {
        if (const void *bytes = ::GlobalLock(medium.hGlobal)) {
            look(static_cast<const char *>(bytes), ::GlobalSize(medium.hGlobal));
            ::GlobalUnlock(medium.hGlobal);
            read = true;
        }
    } else if (medium.tymed == TYMED_ISTREAM && medium.pstm) {
        std::vector<char> bytes;
        if (read_stream(medium.pstm, stream_limit, &bytes)) {
            look(bytes.data(), bytes.size());
            read = true;
        }
    }
    ::ReleaseStgMedium(&medium);
    return read;
}

// The machine's memory.

unsigned long long physical_memory()
{
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    return ::GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : 0;
}

}  // namespace win32
