#pragma once

#include "data/bybit/bybit_request_pacer.h"
#include "data/bybit/bybit_signature.h"
#include "domain/models/time_point.h"
#include "domain/ports/exchange_client.h"

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QNetworkAccessManager;

namespace stelmar {

// REST origins of the exchange: scheme and host, no trailing slash.
struct BybitBaseUrls {
    std::string live;
    std::string demo;

    static BybitBaseUrls production();
};

inline constexpr const char* kBybitLiveRestUrl = "https://api.bybit.com";
inline constexpr const char* kBybitDemoRestUrl = "https://api-demo.bybit.com";

// Private-stream origins and the path of the private stream.
inline constexpr const char* kBybitLiveStreamUrl = "wss://stream.bybit.com";
inline constexpr const char* kBybitDemoStreamUrl = "wss://stream-demo.bybit.com";
inline constexpr const char* kBybitPrivateStreamPath = "/v5/private";

struct BybitRestOptions {
    BybitBaseUrls baseUrls = BybitBaseUrls::production();
    // Local wall clock; the corrected clock adds the measured server offset.
    Clock clock = systemClock();
    // Empty: a plain timer wait.
    BybitSleep sleep;
    // Bound of one whole exchange: connecting, sending, receiving the body.
    std::chrono::milliseconds requestTimeout{10000};
    // The budget of every request of the process, shared by all clients;
    // empty: a budget of this client's own, on its clock and sleep.
    std::shared_ptr<BybitRequestPacer> processPacer;
    // The order-action windows of the process's clients, by keys; empty:
    // this client's window starts afresh whatever acted with its keys before.
    std::shared_ptr<BybitOrderActionWindows> orderWindows;
    // The network of every client of the process (see bybitNetwork);
    // empty: one of this client's own.
    std::shared_ptr<QNetworkAccessManager> network;
};

// One network manager for the clients of the process: one HTTP thread and
// one pool of kept-alive connections instead of one per account, and the
// system's proxy asked once per destination instead of once per request.
// Requests in flight hold it, so it outlives the last of them. Made on the
// thread of the event loop that uses it.
std::shared_ptr<QNetworkAccessManager> bybitNetwork();

namespace detail {
struct BybitRestState;
}

// The adapter's only road to the exchange's v5 REST API: unsigned and signed
// GET, signed POST, clock correction against the exchange, retries. Every
// failure arrives as a BybitException whose endpoint is the request path.
//
// Requests hold the client's state themselves, so a request still in flight
// when the client goes away finishes safely (dispose() aborts them).
//
// After HTTP 403 nothing of the clients that share the process budget
// leaves until the hold ends (see BybitRequestPacer): a request asked for
// meanwhile fails at once with the exchange's answer and the time requests
// go again, and a 403 is never repeated.
//
// Every attempt waits for its turn first: in the process-wide budget, then,
// for create, amend and cancel, in the account's budget (the exchange allows 10 per second),
// position cuts ahead of the rest. When the exchange's rate-limit headers say
// an endpoint's budget is spent (or it answers 10006), the next request to
// that endpoint waits until the reset time the exchange gave.
class BybitRestClient {
public:
    static constexpr int kMaxAttempts = 3;
    // A cut is worked out from the leg as the last list showed it: no copy
    // of it is sent again once its first attempt left this long ago (after
    // a time-out, say). The runtime decides afresh, under the same link id.
    static constexpr std::chrono::milliseconds kCutRepeatWithin{3000};

    explicit BybitRestClient(BybitRestOptions options = {});
    ~BybitRestClient();
    BybitRestClient(const BybitRestClient&) = delete;
    BybitRestClient& operator=(const BybitRestClient&) = delete;

    // A change of environment (live, demo, none) forgets the clock correction.
    void setCredentials(std::optional<ExchangeCredentials> credentials);
    // Live origin for live credentials; demo origin for demo or no credentials.
    std::string baseUrl() const;

    // Local wall clock in milliseconds plus the measured server offset.
    std::int64_t nowMs() const;
    std::int64_t serverOffsetMs() const;
    bool timeSynced() const;

    // Synchronises once when unsynchronised; concurrent callers share one
    // synchronisation. Never fails.
    QCoro::Task<void> ensureTimeSynced();
    // Measures the offset against "/v5/market/time". Never fails; a failure is
    // logged and leaves the correction as it was.
    QCoro::Task<void> syncTime();

    // `onSend`, when given, is called each time an attempt leaves (after
    // pacing); the last call before the answer is the attempt answered.
    QCoro::Task<nlohmann::json> get(std::string path, BybitQuery params = {},
                                    bool signedRequest = true,
                                    std::function<void()> onSend = {});
    // Always signed; the body's keys are sent in their insertion order.
    QCoro::Task<nlohmann::json> post(std::string path, nlohmann::ordered_json body,
                                     BybitUrgency urgency = BybitUrgency::normal);

    // Aborts the requests in flight (they fail as transport failures) and
    // refuses new ones.
    void dispose();

private:
    std::shared_ptr<detail::BybitRestState> state_;
};

} // namespace stelmar
