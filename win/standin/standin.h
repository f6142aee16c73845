#pragma once
// The stand-in for Win32 used off Windows. Every call is appended to `calls` in
// the order it was made, as the function and its arguments, and the fields below
// decide what the calls answer, so tests can drive each path of the program,
// failures included. It answers as Windows would and holds none of the program's
// own rules.
#include "win/win32.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

namespace standin {

// A native message as the stand-in's is_hotkey_message reads it.
struct Message {
    unsigned message = 0;
    std::uintptr_t wParam = 0;
};

struct RegValue {
    unsigned long type = 0;
    QByteArray data;
    bool operator==(const RegValue &) const = default;
};

// One clipboard format as the stand-in hands it over.
struct ClipboardData {
    unsigned format = 0;
    QByteArray bytes;
    bool renders = true;
};

// The functions the stand-in answers, by their Win32 names, each with the
// arguments it records, in order. A new seam function adds its line here, and
// its stand-in records its call with record() in standin.cpp.
#define STANDIN_FUNCTIONS(X)                                                      \
    X(CreateMutexW)               /* name */                                      \
    X(GetLastError)                                                               \
    X(CloseHandle)                /* handle */                                    \
    X(RegisterHotKey)             /* id, modifiers, key */                        \
    X(UnregisterHotKey)           /* id */                                        \
    X(GetForegroundWindow)                                                        \
    X(SetForegroundWindow)        /* window */                                    \
    X(SendInput)                  /* key, flags for each stroke, in order */      \
    X(GetAsyncKeyState)           /* key */                                       \
    X(GetWindowThreadProcessId)   /* window */                                    \
    X(GetCurrentProcessId)                                                        \
    X(GetClassNameW)              /* window */                                    \
    X(SetWinEventHook)            /* event, flags */                              \
    X(UnhookWinEvent)             /* hook */                                      \
    X(GetProcAddress)             /* module, name */                              \
    X(GetModuleFileNameW)                                                         \
    X(GetLongPathNameW)           /* path */                                      \
    X(MoveFileExW)                /* from, to */                                  \
    X(FlushFileBuffers)           /* descriptor */                                \
    X(GetUserDefaultLocaleName)                                                   \
    X(GetFileInformationByHandle) /* path */                                      \
    X(GetFinalPathNameByHandleW)  /* path */                                      \
    X(GetFileAttributesW)         /* path */                                      \
    X(CreateFileW)                /* path, "DELETE" or "GENERIC_READ" */          \
    X(GetDiskFreeSpaceExW)        /* folder */                                    \
    X(RegOpenKeyExW)              /* key path */                                  \
    X(RegCreateKeyExW)            /* key path */                                  \
    X(RegQueryValueExW)           /* key path, value name */                      \
    X(RegSetValueExW)             /* key path, value name, bytes (REG_SZ) */      \
    X(RegDeleteValueW)            /* key path, value name */                      \
    X(RegCloseKey)                /* key path ("?" for a handle not open) */      \
    X(RegisterClipboardFormatW)   /* name */                                      \
    X(EnumFormatEtc)                                                              \
    X(GetClipboardOwner)                                                          \
    X(SendMessageTimeoutW)        /* window, timeout in ms */                     \
    X(GetData)                    /* format */                                    \
    X(GlobalMemoryStatusEx)

enum class Fn {
#define STANDIN_ENUM(name) name,
    STANDIN_FUNCTIONS(STANDIN_ENUM)
#undef STANDIN_ENUM
};
QString name(Fn fn);

// One recorded call: which function, its arguments (numbers, strings and bytes,
// as listed above), and when it was made. Two calls are the same call whatever
// their times.
struct Call {
    Fn fn{};
    QVariantList args;
    std::chrono::steady_clock::time_point at{};
    bool operator==(const Call &other) const { return fn == other.fn && args == other.args; }
};
// "RegisterHotKey(17238, 6, 86)", for a test's message.
QString text(const Call &call);
// For QCOMPARE's messages.
char *toString(Fn fn);
char *toString(const Call &call);

struct State {
    // Every call since the last reset, or since a test emptied it to look at
    // what follows.
    QList<Call> calls;

