// The App library's entry: the plugin object the engine loads and runs. This
// is the one place App starts: it brings up the host services, binds them
// into the root provider container and hands the interface to the engine.

#include "app_state/accounts_notifier.h"
#include "composition/composition_root.h"
#include "engine/clients/engine_binding.h"
#include "engine/core/app_entry.h"
#include "platform/diagnostics.h"
#include "platform/platform_services.h"
#include "runtime/providers.h"
#include "ui/app/stelmar_app.h"

#include <QCoroTask>
#include <QDebug>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace stelmar {

namespace {

// What the quit action asks of the accounts, set once they exist.
using AccountsQuit = std::function<QCoro::Task<void>()>;

QCoro::Task<void> quitAccounts(QPointer<AccountsNotifier> accounts)
{
    if (accounts) {
        co_await accounts->quit();
    }
}

// App's root widget: hosts the interface and owns everything the program
// built, so it all goes with the window, while the engine's pipe still exists.
class AppRoot final : public QWidget {
public:
    AppRoot(std::shared_ptr<PlatformServices> services, engine::Messenger& messenger,
            const std::shared_ptr<AccountsQuit>& accountsQuit)
        : services_(std::move(services)),
          container_(std::make_unique<ProviderContainer>(rootOverrides(services_, messenger))),
          uiProviders_(std::make_unique<ContainerUiProviders>(*container_))
    {
        // The quit action journals what the accounts have in flight before
        // the process goes.
        const QPointer<AccountsNotifier> accounts(&container_->notifier(accountsProvider));
        *accountsQuit = [accounts]() { return quitAccounts(accounts); };
        setObjectName(QStringLiteral("appRoot"));
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        interface_ = ui::createStelmarApp(*uiProviders_, this);
        layout->addWidget(interface_);
    }

    ~AppRoot() override
    {
        // The interface reads the providers; it goes before them.
        delete interface_.data();
    }

private:
    std::shared_ptr<PlatformServices> services_;
    std::unique_ptr<ProviderContainer> container_;
    std::unique_ptr<ContainerUiProviders> uiProviders_;
    QPointer<QWidget> interface_;
};

// The quit action: the window's geometry is kept for the next start, and
// every account journals what it has in flight.
QCoro::Task<void> quitApp(std::weak_ptr<AppWindow> weakWindow, std::shared_ptr<AccountsQuit> accountsQuit)
{
    if (const std::shared_ptr<AppWindow> window = weakWindow.lock()) {
        co_await window->saveGeometry();
    }
    if (*accountsQuit) {
        co_await (*accountsQuit)();
    }
}

} // namespace

class AppPlugin final : public QObject, public engine::AppEntry {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID STELMAR_APP_ENTRY_IID)
    Q_INTERFACES(engine::AppEntry)

public:
    void run(engine::EngineContext& context) noexcept override
    {
        try {
            binding_.attach(context);
            binding_.ensureInitialized();
        } catch (...) {
            qCritical().noquote() << "App: start failed:" << errorText(std::current_exception());
            context.exit(1);
            return;
        }
        start();
    }

private:
    // The plugin object lives until the library is unloaded at process end,
    // so it outlives this task. What the task builds is owned by the root
    // widget, never by the plugin: it must not outlive the engine.
    QCoro::Task<void> start()
    {
        try {
            engine::Messenger& messenger = binding_.messenger();
            std::shared_ptr<PlatformServices> services;
            try {
                services = co_await PlatformServices::bootstrap(messenger);
            } catch (...) {
                qCritical().noquote() << "App: no application-support directory, cannot start:"
                                      << errorText(std::current_exception());
                binding_.exit(1);
                co_return;
            }
            if (!services) {
                // The running instance has been asked to come forward.
                binding_.exit(0);
                co_return;
            }
            // The window keeps this action; it must not keep the window.
            const std::weak_ptr<AppWindow> window = services->window;
            const auto accountsQuit = std::make_shared<AccountsQuit>();
            PlatformServices::QuitAction onQuit = [window, accountsQuit]() {
                return quitApp(window, accountsQuit);
            };
            co_await services->startShell(onQuit);

            auto root = std::make_unique<AppRoot>(std::move(services), messenger, accountsQuit);
            binding_.runApp(std::move(root));
        } catch (...) {
            qCritical().noquote() << "App: start failed:" << errorText(std::current_exception());
            binding_.exit(1);
        }
    }

    engine::EngineBinding binding_;
};

} // namespace stelmar

#include "app_entry.moc"
