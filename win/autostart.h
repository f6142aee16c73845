#pragma once
#include <QByteArray>
#include <QString>

inline constexpr const wchar_t *RUN_KEY_PATH = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t *RUN_VALUE_NAME = L"KOVA Clipvane";

// Registry value types, as winnt.h numbers them.
inline constexpr unsigned long RUN_REG_SZ = 1;
inline constexpr unsigned long RUN_REG_EXPAND_SZ = 2;
inline constexpr unsigned long RUN_REG_BINARY = 3;
inline constexpr unsigned long RUN_REG_DWORD = 4;
inline constexpr unsigned long RUN_REG_QWORD = 11;

QString get_launch_command();
bool is_autostart_enabled();
bool set_autostart(bool enabled);

// Whether a Run value of this type and these bytes means "starts with Windows".
bool run_value_is_on(unsigned long type, const QByteArray &data);
