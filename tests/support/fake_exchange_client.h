#pragma once

#include "domain/ports/exchange_client.h"
#include "support/call_gate.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stelmar::test {

// A scriptable ExchangeClient for tests of the runtime and the adapter. It
// publishes what the production client publishes:
//
// - a connection with an accepted key publishes both lists, as read;
// - every position or order emission is the complete current list (the
//   client's live list); `pushPositions`/`pushOrders` set that list, as a
//   change pushed by the exchange does;
// - a successful fetch answers the scripted list (`positions`, `orders`:
//   what the exchange holds) as it was when the call came, makes it the
//   live list and publishes it; a
//   key pushed or acted on after the fetch left keeps its newer live state
//   (a late snapshot never brings back what a push or an action replaced),
//   and the read's answer says so (`publishingReadAside`);
// - a failed fetch (`fallbackFetches`) answers the live list, publishes
//   nothing and leaves `fetchError` as the last error;
// - actions answer an outcome; a done cancel drops the order from the live
//   list and publishes it, a done reduction or amendment publishes nothing
//   (the exchange's push follows); a done reduction takes its quantity off
//   the listed leg unless a push changed that leg while it was under way;
// - `readLegBack` is the client's read of one leg after a cut whose answer
//   was lost: that leg alone is set from the read, and the live list is
//   published saying which leg was read (`publishingLegRead`).
//
// Fill the public fields to decide what the client answers, push stream
// values with the `push…` functions, and read the `…Calls` records to see
// what was asked. `failWith` makes an operation throw on purpose (an error
// that is not an exchange failure, which the port answers without raising);
// `gate` holds every call until the test opens it.
class FakeExchangeClient : public ExchangeClient {
    Q_OBJECT
public:
    enum class Operation {
        connect,
        disconnect,
        fetchPositions,
        fetchOpenOrders,
        fetchEquity,
        fetchTodayRealizedPnl,
        instrumentInfo,
        cancelOrder,
        amendOrderQty,
        reducePosition,
    };

    struct CancelCall {
        std::string orderId;
        std::string symbol;
        friend bool operator==(const CancelCall&, const CancelCall&) = default;
    };
    struct AmendCall {
        Decimal newQty;
        std::string orderId;
        std::string symbol;
        friend bool operator==(const AmendCall&, const AmendCall&) = default;
    };
    struct ReduceCall {
        std::int64_t positionIdx = 0;
        Decimal qty;
        std::string side;
        std::string symbol;
        friend bool operator==(const ReduceCall&, const ReduceCall&) = default;
    };

    explicit FakeExchangeClient(QObject* parent = nullptr);
    ~FakeExchangeClient() override;

    // ---- Script ------------------------------------------------------------
    std::vector<Position> positions;  // answered by fetchPositions
    std::vector<OpenOrder> orders;    // answered by fetchOpenOrders
    Decimal equity;
    Decimal todayRealizedPnl;
    std::map<std::string, Instrument> instruments;  // by symbol; others answer none
    // instrumentInfo throws std::runtime_error for these symbols.
    std::set<std::string> failingInstruments;
    // State reached by connect, and the error text left in that case.
    ConnectionState connectResult = ConnectionState::connected;
    std::optional<std::string> connectError;
    // Outcomes of the actions, taken in order; `defaultOutcome` once empty.
    std::deque<ActionOutcome> outcomes;
    ActionOutcome defaultOutcome = ActionOutcome::done;
    // Last error text set by an action that answers failed or unknown.
    std::optional<std::string> actionError;

    // Fetches named here fail the way the exchange client answers a failure:
    // lists with the live (last published) list, figures with the scripted
    // value, and `fetchError` as the last error. Other fetches succeed and
    // clear the last error.
    std::set<Operation> fallbackFetches;
    std::string fetchError = "HTTP 503";

    // Every call of `operation` throws std::runtime_error(message) (after
    // being recorded) until cleared.
    void failWith(Operation operation, std::string message);
    void clearFailure(Operation operation);

    // Held calls wait here before answering.
    CallGate gate;
    // When set, only these operations wait at the gate.
    std::optional<std::set<Operation>> gatedOperations;

