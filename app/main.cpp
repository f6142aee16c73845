#include "app/clipvane.h"
#include "app/texts.h"
#include "history/pins_file.h"
#include "win/hotkey_filter.h"
#include "win/win32.h"

#include <QApplication>

#include <cstdio>

static const QString MUTEX_NAME = QStringLiteral("KOVA_Clipvane_SingleInstance_v1");

int main(int argc, char *argv[])
{
    if (!win32::is_windows()) {
        std::fputs("KOVA Clipvane currently supports Windows only.\n", stderr);
        return 1;
    }
    choose_language(detect_japanese());
    init_pins_file();

    const win32::Handle mutex = win32::create_mutex(MUTEX_NAME);
    if (!mutex) {
        std::fputs("Could not create application mutex.\n", stderr);
        return 1;
    }
    if (win32::last_error() == win32::ERROR_ALREADY_EXISTS) {
        win32::close_handle(mutex);
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KOVA Clipvane"));
    Clipvane controller;
    if (!controller.started())
        return 1;  // the process's end releases the mutex
    const int status = QApplication::exec();

    // Whatever ended the loop (quit, or Windows ending the session) ran the
    // controller's end_run, which withdrew the hotkey; it is withdrawn once
    // more here, its failure ignored. The controller, then the application
    // object, end as main returns.
    win32::unregister_hotkey(HOTKEY_ID);
    win32::close_handle(mutex);
    return status;
}
