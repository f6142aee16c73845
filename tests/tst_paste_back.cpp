#include "popup/clipboard_popup.h"
#include "test_support.h"
#include "win/hotkey_filter.h"

#include <QAbstractEventDispatcher>
#include <QtTest>

#include <chrono>
#include <utility>

using standin::Fn;
using support::DrivenController;
using support::step_until;
using Clock = std::chrono::steady_clock;

namespace {

// The keys sent so far, each as "NAME down" or "NAME up", one SendInput call after
// another, in Windows' own numbers (VK_CONTROL 0x11, V 0x56) as the user's window sees them.
QStringList sent_keys()
{
    QStringList keys;
    for (const standin::Call &call : standin::calls_to(Fn::SendInput)) {
        for (qsizetype i = 0; i + 1 < call.args.size(); i += 2) {
            const unsigned key = call.args.at(i).toUInt();
            const QString name = key == 0x11 ? QStringLiteral("Ctrl") : key == 0x56 ? QStringLiteral("V") : QString::number(key);
            keys << name + (call.args.at(i + 1).toULongLong() == 2 ? QStringLiteral(" up") : QStringLiteral(" down"));
        }
    }
    return keys;
}
qsizetype send_calls() { return standin::calls_to(Fn::SendInput).size(); }

const QStringList CTRL_V_KEYS{"Ctrl down", "V down", "V up", "Ctrl up"};
// A Ctrl the user holds: pressed again as a held key repeats, never let go.
const QStringList HELD_CTRL_KEYS{"Ctrl down", "V down", "V up"};

// The windows brought forward, in order.
QList<quint64> brought_forward()
{
    QList<quint64> windows;
    for (const standin::Call &call : standin::calls_to(Fn::SetForegroundWindow))
        windows << call.args.value(0).toULongLong();
    return windows;
}
QList<quint64> windows(quint64 window) { return window ? QList<quint64>{window} : QList<quint64>(); }

// Whether the window's class was asked for: the window was looked at.
bool class_asked(quint64 window)
{
    return standin::called(Fn::GetClassNameW, {QVariant::fromValue(qulonglong(window))});
}

// Milliseconds from `from` to the first call to fn made at or after it; -1 when none was.
qint64 ms_to(Fn fn, Clock::time_point from)
{
    for (const standin::Call &call : standin::calls_to(fn))
        if (call.at >= from)
            return std::chrono::duration_cast<std::chrono::milliseconds>(call.at - from).count();
    return -1;
}

// The time between two steps of the paste (80 ms), as wide as a loaded machine
// may stretch it and still short of a step of a second.
constexpr qint64 STEP_MIN_MS = 50;
constexpr qint64 STEP_MAX_MS = 700;

bool one_step(qint64 ms) { return ms >= STEP_MIN_MS && ms <= STEP_MAX_MS; }
QByteArray ms_text(qint64 ms) { return QByteArray::number(ms) + " ms"; }

}  // namespace

class TestPasteBack : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { choose_language(false); }
    void init() { support::reset_platform(); }

    void paste_text_chain_data();
    void paste_text_chain();
    void requests_that_do_nothing_data();
    void requests_that_do_nothing();
    void paste_image_puts_a_copy();
    void own_write_keeps_history_order();
    void failed_write_pastes_nothing_data();
    void failed_write_pastes_nothing();
    void two_pastes_run_their_own_chains();
    void hotkey_remembers_foreground_window();
    void foreground_followed_data();
    void foreground_followed();
    void front_the_system_picks_as_the_popup_hides_data();
    void front_the_system_picks_as_the_popup_hides();
    void foreground_looked_at_where_the_hook_is_silent_data();
    void foreground_looked_at_where_the_hook_is_silent();
    void hotkey_filter_data();
    void hotkey_filter();
    void installed_filter_shows_popup();
    void modifier_mend_data();
    void modifier_mend();
    void held_past_the_bound_sends_nothing_data();
    void held_past_the_bound_sends_nothing();
    void window_changed_during_the_wait_data();
    void window_changed_during_the_wait();
    void held_shift_delays_only_the_keys();
};

