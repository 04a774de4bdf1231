#include "data/bybit/bybit_request_pacer.h"
#include "exchange_fixture.h"
#include "support/call_gate.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpReply;
using test::FakeHttpRequest;
using test::FakeOrder;
using test::runTask;

constexpr const char* kAmend = "/v5/order/amend";
constexpr const char* kCreate = "/v5/order/create";

// Waits of the client in virtual time: each is held until the test moves
// the clock to its end.
class VirtualSleeps {
public:
    // `earlyBy` of 20 ends each wait a twentieth early, as Qt's coarse
    // timers may.
    explicit VirtualSleeps(std::int64_t* nowMs, int earlyBy = 0) : nowMs_(nowMs), earlyBy_(earlyBy) {}

    BybitSleep op()
    {
        return [this](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            auto gate = std::make_shared<test::CallGate>();
            gate->close();
            const std::int64_t early = earlyBy_ > 0 ? pause.count() / earlyBy_ : 0;
            held_.emplace(*nowMs_ + pause.count() - early, gate);
            co_await gate->pass();
        };
    }

    bool empty() const { return held_.empty(); }

    // Moves the clock to the earliest end of a held wait and ends every
    // wait due by then.
    void fireNext()
    {
        if (held_.empty()) {
            return;
        }
        *nowMs_ = std::max(*nowMs_, held_.begin()->first);
        while (!held_.empty() && held_.begin()->first <= *nowMs_) {
            std::shared_ptr<test::CallGate> gate = held_.begin()->second;
            held_.erase(held_.begin());
            gate->open();
        }
    }

private:
    std::int64_t* nowMs_;
    int earlyBy_ = 0;
    std::multimap<std::int64_t, std::shared_ptr<test::CallGate>> held_;
};

// The clients' network, knowing which requests handed to it are still
// unanswered. An order action leaves only once the one before it has been
// sent, and an amendment only after its order was read, so while anything
// is on its way an action may be about to go out: the test moves the clock
// on only when nothing is, however long a busy machine takes to carry it.
class WatchedNetwork : public QNetworkAccessManager {
public:
    bool idle() const { return unanswered_->empty(); }

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override
    {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, body);
        unanswered_->insert(reply);
        // The set is shared with the connections: the manager deletes the
        // replies it still has only after this class's part of it is gone.
        const auto answered = [unanswered = unanswered_, reply] { unanswered->erase(reply); };
        connect(reply, &QNetworkReply::finished, reply, answered);
        connect(reply, &QObject::destroyed, answered);
        return reply;
    }

private:
    std::shared_ptr<std::set<const QNetworkReply*>> unanswered_ =
        std::make_shared<std::set<const QNetworkReply*>>();
};

// The most of `times` (ascending) inside any span of `spanMs`.
int mostWithin(const std::vector<std::int64_t>& times, std::int64_t spanMs)
{
    int most = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const auto end = std::lower_bound(times.begin(), times.end(), times[i] + spanMs);
        most = std::max(most, static_cast<int>(end - (times.begin() + static_cast<std::ptrdiff_t>(i))));
    }
    return most;
}

// The exchange client against the fake exchange with every clock virtual:
// the fake stamps each request with the virtual time it arrived at, and
// the client's waits move that time on only when the test lets them end.
class PacingTest : public test::ExchangeFixture {
protected:
    void SetUp() override
    {
        test::ExchangeFixture::SetUp();
        // A whole second, so the clock correction (taken from the exchange's
        // whole seconds) is exact and reset times convert without a lag.
        nowMs_ = localMs() / 1000 * 1000;
        server_.setServerOffsetMs(0);
        stream_.setServerOffsetMs(0);
        server_.setClock([this] { return nowMs_; });
        stream_.setClock([this] { return nowMs_; });
    }

