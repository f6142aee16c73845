#include "history/pins_file.h"
#include "popup/clipboard_popup.h"
#include "test_support.h"
#include "url_catcher.h"
#include "win/autostart.h"
#include "win/hotkey_filter.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>

#include <cstdio>
#include <optional>

using standin::Call;
using standin::Fn;
using support::TemporaryPins;

namespace {

// The hotkey as the user presses it, in Windows' own numbers: MOD_CONTROL | MOD_SHIFT
// and V, without MOD_NOREPEAT (a held hotkey repeats).
const Call HOTKEY_REGISTERED{Fn::RegisterHotKey, {HOTKEY_ID, 0x2 | 0x4, 0x56}};
const Call HOTKEY_WITHDRAWN{Fn::UnregisterHotKey, {HOTKEY_ID}};
const QString RUN_KEY = QString::fromWCharArray(RUN_KEY_PATH);
const QString RUN_NAME = QString::fromWCharArray(RUN_VALUE_NAME);
// What the end of a run does, in this order; other calls between them do not matter.
const QList<Fn> PINS_SAVED_HOOK_REMOVED_HOTKEY_WITHDRAWN{Fn::FlushFileBuffers, Fn::MoveFileExW, Fn::UnhookWinEvent,
                                                         Fn::UnregisterHotKey};

struct Language {
    explicit Language(bool japanese) { choose_language(japanese); }
    ~Language() { choose_language(false); }
};


standin::RegValue reg_sz(const QString &text)
{
    return {RUN_REG_SZ, QByteArray(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2)};
}

std::optional<standin::RegValue> run_value() { return standin::value(RUN_KEY_PATH, RUN_VALUE_NAME); }
std::optional<standin::RegValue> startup_mark() { return standin::value(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME); }
// Startup apps' marks as Task Manager writes them.
std::optional<standin::RegValue> enabled_mark()
{
    return standin::RegValue{RUN_REG_BINARY, QByteArray::fromHex("020000000000000000000000")};
}
std::optional<standin::RegValue> disabled_mark()
{
    return standin::RegValue{RUN_REG_BINARY, QByteArray::fromHex("030000004a7c3f1e9bd5d901")};
}
void set_run_value(const std::optional<standin::RegValue> &value)
{
    if (value)
        standin::set_value(RUN_KEY_PATH, RUN_VALUE_NAME, *value);
    else
        standin::remove_value(RUN_KEY_PATH, RUN_VALUE_NAME);
}

QStringList labels(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return out;
}

QAction *entry(const Clipvane &c, int index) { return c.tray->contextMenu()->actions().value(index); }

// The foreground hook's calls, set and removed, in order; the windows a paste brought forward.
QList<Call> foreground_hook_calls()
{
    QList<Call> calls = standin::state().calls;
    calls.removeIf([](const Call &call) { return call.fn != Fn::SetWinEventHook && call.fn != Fn::UnhookWinEvent; });
    return calls;
}
QList<quint64> windows_brought_forward()
{
    QList<quint64> windows;
    for (const Call &call : standin::calls_to(Fn::SetForegroundWindow))
        windows << call.args.value(0).toULongLong();
    return windows;
}
// Whether the paste's keys have gone out: its last step.
bool paste_keys_sent() { return standin::called(Fn::SendInput); }
const Call HOOK_SET{Fn::SetWinEventHook,
                    {QStringLiteral("EVENT_SYSTEM_FOREGROUND"), QStringLiteral("WINEVENT_OUTOFCONTEXT")}};

}  // namespace

class TestController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { choose_language(false); }
    void init() { support::reset_platform(); }

    void construction();
    void failed_hotkey_registration_data();
    void failed_hotkey_registration();
    void tray_menu_data();
    void tray_menu();
    void tray_menu_accessible_data();
    void tray_menu_accessible();
    void autostart_label_data();
    void autostart_label();
    void toggle_autostart_writes_and_deletes();
    void toggle_clears_disabled_mark();
    void failed_toggle_keeps_label_data();
    void failed_toggle_keeps_label();
    void run_value_changed_elsewhere();
    void show_entry_acts_like_hotkey();
    void show_entry_pastes_where_the_user_was();
    void open_menu_closed_before_the_popup_data();
    void open_menu_closed_before_the_popup();
    void clear_entry_keeps_pins();
    void maker_entry_opens_page();
    void quit_data();
    void quit();
    void session_end_data();
    void session_end();
    void hotkey_withdrawn_once_data();
    void hotkey_withdrawn_once();
    void foreground_hook_removed_once_data();
    void foreground_hook_removed_once();
    void quit_with_pins_unsaved_data();
    void quit_with_pins_unsaved();
    void session_end_with_pins_unsaved_data();
    void session_end_with_pins_unsaved();
};

