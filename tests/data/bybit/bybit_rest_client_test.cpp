#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_rest_client.h"
#include "support/fake_bybit_server.h"
#include "support/run_task.h"

#include <QCoroSignal>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QString>
#include <QTcpServer>
#include <QTest>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeBybitServer;
using test::FakeHttpReply;
using test::runTask;
using Json = nlohmann::json;

constexpr const char* kKey = "TESTKEY0123456789";
constexpr const char* kSecret = "s3cr3t-Value-nobody-may-see";
constexpr const char* kPath = "/v5/position/list";

std::vector<std::string> gLogLines;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gLogLines.push_back(message.toStdString());
}

template<typename T>
std::optional<BybitException> failureOf(QCoro::Task<T>&& task)
{
    try {
        runTask(std::move(task));
    } catch (const BybitException& error) {
        return error;
    }
    return std::nullopt;
}

class BybitRestClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo_.listen());
        ASSERT_TRUE(live_.listen());
        demo_.addAccount(kKey, kSecret);
        live_.addAccount(kKey, kSecret);
    }

    std::unique_ptr<BybitRestClient> makeClient(std::chrono::milliseconds timeout = 5000ms,
                                                std::shared_ptr<QNetworkAccessManager> network = nullptr)
    {
        BybitRestOptions options;
        options.network = std::move(network);
        options.baseUrls = {live_.baseUrl(), demo_.baseUrl()};
        options.clock = [this] { return fixedNow_ ? *fixedNow_ : systemNow() + skew_; };
        options.sleep = [pauses = &pauses_](std::chrono::milliseconds pause) -> QCoro::Task<void> {
            pauses->push_back(pause.count());
            co_return;
        };
        options.requestTimeout = timeout;
        return std::make_unique<BybitRestClient>(std::move(options));
    }

    static ExchangeCredentials demoCredentials()
    {
        return {kKey, kSecret, true};
    }

    std::vector<std::string> paths(const FakeBybitServer& server) const
    {
        std::vector<std::string> result;
        for (const auto& request : server.requests()) {
            result.push_back(request.path);
        }
        return result;
    }

    FakeBybitServer demo_;
    FakeBybitServer live_;
    std::vector<long> pauses_;
    Duration skew_{0};
    std::optional<Timestamp> fixedNow_;
};

TEST_F(BybitRestClientTest, SignedGetSendsTheSignedQueryAndHeaders)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    const Json answer = runTask(
        client->get(kPath, {{"category", "linear"}, {"symbol", ""}, {"limit", "50"}}));
    EXPECT_EQ(answer["retCode"], 0);
    EXPECT_TRUE(answer.contains("result"));
    EXPECT_TRUE(answer.contains("time"));

    // The clock was synchronised first.
    ASSERT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/time", kPath}));
    const auto& request = demo_.requests()[1];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.query, "category=linear&limit=50");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("x-bapi-api-key"), kKey);
    EXPECT_EQ(request.header("x-bapi-recv-window"), "20000");
    EXPECT_EQ(request.header("x-bapi-timestamp").find_first_not_of("0123456789"),
              std::string::npos);
    EXPECT_EQ(request.header("x-bapi-sign"),
              BybitSignature::signRest(kKey, kSecret, "category=linear&limit=50",
                                       request.header("x-bapi-timestamp")));
    EXPECT_EQ(request.signatureValid, true);
    EXPECT_TRUE(client->timeSynced());
}

TEST_F(BybitRestClientTest, EncodedValuesAreSignedExactlyAsSent)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    runTask(client->get("/v5/order/realtime",
                        {{"category", "linear"}, {"cursor", "a b/c&limit=1000"}}));
    const auto request = demo_.requestsTo("/v5/order/realtime").at(0);
    EXPECT_EQ(request.query, "category=linear&cursor=a+b%2Fc%26limit%3D1000");
    EXPECT_EQ(request.signatureValid, true);
}

