/*
 * Serves an imitation of the exchange's v5 HTTP API on a local TCP port so tests can script its
 * answers. onReadyRead buffers bytes per socket, takeRequest cuts complete HTTP/1.1 requests out
 * of that buffer, countRate applies a one-second budget per API key and path, and answer picks a
 * reply by a fixed precedence. The precedence is: queued scripted replies, signature refusals,
 * in-transit drops, handlers, selective, stepped and permanent failures, and then an in-memory
 * model of legs, orders, closed PnL and instruments. The model's order actions change that state,
 * push rows to the change listener and report each attempt to the action listener. Each parsed
 * request is recorded before its reply is sent, held, dropped or left hanging.
 */
#include "support/fake_bybit_server.h"

#include "support/fake_bybit_stream.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QTimer>
#include <QMessageAuthenticationCode>
#include <QUrlQuery>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

namespace stelmar::test {
namespace {

// Gives send() a reason phrase for the status line; any code not listed gets the generic "Status".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Lowercases byte by byte; the cast to unsigned char keeps std::tolower defined for bytes above
// 127.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// These are the statuses in which amend and cancel still accept an order, and the ones the
// realtime list returns when no id is given.
bool isActive(const std::string& status)
{
    return status == "New" || status == "PartiallyFilled" || status == "Untriggered"
        || status == "Triggered";
}

// Decodes a raw query string into a map; a repeated key keeps its last value, because each
// assignment overwrites the one before.
std::map<std::string, std::string> queryOf(const std::string& raw)
{
    std::map<std::string, std::string> result;
    const QUrlQuery query(QString::fromStdString(raw));
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        result[key.toStdString()] = value.toStdString();
    }
    return result;
}

// Reads a body field as text: strings as they are, numbers or other JSON as their dump (5 becomes
// "5"), and a missing key as "".
std::string textOf(const nlohmann::json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// One page after the cursor (an offset in decimal) of `items`, each
// rendered by `row`, with the cursor of the next page or "" at the end.
template<typename T, typename Render>
nlohmann::json page(const std::vector<T>& items, const std::map<std::string, std::string>& query,
                    int defaultLimit, Render row)
{
    std::size_t offset = 0;
    std::size_t limit = static_cast<std::size_t>(defaultLimit);
    if (const auto it = query.find("cursor"); it != query.end() && !it->second.empty()) {
        offset = std::stoul(it->second);
    }
    if (const auto it = query.find("limit"); it != query.end() && !it->second.empty()) {
        limit = std::stoul(it->second);
    }
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = offset; i < items.size() && i < offset + limit; ++i) {
        list.push_back(row(items[i]));
    }
    // Example with 45 items and no limit (default 20): cursor "20" gives items 20 to 39 and next
    // cursor "40"; cursor "40" gives items 40 to 44 and "", since 60 is not below 45.
    const std::size_t next = offset + limit;
    return {{"list", list}, {"nextPageCursor", next < items.size() ? std::to_string(next) : ""}};
}

// This is the reply for amend or cancel on an order that is unknown or no longer active; `what`
// names the action in the message.
FakeHttpReply orderGone(const std::string& what)
{
    return FakeHttpReply::retCode(110001, "order not exists or too late to " + what);
}

} // namespace

// Builds the row through the stream's row builder, so REST and stream rows share their fields. A
// zero size sends an empty side, and a seq not yet stamped (0 or less) is sent as -1.
nlohmann::json legRow(const FakeLeg& leg)
{
    FakePositionRow fields;
    fields.symbol = leg.symbol;
    fields.side = leg.size.isZero() ? "" : leg.side;
    fields.size = leg.size.toString();
    fields.entryPrice = leg.avgPrice.toString();
    fields.markPrice = leg.markPrice.toString();
    fields.leverage = leg.leverage.toString();
    fields.positionIdx = static_cast<int>(leg.positionIdx);
    fields.seq = leg.seq > 0 ? leg.seq : -1;
    nlohmann::json row = streamPositionRow(fields);
    row["avgPrice"] = fields.entryPrice;  // the REST list's name for it
    return row;
}

// A market order shows price "0". leavesQty is qty minus cumExecQty, so 5 ordered with 2 filled
// gives "3".
nlohmann::json orderRow(const FakeOrder& order)
{
    FakeOrderRow fields;
    fields.orderId = order.orderId;
    fields.symbol = order.symbol;
    fields.side = order.side;
    fields.orderType = order.orderType;
    fields.price = order.orderType == "Market" ? "0" : order.price.toString();
    fields.qty = order.qty.toString();
    fields.orderStatus = order.orderStatus;
    fields.reduceOnly = order.reduceOnly;
    fields.positionIdx = static_cast<int>(order.positionIdx);
    nlohmann::json row = streamOrderRow(fields);
    row["orderLinkId"] = order.orderLinkId;
    row["cumExecQty"] = order.cumExecQty.toString();
    row["leavesQty"] = (order.qty - order.cumExecQty).toString();
    row["createdTime"] = std::to_string(order.createdTimeMs);
    return row;
}

// takeRequest stores header names lowercased, so the caller must pass the name lowercased too; a
// missing header gives "".
std::string FakeHttpRequest::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

// rfind from position 0 is a prefix test, so this is true if any header name starts with
// "x-bapi-".
bool FakeHttpRequest::hasBapiHeaders() const
{
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto& entry) { return entry.first.rfind("x-bapi-", 0) == 0; });
}

