#include "win/autostart.h"

#include <windows.h>

bool is_autostart_enabled()
{
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0;
    QByteArray data;
    LSTATUS status = ERROR_MORE_DATA;
    // The value may grow between the two calls; ask again until it fits.
    for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
        DWORD size = 0;
        status = ::RegQueryValueExW(key, RUN_VALUE_NAME, nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS)
            break;
        data.resize(static_cast<qsizetype>(size));
        status = ::RegQueryValueExW(key, RUN_VALUE_NAME, nullptr, &type,
                                    reinterpret_cast<BYTE *>(data.data()), &size);
        if (status == ERROR_SUCCESS)
            data.resize(static_cast<qsizetype>(size));
    }
    ::RegCloseKey(key);
    return status == ERROR_SUCCESS && run_value_is_on(type, data);
}

bool set_autostart(bool enabled)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok;
    if (enabled) {
        const QString command = get_launch_command();
        ok = !command.isEmpty() && command != QLatin1String("\"\"")
             && ::RegSetValueExW(key, RUN_VALUE_NAME, 0, REG_SZ,
                                 reinterpret_cast<const BYTE *>(command.utf16()),
                                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)))
                    == ERROR_SUCCESS;
    } else {
        const LSTATUS status = ::RegDeleteValueW(key, RUN_VALUE_NAME);
        ok = status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    if (::RegCloseKey(key) != ERROR_SUCCESS)
        ok = false;
    return ok;
}
