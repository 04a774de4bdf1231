/*
 * Forwards App's requests to the attached engine context, throwing std::logic_error from every
 * call when no engine was attached.
 */
#include "engine/clients/engine_binding.h"

#include <stdexcept>

namespace engine {

EngineContext& EngineBinding::engine() const
{
    if (!engine_) {
        throw std::logic_error("EngineBinding: App is not attached to an engine");
    }
    return *engine_;
}

void EngineBinding::ensureInitialized() const
{
    engine();
}

Messenger& EngineBinding::messenger() const
{
    return engine().messenger();
}

void EngineBinding::runApp(std::unique_ptr<QWidget> root) const
{
    // The unique_ptr gives up the widget here; setRootWidget receives a raw pointer.
    engine().setRootWidget(root.release());
}

void EngineBinding::exit(int code) const
{
    engine().exit(code);
}

} // namespace engine
