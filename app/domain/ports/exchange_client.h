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

Q_SIGNALS:
    void connectionStateChanges(stelmar::ConnectionState state);
    void positionUpdates(const std::vector<stelmar::Position>& positions);
    void orderUpdates(const std::vector<stelmar::OpenOrder>& orders);
    void streamsClosed();
};

} // namespace stelmar
