#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include "domain/models/decimal.h"

#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace stelmar::test {

// One request as the fake exchange received it.
struct FakeHttpRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent (without "?")
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    // Set for requests that carry "X-BAPI-SIGN": whether key, timestamp
    // window and signature passed the exchange's checks.
    std::optional<bool> signatureValid;
    // The fake's clock when the request arrived (milliseconds).
    std::int64_t receivedAtMs = 0;

    std::string header(const std::string& lowerName) const;
    bool hasBapiHeaders() const;
};

// What the fake exchange does with one request.
struct FakeHttpReply {
    enum class Action { respond, drop, hang };

    Action action = Action::respond;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    // Headers sent besides Content-Type and Content-Length, in order. The
    // rate-limit headers set here are sent instead of the fake's own count.
    std::vector<std::pair<std::string, std::string>> headers;

    // 200 with a JSON body.
    static FakeHttpReply json(const nlohmann::json& body, int status = 200);
    // A success envelope around `result`.
    static FakeHttpReply ok(const nlohmann::json& result = nlohmann::json::object());
    // A refusal with a non-zero return code (HTTP 200, as the exchange does).
    static FakeHttpReply retCode(std::int64_t code, const std::string& message);
    static FakeHttpReply raw(int status, std::string body, std::string contentType = "text/plain");
    // Closes the connection without answering.
    static FakeHttpReply drop();
    // Never answers (the client's time-out has to end it).
    static FakeHttpReply hang();
};

// One leg of the fake account ("Buy" long, "Sell" short).
struct FakeLeg {
    std::string symbol;
    std::int64_t positionIdx = 0;
    std::string side = "Buy";
    Decimal size;
    Decimal avgPrice{100};
    Decimal markPrice{100};
    Decimal leverage{10};
    // The exchange's sequence number of the leg's last change, set by
    // setLeg; 0 before (the row then carries -1, as for a symbol never traded).
    std::int64_t seq = 0;
};

// One order of the fake account, active or ended.
struct FakeOrder {
    std::string orderId;  // assigned by the fake when empty
    std::string orderLinkId;
    std::string symbol;
    std::string side = "Buy";
    std::string orderType = "Limit";
    Decimal price{100};
    Decimal qty;
    Decimal cumExecQty;
    std::string orderStatus = "New";
    std::int64_t positionIdx = 0;
    bool reduceOnly = false;
    // The fake's clock when the order was placed (0: put in place by a test).
    std::int64_t createdTimeMs = 0;
};

// One order action the account model was asked to carry out, as the
// exchange's matching engine saw it.
struct FakeActionRecord {
    std::string path;        // "/v5/order/create", "/v5/order/amend" or "/v5/order/cancel"
    nlohmann::json body;
    std::int64_t atMs = 0;   // the fake's clock
    std::int64_t retCode = 0;
    bool executed = false;   // the account changed
    std::optional<FakeLeg> legBefore;   // create: the leg the order met
    std::optional<FakeLeg> legAfter;
    std::optional<FakeOrder> orderBefore;  // amend, cancel: the order it met
};

