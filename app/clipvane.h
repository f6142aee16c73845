#pragma once
#include "history/pins_file.h"
#include "win/win32.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAction;
class QClipboard;
class QDeadlineTimer;
class QMenu;
class QSystemTrayIcon;
class ClipboardPopup;
class HotkeyFilter;

inline constexpr int MAX_HISTORY = 20;
inline constexpr int MAX_IMAGE_HISTORY = 10;
// What Qt's image readers may allocate for one clipboard image, in MiB. Qt's own default
// (128) refuses an 8000x8000 or 8K screenshot; this holds 16000x16000 at 4 bytes a pixel.
inline constexpr int IMAGE_ALLOCATION_LIMIT_MB = 1024;
// What the image history may hold in all: 1.5 GiB, or an eighth of the machine's
// memory when that is less. A 15000x15000 picture, which a PNG of under a
// megabyte can be, takes 900 MB.
inline constexpr qint64 IMAGE_BUDGET_MAX_BYTES = qint64(1536) << 20;
inline constexpr int IMAGE_BUDGET_SHARE = 8;

// A save of the pins that failed is tried again after PINS_RETRY_FIRST_MS, so for
// PINS_RETRY_STEADY_TRIES tries, then after twice as long each time, up to
// PINS_RETRY_MAX_MS, for as long as the program runs. The end of the run tries
// again every PINS_END_RETRY_INTERVAL_MS for PINS_END_RETRY_MS.
inline constexpr int PINS_RETRY_FIRST_MS = 2000;
inline constexpr int PINS_RETRY_STEADY_TRIES = 5;
inline constexpr int PINS_RETRY_MAX_MS = 60000;
inline constexpr int PINS_END_RETRY_MS = 2000;
inline constexpr int PINS_END_RETRY_INTERVAL_MS = 100;
// The wait before the next try, after this many tries.
constexpr int pins_retry_delay_ms(int tries)
{
    if (tries < PINS_RETRY_STEADY_TRIES)
        return PINS_RETRY_FIRST_MS;
    const int doublings = tries - PINS_RETRY_STEADY_TRIES + 1;
    return doublings >= 5 ? PINS_RETRY_MAX_MS : qMin(PINS_RETRY_MAX_MS, PINS_RETRY_FIRST_MS << doublings);
}

// A pinned text as is_pinned's set holds it: hashed by its length and its two
// ends alone, so that looking up a copied text of megabytes costs what a short
// one does; only texts of one length are ever compared whole.
struct PinKey {
    QString text;
    bool operator==(const PinKey &other) const { return text == other.text; }
};
size_t qHash(const PinKey &key, size_t seed = 0);

// The one controller: every list, flag and owned object of the running program.
// Its operations live beside the part of the program they serve; each group
// below names its file.
class Clipvane : public QObject
{
    Q_OBJECT
public:
    // Construction and the end of a controller: app/clipvane.cpp.
    Clipvane();
    ~Clipvane() override;

    // False when start-up ended at a failed hotkey registration (exit status 1).
    bool started() const { return started_; }

    // Capture and the history store: history/capture.cpp.
    void on_clipboard_changed();
    void trim_history();
    static QString image_signature(const QImage &image);
    // The image history's budget in bytes, from the machine's memory when first asked.
    qint64 image_budget() const;
    // Always from a deep copy: the caller's image may be on memory it reuses.
    void add_image_to_history(const QImage &image);
    void toggle_pin(const QString &text);
    void clear_history();
    // Whether text is one of pinned, without a walk through thousands of pins:
    // from a set of them made again when pinned is found changed.
    bool is_pinned(const QString &text) const;

    // The popup's thumbnails: popup/thumbnails.cpp. At the sharpest screen's
    // ratio from the start, made again as screens come, go or change scaling.
    void follow_screen_ratios();
    // Thumbnails at this device pixel ratio: made again only when it is another.
    void refresh_thumbnails(qreal ratio);

    // Hotkey and paste-back: win/paste_back.cpp.
    void hotkey_pressed();
    void paste_text(const QString &text);
    void paste_image(int index);
    void restore_and_paste();
    void send_ctrl_v();

    // Following the window in front, from start-up to the run's end: win/foreground.cpp.
    void follow_foreground();
    void stop_following_foreground();
    // The window a paste goes back to, unless it is ours or the taskbar's.
    void note_foreground(win32::Window window);

