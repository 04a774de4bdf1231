#pragma once

#include "engine/core/messenger.h"

#include <QWidget>

#include <memory>

namespace engine {

/// App's hold on the engine that runs it. Only App's entry touches the
/// binding; the rest of App takes the messenger through its constructors.
class EngineBinding {
public:
    // Binds App to the engine that started it.
    void attach(EngineContext& engine) { engine_ = &engine; }

    // The first step of App's start-up; fails when App was started without
    // an engine.
    void ensureInitialized() const;

    Messenger& messenger() const;

    // Hands App's root widget to the engine's view.
    void runApp(std::unique_ptr<QWidget> root) const;

    // Ends the program with `code`.
    void exit(int code) const;

private:
    EngineContext& engine() const;

    EngineContext* engine_ = nullptr;
};

} // namespace engine