TEST_F(BybitRestClientTest, PostSignsTheBodyAndSendsNoQuery)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = "BTCUSDT";
    body["qty"] = "0.5";
    runTask(client->post("/v5/order/create", body));
    runTask(client->post("/v5/order/cancel-all", nlohmann::ordered_json::object()));

    const auto create = demo_.requestsTo("/v5/order/create").at(0);
    EXPECT_EQ(create.method, "POST");
    EXPECT_EQ(create.body, R"({"category":"linear","symbol":"BTCUSDT","qty":"0.5"})");
    EXPECT_EQ(create.query, "");
    EXPECT_EQ(create.signatureValid, true);
    const auto empty = demo_.requestsTo("/v5/order/cancel-all").at(0);
    EXPECT_EQ(empty.body, "{}");
    EXPECT_EQ(empty.query, "");
    EXPECT_EQ(empty.signatureValid, true);
}

TEST_F(BybitRestClientTest, ChoosesTheOriginByEnvironment)
{
    auto client = makeClient();
    EXPECT_EQ(client->baseUrl(), demo_.baseUrl());
    runTask(client->get("/v5/market/instruments-info", {{"category", "linear"}}, false));
    ASSERT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/instruments-info"}));
    EXPECT_FALSE(demo_.requests()[0].hasBapiHeaders());
    EXPECT_TRUE(live_.requests().empty());

    client->setCredentials(ExchangeCredentials{kKey, kSecret, false});
    EXPECT_EQ(client->baseUrl(), live_.baseUrl());
    runTask(client->get(kPath, {{"category", "linear"}}));
    EXPECT_EQ(paths(live_), (std::vector<std::string>{"/v5/market/time", kPath}));
    EXPECT_EQ(live_.requests()[1].signatureValid, true);

    client->setCredentials(demoCredentials());
    EXPECT_EQ(client->baseUrl(), demo_.baseUrl());
}

TEST_F(BybitRestClientTest, MissingSecretFailsAfterSyncWithoutRetry)
{
    auto client = makeClient();
    client->setCredentials(ExchangeCredentials{kKey, "", true});
    const auto failure = failureOf(client->get(kPath, {{"category", "linear"}}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "API-ключ не задан");
    EXPECT_EQ(failure->kind(), BybitErrorKind::auth);
    EXPECT_EQ(failure->endpoint(), kPath);
    EXPECT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/time"}));
    EXPECT_TRUE(pauses_.empty());

    client->setCredentials(std::nullopt);
    EXPECT_EQ(failureOf(client->post("/v5/order/create", {}))->message(), "API-ключ не задан");
}

TEST_F(BybitRestClientTest, AKeyThatCannotBeAHeaderValueIsNeverSent)
{
    // A stored key with a line break would otherwise add headers of its own
    // to the signed request.
    for (const std::string& key : {std::string(kKey) + "\r\nX-Evil: 1", std::string(kKey) + "\n",
                                  std::string("KEY\0X", 5), std::string("KEY\x7f")}) {
        demo_.clearRequests();
        pauses_.clear();
        auto client = makeClient();
        client->setCredentials(ExchangeCredentials{key, kSecret, true});
        for (auto failure : {failureOf(client->get(kPath, {{"category", "linear"}})),
                             failureOf(client->post("/v5/order/create", {{"symbol", "X"}}))}) {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind(), BybitErrorKind::auth);
            EXPECT_EQ(failure->message(), "API-ключ содержит недопустимые символы");
            EXPECT_EQ(failure->toString().find(kSecret), std::string::npos);
        }
        EXPECT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/time"}));
        EXPECT_TRUE(pauses_.empty());
    }
}

struct Scripted {
    const char* name;
    std::vector<FakeHttpReply> replies;  // one per attempt; the default answer after them
    std::size_t attempts;
    std::vector<long> pauses;
    std::optional<BybitErrorKind> kind;  // none: success
    std::string message;
    std::optional<std::int64_t> retCode;
    std::optional<int> httpStatus;
};

std::vector<FakeHttpReply> times(int n, const FakeHttpReply& reply)
{
    return std::vector<FakeHttpReply>(static_cast<std::size_t>(n), reply);
}