    // The pins file kept in step with pinned: history/pin_saving.cpp. A save
    // adds this run's unsaved changes to what the file holds now, whoever wrote
    // it; one that fails stays pending and is tried again on pins_retry.
    // True when nothing of the run is left unsaved.
    bool save_pins_now();
    // At each opening of the popup: a cheap look at the file, read again when it
    // changed (or could not be opened at start-up). True when pinned changed.
    bool reload_pins_if_changed();
    void retry_pins();
    // The end of the run: saved, tried again for PINS_END_RETRY_MS while it fails;
    // true when nothing of the run is left unsaved.
    bool save_pins_for_end();
    // Quit from the menu with pins still unsaved: Retry (true) or Quit.
    bool ask_to_retry_pins();

    // Tray icon, its menu, autostart and quit: app/tray.cpp.
    void create_tray();
    void update_autostart_action();
    void toggle_autostart();
    void quit();
    // What quit does before the loop ends, done once: also when Windows ends the
    // session and Qt ends the loop itself.
    void end_run();

    // Changed only by the operations of history/capture.cpp; pinned is loaded
    // in the constructor; the popup reads them when it rebuilds.
    QStringList history;  // newest first
    QStringList pinned;   // oldest first
    QList<QImage> image_history;  // newest first
    QStringList image_signatures;  // parallel to image_history
    // A cache, parallel to image_history: each thumbnail is made once when its
    // image is captured and dropped with it, so the popup never scales a full image.
    QList<QPixmap> image_thumbnails;
    // The device pixel ratio the thumbnails are made for: the highest among the
    // screens, set by follow_screen_ratios and by refresh_thumbnails when a
    // screen comes, goes or changes its scaling (popup/thumbnails.cpp).
    qreal thumbnail_ratio = 1;
    // Set by paste_text and paste_image (win/paste_back.cpp) just before their
    // own clipboard write; cleared by the next on_clipboard_changed
    // (history/capture.cpp), which that write causes, or at once by
    // paste_if_written when the write failed and causes none.
    bool ignore_next_clipboard_change = false;
    // Set by note_foreground as the window in front changes (win/foreground.cpp)
    // and when the history is asked for, read by restore_and_paste
    // (win/paste_back.cpp); replaced, never cleared, and never a window of this
    // program or of the taskbar.
    win32::Window previous_window = 0;
    // From the choice of an entry until previous_window is brought back
    // (win/paste_back.cpp): the window the system puts in front as the popup
    // hides is not the user's choice, and note_foreground passes it by.
    bool paste_on_its_way = false;
    // The foreground hook while it is set, 0 otherwise; the looks at the window in
    // front where the hook stays silent.
    win32::EventHook foreground_hook = 0;
    QTimer foreground_poll;

    // The pin toggles of this run that the file does not hold yet, oldest first;
    // why the last save failed; the timer of the next try and the tries so far.
    QList<PinChange> unsaved_pin_changes;
    PinsFault pins_fault = PinsFault::none;
    QTimer pins_retry;
    int pins_retries = 0;

    ClipboardPopup *popup = nullptr;
    std::unique_ptr<HotkeyFilter> native_filter;
    QSystemTrayIcon *tray = nullptr;
    QMenu *tray_menu = nullptr;
    QAction *autostart_action = nullptr;

private:
    // add_image_to_history's steps for an image whose pixels are already the history's own.
    void add_own_image(const QImage &copy);                     // history/capture.cpp
    void refresh_visible_popup();                               // app/clipvane.cpp
    void keep_trying_pins();                                    // history/pin_saving.cpp
    void paste_if_written();                                    // win/paste_back.cpp
    void restore_previous_window();                             // win/paste_back.cpp
    void wait_for_modifiers_then_send(QDeadlineTimer give_up, win32::Window window);  // win/paste_back.cpp
    void send_paste_keys();                                                           // win/paste_back.cpp
    QClipboard *clipboard = nullptr;
    // is_pinned's set, and the list it was made from: pinned shares that list's
    // data until anything changes it, which is how a change is seen.
    mutable QSet<PinKey> pinned_set;
    mutable QStringList pinned_set_of;
    mutable qint64 image_budget_bytes = 0;  // 0 until image_budget is first asked
    QList<QAction *> tray_actions;
    bool started_ = false;
    bool ended = false;  // end_run has run
    bool pins_ending = false;  // the end's save has begun: no more tries on the timer
    bool pins_settled = false;  // the end's save is done, or the user chose to quit without it
};
