#pragma once

#include "data/bybit/bybit_exchange_client.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/manual_time.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace stelmar::test {

inline bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// An exchange client against the loopback fake exchange (account model on)
// and its private stream. The client's local clock is virtual; advance()
// moves it and the fakes' clocks together, so signed requests and stream
// logins stay inside their time windows. Reconnect waits and pings run in
// virtual time.
class ExchangeFixture : public ::testing::Test {
protected:
    static constexpr const char* kKey = "EXCHANGEKEY01";
    static constexpr const char* kSecret = "exchange-secret";

    void SetUp() override
    {
        ASSERT_TRUE(server_.listen());
        ASSERT_TRUE(stream_.start());
        server_.addAccount(kKey, kSecret);
        stream_.addAccount(kKey, kSecret);
        server_.useAccountModel();
        setLocalNow(systemNow());
    }

    void TearDown() override
    {
        if (client_) {
            client_->dispose();
            client_.reset();
        }
        sleep_.releaseAll();
        waitFor([this] { return stream_.openConnections() == 0; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    // Every change the fake exchange makes is pushed on the fake stream too.
    void linkStreamToExchange()
    {
        server_.setChangeListener(stream_.changePusher());
    }

    // Sets the client's local clock; the fakes' clocks follow with `serverAheadMs`.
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
        options.ws.urls = {stream_.url(), stream_.url()};
        options.ws.sleep = sleep_.op();
        options.ws.ticker = ticker_.op();
        options.ws.clock = [this] { return now_; };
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

    // Connects and waits until the stream is subscribed and the snapshot
    // that the subscription starts has arrived.
    void connectClient()
    {
        const std::size_t orderEmits = orderLists_.size();
        runTask(client_->connect({kKey, kSecret, false}));
        ASSERT_TRUE(waitFor([&] {
            return client_->state() == ConnectionState::connected
                && orderLists_.size() >= orderEmits + 2;
        }));
    }

    std::int64_t localMs() const { return toEpochMillis(now_); }

    FakeBybitServer server_;
    FakeBybitStream stream_;
    ManualSleep sleep_;
    ManualTicker ticker_;
    std::unique_ptr<BybitExchangeClient> client_;
    std::vector<ConnectionState> states_;
    std::vector<std::vector<Position>> positionLists_;
    std::vector<std::vector<OpenOrder>> orderLists_;
    Timestamp now_;
    std::int64_t serverAheadMs_ = 0;

private:
    void syncServerClock()
    {
        const std::int64_t offset = localMs() - QDateTime::currentMSecsSinceEpoch();
        server_.setServerOffsetMs(offset + serverAheadMs_);
        stream_.setServerOffsetMs(offset + serverAheadMs_);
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