void TestController::construction()
{
    TemporaryPins pins;
    {
        QFile file(PINS_FILE);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"(["kept pin"])");
    }
    QApplication::setQuitOnLastWindowClosed(true);

    Clipvane c;
    QCOMPARE(standin::calls_to(Fn::RegisterHotKey), QList<Call>{HOTKEY_REGISTERED});
    // The tray reads the Run value for its label, and leaves the registry as it was, every key closed.
    QVERIFY(standin::called(Fn::RegQueryValueExW, {RUN_KEY, RUN_NAME}));
    for (const Fn write : {Fn::RegCreateKeyExW, Fn::RegSetValueExW, Fn::RegDeleteValueW})
        QVERIFY2(!standin::called(write), qPrintable(standin::all_calls()));
    QVERIFY(standin::state().open_keys.isEmpty());
    // The foreground followed once the hotkey is ours (on Windows by its hook alone),
    // starting with the window in front.
    QCOMPARE(standin::calls_to(Fn::SetWinEventHook).size(), 1);
    QVERIFY(standin::happened_before(Fn::RegisterHotKey, Fn::SetWinEventHook));
    QVERIFY(standin::called(Fn::GetForegroundWindow));
    QVERIFY(c.started());
    QVERIFY(!QApplication::quitOnLastWindowClosed());
    QVERIFY(c.popup);
    QVERIFY(!c.popup->parent());
    QVERIFY(!c.popup->isVisible());
    // Its native window is made at once, hidden and inactive, to get Windows' end-of-session messages.
    QVERIFY(c.popup->testAttribute(Qt::WA_WState_Created));
    QVERIFY(c.popup->windowHandle() && !c.popup->windowHandle()->isVisible());
    QVERIFY(!QApplication::activeWindow());
    QCOMPARE(c.pinned, QStringList{QStringLiteral("kept pin")});
    QVERIFY(c.history.isEmpty());
    QVERIFY(c.image_history.isEmpty());
    QVERIFY(!c.ignore_next_clipboard_change);
    QCOMPARE(c.previous_window, win32::Window(0));
    QVERIFY(c.tray);
    QVERIFY(c.tray->isVisible());
    QCOMPARE(c.tray->parent(), qApp);
}

void TestController::failed_hotkey_registration_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QString>("text");
    QTest::newRow("English") << false
                             << QStringLiteral("Could not register Ctrl+Shift+V.\n"
                                               "Another application may already be using this shortcut.");
    QTest::newRow("Japanese") << true
                              << QStringLiteral("Ctrl+Shift+V の登録に失敗しました。\n"
                                                "他のアプリが同じショートカットを使用している可能性があります。");
}

void TestController::failed_hotkey_registration()
{
    QFETCH(bool, japanese);
    QFETCH(QString, text);
    Language language(japanese);
    standin::state().hotkey_fails = true;

    struct Seen {
        bool shown = false;
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        bool parentless = false;
        bool popup_exists = false;
    } seen;
    QTimer closer;
    closer.setInterval(10);
    connect(&closer, &QTimer::timeout, [&seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen.shown)
            return;
        seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons(), !box->parentWidget(), false};
        for (QWidget *w : QApplication::topLevelWidgets())
            seen.popup_exists |= qobject_cast<ClipboardPopup *>(w) != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    const qsizetype trays = qApp->findChildren<QSystemTrayIcon *>().size();

    Clipvane c;
    closer.stop();
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("KOVA Clipvane"));
    QCOMPARE(seen.text, text);
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(seen.parentless);
    QVERIFY(seen.popup_exists);  // made before the registration

    QVERIFY(!c.started());
    QVERIFY(!c.tray);
    QCOMPARE(qApp->findChildren<QSystemTrayIcon *>().size(), trays);
    QCOMPARE(standin::calls_to(Fn::RegisterHotKey), QList<Call>{HOTKEY_REGISTERED});
    // No tray, so the registry is not read.
    QVERIFY2(!standin::called(Fn::RegOpenKeyExW) && !standin::called(Fn::RegCreateKeyExW),
             qPrintable(standin::all_calls()));
}

