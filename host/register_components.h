#pragma once

namespace engine {
class Engine;
}

namespace host {

// Registers the native service components with the engine, in this order:
// secure storage, package information, screen information, tray, URL
// opening, window management.
void registerComponents(engine::Engine& engine);

} // namespace host
