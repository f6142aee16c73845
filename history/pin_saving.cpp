// The controller's pins kept in step with pins.json, which is the user's: another program (a
// backup restored, a sync tool) or another copy of this one (a second Windows session of the
// same user) may write it at any time. A save adds this run's own changes to what the file holds
// then; a save that fails is tried again until it goes through; the end of the run tries for a
// moment more and, when the user quits from the menu, asks rather than lose pins silently.
#include "app/clipvane.h"

#include "app/texts.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

bool Clipvane::save_pins_now()
{
    const SavedPins saved = save_pins(pinned, unsaved_pin_changes);
    if (saved.merged) {
        pinned = *saved.merged;
        trim_history();
    }
    pins_fault = saved.fault;
    if (saved.fault == PinsFault::none)
        unsaved_pin_changes.clear();
    keep_trying_pins();
    return unsaved_pin_changes.isEmpty();
}

bool Clipvane::reload_pins_if_changed()
{
    const std::optional<QStringList> theirs = reread_pins();
    if (!theirs)
        return false;
    const QStringList before = pinned;
    pinned = apply_pin_changes(*theirs, unsaved_pin_changes);
    trim_history();
    keep_trying_pins();
    return pinned != before;
}

void Clipvane::keep_trying_pins()
{
    if (pins_ending || (unsaved_pin_changes.isEmpty() && !pins_file_unopened())) {
        pins_retry.stop();
        pins_retries = 0;
        return;
    }
    if (!pins_retry.isActive())
        pins_retry.start(pins_retry_delay_ms(pins_retries));
}

void Clipvane::retry_pins()
{
    pins_retry.stop();  // this try is the one that was due
    ++pins_retries;
    const QStringList before = pinned;
    // With no change of its own to write, the run only waits to read the file it could not open.
    if (unsaved_pin_changes.isEmpty())
        reload_pins_if_changed();
    else
        save_pins_now();
    keep_trying_pins();
    if (pinned != before)
        refresh_visible_popup();
}

bool Clipvane::save_pins_for_end()
{
    pins_ending = true;
    pins_retry.stop();
    // Saved once whatever happened in the run, as every quit does; tried again only while this
    // run's own changes are not in the file.
    bool saved = save_pins_now();
    for (const QDeadlineTimer deadline(PINS_END_RETRY_MS); !saved && !deadline.hasExpired();) {
        QThread::msleep(PINS_END_RETRY_INTERVAL_MS);
        saved = save_pins_now();
    }
    return saved;
}

namespace {

QString reason_of(PinsFault why)
{
    switch (why) {
    case PinsFault::in_use:
        return IS_JA ? QStringLiteral("pins.json を他のプログラムが使用しています。")
                     : QStringLiteral("pins.json is in use by another program.");
    case PinsFault::disk_full:
        return IS_JA ? QStringLiteral("ディスクの空き容量がありません。") : QStringLiteral("the disk is full.");
    case PinsFault::access_denied:
        return IS_JA ? QStringLiteral("pins.json へのアクセスが拒否されました。")
                     : QStringLiteral("access to pins.json is denied.");
    default:
        return IS_JA ? QStringLiteral("pins.json に書き込めませんでした。") : QStringLiteral("pins.json could not be written.");
    }
}

QString unsaved_pins_text(PinsFault why)
{
    const QString path = QDir::toNativeSeparators(PINS_FILE);
    if (IS_JA)
        return QStringLiteral("この実行で変更したピン留めを保存できませんでした。\n理由：") + reason_of(why)
               + QStringLiteral("\n\n") + path
               + QStringLiteral("\n\n「再試行」でもう一度保存します。「終了」を選ぶと、これらの変更は失われます。");
    return QStringLiteral("The pins changed in this run could not be saved.\nReason: ") + reason_of(why)
           + QStringLiteral("\n\n") + path
           + QStringLiteral("\n\nRetry saves them again. Quit ends the program, and those changes are lost.");
}

}  // namespace

bool Clipvane::ask_to_retry_pins()
{
    QMessageBox box(QMessageBox::Warning, TEXT.title, unsaved_pins_text(pins_fault), QMessageBox::NoButton);
    QPushButton *retry = box.addButton(IS_JA ? QStringLiteral("再試行") : QStringLiteral("Retry"), QMessageBox::AcceptRole);
    box.addButton(TEXT.quit, QMessageBox::DestructiveRole);
    // Nothing is lost unless Quit is chosen: Return, Escape and the close button retry.
    box.setDefaultButton(retry);
    box.setEscapeButton(retry);
    box.exec();
    // No button at all when the box was closed by the end of the session.
    return box.clickedButton() == retry;
}
