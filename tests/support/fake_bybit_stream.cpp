#include "support/fake_bybit_stream.h"

#include "domain/models/decimal.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QWebSocketProtocol>

#include <algorithm>
#include <chrono>

namespace stelmar::test {

using Json = nlohmann::json;

// positionValue is size times mark price, for example size "0.5" at mark "100" gives the product
// 50. The risk, PnL, time and status fields are fixed values that do not follow the row.
Json streamPositionRow(const FakePositionRow& f)
{
    const Decimal value = Decimal::fromString(f.size) * Decimal::fromString(f.markPrice);
    return {{"positionIdx", f.positionIdx},     {"tradeMode", 0},
            {"riskId", 1},                      {"riskLimitValue", "2000000"},
            {"symbol", f.symbol},               {"side", f.side},
            {"size", f.size},                   {"entryPrice", f.entryPrice},
            {"sessionAvgPrice", ""},            {"leverage", f.leverage},
            {"positionValue", value.toString()}, {"positionBalance", "0"},
            {"markPrice", f.markPrice},         {"positionIM", "0"},
            {"positionMM", "0"},                {"takeProfit", "0"},
            {"stopLoss", "0"},                  {"trailingStop", "0"},
            {"unrealisedPnl", "0"},             {"cumRealisedPnl", "0"},
            {"curRealisedPnl", "0"},            {"createdTime", "1672121182216"},
            {"updatedTime", "1672364174449"},   {"tpslMode", "Full"},
            {"liqPrice", ""},                   {"bustPrice", ""},
            {"category", f.category},           {"positionStatus", "Normal"},
            {"adlRankIndicator", 2},            {"autoAddMargin", 0},
            {"leverageSysUpdatedTime", ""},     {"mmrSysUpdatedTime", ""},
            {"seq", f.seq},                {"isReduceOnly", false}};
}

// Always describes an unfilled order: leavesQty repeats qty and every cumExec field is "0". Market
// orders get "IOC" and all other types "GTC".
Json streamOrderRow(const FakeOrderRow& f)
{
    return {{"category", f.category},   {"symbol", f.symbol},
            {"orderId", f.orderId},     {"orderLinkId", ""},
            {"blockTradeId", ""},       {"side", f.side},
            {"positionIdx", f.positionIdx}, {"orderStatus", f.orderStatus},
            {"cancelType", "UNKNOWN"},  {"rejectReason", "EC_NoError"},
            {"timeInForce", f.orderType == "Market" ? "IOC" : "GTC"},
            {"isLeverage", ""},         {"price", f.price},
            {"qty", f.qty},             {"avgPrice", ""},
            {"leavesQty", f.qty},       {"leavesValue", "0"},
            {"cumExecQty", "0"},        {"cumExecValue", "0"},
            {"cumExecFee", "0"},        {"orderType", f.orderType},
            {"stopOrderType", ""},      {"orderIv", ""},
            {"triggerPrice", ""},       {"takeProfit", ""},
            {"stopLoss", ""},           {"triggerBy", ""},
            {"tpTriggerBy", ""},        {"slTriggerBy", ""},
            {"triggerDirection", 0},    {"placeType", ""},
            {"lastPriceOnCreated", ""}, {"closeOnTrigger", false},
            {"reduceOnly", f.reduceOnly}, {"smpGroup", 0},
            {"smpType", "None"},        {"smpOrderId", ""},
            {"createdTime", "1672364262444"}, {"updatedTime", "1672364262457"},
            {"feeCurrency", ""}};
}

FakeBybitStream::FakeBybitStream(QObject* parent)
    : QObject(parent), server_(QStringLiteral("fake-bybit-stream"), QWebSocketServer::NonSecureMode)
{
    connect(&server_, &QWebSocketServer::newConnection, this, &FakeBybitStream::onNewConnection);
}

FakeBybitStream::~FakeBybitStream()
{
    // Disconnecting this object first keeps the disconnected handler from running during teardown,
    // so no close code is recorded and clientClosed is not emitted.
    for (const auto& peer : peers_) {
        if (peer->socket) {
            peer->socket->disconnect(this);
            peer->socket->abort();
            delete peer->socket;
        }
    }
    server_.close();
}

bool FakeBybitStream::start()
{
    // Port 0 lets the system pick a free port; url() reads it back from the server.
    return server_.listen(QHostAddress::LocalHost, 0);
}

std::string FakeBybitStream::url() const
{
    return "ws://127.0.0.1:" + std::to_string(server_.serverPort()) + "/v5/private";
}

void FakeBybitStream::addAccount(const std::string& apiKey, const std::string& apiSecret)
{
    secrets_[apiKey] = apiSecret;
}

std::int64_t FakeBybitStream::serverNowMs() const
{
    using namespace std::chrono;
    // setClock replaces the system clock, and the offset is added in both cases.
    if (clock_) {
        return clock_() + serverOffsetMs_;
    }
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count()
           + serverOffsetMs_;
}

int FakeBybitStream::openConnections() const
{
    // Counts only peers whose socket is still set and connected; peers stay in the list after they
    // close.
    return static_cast<int>(std::count_if(peers_.begin(), peers_.end(), [](const auto& peer) {
        return peer->socket && peer->socket->state() == QAbstractSocket::ConnectedState;
    }));
}

FakeBybitStream::Peer* FakeBybitStream::peerOf(QWebSocket* socket)
{
    for (const auto& peer : peers_) {
        if (peer->socket == socket) {
            return peer.get();
        }
    }
    return nullptr;
}

void FakeBybitStream::onNewConnection()
{
    // Drains every pending connection, since one signal can stand for several. connections_ counts
    // every accepted socket and also feeds the conn_id in answers.
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        ++connections_;
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        socket->setParent(this);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onText(socket, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            Peer* peer = peerOf(socket);
            // A close the server started through cutAll is not recorded as the client's own close.
            if (peer && !peer->closingByServer) {
                clientCloseCodes_.push_back(static_cast<int>(socket->closeCode()));
                emit clientClosed();
            }
            // The peer keeps its entry; only the socket is deleted later.
            socket->deleteLater();
        });
        peers_.push_back(std::move(peer));
    }
}