void TestPasteBack::paste_text_chain_data()
{
    QTest::addColumn<quint64>("window");
    QTest::newRow("remembered window") << quint64(0x1234);
    QTest::newRow("no window remembered") << quint64(0);
}

void TestPasteBack::paste_text_chain()
{
    QFETCH(quint64, window);
    DrivenController d;
    auto &c = d.controller;
    c.previous_window = window;
    c.history = QStringList{QStringLiteral("other"), QStringLiteral("hello")};
    c.popup->show_near_cursor();
    standin::state().calls.clear();

    const Clock::time_point chosen = Clock::now();
    c.paste_text(QStringLiteral("hello"));
    QVERIFY(!c.popup->isVisible());
    QVERIFY(c.ignore_next_clipboard_change);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    // All of it waits for the timers.
    QCOMPARE(brought_forward(), QList<quint64>());
    QCOMPARE(sent_keys(), QStringList());

    QVERIFY(step_until([] { return !brought_forward().isEmpty() || !sent_keys().isEmpty(); }));
    if (window) {
        // The window comes forward one step before the keys.
        QCOMPARE(brought_forward(), windows(window));
        QCOMPARE(sent_keys(), QStringList());
    }
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QCOMPARE(brought_forward(), windows(window));
    const qint64 keys_at = ms_to(Fn::SendInput, chosen);
    if (window) {
        const qint64 forward_at = ms_to(Fn::SetForegroundWindow, chosen);
        QVERIFY2(one_step(forward_at), ms_text(forward_at));
        QVERIFY2(one_step(keys_at - forward_at), ms_text(keys_at - forward_at));
    } else {
        QVERIFY2(keys_at >= 2 * STEP_MIN_MS && keys_at <= 2 * STEP_MAX_MS, ms_text(keys_at));
    }
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello"));
    QCOMPARE(c.history, QStringList({"other", "hello"}));
}

void TestPasteBack::requests_that_do_nothing_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<int>("index");
    QTest::newRow("null text") << false << 0;
    QTest::newRow("empty text") << false << 1;
    QTest::newRow("image index -1") << true << -1;
    QTest::newRow("image index = count") << true << 2;
    QTest::newRow("image index far past") << true << 1000;
    QTest::newRow("image index INT_MIN") << true << std::numeric_limits<int>::min();
}

void TestPasteBack::requests_that_do_nothing()
{
    QFETCH(bool, image);
    QFETCH(int, index);
    DrivenController d;
    auto &c = d.controller;
    c.add_image_to_history(support::solid_image(4, 4, qRgb(1, 0, 0)));
    c.add_image_to_history(support::solid_image(4, 4, qRgb(0, 1, 0)));
    c.history = QStringList{QStringLiteral("kept")};
    c.previous_window = 7;
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    c.popup->show_near_cursor();
    standin::state().calls.clear();

    if (image)
        c.paste_image(index);
    else
        c.paste_text(index ? QStringLiteral("") : QString());
    QVERIFY(c.popup->isVisible());
    QVERIFY(!c.ignore_next_clipboard_change);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QTest::qWait(300);
    QCOMPARE(brought_forward(), QList<quint64>());
    QCOMPARE(sent_keys(), QStringList());
}

