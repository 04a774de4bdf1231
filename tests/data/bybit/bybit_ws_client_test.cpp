/*
 * Drives BybitPrivateWsClient against two local FakeBybitStream servers, standing for the live and
 * demo URLs, with sleep, ticker and clock replaced so that reconnect waits, ping periods and the
 * auth expiry are under test control. Each test builds the client through the fixture, whose
 * callbacks record every state, error and row batch into Heard, while Qt log messages are captured
 * into gLogLines so key masking can be checked. Connects and disconnects go through runTask, and
 * waitFor polls server counters while the Qt event loop runs, because the socket traffic is
 * asynchronous. TearDown disposes the client and waits until both servers see no open connection
 * before restoring the log handler.
 */
#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_ws_client.h"
#include "support/fake_bybit_stream.h"
#include "support/manual_time.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeBybitStream;
using test::ManualSleep;
using test::ManualTicker;
using test::runTask;
using Json = nlohmann::json;

// The logs are searched for both exact strings; a masked key may show only the last four
// characters, "6789".
constexpr const char* kKey = "STREAMKEY0123456789";
constexpr const char* kSecret = "stream-secret-nobody-may-see";

// Global because qInstallMessageHandler takes a plain function pointer and cannot take a capturing
// lambda; SetUp clears it for each test.
std::vector<std::string> gLogLines;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    gLogLines.push_back(message.toStdString());
}

// QTest::qWaitFor keeps processing events while it polls, so socket callbacks get to run; it
// returns false after 5000 ms, which the callers' ASSERT_TRUE turns into a failure.
bool waitFor(const std::function<bool()>& condition)
{
    return QTest::qWaitFor(condition, 5000);
}

// What the owner of the client heard, in order.
struct Heard {
    std::vector<ConnectionState> states;
    std::vector<BybitException> errors;
    // Each inner vector is one callback call, so a frame carrying two rows is one entry of size
    // two, and a frame with no rows can still be an empty entry.
    std::vector<std::vector<Json>> positions;
    std::vector<std::vector<Json>> orders;
    // Counts confirmed subscriptions; after one reconnect it reaches 2.
    int subscribed = 0;
    // Interleaving of errors and states, to check that the error comes first.
    std::vector<std::string> sequence;
};

class BybitWsClientTest : public ::testing::Test {
protected:
    // The servers must listen before makeClient reads their url(). Both hold the same account, so
    // whichever URL the client picks can accept auth.
    void SetUp() override
    {
        ASSERT_TRUE(live_.start());
        ASSERT_TRUE(demo_.start());
        live_.addAccount(kKey, kSecret);
        demo_.addAccount(kKey, kSecret);
        gLogLines.clear();
        previousHandler_ = qInstallMessageHandler(captureMessages);
    }

    void TearDown() override
    {
        // The client is disposed before it is destroyed so that its socket closes normally rather
        // than being cut by the destructor.
        if (client_) {
            client_->dispose();
            client_.reset();
        }
        sleep_.releaseAll();
        // Let closing handshakes and deferred deletions finish.
        waitFor([this] { return live_.openConnections() == 0 && demo_.openConnections() == 0; });
        // Objects deleted later by Qt are freed only when DeferredDelete events are dispatched,
        // and no event loop runs between tests, so this is done by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        qInstallMessageHandler(previousHandler_);
    }

    BybitWsCallbacks callbacks()
    {
        BybitWsCallbacks result;
        // The row batch is recorded before the throw, so the test can still count the batch whose
        // delivery failed.
        result.onPositionData = [this](const std::vector<Json>& rows) {
            heard_.positions.push_back(rows);
            if (throwOnPosition_) {
                throw std::runtime_error("owner broke");
            }
        };
        result.onOrderData = [this](const std::vector<Json>& rows) { heard_.orders.push_back(rows); };
        result.onState = [this](ConnectionState state) {
            heard_.states.push_back(state);
            // Errors and states share one list so that a test can check an error is reported
            // before the state turns to error.
            heard_.sequence.push_back(std::string("state:") + toString(state));
        };
        result.onError = [this](const BybitException& error) {
            heard_.errors.push_back(error);
            heard_.sequence.push_back("error");
        };
        result.onSubscribed = [this] { ++heard_.subscribed; };
        return result;
    }

