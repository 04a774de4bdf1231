/*
 * Checks that the fake exchange client and fake secure store answer only from the public state a
 * test sets on them. The client test fills positions, open orders, equity, realized PnL and
 * instrument rules, then reads each twice. The store test reads one stored value twice. Each read
 * goes through runTask.
 */
#include "support/fake_exchange_client.h"
#include "support/fake_secure_store.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using test::runTask;

// The fakes stand in for a client and a vault that answer from their own
// state: asking twice must give the same answer twice.
TEST(FakePortsTest, ExchangeClientAnswersTheSameOnEveryCall)
{
    // Every field is set before the first call, so any difference between the two rounds can only
    // come from the fake changing its own state.
    test::FakeExchangeClient client;
    Position leg;
    leg.symbol = "BTCUSDT";
    leg.size = "0.5"_d;
    client.positions = {leg};
    OpenOrder order;
    order.orderId = "o1";
    order.symbol = "BTCUSDT";
    order.qty = "1.25"_d;
    client.orders = {order};
    client.equity = "1234.5"_d;
    client.todayRealizedPnl = "-12.75"_d;
    const Instrument rules{"BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d};
    client.instruments.emplace("BTCUSDT", rules);

    // Two rounds show that a read neither uses up nor alters the stored answer. SCOPED_TRACE names
    // the round that fails.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(runTask(client.fetchPositions()), std::vector<Position>{leg});
        EXPECT_EQ(runTask(client.fetchOpenOrders()), std::vector<OpenOrder>{order});
        EXPECT_EQ(runTask(client.fetchEquity()), "1234.5"_d);
        EXPECT_EQ(runTask(client.fetchTodayRealizedPnl()), "-12.75"_d);
        EXPECT_EQ(runTask(client.instrumentInfo("BTCUSDT")), rules);
    }
}

TEST(FakePortsTest, SecureStoreReadsAStoredValueAgain)
{
    test::FakeSecureStore store;
    store.values["acc_1.apiKey"] = "key";
    EXPECT_EQ(runTask(store.read("acc_1.apiKey")), "key");
    EXPECT_EQ(runTask(store.read("acc_1.apiKey")), "key");
    // The stored entry must still be in the map after both reads.
    EXPECT_EQ(store.values.at("acc_1.apiKey"), "key");
}

} // namespace
} // namespace stelmar