void TestController::tray_menu_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("English") << false
                             << QStringList({"Show clipboard history", "Clear clipboard history",
                                             "Start with Windows: OFF", "---", "KOVA TALO", "---", "Quit"})
                             << QStringLiteral("KOVA Clipvane \u2014 Press Ctrl + Shift + V to show history");
    QTest::newRow("Japanese") << true
                              << QStringList({"履歴を表示", "通常履歴をすべて削除", "Windows起動時に自動起動：OFF", "---",
                                              "KOVA TALO", "---", "終了"})
                              << QStringLiteral("KOVA Clipvane \u2014 Ctrl + Shift + V で履歴を表示");
}

void TestController::tray_menu()
{
    QFETCH(bool, japanese);
    QFETCH(QStringList, entries);
    QFETCH(QString, tooltip);
    Language language(japanese);
    Clipvane c;
    QMenu *menu = c.tray->contextMenu();
    QVERIFY(menu);
    QVERIFY(!menu->parent());
    QCOMPARE(labels(menu), entries);
    for (const QAction *action : menu->actions())
        QVERIFY(!action->isCheckable());
    QCOMPARE(entry(c, 2), c.autostart_action);
    QCOMPARE(c.tray->toolTip(), tooltip);
    QVERIFY(!c.tray->icon().isNull());

    // The icon itself has no action: everything goes through the menu.
    standin::state().calls.clear();
    for (auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::DoubleClick, QSystemTrayIcon::MiddleClick})
        Q_EMIT c.tray->activated(reason);
    QCoreApplication::processEvents();
    QVERIFY(!c.popup->isVisible());
    QVERIFY2(standin::state().calls.isEmpty(), qPrintable(standin::all_calls()));  // nothing asked of Windows
}

// What a screen reader meets in the tray menu ("role | name"): the menu named
// for the program, each entry by its label; the autostart entry's name follows
// its label when it is toggled.
void TestController::tray_menu_accessible_data()
{
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<QString>("toggled");
    QTest::newRow("English, autostart off")
        << false << false
        << QStringList{"menu | KOVA Clipvane", "item | Show clipboard history", "item | Clear clipboard history",
                       "item | Start with Windows: OFF", "separator | ", "item | KOVA TALO", "separator | ",
                       "item | Quit"}
        << QStringLiteral("Start with Windows: ON");
    QTest::newRow("Japanese, autostart on")
        << true << true
        << QStringList{"menu | KOVA Clipvane", "item | 履歴を表示", "item | 通常履歴をすべて削除",
                       "item | Windows起動時に自動起動：ON", "separator | ", "item | KOVA TALO", "separator | ",
                       "item | 終了"}
        << QStringLiteral("Windows起動時に自動起動：OFF");
}

void TestController::tray_menu_accessible()
{
    QFETCH(bool, japanese);
    QFETCH(bool, autostart);
    QFETCH(QStringList, nodes);
    QFETCH(QString, toggled);
    Language language(japanese);
    set_run_value(autostart ? std::optional(reg_sz(QStringLiteral("\"C:\\x\\clipvane.exe\""))) : std::nullopt);
    Clipvane c;
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(c.tray->contextMenu());
    QVERIFY(menu);
    auto role_name = [](QAccessible::Role role) {
        switch (role) {
        case QAccessible::PopupMenu: return QStringLiteral("menu");
        case QAccessible::MenuItem: return QStringLiteral("item");
        case QAccessible::Separator: return QStringLiteral("separator");
        default: return QStringLiteral("role %1").arg(int(role));
        }
    };
    QStringList seen{role_name(menu->role()) + " | " + menu->text(QAccessible::Name)};
    for (int i = 0; i < menu->childCount(); ++i) {
        QAccessibleInterface *item = menu->child(i);
        seen << role_name(item->role()) + " | " + item->text(QAccessible::Name);
        // No mnemonic, and nothing for a screen reader to add to the label.
        QCOMPARE(item->text(QAccessible::Accelerator), QString());
        QCOMPARE(item->text(QAccessible::Description), QString());
        QVERIFY(!item->state().checkable);
    }
    QCOMPARE(seen, nodes);

    c.autostart_action->trigger();
    QCOMPARE(menu->child(2)->text(QAccessible::Name), toggled);
}