void TestPasteBack::paste_image_puts_a_copy()
{
    DrivenController d;
    auto &c = d.controller;
    const QRgb red = qRgb(255, 0, 0);
    c.add_image_to_history(support::solid_image(4, 4, red));
    c.add_image_to_history(support::solid_image(4, 4, qRgb(0, 255, 0)));
    c.previous_window = 9;
    c.popup->show_near_cursor();
    standin::state().calls.clear();

    c.paste_image(1);
    QVERIFY(!c.popup->isVisible());
    QVERIFY(c.ignore_next_clipboard_change);
    const QImage onboard = QGuiApplication::clipboard()->image();
    const QImage &kept = std::as_const(c.image_history)[1];
    QCOMPARE(onboard, kept);
    QVERIFY(onboard.constBits() != kept.constBits());

    c.image_history[1].setPixel(0, 0, qRgb(0, 0, 255));
    QCOMPARE(QGuiApplication::clipboard()->image().pixel(0, 0), red);
    QImage taken = QGuiApplication::clipboard()->image();
    taken.setPixel(1, 1, qRgb(0, 0, 255));
    QCOMPARE(c.image_history[1].pixel(1, 1), red);
    QCOMPARE(QGuiApplication::clipboard()->image().pixel(1, 1), red);

    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QCOMPARE(brought_forward(), windows(9));
    QVERIFY(standin::happened_before(Fn::SetForegroundWindow, Fn::SendInput));
}

// The clipboard's own signal, connected as in the running program.
void TestPasteBack::own_write_keeps_history_order()
{
    Clipvane c;
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (const char *text : {"a", "b", "c"})
        clipboard->setText(QString::fromLatin1(text));
    QTRY_COMPARE(c.history, QStringList({"c", "b", "a"}));

    c.paste_text(QStringLiteral("a"));
    QTRY_VERIFY(!c.ignore_next_clipboard_change);  // the echo came and was swallowed
    QCOMPARE(c.history, QStringList({"c", "b", "a"}));
    QCOMPARE(clipboard->text(), QStringLiteral("a"));

    clipboard->setImage(support::solid_image(3, 3, qRgb(1, 2, 3)));
    clipboard->setImage(support::solid_image(3, 3, qRgb(4, 5, 6)));
    QTRY_COMPARE(c.image_signatures.size(), 2);
    const QStringList signatures = c.image_signatures;
    c.paste_image(1);
    QTRY_VERIFY(!c.ignore_next_clipboard_change);
    QCOMPARE(c.image_signatures, signatures);
    QCOMPARE(c.history, QStringList({"c", "b", "a"}));

    // The next change is the user's again.
    clipboard->setText(QStringLiteral("b"));
    QTRY_COMPARE(c.history, QStringList({"b", "c", "a"}));
}

// Another program held the clipboard open: the write did not take. Nothing is
// pasted (shown by a later paste that sends its keys once, not twice), the
// user's window comes back on the paste's first step all the same, and the
// user's next copy is recorded, not swallowed as our echo.
void TestPasteBack::failed_write_pastes_nothing_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<quint64>("window");
    QTest::newRow("text") << false << quint64(9);
    QTest::newRow("image") << true << quint64(9);
    QTest::newRow("text, no window remembered") << false << quint64(0);
}

void TestPasteBack::failed_write_pastes_nothing()
{
    QFETCH(bool, image);
    QFETCH(quint64, window);
    DrivenController d;
    auto &c = d.controller;
    c.add_image_to_history(support::solid_image(4, 4, qRgb(1, 0, 0)));
    c.add_image_to_history(support::solid_image(4, 4, qRgb(0, 1, 0)));
    c.history = QStringList{QStringLiteral("other"), QStringLiteral("hello")};
    const QStringList signatures = c.image_signatures;
    c.previous_window = window;
    c.popup->show_near_cursor();
    standin::state().calls.clear();

    standin::state().owns_clipboard = false;
    const Clock::time_point chosen = Clock::now();
    if (image)
        c.paste_image(1);
    else
        c.paste_text(QStringLiteral("hello"));
    QVERIFY(!c.popup->isVisible());
    QVERIFY(!c.ignore_next_clipboard_change);
    QCOMPARE(c.history, QStringList({"other", "hello"}));
    QCOMPARE(c.image_signatures, signatures);
    if (window) {
        QTRY_COMPARE(brought_forward(), windows(window));
        const qint64 forward_at = ms_to(Fn::SetForegroundWindow, chosen);
        QVERIFY2(one_step(forward_at), ms_text(forward_at));
    }
    QCOMPARE(sent_keys(), QStringList());

    d.copy_text(QStringLiteral("the user's next copy"));
    QCOMPARE(c.history, QStringList({"the user's next copy", "other", "hello"}));

    standin::state().owns_clipboard = true;
    c.paste_text(QStringLiteral("other"));
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QTest::qWait(300);
    QCOMPARE(sent_keys(), CTRL_V_KEYS);
    QCOMPARE(brought_forward(), windows(window) + windows(window));
}