    void TearDown() override
    {
        if (client_) {
            client_->dispose();
        }
        // Nothing may stay suspended on a wait the test never ended.
        for (int round = 0; round < 100 && !sleeps_.empty(); ++round) {
            sleeps_.fireNext();
            QTest::qWait(5);
        }
        test::ExchangeFixture::TearDown();
    }

    Clock clock()
    {
        return [this] { return fromEpochMicros(nowMs_ * 1000); };
    }

    BybitExchangeClient& makePacedClient(std::shared_ptr<BybitRequestPacer> budget = nullptr,
                                         std::chrono::milliseconds requestTimeout = 5000ms)
    {
        BybitExchangeOptions options;
        options.rest.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.rest.clock = clock();
        options.rest.sleep = sleeps_.op();
        options.rest.requestTimeout = requestTimeout;
        options.rest.processPacer = std::move(budget);
        options.rest.network = network_;
        options.ws.urls = {stream_.url(), stream_.url()};
        options.ws.sleep = sleep_.op();
        options.ws.ticker = ticker_.op();
        options.ws.clock = clock();
        options.localClock = clock();
        client_ = std::make_unique<BybitExchangeClient>(std::move(options));
        runTask(client_->connect({kKey, kSecret, false}));
        EXPECT_TRUE(test::waitFor([this] { return client_->state() == ConnectionState::connected; }));
        server_.clearRequests();
        return *client_;
    }

    // Orders of the fake account, each to be shrunk from 5 to 4.
    std::vector<std::string> addOrders(int count)
    {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) {
            FakeOrder order = test::limitOrder("ETHUSDT", "5");
            order.orderId = "o" + std::to_string(i);
            ids.push_back(server_.addOrder(order));
        }
        return ids;
    }

    using Outcomes = std::shared_ptr<std::vector<std::optional<ActionOutcome>>>;

    // Starts every action at once, as one evaluation does.
    static Outcomes start(const std::vector<std::function<QCoro::Task<ActionOutcome>()>>& actions)
    {
        auto outcomes = std::make_shared<std::vector<std::optional<ActionOutcome>>>(actions.size());
        for (std::size_t i = 0; i < actions.size(); ++i) {
            [](std::function<QCoro::Task<ActionOutcome>()> run, Outcomes out, std::size_t at) -> QCoro::Task<void> {
                (*out)[at] = co_await run();
            }(actions[i], outcomes, i);
        }
        return outcomes;
    }

    // Runs virtual time on until every action has answered.
    std::vector<ActionOutcome> finish(const Outcomes& outcomes)
    {
        const auto allDone = [&] {
            return std::all_of(outcomes->begin(), outcomes->end(), [](const auto& o) { return o.has_value(); });
        };
        for (int round = 0; round < 200 && !allDone(); ++round) {
            // What is on the wire arrives before the clock moves on.
            test::waitFor([&] { return allDone() || !sleeps_.empty(); });
            settle();
            if (!allDone()) {
                sleeps_.fireNext();
            }
        }
        EXPECT_TRUE(allDone());
        std::vector<ActionOutcome> result;
        for (const auto& outcome : *outcomes) {
            result.push_back(outcome.value_or(ActionOutcome::unknown));
        }
        return result;
    }

    // Lets the event loop run until nothing is on its way and the fake has
    // seen no new request for a while: Qt queues requests over a few
    // connections, so one released may take some turns of the loop to
    // arrive.
    void settle()
    {
        for (int round = 0; round < 100; ++round) {
            test::waitFor([&] { return network_->idle(); });
            const std::size_t seen = server_.requests().size();
            QTest::qWait(150);
            if (server_.requests().size() == seen && network_->idle()) {
                return;
            }
        }
    }

    std::vector<ActionOutcome> runTogether(const std::vector<std::function<QCoro::Task<ActionOutcome>()>>& actions)
    {
        return finish(start(actions));
    }

    std::function<QCoro::Task<ActionOutcome>()> amend(const std::string& orderId)
    {
        return [this, orderId] { return client_->amendOrderQty(Decimal(4), orderId, "ETHUSDT"); };
    }

    std::vector<std::function<QCoro::Task<ActionOutcome>()>> amendEach(const std::vector<std::string>& ids)
    {
        std::vector<std::function<QCoro::Task<ActionOutcome>()>> actions;
        for (const std::string& id : ids) {
            actions.push_back(amend(id));
        }
        return actions;
    }

    std::function<QCoro::Task<ActionOutcome>()> cut()
    {
        return [this] { return client_->reducePosition(0, Decimal::fromString("0.4"), "Buy", "BTCUSDT"); };
    }

    // The most order actions that arrived at the fake within any one second.
    int mostPerSecond() const
    {
        std::vector<std::int64_t> times;
        for (const FakeHttpRequest& request : server_.requests()) {
            if (request.path == kAmend || request.path == kCreate || request.path == "/v5/order/cancel") {
                times.push_back(request.receivedAtMs);
            }
        }
        std::sort(times.begin(), times.end());
        return mostWithin(times, 1000);
    }

    // A bare REST client of the account, its clock in sync with the fake's.
    std::unique_ptr<BybitRestClient> makeRest(std::shared_ptr<BybitOrderActionWindows> orderWindows = nullptr)
    {
        BybitRestOptions options;
        options.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.clock = clock();
        options.sleep = sleeps_.op();
        options.orderWindows = std::move(orderWindows);
        options.network = network_;
        auto rest = std::make_unique<BybitRestClient>(std::move(options));
        rest->setCredentials(ExchangeCredentials{kKey, kSecret, false});
        runTask(rest->syncTime());
        return rest;
    }

    // Starts an amendment of each order through `rest` at once.
    static Outcomes amendThrough(BybitRestClient& rest, const std::vector<std::string>& ids)
    {
        std::vector<std::function<QCoro::Task<ActionOutcome>()>> actions;
        for (const std::string& id : ids) {
            actions.push_back([&rest, id]() -> QCoro::Task<ActionOutcome> {
                nlohmann::ordered_json body = {
                    {"category", "linear"}, {"symbol", "ETHUSDT"}, {"orderId", id}, {"qty", "4"}};
                co_await rest.post(kAmend, std::move(body));
                co_return ActionOutcome::done;
            });
        }
        return start(actions);
    }

    std::int64_t nowMs_ = 0;
    VirtualSleeps sleeps_{&nowMs_};
    std::shared_ptr<WatchedNetwork> network_ = std::make_shared<WatchedNetwork>();
};

