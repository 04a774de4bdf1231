// The App library's entry: the plugin object the engine loads and runs.

#include "engine/clients/engine_binding.h"
#include "engine/core/app_entry.h"

#include <QDebug>
#include <QLabel>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <memory>

namespace stelmar {

namespace {

// Stands in for the application shell until it is part of the build.
std::unique_ptr<QWidget> makeRootWidget()
{
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(root.get());
    auto* title = new QLabel(QStringLiteral("Stelmar"), root.get());
    title->setObjectName(QStringLiteral("appTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 28px;"));
    layout->addWidget(title);
    return root;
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
            binding_.runApp(makeRootWidget());
        } catch (const std::exception& error) {
            qCritical().noquote() << "App: start failed:" << error.what();
            context.exit(1);
        } catch (...) {
            qCritical().noquote() << "App: start failed";
            context.exit(1);
        }
    }

private:
    engine::EngineBinding binding_;
};

} // namespace stelmar

#include "app_entry.moc"
