#pragma once

#include "domain/models/decimal.h"
#include "domain/models/instrument.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"
#include "domain/models/time_point.h"

#include <QObject>
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stelmar {

// API credentials of one account.
struct ExchangeCredentials {
    std::string apiKey;
    std::string apiSecret;
    bool isDemo = false;

    bool isFilled() const { return !apiKey.empty() && !apiSecret.empty(); }

    friend bool operator==(const ExchangeCredentials&, const ExchangeCredentials&) = default;
};

enum class ConnectionState { disconnected, connecting, connected, error };

// Result of an exchange action.
enum class ActionOutcome { done, failed, unknown };

// A position cut as the account sends it: every request of one cut carries
// the same link id, so the exchange carries out at most one of them.
struct CutOrder {
    std::string symbol;
    std::int64_t positionIdx = 0;
    // Side of the leg ("Buy" for long); the order goes the other way.
    std::string side;
    Decimal qty;
    std::string linkId;
    // A copy under this link id left before this one: an order found under
    // it may be that copy's, carried out before this one left and already
    // in the lists.
    bool sentBefore = false;
};

// What became of a cut's request. `lastCopyBy`: until when a copy of it
// may still reach the exchange and be carried out (the last attempt's
// timestamp plus the receive window), on the local clock; none when the
// client cannot tell. `executedQty`, when done: what the order under the
// link id executed. An earlier copy under the same id may have carried
// another quantity, and it is the one the exchange carried out.
// `accepted`: the exchange accepted this very request, so the cut was
// carried out from the leg as it was when this copy left; false when the
// order was looked up, as it may be an earlier copy's.
struct CutReply {
    ActionOutcome outcome = ActionOutcome::unknown;
    std::optional<Timestamp> lastCopyBy;
    std::optional<Decimal> executedQty;
    bool accepted = false;
};

const char* toString(ConnectionState state);
const char* toString(ActionOutcome outcome);

// The exchange as one running account sees it. One instance per running
// account, owned by that account's runtime.
//
// Streams are the signals below: every listener gets every value. dispose()
// ends them: `streamsClosed` is emitted once and nothing is emitted after it.
//
// Note for implementations: `connect`/`disconnect` hide QObject's static
// functions of the same name; use QObject::connect for signal wiring.
class ExchangeClient : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ExchangeClient() override = default;

    // Completes when the connection attempt is over; read `state` and
    // `lastError` afterwards.
    virtual QCoro::Task<void> connect(ExchangeCredentials credentials) = 0;
    // Stops the stream, forgets the credentials, publishes empty position and
    // order lists and ends in `disconnected`.
    virtual QCoro::Task<void> disconnect() = 0;
    // Releases the client for good.
    virtual void dispose() = 0;

    virtual ConnectionState state() const = 0;
    // Display text of the latest failure; none after a later success.
    virtual std::optional<std::string> lastError() const = 0;

    // All open legs of USDT linear contracts; the last known list on failure.
    virtual QCoro::Task<std::vector<Position>> fetchPositions() = 0;
    // When the request that brought the last position list left, read right
    // after `fetchPositions` succeeds: a read repeated after failures, or
    // held back by pacing, left later than it was asked for. None when the
    // client cannot tell.
    virtual std::optional<Timestamp> lastPositionsSentAt() const { return std::nullopt; }
    // True only while `positionUpdates` publishes a list that is the answer
    // of a read of the whole list (ours or one the client makes on its own,
    // e.g. after its stream subscribes again). A leg left out of such a list
    // may be a short answer; one left out of a list merged from pushed rows
    // was closed.
    virtual bool publishingRead() const { return false; }
    // While `positionUpdates` publishes the list after a read of one leg
    // alone (e.g. a leg read back after a cut): that leg's key (legKey).
    // Only that leg's absence may be a short answer; the other legs stand
    // as pushed.
    virtual std::optional<std::string> publishingLegRead() const { return std::nullopt; }
    // While `positionUpdates` publishes a read's answer: the legs (legKey)
    // that answer does not speak for, as the client held newer word of them
    // (a pushed row, or a read of that leg alone, after the read left). The
    // list shows them as that word has them; their absence is no miss of
    // this read.
    virtual std::set<std::string> publishingReadAside() const { return {}; }
    // All active orders; the last known list on failure.
    virtual QCoro::Task<std::vector<OpenOrder>> fetchOpenOrders() = 0;
    // USDT equity; 0 on failure.
    virtual QCoro::Task<Decimal> fetchEquity() = 0;
    // Realised PnL since 00:00 UTC; the value cached for the same day, else 0, on failure.
    virtual QCoro::Task<Decimal> fetchTodayRealizedPnl() = 0;
    // Trading rules of the symbol, cached; none when unknown or not reachable.
    virtual QCoro::Task<std::optional<Instrument>> instrumentInfo(std::string symbol) = 0;

    // Actions: an exchange failure is answered with an outcome, never raised.
    virtual QCoro::Task<ActionOutcome> cancelOrder(std::string orderId, std::string symbol) = 0;
    virtual QCoro::Task<ActionOutcome> amendOrderQty(Decimal newQty, std::string orderId,
                                                     std::string symbol) = 0;
    // `side` is the side of the leg ("Buy" for long); the order goes the other way.
    virtual QCoro::Task<ActionOutcome> reducePosition(std::int64_t positionIdx, Decimal qty,
                                                      std::string side, std::string symbol) = 0;

    // A link id for a new cut of the leg that no earlier cut of the
    // account, in this run or an earlier one, has carried.
    virtual std::string newCutLinkId(const std::string& symbol, std::int64_t positionIdx) = 0;
    // Sends the cut under its link id. `unknown` when no answer came (or
    // the one that came cannot tell) and the order under the link id does
    // not show it executed: the exchange may still carry it out until
    // `lastCopyBy`.
    virtual QCoro::Task<CutReply> placeCut(CutOrder cut) = 0;
    // What the exchange shows of the cut's order now: `done` when it
    // executed, `failed` when it ended without executing, or when it is
    // absent and `noCopyCanArrive`; otherwise `unknown`.
    virtual QCoro::Task<CutReply> lookUpCut(CutOrder cut, bool noCopyCanArrive) = 0;

Q_SIGNALS:
    void connectionStateChanges(stelmar::ConnectionState state);
    void positionUpdates(const std::vector<stelmar::Position>& positions);
    void orderUpdates(const std::vector<stelmar::OpenOrder>& orders);
    void streamsClosed();
};

} // namespace stelmar
