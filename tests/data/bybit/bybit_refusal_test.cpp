#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_request_pacer.h"
#include "data/bybit/bybit_rest_client.h"
#include "support/fake_bybit_server.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeBybitServer;
using test::FakeHttpReply;
using test::runTask;

constexpr const char* kKey = "REFUSEDKEY01";
constexpr const char* kSecret = "refused-secret";
constexpr const char* kPositions = "/v5/position/list";
constexpr const char* kWallet = "/v5/account/wallet-balance";

// Clients of one process sharing one request budget, against the fake
// exchange, every clock virtual: the fake's too, so signed requests stay
// inside their receive window however far the test moves time.
class RefusalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.listen());
        server_.addAccount(kKey, kSecret);
        nowMs_ = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
        server_.setClock([this] { return nowMs_; });
        budget_ = BybitRequestPacer::forProcess(clock(), noSleep());
    }

    Clock clock()
    {
        return [this] { return fromEpochMicros(nowMs_ * 1000); };
    }

    BybitSleep noSleep()
    {
        return [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            pauses_.push_back(pause.count());
            co_return;
        };
    }

    std::unique_ptr<BybitRestClient> makeClient()
    {
        BybitRestOptions options;
        options.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.clock = clock();
        options.sleep = noSleep();
        options.requestTimeout = 5000ms;
        options.processPacer = budget_;
        auto client = std::make_unique<BybitRestClient>(std::move(options));
        client->setCredentials(ExchangeCredentials{kKey, kSecret, false});
        runTask(client->ensureTimeSynced());
        return client;
    }

    static std::optional<BybitException> failureOf(QCoro::Task<nlohmann::json>&& task)
    {
        try {
            runTask(std::move(task));
        } catch (const BybitException& error) {
            return error;
        }
        return std::nullopt;
    }

    // The text of a hold that ends `inMs` from now.
    std::string heldUntil(std::int64_t inMs, const std::string& answer = "HTTP 403") const
    {
        return "Биржа отклонила запросы (" + answer + "): запросы остановлены до "
            + QDateTime::fromMSecsSinceEpoch(nowMs_ + inMs).toString("HH:mm:ss").toStdString();
    }

    FakeBybitServer server_;
    std::int64_t nowMs_ = 0;
    std::vector<long> pauses_;
    std::shared_ptr<BybitRequestPacer> budget_;
};

TEST_F(RefusalTest, ForbiddenIsNeverRepeatedAndHoldsEveryClientOfTheProcessForAMinute)
{
    const auto first = makeClient();
    const auto second = makeClient();
    server_.failAlways(kPositions, FakeHttpReply::raw(403, ""));
    server_.clearRequests();

    const auto refused = failureOf(first->get(kPositions, {{"category", "linear"}}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(refused->isRefusal());
    EXPECT_FALSE(refused->isLostAnswer());
    EXPECT_EQ(refused->displayMessage(), heldUntil(60000));
    EXPECT_EQ(refused->endpoint(), kPositions);

    // Another account's client, another endpoint, an unsigned read: all held,
    // nothing leaves, and each says when requests go again.
    nowMs_ += 59999;
    for (const auto& [client, path, signedRequest] :
         {std::tuple{second.get(), kWallet, true}, std::tuple{first.get(), "/v5/market/time", false}}) {
        const auto held = failureOf(client->get(path, {}, signedRequest));
        ASSERT_TRUE(held.has_value()) << path;
        EXPECT_EQ(held->displayMessage(), heldUntil(1)) << path;
        EXPECT_EQ(held->endpoint(), path);
        EXPECT_TRUE(held->isRefusal());
        EXPECT_FALSE(held->isLostAnswer());
    }
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(pauses_.empty());

    // The hold over, requests go again.
    nowMs_ += 1;
    EXPECT_FALSE(failureOf(second->get(kWallet, {})).has_value());
    EXPECT_EQ(server_.requestsTo(kWallet).size(), 1u);
}

TEST_F(RefusalTest, EachFurtherForbiddenDoublesTheHoldUpToTenMinutes)
{
    const auto client = makeClient();
    server_.failAlways(kPositions, FakeHttpReply::raw(403, "banned"));
    server_.clearRequests();

    std::size_t sent = 0;
    for (const int minutes : {1, 2, 4, 8, 10, 10}) {
        SCOPED_TRACE(minutes);
        const std::int64_t holdMs = minutes * 60000LL;
        const auto refused = failureOf(client->get(kPositions, {}));
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->displayMessage(), heldUntil(holdMs, "HTTP 403: banned"));
        EXPECT_EQ(server_.requests().size(), ++sent);
        nowMs_ += holdMs - 1;
        EXPECT_TRUE(failureOf(client->get(kWallet, {})).has_value());
        EXPECT_EQ(server_.requests().size(), sent);
        nowMs_ += 1;
    }

    // An answer after the hold: the exchange serves the address again, and
    // a later refusal starts from a minute.
    EXPECT_FALSE(failureOf(client->get(kWallet, {})).has_value());
    const auto refused = failureOf(client->get(kPositions, {}));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->displayMessage(), heldUntil(60000, "HTTP 403: banned"));
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(RefusalTest, RefusalsOfRequestsAlreadyOnTheirWayAreOneHold)
{
    std::vector<std::unique_ptr<BybitRestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(makeClient());
    }
    server_.failAlways(kPositions, FakeHttpReply::raw(403, ""));
    server_.clearRequests();

    // Every account's poll has left before the first refusal comes back.
    auto failures = std::make_shared<std::vector<std::optional<BybitException>>>();
    for (const auto& client : clients) {
        [](BybitRestClient* c, std::shared_ptr<std::vector<std::optional<BybitException>>> out) -> QCoro::Task<void> {
            try {
                co_await c->get(kPositions, {});
                out->push_back(std::nullopt);
            } catch (const BybitException& error) {
                out->push_back(error);
            }
        }(client.get(), failures);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return failures->size() == clients.size(); }, 5000));
    EXPECT_EQ(server_.requests().size(), clients.size());
    for (const auto& failure : *failures) {
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->displayMessage(), heldUntil(60000));
    }

    nowMs_ += 60000;
    server_.clearFailures(kPositions);
    EXPECT_FALSE(failureOf(clients[0]->get(kPositions, {})).has_value());
}

} // namespace
} // namespace stelmar