// A loopback stand-in for the exchange's REST API, HTTP/1.1 on a QTcpServer.
//
// Every request is recorded. Its answer is, in this order: the next scripted
// reply queued for its path; a refusal when it is signed and fails the
// exchange's checks (10003 unknown key, 10002 timestamp out of the receive
// window, 10004 bad signature); the path's handler; "/v5/market/time" from
// the fake's own clock; otherwise an empty success.
//
// With the account model on (useAccountModel), the fake also keeps one
// account as the exchange does and answers from it: paged position and
// order lists with cursors, wallet balance, closed PnL, instruments, and the
// three order actions. A reduce-only market order cuts its leg; an amend or
// cancel changes its order; an order link id seen before is refused with
// 110072 and creates nothing; an unknown or ended order answers 110001.
// afterExecution() scripts an answer that replaces the model's own once the
// request has been carried out (a lost answer: the order exists anyway).
//
// The fake keeps its own clock (the system clock plus a settable offset) so
// tests can put the client's clock off against it.
class FakeBybitServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    explicit FakeBybitServer(QObject* parent = nullptr);
    ~FakeBybitServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    quint16 port() const;

    void addAccount(const std::string& apiKey, const std::string& apiSecret);
    void setServerOffsetMs(std::int64_t offsetMs) { serverOffsetMs_ = offsetMs; }
    // Replaces the system clock under the offset (epoch milliseconds), for
    // tests that run the client in virtual time.
    void setClock(std::function<std::int64_t()> nowMs) { clock_ = std::move(nowMs); }
    std::int64_t serverNowMs() const;

    void enqueue(const std::string& path, FakeHttpReply reply);
    void setHandler(const std::string& path, Handler handler);
    void clearHandler(const std::string& path);

    // --- account model ---
    // Every change of a leg or an order, as the private stream would push
    // it: topic "position" or "order" and one row in the exchange's form.
    using ChangeListener = std::function<void(const std::string& topic, const nlohmann::json& row)>;

    void useAccountModel(bool on = true) { modelOn_ = on; }
    void setChangeListener(ChangeListener listener) { changeListener_ = std::move(listener); }
    // Puts a leg in place (size 0 removes it) under the symbol's next
    // sequence number, as the exchange numbers every change; answers the leg
    // as stored. No change is pushed.
    FakeLeg setLeg(FakeLeg leg);
    std::optional<FakeLeg> leg(const std::string& symbol, std::int64_t positionIdx = 0) const;
    const std::vector<FakeLeg>& legs() const { return legs_; }
    // Adds an order; answers its id. No change is pushed.
    std::string addOrder(FakeOrder order);
    std::optional<FakeOrder> order(const std::string& orderId) const;
    void setOrderStatus(const std::string& orderId, const std::string& status);
    // Replaces the stored order of the same id (a fill, a trader's change); no change is pushed.
    void replaceOrder(const FakeOrder& order);
    // Every order the account ever had, ended ones included.
    const std::vector<FakeOrder>& orders() const { return orders_; }
    // Orders created through "/v5/order/create".
    std::vector<FakeOrder> createdOrders() const;
    void setEquity(Decimal equity) { equity_ = std::move(equity); }
    void addClosedPnl(Decimal pnl, std::int64_t createdTimeMs, const std::string& symbol = "BTCUSDT");
    // `settleCoin` is the coin the contract settles in ("USDC" for the
    // exchange's USDC perpetuals and futures, which are "linear" too).
    void setInstrument(const std::string& symbol, Decimal qtyStep, Decimal minOrderQty, Decimal tickSize,
                       const std::string& settleCoin = "USDT");
    // The next request to `path` is carried out by the model, then answered
    // with `reply` instead (drop it to lose the answer).
    void afterExecution(const std::string& path, FakeHttpReply reply);
    // Every request to `path`, until clearFailures, is answered with `reply`;
    // with `executeFirst` the model carries each one out before. Unlike a
    // count of scripted replies this holds however often the request is
    // repeated (Qt itself resends once after a dropped kept-alive connection).
    void failAlways(const std::string& path, FakeHttpReply reply, bool executeFirst = false);
    void clearFailures(const std::string& path);
    // Requests to `path` that `matches` picks are answered with `reply`
    // (nothing carried out); the others are answered as usual. For example
    // the read of one order by its id, while the list reads still work.
    void failWhen(const std::string& path, std::function<bool(const FakeHttpRequest&)> matches,
                  FakeHttpReply reply);
    // One step of answerInTurn: carried out by the model first or not, then
    // answered with `reply`.
    struct Step {
        FakeHttpReply reply;
        bool executeFirst = false;
    };
    // Requests to `path` take these steps in turn; the last one holds for
    // every later request until clearFailures. For example an order that is
    // carried out and whose answer is lost, after which every repeat meets
    // the rate limit: {{drop(), true}, {raw(429, ...)}}.
    void answerInTurn(const std::string& path, std::vector<Step> steps);
    // Requests to `path`, until clearFailures, get stuck on their way: the
    // connection drops without an answer and the account is not changed,
    // until carryOutLate() lets them arrive, at a time the test chooses.
    void delayInTransit(const std::string& path);
    // The requests stuck so far arrive, in the order they were sent: those
    // still inside their receive window (their timestamp plus
    // "X-BAPI-RECV-WINDOW" on the fake's clock) are carried out, the others
    // refused as the exchange refuses them. Answers how many were carried out.
    int carryOutLate();
    // Requests stuck on their way and not yet arrived.
    std::size_t inTransit() const { return late_.size(); }
    // Drops every afterExecution and holdNext still waiting for its request.
    void clearAfterExecution() { afterExecution_.clear(); }
    void clearHolds() { holds_.clear(); }
    // The next request to `path` is answered as it would be now, with the
    // state as it is when the request arrives, but only after `delay`: a
    // slow answer that overtakes later changes of the account.
    void holdNext(const std::string& path, std::chrono::milliseconds delay);
    // Held requests whose delay has passed; each was answered unless its
    // connection had gone by then.
    int heldAnswersSent() const { return heldAnswersSent_; }
    // How holdNext waits; a plain Qt timer when empty.
    using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
    void setHoldScheduler(Scheduler scheduler) { holdScheduler_ = std::move(scheduler); }
    // Requests answered with hang() whose connection is still open.
    int hangingRequests() const;

    // --- rate limits ---
    // Every signed answer carries the exchange's rate-limit headers, counted
    // per key and endpoint over the last second: "X-Bapi-Limit" (10 for
    // create, amend and cancel, 50 for the rest, or as set), the remaining
    // count "X-Bapi-Limit-Status" and "X-Bapi-Limit-Reset-Timestamp" (when
    // the count frees again once it is spent, else now). With enforcement on,
    // a request over the limit is refused with 10006 and carried out never.
    void setRateLimit(const std::string& path, int perSecond) { rateLimits_[path] = perSecond; }
    void enforceRateLimits(bool on = true) { enforceRateLimits_ = on; }
    // "Too many visits!" (10006) with headers saying the budget resets in `resetInMs`.
    FakeHttpReply tooManyVisits(std::int64_t resetInMs) const;
    // An answer whose headers say the endpoint's budget is spent until `resetInMs` from now.
    FakeHttpReply budgetSpent(FakeHttpReply reply, std::int64_t resetInMs) const;

    // Called for every order action the model handles, executed or refused.
    using ActionListener = std::function<void(const FakeActionRecord&)>;
    void setActionListener(ActionListener listener) { actionListener_ = std::move(listener); }
    // Called whenever an answer leaves, with the request it answers.
    using AnswerListener = std::function<void(const FakeHttpRequest&, const FakeHttpReply&)>;
    void setAnswerListener(AnswerListener listener) { answerListener_ = std::move(listener); }

    const std::vector<FakeHttpRequest>& requests() const { return requests_; }
    std::vector<FakeHttpRequest> requestsTo(const std::string& path) const;
    void clearRequests() { requests_.clear(); }

