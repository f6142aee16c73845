#pragma once
#include <QByteArray>
#include <QString>

inline constexpr const wchar_t *RUN_KEY_PATH = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t *RUN_VALUE_NAME = L"KOVA Clipvane";
// Where Windows' Startup apps (Settings, Task Manager) keep a mark per Run value
// name that can disable it without removing it.
inline constexpr const wchar_t *STARTUP_APPROVED_KEY_PATH =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// Registry value types, as winnt.h numbers them.
inline constexpr unsigned long RUN_REG_SZ = 1;
inline constexpr unsigned long RUN_REG_EXPAND_SZ = 2;
inline constexpr unsigned long RUN_REG_BINARY = 3;
inline constexpr unsigned long RUN_REG_DWORD = 4;
inline constexpr unsigned long RUN_REG_QWORD = 11;

QString get_launch_command();
// The Run value is on and Startup apps have not disabled it.
bool is_autostart_enabled();
// Switching on also clears a disabled mark of ours: true only when Windows will
// then start the program.
bool set_autostart(bool enabled);

// Whether a Run value of this type and these bytes means "starts with Windows".
bool run_value_is_on(unsigned long type, const QByteArray &data);
// Whether a StartupApproved mark of this type and these bytes disables its Run value.
bool startup_mark_disables(unsigned long type, const QByteArray &data);
