/*
 * Runs the same contract tests against two exchange clients: the production Bybit client over a
 * loopback HTTP server and stream, and the FakeExchangeClient used by the runtime tests. The
 * abstract Subject gives every test one way to shape the account, push changes, fail or delay
 * position reads and refuse or cut orders; RealSubject acts through the fake server and stream,
 * and FakeSubject acts through the fake client's fields. The fixture builds the subject named by
 * the test parameter and records every positionUpdates list as a leg-key-to-size map. Tests then
 * compare those maps, the values returned by fetchPositions, lastError and the publishing flags to
 * assert the same behaviour from both subjects.
 */
#include "data/bybit/bybit_exchange_client.h"
#include "domain/models/leg_increase.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_exchange_client.h"
#include "support/run_task.h"

#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the account runtime relies on from its exchange client, checked
// against the production client (on the loopback exchange and stream) and
// against the fake the runtime's own tests use, so the fake never promises
// what the client does not do.

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::runTask;

using Sizes = std::map<std::string, Decimal>;  // leg key -> size

// Keys each position by legKey, for example "BTCUSDT#0" for index 0. A later position with the
// same key overwrites an earlier one, and list order is ignored in comparisons.
Sizes sizesOf(const std::vector<Position>& list)
{
    Sizes sizes;
    for (const Position& position : list) {
        sizes[legKey(position.symbol, position.positionIdx)] = position.size;
    }
    return sizes;
}

// One client under test and the exchange behind it.
class Subject {
public:
    virtual ~Subject() = default;
    virtual ExchangeClient& client() = 0;
    // Connects to an account holding these long legs (symbol -> size).
    virtual void open(const Sizes& legs) = 0;
    // The account's leg changes without a push (size 0 closes it).
    virtual void exchangeHas(const std::string& symbol, const char* size) = 0;
    // The account's leg changes and the exchange pushes the change.
    virtual void push(const std::string& symbol, const char* size) = 0;
    // While true, every position read fails; false restores normal answers.
    virtual void failPositionReads(bool fail) = 0;
    // The next position read is answered late, with what the account held
    // when it arrived; `readArrived` tells when it has.
    virtual void holdNextPositionRead() = 0;
    // Only meaningful after holdNextPositionRead.
    virtual bool readArrived() = 0;
    virtual void releaseRead() = 0;
    // Affects only the next reduction; later ones behave normally.
    virtual void refuseNextReduction() = 0;
    // Cuts the leg; the cut is carried out but its answer is lost, so the
    // client reads the leg back alone, and that read is answered with a
    // valid list without the leg.
    virtual void cutWithLostAnswerAndShortReadBack(const std::string& symbol, const char* qty) = 0;
};