TEST_F(PacingTest, BurstOfAmendmentsNeverExceedsTenOrderActionsPerSecond)
{
    const std::vector<std::string> ids = addOrders(35);
    makePacedClient();
    const std::int64_t start = nowMs_;

    const std::vector<ActionOutcome> outcomes = runTogether(amendEach(ids));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ActionOutcome::done), 35);
    EXPECT_EQ(server_.requestsTo(kAmend).size(), 35u);
    // One of the exchange's ten is left for a copy Qt may send again itself.
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond - 1);
    // Paced, not stalled: 35 actions, 9 a window, take three waits of a window.
    EXPECT_EQ(nowMs_ - start, 3 * BybitRequestPacer::kOrderActionsWindow.count());
}

// An answer lost on a dropped kept-alive connection: Qt sends the amendment
// again by itself, a copy the client never sees leave. The exchange still
// sees no more than ten order actions in any second.
TEST_F(PacingTest, CopyQtSendsAgainByItselfStaysInsideTheExchangesTen)
{
    const std::vector<std::string> ids = addOrders(20);
    makePacedClient();
    server_.afterExecution(kAmend, FakeHttpReply::drop());

    const std::vector<ActionOutcome> outcomes = runTogether(amendEach(ids));
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ActionOutcome::done), 20);
    EXPECT_EQ(server_.requestsTo(kAmend).size(), 21u);
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond);
}

