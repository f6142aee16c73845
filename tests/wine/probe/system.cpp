// The probe's verbs on processes and files: which programs run, since when,
// and the version an exe carries.
#include "probe.h"

#include <psapi.h>
#include <winver.h>

#include <cstdio>

namespace probe {

// "PID START IMAGE" of each process. A process Wine has only begun to start can
// answer a creation time that is not yet set (0x5555555555555555 seen, some
// twenty thousand years ahead): it is left out until it has a time, so that a
// test waiting for a new process reads it once, as it stays.
int processes(const Args &)
{
    FILETIME now_time;
    ::GetSystemTimeAsFileTime(&now_time);
    const unsigned long long now =
        (static_cast<unsigned long long>(now_time.dwHighDateTime) << 32) | now_time.dwLowDateTime;
    std::vector<DWORD> ids(8192);
    DWORD bytes = 0;
    if (!::K32EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return 1;
    ids.resize(bytes / sizeof(DWORD));
    for (DWORD id : ids) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process)
            continue;
        std::vector<wchar_t> image(32768);
        DWORD size = static_cast<DWORD>(image.size());
        FILETIME created, exited, kernel, user;
        if (::QueryFullProcessImageNameW(process, 0, image.data(), &size)
            && ::GetProcessTimes(process, &created, &exited, &kernel, &user)) {
            const unsigned long long start =
                (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
            if (start <= now) {
                char numbers[64];
                std::snprintf(numbers, sizeof numbers, "%lu %llu ", static_cast<unsigned long>(id), start);
                print(numbers + to_utf8(std::wstring(image.data(), size)));
            }
        }
        ::CloseHandle(process);
    }
    return 0;
}

int file_version(const Args &a)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(a[0].c_str(), &ignored);
    std::vector<BYTE> data(size);
    if (!size || !::GetFileVersionInfoW(a[0].c_str(), 0, size, data.data())) {
        print("no version information");
        return 1;
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || length < sizeof *fixed) {
        print("no fixed version");
        return 1;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    // The text of the first translation's FileVersion, as Explorer shows it.
    std::wstring text = L"-";
    WORD *translation = nullptr;
    if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation),
                         &length)
        && length >= 2 * sizeof(WORD)) {
        wchar_t path[64];
        std::swprintf(path, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]);
        wchar_t *value = nullptr;
        if (::VerQueryValueW(data.data(), path, reinterpret_cast<void **>(&value), &length) && length > 0)
            text = value;
    }
    print(line + std::string(" ") + to_utf8(text));
    return 0;
}

int short_path(const Args &a)
{
    wchar_t path[32768];
    const DWORD n = ::GetShortPathNameW(a[0].c_str(), path, 32768);
    if (n == 0 || n >= 32768) {
        print("no short name: error " + std::to_string(::GetLastError()));
        return 1;
    }
    print(std::wstring(path, n));
    return 0;
}

// Holds a file open with no sharing, as backup and sync tools do: while it is held, every
// other program's open fails with a sharing violation. With MUTEX, the MS count from the
// moment that mutex exists, so that the hold spans the start-up of the program that makes it;
// with UNTIL as well, the hold lasts beyond them until a file of that path exists, so that a
// test lets go only once it has done what must happen during the hold.
int hold_file(const Args &a)
{
    HANDLE file = ::CreateFileW(a[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        print("cannot open, error " + std::to_string(::GetLastError()));
        return 1;
    }
    print("held");
    const bool seen = a.size() < 3 || poll(120000, [&] { return mutex_there(a[2]); });
    ::Sleep(to_ms(a[1]));
    const bool told = a.size() < 4
                      || poll(600000, [&] { return ::GetFileAttributesW(a[3].c_str()) != INVALID_FILE_ATTRIBUTES; });
    ::CloseHandle(file);
    print(!seen ? "released, no mutex came" : !told ? "released, never told to" : "released");
    return seen && told ? 0 : 1;
}

int load_dll(const Args &a)
{
    // Mapped as an image, as a program's loader maps it, without running it:
    // writing and deleting are refused, reading is not.
    HMODULE module = ::LoadLibraryExW(a[0].c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!module) {
        print("cannot load, error " + std::to_string(::GetLastError()));
        return 1;
    }
    print("held");
    ::Sleep(to_ms(a[1]));
    ::FreeLibrary(module);
    print("released");
    return 0;
}

}  // namespace probe