void TestController::autostart_label_data()
{
    QTest::addColumn<std::optional<standin::RegValue>>("value");
    QTest::addColumn<std::optional<standin::RegValue>>("mark");  // Startup apps' mark of the name
    QTest::addColumn<bool>("open_fails");
    QTest::addColumn<QString>("label");
    const QString on = QStringLiteral("Start with Windows: ON");
    const QString off = QStringLiteral("Start with Windows: OFF");
    const auto none = std::optional<standin::RegValue>();
    const auto path = std::optional(reg_sz(QStringLiteral("\"C:\\x\\clipvane.exe\"")));
    QTest::newRow("no value") << none << none << false << off;
    QTest::newRow("a path") << path << none << false << on;
    QTest::newRow("another program's path") << std::optional(reg_sz(QStringLiteral("other.exe"))) << none << false
                                            << on;
    QTest::newRow("empty string") << std::optional(reg_sz(QString())) << none << false << off;
    QTest::newRow("key cannot be opened") << std::optional(reg_sz(QStringLiteral("x"))) << none << true << off;
    QTest::newRow("a path, disabled in Startup apps") << path << disabled_mark() << false << off;
    QTest::newRow("a path, enabled in Startup apps") << path << enabled_mark() << false << on;
}

void TestController::autostart_label()
{
    QFETCH(std::optional<standin::RegValue>, value);
    QFETCH(std::optional<standin::RegValue>, mark);
    QFETCH(bool, open_fails);
    QFETCH(QString, label);
    set_run_value(value);
    if (mark)
        standin::set_value(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, *mark);
    if (open_fails)
        standin::state().failing.insert(QStringLiteral("RegOpenKeyExW"));
    Clipvane c;
    QCOMPARE(c.autostart_action->text(), label);
}

void TestController::toggle_autostart_writes_and_deletes()
{
    auto &s = standin::state();
    s.module_file_name = QStringLiteral("D:\\Tools\\KOVA Clipvane\\clipvane.exe");
    const QString command = QStringLiteral("\"D:\\Tools\\KOVA Clipvane\\clipvane.exe\"");
    Clipvane c;
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));

    s.calls.clear();
    c.autostart_action->trigger();
    QVERIFY2(standin::called(Fn::RegSetValueExW, {RUN_KEY, RUN_NAME, reg_sz(command).data}),
             qPrintable(standin::all_calls()));
    QCOMPARE(run_value(), std::optional(reg_sz(command)));
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: ON"));

    s.calls.clear();
    c.autostart_action->trigger();
    QVERIFY2(standin::called(Fn::RegDeleteValueW, {RUN_KEY, RUN_NAME}), qPrintable(standin::all_calls()));
    QVERIFY(!run_value());
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));
}

// A Run value that Startup apps disabled does not start the program: the entry
// says OFF, and choosing it makes Windows start the program again.
void TestController::toggle_clears_disabled_mark()
{
    auto &s = standin::state();
    s.module_file_name = QStringLiteral("D:\\Tools\\KOVA Clipvane\\clipvane.exe");
    const QString command = QStringLiteral("\"D:\\Tools\\KOVA Clipvane\\clipvane.exe\"");
    set_run_value(reg_sz(command));
    standin::set_value(STARTUP_APPROVED_KEY_PATH, RUN_VALUE_NAME, *disabled_mark());
    Clipvane c;
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));

    c.autostart_action->trigger();
    QCOMPARE(run_value(), std::optional(reg_sz(command)));
    QVERIFY(!startup_mark());
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: ON"));

    c.autostart_action->trigger();
    QVERIFY(!run_value());
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));
}

void TestController::failed_toggle_keeps_label_data()
{
    QTest::addColumn<bool>("start_on");
    QTest::addColumn<QString>("failure");
    QTest::newRow("write fails, off") << false << "RegSetValueExW";
    QTest::newRow("delete fails, on") << true << "RegDeleteValueW";
    QTest::newRow("key cannot be created, off") << false << "RegCreateKeyExW";
    QTest::newRow("key cannot be created, on") << true << "RegCreateKeyExW";
    QTest::newRow("closing fails after the write, off") << false << "RegCloseKey";
    QTest::newRow("closing fails after the delete, on") << true << "RegCloseKey";
}

void TestController::failed_toggle_keeps_label()
{
    QFETCH(bool, start_on);
    QFETCH(QString, failure);
    auto &s = standin::state();
    if (start_on)
        set_run_value(reg_sz(QStringLiteral("\"C:\\clipvane.exe\"")));
    Clipvane c;
    const QString label = c.autostart_action->text();
    QCOMPARE(label, start_on ? QStringLiteral("Start with Windows: ON") : QStringLiteral("Start with Windows: OFF"));

    s.failing.insert(failure);
    c.autostart_action->trigger();
    QCOMPARE(c.autostart_action->text(), label);
}

