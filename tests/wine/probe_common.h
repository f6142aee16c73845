#pragma once
// What the two Wine test probes share: UTF-8 on stdout, arguments that survive
// whatever code page Wine gives the command line, polling, finding shown
// windows, and a main that marks the start and end of the work.
// Included once by each probe, after <windows.h>, inside its anonymous namespace.

std::string to_utf8(const std::wstring &text)
{
    if (text.empty())
        return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// Arguments may be given as "hex:" and the UTF-8 bytes in hexadecimal, so that a
// text reaches the probe intact whatever code page Wine gives the command line.
std::wstring decode_argument(const wchar_t *arg)
{
    if (std::wcsncmp(arg, L"hex:", 4) != 0)
        return arg;
    std::string bytes;
    for (const wchar_t *p = arg + 4; p[0] && p[1]; p += 2) {
        const wchar_t pair[3] = {p[0], p[1], 0};
        bytes.push_back(static_cast<char>(std::wcstoul(pair, nullptr, 16)));
    }
    if (bytes.empty())
        return std::wstring();
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    return out;
}

void print(const std::string &line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print(const std::wstring &line) { print(to_utf8(line)); }

// The command line without the program's name, each argument decoded.
std::vector<std::wstring> arguments()
{
    int argc = 0;
    wchar_t **wargv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::wstring> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(decode_argument(wargv[i]));
    ::LocalFree(wargv);
    return args;
}

// One line on stderr as the work begins and one as it ends, so that the
// scripts can tell a "no" from a run that Wine ended early (tests/wine/lib.sh).
void mark(const char *stage)
{
    std::fprintf(stderr, "probe %s\n", stage);
    std::fflush(stderr);
}

constexpr DWORD POLL_MS = 25;

// Polls until done() returns true or timeout_ms has passed; the last result counts.
template <typename F>
bool poll(DWORD timeout_ms, F done)
{
    const ULONGLONG end = ::GetTickCount64() + timeout_ms;
    for (;;) {
        if (done())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(POLL_MS);
    }
}

std::wstring class_of(HWND window)
{
    wchar_t name[256] = {};
    if (!window || !::GetClassNameW(window, name, 256))
        return std::wstring();
    return name;
}

BOOL CALLBACK collect_visible(HWND window, LPARAM param)
{
    if (::IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND> *>(param)->push_back(window);
    return TRUE;
}

// Shown top-level windows, topmost first.
std::vector<HWND> visible_windows()
{
    std::vector<HWND> windows;
    ::EnumWindows(collect_visible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// A shown top-level window of the class: Qt hides its popups rather than destroying them.
HWND visible_window(const std::wstring &class_name)
{
    for (HWND window : visible_windows())
        if (class_of(window) == class_name)
            return window;
    return nullptr;
}

// The whole of a probe's main: run(arguments) between the two marks.
int probe_main(int (*run)(const std::vector<std::wstring> &))
{
    // Exactly the bytes printed: no CR added before each line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::vector<std::wstring> args = arguments();
    mark("begun");
    const int status = run(args);
    mark("done");
    return status;
}
