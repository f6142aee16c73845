// The probe's verbs, in one table that both dispatches and prints the usage.
#include "probe.h"

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace probe {
namespace {

struct Verb {
    const wchar_t *name;
    const char *args;  // as the usage shows them
    const char *help;
    size_t min_args;
    size_t max_args;  // SIZE_MAX: any number
    // False for a verb that acts in a way a second run would repeat (keys,
    // a click): the test kit never runs it again after Wine cut it short.
    bool repeatable;
    int (*run)(const Args &);
};

constexpr size_t ANY = static_cast<size_t>(-1);

const Verb VERBS[] = {
    // The clipboard
    {L"set-text", "TEXT", "put TEXT on the clipboard", 1, 1, true, set_text},
    {L"set-secret", "TEXT MARKER", "TEXT with a marker: exclude, viewer-ignore, history-0 or history-1", 2, 2, true,
     set_secret},
    {L"get-text", "", "print the clipboard's text", 0, 0, true, get_text},
    {L"set-image", "W H [png|png-only] [checkerboard]",
     "a W x H gradient (or black and white pixels in turn) as CF_DIB, with png also as \"PNG\", or only so", 2, 4,
     true, set_image},
    {L"register-format", "NAME", "register a clipboard format name (Windows keeps the first spelling)", 1, 1, true,
     register_format},
    {L"wait-image", "W H MS", "until the clipboard's CF_DIB is W x H", 3, 3, true, wait_image},
    {L"formats", "", "print each clipboard format with its size", 0, 0, true, formats},
    {L"set-big-text", "UNITS SEED [one-line]", "put a text of UNITS UTF-16 units made from SEED on the clipboard", 2,
     3, true, set_big_text},
    {L"big-text-digest", "UNITS SEED [one-line]", "print \"UNITS DIGEST\" of that text, to compare", 2, 3, true,
     big_text_digest},
    {L"image-digest", "", "print \"W H DIGEST\" of the clipboard's CF_DIB pixels", 0, 0, true, image_digest},
    {L"gradient-digest", "W H", "print \"W H DIGEST\" of set-image's gradient, to compare", 2, 2, true,
     gradient_digest},
    {L"hold-clipboard", "MS", "open the clipboard (prints \"held\") and keep it open MS", 1, 1, false,
     hold_clipboard},
    {L"set-unrendered", "RENDER_MS MS", "own the clipboard with a text it never renders: each request (\"asked N\") waits RENDER_MS; for MS", 2,
     2, false, set_unrendered},
    {L"offer", "win32|ole|ole-stream HANG_MS MS FORMAT FILE...",
     "offer each FILE's bytes exactly as FORMAT (an id, or a name to register); with HANG_MS the owner then takes no message that long; stay MS",
     5, ANY, false, offer},
    {L"burst", "COUNT PACE_MS", "set the texts \"burst 1\"... \"burst COUNT\", PACE_MS apart", 2, 2, false,
     burst},
    {L"paste-target", "MS", "a window that reports each Ctrl+V it gets (\"text LENGTH DIGEST\"), for MS", 1, 1,
     false, paste_target},
    // Windows
    {L"focus-info", "", "print the foreground, active, focus and capture windows' classes", 0, 0, true, focus_info},
    {L"wait-foreground", "CLASS MS", "until a window of CLASS is in front", 2, 2, true, wait_foreground},
    {L"windows", "", "print the shown top-level windows, topmost first", 0, 0, true, list_windows},
    {L"window-rect", "CLASS", "print left top right bottom of the shown window of CLASS", 1, 1, true, window_rect},
    {L"child-texts", "CLASS", "print class, id, rectangle and text of each shown control in that window", 1, 1, true,
     child_texts},
    {L"wait-window", "CLASS MS", "until a window of CLASS is shown", 2, 2, true, wait_window},
    {L"wait-no-window", "CLASS MS", "until no window of CLASS is shown", 2, 2, true, wait_no_window},
    {L"wait-window-text", "CLASS TEXT MS", "until a shown window of CLASS holds TEXT", 3, 3, true,
     wait_window_text},
    {L"wait-no-window-text", "CLASS TEXT MS", "until no shown window of CLASS holds TEXT", 3, 3, true,
     wait_no_window_text},
    {L"answers", "CLASS MS", "whether the (shown, else any) window of CLASS answers a message within MS", 2, 2, true, answers},
    {L"accessible", "CLASS MS", "print the MSAA tree under the window's client object", 2, 2, true, accessible},
    {L"uia", "CLASS MS [DEPTH]", "print the window's UI Automation element (and DEPTH levels below)", 2, 3, true,
     uia_tree},
    {L"messagebox-text", "CLASS MS", "print the title and text of the message box in front", 2, 2, false,
     messagebox_text},
    {L"messagebox-ok", "TITLE MS", "press OK in the box titled TITLE once it is in front", 2, 2, false,
     messagebox_ok},
    // Notepad
    {L"notepad-text", "", "print notepad's text", 0, 0, true, notepad_text},
    {L"wait-notepad-text", "TEXT MS", "until notepad holds exactly TEXT", 2, 2, true, wait_notepad_text},
    {L"notepad-clear", "", "empty notepad", 0, 0, true, notepad_clear},
    // Wordpad
    {L"wordpad-text", "", "print wordpad's text", 0, 0, true, wordpad_text},
    {L"wait-wordpad-text", "TEXT MS", "until wordpad holds exactly TEXT", 2, 2, true, wait_wordpad_text},
    // The mutex, the hotkey and the desktop
    {L"mutex-exists", "NAME", "whether the named mutex exists", 1, 1, true, mutex_exists},
    {L"wait-mutex", "NAME MS", "until the named mutex exists", 2, 2, true, wait_mutex},
    {L"wait-no-mutex", "NAME MS", "until the named mutex is gone", 2, 2, true, wait_no_mutex},
    {L"hold-hotkey", "[MS]", "take Ctrl+Shift+V (prints \"held\") and keep it MS (120000)", 0, 1, false,
     hold_hotkey},
    {L"try-hotkey", "", "whether Ctrl+Shift+V can be taken: free, or taken with the error", 0, 0, true,
     try_hotkey},
    {L"wait-hotkey-free", "MS", "until Ctrl+Shift+V can be taken", 1, 1, true, wait_hotkey_free},
    {L"wait-taskbar", "MS", "until the taskbar exists", 1, 1, true, wait_taskbar},
    {L"keep-desktop", "MS", "stay on the desktop MS (prints \"desktop N\")", 1, 1, false, keep_desktop},
    {L"desktop-window", "", "print \"desktop N\" for this desktop", 0, 0, true, desktop_window},
    // Input
    {L"keys", "KEY...", "type keys: Up Down Return Escape Tab, a digit or letter; ctrl+ shift+ alt+", 1, ANY,
     false, keys},
    {L"time-hotkey", "CLASS MS", "Ctrl+Shift+V; print the ms until a CLASS window is in front, and painted", 2, 2, false,
     time_hotkey},
    // Processes and files
    {L"processes", "", "print \"PID START IMAGE\" of each process (START: its creation time)", 0, 0, true,
     processes},
    {L"file-version", "FILE", "print the exe's fixed file version and its FileVersion text", 1, 1, true,
     file_version},
    {L"short-path", "PATH", "print the path with each name in its short 8.3 form", 1, 1, true, short_path},
    {L"hold-file", "PATH MS [MUTEX [UNTIL]]",
     "open PATH with no sharing (prints \"held\"), keep it MS (from when MUTEX exists; then until UNTIL exists)", 2,
     4, false, hold_file},
    {L"load-dll", "PATH MS", "map the DLL PATH as a running program has it (prints \"held\"), keep it MS", 2, 2,
     false, load_dll},
    // Pixels
    {L"tray-icons", "", "print the number of painted icons in the notification area", 0, 0, true, tray_icons},
    {L"wait-tray-icons", "N MS", "until N icons are painted there", 2, 2, true, wait_tray_icons},
    {L"pixel", "X Y", "print the colour of a screen pixel as RRGGBB", 2, 2, true, pixel},
    {L"white-runs", "X TOP BOTTOM MIN", "print the runs of white pixels down one screen column", 4, 4, true,
     white_runs},
    {L"tofu", "FILE.bmp MIN-HEIGHT", "print the boxes of missing glyphs in a screenshot", 2, 2, true, tofu},
};

void usage()
{
    print("usage: clipvane_probe VERB [ARGS]   (TEXT may be hex:UTF-8-BYTES or u16:UTF-16-UNITS, in hex)");
    for (const Verb &verb : VERBS) {
        std::string line = "  " + to_utf8(verb.name) + " " + verb.args;
        line.resize(line.size() < 34 ? 34 : line.size() + 1, ' ');
        print(line + verb.help);
    }
}

// Arguments may be given as "hex:" and the UTF-8 bytes in hexadecimal, so that a
// text reaches the probe intact whatever code page Wine gives the command line,
// or as "u16:" and UTF-16 code units, four hex digits each, for a text no UTF-8
// can carry (a lone surrogate).
std::wstring decode_argument(const wchar_t *arg)
{
    if (std::wcsncmp(arg, L"u16:", 4) == 0) {
        std::wstring units;
        for (const wchar_t *p = arg + 4; p[0] && p[1] && p[2] && p[3]; p += 4) {
            const wchar_t quad[5] = {p[0], p[1], p[2], p[3], 0};
            units.push_back(static_cast<wchar_t>(std::wcstoul(quad, nullptr, 16)));
        }
        return units;
    }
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

// The command line without the program's name, each argument decoded.
Args arguments()
{
    int argc = 0;
    wchar_t **wargv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    Args args;
    for (int i = 1; i < argc; ++i)
        args.push_back(decode_argument(wargv[i]));
    ::LocalFree(wargv);
    return args;
}

// One line on stderr as the work begins and one as it ends, so that the kit can
// tell a "no" from a run that Wine ended early (tests/wine/lib.sh, run_probe).
void mark(const char *stage)
{
    std::fprintf(stderr, "probe %s\n", stage);
    std::fflush(stderr);
}

}  // namespace
}  // namespace probe

int main()
{
    using namespace probe;
    // Exactly the bytes printed: no CR added before each line feed.
    _setmode(_fileno(stdout), _O_BINARY);
    const Args args = arguments();
    const Verb *verb = nullptr;
    for (const Verb &candidate : VERBS)
        if (!args.empty() && args[0] == candidate.name)
            verb = &candidate;
    mark(verb && !verb->repeatable ? "begun, not repeatable" : "begun");
    int status = 2;
    if (!verb) {
        if (!args.empty() && args[0] != L"help")
            print(L"unknown verb " + args[0]);
        usage();
        status = !args.empty() && args[0] == L"help" ? 0 : 2;
    } else if (args.size() - 1 < verb->min_args || args.size() - 1 > verb->max_args) {
        print("usage: clipvane_probe " + to_utf8(verb->name) + " " + verb->args);
    } else {
        status = verb->run(Args(args.begin() + 1, args.end()));
    }
    mark("done");
    return status;
}