std::string FakeBybitStream::checkAuth(const Json& args) const
{
    // Args must be exactly [key, integer expiry, signature]. An empty result means accepted, any
    // other string is the refusal text.
    if (!args.is_array() || args.size() != 3 || !args[0].is_string()
        || !args[1].is_number_integer() || !args[2].is_string()) {
        return "Params Error";
    }
    const auto secret = secrets_.find(args[0].get<std::string>());
    if (secret == secrets_.end()) {
        return "Invalid apikey";
    }
    const std::int64_t expires = args[1].get<std::int64_t>();
    // The expiry must be strictly later than the fake's now, so an expiry equal to now is refused.
    if (expires <= serverNowMs()) {
        return "Request expired";
    }
    // The expected signature is the lower-case hex HMAC-SHA256 of "GET/realtime" plus the decimal
    // expiry, keyed with the account's secret.
    const QByteArray expected =
        QMessageAuthenticationCode::hash(QByteArray("GET/realtime") + QByteArray::number(expires),
                                         QByteArray::fromStdString(secret->second),
                                         QCryptographicHash::Sha256)
            .toHex();
    if (expected.toStdString() != args[2].get<std::string>()) {
        return "Invalid sign";
    }
    return {};
}

void FakeBybitStream::onText(QWebSocket* socket, const QString& text)
{
    Peer* peer = peerOf(socket);
    if (!peer) {
        return;
    }
    // Parsing without exceptions yields a discarded value for bad text. That value is still
    // recorded and counted before being ignored as a non-object.
    const Json frame = Json::parse(text.toStdString(), nullptr, false);
    received_.push_back(frame);
    emit frameReceived();
    // Silent mode records frames but sends no answer.
    if (!frame.is_object() || silent_) {
        return;
    }
    const std::string op = frame.value("op", "");
    // Built from the total connection count when the frame arrives, not from this peer's own
    // position.
    const std::string connId = "fake-conn-" + std::to_string(connections_);
    if (op == "auth") {
        ++auths_;
        // A scripted auth reply skips every check, and the peer counts as authenticated only when
        // that reply has "success" true.
        if (authReply_) {
            peer->authed = authReply_->value("success", false);
            authsAccepted_ += peer->authed ? 1 : 0;
            reply(socket, *authReply_);
            return;
        }
        const std::string refusal = checkAuth(frame.value("args", Json()));
        peer->authed = refusal.empty();
        authsAccepted_ += peer->authed ? 1 : 0;
        reply(socket, {{"success", peer->authed}, {"ret_msg", refusal}, {"op", "auth"},
                       {"conn_id", connId}});
    } else if (op == "subscribe") {
        ++subscribes_;
        // A scripted subscribe reply wins even for an unauthenticated peer.
        Json answer = subscribeReply_ ? *subscribeReply_
                      : peer->authed  ? Json{{"success", true}, {"ret_msg", ""}, {"op", "subscribe"},
                                            {"conn_id", connId}, {"req_id", ""}}
                                      : refusal("subscribe", "Request not authorized");
        // A reply without "success" counts as a subscription.
        peer->subscribed = answer.value("success", true);
        reply(socket, answer);
        if (peer->subscribed) {
            emit subscribed();
        }
    } else if (op == "ping") {
        // Ops other than auth, subscribe and ping are recorded but get no answer.
        ++pings_;
        reply(socket, {{"req_id", ""}, {"op", "pong"},
                       {"args", {std::to_string(serverNowMs())}}, {"conn_id", connId}});
    }
}