// Two amendments lose their answers twice over (the request and the copy Qt
// sends by itself) and are repeated a moment later; more amendments come
// meanwhile. The copies count against the window once their failure is
// seen, so the exchange still sees no more than ten in any second.
TEST_F(PacingTest, CopiesSeenFailingCountAgainstTheWindow)
{
    const std::vector<std::string> ids = addOrders(11);
    makePacedClient();
    std::map<std::string, int> arrivals;
    server_.failWhen(
        kAmend,
        [&](const FakeHttpRequest& request) {
            const std::string orderId = nlohmann::json::parse(request.body).value("orderId", "");
            return (orderId == ids[0] || orderId == ids[1]) && ++arrivals[orderId] <= 2;
        },
        FakeHttpReply::drop());

    const Outcomes first = start(amendEach({ids[0], ids[1]}));
    ASSERT_TRUE(test::waitFor([&] { return !sleeps_.empty(); }));  // a repeat waits its pause
    settle();
    // Both went out twice: Qt sent each again on its own.
    ASSERT_EQ(arrivals[ids[0]], 2);
    ASSERT_EQ(arrivals[ids[1]], 2);
    const Outcomes rest = start(amendEach(std::vector<std::string>(ids.begin() + 2, ids.end())));

    const std::vector<ActionOutcome> repeated = finish(first);
    const std::vector<ActionOutcome> others = finish(rest);
    EXPECT_EQ(std::count(repeated.begin(), repeated.end(), ActionOutcome::done), 2);
    EXPECT_EQ(std::count(others.begin(), others.end(), ActionOutcome::done), 9);
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond);
}

// Six slow amendments hold every connection Qt keeps to the exchange; the
// amendments let out meanwhile wait inside Qt, and go all at once when the
// slow ones are answered. They count from when they leave, so the exchange
// still sees no more than ten in any second.
TEST_F(PacingTest, AmendmentsTheNetworkHeldBackCountFromWhenTheyLeave)
{
    const std::vector<std::string> ids = addOrders(18);
    const auto group = [&ids](int from, int to) {
        return std::vector<std::string>(ids.begin() + from, ids.begin() + to);
    };
    const std::unique_ptr<BybitRestClient> rest = makeRest();
    std::vector<std::function<void()>> answers;
    server_.setHoldScheduler([&answers](std::chrono::milliseconds, std::function<void()> answer) {
        answers.push_back(std::move(answer));
    });
    const std::int64_t begin = nowMs_;

    std::vector<Outcomes> all;
    for (int i = 0; i < 6; ++i) {
        server_.holdNext(kAmend, 1ms);
        all.push_back(amendThrough(*rest, group(i, i + 1)));
        ASSERT_TRUE(test::waitFor([&] { return answers.size() == static_cast<std::size_t>(i + 1); }));
    }
    nowMs_ = begin + 200;
    all.push_back(amendThrough(*rest, group(6, 9)));
    QTest::qWait(100);
    // The first six's slots have run out; the three let out at 200 ms have not.
    nowMs_ = begin + 1150;
    all.push_back(amendThrough(*rest, group(9, 15)));
    QTest::qWait(100);
    for (const std::function<void()>& answer : answers) {
        answer();
    }
    settle();
    nowMs_ = begin + 1350;
    all.push_back(amendThrough(*rest, group(15, 18)));

    for (const Outcomes& outcomes : all) {
        const std::vector<ActionOutcome> done = finish(outcomes);
        EXPECT_EQ(std::count(done.begin(), done.end(), ActionOutcome::done), static_cast<int>(done.size()));
    }
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond);
    rest->dispose();
}

