#pragma once

#include "engine/core/messenger.h"

#include <QHash>
#include <QObject>

#include <memory>

namespace engine {

/// Two messenger endpoints joined in one process: what one side sends, the
/// other side's handler receives.
///
/// Every delivery is a queued call on the event loop, so a handler never runs
/// inside `send` and a reply never runs inside the handler that gives it;
/// messages and replies keep their order per channel. A handler that drops
/// its reply without answering produces the error reply "dropped", so a caller
/// never waits forever. Deliveries still queued when the loopback is
/// destroyed are discarded.
class LoopbackMessenger final : public QObject {
public:
    explicit LoopbackMessenger(QObject* parent = nullptr);
    ~LoopbackMessenger() override;

    Messenger& host();
    Messenger& app();

private:
    class Endpoint;

    std::unique_ptr<Endpoint> host_;
    std::unique_ptr<Endpoint> app_;
};

} // namespace engine
