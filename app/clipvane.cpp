// The controller's construction and end; the other operations are in the files app/clipvane.h names.
#include "app/clipvane.h"

#include "app/texts.h"
#include "history/pins_file.h"
#include "popup/clipboard_popup.h"
#include "win/hotkey_filter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImageReader>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>

Clipvane::Clipvane()
{
    QApplication::setQuitOnLastWindowClosed(false);

    // Images of any size are recorded whole; the limit only stops a header that asks for absurd sizes.
    QImageReader::setAllocationLimit(IMAGE_ALLOCATION_LIMIT_MB);
    clipboard = QApplication::clipboard();
    connect(clipboard, &QClipboard::dataChanged, this, &Clipvane::on_clipboard_changed);

    // Thumbnails are made for the sharpest screen, again when the screens change.
    follow_screen_ratios();

    remove_stray_save_files();
    pinned = load_pins();
    // A file held open at start-up is read once it is let go, a failed save tried again.
    pins_retry.setSingleShot(true);
    connect(&pins_retry, &QTimer::timeout, this, &Clipvane::retry_pins);

    // Its native window, made by its constructor and kept hidden, is the one
    // through which Windows asks the program to end (at logoff, or a setup that
    // replaces it): Qt answers only in windows of its own.
    popup = new ClipboardPopup(this);

    native_filter = std::make_unique<HotkeyFilter>([this] { hotkey_pressed(); });
    qApp->installNativeEventFilter(native_filter.get());
    if (!win32::register_hotkey(HOTKEY_ID, win32::MOD_CONTROL | win32::MOD_SHIFT, win32::VK_V)) {
        const QString message = IS_JA
            ? QStringLiteral("Ctrl+Shift+V の登録に失敗しました。\n他のアプリが同じショートカットを使用している可能性があります。")
            : QStringLiteral("Could not register Ctrl+Shift+V.\nAnother application may already be using this shortcut.");
        QMessageBox::critical(nullptr, TEXT.title, message, QMessageBox::Ok);
        return;
    }

    follow_foreground();
    create_tray();
    started_ = true;
    keep_trying_pins();
    // When Windows ends the session, Qt ends the loop itself without quit:
    // the same ending, whichever comes first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Clipvane::end_run);
}

Clipvane::~Clipvane()
{
    // In the program main ends the controller as it returns, after the run's
    // end (end_run) and main itself have withdrawn the hotkey. A controller
    // ended while its run goes on, as tests end one before making the next,
    // withdraws its registration and its foreground hook here.
    if (started_ && !ended)
        win32::unregister_hotkey(HOTKEY_ID);
    stop_following_foreground();
    if (native_filter)
        qApp->removeNativeEventFilter(native_filter.get());
    delete popup;
    delete tray;
    delete tray_menu;
    qDeleteAll(tray_actions);
}

void Clipvane::refresh_visible_popup()
{
    // It takes its new size itself, keeping its top-left corner: Qt's
    // adjustSize would stop it at two thirds of a narrow screen, and fail with
    // no screen at all.
    if (popup && popup->isVisible())
        popup->rebuild();
}