class RealSubject : public Subject {
public:
    // The key is registered on both the REST server and the stream so that the client's signed
    // requests and its stream login are both accepted. Both URL lists name the same loopback
    // endpoint twice, so whichever entry the client uses reaches the same account state.
    RealSubject()
    {
        server_.listen();
        stream_.start();
        server_.addAccount("KEY0001", "secret");
        stream_.addAccount("KEY0001", "secret");
        server_.useAccountModel();
        server_.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        BybitExchangeOptions options;
        options.rest.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.ws.urls = {stream_.url(), stream_.url()};
        client_ = std::make_unique<BybitExchangeClient>(std::move(options));
    }
    // Disposes the client and waits up to 5 s for the stream to see its connections close. It then
    // delivers deferred deletions so objects the client released are freed while the server and
    // stream still exist.
    ~RealSubject() override
    {
        client_->dispose();
        QTest::qWaitFor([this] { return stream_.openConnections() == 0; }, 5000);
        client_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ExchangeClient& client() override { return *client_; }
    // Legs are set before connecting so that the client's first read already sees them. The method
    // returns only after the stream is subscribed, the client reports connected, and the order
    // list has been requested at least twice, meaning the read after subscription has been sent.
    void open(const Sizes& legs) override
    {
        for (const auto& [symbol, size] : legs) {
            server_.setLeg(leg(symbol, size));
        }
        runTask(client_->connect({"KEY0001", "secret", false}));
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return stream_.subscribeCount() > 0 && client_->state() == ConnectionState::connected;
            },
            5000));
        // The client reads its lists again once its stream is subscribed.
        ASSERT_TRUE(QTest::qWaitFor([this] { return server_.requestsTo("/v5/order/realtime").size() >= 2; }, 5000));
        QTest::qWait(50);
    }
    void exchangeHas(const std::string& symbol, const char* size) override
    {
        server_.setLeg(leg(symbol, Decimal::fromString(size)));
    }
    // The server's state is updated first, so a read made after the push agrees with what was
    // pushed.
    void push(const std::string& symbol, const char* size) override
    {
        const test::FakeLeg changed = leg(symbol, Decimal::fromString(size));
        server_.setLeg(changed);
        stream_.pushPosition(nlohmann::json::array({test::legRow(changed)}));
    }
    void failPositionReads(bool fail) override
    {
        if (fail) {
            server_.failAlways("/v5/position/list", test::FakeHttpReply::retCode(10001, "params error"));
        } else {
            server_.clearFailures("/v5/position/list");
        }
    }
    void holdNextPositionRead() override
    {
        // Counts requests already made so readArrived only reacts to the held one.
        reads_ = server_.requestsTo("/v5/position/list").size();
        server_.holdNext("/v5/position/list", 700ms);
    }
    bool readArrived() override { return server_.requestsTo("/v5/position/list").size() > reads_; }
    // Nothing to do here: the server answers the held read by itself after 700 ms.
    void releaseRead() override {}
    void refuseNextReduction() override
    {
        server_.enqueue("/v5/order/create",
                        test::FakeHttpReply::retCode(110017, "current position is zero, cannot fix reduce-only order qty"));
    }
    void cutWithLostAnswerAndShortReadBack(const std::string& symbol, const char* qty) override
    {
        // Qt's own resend of the lost one meets the rate limit.
        server_.answerInTurn("/v5/order/create", {{test::FakeHttpReply::drop(), true},
                                                  {test::FakeHttpReply::raw(429, "too many visits")}});
        // Shared by every copy of the predicate, so std::exchange lets only the first read naming
        // this symbol get the empty list; later reads reach the account normally.
        auto left = std::make_shared<bool>(true);
        server_.failWhen(
            "/v5/position/list",
            [left, symbol](const test::FakeHttpRequest& request) {
                return request.query.find("symbol=" + symbol) != std::string::npos && std::exchange(*left, false);
            },
            test::FakeHttpReply::ok(
                {{"category", "linear"}, {"list", nlohmann::json::array()}, {"nextPageCursor", ""}}));
        // Even with both answers lost, the client is expected to report done, reaching that
        // outcome through the leg read-back.
        EXPECT_EQ(runTask(client_->reducePosition(0, Decimal::fromString(qty), "Buy", symbol)),
                  ActionOutcome::done);
        server_.clearFailures("/v5/order/create");
    }

private:
    static test::FakeLeg leg(const std::string& symbol, Decimal size)
    {
        test::FakeLeg leg;
        leg.symbol = symbol;
        leg.size = std::move(size);
        return leg;
    }

    test::FakeBybitServer server_;
    test::FakeBybitStream stream_;
    std::unique_ptr<BybitExchangeClient> client_;
    std::size_t reads_ = 0;
};