FakeHttpReply FakeHttpReply::json(const nlohmann::json& body, int status)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

// The "time" field uses wall-clock time, not serverNowMs(), so an offset or injected clock does
// not show in it.
FakeHttpReply FakeHttpReply::ok(const nlohmann::json& result)
{
    return json({{"retCode", 0}, {"retMsg", "OK"}, {"result", result}, {"retExtInfo", nlohmann::json::object()},
                 {"time", QDateTime::currentMSecsSinceEpoch()}});
}

// The HTTP status stays at json()'s default; the failure is carried only in retCode and retMsg,
// with an empty result object.
FakeHttpReply FakeHttpReply::retCode(std::int64_t code, const std::string& message)
{
    return json({{"retCode", code}, {"retMsg", message}, {"result", nlohmann::json::object()},
                 {"retExtInfo", nlohmann::json::object()},
                 {"time", QDateTime::currentMSecsSinceEpoch()}});
}

// Sends the body verbatim with the given status, for answers that must not be the JSON envelope.
FakeHttpReply FakeHttpReply::raw(int status, std::string body, std::string contentType)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

// onReadyRead aborts the connection without answering when it gets this.
FakeHttpReply FakeHttpReply::drop()
{
    FakeHttpReply reply;
    reply.action = Action::drop;
    return reply;
}

// onReadyRead keeps the connection open and never answers on it when it gets this.
FakeHttpReply FakeHttpReply::hang()
{
    FakeHttpReply reply;
    reply.action = Action::hang;
    return reply;
}

FakeBybitServer::FakeBybitServer(QObject* parent) : QObject(parent)
{
    QObject::connect(&server_, &QTcpServer::newConnection, this,
                     &FakeBybitServer::onNewConnection);
}

// Each remaining client is detached from this object before it is aborted. Otherwise its
// disconnected handler could still run against buffers_ while the loop walks that map.
FakeBybitServer::~FakeBybitServer()
{
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        QObject::disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
    }
}

// Binds to loopback on a port the OS picks (port 0). baseUrl() and port() only report a real port
// after this succeeds.
bool FakeBybitServer::listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

std::string FakeBybitServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(server_.serverPort());
}

quint16 FakeBybitServer::port() const
{
    return server_.serverPort();
}

void FakeBybitServer::addAccount(const std::string& apiKey, const std::string& apiSecret)
{
    secrets_[apiKey] = apiSecret;
}

// Gives the injected clock, or wall-clock time when none is set, plus the offset. Signature
// checks, rate windows, order times, action records and /v5/market/time all read it, so shifting
// the offset shifts the server's clock for all of them.
std::int64_t FakeBybitServer::serverNowMs() const
{
    return (clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch()) + serverOffsetMs_;
}

