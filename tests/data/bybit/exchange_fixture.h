#pragma once

#include "data/bybit/bybit_exchange_client.h"
#include "support/fake_bybit_server.h"
#include "support/run_task.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace stelmar::test {

// An exchange client against the loopback fake exchange with its account
// model on. The client's local clock is virtual; advance() moves it and the
// fake's clock together, so signed requests stay inside the time window.
class ExchangeFixture : public ::testing::Test {
protected:
    static constexpr const char* kKey = "EXCHANGEKEY01";
    static constexpr const char* kSecret = "exchange-secret";

    void SetUp() override
    {
        ASSERT_TRUE(server_.listen());
        server_.addAccount(kKey, kSecret);
        server_.useAccountModel();
        setLocalNow(systemNow());
    }

    void TearDown() override
    {
        if (client_) {
            client_->dispose();
        }
    }

    // Sets the client's local clock; the fake's clock follows with `serverAheadMs`.
    void setLocalNow(Timestamp at, std::int64_t serverAheadMs = 0)
    {
        now_ = at;
        serverAheadMs_ = serverAheadMs;
        syncServerClock();
    }

    void advance(std::chrono::milliseconds by)
    {
        now_ += std::chrono::duration_cast<Duration>(by);
        syncServerClock();
    }

    BybitExchangeClient& makeClient()
    {
        BybitExchangeOptions options;
        options.rest.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.rest.clock = [this] { return now_; };
        options.rest.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
        options.rest.requestTimeout = std::chrono::milliseconds(5000);
        options.localClock = [this] { return now_; };
        client_ = std::make_unique<BybitExchangeClient>(std::move(options));
        QObject::connect(client_.get(), &ExchangeClient::connectionStateChanges,
                         [this](ConnectionState state) { states_.push_back(state); });
        QObject::connect(client_.get(), &ExchangeClient::positionUpdates,
                         [this](const std::vector<Position>& list) { positionLists_.push_back(list); });
        QObject::connect(client_.get(), &ExchangeClient::orderUpdates,
                         [this](const std::vector<OpenOrder>& list) { orderLists_.push_back(list); });
        return *client_;
    }

    void connectClient()
    {
        runTask(client_->connect({kKey, kSecret, false}));
    }

    std::int64_t localMs() const { return toEpochMicros(now_) / 1000; }

    FakeBybitServer server_;
    std::unique_ptr<BybitExchangeClient> client_;
    std::vector<ConnectionState> states_;
    std::vector<std::vector<Position>> positionLists_;
    std::vector<std::vector<OpenOrder>> orderLists_;
    Timestamp now_;
    std::int64_t serverAheadMs_ = 0;

private:
    void syncServerClock()
    {
        server_.setServerOffsetMs(localMs() + serverAheadMs_ - QDateTime::currentMSecsSinceEpoch());
    }
};

inline FakeLeg longLeg(const std::string& symbol, const char* size, std::int64_t idx = 0)
{
    FakeLeg leg;
    leg.symbol = symbol;
    leg.positionIdx = idx;
    leg.side = "Buy";
    leg.size = Decimal::fromString(size);
    return leg;
}

inline FakeOrder limitOrder(const std::string& symbol, const char* qty)
{
    FakeOrder order;
    order.symbol = symbol;
    order.side = "Buy";
    order.orderType = "Limit";
    order.qty = Decimal::fromString(qty);
    return order;
}

} // namespace stelmar::test