    BybitPrivateWsClient& makeClient(std::optional<BybitStreamUrls> urls = std::nullopt)
    {
        BybitWsOptions options;
        // By default the live and demo URLs point at the two fake servers; tests pass their own
        // pair to reach a closed or mute port.
        options.urls = urls ? *urls : BybitStreamUrls{live_.url(), demo_.url()};
        options.sleep = sleep_.op();
        options.ticker = ticker_.op();
        // skew_ shifts only the client's clock, so the auth expiry can be pushed into the past
        // without touching the system clock.
        options.clock = [this] { return systemNow() + skew_; };
        client_ = std::make_unique<BybitPrivateWsClient>(callbacks(), std::move(options));
        return *client_;
    }

    void connectAndSubscribe(FakeBybitStream& server, bool isDemo)
    {
        // isDemo picks which of the two URLs is opened. The helper returns only after onSubscribed
        // fired and the server saw exactly one subscribe.
        runTask(client_->connect({kKey, kSecret, isDemo}));
        ASSERT_TRUE(waitFor([&] { return heard_.subscribed > 0; }));
        ASSERT_EQ(client_->state(), ConnectionState::connected);
        ASSERT_EQ(server.subscribeCount(), 1);
    }

    FakeBybitStream live_;
    FakeBybitStream demo_;
    ManualSleep sleep_;
    ManualTicker ticker_;
    Duration skew_{0};
    bool throwOnPosition_ = false;
    Heard heard_;
    std::unique_ptr<BybitPrivateWsClient> client_;
    QtMessageHandler previousHandler_ = nullptr;
};

TEST_F(BybitWsClientTest, AuthenticatesSubscribesPingsAndClosesNormally)
{
    // A 3 s skew keeps the expiry inside what the server accepts, so auth still succeeds, and the
    // before and after bounds show that expiry comes from the skewed clock.
    skew_ = std::chrono::seconds(-3);  // the local clock alone decides the expiry
    makeClient();
    const std::int64_t before = toEpochMillis(systemNow() + skew_);
    connectAndSubscribe(demo_, true);
    const std::int64_t after = toEpochMillis(systemNow() + skew_);

    EXPECT_EQ(live_.connectionCount(), 0);
    // Exactly two frames before any ping: auth first, then subscribe.
    ASSERT_EQ(demo_.received().size(), 2u);
    const Json& auth = demo_.received()[0];
    EXPECT_EQ(auth["op"], "auth");
    EXPECT_EQ(auth["args"][0], kKey);
    const std::int64_t expires = auth["args"][1].get<std::int64_t>();
    // expires is the client clock plus 10000 ms, so with before = 1000 and after = 1050 it must
    // lie in [11000, 11050].
    EXPECT_GE(expires, before + 10000);
    EXPECT_LE(expires, after + 10000);
    EXPECT_EQ(demo_.authAcceptedCount(), 1);
    EXPECT_EQ(demo_.received()[1], Json::parse(R"({"op":"subscribe","args":["position","order"]})"));
    EXPECT_EQ(heard_.states,
              (std::vector<ConnectionState>{ConnectionState::connecting, ConnectionState::connected}));
    EXPECT_EQ(heard_.subscribed, 1);

    // The auth log line shows the key masked to its last four characters; the loop then checks
    // that neither the full key nor the secret appears in any captured line.
    const std::string logLine = "ws auth sent, key=****6789 demo=true";
    EXPECT_NE(std::find(gLogLines.begin(), gLogLines.end(), logLine), gLogLines.end());
    for (const auto& line : gLogLines) {
        EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        EXPECT_EQ(line.find(kKey), std::string::npos) << line;
    }

    // One ticker with a 20000 ms period is started after subscribing; each manual tick sends one
    // ping frame.
    ASSERT_EQ(ticker_.intervals(), (std::vector<std::chrono::milliseconds>{20000ms}));
    ticker_.tick();
    ticker_.tick();
    ASSERT_TRUE(waitFor([&] { return demo_.pingCount() == 2; }));
    EXPECT_EQ(demo_.received().back(), Json::parse(R"({"op":"ping"})"));

    runTask(client_->disconnect());
    ASSERT_TRUE(waitFor([&] { return !demo_.clientCloseCodes().empty(); }));
    // 1000 is the WebSocket normal-closure code. After disconnect the ticker is stopped and no
    // reconnect wait was ever requested.
    EXPECT_EQ(demo_.clientCloseCodes(), std::vector<int>{1000});
    EXPECT_EQ(client_->state(), ConnectionState::disconnected);
    EXPECT_EQ(heard_.states.back(), ConnectionState::disconnected);
    EXPECT_EQ(ticker_.live(), 0);
    EXPECT_TRUE(heard_.errors.empty());
    EXPECT_TRUE(sleep_.requested().empty());
}

