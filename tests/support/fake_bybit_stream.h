#pragma once

#include <QObject>
#include <QPointer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

/// The fields a test sets on an exchange-shaped "position" row; the rest of
/// the row is filled as the exchange fills it.
struct FakePositionRow {
    std::string symbol = "BTCUSDT";
    std::string side = "Buy";  // "Buy", "Sell", or "" for a closed one-way leg
    std::string size = "0";
    std::string entryPrice = "0";
    std::string markPrice = "0";
    std::string leverage = "10";
    int positionIdx = 0;
    std::string category = "linear";
    // The exchange's sequence number of the change; -1 as for a symbol never
    // traded (a row that orders nothing).
    std::int64_t seq = -1;
};

/// The fields a test sets on an exchange-shaped "order" row.
struct FakeOrderRow {
    std::string orderId = "order-1";
    std::string symbol = "BTCUSDT";
    std::string side = "Buy";
    std::string orderType = "Limit";
    std::string price = "0";
    std::string qty = "0";
    std::string orderStatus = "New";
    bool reduceOnly = false;
    int positionIdx = 0;
    std::string category = "linear";
};

/// A full "position" row as the private stream sends it.
nlohmann::json streamPositionRow(const FakePositionRow& fields);
/// A full "order" row as the private stream sends it.
nlohmann::json streamOrderRow(const FakeOrderRow& fields);

/// A loopback stand-in for the exchange's private stream, over real
/// WebSocket sockets.
///
/// It checks the "auth" frame as the exchange does (known key, expiry not yet
/// passed, signature over "GET/realtime" + expires), confirms or refuses
/// subscriptions, answers pings, and pushes exchange-shaped "position" and
/// "order" frames to every connection that subscribed to the topic. It can
/// close connections from its side and can go silent.
class FakeBybitStream : public QObject {
    Q_OBJECT
public:
    explicit FakeBybitStream(QObject* parent = nullptr);
    ~FakeBybitStream() override;

    /// Listens on 127.0.0.1 at a free port.
    bool start();
    /// "ws://127.0.0.1:<port>/v5/private"
    std::string url() const;

    void addAccount(const std::string& apiKey, const std::string& apiSecret);
    /// The fake's clock, for the expiry check: the system clock plus this.
    void setServerOffsetMs(std::int64_t offsetMs) { serverOffsetMs_ = offsetMs; }
    /// Replaces the system clock under the offset (epoch milliseconds).
    void setClock(std::function<std::int64_t()> nowMs) { clock_ = std::move(nowMs); }

    /// Answer every "auth" with this frame instead of checking it (none: check).
    void setAuthReply(std::optional<nlohmann::json> frame) { authReply_ = std::move(frame); }
    /// Answer every "subscribe" with this frame (none: confirm an authenticated one).
    void setSubscribeReply(std::optional<nlohmann::json> frame)
    {
        subscribeReply_ = std::move(frame);
    }
    /// A refusal as the exchange sends it, for setAuthReply or setSubscribeReply.
    static nlohmann::json refusal(const std::string& op, const std::string& retMsg);
    /// A silent fake reads frames but answers nothing and pushes nothing.
    void setSilent(bool silent) { silent_ = silent; }

    /// Pushes a data frame with these rows to every subscribed connection.
    void pushPosition(const nlohmann::json& rows);
    void pushOrder(const nlohmann::json& rows);
    // A listener for the fake exchange's changes that pushes every changed
    // row on this stream, as the exchange does.
    std::function<void(const std::string& topic, const nlohmann::json& row)> changePusher();
    /// Sends this text to every subscribed connection as it stands.
    void pushRaw(const std::string& text);
    void pushBinary(const std::string& bytes);

    /// The account's current positions and orders, for pushState.
    void setPositionState(const nlohmann::json& rows) { positionState_ = rows; }
    void setOrderState(const nlohmann::json& rows) { orderState_ = rows; }
    /// Pushes the stored position and order state to every subscribed connection.
    void pushState();

    /// Closes every connection from the server's side (close code 1001).
    void dropAll() { cutAll(false); }
    /// Cuts every connection without a closing handshake.
    void abortAll() { cutAll(true); }

    int connectionCount() const { return connections_; }
    int openConnections() const;
    int authCount() const { return auths_; }
    int authAcceptedCount() const { return authsAccepted_; }
    int subscribeCount() const { return subscribes_; }
    int pingCount() const { return pings_; }
    /// Close codes of connections the client closed.
    const std::vector<int>& clientCloseCodes() const { return clientCloseCodes_; }
    /// Every text frame received, in order.
    const std::vector<nlohmann::json>& received() const { return received_; }

Q_SIGNALS:
    void frameReceived();
    void subscribed();
    void clientClosed();

private:
    struct Peer {
        QPointer<QWebSocket> socket;
        bool authed = false;
        bool subscribed = false;
        bool closingByServer = false;
    };

    void onNewConnection();
    void onText(QWebSocket* socket, const QString& text);
    void reply(QWebSocket* socket, const nlohmann::json& frame);
    void push(const std::string& topic, const nlohmann::json& rows);
    void toSubscribed(const std::function<void(QWebSocket&)>& send);
    void cutAll(bool abort);
    std::string checkAuth(const nlohmann::json& args) const;
    std::int64_t serverNowMs() const;
    Peer* peerOf(QWebSocket* socket);

    QWebSocketServer server_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::map<std::string, std::string> secrets_;
    std::int64_t serverOffsetMs_ = 0;
    std::function<std::int64_t()> clock_;
    std::optional<nlohmann::json> authReply_;
    std::optional<nlohmann::json> subscribeReply_;
    bool silent_ = false;
    nlohmann::json positionState_ = nlohmann::json::array();
    nlohmann::json orderState_ = nlohmann::json::array();
    int connections_ = 0;
    int auths_ = 0;
    int authsAccepted_ = 0;
    int subscribes_ = 0;
    int pings_ = 0;
    std::int64_t nextId_ = 1;
    std::vector<int> clientCloseCodes_;
    std::vector<nlohmann::json> received_;
};

} // namespace stelmar::test