void TestPasteBack::two_pastes_run_their_own_chains()
{
    DrivenController d;
    d.controller.previous_window = 3;
    standin::state().calls.clear();
    d.controller.paste_text(QStringLiteral("first"));
    d.controller.paste_text(QStringLiteral("second"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("second"));
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS + CTRL_V_KEYS);
    QCOMPARE(brought_forward(), (QList<quint64>{3, 3}));
}

// One use after another, each with its own window in front. A window of this
// program (the popup itself, the tray menu, a message box, a tooltip) is never
// remembered: the paste would go into it.
void TestPasteBack::hotkey_remembers_foreground_window()
{
    DrivenController d;
    auto &c = d.controller;
    auto &s = standin::state();
    QCOMPARE(c.previous_window, win32::Window(0));
    const win32::Window popup = c.popup->winId();
    const win32::Window menu = 0x333;
    const win32::Window taskbar = 0x444;
    s.window_processes = {{popup, s.process_id}, {menu, s.process_id}, {0x111, 0x700}, {0x222, 0x701},
                          {taskbar, 0x800}};
    s.window_classes = {{taskbar, QStringLiteral("Shell_TrayWnd")}};

    const struct {
        const char *what;
        std::uintptr_t foreground;
        win32::Window remembered;
    } steps[] = {
        {"none yet, none found", 0, 0},
        {"the tray's show entry, its menu in front, before any window", menu, 0},
        {"found", 0x111, 0x111},
        {"none found: the earlier one stays", 0, 0x111},
        {"the hotkey again while the popup is open", popup, 0x111},
        {"another window of ours", menu, 0x111},
        {"the taskbar, as a click on it leaves it", taskbar, 0x111},
        {"one that is already gone, as Windows reports it", 0x999, 0x999},
        {"replaced", 0x222, 0x222},
    };
    for (const auto &step : steps) {
        s.calls.clear();
        s.foreground = step.foreground;
        c.hotkey_pressed();
        // Asked before anything else: once the popup is open, it is in front.
        QVERIFY2(standin::index_of(Fn::GetForegroundWindow) == 0, step.what);
        QVERIFY2(c.previous_window == step.remembered, step.what);
        QVERIFY2(c.popup->isVisible(), step.what);
    }

    s.calls.clear();
    c.paste_text(QStringLiteral("x"));
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QCOMPARE(brought_forward(), windows(0x222));
}

// As the foreground changes, the hook's reports keep the window a paste goes
// back to, whatever is in front when the history is asked for: the tray menu's
// entry, chosen after a click on the notification area, pastes into the window
// the user was working in, not into the taskbar or an older window.
void TestPasteBack::foreground_followed_data()
{
    QTest::addColumn<QString>("window_class");
    QTest::addColumn<bool>("ours");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("another program's window") << QStringLiteral("WordPadClass") << false << true;
    QTest::newRow("the taskbar") << QStringLiteral("Shell_TrayWnd") << false << false;
    QTest::newRow("the taskbar of another monitor") << QStringLiteral("Shell_SecondaryTrayWnd") << false << false;
    QTest::newRow("the notification area's overflow") << QStringLiteral("NotifyIconOverflowWindow") << false << false;
    QTest::newRow("a file manager of the shell's process") << QStringLiteral("CabinetWClass") << false << true;
    QTest::newRow("a class that only begins like the taskbar's") << QStringLiteral("Shell_TrayWndX") << false << true;
    QTest::newRow("the popup, ours") << QStringLiteral("Qt6QWindowToolSaveBits") << true << false;
    QTest::newRow("the tray menu, ours") << QStringLiteral("Qt6QWindowPopupDropShadowSaveBits") << true << false;
    QTest::newRow("one of ours with the taskbar's class") << QStringLiteral("Shell_TrayWnd") << true << false;
    QTest::newRow("one gone before it is looked at") << QString() << false << true;
}