struct AuthRefusalCase {
    std::string name;
    std::string secret;
    Duration skew;
    // nullopt lets the fake server judge the signature and expiry itself; a value replaces its
    // auth answer outright.
    std::optional<Json> reply;
    std::string message;
};

class BybitWsAuthRefusalTest : public BybitWsClientTest,
                               public ::testing::WithParamInterface<AuthRefusalCase> {};

// A refused auth is reported once with kind auth, before the state turns to error. The socket is
// then closed, and since no sleep is requested, no reconnect follows.
TEST_P(BybitWsAuthRefusalTest, StaysInErrorWithoutReconnecting)
{
    const AuthRefusalCase& c = GetParam();
    skew_ = c.skew;
    live_.setAuthReply(c.reply);
    makeClient();
    runTask(client_->connect({kKey, c.secret, false}));
    ASSERT_TRUE(waitFor([&] { return !heard_.errors.empty(); }));

    ASSERT_EQ(heard_.errors.size(), 1u);
    EXPECT_EQ(heard_.errors[0].message(), c.message);
    EXPECT_EQ(heard_.errors[0].kind(), BybitErrorKind::auth);
    EXPECT_EQ(heard_.errors[0].endpoint(), "ws/auth");
    EXPECT_EQ(heard_.sequence, (std::vector<std::string>{"state:connecting", "error", "state:error"}));
    EXPECT_EQ(client_->state(), ConnectionState::error);
    ASSERT_TRUE(waitFor([&] { return live_.openConnections() == 0; }));
    EXPECT_TRUE(sleep_.requested().empty());
    EXPECT_EQ(ticker_.live(), 0);
    EXPECT_EQ(live_.subscribeCount(), 0);
    // Exactly one connection was ever opened, which confirms there was no retry.
    EXPECT_EQ(live_.connectionCount(), 1);
}

// Wrong secret and expiry are judged by the fake server: a 20 s skew puts clock + 10000 ms 10 s in
// the past. An empty refusal message or an auth reply without a success field both give the
// generic message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BybitWsAuthRefusalTest,
    ::testing::Values(
        AuthRefusalCase{"WrongSecret", "not-the-secret", Duration{0}, std::nullopt, "WS: Invalid sign"},
        AuthRefusalCase{"ExpiredByLocalClock", kSecret, std::chrono::seconds(-20), std::nullopt,
                        "WS: Request expired"},
        AuthRefusalCase{"EmptyRetMsg", kSecret, Duration{0},
                        FakeBybitStream::refusal("auth", ""), "WS: auth failed"},
        AuthRefusalCase{"NoSuccessField", kSecret, Duration{0}, Json{{"op", "auth"}},
                        "WS: auth failed"}),
    [](const auto& info) { return info.param.name; });

