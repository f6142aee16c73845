#include "win/standin/standin.h"

#include "win/clipboard_owner.h"
#include "win/win32.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {
QString text(const wchar_t *wide) { return QString::fromWCharArray(wide); }
}  // namespace

namespace standin {

State &state()
{
    static State s;
    return s;
}

void reset()
{
    state() = State();
    state().registry[QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run")];
}

QStringList call_names()
{
    QStringList names;
    for (const QString &call : state().calls)
        names << call.section(QLatin1Char('('), 0, 0);
    return names;
}

QStringList calls_beside_file_looks()
{
    static const QStringList looks{QStringLiteral("GetFileInformationByHandle"),
                                   QStringLiteral("GetFinalPathNameByHandleW"), QStringLiteral("GetFileAttributesW"),
                                   QStringLiteral("CreateFileW"), QStringLiteral("GetDiskFreeSpaceExW")};
    QStringList calls;
    for (const QString &call : state().calls)
        if (!looks.contains(call.section(QLatin1Char('('), 0, 0)))
            calls << call;
    return calls;
}

std::optional<RegValue> value(const wchar_t *path, const wchar_t *name)
{
    const auto key = state().registry.constFind(text(path));
    if (key == state().registry.cend() || !key->contains(text(name)))
        return std::nullopt;
    return key->value(text(name));
}

void set_value(const wchar_t *path, const wchar_t *name, const RegValue &value)
{
    state().registry[text(path)][text(name)] = value;
}

void remove_value(const wchar_t *path, const wchar_t *name)
{
    const auto key = state().registry.find(text(path));
    if (key != state().registry.end())
        key->remove(text(name));
}

void set_clipboard(const QList<ClipboardData> &formats)
{
    state().clipboard_native = true;
    state().clipboard = formats;
    state().owns_clipboard = false;
}

}  // namespace standin

namespace {
void record(const QString &call)
{
    standin::state().calls << call;
    standin::state().timed_calls << standin::TimedCall{call, std::chrono::steady_clock::now()};
}
QString num(std::uintptr_t n) { return QString::number(static_cast<qulonglong>(n)); }
bool fails(const char *call, const QString &path)
{
    return standin::state().failing.contains(QLatin1String(call)) || standin::state().failing_keys.contains(path);
}
// The path of an open key, empty for a handle that is not open.
QString path_of(win32::Key key) { return standin::state().open_keys.value(key); }

// The open key's values, or null for a handle that is not open.
QMap<QString, standin::RegValue> *values_of(win32::Key key)
{
    auto &s = standin::state();
    const auto open = s.open_keys.constFind(key);
    if (open == s.open_keys.cend() || !s.registry.contains(*open))
        return nullptr;
    return &s.registry[*open];
}

win32::Key open_key(const QString &path)
{
    auto &s = standin::state();
    const win32::Key key = s.next_key++;
    s.open_keys.insert(key, path);
    return key;
}
}  // namespace

namespace win32 {

bool is_windows() { return standin::state().is_windows; }

Handle create_mutex(const QString &name)
{
    record(QStringLiteral("CreateMutexW(%1)").arg(name));
    return standin::state().mutex_fails ? 0 : 0x4D;
}

unsigned long last_error()
{
    record(QStringLiteral("GetLastError()"));
    return standin::state().mutex_exists ? ERROR_ALREADY_EXISTS : 0;
}

void close_handle(Handle handle) { record(QStringLiteral("CloseHandle(%1)").arg(num(handle))); }

bool register_hotkey(int id, unsigned modifiers, unsigned key)
{
    record(QStringLiteral("RegisterHotKey(0,%1,%2,%3)").arg(id).arg(modifiers).arg(key));
    return !standin::state().hotkey_fails;
}

void unregister_hotkey(int id) { record(QStringLiteral("UnregisterHotKey(0,%1)").arg(id)); }

bool is_hotkey_message(const void *message, int id)
{
    const auto *msg = static_cast<const standin::Message *>(message);
    return msg->message == WM_HOTKEY && msg->wParam == static_cast<std::uintptr_t>(id);
}

Window foreground_window()
{
    record(QStringLiteral("GetForegroundWindow()"));
    return standin::state().foreground;
}

void set_foreground_window(Window window)
{
    record(QStringLiteral("SetForegroundWindow(%1)").arg(num(window)));
}

void send_keys(const std::vector<KeyStroke> &strokes)
{
    QStringList keys;
    for (const KeyStroke &stroke : strokes)
        keys << QStringLiteral("%1,%2").arg(stroke.key).arg(stroke.flags);
    record(QStringLiteral("SendInput(%1)").arg(keys.join(QLatin1Char(' '))));
}

bool key_is_down(unsigned char key)
{
    record(QStringLiteral("GetAsyncKeyState(%1)").arg(key));
    return standin::state().keys_down.contains(key);
}

unsigned long window_process_id(Window window)
{
    record(QStringLiteral("GetWindowThreadProcessId(%1)").arg(num(window)));
    return standin::state().window_processes.value(window, 0);
}

unsigned long current_process_id()
{
    record(QStringLiteral("GetCurrentProcessId()"));
    return standin::state().process_id;
}

QString module_file_name()
{
    record(QStringLiteral("GetModuleFileNameW()"));
    return standin::state().module_file_name;
}

bool replace_file(const QString &from, const QString &to, unsigned long *error)
{
    record(QStringLiteral("MoveFileExW(%1,%2)").arg(from, to));
    const bool moved = !standin::state().replace_file_fails
                       && std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (error)
        *error = moved ? 0 : standin::state().replace_file_error;
    return moved;
}

bool flush_file_to_disk(int descriptor)
{
    record(QStringLiteral("FlushFileBuffers(%1)").arg(descriptor));
    if (standin::state().while_flushing)
        standin::state().while_flushing();
    return !standin::state().flush_file_fails && descriptor >= 0;
}

QString long_path_name(const QString &path)
{
    record(QStringLiteral("GetLongPathNameW(%1)").arg(path));
    return standin::state().long_path_names.value(path, path);
}

QString user_locale_name()
{
    record(QStringLiteral("GetUserDefaultLocaleName()"));
    return standin::state().user_locale_name;
}

FileStamp file_stamp(const QString &path)
{
    record(QStringLiteral("GetFileInformationByHandle(%1)").arg(path));
    if (const auto told = standin::state().file_stamps.constFind(path); told != standin::state().file_stamps.cend())
        return *told;
    FileStamp stamp;
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            stamp.is = FileStamp::Is::absent;
        return stamp;
    }
    stamp.is = FileStamp::Is::present;
    stamp.size = static_cast<unsigned long long>(info.st_size);
    stamp.last_write = static_cast<unsigned long long>(info.st_mtim.tv_sec) * 10000000ull
                       + static_cast<unsigned long long>(info.st_mtim.tv_nsec) / 100;
    stamp.volume = static_cast<unsigned long>(info.st_dev);
    stamp.index = static_cast<unsigned long long>(info.st_ino);
    return stamp;
}

QString final_path_name(const QString &path)
{
    record(QStringLiteral("GetFinalPathNameByHandleW(%1)").arg(path));
    if (const auto told = standin::state().final_path_names.constFind(path);
        told != standin::state().final_path_names.cend())
        return *told;
    return QFileInfo(path).canonicalFilePath();
}

unsigned long file_attributes(const QString &path)
{
    record(QStringLiteral("GetFileAttributesW(%1)").arg(path));
    if (const auto told = standin::state().file_attributes.constFind(path);
        told != standin::state().file_attributes.cend())
        return *told;
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return INVALID_FILE_ATTRIBUTES;
    if (S_ISLNK(info.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    const unsigned long read_only = (info.st_mode & S_IWUSR) ? 0 : 0x1;
    return (S_ISDIR(info.st_mode) ? 0x10 : 0x20) | read_only;
}

unsigned long open_file_error(const QString &path, bool for_delete)
{
    record(QStringLiteral("CreateFileW(%1,%2)").arg(path, for_delete ? QStringLiteral("DELETE") : QStringLiteral("GENERIC_READ")));
    if (const auto told = standin::state().open_file_errors.constFind(path);
        told != standin::state().open_file_errors.cend())
        return *told;
    const QFileInfo file(path);
    if (!file.exists())
        return ERROR_FILE_NOT_FOUND;
    return file.isDir() ? ERROR_ACCESS_DENIED : 0;
}

bool disk_free_bytes(const QString &folder, unsigned long long *bytes)
{
    record(QStringLiteral("GetDiskFreeSpaceExW(%1)").arg(folder));
    *bytes = standin::state().disk_free.value_or(1ull << 40);
    return true;
}

RegStatus reg_open_key_for_reading(const wchar_t *path, Key *key)
{
    record(QStringLiteral("RegOpenKeyExW(%1,KEY_READ)").arg(text(path)));
    if (fails("RegOpenKeyExW", text(path)))
        return RegStatus::failed;
    if (!standin::state().registry.contains(text(path)))
        return RegStatus::not_found;
    *key = open_key(text(path));
    return RegStatus::ok;
}

RegStatus reg_create_key_for_setting(const wchar_t *path, Key *key)
{
    record(QStringLiteral("RegCreateKeyExW(%1,KEY_SET_VALUE)").arg(text(path)));
    if (fails("RegCreateKeyExW", text(path)))
        return RegStatus::failed;
    standin::state().registry[text(path)];
    *key = open_key(text(path));
    return RegStatus::ok;
}

RegStatus reg_query_value(Key key, const wchar_t *name, unsigned long *type, char *data, unsigned long *size)
{
    record(QStringLiteral("RegQueryValueExW(%1)").arg(text(name)));
    auto &s = standin::state();
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegQueryValueExW", path_of(key)) || !values)
        return RegStatus::failed;
    const auto found = values->find(text(name));
    if (found == values->end())
        return RegStatus::not_found;
    *type = found->type;
    const auto stored = static_cast<unsigned long>(found->data.size());
    if (!data) {
        *size = stored;
        if (s.grow_after_size_queries > 0) {
            --s.grow_after_size_queries;
            found->data += s.growth;
        }
        return RegStatus::ok;
    }
    const bool fits = *size >= stored;
    *size = stored;
    if (!fits)
        return RegStatus::more_data;
    std::memcpy(data, found->data.constData(), stored);
    return RegStatus::ok;
}

RegStatus reg_set_string(Key key, const wchar_t *name, const char16_t *data, unsigned long byte_size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(byte_size));
    QString shown = QString::fromUtf16(data, static_cast<qsizetype>(byte_size / 2));
    shown.replace(QChar(0), QLatin1String("\\0"));
    record(QStringLiteral("RegSetValueExW(%1,REG_SZ,%2)").arg(text(name), shown));
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegSetValueExW", path_of(key)) || !values)
        return RegStatus::failed;
    values->insert(text(name), standin::RegValue{1 /* REG_SZ */, bytes});
    return RegStatus::ok;
}

RegStatus reg_delete_value(Key key, const wchar_t *name)
{
    record(QStringLiteral("RegDeleteValueW(%1)").arg(text(name)));
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegDeleteValueW", path_of(key)) || !values)
        return RegStatus::failed;
    return values->remove(text(name)) ? RegStatus::ok : RegStatus::not_found;
}

RegStatus reg_close_key(Key key)
{
    auto &s = standin::state();
    const QString path = s.open_keys.value(key, QStringLiteral("?"));
    record(QStringLiteral("RegCloseKey(%1)").arg(path));
    if (!s.open_keys.remove(key))
        return RegStatus::failed;
    return fails("RegCloseKey", path) ? RegStatus::failed : RegStatus::ok;
}

// What another program put on the clipboard.

bool clipboard_is_native() { return standin::state().clipboard_native; }

unsigned clipboard_format(const QString &name)
{
    record(QStringLiteral("RegisterClipboardFormatW(%1)").arg(name));
    auto &formats = standin::state().registered_formats;
    for (auto it = formats.cbegin(); it != formats.cend(); ++it)
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    const unsigned id = 0xC100 + static_cast<unsigned>(formats.size());
    formats.insert(name, id);
    return id;
}

std::vector<unsigned> clipboard_formats()
{
    record(QStringLiteral("EnumFormatEtc()"));
    std::vector<unsigned> formats;
    for (const standin::ClipboardData &data : std::as_const(standin::state().clipboard))
        formats.push_back(data.format);
    return formats;
}

Window clipboard_owner()
{
    record(QStringLiteral("GetClipboardOwner()"));
    return standin::state().clipboard_owner;
}

WindowAnswer window_answers(Window window, unsigned timeout_ms)
{
    record(QStringLiteral("SendMessageTimeoutW(%1,WM_NULL,%2)").arg(num(window)).arg(timeout_ms));
    const auto &s = standin::state();
    if (s.gone_windows.contains(window))
        return WindowAnswer::gone;
    return s.hung_windows.contains(window) ? WindowAnswer::silent : WindowAnswer::answered;
}

bool clipboard_data(unsigned format, std::size_t stream_limit,
                    const std::function<void(const char *bytes, std::size_t size)> &look)
{
    Q_UNUSED(stream_limit);
    record(QStringLiteral("GetData(%1)").arg(format));
    for (const standin::ClipboardData &data : std::as_const(standin::state().clipboard)) {
        if (data.format != format)
            continue;
        if (!data.renders)
            return false;
        look(data.bytes.constData(), static_cast<std::size_t>(data.bytes.size()));
        return true;
    }
    return false;
}

// The machine's memory.

unsigned long long physical_memory()
{
    record(QStringLiteral("GlobalMemoryStatusEx()"));
    return standin::state().physical_memory;
}

}  // namespace win32

bool owns_clipboard() { return standin::state().owns_clipboard; }