void TestPasteBack::foreground_followed()
{
    QFETCH(QString, window_class);
    QFETCH(bool, ours);
    QFETCH(bool, remembered);
    auto &s = standin::state();
    const win32::Window earlier = 0x111, window = 0x555, menu = 0x333;
    s.window_processes = {{earlier, 0x700}, {menu, s.process_id}};
    if (!window_class.isEmpty()) {
        s.window_processes[window] = ours ? s.process_id : 0x800;
        s.window_classes[window] = window_class;
    }
    DrivenController d;
    auto &c = d.controller;
    c.history = QStringList{QStringLiteral("hello")};

    standin::foreground_changes_to(earlier);
    QCOMPARE(c.previous_window, earlier);
    standin::foreground_changes_to(window);
    standin::foreground_changes_to(0);  // no window in front, as between two
    const win32::Window expected = remembered ? window : earlier;
    QCOMPARE(c.previous_window, expected);

    // The tray menu in front as its entry is chosen.
    s.foreground = menu;
    c.hotkey_pressed();
    QVERIFY(c.popup->isVisible());
    QCOMPARE(c.previous_window, expected);
    s.calls.clear();
    c.paste_text(QStringLiteral("hello"));
    QTRY_VERIFY(!sent_keys().isEmpty());
    QCOMPARE(brought_forward(), QList<quint64>{expected});
}

// As the popup hides on its way to a paste, the system activates a window of
// its choosing (under Wine, at times another program's tooltip) before ours
// brings the user's back: that one is not remembered, and the paste goes where
// the user was. Once the user's window is back, the front is followed again.
void TestPasteBack::front_the_system_picks_as_the_popup_hides_data()
{
    QTest::addColumn<bool>("written");  // the clipboard write took
    QTest::newRow("a paste") << true;
    QTest::newRow("a write that failed") << false;
}

void TestPasteBack::front_the_system_picks_as_the_popup_hides()
{
    QFETCH(bool, written);
    auto &s = standin::state();
    const win32::Window user = 0x111, tooltip = 0x666, later = 0x777;
    s.window_processes = {{user, 0x700}, {tooltip, 0x800}, {later, 0x900}};
    s.window_classes = {{tooltip, QStringLiteral("tooltips_class32")}};
    DrivenController d;
    auto &c = d.controller;
    standin::foreground_changes_to(user);
    c.hotkey_pressed();
    s.owns_clipboard = written;
    s.calls.clear();
    c.paste_text(QStringLiteral("hello"));
    standin::foreground_changes_to(tooltip);
    QCOMPARE(c.previous_window, user);
    QTRY_COMPARE(brought_forward(), QList<quint64>{user});
    if (written)
        QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    standin::foreground_changes_to(later);
    QCOMPARE(c.previous_window, later);
}

// Wine (8) sets the foreground hook but reports nothing through it, and a hook
// can fail to be set: then the window in front is looked at on a timer instead.
void TestPasteBack::foreground_looked_at_where_the_hook_is_silent_data()
{
    QTest::addColumn<bool>("under_wine");
    QTest::addColumn<bool>("hook_fails");
    QTest::addColumn<bool>("looked_at");
    QTest::newRow("Windows, the hook set") << false << false << false;
    QTest::newRow("Wine") << true << false << true;
    QTest::newRow("the hook not set") << false << true << true;
}

