#include "win/standin/standin.h"

#include "win/clipboard_owner.h"
#include "win/win32.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <sys/stat.h>

namespace {
QString from_wide(const wchar_t *wide) { return QString::fromWCharArray(wide); }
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

QString name(Fn fn)
{
    switch (fn) {
#define STANDIN_NAME(name) \
    case Fn::name:         \
        return QStringLiteral(#name);
        STANDIN_FUNCTIONS(STANDIN_NAME)
#undef STANDIN_NAME
    }
    return QStringLiteral("?");
}

QString text(const Call &call)
{
    QStringList args;
    for (const QVariant &arg : call.args) {
        if (arg.typeId() == QMetaType::QByteArray)
            args << QStringLiteral("0x") + QString::fromLatin1(arg.toByteArray().toHex());
        else if (arg.typeId() == QMetaType::QString)
            args << QLatin1Char('"') + arg.toString() + QLatin1Char('"');
        else
            args << arg.toString();
    }
    return name(call.fn) + QLatin1Char('(') + args.join(QLatin1String(", ")) + QLatin1Char(')');
}

char *toString(Fn fn) { return qstrdup(name(fn).toUtf8().constData()); }
char *toString(const Call &call) { return qstrdup(text(call).toUtf8().constData()); }

QList<Call> calls_to(Fn fn)
{
    QList<Call> found;
    for (const Call &call : std::as_const(state().calls))
        if (call.fn == fn)
            found << call;
    return found;
}

bool called(Fn fn) { return index_of(fn) >= 0; }

bool called(Fn fn, const QVariantList &args) { return calls_to(fn).contains(Call{fn, args, {}}); }

qsizetype index_of(Fn fn, qsizetype from)
{
    const QList<Call> &calls = state().calls;
    for (qsizetype i = std::max<qsizetype>(from, 0); i < calls.size(); ++i)
        if (calls[i].fn == fn)
            return i;
    return -1;
}

bool happened_before(Fn earlier, Fn later)
{
    const QList<Call> &calls = state().calls;
    qsizetype last_earlier = -1;
    for (qsizetype i = 0; i < calls.size(); ++i)
        if (calls[i].fn == earlier)
            last_earlier = i;
    const qsizetype first_later = index_of(later);
    return last_earlier >= 0 && first_later > last_earlier;
}

QList<Fn> order_of(std::initializer_list<Fn> fns)
{
    QList<Fn> order;
    for (const Call &call : std::as_const(state().calls))
        if (std::find(fns.begin(), fns.end(), call.fn) != fns.end())
            order << call.fn;
    return order;
}

QString all_calls()
{
    QStringList lines;
    for (const Call &call : std::as_const(state().calls))
        lines << text(call);
    return lines.join(QLatin1Char('\n'));
}

std::optional<RegValue> value(const wchar_t *path, const wchar_t *name)
{
    const auto key = state().registry.constFind(from_wide(path));
    if (key == state().registry.cend() || !key->contains(from_wide(name)))
        return std::nullopt;
    return key->value(from_wide(name));
}

void set_value(const wchar_t *path, const wchar_t *name, const RegValue &value)
{
    state().registry[from_wide(path)][from_wide(name)] = value;
}

void remove_value(const wchar_t *path, const wchar_t *name)
{
    const auto key = state().registry.find(from_wide(path));
    if (key != state().registry.end())
        key->remove(from_wide(name));
}

void foreground_changes_to(std::uintptr_t window)
{
    state().foreground = window;
    // A copy: a callback may unhook.
    const auto hooks = state().foreground_hooks;
    for (const auto &changed : hooks)
        changed(window);
}

void set_clipboard(const QList<ClipboardData> &formats)
{
    state().clipboard_native = true;
    state().clipboard = formats;
    state().owns_clipboard = false;
}

}  // namespace standin

namespace {
void record(standin::Fn fn, QVariantList args = {})
{
    standin::state().calls << standin::Call{fn, std::move(args), std::chrono::steady_clock::now()};
}
QVariant num(std::uintptr_t n) { return QVariant::fromValue(static_cast<qulonglong>(n)); }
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
    record(standin::Fn::CreateMutexW, {name});
    return standin::state().mutex_fails ? 0 : 0x4D;
}

unsigned long last_error()
{
    record(standin::Fn::GetLastError);
    return standin::state().mutex_exists ? ERROR_ALREADY_EXISTS : 0;
}

void close_handle(Handle handle) { record(standin::Fn::CloseHandle, {num(handle)}); }

bool register_hotkey(int id, unsigned modifiers, unsigned key)
{
    record(standin::Fn::RegisterHotKey, {id, modifiers, key});
    return !standin::state().hotkey_fails;
}

void unregister_hotkey(int id) { record(standin::Fn::UnregisterHotKey, {id}); }

bool is_hotkey_message(const void *message, int id)
{
    const auto *msg = static_cast<const standin::Message *>(message);
    return msg->message == WM_HOTKEY && msg->wParam == static_cast<std::uintptr_t>(id);
}

Window foreground_window()
{
    record(standin::Fn::GetForegroundWindow);
    return standin::state().foreground;
}

void set_foreground_window(Window window)
{
    record(standin::Fn::SetForegroundWindow, {num(window)});
}

void send_keys(const std::vector<KeyStroke> &strokes)
{
    QVariantList keys;
    for (const KeyStroke &stroke : strokes)
        keys << unsigned(stroke.key) << QVariant::fromValue(stroke.flags);
    record(standin::Fn::SendInput, keys);
}

bool key_is_down(unsigned char key)
{
    record(standin::Fn::GetAsyncKeyState, {key});
    return standin::state().keys_down.contains(key);
}

unsigned long window_process_id(Window window)
{
    record(standin::Fn::GetWindowThreadProcessId, {num(window)});
    return standin::state().window_processes.value(window, 0);
}

unsigned long current_process_id()
{
    record(standin::Fn::GetCurrentProcessId);
    return standin::state().process_id;
}

QString window_class_name(Window window)
{
    record(standin::Fn::GetClassNameW, {num(window)});
    return standin::state().window_classes.value(window);
}

EventHook hook_foreground_changes(std::function<void(Window)> changed)
{
    record(standin::Fn::SetWinEventHook, {QStringLiteral("EVENT_SYSTEM_FOREGROUND"), QStringLiteral("WINEVENT_OUTOFCONTEXT")});
    auto &s = standin::state();
    if (s.foreground_hook_fails)
        return 0;
    const EventHook hook = s.next_hook++;
    s.foreground_hooks.insert(hook, std::move(changed));
    return hook;
}

void unhook_foreground_changes(EventHook hook)
{
    record(standin::Fn::UnhookWinEvent, {num(hook)});
    standin::state().foreground_hooks.remove(hook);
}

bool runs_under_wine()
{
    record(standin::Fn::GetProcAddress, {QStringLiteral("ntdll"), QStringLiteral("wine_get_version")});
    return standin::state().under_wine;
}

QString module_file_name()
{
    record(standin::Fn::GetModuleFileNameW);
    return standin::state().module_file_name;
}

bool replace_file(const QString &from, const QString &to, unsigned long *error)
{
    record(standin::Fn::MoveFileExW, {from, to});
    const bool moved = !standin::state().replace_file_fails
                       && std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
    if (error)
        *error = moved ? 0 : standin::state().replace_file_error;
    return moved;
}

bool flush_file_to_disk(int descriptor)
{
    record(standin::Fn::FlushFileBuffers, {descriptor});
    if (standin::state().while_flushing)
        standin::state().while_flushing();
    return !standin::state().flush_file_fails && descriptor >= 0;
}

QString long_path_name(const QString &path)
{
    record(standin::Fn::GetLongPathNameW, {path});
    return standin::state().long_path_names.value(path, path);
}

QString user_locale_name()
{
    record(standin::Fn::GetUserDefaultLocaleName);
    return standin::state().user_locale_name;
}

FileStamp file_stamp(const QString &path)
{
    record(standin::Fn::GetFileInformationByHandle, {path});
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
    record(standin::Fn::GetFinalPathNameByHandleW, {path});
    if (const auto told = standin::state().final_path_names.constFind(path);
        told != standin::state().final_path_names.cend())
        return *told;
    return QFileInfo(path).canonicalFilePath();
}

unsigned long file_attributes(const QString &path)
{
    record(standin::Fn::GetFileAttributesW, {path});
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
    record(standin::Fn::CreateFileW, {path, for_delete ? QStringLiteral("DELETE") : QStringLiteral("GENERIC_READ")});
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
    record(standin::Fn::GetDiskFreeSpaceExW, {folder});
    *bytes = standin::state().disk_free.value_or(1ull << 40);
    return true;
}

RegStatus reg_open_key_for_reading(const wchar_t *path, Key *key)
{
    record(standin::Fn::RegOpenKeyExW, {from_wide(path)});
    if (fails("RegOpenKeyExW", from_wide(path)))
        return RegStatus::failed;
    if (!standin::state().registry.contains(from_wide(path)))
        return RegStatus::not_found;
    *key = open_key(from_wide(path));
    return RegStatus::ok;
}

RegStatus reg_create_key_for_setting(const wchar_t *path, Key *key)
{
    record(standin::Fn::RegCreateKeyExW, {from_wide(path)});
    if (fails("RegCreateKeyExW", from_wide(path)))
        return RegStatus::failed;
    standin::state().registry[from_wide(path)];
    *key = open_key(from_wide(path));
    return RegStatus::ok;
}

RegStatus reg_query_value(Key key, const wchar_t *name, unsigned long *type, char *data, unsigned long *size)
{
    record(standin::Fn::RegQueryValueExW, {path_of(key), from_wide(name)});
    auto &s = standin::state();
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegQueryValueExW", path_of(key)) || !values)
        return RegStatus::failed;
    const auto found = values->find(from_wide(name));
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
    record(standin::Fn::RegSetValueExW, {path_of(key), from_wide(name), bytes});
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegSetValueExW", path_of(key)) || !values)
        return RegStatus::failed;
    values->insert(from_wide(name), standin::RegValue{1 /* REG_SZ */, bytes});
    return RegStatus::ok;
}

RegStatus reg_delete_value(Key key, const wchar_t *name)
{
    record(standin::Fn::RegDeleteValueW, {path_of(key), from_wide(name)});
    QMap<QString, standin::RegValue> *values = values_of(key);
    if (fails("RegDeleteValueW", path_of(key)) || !values)
        return RegStatus::failed;
    return values->remove(from_wide(name)) ? RegStatus::ok : RegStatus::not_found;
}

RegStatus reg_close_key(Key key)
{
    auto &s = standin::state();
    const QString path = s.open_keys.value(key, QStringLiteral("?"));
    record(standin::Fn::RegCloseKey, {path});
    if (!s.open_keys.remove(key))
        return RegStatus::failed;
    return fails("RegCloseKey", path) ? RegStatus::failed : RegStatus::ok;
}

// What another program put on the clipboard.

bool clipboard_is_native() { return standin::state().clipboard_native; }

unsigned clipboard_format(const QString &name)
{
    record(standin::Fn::RegisterClipboardFormatW, {name});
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
    record(standin::Fn::EnumFormatEtc);
    std::vector<unsigned> formats;
    for (const standin::ClipboardData &data : std::as_const(standin::state().clipboard))
        formats.push_back(data.format);
    return formats;
}

Window clipboard_owner()
{
    record(standin::Fn::GetClipboardOwner);
    return standin::state().clipboard_owner;
}

WindowAnswer window_answers(Window window, unsigned timeout_ms)
{
    record(standin::Fn::SendMessageTimeoutW, {num(window), timeout_ms});
    const auto &s = standin::state();
    if (s.gone_windows.contains(window))
        return WindowAnswer::gone;
    return s.hung_windows.contains(window) ? WindowAnswer::silent : WindowAnswer::answered;
}

bool clipboard_data(unsigned format, std::size_t stream_limit,
                    const std::function<void(const char *bytes, std::size_t size)> &look)
{
    Q_UNUSED(stream_limit);
    record(standin::Fn::GetData, {format});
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
    record(standin::Fn::GlobalMemoryStatusEx);
    return standin::state().physical_memory;
}

}  // namespace win32

bool owns_clipboard() { return standin::state().owns_clipboard; }