struct SubscribeReplyCase {
    std::string name;
    Json reply;
    std::optional<std::string> error;  // none: confirmed
};

class BybitWsSubscribeReplyTest : public BybitWsClientTest,
                                  public ::testing::WithParamInterface<SubscribeReplyCase> {};

// A subscribe reply without a success field counts as confirmed. An explicit refusal is a
// transient error that schedules a reconnect.
TEST_P(BybitWsSubscribeReplyTest, ConfirmsOrReconnects)
{
    const SubscribeReplyCase& c = GetParam();
    live_.setSubscribeReply(c.reply);
    makeClient();
    runTask(client_->connect({kKey, kSecret, false}));
    ASSERT_TRUE(waitFor([&] { return heard_.subscribed > 0 || !heard_.errors.empty(); }));

    if (!c.error) {
        EXPECT_EQ(client_->state(), ConnectionState::connected);
        EXPECT_TRUE(heard_.errors.empty());
        return;
    }
    ASSERT_EQ(heard_.errors.size(), 1u);
    EXPECT_EQ(heard_.errors[0].message(), *c.error);
    EXPECT_EQ(heard_.errors[0].kind(), BybitErrorKind::transient);
    EXPECT_EQ(heard_.errors[0].endpoint(), "ws/subscribe");
    EXPECT_EQ(heard_.subscribed, 0);
    EXPECT_EQ(client_->state(), ConnectionState::error);
    // The first reconnect wait is 1000 ms.
    EXPECT_EQ(sleep_.requested(), std::vector<std::chrono::milliseconds>{1000ms});
}

// The refusal text is quoted in parentheses, and the parentheses stay empty when the reply has no
// message.
INSTANTIATE_TEST_SUITE_P(
    Cases, BybitWsSubscribeReplyTest,
    ::testing::Values(
        SubscribeReplyCase{"NoSuccessFieldConfirms", Json{{"op", "subscribe"}}, std::nullopt},
        SubscribeReplyCase{"Refused", FakeBybitStream::refusal("subscribe", "topic not allowed"),
                           "WS: подписка отклонена (topic not allowed)"},
        SubscribeReplyCase{"RefusedWithoutMessage", Json{{"op", "subscribe"}, {"success", false}},
                           "WS: подписка отклонена ()"}),
    [](const auto& info) { return info.param.name; });

struct FrameCase {
    std::string name;
    std::string text;
    bool binary = false;
    std::vector<std::vector<Json>> positions;
    std::vector<std::vector<Json>> orders;
    std::string logPrefix;  // a log line that must start so; empty: none looked for
};

std::string nested(int depth)
{
    // nested(3) gives "[[[]]]", so nested(70) puts more than 70 levels of arrays inside the data
    // field.
    return std::string(depth, '[') + std::string(depth, ']');
}

const Json kRow = Json{{"symbol", "BTCUSDT"}, {"size", "0.5"}};
const Json kPositionRow = test::streamPositionRow(
    {.symbol = "ETHUSDT", .side = "Sell", .size = "1.5", .entryPrice = "2400", .markPrice = "2410"});
const Json kOrderRow = test::streamOrderRow(
    {.orderId = "o-7", .symbol = "ETHUSDT", .side = "Buy", .price = "2300", .qty = "0.5"});

class BybitWsFrameTest : public BybitWsClientTest, public ::testing::WithParamInterface<FrameCase> {};