// A reconnect or a key save makes the account a new client: it goes on in
// the order-action window the one before it left. Nine amendments, and
// half a second later five more through the new client: the exchange sees
// no more than ten in any second.
TEST_F(PacingTest, ANewClientOfTheSameKeysGoesOnInTheWindowTheOneBeforeItLeft)
{
    const std::vector<std::string> ids = addOrders(14);
    const auto windows = std::make_shared<BybitOrderActionWindows>(clock());
    std::unique_ptr<BybitRestClient> first = makeRest(windows);
    const std::vector<ActionOutcome> before = finish(amendThrough(*first, {ids.begin(), ids.begin() + 9}));
    first->dispose();
    first.reset();
    nowMs_ += 500;
    const std::unique_ptr<BybitRestClient> second = makeRest(windows);
    const std::vector<ActionOutcome> after = finish(amendThrough(*second, {ids.begin() + 9, ids.end()}));

    EXPECT_EQ(std::count(before.begin(), before.end(), ActionOutcome::done), 9);
    EXPECT_EQ(std::count(after.begin(), after.end(), ActionOutcome::done), 5);
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond);
    second->dispose();
}

// A program killed (or quit) and started again at once: the new process
// knows nothing of what the one before it sent, so its first order action
// waits until a window has passed since it began. Nine amendments as the
// first program ends, five through the next one 200 ms later: before, the
// exchange saw fourteen in a second.
TEST_F(PacingTest, AProgramStartedAgainSendsNoOrderActionUntilAWindowHasPassedSinceItBegan)
{
    const std::vector<std::string> ids = addOrders(14);
    std::unique_ptr<BybitRestClient> first = makeRest(std::make_shared<BybitOrderActionWindows>(clock()));
    nowMs_ += 2000;  // this program has run long enough to send at once
    const std::vector<ActionOutcome> before = finish(amendThrough(*first, {ids.begin(), ids.begin() + 9}));
    first->dispose();
    first.reset();
    nowMs_ += 200;
    const std::int64_t begin = nowMs_;
    const std::unique_ptr<BybitRestClient> second = makeRest(std::make_shared<BybitOrderActionWindows>(clock()));
    const std::vector<ActionOutcome> after = finish(amendThrough(*second, {ids.begin() + 9, ids.end()}));

    EXPECT_EQ(std::count(before.begin(), before.end(), ActionOutcome::done), 9);
    EXPECT_EQ(std::count(after.begin(), after.end(), ActionOutcome::done), 5);
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerSecond);
    // And no later than that: the wait is one window from the start.
    std::int64_t firstAfter = -1;
    for (const FakeHttpRequest& request : server_.requests()) {
        if (request.path == kAmend && request.receivedAtMs >= begin) {
            firstAfter = request.receivedAtMs;
            break;
        }
    }
    EXPECT_EQ(firstAfter - begin, BybitRequestPacer::kOrderActionsWindow.count());
    second->dispose();
}

// The wall clock set back an hour after the start (a time sync at login):
// the first order action still waits no longer than one window.
TEST_F(PacingTest, AClockSetBackAfterTheStartHoldsTheFirstOrderActionOneWindowAtMost)
{
    const std::vector<std::string> ids = addOrders(1);
    const auto windows = std::make_shared<BybitOrderActionWindows>(clock());
    nowMs_ -= 3600 * 1000;
    const std::int64_t begin = nowMs_;
    const std::unique_ptr<BybitRestClient> rest = makeRest(windows);

    EXPECT_EQ(finish(amendThrough(*rest, ids)), std::vector<ActionOutcome>{ActionOutcome::done});
    ASSERT_EQ(server_.requestsTo(kAmend).size(), 1u);
    EXPECT_LE(server_.requestsTo(kAmend).front().receivedAtMs - begin,
              BybitRequestPacer::kOrderActionsWindow.count());
    rest->dispose();
}