// The label is read when the menu is built and after a successful toggle only.
void TestController::run_value_changed_elsewhere()
{
    auto &s = standin::state();
    Clipvane c;
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));

    s.calls.clear();
    set_run_value(reg_sz(QStringLiteral("\"C:\\elsewhere.exe\"")));
    QTest::qWait(50);
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));
    QVERIFY(!standin::called(Fn::RegQueryValueExW));  // not read again
    c.autostart_action->trigger();  // finds it on, so switches it off
    QVERIFY(!run_value());
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: OFF"));

    c.autostart_action->trigger();
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: ON"));
    set_run_value(std::nullopt);
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: ON"));
    c.autostart_action->trigger();  // finds it off, so writes it again
    QVERIFY(run_value());
    QCOMPARE(run_value()->data, reg_sz(get_launch_command()).data);
    QCOMPARE(c.autostart_action->text(), QStringLiteral("Start with Windows: ON"));
}

void TestController::show_entry_acts_like_hotkey()
{
    auto &s = standin::state();
    Clipvane c;
    s.calls.clear();
    c.history = QStringList{QStringLiteral("a")};
    s.foreground = 0x77;
    entry(c, 0)->trigger();
    QVERIFY(c.popup->isVisible());
    QCOMPARE(c.previous_window, win32::Window(0x77));
    QCOMPARE(c.popup->visible_items, QStringList{QStringLiteral("a")});
    s.foreground = 0;
    entry(c, 0)->trigger();
    QCOMPARE(c.previous_window, win32::Window(0x77));
    QCOMPARE(standin::calls_to(Fn::GetForegroundWindow).size(), 2);
}

// Notepad used before, then wordpad; a right click on the icon brings the
// taskbar, then our menu, to the front: the entry pastes into wordpad.
void TestController::show_entry_pastes_where_the_user_was()
{
    auto &s = standin::state();
    const win32::Window notepad = 0x111, wordpad = 0x222, taskbar = 0x444, menu = 0x333;
    s.window_processes = {{notepad, 0x700}, {wordpad, 0x701}, {taskbar, 0x800}, {menu, s.process_id}};
    s.window_classes = {{notepad, QStringLiteral("Notepad")}, {wordpad, QStringLiteral("WordPadClass")},
                        {taskbar, QStringLiteral("Shell_TrayWnd")}};
    Clipvane c;
    c.history = QStringList{QStringLiteral("into wordpad")};
    for (win32::Window window : {notepad, wordpad, taskbar, menu})
        standin::foreground_changes_to(window);
    standin::foreground_changes_to(taskbar);  // the menu closing as its entry is chosen
    s.calls.clear();

    entry(c, 0)->trigger();
    QVERIFY(c.popup->isVisible());
    QTest::keyClick(c.popup, Qt::Key_1);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("into wordpad"));
    QTRY_COMPARE(windows_brought_forward(), QList<quint64>{wordpad});
    QTRY_VERIFY(paste_keys_sent());
}

// The hotkey with the tray menu open: the menu held the pointer and the keys,
// so the popup came up behind it and took no digit. It is closed first.
void TestController::open_menu_closed_before_the_popup_data()
{
    QTest::addColumn<bool>("menu_open");
    QTest::newRow("the tray menu open") << true;
    QTest::newRow("no menu open") << false;
}

void TestController::open_menu_closed_before_the_popup()
{
    QFETCH(bool, menu_open);
    Clipvane c;
    c.history = QStringList{QStringLiteral("one"), QStringLiteral("two")};
    if (menu_open) {
        c.tray_menu->popup(QPoint(300, 300));
        QVERIFY(QTest::qWaitForWindowExposed(c.tray_menu));
        QCOMPARE(QApplication::activePopupWidget(), c.tray_menu);
    }

    standin::Message msg{win32::WM_HOTKEY, std::uintptr_t(HOTKEY_ID)};
    QVERIFY(QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, nullptr));
    QVERIFY(!c.tray_menu->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), nullptr);
    QVERIFY(c.popup->isVisible());
    // The digit as the window system hands it over, to whatever holds the keys.
    QTest::keyClick(c.popup->windowHandle(), Qt::Key_2);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("two"));
    QVERIFY(!c.popup->isVisible());
}

void TestController::clear_entry_keeps_pins()
{
    TemporaryPins pins;
    Clipvane c;
    c.pinned = QStringList{QStringLiteral("pin")};
    c.history = QStringList{QStringLiteral("a"), QStringLiteral("b")};
    c.add_image_to_history(support::solid_image(5, 5, qRgb(5, 5, 5)));
    entry(c, 1)->trigger();
    QVERIFY(c.history.isEmpty());
    QVERIFY(c.image_history.isEmpty());
    QVERIFY(c.image_signatures.isEmpty());
    QCOMPARE(c.pinned, QStringList{QStringLiteral("pin")});
    QVERIFY(!QFile::exists(PINS_FILE));  // clearing does not write the pins
    c.popup->show_near_cursor();
    QCOMPARE(c.popup->visible_items, QStringList{QStringLiteral("pin")});
}

