#include "platform/platform_services.h"

#include "platform/diagnostics.h"
#include "platform/event_log_impl.h"
#include "platform/secure_store_impl.h"
#include "platform/settings_store_impl.h"

#include <exception>
#include <utility>

namespace stelmar {

namespace {

// Runs a window task from a callback that cannot wait; its failure is logged.
QCoro::Task<void> showWindowDetached(std::weak_ptr<AppWindow> weakWindow)
{
    try {
        if (const std::shared_ptr<AppWindow> window = weakWindow.lock()) {
            co_await window->show();
        }
    } catch (...) {
        logLine(QString::fromUtf8("Platform: окно не показано: ") + errorText(std::current_exception()));
    }
}

// The close button's quit: the composition root's action, then the teardown.
// Free functions, so nothing in the callbacks' captures is used after a
// suspension.
QCoro::Task<void> quitFromWindow(std::weak_ptr<PlatformServices> weakSelf, PlatformServices::QuitAction onQuit)
{
    co_await onQuit();
    if (const std::shared_ptr<PlatformServices> self = weakSelf.lock()) {
        co_await self->dispose();
    }
}

// The tray's "Выход": as from the window, then the window is closed.
QCoro::Task<void> quitFromTray(std::weak_ptr<PlatformServices> weakSelf, PlatformServices::QuitAction onQuit)
{
    co_await onQuit();
    if (const std::shared_ptr<PlatformServices> self = weakSelf.lock()) {
        const std::shared_ptr<AppWindow> closing = self->window;
        co_await self->dispose();
        co_await closing->close();
    }
}

} // namespace

PlatformServices::PlatformServices(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<SettingsStore> settings,
                                   std::shared_ptr<AutostartService> autostart,
                                   std::shared_ptr<AppendOnlyLog> eventLog, std::shared_ptr<AppWindow> window,
                                   std::shared_ptr<AppTray> tray, std::unique_ptr<SingleInstanceGuard> guard)
    : secureStore(std::move(secureStore)),
      settings(std::move(settings)),
      autostart(std::move(autostart)),
      eventLog(std::move(eventLog)),
      window(std::move(window)),
      tray(std::move(tray)),
      guard_(std::move(guard))
{
}

QCoro::Task<std::shared_ptr<SettingsStore>> PlatformServices::openSettings()
{
    QString failure;
    try {
        std::unique_ptr<FileSettingsStore> store = co_await FileSettingsStore::open();
        co_return std::shared_ptr<SettingsStore>(std::move(store));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QString::fromUtf8("Platform: настройки недоступны (") + failure +
            QString::fromUtf8("), работаем в памяти"));
    co_return std::shared_ptr<SettingsStore>(std::make_shared<InMemorySettingsStore>());
}

QCoro::Task<std::shared_ptr<AppendOnlyLog>> PlatformServices::openEventLog()
{
    QString failure;
    try {
        std::unique_ptr<FileAppendOnlyLog> log = co_await FileAppendOnlyLog::open();
        co_return std::shared_ptr<AppendOnlyLog>(std::move(log));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QString::fromUtf8("Platform: журнал событий недоступен (") + failure + QString::fromUtf8(")"));
    co_return std::shared_ptr<AppendOnlyLog>(NoopAppendOnlyLog::shared());
}

QCoro::Task<std::shared_ptr<PlatformServices>> PlatformServices::bootstrap(engine::Messenger& messenger)
{
    std::shared_ptr<SettingsStore> settings = co_await openSettings();

    std::unique_ptr<SingleInstanceGuard> guard = co_await SingleInstanceGuard::open();
    const SingleInstanceResult result = co_await guard->acquire();
    if (result == SingleInstanceResult::alreadyRunning) {
        co_return std::shared_ptr<PlatformServices>();
    }

    auto secureStore = std::make_shared<SecureStoreImpl>(messenger, SecureStoreImpl::primaryOptions(),
                                                         SecureStoreImpl::legacyOptions());
    auto autostart = std::make_shared<SystemAutostartService>();
    std::shared_ptr<AppendOnlyLog> eventLog = co_await openEventLog();
    auto window = std::make_shared<WindowManagerAppWindow>(*settings, messenger);
    auto tray = std::make_shared<TrayManagerAppTray>(messenger, TrayManagerAppTray::kIconPath,
                                                     ProtectionState::unknown);
    co_return std::make_shared<PlatformServices>(std::move(secureStore), std::move(settings), std::move(autostart),
                                                 std::move(eventLog), std::move(window), std::move(tray),
                                                 std::move(guard));
}

QCoro::Task<void> PlatformServices::startShell(QuitAction onQuit)
{
    // The callbacks outlive this call; they hold the services weakly so the
    // window and tray do not keep their owner alive.
    const std::weak_ptr<PlatformServices> weakSelf = weak_from_this();
    const std::shared_ptr<AppWindow> shownWindow = window;
    const std::shared_ptr<AppTray> shownTray = tray;

    co_await shownWindow->initialize("Stelmar");

    shownWindow->setOnQuit([weakSelf, onQuit]() { return quitFromWindow(weakSelf, onQuit); });

    const std::weak_ptr<AppWindow> weakWindow = shownWindow;
    auto onShow = [weakWindow]() { showWindowDetached(weakWindow); };
    auto onExit = [weakSelf, onQuit]() { return quitFromTray(weakSelf, onQuit); };
    co_await shownTray->initialize(onShow, onExit);

    // A second start asking for the window shows it as the tray's entry does.
    guard_->watchFocusRequests(onShow);
}

QCoro::Task<void> PlatformServices::dispose()
{
    const std::shared_ptr<PlatformServices> keep = shared_from_this();
    co_await keep->tray->dispose();
    co_await keep->window->dispose();
    co_await keep->guard_->release();
}

} // namespace stelmar