    // ---- Streams -----------------------------------------------------------
    // The complete lists after a change pushed by the exchange: they become
    // the live lists and are published.
    void pushPositions(const std::vector<Position>& list);
    void pushOrders(const std::vector<OpenOrder>& list);
    // Reads the leg alone: it becomes what `positions` holds of it (none
    // there, or `shortAnswer`, a valid list without it: it is dropped), the
    // other legs stand as pushed, and the live list is published.
    void readLegBack(const std::string& symbol, std::int64_t positionIdx, bool shortAnswer = false);
    // The lists last published.
    const std::vector<Position>& livePositions() const { return livePositions_; }
    const std::vector<OpenOrder>& liveOrders() const { return liveOrders_; }
    // Changes `state` (and `lastError` when given) and publishes the change.
    void setState(ConnectionState state, std::optional<std::string> error = std::nullopt);

    // ---- Records -----------------------------------------------------------
    std::vector<Operation> calls;  // every call in order
    std::vector<ExchangeCredentials> connectCalls;
    std::vector<std::string> instrumentRequests;
    std::vector<CancelCall> cancelCalls;
    std::vector<AmendCall> amendCalls;
    std::vector<ReduceCall> reduceCalls;
    int disconnectCalls = 0;
    bool disposed = false;

    int callCount(Operation operation) const;

    // ---- ExchangeClient ----------------------------------------------------
    QCoro::Task<void> connect(ExchangeCredentials credentials) override;
    QCoro::Task<void> disconnect() override;
    void dispose() override;
    ConnectionState state() const override { return state_; }
    std::optional<std::string> lastError() const override { return lastError_; }
    QCoro::Task<std::vector<Position>> fetchPositions() override;
    QCoro::Task<std::vector<OpenOrder>> fetchOpenOrders() override;
    QCoro::Task<Decimal> fetchEquity() override;
    QCoro::Task<Decimal> fetchTodayRealizedPnl() override;
    QCoro::Task<std::optional<Instrument>> instrumentInfo(std::string symbol) override;
    QCoro::Task<ActionOutcome> cancelOrder(std::string orderId, std::string symbol) override;
    QCoro::Task<ActionOutcome> amendOrderQty(Decimal newQty, std::string orderId,
                                             std::string symbol) override;
    QCoro::Task<ActionOutcome> reducePosition(std::int64_t positionIdx, Decimal qty,
                                              std::string side, std::string symbol) override;
    // Cuts go through reducePosition; look-ups tell nothing.
    std::string newCutLinkId(const std::string& symbol, std::int64_t positionIdx) override;
    QCoro::Task<CutReply> placeCut(CutOrder cut) override;
    QCoro::Task<CutReply> lookUpCut(CutOrder cut, bool noCopyCanArrive) override;
    // As the real client: true while publishing the answer of a read.
    bool publishingRead() const override { return publishingRead_; }
    std::optional<std::string> publishingLegRead() const override { return publishingLeg_; }
    std::set<std::string> publishingReadAside() const override { return publishingAside_; }

private:
    // Publishes the live list, as a read's answer or as merged pushes.
    void publishPositions(bool fromRead, std::optional<std::string> readLeg = std::nullopt,
                          std::set<std::string> aside = {});
    // Records the call, waits at the gate, then throws when told to fail.
    QCoro::Task<void> enter(Operation operation);
    ActionOutcome nextOutcome();
    // Sets or clears the last error after a fetch answered.
    void fetched(Operation operation);
    void touchLeg(const std::string& key);
    void touchOrder(const std::string& orderId);

    std::vector<Position> livePositions_;
    bool publishingRead_ = false;
    std::set<std::string> publishingAside_;
    std::optional<std::string> publishingLeg_;
    std::vector<OpenOrder> liveOrders_;
    // Change counters per key, for the late-snapshot rule.
    std::uint64_t changeSeq_ = 0;
    std::map<std::string, std::uint64_t> legChanges_;
    std::map<std::string, std::uint64_t> orderChanges_;

    ConnectionState state_ = ConnectionState::disconnected;
    std::optional<std::string> lastError_;
    std::map<Operation, std::string> failures_;
};

const char* toString(FakeExchangeClient::Operation operation);

} // namespace stelmar::test