// Counts hung sockets that are still connected. A socket already deleted reads as null through its
// QPointer and is skipped.
int FakeBybitServer::hangingRequests() const
{
    return static_cast<int>(std::count_if(hanging_.begin(), hanging_.end(), [](const QPointer<QTcpSocket>& socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

// answer() takes queued replies for a path first-in first-out, one per request, ahead of every
// other rule, including signature refusals.
void FakeBybitServer::enqueue(const std::string& path, FakeHttpReply reply)
{
    scripted_[path].push_back(std::move(reply));
}

void FakeBybitServer::setHandler(const std::string& path, Handler handler)
{
    handlers_[path] = std::move(handler);
}

void FakeBybitServer::clearHandler(const std::string& path)
{
    handlers_.erase(path);
}

// Returns copies of the recorded requests for the path, in arrival order.
std::vector<FakeHttpRequest> FakeBybitServer::requestsTo(const std::string& path) const
{
    std::vector<FakeHttpRequest> result;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(result),
                 [&](const FakeHttpRequest& request) { return request.path == path; });
    return result;
}

// Drains every pending connection. Each socket is parented to the server and gets an empty buffer,
// and it leaves buffers_ and is deleted later when the peer disconnects.
void FakeBybitServer::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        buffers_.insert(socket, QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

// Answers every complete request in the buffer in order, since one read may carry several
// pipelined requests. It returns when only a partial request remains, after answering a malformed
// one with 400 and closing, or once a reply is held, dropped or hung.
void FakeBybitServer::onReadyRead(QTcpSocket* socket)
{
    auto it = buffers_.find(socket);
    // The socket is not in buffers_ once it has been dropped or has disconnected, so late reads
    // are ignored.
    if (it == buffers_.end()) {
        return;
    }
    it.value().append(socket->readAll());
    for (;;) {
        FakeHttpRequest request;
        bool malformed = false;
        QByteArray& buffer = buffers_[socket];
        // On success takeRequest removes the consumed bytes from this buffer, which is what moves
        // the loop on to the next request.
        if (!takeRequest(buffer, request, malformed)) {
            if (malformed) {
                send(socket, FakeHttpReply::raw(400, "bad request"));
                socket->disconnectFromHost();
            }
            return;
        }
        // The request is stamped with server time before rate counting, so the rate window and the
        // signature check use the same clock.
        request.receivedAtMs = serverNowMs();
        const std::optional<RateCount> rate = countRate(request);
        // With enforcement on, an over-budget request is refused without calling answer().
        // Scripted replies, steps and the model are then not consumed.
        FakeHttpReply reply = rate && rate->over && enforceRateLimits_
            ? FakeHttpReply::retCode(10006, "Too many visits!")
            : answer(request);
        // countRate gives nothing for requests without an API key, so only keyed requests get rate
        // headers. A reply that already carries X-Bapi-Limit-Status in any letter case, such as
        // one from budgetSpent, keeps its own headers.
        if (rate) {
            const bool scripted = std::any_of(reply.headers.begin(), reply.headers.end(), [](const auto& h) {
                return lower(h.first) == "x-bapi-limit-status";
            });
            if (!scripted) {
                reply.headers.emplace_back("X-Bapi-Limit", std::to_string(rate->limit));
                reply.headers.emplace_back("X-Bapi-Limit-Status", std::to_string(rate->remaining));
                reply.headers.emplace_back("X-Bapi-Limit-Reset-Timestamp", std::to_string(rate->resetMs));
            }
        }
        // The request is recorded and announced before its answer goes out, so a test that listens
        // on requestReceived sees it even while the answer is held.
        requests_.push_back(request);
        emit requestReceived(QString::fromStdString(request.path));
        // A hold applies once, to the next reply for that path that would be sent. Drop and hang
        // replies bypass it and leave the hold waiting.
        if (auto hold = holds_.find(request.path);
            hold != holds_.end() && reply.action == FakeHttpReply::Action::respond) {
            const std::chrono::milliseconds delay = hold->second;
            holds_.erase(hold);
            // Nothing more is read on this connection until the answer is out,
            // as a client waits for it before reusing the connection.
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            // Captures the server and the socket as QPointers so a release that fires after either
            // is destroyed does nothing harmful. The reply and request are captured by value
            // because this frame returns before the release runs.
            auto release = [this, self = QPointer<FakeBybitServer>(this),
                            guarded = QPointer<QTcpSocket>(socket), reply, request] {
                if (!self) {
                    return;
                }
                // This counts even when the client has gone, so a test can wait for the release
                // itself rather than for a delivered answer.
                ++heldAnswersSent_;
                if (!guarded || guarded->state() != QAbstractSocket::ConnectedState) {
                    return;
                }
                QTcpSocket* held = guarded.data();
                send(held, reply);
                if (answerListener_) {
                    answerListener_(request, reply);
                }
                QObject::connect(held, &QTcpSocket::readyRead, this,
                                 [this, held] { onReadyRead(held); });
                // Bytes that arrived while reading was switched off raise no new readyRead, so
                // they are processed here directly.
                if (held->bytesAvailable() > 0 || !buffers_.value(held).isEmpty()) {
                    onReadyRead(held);
                }
            };
            // A test scheduler, when set, replaces the timer, so the test decides when each held
            // answer is released.
            if (holdScheduler_) {
                holdScheduler_(delay, std::move(release));
            } else {
                QTimer::singleShot(delay, this, std::move(release));
            }
            return;
        }
        switch (reply.action) {
        case FakeHttpReply::Action::respond:
            send(socket, reply);
            if (answerListener_) {
                answerListener_(request, reply);
            }
            break;
        // The buffer and connections are removed before the abort, so the disconnected handler
        // does not run for this socket; any requests pipelined after this one are lost with it.
        case FakeHttpReply::Action::drop:
            buffers_.remove(socket);
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
            return;
        case FakeHttpReply::Action::hang:
            // Keep the connection open and say nothing more on it.
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            // Sockets already destroyed are pruned before this one is added, so hanging_ keeps no
            // dead entries.
            std::erase_if(hanging_, [](const QPointer<QTcpSocket>& held) { return !held; });
            hanging_.emplace_back(socket);
            return;
        }
    }
}

// Uses one sliding one-second window for each pair of API key and path. The limit is a per-path
// override, or else 10 for order create, amend and cancel and 50 for everything else. Example:
// limit 10 with ten stamps in the last second gives over, remaining 0, and a reset at the oldest
// stamp plus 1000.
std::optional<FakeBybitServer::RateCount> FakeBybitServer::countRate(const FakeHttpRequest& request)
{
    const std::string key = request.header("x-bapi-api-key");
    if (key.empty()) {
        return std::nullopt;
    }
    const bool orderAction = request.path == "/v5/order/create" || request.path == "/v5/order/amend"
        || request.path == "/v5/order/cancel";
    RateCount count;
    const auto set = rateLimits_.find(request.path);
    count.limit = set != rateLimits_.end() ? set->second : orderAction ? 10 : 50;
    std::deque<std::int64_t>& window = rateWindows_[key + " " + request.path];
    const std::int64_t now = request.receivedAtMs;
    // A stamp leaves the window once it is 1000 ms old: a request at 2000 no longer counts at
    // 3000.
    while (!window.empty() && window.front() + 1000 <= now) {
        window.pop_front();
    }
    // A refused request is not added, so refusals do not push the window's end further out.
    count.over = static_cast<int>(window.size()) >= count.limit;
    if (!count.over) {
        window.push_back(now);
    }
    count.remaining = std::max(0, count.limit - static_cast<int>(window.size()));
    // When the budget is used up, the reset time is when the oldest stamp expires; otherwise it is
    // now.
    count.resetMs = count.remaining == 0 && !window.empty() ? window.front() + 1000 : now;
    return count;
}

// Marks a reply as having spent a budget of 10, resetting resetInMs after server time. Its
// X-Bapi-Limit-Status header stops onReadyRead from adding the real counts.
FakeHttpReply FakeBybitServer::budgetSpent(FakeHttpReply reply, std::int64_t resetInMs) const
{
    reply.headers.emplace_back("X-Bapi-Limit", "10");
    reply.headers.emplace_back("X-Bapi-Limit-Status", "0");
    reply.headers.emplace_back("X-Bapi-Limit-Reset-Timestamp", std::to_string(serverNowMs() + resetInMs));
    return reply;
}

FakeHttpReply FakeBybitServer::tooManyVisits(std::int64_t resetInMs) const
{
    return budgetSpent(FakeHttpReply::retCode(10006, "Too many visits!"), resetInMs);
}

// Parses one request from the front of buffer. It returns false and consumes nothing while the
// headers or the body are incomplete. malformed is set when no header end appears within 64 KiB,
// when the request line lacks three parts, or when Content-Length is not a number.
bool FakeBybitServer::takeRequest(QByteArray& buffer, FakeHttpRequest& request, bool& malformed)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        malformed = buffer.size() > 64 * 1024;
        return false;
    }
    // Splitting on '\n' and then trimming each line copes with CRLF line ends.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        malformed = true;
        return false;
    }
    std::size_t contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // A line without a colon, or with the colon first, is skipped rather than rejected.
        if (colon <= 0) {
            continue;
        }
        const std::string name = lower(line.left(colon).trimmed().toStdString());
        const std::string value = line.mid(colon + 1).trimmed().toStdString();
        // A repeated header overwrites the earlier value.
        request.headers[name] = value;
        if (name == "content-length") {
            bool ok = false;
            contentLength = static_cast<std::size_t>(QByteArray::fromStdString(value).toULongLong(&ok));
            if (!ok) {
                malformed = true;
                return false;
            }
        }
    }
    const auto bodyStart = static_cast<std::size_t>(headerEnd + 4);
    // The body has not all arrived yet. The headers filled so far are discarded with this request,
    // because onReadyRead starts each try with a fresh one.
    if (static_cast<std::size_t>(buffer.size()) < bodyStart + contentLength) {
        return false;
    }
    request.method = requestLine[0].toStdString();
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    // The path excludes the query, so scripts, handlers, holds and rate windows key on the path
    // alone. The query stays raw and still encoded, because the signature covers it in that form.
    request.path = (question < 0 ? target : target.left(question)).toStdString();
    request.query = question < 0 ? std::string() : target.mid(question + 1).toStdString();
    request.body = buffer.mid(static_cast<qsizetype>(bodyStart),
                              static_cast<qsizetype>(contentLength))
                       .toStdString();
    // Removes exactly this request's bytes, leaving any pipelined request that follows it at the
    // front.
    buffer.remove(0, static_cast<qsizetype>(bodyStart + contentLength));
    return true;
}

