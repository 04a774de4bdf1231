#pragma once

#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_rest_client.h"
#include "data/bybit/bybit_socket.h"
#include "domain/models/time_point.h"
#include "domain/ports/exchange_client.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stelmar {

/// Starts a periodic tick; releasing the handle stops it for good.
using BybitTicker =
    std::function<std::shared_ptr<void>(std::chrono::milliseconds interval, std::function<void()> tick)>;

/// The default ticker: a QTimer.
BybitTicker qtTimerTicker();

/// Private-stream addresses (scheme, host and path) for live and demo trading.
struct BybitStreamUrls {
    std::string live;
    std::string demo;

    static BybitStreamUrls production();
};

/// What the owner of a stream client hears from it. Every callback may be
/// left empty. A callback that throws is contained: the error is logged and
/// the client carries on.
struct BybitWsCallbacks {
    /// Rows of one "position" frame, in one call, in frame order.
    std::function<void(const std::vector<nlohmann::json>&)> onPositionData;
    /// Rows of one "order" frame, in one call, in frame order.
    std::function<void(const std::vector<nlohmann::json>&)> onOrderData;
    /// Every change of the connection state.
    std::function<void(ConnectionState)> onState;
    /// Every failure, before the state turns to `error`.
    std::function<void(const BybitException&)> onError;
    /// Each confirmed subscription, the first and each one after a reconnect.
    std::function<void()> onSubscribed;
};

/// Replaceable collaborators of the stream client; empty members take the
/// production defaults.
struct BybitWsOptions {
    BybitStreamUrls urls = BybitStreamUrls::production();
    /// Empty: defaultBybitSocketFactory.
    BybitSocketFactory socketFactory;
    /// Empty: a plain timer wait. Used for the reconnect delay.
    BybitSleep sleep;
    /// Empty: qtTimerTicker. Drives the keep-alive ping.
    BybitTicker ticker;
    /// Local wall clock (never corrected by the REST clock offset); used for
    /// the authentication expiry and to notice a silent connection.
    Clock clock = systemClock();
    /// The exchange's time in epoch milliseconds as the REST client measured
    /// it (empty: not known). A login expires 10 s after the later of the two
    /// clocks, so a computer clock behind the exchange is not refused.
    std::function<std::int64_t()> exchangeClock;
};

namespace detail {
struct BybitWsState;
}

/// Keeps one authenticated connection to the exchange's private stream for
/// one account, subscribes to its position and order topics and hands every
/// data row to the owner. Pings every 20 s, and takes a connection on which
/// nothing (not even a pong) has arrived for 40 s as failed; after any failure except a refused
/// authentication it reconnects after 1, 2, 5, 10, 30 and then 60 s until a
/// subscription is confirmed or it is told to stop.
///
/// Work in flight keeps the client's state alive by itself, so the client may
/// be destroyed at any time; no callback is called after its destruction.
class BybitPrivateWsClient {
public:
    static constexpr std::chrono::milliseconds kPingInterval{20000};
    static constexpr std::int64_t kAuthValidityMs = 10000;
    /// Two ping periods without a single frame: the connection is dead.
    static constexpr std::int64_t kSilenceLimitMs = 2 * 20000;
    static constexpr std::chrono::milliseconds kReconnectLadder[] = {
        std::chrono::milliseconds(1000),  std::chrono::milliseconds(2000),
        std::chrono::milliseconds(5000),  std::chrono::milliseconds(10000),
        std::chrono::milliseconds(30000), std::chrono::milliseconds(60000)};
    /// Larger stream messages are dropped with a log line.
    static constexpr qint64 kMaxMessageBytes = 1024 * 1024;

    explicit BybitPrivateWsClient(BybitWsCallbacks callbacks, BybitWsOptions options = {});
    ~BybitPrivateWsClient();
    BybitPrivateWsClient(const BybitPrivateWsClient&) = delete;
    BybitPrivateWsClient& operator=(const BybitPrivateWsClient&) = delete;

    /// Stores the credentials and opens the connection; completes when the
    /// first opening attempt has ended. Never throws: failures reach the
    /// owner through onError and onState. Does nothing once disposed.
    QCoro::Task<void> connect(ExchangeCredentials credentials);
    /// Stops reconnecting, closes the connection and reports `disconnected`.
    QCoro::Task<void> disconnect();
    /// Ends the client for good without reporting a state.
    void dispose();

    ConnectionState state() const;

private:
    std::shared_ptr<detail::BybitWsState> state_;
};

} // namespace stelmar
