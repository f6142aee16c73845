#pragma once
// The stand-in for Win32 used off Windows. Every call is appended to `calls` in
// the order it was made, and the fields below decide what the calls answer, so
// tests can drive each path of the program, failures included.
#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace standin {

// A native message as the stand-in's is_hotkey_message reads it.
struct Message {
    unsigned message = 0;
    std::uintptr_t wParam = 0;
};

struct RunValue {
    unsigned long type = 0;
    QByteArray data;
};

struct State {
    QStringList calls;

    bool is_windows = false;
    bool mutex_fails = false;     // CreateMutexW returns no handle
    bool mutex_exists = false;    // GetLastError reports ERROR_ALREADY_EXISTS
    bool hotkey_fails = false;    // RegisterHotKey fails
    std::uintptr_t foreground = 0;
    QSet<unsigned char> keys_down;
    QString module_file_name = QStringLiteral("C:\\Program Files\\KOVA Clipvane\\clipvane.exe");

    // The Run value under HKCU\...\Run; nothing when absent.
    std::optional<RunValue> run_value;
    bool run_key_open_fails = false;    // RegOpenKeyExW / RegCreateKeyExW
    bool run_value_write_fails = false; // RegSetValueExW / RegDeleteValueW
    bool run_key_close_fails = false;   // RegCloseKey
};

State &state();
// Back to a fresh machine: no calls, nothing failing, no Run value.
void reset();
// Call names only ("keybd_event(17,0)" gives "keybd_event"), to test their order.
QStringList call_names();

}  // namespace standin