Json FakeBybitStream::refusal(const std::string& op, const std::string& retMsg)
{
    return {{"success", false}, {"ret_msg", retMsg}, {"op", op}, {"conn_id", "fake-conn"}};
}

void FakeBybitStream::reply(QWebSocket* socket, const Json& frame)
{
    socket->sendTextMessage(QString::fromStdString(frame.dump()));
}

void FakeBybitStream::push(const std::string& topic, const Json& rows)
{
    // The id counter moves on with every push, including pushes that reach no subscribed peer.
    const Json frame = {{"id", std::to_string(nextId_++) + "-fake"},
                        {"topic", topic},
                        {"creationTime", serverNowMs()},
                        {"data", rows}};
    pushRaw(frame.dump());
}

void FakeBybitStream::pushPosition(const Json& rows)
{
    push("position", rows);
}

void FakeBybitStream::pushOrder(const Json& rows)
{
    push("order", rows);
}

void FakeBybitStream::pushState()
{
    // Sends the stored position and order state as two frames, position first.
    pushPosition(positionState_);
    pushOrder(orderState_);
}

void FakeBybitStream::toSubscribed(const std::function<void(QWebSocket&)>& send)
{
    // Silent mode suppresses pushes as well as answers.
    if (silent_) {
        return;
    }
    for (const auto& peer : peers_) {
        if (peer->socket && peer->subscribed) {
            send(*peer->socket);
        }
    }
}

void FakeBybitStream::pushRaw(const std::string& text)
{
    toSubscribed([&](QWebSocket& socket) { socket.sendTextMessage(QString::fromStdString(text)); });
}

void FakeBybitStream::pushBinary(const std::string& bytes)
{
    toSubscribed(
        [&](QWebSocket& socket) { socket.sendBinaryMessage(QByteArray::fromStdString(bytes)); });
}

void FakeBybitStream::cutAll(bool abort)
{
    // closingByServer is set before closing so the disconnected handler does not record these
    // closes as the client's. Abort drops the connection without a close frame; otherwise the
    // close carries "going away" (1001).
    for (const auto& peer : peers_) {
        if (peer->socket) {
            peer->closingByServer = true;
            if (abort) {
                peer->socket->abort();
            } else {
                peer->socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            }
        }
    }
}

std::function<void(const std::string& topic, const nlohmann::json& row)> FakeBybitStream::changePusher()
{
    // Captures this, so the returned function must not be called after the stream is destroyed.
    // Any topic other than "position" is pushed as "order", and the single row is wrapped in a
    // one-element array as the exchange sends it.
    return [this](const std::string& topic, const nlohmann::json& row) {
        if (topic == "position") {
            pushPosition(nlohmann::json::array({row}));
        } else {
            pushOrder(nlohmann::json::array({row}));
        }
    };
}

} // namespace stelmar::test
