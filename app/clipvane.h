#pragma once
#include "win/win32.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>

class QAction;
class QClipboard;
class QMenu;
class QSystemTrayIcon;
class ClipboardPopup;
class HotkeyFilter;

inline constexpr int MAX_HISTORY = 20;
inline constexpr int MAX_IMAGE_HISTORY = 10;
inline constexpr int HOTKEY_ID = 0x4356;
inline constexpr QSize THUMBNAIL_SIZE{110, 70};
// What Qt's image readers may allocate for one clipboard image, in MiB. Qt's own default
// (128) refuses an 8000x8000 or 8K screenshot; this holds 16000x16000 at 4 bytes a pixel.
inline constexpr int IMAGE_ALLOCATION_LIMIT_MB = 1024;

// The one controller: every list, flag and owned object of the running program.
class Clipvane : public QObject
{
    Q_OBJECT
public:
    Clipvane();
    ~Clipvane() override;

    // False when start-up ended at a failed hotkey registration (exit status 1).
    bool started() const { return started_; }

    // Capture and the history store.
    void on_clipboard_changed();
    void trim_history();
    static QString image_signature(const QImage &image);
    void add_image_to_history(const QImage &image);
    void toggle_pin(const QString &text);
    void clear_history();

    // Hotkey and paste-back.
    void hotkey_pressed();
    void paste_text(const QString &text);
    void paste_image(int index);
    void restore_and_paste();
    void send_ctrl_v();

    // Tray.
    void create_tray();
    void update_autostart_action();
    void toggle_autostart();
    void quit();

    QStringList history;  // newest first
    QStringList pinned;   // oldest first
    QList<QImage> image_history;  // newest first
    QStringList image_signatures;  // parallel to image_history
    // Parallel to image_history: made once on capture, so the popup never scales a full image.
    QList<QPixmap> image_thumbnails;
    bool ignore_next_clipboard_change = false;
    win32::Window previous_window = 0;

    ClipboardPopup *popup = nullptr;
    std::unique_ptr<HotkeyFilter> native_filter;
    QSystemTrayIcon *tray = nullptr;
    QMenu *tray_menu = nullptr;
    QAction *autostart_action = nullptr;

private:
    void refresh_visible_popup();
    void wait_for_modifiers_then_send(int waited_ms);
    QClipboard *clipboard = nullptr;
    QList<QAction *> tray_actions;
    bool started_ = false;
};
