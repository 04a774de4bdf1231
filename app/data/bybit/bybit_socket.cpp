/*
 * Wraps a QWebSocket client in the BybitSocket interface, using a three-phase state: opening,
 * open, closed. The Qt connected, disconnected and error signals move the phase forward and emit
 * the internal phaseChanged signal. ready waits on phaseChanged, and close waits on it too. Once
 * the connection is open, errors come out as streamError, and a disconnect comes out as
 * streamEnded. Incoming frames are forwarded as they arrive, with text turned into UTF-8 bytes.
 * Instances come only from connect, which wraps them in a shared_ptr that deletes them later
 * instead of at once.
 */
#include "data/bybit/bybit_socket.h"

#include <QCoroSignal>
#include <QUrl>
#include <QWebSocketProtocol>

#include <chrono>
#include <stdexcept>

namespace stelmar {

WebSocketChannelSocket::WebSocketChannelSocket()
{
    // A message above the bound ends the connection before it can be buffered.
    socket_.setMaxAllowedIncomingMessageSize(kMaxIncomingMessageBytes);
    QObject::connect(&socket_, &QWebSocket::connected, this, &WebSocketChannelSocket::onConnected);
    QObject::connect(&socket_, &QWebSocket::disconnected, this,
                     &WebSocketChannelSocket::onDisconnected);
    QObject::connect(&socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &WebSocketChannelSocket::onError);
    QObject::connect(&socket_, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { emit frameReceived(text.toUtf8(), true); });
    QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, this,
                     [this](const QByteArray& data) { emit frameReceived(data, false); });
}

std::shared_ptr<WebSocketChannelSocket> WebSocketChannelSocket::connect(const std::string& url)
{
    // Released from inside its own signals at times, so it goes on the next
    // turn of the loop.
    std::shared_ptr<WebSocketChannelSocket> socket(new WebSocketChannelSocket(),
                                                   [](WebSocketChannelSocket* s) { s->deleteLater(); });
    // The opening starts before the caller gets the socket, so the caller must subscribe to
    // phaseChanged or call ready soon after.
    socket->socket_.open(QUrl(QString::fromStdString(url)));
    return socket;
}

void WebSocketChannelSocket::onConnected()
{
    // A late connected after the phase has already closed, for example after close during opening,
    // is ignored.
    if (phase_ == Phase::opening) {
        phase_ = Phase::open;
        emit phaseChanged();
    }
}

void WebSocketChannelSocket::onDisconnected()
{
    const Phase before = phase_;
    phase_ = Phase::closed;
    // A disconnect during opening only fails the opening; streamEnded is kept for a connection
    // that was actually open.
    if (before == Phase::opening) {
        if (failure_.isEmpty()) {
            // An error text recorded by onError or close is kept, because it describes the cause
            // better.
            failure_ = socket_.errorString();
        }
        emit phaseChanged();
        return;
    }
    // This branch also runs after our own close, so listeners that must not see our close as the
    // peer's have to disconnect first.
    if (before == Phase::open) {
        emit phaseChanged();
        emit streamEnded();
    }
}

void WebSocketChannelSocket::onError(QAbstractSocket::SocketError)
{
    const QString text = socket_.errorString();
    if (phase_ == Phase::opening) {
        // The opening fails; `disconnected` usually follows, but not always.
        failure_ = text;
        // Setting the phase to closed now means a later disconnected finds it already closed and
        // emits nothing a second time.
        phase_ = Phase::closed;
        emit phaseChanged();
        return;
    }
    // While open, an error is only reported; the end of the stream comes through onDisconnected.
    if (phase_ == Phase::open) {
        emit streamError(text);
    }
}

QCoro::Task<void> WebSocketChannelSocket::ready()
{
    // The caller keeps the socket alive while it waits.
    if (phase_ == Phase::opening) {
        // A single wait is enough, because every phaseChanged from opening leaves the phase open
        // or closed.
        co_await qCoro(this, &WebSocketChannelSocket::phaseChanged);
    }
    if (phase_ != Phase::open) {
        throw std::runtime_error(failure_.isEmpty() ? std::string("connection failed")
                                                    : failure_.toStdString());
    }
}

void WebSocketChannelSocket::send(const std::string& text)
{
    if (phase_ != Phase::open) {
        throw std::runtime_error("connection is not open");
    }
    const QByteArray bytes = QByteArray::fromStdString(text);
    // sendTextMessage reports the bytes it sent, so the check compares against the UTF-8 byte
    // count, not the character count.
    const qint64 written = socket_.sendTextMessage(QString::fromUtf8(bytes));
    if (written < bytes.size()) {
        throw std::runtime_error("send failed: " + socket_.errorString().toStdString());
    }
}

QCoro::Task<void> WebSocketChannelSocket::close()
{
    if (phase_ == Phase::closed) {
        co_return;
    }
    // An opening cannot be shut down with a handshake, so it is aborted, and waiters in ready fail
    // with this text.
    if (phase_ == Phase::opening) {
        phase_ = Phase::closed;
        failure_ = QStringLiteral("closed while opening");
        socket_.abort();
        emit phaseChanged();
        co_return;
    }
    // From open, the normal close usually ends in onDisconnected, which sets the phase to closed
    // and emits phaseChanged.
    socket_.close(QWebSocketProtocol::CloseCodeNormal);
    if (phase_ != Phase::closed) {
        // A peer that never answers the closing handshake does not hold us.
        const auto closed = co_await qCoro(this, &WebSocketChannelSocket::phaseChanged,
                                           std::chrono::milliseconds(kCloseWaitMs));
        // The wait returns without a value on timeout; abort then forces the disconnect.
        if (!closed && phase_ != Phase::closed) {
            socket_.abort();
        }
    }
}

// Matches BybitSocketFactory, so the stream client uses it when no factory is given.
std::shared_ptr<BybitSocket> defaultBybitSocketFactory(const std::string& url)
{
    return WebSocketChannelSocket::connect(url);
}

} // namespace stelmar