// Sets request.signatureValid and returns a refusal, or nullopt when the request is valid. The
// checks run in order: a missing or unknown key, an unparsable timestamp or window, a timestamp
// outside the window, and then the HMAC.
std::optional<FakeHttpReply> FakeBybitServer::checkSignature(FakeHttpRequest& request) const
{
    const std::string key = request.header("x-bapi-api-key");
    const std::string timestamp = request.header("x-bapi-timestamp");
    const std::string recvWindow = request.header("x-bapi-recv-window");
    const std::string sign = request.header("x-bapi-sign");
    request.signatureValid = false;

    const auto secret = secrets_.find(key);
    if (key.empty() || secret == secrets_.end()) {
        return FakeHttpReply::retCode(10003, "API key is invalid.");
    }
    std::int64_t stamp = 0;
    // The receive window is 5000 ms when its header is absent.
    std::int64_t window = 5000;
    try {
        stamp = std::stoll(timestamp);
        if (!recvWindow.empty()) {
            window = std::stoll(recvWindow);
        }
    } catch (const std::exception&) {
        return FakeHttpReply::retCode(10002, "invalid request, please check your timestamp");
    }
    const std::int64_t now = serverNowMs();
    // The accepted range runs from now minus the window up to, but excluding, now plus 1000. With
    // now 10000 and window 5000, stamps 5000 to 10999 pass.
    if (stamp < now - window || stamp >= now + 1000) {
        return FakeHttpReply::retCode(
            10002, "invalid request, please check your server timestamp or recv_window param");
    }
    // The signed text is the timestamp, the key and the recv-window header text as sent, then the
    // raw query for GET or the raw body otherwise. Its HMAC-SHA256 under the key's secret, in
    // lowercase hex, must equal the sign header.
    const std::string payload = timestamp + key + recvWindow
        + (request.method == "GET" ? request.query : request.body);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(payload),
                                         QByteArray::fromStdString(secret->second),
                                         QCryptographicHash::Sha256)
            .toHex();
    if (expected.toStdString() != sign) {
        return FakeHttpReply::retCode(10004, "error sign!");
    }
    request.signatureValid = true;
    return std::nullopt;
}