    bool is_windows = false;
    bool mutex_fails = false;     // CreateMutexW returns no handle
    bool mutex_exists = false;    // GetLastError reports ERROR_ALREADY_EXISTS
    bool hotkey_fails = false;    // RegisterHotKey fails
    std::uintptr_t foreground = 0;
    // GetWindowThreadProcessId: each window's process. A window not listed
    // answers 0, as one that is gone does.
    QMap<std::uintptr_t, unsigned long> window_processes;
    unsigned long process_id = 0x5150;  // GetCurrentProcessId
    // GetClassNameW: each window's class. A window not listed answers empty, as one that is gone does.
    QMap<std::uintptr_t, QString> window_classes;
    // SetWinEventHook fails; the hooks set and not yet removed, each with its callback,
    // which foreground_changes_to calls as Windows would.
    bool foreground_hook_fails = false;
    QMap<std::uintptr_t, std::function<void(std::uintptr_t)>> foreground_hooks;
    std::uintptr_t next_hook = 0x4E00;
    bool under_wine = false;  // what runs_under_wine answers
    QSet<unsigned char> keys_down;
    QString module_file_name = QStringLiteral("C:\\Program Files\\KOVA Clipvane\\clipvane.exe");
    // What GetLongPathNameW answers for a path; a path not listed has no short
    // names in it and comes back as it is. An empty answer is a failure.
    QMap<QString, QString> long_path_names;
    // What GetUserDefaultLocaleName answers; empty as when it fails.
    QString user_locale_name = QStringLiteral("en-US");
    // What owns_clipboard answers after a write: false as when another program
    // held the clipboard open while we wrote.
    bool owns_clipboard = true;
    // MoveFileExW and FlushFileBuffers fail, as on a full or vanished disk;
    // otherwise MoveFileExW really renames, since the native tests write real files.
    bool replace_file_fails = false;
    bool flush_file_fails = false;
    // What a failing MoveFileExW answers (replace_file_fails, or a rename the real one
    // refuses): access denied, as Windows does for a file another program holds open.
    unsigned long replace_file_error = win32::ERROR_ACCESS_DENIED;
    // Run as FlushFileBuffers is asked, before it answers: another program writing
    // at that moment, while a save has its temporary file written and not yet in place.
    std::function<void()> while_flushing;

    // The pins file's looks at the file system answer from the real files, unless a path is
    // listed here. file_stamp: size, modification time and identity from stat(), links
    // followed. final_path_name: the canonical path (empty, a failure, when nothing is there).
    // file_attributes: from lstat(), a symbolic link a reparse point. open_file_error: 0, or
    // as Windows answers for a missing file (2) or a folder (5); a file held open with no
    // sharing is told here (32). disk_free: unknown until set, and then plenty.
    QMap<QString, win32::FileStamp> file_stamps;
    QMap<QString, QString> final_path_names;
    QMap<QString, unsigned long> file_attributes;
    QMap<QString, unsigned long> open_file_errors;
    std::optional<unsigned long long> disk_free;

    // HKEY_CURRENT_USER: key path -> value name -> value. A key without values
    // is an empty map; a missing key is absent.
    QMap<QString, QMap<QString, RegValue>> registry;
    // Registry calls that fail, by their Win32 name ("RegCloseKey"): they answer
    // as access denied would and change nothing.
    QSet<QString> failing;
    // Keys whose every call fails as access denied would (an ACL of their own),
    // by path: opening or creating them, and calls on a handle of theirs.
    QSet<QString> failing_keys;
    // Each of this many next size queries (data null) is followed by the value
    // asked for growing by `growth`, as when another program writes it between
    // two calls.
    int grow_after_size_queries = 0;
    QByteArray growth = QByteArray("\0\0", 2);
    // Keys opened and not yet closed: handle -> path.
    QMap<std::uintptr_t, QString> open_keys;
    std::uintptr_t next_key = 0x100;

    // The clipboard as Windows would hold it, for the capture's own reads. Off
    // (clipboard_is_native false) until a test sets it: the capture then takes
    // Qt's offscreen clipboard, the only one there is off Windows.
    bool clipboard_native = false;
    // Its formats in the order the clipboard lists them, each with the bytes
    // GetData hands over; one that does not render fails as GetData would.
    QList<ClipboardData> clipboard;
    std::uintptr_t clipboard_owner = 0;  // GetClipboardOwner
    // Windows that answer no message (SendMessageTimeoutW times out), and
    // windows that are gone, as an owner that closed is.
    QSet<std::uintptr_t> hung_windows;
    QSet<std::uintptr_t> gone_windows;
    // RegisterClipboardFormatW's ids, by name as first registered.
    QMap<QString, unsigned> registered_formats;
    unsigned long long physical_memory = 16ull << 30;  // GlobalMemoryStatusEx's ullTotalPhys
};

State &state();
// Back to a fresh user: no calls, nothing failing, an empty Run key as every
// Windows user has, no open keys.
void reset();

// What tests ask of the calls, so that they state what was done and the orders
// that matter rather than every call made.

// The calls to fn, in order.
QList<Call> calls_to(Fn fn);
// Whether a call to fn was made; with args, one with exactly these arguments.
bool called(Fn fn);
bool called(Fn fn, const QVariantList &args);
// Where the first call to fn at or after `from` is in `calls`; -1 when there is none.
qsizetype index_of(Fn fn, qsizetype from = 0);
// Whether earlier and later were both called, and every call to earlier came
// before the first call to later.
bool happened_before(Fn earlier, Fn later);
// The calls to these functions only, in order: the order among the things a test
// is about, whatever else was asked between them.
QList<Fn> order_of(std::initializer_list<Fn> fns);
// Every call, one a line, for a failing test's message.
QString all_calls();

// The value stored under a key, if any.
std::optional<RegValue> value(const wchar_t *path, const wchar_t *name);
void set_value(const wchar_t *path, const wchar_t *name, const RegValue &value);
void remove_value(const wchar_t *path, const wchar_t *name);

// Another window comes to the front: it is the foreground window from now on, and
// each foreground hook set is told of it.
void foreground_changes_to(std::uintptr_t window);

// Puts these formats on the stand-in's clipboard as another program's, replacing
// what it held (so this program owns it no longer), and has the capture read it.
void set_clipboard(const QList<ClipboardData> &formats);

}  // namespace standin