void TestPasteBack::foreground_looked_at_where_the_hook_is_silent()
{
    QFETCH(bool, under_wine);
    QFETCH(bool, hook_fails);
    QFETCH(bool, looked_at);
    auto &s = standin::state();
    s.under_wine = under_wine;
    s.foreground_hook_fails = hook_fails;
    const win32::Window first = 0x111, second = 0x222, taskbar = 0x444;
    s.window_processes = {{first, 0x700}, {second, 0x701}, {taskbar, 0x800}};
    s.window_classes = {{taskbar, QStringLiteral("Shell_TrayWnd")}};
    s.foreground = first;
    DrivenController d;
    auto &c = d.controller;
    QCOMPARE(c.previous_window, first);  // the window in front at the start
    QCOMPARE(c.foreground_poll.isActive(), looked_at);
    if (!looked_at)
        return;
    s.foreground = second;
    QTRY_COMPARE(c.previous_window, second);
    s.foreground = taskbar;
    s.calls.clear();
    QTRY_VERIFY(class_asked(taskbar));
    QCOMPARE(c.previous_window, second);
}

void TestPasteBack::hotkey_filter_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("has_message");
    QTest::addColumn<uint>("message");
    QTest::addColumn<quint64>("wparam");
    QTest::addColumn<bool>("has_result");
    QTest::addColumn<bool>("handled");
    const QByteArray generic("windows_generic_MSG");
    QTest::newRow("our hotkey") << generic << true << 0x312u << quint64(0x4356) << true << true;
    QTest::newRow("our hotkey, no result slot") << generic << true << 0x312u << quint64(0x4356) << false << true;
    QTest::newRow("another message") << generic << true << 0x100u << quint64(0x4356) << true << false;
    QTest::newRow("another hotkey id") << generic << true << 0x312u << quint64(0x4357) << true << false;
    QTest::newRow("dispatcher event type")
        << QByteArray("windows_dispatcher_MSG") << true << 0x312u << quint64(0x4356) << true << false;
    QTest::newRow("empty event type") << QByteArray() << true << 0x312u << quint64(0x4356) << true << false;
    QTest::newRow("no message") << generic << false << 0u << quint64(0) << true << false;
}

void TestPasteBack::hotkey_filter()
{
    QFETCH(QByteArray, type);
    QFETCH(bool, has_message);
    QFETCH(uint, message);
    QFETCH(quint64, wparam);
    QFETCH(bool, has_result);
    QFETCH(bool, handled);
    int called = 0;
    HotkeyFilter filter([&called] { ++called; });
    standin::Message msg{message, std::uintptr_t(wparam)};
    qintptr result = 77;
    QCOMPARE(filter.nativeEventFilter(type, has_message ? &msg : nullptr, has_result ? &result : nullptr), handled);
    QCOMPARE(called, handled ? 1 : 0);
    QCOMPARE(result, (handled && has_result) ? qintptr(0) : qintptr(77));
}

void TestPasteBack::installed_filter_shows_popup()
{
    DrivenController d;
    standin::state().calls.clear();
    standin::state().foreground = 0x99;
    standin::Message msg{win32::WM_HOTKEY, std::uintptr_t(HOTKEY_ID)};
    qintptr result = 5;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QVERIFY(dispatcher->filterNativeEvent("windows_generic_MSG", &msg, &result));
    QCOMPARE(result, qintptr(0));
    QVERIFY(d.controller.popup->isVisible());
    QCOMPARE(d.controller.previous_window, win32::Window(0x99));

    // Key repeat: each message is handled like the first, but with the popup
    // now in front the window remembered before stays.
    const win32::Window popup = d.controller.popup->winId();
    standin::state().window_processes[popup] = standin::state().process_id;
    standin::state().foreground = popup;
    QVERIFY(dispatcher->filterNativeEvent("windows_generic_MSG", &msg, nullptr));
    QVERIFY(d.controller.popup->isVisible());
    QCOMPARE(d.controller.previous_window, win32::Window(0x99));
    QCOMPARE(standin::calls_to(Fn::GetForegroundWindow).size(), 2);
}