FakeHttpReply FakeBybitServer::answer(FakeHttpRequest& request)
{
    std::optional<FakeHttpReply> refusal;
    // The signature is checked before scripted replies are served, so a script answers even a
    // badly signed request while its signatureValid is still recorded.
    if (!request.header("x-bapi-sign").empty()) {
        refusal = checkSignature(request);
    }
    auto queue = scripted_.find(request.path);
    if (queue != scripted_.end() && !queue->second.empty()) {
        FakeHttpReply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply;
    }
    if (refusal) {
        return *refusal;
    }
    // Market paths need no signature; any other unsigned request gets the invalid-key refusal.
    const bool isPublic = request.path.rfind("/v5/market/", 0) == 0;
    if (!isPublic && request.header("x-bapi-sign").empty()) {
        return FakeHttpReply::retCode(10003, "API key is invalid.");
    }
    if (inTransit_.contains(request.path)) {
        // Stuck on its way: the client never hears of it, the matching
        // engine only once carryOutLate() lets it arrive.
        late_.push_back(request);
        return FakeHttpReply::drop();
    }
    // A handler takes the request over entirely; the model does not run for it.
    if (const auto handler = handlers_.find(request.path); handler != handlers_.end()) {
        return handler->second(request);
    }
    // A selective failure answers only the requests its predicate accepts; all others fall through
    // to steps, failures and the model.
    if (const auto picked = selective_.find(request.path);
        picked != selective_.end() && picked->second.first(request)) {
        return picked->second.second;
    }
    // Each request consumes one step, but the last step stays and repeats for every later request.
    // With executeFirst the model runs first and its reply is discarded, so state changes while
    // the client sees the step's reply. Model exceptions are swallowed.
    if (auto turn = steps_.find(request.path); turn != steps_.end() && !turn->second.empty()) {
        Step step = turn->second.front();
        if (turn->second.size() > 1) {
            turn->second.pop_front();
        }
        if (modelOn_ && step.executeFirst) {
            try {
                modelAnswer(request);
            } catch (const std::exception&) {
            }
        }
        return step.reply;
    }
    // Same executeFirst rule as steps: the state may change while the client sees only the
    // failure.
    if (const auto failure = failures_.find(request.path); failure != failures_.end()) {
        if (modelOn_ && failure->second.second) {
            try {
                modelAnswer(request);
            } catch (const std::exception&) {
            }
        }
        return failure->second.first;
    }
    // Model exceptions, such as std::stoll on a bad parameter, become a params error. A queued
    // afterExecution reply replaces the model's answer, one per request, only after the model has
    // run.
    if (modelOn_) {
        std::optional<FakeHttpReply> reply;
        try {
            reply = modelAnswer(request);
        } catch (const std::exception&) {
            reply = FakeHttpReply::retCode(10001, "params error");
        }
        if (reply) {
            auto after = afterExecution_.find(request.path);
            if (after != afterExecution_.end() && !after->second.empty()) {
                FakeHttpReply replaced = std::move(after->second.front());
                after->second.pop_front();
                return replaced;
            }
            return *reply;
        }
    }
    // Falls back to answering the time endpoint from server time: 1500 ms gives "1" seconds and
    // "1500000000" nanoseconds.
    if (request.path == "/v5/market/time") {
        const std::int64_t now = serverNowMs();
        return FakeHttpReply::json({{"retCode", 0},
                                    {"retMsg", "OK"},
                                    {"result",
                                     {{"timeSecond", std::to_string(now / 1000)},
                                      {"timeNano", std::to_string(now * 1000000)}}},
                                    {"retExtInfo", nlohmann::json::object()},
                                    {"time", now}});
    }
    // Any other path gets a success envelope with the default result.
    return FakeHttpReply::ok();
}

// Stamps a fresh seq per symbol on every call, removals included; the first call for a symbol
// gives 7000000001. A zero size removes the leg with the same symbol and positionIdx, and
// otherwise the leg is replaced or appended. The stamped leg is returned so it can be pushed.
FakeLeg FakeBybitServer::setLeg(FakeLeg leg)
{
    std::int64_t& seq = legSeqs_[leg.symbol];
    if (seq == 0) {
        seq = 7'000'000'000;  // the exchange's numbers are large
    }
    leg.seq = ++seq;
    const auto it = std::find_if(legs_.begin(), legs_.end(), [&](const FakeLeg& existing) {
        return existing.symbol == leg.symbol && existing.positionIdx == leg.positionIdx;
    });
    if (leg.size.isZero()) {
        if (it != legs_.end()) {
            legs_.erase(it);
        }
        return leg;
    }
    if (it != legs_.end()) {
        *it = leg;
    } else {
        legs_.push_back(leg);
    }
    return leg;
}

std::optional<FakeLeg> FakeBybitServer::leg(const std::string& symbol,
                                            std::int64_t positionIdx) const
{
    for (const FakeLeg& leg : legs_) {
        if (leg.symbol == symbol && leg.positionIdx == positionIdx) {
            return leg;
        }
    }
    return std::nullopt;
}

// Orders without an id get "ord-N" from a counter; a given id is stored as it is.
std::string FakeBybitServer::addOrder(FakeOrder order)
{
    if (order.orderId.empty()) {
        order.orderId = "ord-" + std::to_string(nextOrderNumber_++);
    }
    orders_.push_back(order);
    return order.orderId;
}

// An empty id never matches, so orders stored with an empty id cannot be found here.
FakeOrder* FakeBybitServer::findOrder(const std::string& orderId)
{
    for (FakeOrder& order : orders_) {
        if (!orderId.empty() && order.orderId == orderId) {
            return &order;
        }
    }
    return nullptr;
}