// Drives the fake client directly: legs live in its positions field, and a push is an explicit
// pushPositions call with the whole list.
class FakeSubject : public Subject {
public:
    ExchangeClient& client() override { return client_; }
    void open(const Sizes& legs) override
    {
        for (const auto& [symbol, size] : legs) {
            set(symbol, size);
        }
        runTask(client_.connect({"KEY0001", "secret", false}));
    }
    void exchangeHas(const std::string& symbol, const char* size) override
    {
        set(symbol, Decimal::fromString(size));
    }
    void push(const std::string& symbol, const char* size) override
    {
        set(symbol, Decimal::fromString(size));
        client_.pushPositions(client_.positions);
    }
    void failPositionReads(bool fail) override
    {
        if (fail) {
            // Adding fetchPositions to fallbackFetches makes the fake fail its position reads;
            // erasing it restores them.
            client_.fallbackFetches.insert(test::FakeExchangeClient::Operation::fetchPositions);
        } else {
            client_.fallbackFetches.erase(test::FakeExchangeClient::Operation::fetchPositions);
        }
    }
    void holdNextPositionRead() override
    {
        // Only fetchPositions is gated, so the read waits at the gate while pushes and reductions
        // still go through.
        client_.gatedOperations = {{test::FakeExchangeClient::Operation::fetchPositions}};
        client_.gate.close();
    }
    // A read counts as arrived once it is waiting at the gate.
    bool readArrived() override { return client_.gate.waiting() > 0; }
    void releaseRead() override { client_.gate.open(); }
    void refuseNextReduction() override
    {
        // Queues one failed outcome and sets the error text that lastError is expected to report.
        client_.outcomes.push_back(ActionOutcome::failed);
        client_.actionError = "Bybit error 110017: current position is zero";
    }
    void cutWithLostAnswerAndShortReadBack(const std::string& symbol, const char* qty) override
    {
        EXPECT_EQ(runTask(client_.reducePosition(0, Decimal::fromString(qty), "Buy", symbol)),
                  ActionOutcome::done);
        // Publishes the read-back of the one leg after the reduction, as the real client does
        // after a lost answer.
        client_.readLegBack(symbol, 0, true);
    }

private:
    // Removes every position of the symbol and adds a long leg only for a positive size, so "0"
    // closes the leg. The notional follows from the fixed mark price; size 5 gives 500.
    void set(const std::string& symbol, Decimal size)
    {
        std::erase_if(client_.positions, [&](const Position& p) { return p.symbol == symbol; });
        if (size.isPositive()) {
            Position leg;
            leg.symbol = symbol;
            leg.side = PositionSide::long_;
            leg.size = std::move(size);
            leg.markPrice = "100"_d;
            leg.entryPrice = "100"_d;
            leg.leverage = "10"_d;
            leg.notional = leg.size * leg.markPrice;
            client_.positions.push_back(leg);
        }
    }

    test::FakeExchangeClient client_;
};

struct SubjectKind {
    const char* name;
    std::function<std::unique_ptr<Subject>()> make;
};

void PrintTo(const SubjectKind& kind, std::ostream* os)
{
    *os << kind.name;
}

class ExchangeClientContractTest : public ::testing::TestWithParam<SubjectKind> {
protected:
    // The fixture's context object owns the connection, so recording ends when the fixture is
    // destroyed; TearDown destroys the subject first.
    void SetUp() override
    {
        subject = GetParam().make();
        QObject::connect(&subject->client(), &ExchangeClient::positionUpdates, &context,
                         [this](const std::vector<Position>& list) { emitted.push_back(sizesOf(list)); });
    }
    void TearDown() override { subject.reset(); }

    // Looks only at the latest emission and waits up to 5 s for it to match, so intermediate lists
    // do not matter.
    bool emittedNow(const Sizes& sizes)
    {
        return QTest::qWaitFor([&] { return !emitted.empty() && emitted.back() == sizes; }, 5000);
    }

    std::unique_ptr<Subject> subject;
    QObject context;
    std::vector<Sizes> emitted;
};