TEST_F(BybitRestClientTest, ClassifiesAndRetriesFailures)
{
    const Scripted cases[] = {
        {"business code", times(3, FakeHttpReply::retCode(10001, "params error")), 1, {},
         BybitErrorKind::business, "params error", 10001, std::nullopt},
        {"auth code", times(3, FakeHttpReply::retCode(10003, "API key is invalid.")), 1, {},
         BybitErrorKind::auth, "API key is invalid.", 10003, std::nullopt},
        {"empty retMsg", times(3, FakeHttpReply::retCode(110001, "")), 1, {},
         BybitErrorKind::business, "Bybit error", 110001, std::nullopt},
        // (10006 also holds the endpoint until its reset: see the pacing tests.)
        {"transient code", times(3, FakeHttpReply::retCode(10018, "Too many visits!")), 3,
         {200, 800}, BybitErrorKind::transient, "Too many visits!", 10018, std::nullopt},
        {"server timeout then ok", {FakeHttpReply::retCode(10016, "Server Timeout")}, 2, {200},
         std::nullopt, "", std::nullopt, std::nullopt},
        {"HTTP 503", times(3, FakeHttpReply::raw(503, "")), 3, {200, 800},
         BybitErrorKind::transient, "HTTP 503", std::nullopt, 503},
        // (HTTP 403 is never repeated and holds every request: see the refusal tests.)
        {"HTTP 429 then ok", {FakeHttpReply::raw(429, "")}, 2, {200}, std::nullopt, "",
         std::nullopt, std::nullopt},
        {"HTTP 404", times(3, FakeHttpReply::raw(404, "no such path")), 1, {},
         BybitErrorKind::business, "HTTP 404: no such path", std::nullopt, 404},
        {"HTTP 400 with JSON", times(3, FakeHttpReply::json({{"retCode", 0}}, 400)), 1, {},
         BybitErrorKind::business, R"(HTTP 400: {"retCode":0})", std::nullopt, 400},
        {"JSON list", times(3, FakeHttpReply::raw(200, "[1,2]", "application/json")), 3,
         {200, 800}, BybitErrorKind::transient, "битый ответ биржи", std::nullopt, std::nullopt},
        {"plain text", times(3, FakeHttpReply::raw(200, "<html>oops</html>")), 3, {200, 800},
         BybitErrorKind::transient, "битый ответ биржи", std::nullopt, std::nullopt},
        {"bytes not UTF-8", times(3, FakeHttpReply::raw(200, "{\"retCode\":0,\"x\":\"\xff\"}",
                                                         "application/json; charset=utf-8")),
         3, {200, 800}, BybitErrorKind::transient, "битый ответ биржи", std::nullopt,
         std::nullopt},
        {"no retCode", times(3, FakeHttpReply::json({{"result", Json::object()}})), 1, {},
         BybitErrorKind::business, "Bybit error", -1, std::nullopt},
        {"garbage retCode", times(3, FakeHttpReply::json({{"retCode", "zero"}, {"retMsg", "?"}})),
         1, {}, BybitErrorKind::business, "?", -1, std::nullopt},
        {"retCode as text 0", {FakeHttpReply::json({{"retCode", "0"}, {"result", 1}})}, 1, {},
         std::nullopt, "", std::nullopt, std::nullopt},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A path of its own per case, so no scripted reply carries over.
        const std::string path = "/v5/case/" + std::to_string(index++);
        auto client = makeClient();
        client->setCredentials(demoCredentials());
        runTask(client->ensureTimeSynced());
        demo_.clearRequests();
        pauses_.clear();
        for (const auto& reply : c.replies) {
            demo_.enqueue(path, reply);
        }

        const auto failure = failureOf(client->get(path, {{"category", "linear"}}));
        EXPECT_EQ(demo_.requestsTo(path).size(), c.attempts);
        EXPECT_EQ(pauses_, c.pauses);
        if (!c.kind) {
            EXPECT_FALSE(failure.has_value()) << failure->toString();
        } else {
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->kind(), *c.kind);
            EXPECT_EQ(failure->message(), c.message);
            EXPECT_EQ(failure->retCode(), c.retCode);
            EXPECT_EQ(failure->httpStatus(), c.httpStatus);
            EXPECT_EQ(failure->endpoint(), path);
        }
    }
}