std::optional<FakeOrder> FakeBybitServer::order(const std::string& orderId) const
{
    for (const FakeOrder& order : orders_) {
        if (order.orderId == orderId) {
            return order;
        }
    }
    return std::nullopt;
}

void FakeBybitServer::setOrderStatus(const std::string& orderId, const std::string& status)
{
    if (FakeOrder* order = findOrder(orderId)) {
        order->orderStatus = status;
    }
}

void FakeBybitServer::replaceOrder(const FakeOrder& order)
{
    if (FakeOrder* stored = findOrder(order.orderId)) {
        *stored = order;
    }
}

// Returns the orders made through /v5/order/create, in creation order and in their current state.
std::vector<FakeOrder> FakeBybitServer::createdOrders() const
{
    std::vector<FakeOrder> result;
    for (const std::string& id : createdIds_) {
        if (auto found = order(id)) {
            result.push_back(*found);
        }
    }
    return result;
}

void FakeBybitServer::addClosedPnl(Decimal pnl, std::int64_t createdTimeMs,
                                   const std::string& symbol)
{
    closedPnl_.push_back({{"symbol", symbol},
                          {"closedPnl", pnl.toString()},
                          {"createdTime", std::to_string(createdTimeMs)},
                          {"updatedTime", std::to_string(createdTimeMs)}});
    // The next closed-pnl query re-sorts the list before filtering it.
    closedPnlSorted_ = false;
}

void FakeBybitServer::failAlways(const std::string& path, FakeHttpReply reply, bool executeFirst)
{
    failures_[path] = {std::move(reply), executeFirst};
}

// Clears in-transit, permanent, stepped and selective failures for the path. Scripted replies,
// handlers, holds and afterExecution replies stay.
void FakeBybitServer::clearFailures(const std::string& path)
{
    inTransit_.erase(path);
    failures_.erase(path);
    steps_.erase(path);
    selective_.erase(path);
}

void FakeBybitServer::failWhen(const std::string& path,
                               std::function<bool(const FakeHttpRequest&)> matches, FakeHttpReply reply)
{
    selective_[path] = {std::move(matches), std::move(reply)};
}

void FakeBybitServer::answerInTurn(const std::string& path, std::vector<Step> steps)
{
    steps_[path] = std::deque<Step>(steps.begin(), steps.end());
}

void FakeBybitServer::delayInTransit(const std::string& path)
{
    inTransit_.insert(path);
}

// Replays the requests that delayInTransit kept back through the model and counts those answered
// with retCode 0. The list is swapped out first, so each request is tried once. All of them are
// skipped while the model is off.
int FakeBybitServer::carryOutLate()
{
    int carried = 0;
    std::vector<FakeHttpRequest> arrived = std::exchange(late_, {});
    for (const FakeHttpRequest& request : arrived) {
        // The "0" prefix lets a missing timestamp parse as 0, which makes the request count as
        // expired.
        const std::int64_t sentAt = std::stoll("0" + request.header("x-bapi-timestamp"));
        const std::string window = request.header("x-bapi-recv-window");
        const std::int64_t recvWindow = window.empty() ? 5000 : std::stoll(window);
        // The exchange refuses a request whose receive window has passed.
        if (!modelOn_ || serverNowMs() > sentAt + recvWindow) {
            continue;
        }
        try {
            const std::optional<FakeHttpReply> reply = modelAnswer(request);
            const nlohmann::json body = reply ? nlohmann::json::parse(reply->body, nullptr, false) : nlohmann::json();
            if (body.is_object() && body.value("retCode", -1) == 0) {
                ++carried;
            }
        } catch (const std::exception&) {
        }
    }
    return carried;
}

void FakeBybitServer::holdNext(const std::string& path, std::chrono::milliseconds delay)
{
    // A hold is consumed by the next answered request on the path; setting it again replaces the
    // delay.
    holds_[path] = delay;
}

void FakeBybitServer::setInstrument(const std::string& symbol, Decimal qtyStep,
                                    Decimal minOrderQty, Decimal tickSize,
                                    const std::string& settleCoin)
{
    // The instruments-info endpoint returns this row only when it is asked for this exact symbol.
    instruments_[symbol] = {{"symbol", symbol},
                            {"contractType", "LinearPerpetual"},
                            {"status", "Trading"},
                            {"quoteCoin", settleCoin},
                            {"settleCoin", settleCoin},
                            {"lotSizeFilter",
                             {{"qtyStep", qtyStep.toString()},
                              {"minOrderQty", minOrderQty.toString()}}},
                            {"priceFilter", {{"tickSize", tickSize.toString()}}}};
}

void FakeBybitServer::afterExecution(const std::string& path, FakeHttpReply reply)
{
    afterExecution_[path].push_back(std::move(reply));
}

void FakeBybitServer::pushLeg(const FakeLeg& leg)
{
    // Rows go to the change listener under "position" or "order"; with no listener the change is
    // not reported anywhere.
    if (changeListener_) {
        changeListener_("position", legRow(leg));
    }
}

void FakeBybitServer::pushOrder(const FakeOrder& order)
{
    if (changeListener_) {
        changeListener_("order", orderRow(order));
    }
}