TEST_P(ExchangeClientContractTest, EveryEmissionAndReadIsTheCompleteList)
{
    subject->open({{"BTCUSDT", "5"_d}, {"ETHUSDT", "1"_d}});
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "5"_d}, {"ETHUSDT#0", "1"_d}}));

    subject->push("BTCUSDT", "7");
    EXPECT_TRUE(emittedNow({{"BTCUSDT#0", "7"_d}, {"ETHUSDT#0", "1"_d}}));
    subject->push("ETHUSDT", "0");  // closed: absent, not kept
    EXPECT_TRUE(emittedNow({{"BTCUSDT#0", "7"_d}}));

    // A read answers and publishes the whole list the exchange holds.
    subject->exchangeHas("SOLUSDT", "2");
    const Sizes expected{{"BTCUSDT#0", "7"_d}, {"SOLUSDT#0", "2"_d}};
    // The read returns the whole list and also publishes it, including SOLUSDT, which was never
    // pushed.
    EXPECT_EQ(sizesOf(runTask(subject->client().fetchPositions())), expected);
    EXPECT_EQ(emitted.back(), expected);
    EXPECT_FALSE(subject->client().lastError().has_value());

    // Leaving publishes empty lists.
    runTask(subject->client().disconnect());
    // Disconnecting must publish an empty list, not leave the last one standing.
    EXPECT_TRUE(emittedNow({}));
    EXPECT_EQ(subject->client().state(), ConnectionState::disconnected);
}

TEST_P(ExchangeClientContractTest, FailedReadAnswersTheLastKnownListWithTheReasonAndPublishesNothing)
{
    subject->open({{"BTCUSDT", "15"_d}});
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "15"_d}}));
    subject->exchangeHas("BTCUSDT", "10");
    subject->failPositionReads(true);
    const std::size_t emissions = emitted.size();

    // While reads fail, the answer is the last known 15 rather than the exchange's 10, the reason
    // is kept in lastError, and nothing new is emitted.
    EXPECT_EQ(sizesOf(runTask(subject->client().fetchPositions())), (Sizes{{"BTCUSDT#0", "15"_d}}));
    EXPECT_TRUE(subject->client().lastError().has_value());
    EXPECT_EQ(emitted.size(), emissions);

    subject->failPositionReads(false);
    // The first successful read returns the exchange's 10 and clears the error.
    EXPECT_EQ(sizesOf(runTask(subject->client().fetchPositions())), (Sizes{{"BTCUSDT#0", "10"_d}}));
    EXPECT_FALSE(subject->client().lastError().has_value());
}

TEST_P(ExchangeClientContractTest, LateReadKeepsALegPushedAfterItLeft)
{
    subject->open({{"BTCUSDT", "15"_d}, {"ETHUSDT", "1"_d}});
    subject->holdNextPositionRead();
    std::optional<std::vector<Position>> answer;
    // The coroutine starts at once and runs until its read is held; the answer lands in `answer`
    // when the read completes.
    [](ExchangeClient* client, std::optional<std::vector<Position>>* out) -> QCoro::Task<void> {
        *out = co_await client->fetchPositions();
    }(&subject->client(), &answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return subject->readArrived(); }, 5000));
    std::vector<std::set<std::string>> aside;
    // Records, for each emission that comes from a read, the legs the read says it did not supply.
    QObject::connect(&subject->client(), &ExchangeClient::positionUpdates, &subject->client(), [&] {
        if (subject->client().publishingRead()) {
            aside.push_back(subject->client().publishingReadAside());
        }
    });

    // The push lands after the held read was sent, so the read's own view of BTCUSDT is older than
    // the pushed 10.
    subject->push("BTCUSDT", "10");  // cut after the read left
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "10"_d}, {"ETHUSDT#0", "1"_d}}));
    subject->releaseRead();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));

    const Sizes expected{{"BTCUSDT#0", "10"_d}, {"ETHUSDT#0", "1"_d}};
    EXPECT_EQ(sizesOf(*answer), expected);
    EXPECT_EQ(emitted.back(), expected);
    // Its answer says the pushed leg is not its word.
    EXPECT_EQ(aside, (std::vector<std::set<std::string>>{{"BTCUSDT#0"}}));
}

