/*
 * Test helpers for an AccountRuntime built over a fake secure store, a fake limit engine, a
 * recording log and fake exchange clients, all in virtual time. legOf, orderOf and positionLimit
 * build positions, open orders and risk limits with a fixed price of 100 and leverage of 10. In
 * RuntimeFixture, SetUp seeds the credentials, then make wires options whose factory records every
 * client it creates and whose change callback appends each published view. launch starts a
 * coroutine and settles virtual time without awaiting it, and journalled reads back the events the
 * journal wrote to the recording log.
 */
#pragma once

#include "runtime/account_runtime.h"
#include "support/fake_exchange_client.h"
#include "support/fake_limit_engine.h"
#include "support/fake_secure_store.h"
#include "support/recording_log.h"
#include "support/run_task.h"
#include "support/virtual_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stelmar::test {

inline Position legOf(std::string symbol, const char* size, std::int64_t idx = 0,
                      PositionSide side = PositionSide::long_, const char* pnl = "0")
{
    Position p;
    p.symbol = std::move(symbol);
    p.side = side;
    p.size = Decimal::fromString(size);
    p.markPrice = "100"_d;
    p.entryPrice = "100"_d;
    // Notional is size times the fixed mark price of 100, so a size of "3" gives 300, which is
    // under the default limit of 1000 that positionLimit sets.
    p.notional = p.size * p.markPrice;
    p.leverage = "10"_d;
    p.unrealisedPnl = Decimal::fromString(pnl);
    p.positionIdx = idx;
    return p;
}

inline OpenOrder orderOf(std::string id, const char* qty, const char* filled = "0",
                         std::string symbol = "BTCUSDT")
{
    OpenOrder o;
    o.orderId = std::move(id);
    o.symbol = std::move(symbol);
    o.side = "Buy";
    o.qty = Decimal::fromString(qty);
    o.filled = Decimal::fromString(filled);
    o.price = "100"_d;
    return o;
}

inline RiskLimits positionLimit(const char* value = "1000")
{
    RiskLimits limits;
    limits.maxPositionValue = Decimal::fromString(value);
    return limits;
}

// One runtime over fake ports in virtual time. Every client the factory
// makes is kept (newest last) and scripted by `prepare` first.
class RuntimeFixture : public ::testing::Test {
protected:
    VirtualTime time;
    RuntimeConfig config = kRuntimeConfig;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::shared_ptr<FakeLimitEngine> engine = std::make_shared<FakeLimitEngine>();
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::vector<std::shared_ptr<FakeExchangeClient>> clients;
    // Runs on each new client before it is recorded and returned, so a test must set it before
    // make, or before anything that asks the factory for another client.
    std::function<void(FakeExchangeClient&)> prepare = [](FakeExchangeClient&) {};
    bool factoryFails = false;
    std::vector<AccountView> published;
    std::unique_ptr<AccountRuntime> runtime;

    void SetUp() override
    {
        // The keys use acc_1, the same id that make puts in options.id.
        secure->values["account.acc_1.apiKey"] = "key";
        secure->values["account.acc_1.apiSecret"] = "secret";
    }

    void make(RiskLimits limits = positionLimit(), bool hasCredentials = true)
    {
        AccountRuntime::Options options;
        options.id = "acc_1";
        options.clientFactory = [this](std::string exchange) -> std::shared_ptr<ExchangeClient> {
            // The factory throws before any client is made, so clients only ever holds clients
            // that were handed to the runtime.
            if (factoryFails) {
                throw std::runtime_error("unsupported exchange " + exchange);
            }
            auto client = std::make_shared<FakeExchangeClient>();
            prepare(*client);
            clients.push_back(client);
            return client;
        };
        options.config = config;
        options.engine = engine;
        options.hasCredentials = hasCredentials;
        options.isDemo = true;
        options.journal = std::make_shared<EventJournal>(log, config);
        options.label = "Main";
        options.limits = std::move(limits);
        options.onChanged = [this](const AccountView& view) { published.push_back(view); };
        options.secure = secure;
        options.clock = time.clock();
        // The deleter does nothing, so the runtime shares the fixture's own VirtualTime without
        // owning it; time is declared before runtime, so it is destroyed after it.
        options.timers = std::shared_ptr<TimerSource>(&time, [](TimerSource*) {});
        runtime = std::make_unique<AccountRuntime>(std::move(options));
    }

    // Starts an operation and lets it get as far as it can; nobody waits
    // for it (it may be held at a gate).
    static void launch(QCoro::Task<void> task)
    {
        // The wrapper coroutine takes the task and is dropped without being awaited, so the
        // operation goes on by itself after launch returns; settle then runs whatever virtual-time
        // work is due.
        [](QCoro::Task<void> running) -> QCoro::Task<void> { co_await std::move(running); }(std::move(task));
        VirtualTime::settle();
    }

    void makeAndStart(RiskLimits limits = positionLimit())
    {
        make(std::move(limits));
        launch(runtime->start());
    }

    // Only valid once the factory has made at least one client; the newest client is the last one
    // pushed.
    FakeExchangeClient& client() { return *clients.back(); }
    const AccountView& view() const { return runtime->view(); }
    // Counts the snapshots the fake engine has received.
    int evaluations() const { return static_cast<int>(engine->snapshots.size()); }
    std::vector<EnforcementEvent> journalled() const;
};

inline std::vector<EnforcementEvent> RuntimeFixture::journalled() const
{
    std::vector<EnforcementEvent> events;
    for (const std::string& line : log->lines) {
        // Lines that decodeEvent cannot read are skipped, so the result holds only the decodable
        // events, in log order.
        if (auto event = decodeEvent(line)) {
            events.push_back(std::move(*event));
        }
    }
    return events;
}

} // namespace stelmar::test
