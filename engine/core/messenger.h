#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QWidget;

namespace engine {

// Answers one message. Called exactly once; an empty array means that the
// receiving side has no handler for the channel or the method.
using Reply = std::function<void(QByteArray)>;
// Receives the messages of one channel.
using MessageHandler = std::function<void(QByteArray message, Reply reply)>;

/// One endpoint of an in-process message pipe between the host and App.
///
/// Replies are never delivered inside `send`: they arrive on a later turn of
/// the event loop, in the order the messages were sent on that channel.
class Messenger {
public:
    virtual ~Messenger() = default;

    virtual void send(const QString& channel, QByteArray message, Reply reply) = 0;
    // Installs the handler of a channel; a null handler removes it.
    virtual void setMessageHandler(const QString& channel, MessageHandler handler) = 0;
};

/// What App receives from the engine when it is started.
class EngineContext {
public:
    virtual ~EngineContext() = default;

    // App's endpoint of the message pipe.
    virtual Messenger& messenger() = 0;
    // Takes ownership of App's root widget and shows it in the main window.
    virtual void setRootWidget(QWidget* root) = 0;
    // Ends the event loop; the program ends with `code`.
    virtual void exit(int code) = 0;
};

} // namespace engine