TEST_F(BybitRestClientTest, TimestampRefusalResynchronisesAndRepeatsAtOnce)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    demo_.enqueue(kPath, FakeHttpReply::retCode(10002, "invalid request, check timestamp"));
    runTask(client->get(kPath, {{"category", "linear"}}));
    EXPECT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/time", kPath,
                                                      "/v5/market/time", kPath}));
    EXPECT_TRUE(pauses_.empty());
    EXPECT_TRUE(client->timeSynced());

    // Refused on every attempt: passed on after the third.
    demo_.clearRequests();
    for (int i = 0; i < 3; ++i) {
        demo_.enqueue(kPath, FakeHttpReply::retCode(10002, "invalid timestamp"));
    }
    const auto failure = failureOf(client->get(kPath, {}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), BybitErrorKind::timestamp);
    EXPECT_EQ(failure->retCode(), 10002);
    EXPECT_EQ(paths(demo_), (std::vector<std::string>{kPath, "/v5/market/time", kPath,
                                                      "/v5/market/time", kPath}));
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(BybitRestClientTest, AClockThatDriftsIsCorrectedByTheExchangesCheck)
{
    // The local clock runs a minute behind the exchange.
    skew_ = -std::chrono::minutes(1);
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    runTask(client->get(kPath, {}));
    ASSERT_EQ(demo_.requestsTo(kPath).size(), 1u);
    EXPECT_EQ(demo_.requestsTo(kPath)[0].signatureValid, true);

    // The exchange's clock jumps ahead; its own check refuses the stale
    // timestamp and the client measures again.
    demo_.setServerOffsetMs(120000);
    demo_.clearRequests();
    runTask(client->get(kPath, {}));
    const auto requests = demo_.requestsTo(kPath);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].signatureValid, false);
    EXPECT_EQ(requests[1].signatureValid, true);
    EXPECT_EQ(demo_.requestsTo("/v5/market/time").size(), 1u);
}

TEST_F(BybitRestClientTest, TimeOutIsTransientAndRetried)
{
    auto client = makeClient(200ms);
    client->setCredentials(demoCredentials());
    runTask(client->ensureTimeSynced());
    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::hang(); });
    const auto failure = failureOf(client->get(kPath, {}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), BybitErrorKind::transient);
    EXPECT_EQ(failure->message(), "таймаут 200ms");
    EXPECT_EQ(failure->endpoint(), kPath);
    EXPECT_EQ(demo_.requestsTo(kPath).size(), 3u);
    EXPECT_EQ(pauses_, (std::vector<long>{200, 800}));

    // A slow first answer, then a prompt one.
    demo_.clearHandler(kPath);
    demo_.clearRequests();
    pauses_.clear();
    demo_.enqueue(kPath, FakeHttpReply::hang());
    EXPECT_EQ(runTask(client->get(kPath, {}))["retCode"], 0);
    EXPECT_EQ(demo_.requestsTo(kPath).size(), 2u);
    EXPECT_EQ(pauses_, (std::vector<long>{200}));
}

// A cut is worked out from the leg as the last list showed it. Attempts
// that fail at once are repeated; once the first attempt left seconds ago
// (it waited out a time-out), no copy goes again: the leg may have changed,
// and the caller decides afresh under the same link id.
TEST_F(BybitRestClientTest, ACutIsNotSentAgainOnceItsFirstAttemptIsSecondsOld)
{
    const std::string create = "/v5/order/create";
    const nlohmann::ordered_json body = {{"category", "linear"}, {"orderLinkId", "cut-1"}};
    auto client = makeClient(200ms);
    client->setCredentials(demoCredentials());
    runTask(client->ensureTimeSynced());

    demo_.setHandler(create, [](const auto&) { return FakeHttpReply::hang(); });
    EXPECT_TRUE(failureOf(client->post(create, body, BybitUrgency::cut)).has_value());
    EXPECT_EQ(demo_.requestsTo(create).size(), 3u);

    demo_.clearRequests();
    demo_.setHandler(create, [this](const auto&) {
        skew_ += 4s;  // the attempt's time-out ends seconds after it left
        return FakeHttpReply::hang();
    });
    const auto failure = failureOf(client->post(create, body, BybitUrgency::cut));
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->isLostAnswer());
    EXPECT_EQ(demo_.requestsTo(create).size(), 1u);
}

TEST_F(BybitRestClientTest, DroppedConnectionIsTransient)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    runTask(client->ensureTimeSynced());
    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::drop(); });
    const auto failure = failureOf(client->get(kPath, {}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), BybitErrorKind::transient);
    EXPECT_FALSE(failure->message().empty());
    EXPECT_FALSE(failure->httpStatus().has_value());
    EXPECT_EQ(pauses_, (std::vector<long>{200, 800}));

    demo_.clearHandler(kPath);
    pauses_.clear();
    demo_.enqueue(kPath, FakeHttpReply::drop());
    EXPECT_EQ(runTask(client->get(kPath, {}))["retCode"], 0);
}