// Each case pushes one frame after a normal connect and subscribe, then checks which rows reached
// which callback and that the connection survived.
TEST_P(BybitWsFrameTest, HandsRowsToTheOwnerByTopic)
{
    const FrameCase& c = GetParam();
    makeClient();
    connectAndSubscribe(live_, false);

    if (c.binary) {
        live_.pushBinary(c.text);
    } else {
        live_.pushRaw(c.text);
    }
    // Frames arrive in order: once the marker is in, the frame under test was handled.
    live_.pushOrder(Json::array({{{"orderId", "marker"}}}));
    ASSERT_TRUE(waitFor([&] {
        return !heard_.orders.empty() && !heard_.orders.back().empty()
               && heard_.orders.back()[0].value("orderId", "") == "marker";
    }));
    // The marker batch is removed so that only what the frame under test delivered is compared.
    heard_.orders.pop_back();

    EXPECT_EQ(heard_.positions, c.positions);
    EXPECT_EQ(heard_.orders, c.orders);
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    EXPECT_TRUE(heard_.errors.empty());
    if (!c.logPrefix.empty()) {
        EXPECT_TRUE(std::any_of(gLogLines.begin(), gLogLines.end(), [&](const std::string& line) {
            return line.starts_with(c.logPrefix);
        }));
    }
}