void TestController::maker_entry_opens_page()
{
    const QUrl maker(QStringLiteral(CLIPVANE_MAKER_URL));
    UrlCatcher catcher(maker);
    Clipvane c;
    entry(c, 4)->trigger();
    QCOMPARE(catcher.urls, QList<QUrl>{maker});
}

void TestController::quit_data()
{
    QTest::addColumn<QStringList>("pins");
    QTest::newRow("no pins") << QStringList();
    QTest::newRow("two pins") << QStringList({"one", "two \"quoted\""});
}

void TestController::quit()
{
    QFETCH(QStringList, pins);
    TemporaryPins file;
    Clipvane c;
    c.pinned = pins;
    standin::state().calls.clear();

    QTimer::singleShot(0, &c, [&c] { entry(c, 6)->trigger(); });
    QTimer guard;  // ends the loop should quit not do so
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(5000);
    const int status = QApplication::exec();
    guard.stop();

    QCOMPARE(status, 0);
    if (pins.isEmpty())
        QCOMPARE(file.read(), QByteArray("[]"));
    else
        QCOMPARE(parse_pins(file.read()), std::optional<QStringList>(pins));
    // The pins saved (flushed, then put in place in one step), then the foreground hook
    // removed and the hotkey withdrawn.
    QCOMPARE(standin::order_of({Fn::FlushFileBuffers, Fn::MoveFileExW, Fn::UnhookWinEvent, Fn::UnregisterHotKey}),
             PINS_SAVED_HOOK_REMOVED_HOTKEY_WITHDRAWN);
    QCOMPARE(standin::calls_to(Fn::UnregisterHotKey), QList<Call>{HOTKEY_WITHDRAWN});
    QVERIFY(!c.tray->isVisible());
}

// When Windows ends the session, Qt emits aboutToQuit and ends the loop without
// quit: the pins are saved, the hotkey withdrawn and the icon removed all the
// same, and once, whichever of the two comes first.
void TestController::session_end_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("the session ends") << QStringList{"session"};
    QTest::newRow("the session ends, then quit") << QStringList{"session", "quit"};
    QTest::newRow("quit, then the session ends") << QStringList{"quit", "session"};
    QTest::newRow("the session ends twice") << QStringList{"session", "session"};
}

void TestController::session_end()
{
    QFETCH(QStringList, steps);
    TemporaryPins file;
    Clipvane c;
    c.pinned = {QStringLiteral("saved at the end")};
    standin::state().calls.clear();

    for (const QString &step : steps) {
        if (step == QLatin1String("quit"))
            c.quit();
        else
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        // Pinned after the end: nothing saves it any more.
        c.pinned << step;
    }

    QCOMPARE(parse_pins(file.read()), std::optional(QStringList{QStringLiteral("saved at the end")}));
    QCOMPARE(standin::order_of({Fn::FlushFileBuffers, Fn::MoveFileExW, Fn::UnhookWinEvent, Fn::UnregisterHotKey}),
             PINS_SAVED_HOOK_REMOVED_HOTKEY_WITHDRAWN);
    QCOMPARE(standin::calls_to(Fn::UnregisterHotKey), QList<Call>{HOTKEY_WITHDRAWN});
    QVERIFY(!c.tray->isVisible());
}

// A controller withdraws its registration once, whatever ends it: the run's
// end, or its own end while it runs (tests make one after another, and the
// next registers the same hotkey).
void TestController::hotkey_withdrawn_once_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("ended while it runs") << QStringLiteral("none");
    QTest::newRow("quit, then ended") << QStringLiteral("quit");
    QTest::newRow("the session ends, then ended") << QStringLiteral("session");
}

void TestController::hotkey_withdrawn_once()
{
    QFETCH(QString, end);
    TemporaryPins file;
    {
        Clipvane c;
        if (end == QLatin1String("quit"))
            c.quit();
        else if (end == QLatin1String("session"))
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    }
    QCOMPARE(standin::calls_to(Fn::UnregisterHotKey), QList<Call>{HOTKEY_WITHDRAWN});
}