Q_SIGNALS:
    void requestReceived(const QString& path);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Parses one complete request from the front of `buffer`; false when
    // more bytes are needed.
    static bool takeRequest(QByteArray& buffer, FakeHttpRequest& request, bool& malformed);
    // Counts a signed request against its endpoint's budget; the answer's
    // rate-limit headers, and whether it is over the limit.
    struct RateCount {
        int limit = 0;
        int remaining = 0;
        std::int64_t resetMs = 0;
        bool over = false;
    };
    std::optional<RateCount> countRate(const FakeHttpRequest& request);
    FakeHttpReply answer(FakeHttpRequest& request);
    std::optional<FakeHttpReply> checkSignature(FakeHttpRequest& request) const;
    static void send(QTcpSocket* socket, const FakeHttpReply& reply);
    std::optional<FakeHttpReply> modelAnswer(const FakeHttpRequest& request);
    FakeHttpReply createOrder(const nlohmann::json& body);
    FakeHttpReply amendOrder(const nlohmann::json& body);
    FakeHttpReply cancelOrder(const nlohmann::json& body);
    FakeOrder* findOrder(const std::string& orderId);
    FakeHttpReply reportAction(const std::string& path, const nlohmann::json& body, FakeHttpReply reply,
                               bool executed, std::optional<FakeLeg> legBefore, std::optional<FakeOrder> orderBefore);
    void pushLeg(const FakeLeg& leg);
    void pushOrder(const FakeOrder& order);

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    std::map<std::string, std::string> secrets_;
    std::map<std::string, std::deque<FakeHttpReply>> scripted_;
    std::map<std::string, Handler> handlers_;
    std::vector<FakeHttpRequest> requests_;
    std::int64_t serverOffsetMs_ = 0;
    std::function<std::int64_t()> clock_;
    Scheduler holdScheduler_;
    std::vector<QPointer<QTcpSocket>> hanging_;
    ActionListener actionListener_;
    AnswerListener answerListener_;

    bool modelOn_ = false;
    ChangeListener changeListener_;
    std::vector<FakeLeg> legs_;
    std::map<std::string, std::int64_t> legSeqs_;  // per symbol
    std::vector<FakeOrder> orders_;
    std::vector<std::string> createdIds_;
    std::vector<nlohmann::json> closedPnl_;
    std::map<std::string, nlohmann::json> instruments_;
    std::map<std::string, std::deque<FakeHttpReply>> afterExecution_;
    std::map<std::string, std::pair<FakeHttpReply, bool>> failures_;
    std::map<std::string, std::deque<Step>> steps_;
    std::map<std::string, std::pair<std::function<bool(const FakeHttpRequest&)>, FakeHttpReply>> selective_;
    std::map<std::string, std::chrono::milliseconds> holds_;
    std::set<std::string> inTransit_;
    std::vector<FakeHttpRequest> late_;
    int heldAnswersSent_ = 0;
    bool closedPnlSorted_ = true;
    std::map<std::string, int> rateLimits_;
    std::map<std::string, std::deque<std::int64_t>> rateWindows_;  // key + path -> arrivals
    bool enforceRateLimits_ = false;
    Decimal equity_;
    int nextOrderNumber_ = 1;
};

// A leg as the exchange writes it in lists and pushes.
nlohmann::json legRow(const FakeLeg& leg);
// An order as the exchange writes it in lists and pushes.
nlohmann::json orderRow(const FakeOrder& order);

} // namespace stelmar::test