// The fake loses an answer the way a dropped kept-alive connection does: it
// carries the request out and closes the connection without a word. Qt then
// sends the request again on its own, so one attempt of the client reaches
// the exchange twice, and the client sees only the answer to the copy.
TEST_F(BybitRestClientTest, DroppedKeptAliveConnectionIsResentByQtOnItsOwn)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    demo_.useAccountModel();
    test::FakeLeg leg;
    leg.symbol = "BTCUSDT";
    leg.size = Decimal(1);
    demo_.setLeg(leg);
    // A first request leaves the connection open for the next one.
    runTask(client->get(kPath, {{"category", "linear"}}));
    demo_.answerInTurn("/v5/order/create", {{FakeHttpReply::drop(), true},
                                            {FakeHttpReply::raw(429, "too many visits")}});
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = "BTCUSDT";
    body["side"] = "Sell";
    body["orderType"] = "Market";
    body["qty"] = "0.4";
    body["reduceOnly"] = true;
    body["positionIdx"] = 0;
    body["orderLinkId"] = "sx-resent";

    const auto failure = failureOf(client->post("/v5/order/create", body));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->httpStatus(), 429);
    // Nothing the client saw was lost: every answer it met was a refusal.
    EXPECT_FALSE(failure->isLostAnswer());
    EXPECT_EQ(pauses_, (std::vector<long>{200, 800}));
    // Three attempts of the client, and Qt's own copy of the first.
    EXPECT_EQ(demo_.requestsTo("/v5/order/create").size(), 4u);
    ASSERT_EQ(demo_.createdOrders().size(), 1u);
    EXPECT_EQ(demo_.createdOrders()[0].orderLinkId, "sx-resent");
    EXPECT_EQ(demo_.leg("BTCUSDT")->size, Decimal::fromString("0.6"));
}

TEST_F(BybitRestClientTest, RefusedConnectionIsTransient)
{
    // A port that nothing listens on any more.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string address = "http://127.0.0.1:" + std::to_string(probe.serverPort());
    probe.close();

    BybitRestOptions options;
    options.baseUrls = {address, address};
    options.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    BybitRestClient client(std::move(options));
    const auto failure = failureOf(client.get("/v5/market/time", {}, false));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), BybitErrorKind::transient);
    EXPECT_FALSE(failure->message().empty());
    EXPECT_EQ(failure->endpoint(), "/v5/market/time");
}

TEST_F(BybitRestClientTest, SyncTimeReadsTheExchangeClock)
{
    fixedNow_ = fromEpochMicros(1600000000000LL * 1000);
    auto client = makeClient();
    EXPECT_EQ(client->nowMs(), 1600000000000LL);

    demo_.enqueue("/v5/market/time",
                  FakeHttpReply::json({{"retCode", 0},
                                       {"result", {{"timeSecond", "1700000000"}}},
                                       {"time", 1700000000999LL}}));
    runTask(client->syncTime());
    EXPECT_TRUE(client->timeSynced());
    EXPECT_EQ(client->serverOffsetMs(), 100000000000LL);
    EXPECT_EQ(client->nowMs(), 1700000000000LL);

    // Whole seconds missing: the millisecond "time" is taken.
    demo_.enqueue("/v5/market/time",
                  FakeHttpReply::json({{"retCode", 0},
                                       {"result", {{"timeSecond", "0"}}},
                                       {"time", 1700000000123LL}}));
    runTask(client->syncTime());
    EXPECT_EQ(client->nowMs(), 1700000000123LL);

    // Neither: nothing changes.
    demo_.enqueue("/v5/market/time",
                  FakeHttpReply::json({{"retCode", 0}, {"result", "none"}}));
    runTask(client->syncTime());
    EXPECT_TRUE(client->timeSynced());
    EXPECT_EQ(client->nowMs(), 1700000000123LL);
}

