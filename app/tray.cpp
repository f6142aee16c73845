// The controller's tray icon and menu, the autostart entry and quit.
#include "app/clipvane.h"

#include "app/texts.h"
#include "history/pins_file.h"
#include "win/autostart.h"
#include "win/hotkey_filter.h"
#include "win/win32.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QUrl>

void Clipvane::create_tray()
{
    tray = new QSystemTrayIcon(qApp);
    tray->setIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));

    // Neither the menu nor its entries have a Qt parent; the controller owns them.
    tray_menu = new QMenu;
    // A context menu shows no title; a screen reader still says whose menu it is.
    tray_menu->setAccessibleName(TEXT.title);
    auto entry = [this](const QString &label, auto action) {
        auto *a = new QAction(label);
        connect(a, &QAction::triggered, this, action);
        tray_actions << a;
        tray_menu->addAction(a);
        return a;
    };
    entry(TEXT.show, [this] { hotkey_pressed(); });
    entry(TEXT.clear, [this] { clear_history(); });
    autostart_action = entry(QString(), [this] { toggle_autostart(); });
    update_autostart_action();
    tray_menu->addSeparator();
    entry(QStringLiteral("KOVA TALO"), [] { QDesktopServices::openUrl(QUrl(QStringLiteral(CLIPVANE_MAKER_URL))); });
    tray_menu->addSeparator();
    entry(TEXT.quit, [this] { quit(); });
    tray->setContextMenu(tray_menu);

    tray->setToolTip(TEXT.title + QStringLiteral(" — ") + TEXT.hint);
    tray->show();
    if (QSystemTrayIcon::supportsMessages())
        tray->showMessage(TEXT.title, TEXT.running + QLatin1Char('\n') + TEXT.hint,
                          QSystemTrayIcon::Information, 2500);
}

void Clipvane::update_autostart_action()
{
    autostart_action->setText(is_autostart_enabled() ? TEXT.autostart_on : TEXT.autostart_off);
}

void Clipvane::toggle_autostart()
{
    if (set_autostart(!is_autostart_enabled()))
        update_autostart_action();
}

void Clipvane::quit()
{
    // From the menu there is someone to ask before the run's pin changes would be lost.
    if (!ended && !pins_settled) {
        while (!save_pins_for_end() && ask_to_retry_pins()) {}
        pins_settled = true;
    }
    end_run();
    QApplication::exit(0);
}

void Clipvane::end_run()
{
    if (ended)
        return;
    ended = true;
    // At the end of a session there is no one to ask: only the short retry.
    if (!pins_settled)
        save_pins_for_end();
    pins_settled = true;
    stop_following_foreground();
    win32::unregister_hotkey(HOTKEY_ID);
    if (tray)
        tray->hide();
}
