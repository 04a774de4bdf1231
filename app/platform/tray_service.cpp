/*
 * Drives the application's tray icon through a TrayClient on the messenger. All data sits in a
 * shared State, which initialize fills with the callbacks and a client listener before it sets the
 * icon, the tooltip and a five-entry menu. The listener turns a left click into the context menu,
 * and menu clicks into onShow or onExit. dispose detaches the listener and destroys the icon only
 * when setup finished. Failures are logged, never thrown.
 */
#include "platform/tray_service.h"

#include "platform/app_identity.h"

#include "platform/diagnostics.h"

#include <exception>
#include <optional>

namespace stelmar {

// The client's listener holds only a weak_ptr to this State, so it never keeps the State alive.
// created turns true only after the menu is set.
struct TrayManagerAppTray::State {
    State(engine::Messenger& messenger, std::string iconPath_, ProtectionState state_)
        : client(messenger), iconPath(std::move(iconPath_)), protection(state_)
    {
    }

    engine::TrayClient client;
    std::string iconPath;
    std::function<void()> onShow;
    std::function<QCoro::Task<void>()> onExit;
    ProtectionState protection;
    bool created = false;
    // The id comes from addListener; it lets dispose remove the listener and keeps a repeated
    // initialize from adding a second one.
    std::optional<int> listener;
};

namespace {

using State = TrayManagerAppTray::State;
using Item = engine::TrayClient::MenuItem;

// Only one protection state exists, so every path returns the same label.
QString statusLabel(ProtectionState state)
{
    switch (state) {
    case ProtectionState::unknown: break;
    }
    return QString::fromUtf8("Защита: определяется…");
}

std::vector<Item> menuOf(ProtectionState state)
{
    const Item separator{.key = std::nullopt, .kind = Item::Kind::separator, .label = std::nullopt, .enabled = false};
    // Only show and exit are enabled. The status entry is for display only, and onTrayEvent has no
    // branch for its key.
    return {
        Item{.key = QString::fromLatin1("show"), .kind = Item::Kind::normal, .label = QString::fromUtf8("Показать"), .enabled = true},
        separator,
        Item{.key = QString::fromLatin1("status"), .kind = Item::Kind::normal, .label = statusLabel(state), .enabled = false},
        separator,
        Item{.key = QString::fromLatin1("exit"), .kind = Item::Kind::normal, .label = QString::fromUtf8("Выход"), .enabled = true},
    };
}

// Runs a task nobody waits for and logs its failure.
QCoro::Task<void> unattended(QCoro::Task<void> task, QString what)
{
    // The call sites discard the returned task and let it run on by itself, so catching here is
    // the only place its failure gets seen.
    std::exception_ptr failure;
    try {
        co_await std::move(task);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    logLine(QString::fromUtf8("Tray: %1 не удалось: %2").arg(what, errorText(failure)));
}

QCoro::Task<void> startExit(std::function<QCoro::Task<void>()> onExit)
{
    // onExit is called inside this coroutine, so an exception thrown by the call itself becomes
    // this task's failure and reaches unattended's catch. The by-value copy also outlives any
    // later change to state->onExit.
    auto exiting = onExit();
    co_await std::move(exiting);
}

void onTrayEvent(const std::shared_ptr<State>& state, const QString& event, const QCborMap& arguments)
{
    // Only a left-button mouseDown opens the menu; other buttons are ignored.
    if (event == QLatin1String("mouseDown")) {
        if (arguments.value(QLatin1String("button")).toString() == QLatin1String("left")) {
            [[maybe_unused]] auto popping =
                unattended(state->client.popUpContextMenu(), QString::fromUtf8("показ меню"));
        }
        return;
    }
    if (event != QLatin1String("menuItemClick")) {
        return;
    }
    const QString key = arguments.value(QLatin1String("key")).toString();
    if (key == QLatin1String("show") && state->onShow) {
        state->onShow();
    } else if (key == QLatin1String("exit") && state->onExit) {
        [[maybe_unused]] auto exiting = unattended(startExit(state->onExit), QString::fromUtf8("выход"));
    }
}

QCoro::Task<void> initializeTray(std::shared_ptr<State> state, std::function<void()> onShow,
                                 std::function<QCoro::Task<void>()> onExit)
{
    state->onShow = std::move(onShow);
    state->onExit = std::move(onExit);
    std::exception_ptr failure;
    try {
        // The listener is registered once; a repeated initialize only replaces the callbacks and
        // repeats the tray calls.
        if (!state->listener) {
            std::weak_ptr<State> weak = state;
            state->listener = state->client.addListener([weak](const QString& event, const QCborMap& arguments) {
                if (const std::shared_ptr<State> alive = weak.lock()) {
                    onTrayEvent(alive, event, arguments);
                }
            });
        }
        // Icon, tooltip and menu are sent in order, each one awaited. Any failure stops the rest
        // and leaves created false.
        auto icon = state->client.setIcon(QString::fromStdString(state->iconPath), true, 18, QString::fromLatin1("left"));
        co_await std::move(icon);
        auto tip = state->client.setToolTip(QString::fromUtf8(kAppName));
        co_await std::move(tip);
        auto menu = state->client.setContextMenu(menuOf(state->protection));
        co_await std::move(menu);
        state->created = true;
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The listener stays registered after a failure, and dispose still removes it.
    logLine(QString::fromUtf8("Tray: не смог создать иконку в трее: ") + errorText(failure));
}

// The listener is removed in every case. destroy is sent only when setup completed, and created is
// cleared even when destroy fails.
QCoro::Task<void> disposeTray(std::shared_ptr<State> state)
{
    if (state->listener) {
        state->client.removeListener(*state->listener);
        state->listener.reset();
    }
    if (!state->created) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto removing = state->client.destroy();
        co_await std::move(removing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        logLine(QString::fromUtf8("Tray: не смог убрать иконку: ") + errorText(failure));
    }
    state->created = false;
}

} // namespace

std::string toString(ProtectionState state)
{
    switch (state) {
    case ProtectionState::unknown: break;
    }
    return "ProtectionState.unknown";
}

TrayManagerAppTray::TrayManagerAppTray(engine::Messenger& messenger, std::string iconPath, ProtectionState state)
    : state_(std::make_shared<State>(messenger, std::move(iconPath), state))
{
}

QCoro::Task<void> TrayManagerAppTray::initialize(std::function<void()> onShow, std::function<QCoro::Task<void>()> onExit)
{
    return initializeTray(state_, std::move(onShow), std::move(onExit));
}

QCoro::Task<void> TrayManagerAppTray::dispose()
{
    return disposeTray(state_);
}

bool TrayManagerAppTray::created() const
{
    return state_->created;
}

} // namespace stelmar