// The foreground hook is set once the program has started and removed once,
// whatever ends the run; a controller that did not start sets none.
void TestController::foreground_hook_removed_once_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("ended while it runs") << QStringLiteral("none");
    QTest::newRow("quit, then ended") << QStringLiteral("quit");
    QTest::newRow("the session ends, then ended") << QStringLiteral("session");
    QTest::newRow("the hotkey taken: not started") << QStringLiteral("not started");
}

void TestController::foreground_hook_removed_once()
{
    QFETCH(QString, end);
    TemporaryPins file;
    const bool starts = end != QLatin1String("not started");
    standin::state().hotkey_fails = !starts;
    QTimer closer;  // the message box of a failed registration
    connect(&closer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    closer.start(10);
    {
        Clipvane c;
        closer.stop();
        QCOMPARE(c.started(), starts);
        if (end == QLatin1String("quit"))
            c.quit();
        else if (end == QLatin1String("session"))
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        if (starts)
            QCOMPARE(standin::state().foreground_hooks.size(), end == QLatin1String("none") ? 1 : 0);
    }
    const QList<Call> expected =
        starts ? QList<Call>{HOOK_SET, Call{Fn::UnhookWinEvent, {QVariant::fromValue(qulonglong(0x4E00))}}} : QList<Call>();
    QCOMPARE(foreground_hook_calls(), expected);
    QVERIFY(standin::state().foreground_hooks.isEmpty());
}

namespace {

enum class Unsaved { held, disk_full, read_only, nothing };

// What keeps the save from going through, and what lets it go through again.
void keep_from_saving(Unsaved how, bool blocked)
{
    auto &s = standin::state();
    switch (how) {
    case Unsaved::held:
    case Unsaved::nothing:
        s.replace_file_fails = blocked;  // as for a file another program holds open
        break;
    case Unsaved::disk_full:
        s.flush_file_fails = blocked;
        s.disk_free = blocked ? std::optional<unsigned long long>(0) : std::nullopt;
        break;
    case Unsaved::read_only:
        QFile::setPermissions(PINS_FILE, blocked ? QFile::ReadOwner | QFile::ReadUser
                                                 : QFile::ReadOwner | QFile::WriteOwner);
        break;
    }
}

const QByteArray KEPT_FILE("[\"kept\"]");

}  // namespace

Q_DECLARE_METATYPE(Unsaved)

void TestController::quit_with_pins_unsaved_data()
{
    QTest::addColumn<Unsaved>("how");
    QTest::addColumn<bool>("japanese");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("answers");  // to each box in turn: Retry (once the file can be
                                               // written again), Quit, or Escape
    QTest::addColumn<bool>("saved");
    QTest::newRow("in use, Retry once let go")
        << Unsaved::held << false << QStringLiteral("Reason: pins.json is in use by another program.")
        << QStringList{"Retry"} << true;
    QTest::newRow("in use, Quit") << Unsaved::held << false
                                  << QStringLiteral("Reason: pins.json is in use by another program.")
                                  << QStringList{"Quit"} << false;
    QTest::newRow("disk full, in Japanese")
        << Unsaved::disk_full << true << QStringLiteral("理由：ディスクの空き容量がありません。")
        << QStringList{"Retry"} << true;
    QTest::newRow("access denied: Escape tries again, then Quit")
        << Unsaved::read_only << false << QStringLiteral("Reason: access to pins.json is denied.")
        << QStringList{"Escape", "Quit"} << false;
    // A failed save of what the file already holds loses nothing: no box.
    QTest::newRow("nothing of the run unsaved") << Unsaved::nothing << false << QString() << QStringList() << false;
}

// Quit from the menu with pins that still cannot be saved after the short retry: a box says so
// and why, in the user's language, and the user decides.
void TestController::quit_with_pins_unsaved()
{
    QFETCH(Unsaved, how);
    QFETCH(bool, japanese);
    QFETCH(QString, reason);
    QFETCH(QStringList, answers);
    QFETCH(bool, saved);
    Language language(japanese);
    TemporaryPins file;
    {
        QFile kept(PINS_FILE);
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(KEPT_FILE) == KEPT_FILE.size());
    }
    Clipvane c;
    keep_from_saving(how, true);
    if (how != Unsaved::nothing)
        c.toggle_pin(QStringLiteral("pinned in this run"));

    struct Box {
        QString title, text, retry_label, quit_label;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        bool retry_is_default = false;
        bool tray_still_shown = false;
        bool hotkey_still_registered = false;
    };
    QList<Box> boxes;
    QTimer answerer;
    answerer.setInterval(10);
    connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QAbstractButton *retry = nullptr, *quit = nullptr;
        for (QAbstractButton *button : box->buttons())
            (box->buttonRole(button) == QMessageBox::AcceptRole ? retry : quit) = button;
        QVERIFY(retry && quit && box->buttons().size() == 2);
        boxes.append({box->windowTitle(), box->text(), retry->text(), quit->text(), box->icon(),
                      box->defaultButton() == retry, c.tray->isVisible(), !standin::called(Fn::UnregisterHotKey)});
        const QString answer = answers.value(boxes.size() - 1, QStringLiteral("Quit"));
        if (answer == QLatin1String("Escape")) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        if (answer == QLatin1String("Retry"))
            keep_from_saving(how, false);
        (answer == QLatin1String("Retry") ? retry : quit)->click();
    });
    answerer.start();
    QTimer::singleShot(0, &c, [&c] { entry(c, 6)->trigger(); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QApplication::exit(99); });
    guard.start(60000);
    const int status = QApplication::exec();
    guard.stop();
    answerer.stop();
    keep_from_saving(how, false);

    QCOMPARE(status, 0);
    QCOMPARE(boxes.size(), answers.size());
    for (const Box &box : boxes) {
        QCOMPARE(box.title, QStringLiteral("KOVA Clipvane"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QVERIFY2(box.text.contains(reason), qPrintable(box.text));
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(PINS_FILE)), qPrintable(box.text));
        QCOMPARE(box.retry_label, japanese ? QStringLiteral("再試行") : QStringLiteral("Retry"));
        QCOMPARE(box.quit_label, TEXT.quit);
        QVERIFY(box.retry_is_default);
        QVERIFY(box.tray_still_shown);
        QVERIFY(box.hotkey_still_registered);
    }
    if (saved)
        QCOMPARE(parse_pins(file.read()), std::optional(QStringList{"kept", "pinned in this run"}));
    else
        QCOMPARE(file.read(), KEPT_FILE);
    QCOMPARE(QDir(file.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"pins.json"});
    QVERIFY(!c.tray->isVisible());
    QCOMPARE(standin::calls_to(Fn::UnregisterHotKey), QList<Call>{HOTKEY_WITHDRAWN});
}

