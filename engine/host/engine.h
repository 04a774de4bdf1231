#pragma once

#include "engine/core/app_entry.h"
#include "engine/host/loopback_messenger.h"
#include "engine/host/registrar.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

class QPluginLoader;

namespace engine {

/// Loads the App library and runs it, and keeps the native service
/// components that answer App's messages.
///
/// The engine belongs to its view (`view()`): it lives exactly as long as the
/// window content it fills, so create it through `EngineViewController`.
/// App's entry runs on the first turn of the event loop, after the host has
/// registered its components. When App cannot be loaded the engine logs one
/// line and ends the event loop with code 1 on that turn.
class Engine final : public QObject, private EngineContext {
    // So the host can find the engine among its window's children.
    Q_OBJECT
public:
    // `appPath` is the App library; by default `<program dir>/../lib/libApp.so`.
    explicit Engine(QString appPath);
    ~Engine() override;

    static QString defaultAppPath();

    Messenger& hostMessenger() { return loopback_.host(); }
    Registrar& registrar() { return registrar_; }

    // Constructs a component `C(Registrar&, args...)` and keeps it; components
    // are destroyed in reverse order of registration.
    template<class C, class... A>
    C& add(A&&... args)
    {
        auto component = std::make_unique<C>(registrar_, std::forward<A>(args)...);
        C& added = *component;
        components_.push_back(std::move(component));
        return added;
    }

    // The container that holds App's root widget; it becomes the main
    // window's central widget.
    QWidget* view() const { return view_; }

private:
    Messenger& messenger() override { return loopback_.app(); }
    void setRootWidget(QWidget* root) override;
    void exit(int code) override;

    void start();

    QString appPath_;
    LoopbackMessenger loopback_;
    QPointer<QWidget> view_;
    Registrar registrar_;
    std::unique_ptr<QPluginLoader> loader_;
    std::vector<std::unique_ptr<Component>> components_;
};

/// Creates the engine and its view the way a window's content controller is
/// created: with no arguments (the App library at its default place).
class EngineViewController {
public:
    EngineViewController();
    explicit EngineViewController(QString appPath);

    Engine& engine() { return *engine_; }
    QWidget* view() { return engine_->view(); }

private:
    Engine* engine_; // owned by its view
};

} // namespace engine
