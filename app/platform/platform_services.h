#pragma once

#include "domain/ports/append_only_log.h"
#include "domain/ports/cut_ledger.h"
#include "domain/ports/secure_store.h"
#include "domain/ports/settings_store.h"
#include "platform/autostart.h"
#include "platform/single_instance.h"
#include "platform/tray_service.h"
#include "platform/window_service.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace engine {
class Channel;
class Messenger;
}

namespace stelmar {

/// The host services of one running instance: assembled at start-up in a
/// fixed order, then the shell (window, tray, focus requests) on top of them,
/// torn down again on quit.
class PlatformServices : public std::enable_shared_from_this<PlatformServices> {
public:
    /// The composition root's quit action.
    using QuitAction = std::function<QCoro::Task<void>()>;

    /// Already-built services; `bootstrap` is the one production caller.
    PlatformServices(std::shared_ptr<SecureStore> secureStore, std::shared_ptr<SettingsStore> settings,
                     std::shared_ptr<AutostartService> autostart, std::shared_ptr<AppendOnlyLog> eventLog,
                     std::shared_ptr<AppWindow> window, std::shared_ptr<AppTray> tray,
                     std::unique_ptr<SingleInstanceGuard> guard, std::shared_ptr<CutLedger> cutLedger = nullptr);
    ~PlatformServices();
    PlatformServices(const PlatformServices&) = delete;
    PlatformServices& operator=(const PlatformServices&) = delete;

    /// Opens the settings, takes the single-instance lock and builds the
    /// rest over `messenger`. Answers none when another instance already runs
    /// (it has been asked to come forward). Throws when the
    /// application-support directory cannot be found or created.
    static QCoro::Task<std::shared_ptr<PlatformServices>> bootstrap(engine::Messenger& messenger);

    /// The settings file store, or an in-memory store (with a log line) when
    /// the file cannot be opened.
    static QCoro::Task<std::shared_ptr<SettingsStore>> openSettings();
    /// The enforcement log file, or the no-op log (with a log line) when the
    /// file cannot be opened.
    static QCoro::Task<std::shared_ptr<AppendOnlyLog>> openEventLog();
    /// The file of cuts in flight beside the enforcement log, or none (with
    /// a log line) when it cannot be opened: the accounts then keep their
    /// cuts in flight in memory only.
    static QCoro::Task<std::shared_ptr<CutLedger>> openCutLedger();

    /// The channel on which the host asks the program to end (a signal, the
    /// desktop session's end) with the call "quit".
    static constexpr char kSessionChannel[] = "stelmar/session";

    /// Shows the window, sets up the tray and watches for focus requests.
    /// Quitting from the window or the tray runs `onQuit`, then `dispose`.
    /// Once the shell is up, the host's request to end (on the session
    /// channel, see `listenForSessionEnd`) quits as the tray does.
    QCoro::Task<void> startShell(QuitAction onQuit);

    /// Answers the host's request to end on `messenger`'s session channel
    /// once the shell is up. `bootstrap` calls it with its messenger.
    void listenForSessionEnd(engine::Messenger& messenger);

    /// The system ends the program: the tray's quit (`onQuit`, `dispose`,
    /// the window closed). Quitting happens once: a request while the tray's
    /// or an earlier request's quit runs changes nothing. Before the shell
    /// is up there is nothing to quit.
    QCoro::Task<void> endSession();

    /// Removes the tray icon, stops the window listener and releases the
    /// single-instance lock, in this order.
    QCoro::Task<void> dispose();

    const std::shared_ptr<SecureStore> secureStore;
    const std::shared_ptr<SettingsStore> settings;
    const std::shared_ptr<AutostartService> autostart;
    const std::shared_ptr<AppendOnlyLog> eventLog;
    const std::shared_ptr<AppWindow> window;
    const std::shared_ptr<AppTray> tray;
    /// Cuts in flight, kept in the data folder; none when unavailable.
    const std::shared_ptr<CutLedger> cutLedger;

    SingleInstanceGuard& guard() { return *guard_; }

private:
    void answerSessionEnd();

    std::unique_ptr<SingleInstanceGuard> guard_;
    engine::Messenger* messenger_ = nullptr;
    std::unique_ptr<engine::Channel> session_;
    QuitAction quitAction_;
    // Set once the tray's or the session's quit has begun.
    std::shared_ptr<bool> quitting_ = std::make_shared<bool>(false);
};

} // namespace stelmar