void TestController::session_end_with_pins_unsaved_data()
{
    QTest::addColumn<bool>("released");  // the holder lets go during the short retry
    QTest::newRow("let go during the retry") << true;
    QTest::newRow("held throughout") << false;
}

// At the end of the session there is no one to ask: the short retry, and no box.
void TestController::session_end_with_pins_unsaved()
{
    QFETCH(bool, released);
    TemporaryPins file;
    {
        QFile kept(PINS_FILE);
        QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write(KEPT_FILE) == KEPT_FILE.size());
    }
    Clipvane c;
    // Held open with no sharing: a folder of that name cannot be read either.
    const QString held = file.dir.filePath(QStringLiteral("held"));
    QVERIFY(QDir().mkdir(held));
    QVERIFY(renameat2(AT_FDCWD, QFile::encodeName(held).constData(), AT_FDCWD, QFile::encodeName(PINS_FILE).constData(),
                      RENAME_EXCHANGE) == 0);
    c.toggle_pin(QStringLiteral("pinned in this run"));
    QVERIFY(!c.unsaved_pin_changes.isEmpty());
    QThread *letting_go = nullptr;
    bool swapped = false;
    if (released) {
        letting_go = QThread::create([&] {
            QThread::msleep(PINS_END_RETRY_MS / 4);
            swapped = renameat2(AT_FDCWD, QFile::encodeName(held).constData(), AT_FDCWD,
                                QFile::encodeName(PINS_FILE).constData(), RENAME_EXCHANGE) == 0;
        });
        letting_go->start();
    }
    QElapsedTimer waited;
    waited.start();
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    const qint64 ms = waited.elapsed();
    if (letting_go) {
        QVERIFY(letting_go->wait(10000));
        delete letting_go;
        QVERIFY(swapped);
        QCOMPARE(parse_pins(file.read()), std::optional(QStringList{"kept", "pinned in this run"}));
        QVERIFY2(ms < PINS_END_RETRY_MS * 3, qPrintable(QString::number(ms)));
    } else {
        QVERIFY(QFileInfo(PINS_FILE).isDir());
        // Wide bounds: about the short retry, neither one try nor an endless wait.
        QVERIFY2(ms >= PINS_END_RETRY_MS * 3 / 4 && ms < 30000, qPrintable(QString::number(ms)));
    }
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(w));
    QVERIFY(!c.tray->isVisible());
    QVERIFY(!c.pins_retry.isActive());
}

QTEST_MAIN(TestController)
#include "tst_controller.moc"
