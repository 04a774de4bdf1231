#pragma once

// The whole program as its entry point puts it together, in one test
// process: the real host services over a temporary application-support
// directory, the composition root's bindings, the account list, runtimes,
// journal and settings state, and the real window. Only two bindings are
// replaced through the provider overrides: the exchange client factory
// (clients talk to the loopback fake exchange and its private stream) and
// the update information (no source). The vault is the real credential
// store over the engine's vault channel, with an in-memory keychain that
// outlives a restart as the system's does.

#include "app_state/accounts_notifier.h"
#include "composition/composition_root.h"
#include "data/bybit/bybit_exchange_client.h"
#include "data/bybit/bybit_request_pacer.h"
#include "data/bybit/bybit_rest_client.h"
#include "engine/components/vault_component.h"
#include "engine/host/loopback_messenger.h"
#include "engine/host/registrar.h"
#include "platform/cut_ledger_file.h"
#include "platform/event_log_impl.h"
#include "platform/platform_services.h"
#include "platform/secure_store_impl.h"
#include "platform/settings_store_impl.h"
#include "runtime/update_info.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_process_runner.h"
#include "support/memory_vault_backend.h"
#include "support/run_task.h"
#include "ui/app/stelmar_app.h"
#include "ui/theme/stelmar_style.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace stelmar::test {

/// The system vault of the test machine: the engine's vault component over
/// an in-memory keychain, reached through a loopback of the engine's pipe.
struct TestVault {
    std::shared_ptr<MemoryVaultBackend> backend = std::make_shared<MemoryVaultBackend>();
    engine::LoopbackMessenger loop;
    engine::Registrar registrar{loop.host(), nullptr};
    engine::VaultComponent component{registrar, backend};

    /// What the keychain in use holds under `key`.
    std::optional<std::string> stored(const std::string& key)
    {
        for (const bool dataProtection : {true, false}) {
            const auto& chain = backend->keychain(dataProtection);
            if (const auto it = chain.find(QString::fromStdString(key)); it != chain.end()) {
                return it->second.toStdString();
            }
        }
        return std::nullopt;
    }
};

/// The window and the tray as the shell sees them, without a desktop: the
/// program's quit ends by closing the window.
class ShellStub final : public AppWindow, public AppTray {
public:
    QCoro::Task<void> initialize(std::string) override { co_return; }
    QCoro::Task<void> show() override { co_return; }
    QCoro::Task<void> close() override
    {
        closed = true;
        co_return;
    }
    QCoro::Task<void> dispose() override { co_return; }
    QCoro::Task<void> saveGeometry() override { co_return; }
    bool minimizeToTray() const override { return false; }
    QCoro::Task<void> setMinimizeToTray(bool) override { co_return; }
    void setOnQuit(std::function<QCoro::Task<void>()>) override {}
    QCoro::Task<void> initialize(std::function<void()>, std::function<QCoro::Task<void>()>) override { co_return; }

    bool closed = false;
};

/// One run of the program on `directory`, from start-up to quit.
class ProgramRun {
public:
    struct Setup {
        std::string directory;
        TestVault* vault = nullptr;
        FakeBybitServer* server = nullptr;
        FakeBybitStream* stream = nullptr;
        /// The operating system's preferred locales.
        QStringList preferredLocales = {QStringLiteral("en-US")};
        /// The login-item service; none: the switch is never used.
        std::shared_ptr<AutostartService> autostart;
        /// With a shell (window and tray stubs) whose quit is the program's:
        /// the accounts quit, journalling what they have in flight. The
        /// host's request to end arrives on the vault's loopback.
        bool shell = false;
    };

