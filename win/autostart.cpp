#include "win/autostart.h"

#include "win/win32.h"

QString get_launch_command()
{
    return QLatin1Char('"') + win32::module_file_name() + QLatin1Char('"');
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