// Answers list endpoints from the stored state and applies order actions to it. It returns nullopt
// for paths it does not model, so answer() falls back to its defaults.
std::optional<FakeHttpReply> FakeBybitServer::modelAnswer(const FakeHttpRequest& request)
{
    const auto query = queryOf(request.query);
    const auto param = [&](const char* key) {
        const auto it = query.find(key);
        return it == query.end() ? std::string() : it->second;
    };
    const std::string& path = request.path;
    if (path == "/v5/position/list") {
        std::vector<const FakeLeg*> rows;
        for (const FakeLeg& leg : legs_) {
            // With no symbol parameter every leg is listed.
            if (param("symbol").empty() || param("symbol") == leg.symbol) {
                rows.push_back(&leg);
            }
        }
        return FakeHttpReply::ok(page(rows, query, 20, [](const FakeLeg* leg) { return legRow(*leg); }));
    }
    if (path == "/v5/order/realtime") {
        // Asked by id or link id, an ended order is still found; otherwise only active ones.
        const std::string id = param("orderId");
        const std::string linkId = param("orderLinkId");
        std::vector<const FakeOrder*> rows;
        for (const FakeOrder& order : orders_) {
            const bool wanted = !id.empty()   ? order.orderId == id
                : !linkId.empty()             ? order.orderLinkId == linkId
                                              : isActive(order.orderStatus);
            if (wanted && (param("symbol").empty() || param("symbol") == order.symbol)) {
                rows.push_back(&order);
            }
        }
        return FakeHttpReply::ok(
            page(rows, query, 20, [](const FakeOrder* order) { return orderRow(*order); }));
    }
    if (path == "/v5/account/wallet-balance") {
        const std::string equity = equity_.toString();
        // Reports a single unified account whose equity and USDT wallet balance are both equity_.
        return FakeHttpReply::ok(
            {{"list",
              {{{"accountType", "UNIFIED"},
                {"totalEquity", equity},
                {"coin", {{{"coin", "USDT"}, {"equity", equity}, {"walletBalance", equity}}}}}}}});
    }
    if (path == "/v5/position/closed-pnl") {
        // Both ends are inclusive: startTime 100 and endTime 200 keep rows created at 100 and at
        // 200.
        const std::int64_t from = param("startTime").empty() ? 0 : std::stoll(param("startTime"));
        const std::int64_t to = param("endTime").empty() ? std::numeric_limits<std::int64_t>::max() : std::stoll(param("endTime"));
        if (!closedPnlSorted_) {
            // Newest first, as the exchange lists them.
            std::stable_sort(closedPnl_.begin(), closedPnl_.end(), [](const auto& a, const auto& b) {
                return std::stoll(a["createdTime"].template get<std::string>())
                    > std::stoll(b["createdTime"].template get<std::string>());
            });
            closedPnlSorted_ = true;
        }
        std::vector<nlohmann::json> rows;
        for (const auto& row : closedPnl_) {
            const std::int64_t at = std::stoll(row["createdTime"].get<std::string>());
            if (at >= from && at <= to) {
                rows.push_back(row);
            }
        }
        return FakeHttpReply::ok(page(rows, query, 50, [](const nlohmann::json& row) { return row; }));
    }
    if (path == "/v5/market/instruments-info") {
        nlohmann::json list = nlohmann::json::array();
        if (const auto it = instruments_.find(param("symbol")); it != instruments_.end()) {
            list.push_back(it->second);
        }
        return FakeHttpReply::ok({{"category", "linear"}, {"list", list}, {"nextPageCursor", ""}});
    }
    if (path == "/v5/order/create" || path == "/v5/order/amend" || path == "/v5/order/cancel") {
        // Parsed without exceptions; a body that is not an object is refused before any state
        // changes and without reaching the action listener.
        const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object()) {
            return FakeHttpReply::retCode(10001, "params error");
        }
        if (path == "/v5/order/create") {
            return createOrder(body);
        }
        return path == "/v5/order/amend" ? amendOrder(body) : cancelOrder(body);
    }
    return std::nullopt;
}

// Only market orders fill at once; other types are stored without touching the leg. A market order
// that is not reduce-only adds its qty to the leg, creating one on the order's side if none
// exists. A reduce-only order fills against an opposite-side leg up to its size: a Buy leg of 3
// and a reduce-only Sell of 5 fill 3, and setLeg then removes the empty leg.
FakeHttpReply FakeBybitServer::createOrder(const nlohmann::json& body)
{
    FakeOrder order;
    order.orderLinkId = textOf(body, "orderLinkId");
    order.symbol = textOf(body, "symbol");
    order.side = textOf(body, "side");
    order.orderType = textOf(body, "orderType");
    order.reduceOnly = body.value("reduceOnly", false);
    order.positionIdx = body.value("positionIdx", std::int64_t{0});
    const std::optional<Decimal> qty = Decimal::parse(textOf(body, "qty"));
    // These refusals return directly, not through refuse, so the action listener never sees them.
    if (!qty || !qty->isPositive() || order.symbol.empty()) {
        return FakeHttpReply::retCode(10001, "params error");
    }
    order.qty = *qty;
    order.createdTimeMs = serverNowMs();
    std::optional<FakeLeg> target = leg(order.symbol, order.positionIdx);
    const std::optional<FakeLeg> before = target;
    const auto refuse = [&](FakeHttpReply reply) {
        return reportAction("/v5/order/create", body, std::move(reply), false, before, std::nullopt);
    };
    // A link id already used by any stored order is refused, including orders that have ended.
    if (!order.orderLinkId.empty()) {
        for (const FakeOrder& existing : orders_) {
            if (existing.orderLinkId == order.orderLinkId) {
                return refuse(FakeHttpReply::retCode(110072, "OrderLinkedID is duplicate"));
            }
        }
    }
    if (order.orderType == "Market") {
        if (order.reduceOnly) {
            if (!target || target->side == order.side) {
                return refuse(FakeHttpReply::retCode(
                    110017, "current position is zero, cannot fix reduce-only order qty"));
            }
            order.cumExecQty = std::min(order.qty, target->size);
            target->size -= order.cumExecQty;
        } else {
            if (!target) {
                target = FakeLeg{order.symbol, order.positionIdx, order.side, Decimal()};
            }
            target->size += order.qty;
            order.cumExecQty = order.qty;
        }
        order.orderStatus = "Filled";
    }
    // The order is stored before the leg is updated, and the leg is pushed before the order row.
    const std::string id = addOrder(order);
    createdIds_.push_back(id);
    if (target && order.orderType == "Market") {
        pushLeg(setLeg(*target));
    }
    // Re-reads the stored copy, which carries the id assigned by addOrder.
    pushOrder(*findOrder(id));
    return reportAction("/v5/order/create", body,
                        FakeHttpReply::ok({{"orderId", id}, {"orderLinkId", order.orderLinkId}}), true,
                        before, std::nullopt);
}

