#pragma once

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "runtime/account_runtime.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"
#include "support/recording_log.h"
#include "support/virtual_time.h"

#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stelmar::test {

// The program's limit engine port, keeping every action it answered.
class RecordingEngine : public LimitEnginePort {
public:
    std::vector<EnforcementAction> answered;
    // Evaluations that have answered.
    int evaluations = 0;

    QCoro::Task<std::vector<EnforcementAction>> evaluate(AccountSnapshot snapshot) override
    {
        std::vector<EnforcementAction> actions = co_await adapter_.evaluate(std::move(snapshot));
        answered.insert(answered.end(), actions.begin(), actions.end());
        ++evaluations;
        co_return actions;
    }

private:
    LimitEngineAdapter adapter_{LimitEngine("0.005"_d)};
};

// One account runtime with the real exchange client, engine and journal,
// against the loopback fake exchange and its private stream, on real
// sockets and real timers. Every change of the fake account is pushed on
// the stream, as the exchange does.
//
// With `virtualTime` set before startWith, the runtime's clock and timers
// (poll, debounce, cooldowns, entry window) and the client's local clock
// run in virtual time instead: nothing polls or evaluates until the test
// advances it, while the sockets still run for real.
class RuntimeEndToEnd : public ::testing::Test {
protected:
    static constexpr const char* kKey = "E2EKEY0001";
    static constexpr const char* kSecret = "e2e-secret";

    FakeBybitServer server;
    FakeBybitStream stream;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    RuntimeConfig config = kRuntimeConfig;
    // The client's limit on one request; set before startWith.
    std::chrono::milliseconds requestTimeout{3000};
    bool virtualTime = false;
    // Changes the client's options last; set before startWith.
    std::function<void(BybitExchangeOptions&)> adjustClient;
    VirtualTime time;
    // The durable record of cuts in flight handed to the runtime; none when empty.
    std::shared_ptr<CutLedger> cutLedger;
    std::unique_ptr<AccountRuntime> runtime;

    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(stream.start());
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.setEquity("10000"_d);
        server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        server.setInstrument("ETHUSDT", "0.01"_d, "0.01"_d, "0.01"_d);
        server.setChangeListener(stream.changePusher());
        secure->values["account.acc_e2e.apiKey"] = kKey;
        secure->values["account.acc_e2e.apiSecret"] = kSecret;
    }

    void TearDown() override
    {
        if (runtime) {
            bool done = false;
            [](AccountRuntime* r, bool* flag) -> QCoro::Task<void> {
                co_await r->dispose();
                *flag = true;
            }(runtime.get(), &done);
            EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
            runtime.reset();
        }
        EXPECT_TRUE(QTest::qWaitFor([this] { return stream.openConnections() == 0; }, 5000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ExchangeClient> makeClient()
    {
        BybitExchangeOptions options;
        options.rest.baseUrls = {server.baseUrl(), server.baseUrl()};
        options.rest.requestTimeout = requestTimeout;
        options.ws.urls = {stream.url(), stream.url()};
        if (virtualTime) {
            options.localClock = time.clock();
        }
        if (adjustClient) {
            adjustClient(options);
        }
        return std::make_shared<BybitExchangeClient>(std::move(options));
    }

    // Starts the runtime and waits until it is connected and has polled.
    void startWith(RiskLimits limits)
    {
        AccountRuntime::Options options;
        options.id = "acc_e2e";
        options.clientFactory = [this](std::string) { return makeClient(); };
        options.config = config;
        options.engine = engine;
        options.hasCredentials = true;
        options.journal = std::make_shared<EventJournal>(log, config);
        options.label = "E2E";
        options.limits = std::move(limits);
        options.secure = secure;
        options.cutLedger = cutLedger;
        if (virtualTime) {
            options.clock = time.clock();
            options.timers = std::shared_ptr<TimerSource>(&time, [](TimerSource*) {});
        }
        runtime = std::make_unique<AccountRuntime>(std::move(options));
        [](AccountRuntime* r) -> QCoro::Task<void> { co_await r->start(); }(runtime.get());
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return runtime->view().connection() == ConnectionState::connected &&
                       runtime->view().lastSyncAt().has_value() && stream.subscribeCount() > 0;
            },
            10000));
        if (virtualTime) {
            // The client reads its lists at connect and again once its stream
            // is subscribed; with the first poll that makes three. Tests that
            // script the next read start after all of them.
            ASSERT_TRUE(QTest::qWaitFor(
                [this] { return server.requestsTo("/v5/order/realtime").size() >= 3; }, 10000));
            settleRequests();
        }
    }

    // Changes of the fake account are no longer pushed: the stream is down
    // as far as the runtime can tell, and only polls bring news.
    void silenceStream() { server.setChangeListener(nullptr); }

    // Virtual time: moves on by `by`, firing the runtime's timers on the
    // way; what they send to the exchange is answered later, for real.
    void advance(Duration by) { time.advance(by); }

    // Moves virtual time on by one poll period and waits until the poll it
    // starts has asked for the equity (its lists are in by then), then lets
    // what follows from it run.
    void pollOnce()
    {
        const auto equityPolls = server.requestsTo("/v5/account/wallet-balance").size();
        time.advance(config.pollInterval);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.requestsTo("/v5/account/wallet-balance").size() > equityPolls; },
            10000));
        settleRequests();
    }

    // Lets the event loop run for a while without moving virtual time, so
    // answers already on their way arrive and what they start runs.
    static void settleRequests() { QTest::qWait(150); }

    // Changes a leg at the fake exchange and pushes it on the stream.
    void moveLeg(const FakeLeg& leg)
    {
        server.setLeg(leg);
        stream.pushPosition(nlohmann::json::array({legRow(leg)}));
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 5000)
    {
        return QTest::qWaitFor(condition, ms);
    }

    // Keeps the event loop turning for `ms`.
    static void idle(int ms) { QTest::qWait(ms); }

    std::vector<nlohmann::json> createdBodies() const
    {
        std::vector<nlohmann::json> bodies;
        for (const FakeHttpRequest& request : server.requestsTo("/v5/order/create")) {
            bodies.push_back(nlohmann::json::parse(request.body));
        }
        return bodies;
    }

    std::vector<EnforcementEvent> journalled() const
    {
        std::vector<EnforcementEvent> events;
        for (const std::string& line : log->lines) {
            if (auto event = decodeEvent(line)) {
                events.push_back(std::move(*event));
            }
        }
        return events;
    }
};

