#include "register_components.h"

#include "engine/components/package_component.h"
#include "engine/components/screen_component.h"
#include "engine/components/url_component.h"
#include "engine/host/engine.h"

namespace host {

void registerComponents(engine::Engine& engine)
{
    // 1 secure storage: arrives with the vault component.
    engine.add<engine::PackageComponent>();
    engine.add<engine::ScreenComponent>();
    // 4 tray: arrives with the tray component.
    engine.add<engine::UrlComponent>();
    // 6 window management: arrives with the window component.
}

} // namespace host
