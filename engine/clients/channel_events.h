#pragma once

#include "engine/core/channel.h"

#include <QCborMap>
#include <QString>

#include <functional>
#include <map>
#include <memory>

namespace engine {

/// The events a component sends on its channel, fanned out to listeners
/// that can be added and removed at any time, also while an event is being
/// delivered. A listener's error is logged and goes no further.
class ChannelEvents {
public:
    using Listener = std::function<void(const QString& event, const QCborMap& arguments)>;

    // Installs the event handler of `channel` for as long as this object lives.
    explicit ChannelEvents(Channel& channel);

    int add(Listener listener);
    void remove(int id);

private:
    struct Registry {
        std::map<int, std::shared_ptr<Listener>> listeners;
        int next = 1;
    };
    std::shared_ptr<Registry> registry_ = std::make_shared<Registry>();
};

} // namespace engine