inline FakeLeg legAt(const char* size, const char* side = "Buy", std::string symbol = "BTCUSDT")
{
    FakeLeg leg;
    leg.symbol = std::move(symbol);
    leg.side = side;
    leg.size = Decimal::fromString(size);
    return leg;
}

inline RiskLimits limitsOf(std::optional<Decimal> position, std::optional<Decimal> entry,
                           EntryViolationPolicy policy = EntryViolationPolicy::shrink)
{
    RiskLimits limits;
    limits.maxPositionValue = std::move(position);
    limits.maxEntryValue = std::move(entry);
    limits.entryPolicy = policy;
    return limits;
}

// The same in virtual time, with the answers the fake holds (holdNext)
// going out only when the test releases them.
class HeldAnswersEndToEnd : public RuntimeEndToEnd {
protected:
    void SetUp() override
    {
        RuntimeEndToEnd::SetUp();
        virtualTime = true;
        server.setHoldScheduler([this](std::chrono::milliseconds, std::function<void()> release) {
            held.push_back(std::move(release));
        });
    }

    void TearDown() override
    {
        releaseHeld();
        RuntimeEndToEnd::TearDown();
    }

    void releaseHeld()
    {
        auto all = std::move(held);
        held.clear();
        for (auto& release : all) {
            release();
        }
    }

    // Moves virtual time on in steps, letting the answers of each step in.
    void advanceInSteps(Duration total, Duration step = std::chrono::milliseconds(250))
    {
        for (Duration done{0}; done < total; done += step) {
            advance(step);
            settleRequests();
        }
    }

    std::vector<std::function<void()>> held;
};

} // namespace stelmar::test
