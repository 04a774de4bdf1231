/*
 * Joins two in-process messenger endpoints. Each send is queued on the loopback object, looked up
 * in the peer's handler table on a later turn, and answered through a shared PendingReply that
 * posts the answer on yet another turn. The PendingReply is shared by every copy of the handler's
 * reply callback; when the last copy goes unanswered, its destructor posts an error reply. Both
 * queued steps target the loopback QObject, so destroying it discards any that are still waiting.
 */
#include "engine/host/loopback_messenger.h"

#include "engine/core/codec.h"

#include <QPointer>

#include <utility>

namespace engine {

namespace {

// Delivers a reply on a later loop turn, exactly once. When the last copy
// of the handler's reply function goes unanswered, the caller is told.
class PendingReply {
public:
    PendingReply(QPointer<QObject> loop, Reply reply) : loop_(std::move(loop)), reply_(std::move(reply)) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    ~PendingReply()
    {
        if (reply_) {
            deliver(codec::encodeError(QStringLiteral("dropped"),
                                       QStringLiteral("the handler dropped the reply")));
        }
    }

    void deliver(QByteArray bytes)
    {
        // Exchanging the stored reply for null first makes any later deliver do nothing, whether
        // it comes from a second answer or from the destructor after an answer.
        Reply reply = std::exchange(reply_, nullptr);
        if (!reply || !loop_) {
            return;
        }
        QMetaObject::invokeMethod(
            loop_.data(),
            [reply = std::move(reply), bytes = std::move(bytes)]() { reply(bytes); },
            Qt::QueuedConnection);
    }

private:
    QPointer<QObject> loop_;
    Reply reply_;
};

} // namespace

class LoopbackMessenger::Endpoint final : public Messenger {
public:
    explicit Endpoint(LoopbackMessenger& loop) : loop_(loop) {}

    void connectTo(Endpoint& peer) { peer_ = &peer; }

    void send(const QString& channel, QByteArray message, Reply reply) override
    {
        // The peer pointer and a guarded pointer to the loopback are captured now, because the
        // lookup and the handler run only on a later loop turn.
        QPointer<QObject> loop(&loop_);
        Endpoint* peer = peer_;
        QMetaObject::invokeMethod(
            &loop_,
            [loop, peer, channel, message = std::move(message), reply = std::move(reply)]() mutable {
                // Held in a shared_ptr so each copy of the reply callback keeps it alive;
                // releasing the last copy unanswered is what sends the dropped error.
                auto pending = std::make_shared<PendingReply>(loop, std::move(reply));
                const MessageHandler handler = peer->handlers_.value(channel);
                if (!handler) {
                    // No handler on the channel: the caller gets an empty reply, which
                    // `askAppToQuit` reads as nobody being there to answer.
                    pending->deliver(QByteArray());
                    return;
                }
                try {
                    handler(std::move(message), [pending](QByteArray answer) {
                        pending->deliver(std::move(answer));
                    });
                } catch (const std::exception& error) {
                    // A handler that throws is answered with an error envelope carrying the
                    // exception text; any later answer through a callback it copied before
                    // throwing is then ignored.
                    pending->deliver(codec::encodeError(QStringLiteral("error"),
                                                        QString::fromUtf8(error.what())));
                } catch (...) {
                    pending->deliver(
                        codec::encodeError(QStringLiteral("error"), QStringLiteral("unknown error")));
                }
            },
            Qt::QueuedConnection);
    }

    void setMessageHandler(const QString& channel, MessageHandler handler) override
    {
        if (handler) {
            // Passing a null handler removes the channel, so later sends on it get the empty
            // reply.
            handlers_.insert(channel, std::move(handler));
        } else {
            handlers_.remove(channel);
        }
    }

private:
    LoopbackMessenger& loop_;
    Endpoint* peer_ = nullptr;
    QHash<QString, MessageHandler> handlers_;
};

LoopbackMessenger::LoopbackMessenger(QObject* parent)
    : QObject(parent), host_(std::make_unique<Endpoint>(*this)), app_(std::make_unique<Endpoint>(*this))
{
    host_->connectTo(*app_);
    app_->connectTo(*host_);
}

LoopbackMessenger::~LoopbackMessenger() = default;

Messenger& LoopbackMessenger::host()
{
    return *host_;
}

Messenger& LoopbackMessenger::app()
{
    return *app_;
}

} // namespace engine