TEST_F(PacingTest, CutQueuedBehindFiftyAmendmentsGoesOutFirst)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    const std::vector<std::string> ids = addOrders(50);
    makePacedClient();
    const std::int64_t begin = nowMs_;
    const Outcomes amendments = start(amendEach(ids));
    // The first window's budget is spent and the other amendments wait their turn.
    ASSERT_TRUE(test::waitFor([&] {
        return server_.requestsTo(kAmend).size() == std::size_t{BybitRequestPacer::kOrderActionsPerWindow};
    }));
    settle();
    const Outcomes cutOutcome = start({cut()});

    EXPECT_EQ(finish(cutOutcome), std::vector<ActionOutcome>{ActionOutcome::done});
    const std::vector<ActionOutcome> amended = finish(amendments);
    EXPECT_EQ(std::count(amended.begin(), amended.end(), ActionOutcome::done), 50);
    EXPECT_EQ(server_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));
    // The cut is the first order action of the next window.
    std::size_t before = 0;
    std::int64_t cutAt = -1;
    for (const FakeHttpRequest& request : server_.requests()) {
        if (request.path == kCreate) {
            cutAt = request.receivedAtMs;
            break;
        }
        before += request.path == kAmend ? 1 : 0;
    }
    EXPECT_EQ(before, std::size_t{BybitRequestPacer::kOrderActionsPerWindow});
    EXPECT_EQ(cutAt - begin, BybitRequestPacer::kOrderActionsWindow.count());
    EXPECT_LE(mostPerSecond(), BybitRequestPacer::kOrderActionsPerWindow);
}

// The exchange's headers say the endpoint's budget is spent: the next
// request to it waits for the reset time they give, on the client's clock.
TEST_F(PacingTest, SpentBudgetInTheHeadersDelaysTheNextRequestUntilTheReset)
{
    const std::vector<std::string> ids = addOrders(2);
    makePacedClient();
    server_.enqueue(kAmend, server_.budgetSpent(FakeHttpReply::ok({{"orderId", ids[0]}}), 2500));
    const std::int64_t start = nowMs_;
    EXPECT_EQ(runTogether({amend(ids[0])}), std::vector<ActionOutcome>{ActionOutcome::done});
    EXPECT_EQ(runTogether({amend(ids[1])}), std::vector<ActionOutcome>{ActionOutcome::done});
    const auto amends = server_.requestsTo(kAmend);
    ASSERT_EQ(amends.size(), 2u);
    EXPECT_EQ(amends[1].receivedAtMs - start, 2500);
}

// "Too many visits" holds the endpoint until the reset, and the repeat goes
// out then; another endpoint (the cut's) is not held.
TEST_F(PacingTest, TooManyVisitsHoldsOnlyItsEndpointUntilTheReset)
{
    server_.setLeg(test::longLeg("BTCUSDT", "1"));
    const std::vector<std::string> ids = addOrders(1);
    makePacedClient();
    server_.enqueue(kAmend, server_.tooManyVisits(1500));
    const std::int64_t start = nowMs_;
    const std::vector<ActionOutcome> outcomes = runTogether({amend(ids[0]), cut()});
    EXPECT_EQ(outcomes, (std::vector<ActionOutcome>{ActionOutcome::done, ActionOutcome::done}));
    const auto amends = server_.requestsTo(kAmend);
    ASSERT_EQ(amends.size(), 2u);
    EXPECT_GE(amends[1].receivedAtMs - start, 1500);
    EXPECT_EQ(server_.requestsTo(kCreate).front().receivedAtMs, start);
}