// (keys down when the paste's keys are due) -> (keys sent), and when a key
// that turns Ctrl+V into another shortcut is down, the keys then down once the
// hand lets go of some: the keys wait for Shift, Alt and Win, and a Ctrl the
// user holds is left down for them to let go.
void TestPasteBack::modifier_mend_data()
{
    using Keys = QList<int>;  // virtual-key codes
    QTest::addColumn<Keys>("down");
    QTest::addColumn<Keys>("then");  // after 400 ms, when something in `down` waits
    QTest::addColumn<QStringList>("sent");
    const int ctrl = 0x11, shift = 0x10, alt = 0x12, lwin = 0x5B, rwin = 0x5C, a = 0x41;
    QTest::newRow("nothing held") << Keys{} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("Ctrl held") << Keys{ctrl} << Keys{} << HELD_CTRL_KEYS;
    QTest::newRow("Ctrl and a letter held") << Keys{ctrl, a} << Keys{} << HELD_CTRL_KEYS;
    QTest::newRow("a letter held") << Keys{a} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("Shift, then let go") << Keys{shift} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("Alt, then let go") << Keys{alt} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("left Windows key, then let go") << Keys{lwin} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("right Windows key, then let go") << Keys{rwin} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("Ctrl+Shift, Shift let go, Ctrl kept") << Keys{ctrl, shift} << Keys{ctrl} << HELD_CTRL_KEYS;
    QTest::newRow("Ctrl+Shift, both let go") << Keys{ctrl, shift} << Keys{} << CTRL_V_KEYS;
    QTest::newRow("Shift, then Ctrl pressed as Shift is let go") << Keys{shift} << Keys{ctrl} << HELD_CTRL_KEYS;
    QTest::newRow("Ctrl+Alt, Alt let go, Ctrl kept") << Keys{ctrl, alt} << Keys{ctrl} << HELD_CTRL_KEYS;
    QTest::newRow("Shift and Alt, both let go") << Keys{shift, alt} << Keys{} << CTRL_V_KEYS;
}

void TestPasteBack::modifier_mend()
{
    using Keys = QList<int>;
    QFETCH(Keys, down);
    QFETCH(Keys, then);
    QFETCH(QStringList, sent);
    DrivenController d;
    auto &keys = standin::state().keys_down;
    for (int key : std::as_const(down))
        keys.insert(static_cast<unsigned char>(key));
    const bool waits = keys.contains(win32::VK_SHIFT) || keys.contains(win32::VK_MENU) ||
                       keys.contains(win32::VK_LWIN) || keys.contains(win32::VK_RWIN);

    d.controller.send_ctrl_v();
    if (waits) {
        QCOMPARE(sent_keys(), QStringList());
        QTest::qWait(400);
        QCOMPARE(sent_keys(), QStringList());
        keys.clear();
        for (int key : std::as_const(then))
            keys.insert(static_cast<unsigned char>(key));
        QTRY_COMPARE(sent_keys(), sent);
    } else {
        QCOMPARE(sent_keys(), sent);  // at once
    }
    QCOMPARE(send_calls(), 1);  // in one block, which the user's own keys cannot split
    QTest::qWait(100);
    QCOMPARE(sent_keys(), sent);  // once
}

// A key held past the wait's bound: nothing is sent, ever, even once it is let
// go; the entry stays on the clipboard for the user's own Ctrl+V. The next
// paste sends its keys as usual.
void TestPasteBack::held_past_the_bound_sends_nothing_data()
{
    QTest::addColumn<int>("held");
    QTest::newRow("Shift") << 0x10;
    QTest::newRow("right Windows key") << 0x5C;
}

