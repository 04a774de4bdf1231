/*
 * Adds the host's native service components to an engine in a fixed order. `Engine::add` keeps
 * them in that order, so they are destroyed in reverse, the window component first.
 */
#include "register_components.h"

#include "engine/components/package_component.h"
#include "engine/components/screen_component.h"
#include "engine/components/tray_component.h"
#include "engine/components/url_component.h"
#include "engine/components/vault_component.h"
#include "engine/components/window_component.h"
#include "engine/host/engine.h"

namespace host {

void registerComponents(engine::Engine& engine)
{
    engine.add<engine::VaultComponent>();
    engine.add<engine::PackageComponent>();
    engine.add<engine::ScreenComponent>();
    engine.add<engine::TrayComponent>();
    engine.add<engine::UrlComponent>();
    engine.add<engine::WindowComponent>();
}

} // namespace host