// The process budget is one object handed to every client: two accounts'
// clients together stay inside it.
TEST_F(PacingTest, ClientsSharingTheProcessBudgetStayInsideItTogether)
{
    const auto budget = std::make_shared<BybitRequestPacer>(4, 5000ms, clock(), sleeps_.op());
    std::vector<std::unique_ptr<BybitRestClient>> clients;
    for (int i = 0; i < 2; ++i) {
        BybitRestOptions options;
        options.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.clock = clock();
        options.sleep = sleeps_.op();
        options.processPacer = budget;
        options.network = network_;
        clients.push_back(std::make_unique<BybitRestClient>(std::move(options)));
        clients.back()->setCredentials(ExchangeCredentials{kKey, kSecret, false});
    }
    server_.clearRequests();
    std::vector<std::function<QCoro::Task<ActionOutcome>()>> reads;
    for (int i = 0; i < 6; ++i) {
        reads.push_back([client = clients[static_cast<std::size_t>(i % 2)].get()]() -> QCoro::Task<ActionOutcome> {
            BybitQuery query;
            query.emplace_back("accountType", "UNIFIED");
            co_await client->get("/v5/account/wallet-balance", std::move(query));
            co_return ActionOutcome::done;
        });
    }
    const std::int64_t begin = nowMs_;
    const std::vector<ActionOutcome> outcomes = runTogether(reads);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), ActionOutcome::done), 6);
    // Two clock synchronisations and six reads: four per 5 s in all.
    std::vector<std::int64_t> times;
    for (const FakeHttpRequest& request : server_.requests()) {
        times.push_back(request.receivedAtMs - begin);
    }
    EXPECT_EQ(times, (std::vector<std::int64_t>{0, 0, 0, 0, 5000, 5000, 5000, 5000}));
}

// The budget lets `limit` requests out per window; a cut asked for last
// goes first once the budget frees.
TEST(RequestPacerTest, ReleasesAtMostTheLimitPerWindowCutsFirst)
{
    std::int64_t nowMs = 0;
    VirtualSleeps sleeps(&nowMs);
    BybitRequestPacer budget(4, 1000ms, [&] { return fromEpochMicros(nowMs * 1000); }, sleeps.op());
    std::vector<std::pair<std::int64_t, BybitUrgency>> released;
    for (int i = 0; i < 9; ++i) {
        const BybitUrgency urgency = i == 8 ? BybitUrgency::cut : BybitUrgency::normal;
        [](BybitRequestPacer* pacer, BybitUrgency u, std::int64_t* now,
           std::vector<std::pair<std::int64_t, BybitUrgency>>* out) -> QCoro::Task<void> {
            co_await pacer->acquire(u);
            out->emplace_back(*now, u);
        }(&budget, urgency, &nowMs, &released);
    }
    EXPECT_EQ(released.size(), 4u);
    EXPECT_EQ(budget.waiting(), 5);
    // Each wake's requests resume, and the budget waits again or is done,
    // before the clock moves on: a fixed wait is too short on a busy machine.
    const auto settled = [&] {
        return static_cast<int>(released.size()) + budget.waiting() == 9 &&
               (!sleeps.empty() || budget.waiting() == 0);
    };
    for (int round = 0; round < 10 && !sleeps.empty(); ++round) {
        sleeps.fireNext();
        EXPECT_TRUE(QTest::qWaitFor(settled, 10000));
    }
    ASSERT_EQ(released.size(), 9u);
    // The cut asked last goes first once the budget frees.
    EXPECT_EQ(released[4], std::make_pair(std::int64_t{1000}, BybitUrgency::cut));
    EXPECT_EQ(released[8].first, 2000);
}

// Acquires `count` slots at once and runs virtual time until all are out;
// answers when each went out.
std::vector<std::int64_t> releaseTimes(BybitRequestPacer& pacer, VirtualSleeps& sleeps, std::int64_t* nowMs,
                                       int count, BybitUrgency urgency)
{
    auto released = std::make_shared<std::vector<std::int64_t>>();
    for (int i = 0; i < count; ++i) {
        [](BybitRequestPacer* p, BybitUrgency u, std::int64_t* now,
           std::shared_ptr<std::vector<std::int64_t>> out) -> QCoro::Task<void> {
            co_await p->acquire(u);
            out->push_back(*now);
        }(&pacer, urgency, nowMs, released);
    }
    // Every request a wake let out has resumed, and the pacer waits again
    // or is done, before the clock moves on (resumptions take turns of the
    // loop, many of them in a slow build).
    const auto settled = [&] {
        const int accounted = static_cast<int>(released->size()) + pacer.waiting();
        return accounted == count && (!sleeps.empty() || pacer.waiting() == 0);
    };
    for (int round = 0; round < 200 && !sleeps.empty(); ++round) {
        sleeps.fireNext();
        EXPECT_TRUE(QTest::qWaitFor(settled, 10000));
    }
    EXPECT_EQ(static_cast<int>(released->size()), count);
    return *released;
}

