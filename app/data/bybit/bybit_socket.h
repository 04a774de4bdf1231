#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QWebSocket>

#include <functional>
#include <memory>
#include <string>

namespace stelmar {

/// One open WebSocket connection to the exchange's stream, behind a seam so
/// the stream client can be driven without a network.
///
/// Incoming frames arrive through `frameReceived`; `streamError` reports a
/// failure without ending the stream; `streamEnded` is emitted once when the
/// connection has closed, whoever closed it.
class BybitSocket : public QObject {
    Q_OBJECT
public:
    ~BybitSocket() override = default;

    /// Completes when the connection is open; throws std::runtime_error with
    /// the failure's text when it cannot be opened.
    virtual QCoro::Task<void> ready() = 0;
    /// Sends one text frame; throws std::runtime_error when it cannot.
    virtual void send(const std::string& text) = 0;
    /// Closes the connection with close code 1000; completes once it is closed.
    virtual QCoro::Task<void> close() = 0;

Q_SIGNALS:
    /// One whole message; `isText` is false for a binary message.
    void frameReceived(const QByteArray& data, bool isText);
    void streamError(const QString& text);
    void streamEnded();
};

/// Opens a connection to a stream address. The socket is owned by the
/// caller; it may be released while a signal of it is being delivered.
using BybitSocketFactory = std::function<std::shared_ptr<BybitSocket>(const std::string& url)>;

/// `BybitSocket` over a QWebSocket client connection.
class WebSocketChannelSocket : public BybitSocket {
    Q_OBJECT
public:
    /// Hard bound of one incoming message: a larger one ends the connection.
    /// The stream client drops messages far below this bound.
    static constexpr qint64 kMaxIncomingMessageBytes = 16 * 1024 * 1024;
    /// How long `close` waits for the peer's side of the closing handshake.
    static constexpr int kCloseWaitMs = 2000;

    /// Starts the connection at once; the opening handshake completes `ready`.
    static std::shared_ptr<WebSocketChannelSocket> connect(const std::string& url);

    QCoro::Task<void> ready() override;
    void send(const std::string& text) override;
    QCoro::Task<void> close() override;

Q_SIGNALS:
    // Internal: the opening has succeeded or failed, or the connection closed.
    void phaseChanged();

private:
    enum class Phase { opening, open, closed };

    WebSocketChannelSocket();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);

    QWebSocket socket_;
    Phase phase_ = Phase::opening;
    QString failure_;
};

/// The stream client's default socket factory.
std::shared_ptr<BybitSocket> defaultBybitSocketFactory(const std::string& url);

} // namespace stelmar