TEST_P(ExchangeClientContractTest, ActionsAnswerOutcomesAndLeaveTheReasonOfARefusal)
{
    subject->open({{"BTCUSDT", "15"_d}});
    // A done reduction leaves no error behind.
    EXPECT_EQ(runTask(subject->client().reducePosition(0, "5"_d, "Buy", "BTCUSDT")), ActionOutcome::done);
    EXPECT_FALSE(subject->client().lastError().has_value());

    subject->refuseNextReduction();
    EXPECT_EQ(runTask(subject->client().reducePosition(0, "1"_d, "Buy", "BTCUSDT")), ActionOutcome::failed);
    ASSERT_TRUE(subject->client().lastError().has_value());
    // The refusal must leave a non-empty reason in lastError.
    EXPECT_FALSE(subject->client().lastError()->empty());
}

TEST_P(ExchangeClientContractTest, DoneReductionShowsInTheLastKnownListUntilTheExchangeSpeaks)
{
    subject->open({{"BTCUSDT", "15"_d}, {"ETHUSDT", "1"_d}});
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "15"_d}, {"ETHUSDT#0", "1"_d}}));
    subject->failPositionReads(true);
    const std::size_t emissions = emitted.size();

    // No push follows the cut: the list offered next is not the one from before it.
    EXPECT_EQ(runTask(subject->client().reducePosition(0, "5"_d, "Buy", "BTCUSDT")), ActionOutcome::done);
    EXPECT_EQ(emitted.size(), emissions);
    EXPECT_EQ(sizesOf(runTask(subject->client().fetchPositions())),
              (Sizes{{"BTCUSDT#0", "10"_d}, {"ETHUSDT#0", "1"_d}}));

    // The exchange's own word replaces the estimate.
    subject->push("BTCUSDT", "11");
    EXPECT_TRUE(emittedNow({{"BTCUSDT#0", "11"_d}, {"ETHUSDT#0", "1"_d}}));
}

// The list published after a read of one leg is no read of the others: it
// says which leg it read, and a short answer leaves only that leg out.
TEST_P(ExchangeClientContractTest, ListAfterAReadOfOneLegSaysWhichLegItRead)
{
    subject->open({{"BTCUSDT", "15"_d}, {"ETHUSDT", "1"_d}});
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "15"_d}, {"ETHUSDT#0", "1"_d}}));
    std::vector<std::pair<bool, std::optional<std::string>>> said;
    ExchangeClient& client = subject->client();
    QObject::connect(&client, &ExchangeClient::positionUpdates, &context, [&said, &client] {
        said.emplace_back(client.publishingRead(), client.publishingLegRead());
    });

    // The read-back of BTCUSDT finds no such leg, so the emission drops it and keeps ETHUSDT,
    // which was not read.
    subject->cutWithLostAnswerAndShortReadBack("BTCUSDT", "5");
    ASSERT_TRUE(emittedNow({{"ETHUSDT#0", "1"_d}}));
    ASSERT_FALSE(said.empty());
    // The emission is not a full read (false) and names the one leg it read.
    EXPECT_EQ(said.back(), (std::pair<bool, std::optional<std::string>>{false, "BTCUSDT#0"}));

    subject->push("BTCUSDT", "10");
    ASSERT_TRUE(emittedNow({{"BTCUSDT#0", "10"_d}, {"ETHUSDT#0", "1"_d}}));
    // A push is neither a full read nor a leg read, and the flag stays clear after the emission.
    EXPECT_EQ(said.back(), (std::pair<bool, std::optional<std::string>>{false, std::nullopt}));
    EXPECT_FALSE(client.publishingLegRead().has_value());
}

// Each test runs once per subject, named "Bybit" and "Fake", so both clients must satisfy every
// contract above.
INSTANTIATE_TEST_SUITE_P(
    Clients, ExchangeClientContractTest,
    ::testing::Values(SubjectKind{"Bybit", [] { return std::unique_ptr<Subject>(new RealSubject()); }},
                      SubjectKind{"Fake", [] { return std::unique_ptr<Subject>(new FakeSubject()); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace stelmar