void TestPasteBack::held_past_the_bound_sends_nothing()
{
    QFETCH(int, held);
    DrivenController d;
    auto &c = d.controller;
    auto &s = standin::state();
    c.previous_window = 5;
    s.keys_down = {static_cast<unsigned char>(held), win32::VK_CONTROL};
    s.calls.clear();
    const Clock::time_point chosen = Clock::now();
    c.paste_text(QStringLiteral("kept for the user"));
    QTRY_COMPARE(brought_forward(), windows(5));

    // The polls end: the wait is over, none for 300 ms where they came every
    // 20 ms. A loaded machine may stretch the wait, but not to twice its 10 s;
    // the QTRY's limit only bounds how long the test waits.
    const standin::Call poll{Fn::GetAsyncKeyState, {held}};
    auto last_poll = [&] {
        Clock::time_point at = chosen;
        for (const standin::Call &call : std::as_const(s.calls))
            if (call == poll)
                at = call.at;
        return at;
    };
    QTRY_VERIFY_WITH_TIMEOUT(Clock::now() - last_poll() > std::chrono::milliseconds(300), 25000);
    const qint64 last_poll_ms = std::chrono::duration_cast<std::chrono::milliseconds>(last_poll() - chosen).count();
    QVERIFY2(last_poll_ms >= 9900 && last_poll_ms <= 20000, ms_text(last_poll_ms));
    QCOMPARE(sent_keys(), QStringList());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept for the user"));

    s.keys_down.clear();
    c.paste_text(QStringLiteral("next"));
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QTest::qWait(100);
    QCOMPARE(sent_keys(), CTRL_V_KEYS);  // only the next paste's
}

// While the keys wait for a modifier, the user may go elsewhere with it
// (Alt+Tab) or open the popup again: the keys are only for the window that was
// in front when they were due.
void TestPasteBack::window_changed_during_the_wait_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("popup");        // the popup in front after the wait
    QTest::addColumn<quint64>("in_front");  // else this window
    QTest::addColumn<bool>("sent");
    QTest::newRow("Alt held, another window in front (Alt+Tab)") << 0x12 << false << quint64(6) << false;
    QTest::newRow("Shift held, the popup opened again") << 0x10 << true << quint64(0) << false;
    QTest::newRow("Shift held, the same window in front") << 0x10 << false << quint64(5) << true;
}

void TestPasteBack::window_changed_during_the_wait()
{
    QFETCH(int, held);
    QFETCH(bool, popup);
    QFETCH(quint64, in_front);
    QFETCH(bool, sent);
    DrivenController d;
    auto &c = d.controller;
    auto &s = standin::state();
    c.previous_window = 5;
    s.foreground = 5;  // brought forward, as SetForegroundWindow does
    s.keys_down.insert(static_cast<unsigned char>(held));
    s.calls.clear();
    c.paste_text(QStringLiteral("x"));
    QTRY_VERIFY(standin::called(Fn::GetAsyncKeyState, {held}));
    QTest::qWait(200);
    QCOMPARE(sent_keys(), QStringList());

    if (popup) {
        c.popup->show_near_cursor();
        s.foreground = c.popup->winId();
    } else {
        s.foreground = in_front;
    }
    s.calls.clear();
    s.keys_down.clear();
    // The polls after the release look at the window in front: the wait is over.
    QTRY_VERIFY(standin::called(Fn::GetForegroundWindow));
    QTest::qWait(100);
    QCOMPARE(sent_keys(), sent ? CTRL_V_KEYS : QStringList());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x"));
}

// Shift still down from Ctrl+Shift+V when a row is chosen: the window comes
// forward on time, only the keys wait.
void TestPasteBack::held_shift_delays_only_the_keys()
{
    DrivenController d;
    d.controller.previous_window = 5;
    standin::state().calls.clear();
    standin::state().keys_down.insert(win32::VK_SHIFT);
    d.controller.paste_text(QStringLiteral("x"));
    QTRY_COMPARE(brought_forward(), windows(5));
    // The window in front as the keys fall due is the one they wait for.
    QTRY_COMPARE(standin::calls_to(Fn::GetForegroundWindow).size(), 1);
    QTest::qWait(300);
    QCOMPARE(sent_keys(), QStringList());
    standin::state().keys_down.remove(win32::VK_SHIFT);
    QTRY_COMPARE(sent_keys(), CTRL_V_KEYS);
    QCOMPARE(brought_forward(), windows(5));
    // Looked at again as they go: it is still that window.
    QCOMPARE(standin::calls_to(Fn::GetForegroundWindow).size(), 2);
}

QTEST_MAIN(TestPasteBack)
#include "tst_paste_back.moc"