struct EarlyWakeCase {
    const char* name;
    bool process;
    int requests;
    std::int64_t exchangeWindowMs;
    int most;
};

void PrintTo(const EarlyWakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class EarlyWakeTest : public ::testing::TestWithParam<EarlyWakeCase> {};

// Waits that end early never let a request out before its slot frees: no
// window as the exchange counts it ever holds more than the budget, and the
// budget is still used, not stalled.
TEST_P(EarlyWakeTest, NoWindowOfTheExchangeHoldsMoreThanTheBudget)
{
    const EarlyWakeCase& c = GetParam();
    std::int64_t nowMs = 0;
    VirtualSleeps sleeps(&nowMs, 20);
    const Clock clock = [&] { return fromEpochMicros(nowMs * 1000); };
    const std::shared_ptr<BybitRequestPacer> pacer = c.process
        ? BybitRequestPacer::forProcess(clock, sleeps.op())
        : BybitRequestPacer::forOrderActions(clock, sleeps.op());
    // Cuts may use the whole of a budget.
    const std::vector<std::int64_t> times =
        releaseTimes(*pacer, sleeps, &nowMs, c.requests, BybitUrgency::cut);
    EXPECT_LE(mostWithin(times, c.exchangeWindowMs), c.most);
    EXPECT_EQ(std::count(times.begin(), times.end(), 0), c.most);
    EXPECT_LT(times.back(), (c.requests / c.most + 1) * (c.exchangeWindowMs + 200));
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, EarlyWakeTest,
    ::testing::Values(EarlyWakeCase{"orderActionsOfAnAccount", false, 35, 1000, BybitRequestPacer::kOrderActionsPerWindow},
                      EarlyWakeCase{"requestsOfTheProcess", true, 1000, 5000, BybitRequestPacer::kProcessRequestsPer5s}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads and amendments that spend their share of the process budget leave
// the rest to cuts: a cut goes out at once, and cuts too stay inside it.
TEST(RequestPacerTest, SpentBudgetOfReadsStillLetsACutOutAtOnce)
{
    std::int64_t nowMs = 0;
    VirtualSleeps sleeps(&nowMs);
    const auto pacer = BybitRequestPacer::forProcess([&] { return fromEpochMicros(nowMs * 1000); }, sleeps.op());
    const auto take = [&](BybitUrgency urgency) {
        auto out = std::make_shared<bool>(false);
        [](BybitRequestPacer* p, BybitUrgency u, std::shared_ptr<bool> done) -> QCoro::Task<void> {
            co_await p->acquire(u);
            *done = true;
        }(pacer.get(), urgency, out);
        return out;
    };
    int reads = 0;
    while (reads < 1000 && *take(BybitUrgency::normal)) {
        ++reads;
    }
    ASSERT_EQ(pacer->waiting(), 1);
    EXPECT_LT(reads, BybitRequestPacer::kProcessRequestsPer5s);

    int cuts = 0;
    while (cuts < 1000 && *take(BybitUrgency::cut)) {
        ++cuts;
    }
    EXPECT_GE(cuts, 1);
    EXPECT_EQ(reads + cuts, BybitRequestPacer::kProcessRequestsPer5s);
    EXPECT_EQ(pacer->waiting(), 2);
    EXPECT_EQ(nowMs, 0);

    // Nothing stays suspended on a wait the test never ended.
    pacer->releaseAll();
    for (int round = 0; round < 10 && !sleeps.empty(); ++round) {
        sleeps.fireNext();
        QTest::qWait(5);
    }
}

} // namespace
} // namespace stelmar