// Only qty changes. The new qty must be positive and above the filled amount: with 2 filled, 2 is
// refused and 3 is accepted.
FakeHttpReply FakeBybitServer::amendOrder(const nlohmann::json& body)
{
    FakeOrder* order = findOrder(textOf(body, "orderId"));
    const std::optional<FakeOrder> before = order ? std::optional<FakeOrder>(*order) : std::nullopt;
    if (!order || !isActive(order->orderStatus)) {
        return reportAction("/v5/order/amend", body, orderGone("replace"), false, std::nullopt, before);
    }
    const std::optional<Decimal> qty = Decimal::parse(textOf(body, "qty"));
    if (!qty || !qty->isPositive() || *qty <= order->cumExecQty) {
        return reportAction("/v5/order/amend", body, FakeHttpReply::retCode(10001, "params error"), false,
                            std::nullopt, before);
    }
    order->qty = *qty;
    pushOrder(*order);
    return reportAction("/v5/order/amend", body,
                        FakeHttpReply::ok({{"orderId", order->orderId}, {"orderLinkId", order->orderLinkId}}),
                        true, std::nullopt, before);
}

// The leg is untouched; the status becomes PartiallyFilledCanceled if anything had filled, and
// otherwise Cancelled.
FakeHttpReply FakeBybitServer::cancelOrder(const nlohmann::json& body)
{
    FakeOrder* order = findOrder(textOf(body, "orderId"));
    const std::optional<FakeOrder> before = order ? std::optional<FakeOrder>(*order) : std::nullopt;
    if (!order || !isActive(order->orderStatus)) {
        return reportAction("/v5/order/cancel", body, orderGone("cancel"), false, std::nullopt, before);
    }
    order->orderStatus = order->cumExecQty.isPositive() ? "PartiallyFilledCanceled" : "Cancelled";
    pushOrder(*order);
    return reportAction("/v5/order/cancel", body,
                        FakeHttpReply::ok({{"orderId", order->orderId}, {"orderLinkId", order->orderLinkId}}),
                        true, std::nullopt, before);
}

// Builds a record only when an action listener is set. retCode is read back from the reply body
// and is 0 if that body is not JSON. legAfter is looked up only for create, after the state has
// changed.
FakeHttpReply FakeBybitServer::reportAction(const std::string& path, const nlohmann::json& body,
                                            FakeHttpReply reply, bool executed,
                                            std::optional<FakeLeg> legBefore,
                                            std::optional<FakeOrder> orderBefore)
{
    if (actionListener_) {
        FakeActionRecord record;
        record.path = path;
        record.body = body;
        record.atMs = serverNowMs();
        const nlohmann::json answer = nlohmann::json::parse(reply.body, nullptr, false);
        record.retCode = answer.is_object() ? answer.value("retCode", std::int64_t{0}) : 0;
        record.executed = executed;
        record.legBefore = std::move(legBefore);
        if (path == "/v5/order/create") {
            record.legAfter = leg(textOf(body, "symbol"), body.value("positionIdx", std::int64_t{0}));
        }
        record.orderBefore = std::move(orderBefore);
        actionListener_(record);
    }
    return reply;
}

// Writes the status line, the content type, the body length in bytes, any extra headers and
// keep-alive, then the body, in one write without waiting for it to flush.
void FakeBybitServer::send(QTcpSocket* socket, const FakeHttpReply& reply)
{
    QByteArray data = "HTTP/1.1 " + QByteArray::number(reply.status) + " "
        + reasonPhrase(reply.status) + "\r\n";
    data += "Content-Type: " + QByteArray::fromStdString(reply.contentType) + "\r\n";
    data += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(reply.body.size()))
        + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        data += QByteArray::fromStdString(name) + ": " + QByteArray::fromStdString(value) + "\r\n";
    }
    data += "Connection: keep-alive\r\n\r\n";
    data += QByteArray::fromStdString(reply.body);
    socket->write(data);
}

} // namespace stelmar::test