TEST_F(BybitRestClientTest, FailedSyncIsLoggedAndChangesNothing)
{
    fixedNow_ = fromEpochMicros(1600000000000LL * 1000);
    auto client = makeClient();
    gLogLines.clear();
    const auto previous = qInstallMessageHandler(captureMessages);
    demo_.enqueue("/v5/market/time", FakeHttpReply::raw(500, ""));
    runTask(client->syncTime());
    qInstallMessageHandler(previous);
    EXPECT_FALSE(client->timeSynced());
    EXPECT_EQ(client->serverOffsetMs(), 0);
    EXPECT_EQ(gLogLines, (std::vector<std::string>{"time sync failed: HTTP 500"}));
    // One attempt only: the synchronisation does not go through the retries.
    EXPECT_EQ(demo_.requestsTo("/v5/market/time").size(), 1u);
}

TEST_F(BybitRestClientTest, ChangingEnvironmentForgetsTheCorrection)
{
    fixedNow_ = fromEpochMicros(1600000000000LL * 1000);
    auto client = makeClient();
    client->setCredentials(ExchangeCredentials{kKey, kSecret, false});
    live_.enqueue("/v5/market/time",
                  FakeHttpReply::json({{"retCode", 0}, {"time", 1600000005000LL}}));
    runTask(client->syncTime());
    EXPECT_EQ(client->serverOffsetMs(), 5000);

    // Only the key changes: the correction stays.
    client->setCredentials(ExchangeCredentials{"OTHERKEY", kSecret, false});
    EXPECT_TRUE(client->timeSynced());
    EXPECT_EQ(client->serverOffsetMs(), 5000);

    client->setCredentials(demoCredentials());
    EXPECT_FALSE(client->timeSynced());
    EXPECT_EQ(client->serverOffsetMs(), 0);

    // The next signed request synchronises first, against the demo origin.
    fixedNow_.reset();
    runTask(client->get(kPath, {}));
    EXPECT_EQ(paths(demo_), (std::vector<std::string>{"/v5/market/time", kPath}));
    EXPECT_TRUE(client->timeSynced());

    client->setCredentials(std::nullopt);
    EXPECT_FALSE(client->timeSynced());
}

TEST_F(BybitRestClientTest, ConcurrentRequestsShareOneSynchronisation)
{
    auto client = makeClient();
    client->setCredentials(demoCredentials());
    auto first = client->get(kPath, {{"n", "1"}});
    auto second = client->get(kPath, {{"n", "2"}});
    auto third = client->post("/v5/order/create", {});
    runTask(std::move(first));
    runTask(std::move(second));
    runTask(std::move(third));
    EXPECT_EQ(demo_.requestsTo("/v5/market/time").size(), 1u);
    EXPECT_EQ(demo_.requestsTo(kPath).size(), 2u);
    for (const auto& request : demo_.requests()) {
        if (request.path != "/v5/market/time") {
            EXPECT_EQ(request.signatureValid, true) << request.path;
        }
    }
}

