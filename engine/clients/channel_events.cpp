/*
 * Fans each call arriving on a channel out to listeners, in the order they were added, and answers
 * every call with a null value.
 */
#include "engine/clients/channel_events.h"

#include <QDebug>

#include <vector>

namespace engine {

namespace {

QCoro::Task<QCborValue> answered()
{
    co_return QCborValue(nullptr);
}

} // namespace

ChannelEvents::ChannelEvents(Channel& channel)
{
    // Held weakly so the channel's handler does not keep the registry alive; once this object is
    // gone, calls are still answered but reach no listener.
    std::weak_ptr<Registry> weak = registry_;
    channel.setHandler([weak, name = channel.name()](Call call) {
        if (const std::shared_ptr<Registry> registry = weak.lock()) {
            // A copy: a listener may add or remove listeners.
            std::vector<std::shared_ptr<Listener>> listeners;
            for (const auto& entry : registry->listeners) {
                listeners.push_back(entry.second);
            }
            const QCborMap arguments = call.arguments.toMap();
            for (const auto& listener : listeners) {
                try {
                    (*listener)(call.method, arguments);
                } catch (const std::exception& error) {
                    qWarning().noquote() << name << "listener failed:" << error.what();
                } catch (...) {
                    qWarning().noquote() << name << "listener failed";
                }
            }
        }
        return answered();
    });
}

int ChannelEvents::add(Listener listener)
{
    // Ids start at 1 and are never reused, so removing a stale id cannot drop a newer listener;
    // erasing an unknown id does nothing.
    const int id = registry_->next++;
    registry_->listeners.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void ChannelEvents::remove(int id)
{
    registry_->listeners.erase(id);
}

} // namespace engine
