#include "engine/core/channel.h"

#include <QDebug>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace engine {

namespace {

std::string describe(const QString& code, const QString& message, const QCborValue& details)
{
    const QString detailsText =
        details.isUndefined() ? QStringLiteral("null") : details.toDiagnosticNotation();
    return QStringLiteral("ChannelError(%1, %2, %3)")
        .arg(code, message.isNull() ? QStringLiteral("null") : message, detailsText)
        .toStdString();
}

// Where a message's reply and the coroutine awaiting it meet. The reply
// callback may outlive the coroutine (its frame can be destroyed while the
// reply is still queued), so the coroutine unhooks itself through a
// `ReplyHook` that lives in its frame.
struct ReplyState {
    std::optional<QByteArray> reply;
    std::coroutine_handle<> waiting;
};

class ReplyHook {
public:
    explicit ReplyHook(std::shared_ptr<ReplyState> state) : state_(std::move(state)) {}
    ReplyHook(const ReplyHook&) = delete;
    ReplyHook& operator=(const ReplyHook&) = delete;
    ~ReplyHook() { state_->waiting = nullptr; }

private:
    std::shared_ptr<ReplyState> state_;
};

// Sends one message and suspends until its reply arrives.
struct ReplyAwaiter {
    Messenger& messenger;
    QString channel;
    QByteArray message;
    std::shared_ptr<ReplyState> state;

    bool await_ready() const noexcept { return false; }

    bool await_suspend(std::coroutine_handle<> waiting)
    {
        messenger.send(channel, std::move(message), [state = state](QByteArray bytes) {
            if (state->reply) {
                return; // a reply counts once
            }
            state->reply = std::move(bytes);
            if (const auto resumable = std::exchange(state->waiting, nullptr)) {
                resumable.resume();
            }
        });
        if (state->reply) {
            return false; // answered at once: carry on without suspending
        }
        state->waiting = waiting;
        return true;
    }

    QByteArray await_resume() const { return *state->reply; }
};

// The handler is held by value in this frame: a coroutine lambda's captures
// live in the lambda object, which must outlive the call it is answering,
// even when the channel that installed it goes away meanwhile.
QCoro::Task<void> serveCall(Channel::Handler handler, Call call, Reply reply)
{
    QByteArray answer;
    try {
        const QCborValue result = co_await handler(std::move(call));
        answer = codec::encodeSuccess(result);
    } catch (const ChannelError& error) {
        answer = codec::encodeError(error.code, error.message, error.details);
    } catch (const MethodUnknown&) {
        answer = QByteArray();
    } catch (const std::exception& error) {
        answer = codec::encodeError(QStringLiteral("error"), QString::fromUtf8(error.what()));
    } catch (...) {
        answer = codec::encodeError(QStringLiteral("error"), QStringLiteral("unknown error"));
    }
    reply(std::move(answer));
}

} // namespace

ChannelError::ChannelError(QString code_, QString message_, QCborValue details_)
    : code(std::move(code_)), message(std::move(message_)), details(std::move(details_)),
      text_(describe(code, message, details))
{
}

NoHandler::NoHandler(QString channel_, QString method_)
    : channel(std::move(channel_)), method(std::move(method_)),
      text_(QStringLiteral("NoHandler(%1, %2)").arg(channel, method).toStdString())
{
}

Channel::Channel(Messenger& messenger, QString name) : messenger_(messenger), name_(std::move(name))
{
}

Channel::~Channel()
{
    if (handling_) {
        messenger_.setMessageHandler(name_, nullptr);
    }
}

QCoro::Task<QCborValue> Channel::invoke(QString method, QCborValue arguments) const
{
    // Everything used after the await is a local copy: the channel may be
    // gone when the reply arrives.
    const QString channel = name_;
    auto state = std::make_shared<ReplyState>();
    const ReplyHook hook(state);
    // A named awaiter: GCC 12 mishandles non-trivial temporaries inside a
    // co_await expression (they are destroyed twice).
    ReplyAwaiter awaiter{messenger_, channel, codec::encodeCall(Call{method, std::move(arguments)}), state};
    const QByteArray bytes = co_await awaiter;
    if (bytes.isEmpty()) {
        throw NoHandler(channel, method);
    }
    QString error;
    std::optional<ReplyEnvelope> envelope = codec::decodeReply(bytes, &error);
    if (!envelope) {
        throw ChannelError(QString::fromLatin1(codec::kMalformed), error);
    }
    if (!envelope->ok) {
        throw ChannelError(envelope->code, envelope->message, envelope->details);
    }
    co_return envelope->result;
}

void Channel::notify(QString method, QCborValue arguments) const
{
    messenger_.send(name_, codec::encodeCall(Call{std::move(method), std::move(arguments)}),
                    [](QByteArray) {});
}

void Channel::setHandler(Handler handler)
{
    handling_ = static_cast<bool>(handler);
    if (!handler) {
        messenger_.setMessageHandler(name_, nullptr);
        return;
    }
    messenger_.setMessageHandler(name_, [handler = std::move(handler)](QByteArray message,
                                                                       Reply reply) {
        serveMessage(handler, message, std::move(reply));
    });
}

QCoro::Task<void> awaitDone(QCoro::Task<QCborValue> call)
{
    co_await std::move(call);
}

void serveMessage(const Channel::Handler& handler, const QByteArray& message, Reply reply)
{
    QString error;
    std::optional<Call> call = codec::decodeCall(message, &error);
    if (!call) {
        qWarning().noquote() << "Engine: malformed message:" << error;
        reply(codec::encodeError(QString::fromLatin1(codec::kMalformed), error));
        return;
    }
    // Fire and forget: the coroutine keeps its own frame alive until it has
    // replied, and it catches everything itself.
    serveCall(handler, std::move(*call), std::move(reply));
}

} // namespace engine
