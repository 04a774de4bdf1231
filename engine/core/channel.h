#pragma once

#include "engine/core/codec.h"
#include "engine/core/messenger.h"

#include <QCoroTask>

#include <exception>
#include <functional>
#include <string>

namespace engine {

/// The error reply of the other side, thrown by `Channel::invoke`.
struct ChannelError : std::exception {
    ChannelError(QString code, QString message = {}, QCborValue details = {});

    // "ChannelError(<code>, <message>, <details>)": code and message are
    // always in the text, so callers can match on either.
    const char* what() const noexcept override { return text_.c_str(); }

    QString code;
    QString message;
    QCborValue details;

private:
    std::string text_;
};

/// The other side has no handler for the channel or the method.
struct NoHandler : std::exception {
    NoHandler(QString channel, QString method);
    const char* what() const noexcept override { return text_.c_str(); }

    QString channel;
    QString method;

private:
    std::string text_;
};

/// Thrown by a handler for a method it does not know: answered as "no handler".
struct MethodUnknown {};

/// A named channel over a messenger: method calls with results, and events.
///
/// Both the calling and the answering side use it. A channel name has one
/// handler per messenger: a handler installed with `setHandler` replaces any
/// earlier one and is removed again when its channel is destroyed.
class Channel {
public:
    using Handler = std::function<QCoro::Task<QCborValue>(Call)>;

    Channel(Messenger& messenger, QString name);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const QString& name() const { return name_; }

    // Calls a method on the other side and answers its result. Throws
    // ChannelError for an error reply (code "malformed" when the reply could
    // not be decoded) and NoHandler when nobody answers the method.
    QCoro::Task<QCborValue> invoke(QString method, QCborValue arguments = {}) const;

    // Sends an event; its reply is discarded.
    void notify(QString method, QCborValue arguments = {}) const;

    // Answers the calls (or events) arriving on this channel. A ChannelError
    // thrown by the handler becomes an error reply with its code,
    // MethodUnknown an empty reply, any other error the code "error".
    // A null handler removes it.
    void setHandler(Handler handler);

private:
    Messenger& messenger_;
    QString name_;
    bool handling_ = false;
};

// Waits for a call's reply and drops its result; an error reply is passed on.
QCoro::Task<void> awaitDone(QCoro::Task<QCborValue> call);

// Decodes a call and answers it through `handler`, encoding whatever it
// returns or throws. Shared by every channel; never throws.
void serveMessage(const Channel::Handler& handler, const QByteArray& message, Reply reply);

} // namespace engine