    explicit ProgramRun(const Setup& setup) : setup_(setup)
    {
        auto settings = std::make_shared<FileSettingsStore>(path("settings.json"));
        runTask(settings->reload());
        auto secure = std::make_shared<SecureStoreImpl>(setup.vault->loop.app());
        auto log = std::make_shared<FileAppendOnlyLog>(path("events.jsonl"));
        std::unique_ptr<SingleInstanceGuard> guard;
        if (setup.shell) {
            shell_ = std::make_shared<ShellStub>();
            guard = std::make_unique<SingleInstanceGuard>(setup.directory, runner_.runner(), QCoreApplication::applicationPid(),
                                                          QCoreApplication::applicationFilePath());
            runTask(guard->acquire());
        }
        services_ = std::make_shared<PlatformServices>(std::move(secure), std::move(settings),
                                                       setup.autostart, std::move(log),
                                                       std::shared_ptr<AppWindow>(shell_), std::shared_ptr<AppTray>(shell_),
                                                       std::move(guard),
                                                       std::make_shared<FileCutLedger>(path("pending-cuts.jsonl")));

        std::vector<ProviderOverride> overrides;
        for (ProviderOverride& binding : rootOverrides(services_, setup.vault->loop.app())) {
            const ProviderBase* provider = &binding.provider();
            if (provider != &exchangeClientFactoryProvider && provider != &updateInfoProvider) {
                overrides.push_back(std::move(binding));
            }
        }
        // As the program's own factory: one request budget and one network
        // (one HTTP thread, one pool of connections) for every account.
        overrides.push_back(exchangeClientFactoryProvider.overrideWithValue(
            [server = setup.server, stream = setup.stream, requestBudget = BybitRequestPacer::forProcess(),
             network = bybitNetwork()](std::string exchange) -> std::shared_ptr<ExchangeClient> {
                if (exchange != "Bybit") {
                    return createExchange(exchange);  // refuses it as the program does
                }
                BybitExchangeOptions options;
                options.rest.processPacer = requestBudget;
                options.rest.network = network;
                options.rest.baseUrls = {server->baseUrl(), server->baseUrl()};
                options.ws.urls = {stream->url(), stream->url()};
                return std::make_shared<BybitExchangeClient>(std::move(options));
            }));
        overrides.push_back(updateInfoProvider.overrideWith(
            [](ProviderContainer&) { return std::make_shared<UpdateInfoSource>(); }));
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        providers_ = std::make_unique<ContainerUiProviders>(*container_);

        if (!qobject_cast<ui::StelmarStyle*>(QApplication::style())) {
            QApplication::setStyle(new ui::StelmarStyle());
        }
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        ui::ShellPlatform platform;
        platform.preferredLocales = [locales = setup.preferredLocales] { return locales; };
        platform.systemIsDark = [] { return false; };
        app_ = std::make_unique<ui::StelmarApp>(*providers_, platform);
        app_->resize(1280, 900);
        app_->show();

        if (shell_) {
            services_->listenForSessionEnd(setup.vault->loop.app());
            const QPointer<AccountsNotifier> accounts(&container_->notifier(accountsProvider));
            runTask(services_->startShell([accounts]() -> QCoro::Task<void> {
                if (accounts) {
                    co_await accounts->quit();
                }
            }));
        }
    }

    /// Quits as the program does: the interface goes first, then the
    /// providers and everything they built (runtimes disposed, clients
    /// closed).
    ~ProgramRun()
    {
        app_.reset();
        providers_.reset();
        container_.reset();
        services_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    ui::StelmarApp& window() { return *app_; }
    ProviderContainer& container() { return *container_; }
    ContainerUiProviders& providers() { return *providers_; }
    AccountsNotifier& accounts() { return container_->notifier(accountsProvider); }
    /// The shell's window has been closed: the program's quit has ended.
    bool shellClosed() const { return shell_ && shell_->closed; }

    std::string path(const std::string& name) const
    {
        return QDir(QString::fromStdString(setup_.directory)).filePath(QString::fromStdString(name)).toStdString();
    }

    /// The text of a file in the application-support directory ("" when missing).
    std::string fileText(const std::string& name) const
    {
        QFile file(QString::fromStdString(path(name)));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return file.readAll().toStdString();
    }

private:
    Setup setup_;
    FakeProcessRunner runner_;
    std::shared_ptr<ShellStub> shell_;
    std::shared_ptr<PlatformServices> services_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<ContainerUiProviders> providers_;
    std::unique_ptr<ui::StelmarApp> app_;
};

/// Opens the loopback exchange with one account under these keys: the
/// account model on, BTCUSDT listed, and every change of the account pushed
/// on the private stream as the exchange does. False when either socket
/// could not open.
inline bool openOneAccountExchange(FakeBybitServer& server, FakeBybitStream& stream, const std::string& key,
                                   const std::string& secret, const Decimal& equity)
{
    if (!server.listen() || !stream.start()) {
        return false;
    }
    server.addAccount(key, secret);
    stream.addAccount(key, secret);
    server.useAccountModel();
    server.setEquity(equity);
    server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
    server.setChangeListener(stream.changePusher());
    return true;
}

/// A BTCUSDT long of `size` at 100.
inline FakeLeg btcLong(const Decimal& size)
{
    FakeLeg leg;
    leg.symbol = "BTCUSDT";
    leg.side = "Buy";
    leg.size = size;
    return leg;
}

} // namespace stelmar::test
