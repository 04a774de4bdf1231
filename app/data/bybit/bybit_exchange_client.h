#pragma once

#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_rest_client.h"
#include "data/bybit/bybit_ws_client.h"
#include "domain/models/time_point.h"
#include "domain/ports/exchange_client.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stelmar {

class BybitLoadGate;

// A map that keeps its keys in insertion order; replacing a value keeps its place.
template<typename V>
class InsertionOrderedMap {
public:
    void put(const std::string& key, V value)
    {
        const auto it = index_.find(key);
        if (it != index_.end()) {
            entries_[it->second].second = std::move(value);
            return;
        }
        index_.emplace(key, entries_.size());
        entries_.emplace_back(key, std::move(value));
    }
    bool remove(const std::string& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end()) {
            return false;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            index_.emplace(entries_[i].first, i);
        }
        return true;
    }
    const V* find(const std::string& key) const
    {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    void clear()
    {
        entries_.clear();
        index_.clear();
    }
    std::vector<V> values() const
    {
        std::vector<V> result;
        result.reserve(entries_.size());
        for (const auto& entry : entries_) {
            result.push_back(entry.second);
        }
        return result;
    }
    const std::vector<std::pair<std::string, V>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, V>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// What the exchange client is built from; tests point it at loopback and
// replace its clocks.
struct BybitExchangeOptions {
    BybitRestOptions rest;
    BybitWsOptions ws;
    // Local wall clock of the instrument cache.
    Clock localClock = systemClock();
};

// The exchange as one account sees it: REST snapshots and figures, the
// private stream's live lists, and the three enforcement actions with
// confirmed outcomes. Adapter failures never leave it: reads fall back to
// the last known data or zero, actions answer an outcome, and the reason
// becomes `lastError`.
class BybitExchangeClient final : public ExchangeClient {
    Q_OBJECT
public:
    static constexpr int kPositionPageSize = 200;
    static constexpr int kOrderPageSize = 50;
    static constexpr int kMaxPages = 10;
    // The exchange carries out a request until its timestamp plus this
    // (the receive window every signed request carries).
    static constexpr std::chrono::milliseconds kReceiveWindow{20000};
    // How far our clock may stand off the exchange's.
    static constexpr std::chrono::milliseconds kClockSlack{1000};
    static constexpr std::int64_t kPnlCacheMs = 45000;
    static constexpr std::chrono::hours kInstrumentFoundLifetime{12};
    static constexpr std::chrono::seconds kInstrumentMissingLifetime{60};
    // A load that failed is asked again after this, not cached like a
    // symbol the exchange does not know.
    static constexpr std::chrono::seconds kInstrumentRetryAfter{3};
    // One poll period: a held row older than this gives way to a list read
    // with a lower sequence number.
    static constexpr std::chrono::seconds kSequenceRestartAfter{3};

    explicit BybitExchangeClient(BybitExchangeOptions options = {}, QObject* parent = nullptr);
    ~BybitExchangeClient() override;

    QCoro::Task<void> connect(ExchangeCredentials credentials) override;
    QCoro::Task<void> disconnect() override;
    void dispose() override;

    ConnectionState state() const override { return state_; }
    std::optional<std::string> lastError() const override { return lastError_; }

    // Signed wallet-balance read: true when the exchange accepts the key.
    QCoro::Task<bool> testConnection();

    QCoro::Task<std::vector<Position>> fetchPositions() override;
    std::optional<Timestamp> lastPositionsSentAt() const override { return positionsSentAt_; }
    bool publishingRead() const override { return publishingRead_; }
    std::optional<std::string> publishingLegRead() const override { return publishingLeg_; }
    std::set<std::string> publishingReadAside() const override
    {
        return publishingRead_ ? readAside_ : std::set<std::string>{};
    }
    QCoro::Task<std::vector<OpenOrder>> fetchOpenOrders() override;
    QCoro::Task<Decimal> fetchEquity() override;
    QCoro::Task<Decimal> fetchTodayRealizedPnl() override;
    QCoro::Task<std::optional<Instrument>> instrumentInfo(std::string symbol) override;

    QCoro::Task<ActionOutcome> cancelOrder(std::string orderId, std::string symbol) override;
    QCoro::Task<ActionOutcome> amendOrderQty(Decimal newQty, std::string orderId,
                                             std::string symbol) override;
    QCoro::Task<ActionOutcome> reducePosition(std::int64_t positionIdx, Decimal qty,
                                              std::string side, std::string symbol) override;
    std::string newCutLinkId(const std::string& symbol, std::int64_t positionIdx) override;
    QCoro::Task<CutReply> placeCut(CutOrder cut) override;
    QCoro::Task<CutReply> lookUpCut(CutOrder cut, bool noCopyCanArrive) override;

    // Rows of one pushed frame of the private stream. Rows of contracts that
    // settle in another coin than USDT stay out; a row of a symbol whose
    // settle coin is not known yet waits for its instrument rules.
    void applyPositionData(const std::vector<nlohmann::json>& rows);
    void applyOrderData(const std::vector<nlohmann::json>& rows);

    // The REST transport, for the corrected clock.
    const BybitRestClient& rest() const { return rest_; }

private:
    struct CachedInstrument {
        std::optional<Instrument> instrument;
        Timestamp expiresAt;
        // The exchange could not be asked (as opposed to not knowing the symbol).
        bool failed = false;
        bool isExpired(Timestamp at) const { return at > expiresAt; }
    };
    struct CachedPnl {
        Decimal value;
        std::int64_t fetchedAtMs = 0;
        std::int64_t dayStartMs = 0;
    };
    template<typename T>
    struct Load {
        std::shared_ptr<BybitLoadGate> gate;
        std::optional<T> result;
        std::exception_ptr error;
    };
    using InstrumentLoad = Load<std::optional<Instrument>>;
    // A realised-PnL load serves only callers of the UTC day it sums.
    struct PnlLoad : Load<Decimal> {
        std::int64_t dayStartMs = 0;
    };
    // Which keys changed while a snapshot was under way (newer than its request).
    struct ChangeLedger {
        std::uint64_t seq = 0;
        int snapshotsInFlight = 0;
        // Whole-list snapshots by the order they were asked for, and the
        // latest asked of those taken: an earlier one answered later is stale.
        std::uint64_t snapshotsStarted = 0;
        std::uint64_t newestApplied = 0;
        std::unordered_map<std::string, std::uint64_t> touched;

        void touch(const std::string& key);
        bool newerThan(const std::string& key, std::uint64_t startSeq) const;
        void snapshotEnded();
    };

    QCoro::Task<bool> testConnectionCapturing(std::optional<BybitException>& failure);
    void setState(ConnectionState state);
    void setError(const BybitException& error);
    void markSuccess();
    void emitPositions();
    // Publishes the live position list as the answer of a read.
    void emitReadPositions();
    // Publishes the live position list; `read`: as a whole-list read's
    // answer, `readLeg`: after a read of that leg alone.
    void publishPositions(bool read, std::optional<std::string> readLeg);
    void emitOrders();
    // `sentAt`, when given, is set to when the first page's answered request
    // left (local clock): the oldest part of the list.
    QCoro::Task<std::vector<nlohmann::json>> fetchAllPages(std::string path, BybitQuery params,
                                                           int pageSize,
                                                           std::shared_ptr<Timestamp> sentAt = {});
    template<typename T>
    QCoro::Task<std::vector<T>> fetchSnapshot(
        std::string path, int pageSize, std::vector<T> (*toList)(const std::vector<nlohmann::json>&),
        std::function<std::string(const T&)> keyOf, InsertionOrderedMap<T>& live,
        ChangeLedger& ledger, void (BybitExchangeClient::*emitList)());
    QCoro::Task<void> refreshSnapshot();
    void startRefreshSnapshot();

    // Private stream seam.
    QCoro::Task<void> startStream(ExchangeCredentials credentials);
    void startStreamDetached(ExchangeCredentials credentials);
    QCoro::Task<void> stopStream();
    void disposeStream();
    bool streamConnected() const;
    void onStreamState(ConnectionState state);
    void onStreamError(const BybitException& error);
    void onStreamSubscribed();

    QCoro::Task<void> runInstrumentLoad(std::string symbol, std::shared_ptr<InstrumentLoad> load);

    // Settle coins of pushed rows.
    enum class Settlement { usdt, other, unknown };
    Settlement settlementOf(const std::string& symbol) const;
    template<typename T>
    void learnUsdtSymbols(const std::vector<T>& items);
    void holdRow(const std::string& symbol, bool isPosition, const nlohmann::json& row);
    void resolveSettlement(std::string symbol);
    QCoro::Task<void> runSettlementLookup(std::string symbol);
    // Rows that arrived before a snapshot's request left are older than it.
    void dropHeldRowsUpTo(std::uint64_t seq, bool positions);
    bool mergePositionRow(const nlohmann::json& row);
    bool mergeOrderRow(const nlohmann::json& row);
    QCoro::Task<void> runPnlLoad(std::int64_t dayStart, std::int64_t now,
                                 std::shared_ptr<PnlLoad> load);
    QCoro::Task<Decimal> loadTodayPnl(std::int64_t dayStart, std::int64_t now);

    // A cancel or an amendment of one order: the request and how its
    // failures settle (order gone, lost answer read back, refusal).
    struct OrderAction {
        std::string path;
        nlohmann::ordered_json body;
        std::string symbol;
        std::string orderId;
        bool forgetOnSuccess = false;
        ActionOutcome whenGone = ActionOutcome::failed;
        // "Gone" may also mean filled: read the order back to tell.
        bool confirmWhenGone = false;
        std::string goneText;   // log line before the return code
        std::string checkName;  // names the read-back in its failure line
        // Decides a lost answer from the order read back (none: not found).
        std::function<ActionOutcome(const std::optional<nlohmann::json>&)> confirm;
    };
    QCoro::Task<ActionOutcome> orderAction(OrderAction action);
    // The order of an action read back; a failed read is logged and only
    // marked, the action's caller decides what it means.
    struct OrderReadBack {
        std::optional<nlohmann::json> record;
        bool failed = false;
    };
    QCoro::Task<OrderReadBack> readOrderBack(const OrderAction& action);
    QCoro::Task<std::optional<nlohmann::json>> findOrderRecord(std::string symbol,
                                                               std::string orderId);
    void forgetOrder(const std::string& orderId, const std::optional<std::string>& logLine);
    ActionOutcome confirmCancelled(const std::string& orderId,
                                   const std::optional<nlohmann::json>& record);
    ActionOutcome confirmAmended(const std::string& orderId, const Decimal& newQty,
                                 const std::optional<nlohmann::json>& record);
    // Reads one leg back into the live list; its size (0 when gone), or
    // none when the read failed.
    QCoro::Task<std::optional<Decimal>> readLegSize(std::string symbol, std::int64_t positionIdx);
    // The same without waiting for it, at most one per leg at a time.
    void startLegReadBack(std::string symbol, std::int64_t positionIdx);
    // What the exchange shows of the reduce order under `linkId`.
    enum class ReduceOrderState {
        executed,     // filled, or ended having cut a part: the cut is made
        notExecuted,  // ended without the cut
        absent,       // no such order (the request never arrived, so far)
        unreadable,   // the lookup failed, or the order is still working
    };
    struct ReduceOrderRead {
        ReduceOrderState state = ReduceOrderState::unreadable;
        Decimal executedQty;
    };
    QCoro::Task<ReduceOrderRead> readReduceOrder(std::string symbol, std::string linkId);
    QCoro::Task<std::optional<BybitException>> sendReduce(std::string symbol, std::string orderSide,
                                                          Decimal qty, std::int64_t positionIdx,
                                                          std::string linkId);
    // Shows an accepted reduction in the live list when the leg is still as
    // it was listed when the order left; true when the list changed.
    bool applyOwnCut(const std::string& key, const std::optional<Decimal>& listedAtSend,
                     const Decimal& qty);
    // Whether a position row is older than the leg's newest row taken; a row
    // without a sequence number never is.
    bool olderThanHeld(const std::string& key, const nlohmann::json& row) const;
    // The same for a row of a list read asked for at `askedAt`, which is
    // taken instead when the row held was already older than
    // kSequenceRestartAfter then (the exchange numbering anew).
    bool listRowOlderThanHeld(const std::string& key, const nlohmann::json& row, Timestamp askedAt);
    void noteSequence(const std::string& key, const nlohmann::json& row);
    static void logUnreadableRow(const char* source, const std::string& key, const std::string& problem);

    BybitRestClient rest_;
    std::unique_ptr<BybitPrivateWsClient> ws_;
    Clock localClock_;
    InsertionOrderedMap<Position> positions_;
    InsertionOrderedMap<OpenOrder> orders_;
    ChangeLedger positionChanges_;
    ChangeLedger orderChanges_;
    // Per leg, the exchange's sequence number ("seq") of the newest row
    // taken. The stream can deliver a row after a list read that is already
    // newer: such a row is older than what we hold and is dropped.
    // A list read showing a lower number than a row held longer than one
    // poll period means the exchange started the sequence again.
    struct HeldSequence {
        std::int64_t seq = 0;
        Timestamp since;  // local clock, when this number was taken
    };
    std::unordered_map<std::string, HeldSequence> positionSeqs_;
    std::map<std::string, CachedInstrument> instruments_;
    std::map<std::string, std::shared_ptr<InstrumentLoad>> instrumentLoads_;
    std::optional<CachedPnl> pnlCache_;
    std::shared_ptr<PnlLoad> pnlLoad_;
    // Link ids of cuts sent through reducePosition whose outcome is not
    // settled, by legKey.
    std::map<std::string, std::string> unsettledCuts_;
    // Settle coin by symbol, from the instrument rules and the USDT-only
    // snapshots; a symbol's settle coin never changes.
    std::map<std::string, std::string> settleCoins_;
    struct HeldRow {
        std::uint64_t seq = 0;
        bool isPosition = true;
        nlohmann::json row;
    };
    // Pushed rows waiting for their symbol's settle coin, in arrival order.
    std::map<std::string, std::vector<HeldRow>> heldRows_;
    std::uint64_t heldSeq_ = 0;
    std::map<std::string, std::uint64_t> settlementLookups_;  // symbol -> session
    std::set<std::string> legReadBacks_;  // legs being read back, by legKey
    ConnectionState state_ = ConnectionState::disconnected;
    std::optional<std::string> lastError_;
    // When the request of the last position list left; none after a failure.
    std::optional<Timestamp> positionsSentAt_;
    bool wsActive_ = false;
    // Between connect and disconnect; outside it the state stays disconnected.
    bool sessionOpen_ = false;
    // Bumped by connect and disconnect; a snapshot of an older one is not stored.
    std::uint64_t session_ = 0;
    bool disposed_ = false;
    // Set while a read's answer is being published.
    bool publishingRead_ = false;
    // The legs the position read being published does not speak for.
    std::set<std::string> readAside_;
    std::optional<std::string> publishingLeg_;
    // Set when the key test at connect failed for a passing reason: the
    // next signed success proves the key and starts the stream.
    std::optional<ExchangeCredentials> deferredStream_;
};

} // namespace stelmar
