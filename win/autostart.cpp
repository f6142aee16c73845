// The Run value: whether the program starts with Windows, read and switched
// through the registry calls of win32.h.
#include "win/autostart.h"

#include "win/win32.h"

using win32::RegStatus;

QString get_launch_command()
{
    // Started through a short 8.3 name, Windows reports the module by that name;
    // the value gives the long one, so that every start with Windows runs the
    // program by the name it was installed under. A name that cannot be
    // lengthened stays as Windows reported it.
    const QString module = win32::module_file_name();
    const QString path = module.isEmpty() ? QString() : win32::long_path_name(module);
    return QLatin1Char('"') + (path.isEmpty() ? module : path) + QLatin1Char('"');
}

bool run_value_is_on(unsigned long type, const QByteArray &data)
{
    switch (type) {
    case RUN_REG_SZ:
    case RUN_REG_EXPAND_SZ:
        // UTF-16 code units; only the text before the first NUL counts.
        return data.size() >= 2 && (data[0] != 0 || data[1] != 0);
    case RUN_REG_DWORD:
    case RUN_REG_QWORD: {
        const qsizetype width = type == RUN_REG_DWORD ? 4 : 8;
        for (qsizetype i = 0; i < qMin(width, data.size()); ++i)
            if (data[i] != 0)
                return true;
        return false;
    }
    default:
        return !data.isEmpty();
    }
}

bool startup_mark_disables(unsigned long type, const QByteArray &data)
{
    // Windows writes 02 (enabled) or 03 (disabled) and a time; an odd first byte disables.
    return type == RUN_REG_BINARY && !data.isEmpty() && (data[0] & 1) != 0;
}

namespace {

// One value's type and bytes; ok, not_found (the key or the value) or a failure.
RegStatus read_value(const wchar_t *path, const wchar_t *name, unsigned long *type, QByteArray *data)
{
    win32::Key key = 0;
    RegStatus status = win32::reg_open_key_for_reading(path, &key);
    if (status != RegStatus::ok)
        return status;
    status = RegStatus::more_data;
    // The value may grow between the two calls; ask again until it fits.
    for (int attempt = 0; attempt < 4 && status == RegStatus::more_data; ++attempt) {
        unsigned long size = 0;
        status = win32::reg_query_value(key, name, type, nullptr, &size);
        if (status != RegStatus::ok)
            break;
        data->resize(static_cast<qsizetype>(size));
        status = win32::reg_query_value(key, name, type, data->data(), &size);
        if (status == RegStatus::ok)
            data->resize(static_cast<qsizetype>(size));
    }
    win32::reg_close_key(key);
    return status;
}

// Without a mark Windows starts a Run value, so deleting ours is what switching
// it on in Startup apps amounts to; it needs no bytes of Windows' own format.
bool remove_startup_mark()
{
    win32::Key key = 0;
    if (win32::reg_create_key_for_setting(STARTUP_APPROVED_KEY_PATH, &key) != RegStatus::ok)
        return false;
    const RegStatus status = win32::reg_delete_value(key, RUN_VALUE_NAME);
    bool ok = status == RegStatus::ok || status == RegStatus::not_found;
    if (win32::reg_close_key(key) != RegStatus::ok)
        ok = false;
    return ok;
}

}  // namespace

bool is_autostart_enabled()
{
    unsigned long type = 0;
    QByteArray data;
    if (read_value(RUN_KEY_PATH, RUN_VALUE_NAME, &type, &data) != RegStatus::ok || !run_value_is_on(type, data))
        return false;
    // No mark (no key, no value) is no objection; a mark that cannot be read
    // is a failure like any other.
    const RegStatus mark = read_value(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, &type, &data);
    if (mark == RegStatus::not_found)
        return true;
    return mark == RegStatus::ok && !startup_mark_disables(type, data);
}

bool set_autostart(bool enabled)
{
    win32::Key key = 0;
    if (win32::reg_create_key_for_setting(RUN_KEY_PATH, &key) != RegStatus::ok)
        return false;
    bool ok;
    if (enabled) {
        // No path, no value: a Run value of "" would start nothing.
        const QString command = get_launch_command();
        ok = !command.isEmpty() && command != QLatin1String("\"\"")
             && win32::reg_set_string(key, RUN_VALUE_NAME, reinterpret_cast<const char16_t *>(command.utf16()),
                                      static_cast<unsigned long>((command.size() + 1) * sizeof(char16_t)))
                    == RegStatus::ok;
    } else {
        const RegStatus status = win32::reg_delete_value(key, RUN_VALUE_NAME);
        ok = status == RegStatus::ok || status == RegStatus::not_found;
    }
    if (win32::reg_close_key(key) != RegStatus::ok)
        ok = false;
    // A value that Startup apps still disable would start nothing.
    if (ok && enabled)
        ok = remove_startup_mark();
    return ok;
}
