#include "platform/platform_services.h"

#include "engine/core/channel.h"
#include "platform/cut_ledger_file.h"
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
QCoro::Task<void> quitFromWindow(std::weak_ptr<PlatformServices> weakSelf, PlatformServices::QuitAction onQuit,
                                 std::shared_ptr<bool> quitting)
{
    // The window goes once this returns, so it never waits for another quit;
    // a signal that comes meanwhile starts none.
    *quitting = true;
    co_await onQuit();
    if (const std::shared_ptr<PlatformServices> self = weakSelf.lock()) {
        co_await self->dispose();
    }
}

// The tray's "Выход" and the session's end: as from the window, then the
// window is closed. Only the first of them quits.
QCoro::Task<void> quitFromTray(std::weak_ptr<PlatformServices> weakSelf, PlatformServices::QuitAction onQuit,
                               std::shared_ptr<bool> quitting)
{
    if (*quitting) {
        co_return;
    }
    *quitting = true;
    co_await onQuit();
    if (const std::shared_ptr<PlatformServices> self = weakSelf.lock()) {
        const std::shared_ptr<AppWindow> closing = self->window;
        co_await self->dispose();
        co_await closing->close();
    }
}

// The host's request to end: the quit starts, and the answer goes back at
// once (the quit ends the loop before it could follow).
QCoro::Task<QCborValue> serveSessionCall(std::weak_ptr<PlatformServices> weakSelf, engine::Call call)
{
    if (call.method != QLatin1String("quit")) {
        throw engine::MethodUnknown{};
    }
    if (const std::shared_ptr<PlatformServices> self = weakSelf.lock()) {
        logLine(QString::fromUtf8("Platform: система завершает программу, выходим"));
        [[maybe_unused]] auto quitting = self->endSession();
    }
    co_return QCborValue();
}

} // namespace

PlatformServices::~PlatformServices() = default;

PlatformServices::PlatformServices(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<SettingsStore> settings,
                                   std::shared_ptr<AutostartService> autostart,
                                   std::shared_ptr<AppendOnlyLog> eventLog, std::shared_ptr<AppWindow> window,
                                   std::shared_ptr<AppTray> tray, std::unique_ptr<SingleInstanceGuard> guard,
                                   std::shared_ptr<CutLedger> cutLedger)
    : secureStore(std::move(secureStore)),
      settings(std::move(settings)),
      autostart(std::move(autostart)),
      eventLog(std::move(eventLog)),
      window(std::move(window)),
      tray(std::move(tray)),
      cutLedger(std::move(cutLedger)),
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

QCoro::Task<std::shared_ptr<CutLedger>> PlatformServices::openCutLedger()
{
    QString failure;
    try {
        std::unique_ptr<FileCutLedger> ledger = co_await FileCutLedger::open();
        co_return std::shared_ptr<CutLedger>(std::move(ledger));
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    logLine(QString::fromUtf8("Platform: список резов в пути недоступен (") + failure + QString::fromUtf8(")"));
    co_return std::shared_ptr<CutLedger>();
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
    std::shared_ptr<CutLedger> cutLedger = co_await openCutLedger();
    auto window = std::make_shared<WindowManagerAppWindow>(*settings, messenger);
    auto tray = std::make_shared<TrayManagerAppTray>(messenger, TrayManagerAppTray::kIconPath,
                                                     ProtectionState::unknown);
    auto services = std::make_shared<PlatformServices>(std::move(secureStore), std::move(settings),
                                                       std::move(autostart), std::move(eventLog), std::move(window),
                                                       std::move(tray), std::move(guard), std::move(cutLedger));
    services->listenForSessionEnd(messenger);
    co_return services;
}

QCoro::Task<void> PlatformServices::startShell(QuitAction onQuit)
{
    // The callbacks outlive this call; they hold the services weakly so the
    // window and tray do not keep their owner alive.
    const std::weak_ptr<PlatformServices> weakSelf = weak_from_this();
    const std::shared_ptr<AppWindow> shownWindow = window;
    const std::shared_ptr<AppTray> shownTray = tray;

    co_await shownWindow->initialize("Stelmar");

    shownWindow->setOnQuit(
        [weakSelf, onQuit, quitting = quitting_]() { return quitFromWindow(weakSelf, onQuit, quitting); });

    const std::weak_ptr<AppWindow> weakWindow = shownWindow;
    auto onShow = [weakWindow]() { showWindowDetached(weakWindow); };
    auto onExit = [weakSelf, onQuit, quitting = quitting_]() { return quitFromTray(weakSelf, onQuit, quitting); };
    co_await shownTray->initialize(onShow, onExit);

    // A second start asking for the window shows it as the tray's entry does.
    const std::shared_ptr<PlatformServices> self = weakSelf.lock();
    if (!self) {
        co_return;
    }
    self->guard_->watchFocusRequests(onShow);

    // From here on a signal or the session's end quits as the tray does;
    // before, the host ends the program itself, as nothing runs yet that
    // could have an action in flight.
    self->quitAction_ = onQuit;
    self->answerSessionEnd();
}

void PlatformServices::listenForSessionEnd(engine::Messenger& messenger)
{
    messenger_ = &messenger;
    answerSessionEnd();
}

void PlatformServices::answerSessionEnd()
{
    if (!messenger_ || !quitAction_ || *quitting_) {
        return;
    }
    session_ = std::make_unique<engine::Channel>(*messenger_, QString::fromLatin1(kSessionChannel));
    const std::weak_ptr<PlatformServices> weakSelf = weak_from_this();
    session_->setHandler([weakSelf](engine::Call call) { return serveSessionCall(weakSelf, std::move(call)); });
}

QCoro::Task<void> PlatformServices::endSession()
{
    if (!quitAction_) {
        co_return;
    }
    co_await quitFromTray(weak_from_this(), quitAction_, quitting_);
}

QCoro::Task<void> PlatformServices::dispose()
{
    const std::shared_ptr<PlatformServices> keep = shared_from_this();
    // Past this point the host ends the program itself.
    keep->session_.reset();
    co_await keep->tray->dispose();
    co_await keep->window->dispose();
    co_await keep->guard_->release();
}

} // namespace stelmar
