#include "win/standin/standin.h"

#include "win/autostart.h"
#include "win/win32.h"

namespace standin {

State &state()
{
    static State s;
    return s;
}

void reset() { state() = State(); }

QStringList call_names()
{
    QStringList names;
    for (const QString &call : state().calls)
        names << call.section(QLatin1Char('('), 0, 0);
    return names;
}

}  // namespace standin

namespace {
void record(const QString &call) { standin::state().calls << call; }
QString num(std::uintptr_t n) { return QString::number(static_cast<qulonglong>(n)); }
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

void keybd_event(unsigned char key, unsigned long flags)
{
    record(QStringLiteral("keybd_event(%1,%2)").arg(key).arg(flags));
}

bool key_is_down(unsigned char key)
{
    record(QStringLiteral("GetAsyncKeyState(%1)").arg(key));
    return standin::state().keys_down.contains(key);
}

QString module_file_name()
{
    record(QStringLiteral("GetModuleFileNameW()"));
    return standin::state().module_file_name;
}

}  // namespace win32

bool is_autostart_enabled()
{
    auto &s = standin::state();
    record(QStringLiteral("RegOpenKeyExW(KEY_READ)"));
    if (s.run_key_open_fails)
        return false;
    record(QStringLiteral("RegQueryValueExW"));
    record(QStringLiteral("RegCloseKey"));
    return s.run_value && run_value_is_on(s.run_value->type, s.run_value->data);
}

bool set_autostart(bool enabled)
{
    auto &s = standin::state();
    record(QStringLiteral("RegCreateKeyExW(KEY_SET_VALUE)"));
    if (s.run_key_open_fails)
        return false;
    bool ok = !s.run_value_write_fails;
    if (enabled) {
        const QString command = get_launch_command();
        record(QStringLiteral("RegSetValueExW(REG_SZ,%1)").arg(command));
        if (ok)
            s.run_value = standin::RunValue{RUN_REG_SZ,
                                            QByteArray(reinterpret_cast<const char *>(command.utf16()),
                                                       (command.size() + 1) * 2)};
    } else {
        record(QStringLiteral("RegDeleteValueW"));
        if (ok)
            s.run_value.reset();
    }
    record(QStringLiteral("RegCloseKey"));
    return ok && !s.run_key_close_fails;
}