TEST_F(BybitRestClientTest, SecretNeverLeavesTheClient)
{
    auto client = makeClient(200ms);
    gLogLines.clear();
    const auto previous = qInstallMessageHandler(captureMessages);

    // Wrong secret on the exchange side: every signed request is refused.
    FakeBybitServer strict;
    ASSERT_TRUE(strict.listen());
    strict.addAccount(kKey, "the-exchange-knows-another-secret");
    BybitRestOptions options;
    options.baseUrls = {strict.baseUrl(), strict.baseUrl()};
    options.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    options.requestTimeout = 200ms;
    BybitRestClient refused(std::move(options));
    refused.setCredentials(demoCredentials());
    strict.enqueue("/v5/market/time", FakeHttpReply::raw(502, "upstream down"));

    std::vector<BybitException> failures;
    if (auto failure = failureOf(refused.get(kPath, {{"category", "linear"}}))) {
        failures.push_back(*failure);
    }
    if (auto failure = failureOf(refused.post("/v5/order/create", {{"symbol", "BTCUSDT"}}))) {
        failures.push_back(*failure);
    }
    // Transport failures of every kind, signed.
    client->setCredentials(demoCredentials());
    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::hang(); });
    demo_.setHandler("/v5/order/create", [](const auto&) { return FakeHttpReply::drop(); });
    demo_.setHandler("/v5/order/amend",
                     [](const auto&) { return FakeHttpReply::raw(500, "internal error"); });
    for (auto* path : {kPath, "/v5/order/create", "/v5/order/amend"}) {
        if (auto failure = failureOf(client->post(path, {{"symbol", "BTCUSDT"}}))) {
            failures.push_back(*failure);
        }
    }
    qInstallMessageHandler(previous);

    ASSERT_EQ(failures.size(), 5u);
    EXPECT_EQ(failures[0].retCode(), 10004);
    EXPECT_FALSE(gLogLines.empty());
    for (const auto& failure : failures) {
        for (const std::string& text :
             {failure.message(), failure.displayMessage(), failure.toString(),
              std::string(failure.what())}) {
            EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
            EXPECT_EQ(text.find(kKey), std::string::npos) << text;
        }
    }
    for (const auto& line : gLogLines) {
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }
    // On the wire the secret appears nowhere, and the key only in its header.
    for (const auto* server : {&strict, &demo_}) {
        for (const auto& request : server->requests()) {
            for (const auto& [name, value] : request.headers) {
                EXPECT_EQ(value.find(kSecret), std::string::npos) << name;
                if (name != "x-bapi-api-key") {
                    EXPECT_EQ(value.find(kKey), std::string::npos) << name;
                }
            }
            for (const std::string& text : {request.path, request.query, request.body}) {
                EXPECT_EQ(text.find(kSecret), std::string::npos);
                EXPECT_EQ(text.find(kKey), std::string::npos);
            }
        }
    }
}

TEST_F(BybitRestClientTest, DisposeAbortsRequestsInFlight)
{
    auto client = makeClient(60s);
    client->setCredentials(demoCredentials());
    runTask(client->ensureTimeSynced());
    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::hang(); });
    auto pending = client->get(kPath, {});
    // Let the request reach the exchange first.
    runTask(qCoro(&demo_, &FakeBybitServer::requestReceived));
    client->dispose();
    const auto failure = failureOf(std::move(pending));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), BybitErrorKind::transient);
    // Not repeated once the client is closed.
    EXPECT_EQ(demo_.requestsTo(kPath).size(), 1u);
    EXPECT_TRUE(pauses_.empty());

    const auto afterwards = failureOf(client->get("/v5/market/time", {}, false));
    ASSERT_TRUE(afterwards.has_value());
    EXPECT_EQ(afterwards->kind(), BybitErrorKind::transient);
}

TEST_F(BybitRestClientTest, ARequestOutlivesItsClientSafely)
{
    auto client = makeClient(60s);
    client->setCredentials(demoCredentials());
    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::hang(); });
    auto pending = client->get(kPath, {});
    client.reset();
    EXPECT_TRUE(failureOf(std::move(pending)).has_value());
}

// Every account's client on the process's one network: closing one account
// ends its own requests only, and the network outlives the client that goes
// while the others' requests are still on it.
TEST_F(BybitRestClientTest, ClientsOnOneNetworkEndOnlyTheirOwnRequests)
{
    constexpr const char* kOtherKey = "OTHERKEY0123456";
    demo_.addAccount(kOtherKey, kSecret);
    auto network = bybitNetwork();
    auto leaving = makeClient(60s, network);
    auto staying = makeClient(60s, network);
    leaving->setCredentials(demoCredentials());
    staying->setCredentials(ExchangeCredentials{kOtherKey, kSecret, true});
    runTask(leaving->ensureTimeSynced());
    runTask(staying->ensureTimeSynced());
    network.reset();

    demo_.setHandler(kPath, [](const auto&) { return FakeHttpReply::hang(); });
    demo_.holdNext("/v5/order/realtime", 300ms);
    auto abandoned = leaving->get(kPath, {});
    auto answered = staying->get("/v5/order/realtime", {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo_.hangingRequests() == 1; }, 5000));
    leaving->dispose();
    leaving.reset();

    EXPECT_TRUE(failureOf(std::move(abandoned)).has_value());
    EXPECT_EQ(runTask(std::move(answered)).value("retCode", -1), 0);
    const auto reads = demo_.requestsTo("/v5/order/realtime");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].header("x-bapi-api-key"), kOtherKey);
    EXPECT_EQ(reads[0].signatureValid, true);
}

} // namespace
} // namespace stelmar
