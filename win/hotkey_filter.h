#pragma once
#include <QAbstractNativeEventFilter>

#include <functional>

// The id of our one hotkey registration: registered by the controller as it is
// made, withdrawn by its end_run as the run ends and once more by main after
// the event loop, recognised by the filter.
inline constexpr int HOTKEY_ID = 0x4356;

// Turns the WM_HOTKEY of our one registration into a call of its callback.
class HotkeyFilter : public QAbstractNativeEventFilter
{
public:
    explicit HotkeyFilter(std::function<void()> callback);
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    std::function<void()> callback;
};