// The envelope plus exactly 1 MiB of 'x' padding exceeds 1024 * 1024 bytes, so the frame is
// dropped and logged.
const std::string kOversized =
    R"({"topic":"position","data":[{"pad":")" + std::string(1024 * 1024, 'x') + R"("}]})";

// Topics match by prefix, so "position.linear" counts as position. Missing data gives one empty
// batch, data that is not a list gives an empty batch, and non-object rows are skipped. Other
// topics, pongs, broken JSON, top-level arrays, binary frames, oversize frames and overly deep
// nesting deliver nothing and keep the connection up.
INSTANTIATE_TEST_SUITE_P(
    Cases, BybitWsFrameTest,
    ::testing::Values(
        FrameCase{"Position", Json{{"topic", "position"}, {"data", {kPositionRow, kRow}}}.dump(),
                  false, {{kPositionRow, kRow}}, {}},
        FrameCase{"PositionPrefix", Json{{"topic", "position.linear"}, {"data", {kRow}}}.dump(),
                  false, {{kRow}}, {}},
        FrameCase{"Order", Json{{"topic", "order"}, {"data", {kOrderRow}}}.dump(), false, {},
                  {{kOrderRow}}},
        FrameCase{"OrderPrefix", Json{{"topic", "order.spot"}, {"data", {kRow}}}.dump(), false, {},
                  {{kRow}}},
        FrameCase{"NoData", R"({"topic":"position"})", false, {{}}, {}},
        FrameCase{"DataNotAList", R"({"topic":"order","data":{"a":1}})", false, {}, {{}}},
        FrameCase{"NonObjectRowsSkipped", Json{{"topic", "order"}, {"data", {1, kRow}}}.dump(),
                  false, {}, {{kRow}}},
        FrameCase{"OtherTopic", Json{{"topic", "wallet"}, {"data", {kRow}}}.dump(), false, {}, {}},
        FrameCase{"NoTopic", Json{{"data", {kRow}}}.dump(), false, {}, {}},
        FrameCase{"Pong", R"({"op":"pong","args":["1"]})", false, {}, {}},
        FrameCase{"NotJson", R"({"topic":"position","data":[)", false, {}, {}},
        FrameCase{"JsonList", R"([{"topic":"position"}])", false, {}, {}},
        FrameCase{"Binary", Json{{"topic", "position"}, {"data", {kRow}}}.dump(), true, {}, {}},
        FrameCase{"OverOneMebibyte", kOversized, false, {}, {}, "ws message dropped: "},
        FrameCase{"NestedTooDeep", R"({"topic":"position","data":[)" + nested(70) + "]}", false,
                  {}, {}}),
    [](const auto& info) { return info.param.name; });

// An exception from onPositionData is caught: the second push is still delivered, no error is
// reported, the state stays connected, and the exception text is logged.
TEST_F(BybitWsClientTest, ThrowingOwnerCallbackIsContained)
{
    throwOnPosition_ = true;
    makeClient();
    connectAndSubscribe(live_, false);
    live_.pushPosition(Json::array({kRow}));
    live_.pushPosition(Json::array({kRow, kRow}));
    ASSERT_TRUE(waitFor([&] { return heard_.positions.size() == 2; }));
    EXPECT_EQ(heard_.positions[1].size(), 2u);
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    EXPECT_TRUE(heard_.errors.empty());
    EXPECT_NE(std::find(gLogLines.begin(), gLogLines.end(),
                        "ws position callback failed: owner broke"),
              gLogLines.end());
}

// Two ways for the server side to end the connection, through dropAll or abortAll.
enum class Cut { closeFrame, abort };

class BybitWsServerCutTest : public BybitWsClientTest, public ::testing::WithParamInterface<Cut> {};

TEST_P(BybitWsServerCutTest, ReportsOnceAndReconnectsAfterOneSecond)
{
    makeClient();
    connectAndSubscribe(live_, false);

    if (GetParam() == Cut::closeFrame) {
        live_.dropAll();
    } else {
        live_.abortAll();
    }
    // Waiting for the reconnect sleep, then one more event pass, lets any further error report
    // arrive, so size 1 shows the cut is reported only once.
    ASSERT_TRUE(waitFor([&] { return sleep_.pending() == 1; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(heard_.errors.size(), 1u);
    if (GetParam() == Cut::closeFrame) {
        // The close frame gives a fixed message; an abort's text comes from the socket error and
        // varies, so only its prefix is checked.
        EXPECT_EQ(heard_.errors[0].message(), "WS: соединение закрыто биржей");
    } else {
        EXPECT_TRUE(heard_.errors[0].message().starts_with("WS: ")) << heard_.errors[0].message();
    }
    EXPECT_EQ(heard_.errors[0].kind(), BybitErrorKind::transient);
    EXPECT_EQ(heard_.errors[0].endpoint(), "ws");
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_EQ(sleep_.requested(), std::vector<std::chrono::milliseconds>{1000ms});
    EXPECT_EQ(ticker_.live(), 0);

    // Releasing the 1000 ms wait opens a second connection, which authenticates and subscribes
    // again, adding connecting and connected after error.
    sleep_.releaseNext();
    ASSERT_TRUE(waitFor([&] { return heard_.subscribed == 2; }));
    EXPECT_EQ(client_->state(), ConnectionState::connected);
    EXPECT_EQ(live_.connectionCount(), 2);
    EXPECT_EQ(heard_.states,
              (std::vector<ConnectionState>{ConnectionState::connecting, ConnectionState::connected,
                                            ConnectionState::error, ConnectionState::connecting,
                                            ConnectionState::connected}));
    // The new connection carries pushes again.
    live_.setPositionState(Json::array({kPositionRow}));
    live_.setOrderState(Json::array({kOrderRow}));
    // Once the order batch arrives, positions must also hold exactly the one batch just set.
    live_.pushState();
    ASSERT_TRUE(waitFor([&] { return heard_.orders.size() == 1; }));
    EXPECT_EQ(heard_.positions, std::vector<std::vector<Json>>{{kPositionRow}});
    EXPECT_EQ(heard_.orders, std::vector<std::vector<Json>>{{kOrderRow}});
}

INSTANTIATE_TEST_SUITE_P(Cases, BybitWsServerCutTest, ::testing::Values(Cut::closeFrame, Cut::abort),
                         [](const auto& info) {
                             return std::string(info.param == Cut::closeFrame ? "CloseFrame" : "Abort");
                         });

// Every subscribe is refused, so each attempt ends in an error and a new wait. The loop releases
// seven waits, checking that each failure adds one error and one sleep request.
TEST_F(BybitWsClientTest, ReconnectLadderRunsInVirtualTimeAndRestartsAfterASubscription)
{
    live_.setSubscribeReply(FakeBybitStream::refusal("subscribe", "busy"));
    makeClient();
    runTask(client_->connect({kKey, kSecret, false}));
    for (int failure = 1; failure < 8; ++failure) {
        ASSERT_TRUE(waitFor([&] { return sleep_.pending() == 1; }));
        ASSERT_EQ(static_cast<int>(sleep_.requested().size()), failure);
        sleep_.releaseNext();
        ASSERT_TRUE(waitFor([&] { return static_cast<int>(heard_.errors.size()) == failure + 1; }));
    }
    ASSERT_TRUE(waitFor([&] { return sleep_.pending() == 1; }));
    // The waits grow 1, 2, 5, 10, 30 then 60 s and stay at 60 s.
    EXPECT_EQ(sleep_.requested(), (std::vector<std::chrono::milliseconds>{
                                      1000ms, 2000ms, 5000ms, 10000ms, 30000ms, 60000ms, 60000ms, 60000ms}));

    live_.setSubscribeReply(std::nullopt);
    sleep_.releaseNext();
    ASSERT_TRUE(waitFor([&] { return heard_.subscribed == 1; }));
    live_.dropAll();
    ASSERT_TRUE(waitFor([&] { return sleep_.pending() == 1; }));
    // After one successful subscription, the next drop starts again from 1000 ms.
    EXPECT_EQ(sleep_.requested().back(), 1000ms);
}

TEST_F(BybitWsClientTest, UnreachableStreamFailsAndSchedulesAReconnect)
{
    QTcpServer probe;
    // Port 0 takes a free port, which is closed again, so the client's connection is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string closed = "ws://127.0.0.1:" + std::to_string(probe.serverPort()) + "/v5/private";
    probe.close();
    makeClient(BybitStreamUrls{closed, closed});

    runTask(client_->connect({kKey, kSecret, false}));
    ASSERT_TRUE(waitFor([&] { return !heard_.errors.empty(); }));
    EXPECT_TRUE(heard_.errors[0].message().starts_with("WS: ")) << heard_.errors[0].message();
    EXPECT_GT(heard_.errors[0].message().size(), 4u);
    EXPECT_EQ(heard_.errors[0].endpoint(), "ws");
    // A failed opening reports its error before the error state and schedules the first 1000 ms
    // wait, like other transient failures.
    EXPECT_EQ(heard_.sequence, (std::vector<std::string>{"state:connecting", "error", "state:error"}));
    EXPECT_EQ(sleep_.requested(), std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(BybitWsClientTest, OpeningThatNeverCompletesTimesOut)
{
    // Accepts the connection but never answers the opening handshake.
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    const std::string url = "ws://127.0.0.1:" + std::to_string(mute.serverPort()) + "/v5/private";
    BybitWsOptions options;
    options.urls = {url, url};
    // A custom socket factory sets a 200 ms opening timeout, which shows up in the error message.
    options.socketFactory = [](const std::string& address) -> std::shared_ptr<BybitSocket> {
        return WebSocketChannelSocket::connect(address, 200ms);
    };
    options.sleep = sleep_.op();
    options.ticker = ticker_.op();
    client_ = std::make_unique<BybitPrivateWsClient>(callbacks(), std::move(options));

    runTask(client_->connect({kKey, kSecret, false}));
    // Checked without waitFor, so the timeout is already reported by the time connect's task has
    // finished.
    ASSERT_EQ(heard_.errors.size(), 1u);
    EXPECT_EQ(heard_.errors[0].message(), "WS: таймаут 200ms");
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_EQ(sleep_.requested(), std::vector<std::chrono::milliseconds>{1000ms});
}

TEST_F(BybitWsClientTest, ReconnectWaitingAcrossAStopNeverReopens)
{
    makeClient();
    connectAndSubscribe(live_, false);
    // The connection drops and, while the reconnect wait is still pending, the client is stopped
    // by hand.
    const auto dropAndStop = [&] {
        live_.dropAll();
        ASSERT_TRUE(waitFor([&] { return sleep_.pending() == 1; }));
        runTask(client_->disconnect());
        EXPECT_EQ(client_->state(), ConnectionState::disconnected);
    };
    // Ends the stale wait, then runs two event passes so that whatever resumes after it can act
    // before the checks.
    const auto releaseStaleWait = [&] {
        sleep_.releaseNext();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };

    // Reconnected by hand before the old wait ends: still one connection.
    dropAndStop();
    runTask(client_->connect({kKey, kSecret, false}));
    ASSERT_TRUE(waitFor([&] { return heard_.subscribed == 2; }));
    releaseStaleWait();
    // Two connections in total and one open show that the stale wait opened no third.
    EXPECT_EQ(live_.connectionCount(), 2);
    EXPECT_EQ(live_.openConnections(), 1);
    EXPECT_EQ(client_->state(), ConnectionState::connected);

    // Left stopped: the wait ends without reopening.
    dropAndStop();
    releaseStaleWait();
    // No new connection after the stale wait, and the state stays disconnected.
    EXPECT_EQ(live_.connectionCount(), 2);
    EXPECT_EQ(client_->state(), ConnectionState::disconnected);
    EXPECT_EQ(heard_.states.back(), ConnectionState::disconnected);
}

TEST_F(BybitWsClientTest, SilentStreamFailsAtTheThirdSilentPingEvenWhenTheClockStands)
{
    // The wall clock does not move here (as after it was set back), so only
    // the count of silent ping periods can tell.
    live_.setSilent(true);
    makeClient();
    runTask(client_->connect({kKey, kSecret, false}));
    ticker_.tick();
    ticker_.tick();
    // With no replies the client never subscribes, so the frames are auth and two pings, and the
    // state stays connecting.
    ASSERT_TRUE(waitFor([&] { return live_.received().size() == 3; }));
    EXPECT_EQ(live_.received()[2], Json::parse(R"({"op":"ping"})"));
    EXPECT_EQ(client_->state(), ConnectionState::connecting);
    EXPECT_TRUE(heard_.errors.empty());
    EXPECT_TRUE(sleep_.requested().empty());

    // The third silent period fails the connection instead of sending a ping, so the server still
    // has three frames and the ticker is stopped.
    ticker_.tick();
    ASSERT_EQ(heard_.errors.size(), 1u);
    EXPECT_EQ(heard_.errors[0].kind(), BybitErrorKind::transient);
    EXPECT_EQ(heard_.errors[0].endpoint(), "ws");
    EXPECT_EQ(client_->state(), ConnectionState::error);
    EXPECT_EQ(sleep_.requested(), std::vector<std::chrono::milliseconds>{1000ms});
    EXPECT_EQ(ticker_.live(), 0);
    EXPECT_EQ(live_.received().size(), 3u);
}

TEST_F(BybitWsClientTest, DisposeClosesNormallyAndReportsNothingMore)
{
    makeClient();
    // With an empty secret, connect opens no socket and reports no state.
    runTask(client_->connect({kKey, "", false}));  // incomplete keys open nothing
    EXPECT_EQ(live_.connectionCount(), 0);
    EXPECT_TRUE(heard_.states.empty());
    connectAndSubscribe(live_, false);
    const std::vector<ConnectionState> before = heard_.states;

    // Dispose closes with code 1000 but sends no further states or errors to the owner.
    client_->dispose();
    ASSERT_TRUE(waitFor([&] { return !live_.clientCloseCodes().empty(); }));
    EXPECT_EQ(live_.clientCloseCodes(), std::vector<int>{1000});
    EXPECT_EQ(heard_.states, before);
    EXPECT_TRUE(heard_.errors.empty());
    EXPECT_EQ(ticker_.live(), 0);

    // After dispose, connect opens nothing, so the count stays at one.
    runTask(client_->connect({kKey, kSecret, false}));
    EXPECT_EQ(live_.connectionCount(), 1);
}

} // namespace
} // namespace stelmar
