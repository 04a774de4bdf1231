#pragma once

#include "engine/core/messenger.h"

#include <QtPlugin>

namespace engine {

/// The entry point of the App library, implemented by its plugin object.
class AppEntry {
public:
    virtual ~AppEntry() = default;

    // Called once, on the first turn of the event loop. Nothing may escape:
    // App logs its own failures and ends the program through `engine.exit`.
    virtual void run(EngineContext& engine) noexcept = 0;
};

} // namespace engine

#define STELMAR_APP_ENTRY_IID "org.stelmar.engine.AppEntry/1"
Q_DECLARE_INTERFACE(engine::AppEntry, STELMAR_APP_ENTRY_IID)
