#include "runtime_e2e_fixture.h"

#include "data/bybit/bybit_request_pacer.h"

#include <QDateTime>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <map>
#include <string>

namespace stelmar {
namespace {

using test::FakeHttpReply;
using test::FakeHttpRequest;
using test::FakeOrder;
using test::legAt;
using test::limitsOf;

class RuntimeExchangeAnswersTest : public test::RuntimeEndToEnd {
protected:
    // Order rows as the exchange writes them, with fields of the exchange's
    // own that the fake account does not keep, added to the order of that id.
    void answerOrdersWith(std::map<std::string, nlohmann::json> extraById)
    {
        server.setChangeListener([push = stream.changePusher(), extraById](const std::string& topic,
                                                                           const nlohmann::json& row) {
            nlohmann::json pushed = row;
            if (const auto extra = extraById.find(row.value("orderId", "")); topic == "order" && extra != extraById.end()) {
                pushed.update(extra->second);
            }
            push(topic, pushed);
        });
        server.setHandler("/v5/order/realtime", [this, extraById](const FakeHttpRequest& request) {
            const QUrlQuery query(QString::fromStdString(request.query));
            const std::string id = query.queryItemValue("orderId").toStdString();
            const std::string linkId = query.queryItemValue("orderLinkId").toStdString();
            nlohmann::json list = nlohmann::json::array();
            for (const FakeOrder& order : server.orders()) {
                const bool active = order.orderStatus == "New" || order.orderStatus == "PartiallyFilled";
                const bool wanted = !id.empty()   ? order.orderId == id
                    : !linkId.empty()             ? order.orderLinkId == linkId
                                                  : active;
                if (!wanted) {
                    continue;
                }
                nlohmann::json row = test::orderRow(order);
                if (const auto extra = extraById.find(order.orderId); extra != extraById.end()) {
                    row.update(extra->second);
                }
                list.push_back(std::move(row));
            }
            return FakeHttpReply::ok({{"list", list}, {"nextPageCursor", ""}});
        });
    }

    bool touched(const std::string& orderId) const
    {
        for (const char* path : {"/v5/order/amend", "/v5/order/cancel"}) {
            for (const FakeHttpRequest& request : server.requestsTo(path)) {
                if (nlohmann::json::parse(request.body).value("orderId", "") == orderId) {
                    return true;
                }
            }
        }
        return false;
    }
};

// A stop that closes the position when it triggers can only reduce it, even
// when its quantity is larger than the position: the trader's own protection
// is never judged as an entry. An ordinary stop of the same size is.
TEST_F(RuntimeExchangeAnswersTest, CloseOnTriggerStopOverTheEntryLimitIsLeftAlone)
{
    server.setLeg(legAt("5"));  // 500 USDT long
    const auto stopOf = [&](bool closeOnTrigger) {
        FakeOrder stop;
        stop.symbol = "BTCUSDT";
        stop.side = "Sell";
        stop.orderType = "Market";
        stop.qty = "20"_d;  // 15 beyond the long: 1350 USDT at the trigger
        const std::string id = server.addOrder(stop);
        return std::pair{id, nlohmann::json{{"triggerPrice", "90"},
                                            {"stopOrderType", "Stop"},
                                            {"orderStatus", "Untriggered"},
                                            {"closeOnTrigger", closeOnTrigger}}};
    };
    const auto [closingStop, closingFields] = stopOf(true);
    const auto [openingStop, openingFields] = stopOf(false);
    answerOrdersWith({{closingStop, closingFields}, {openingStop, openingFields}});

    startWith(limitsOf(std::nullopt, "1000"_d, EntryViolationPolicy::shrink));

    ASSERT_TRUE(waitFor([&] { return touched(openingStop); }));
    ASSERT_TRUE(waitFor([&] { return !journalled().empty(); }));
    EXPECT_EQ(journalled()[0].kind, EnforcementKind::orderShrunk);
    test::RuntimeEndToEnd::idle(1000);
    EXPECT_FALSE(touched(closingStop));
    EXPECT_EQ(server.order(closingStop)->qty, "20"_d);
    EXPECT_EQ(server.order(closingStop)->orderStatus, "New");
    for (const EnforcementEvent& event : journalled()) {
        EXPECT_EQ(event.message.find(closingStop), std::string::npos) << event.message;
    }
}

// The exchange answers 403 when it bans the address for too many requests:
// the polls stop asking until the hold ends instead of asking three times
// every 3 s, and the account says why and until when. The stream stays up.
TEST_F(RuntimeExchangeAnswersTest, ForbiddenHoldsThePollsUntilTheHoldEnds)
{
    using namespace std::chrono_literals;
    virtualTime = true;
    adjustClient = [this](BybitExchangeOptions& options) {
        options.rest.processPacer = BybitRequestPacer::forProcess(time.clock());
    };
    server.setLeg(legAt("5"));
    startWith(limitsOf("1000"_d, std::nullopt));
    const std::size_t streams = stream.openConnections();
    server.failAlways("/v5/position/list", FakeHttpReply::raw(403, ""));
    server.clearRequests();

    advance(config.pollInterval);
    settleRequests();
    ASSERT_EQ(server.requestsTo("/v5/position/list").size(), 1u);
    const Timestamp refusedAt = time.now;
    const std::string held = "Биржа отклонила запросы (HTTP 403): запросы остановлены до "
        + QDateTime::fromMSecsSinceEpoch(toEpochMillis(refusedAt + 60s)).toString("HH:mm:ss").toStdString();

    // 30 s of polls: not one request more.
    for (int poll = 0; poll < 10; ++poll) {
        advance(config.pollInterval);
        settleRequests();
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(runtime->view().lastError(), held);
    EXPECT_EQ(stream.openConnections(), streams);

    // Up to the end of the hold, still nothing.
    while (time.now + config.pollInterval < refusedAt + 60s) {
        advance(config.pollInterval);
        settleRequests();
    }
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(runtime->view().lastError(), held);

    // The first poll from the end of the hold asks again, and its answers
    // bring the account back.
    server.clearFailures("/v5/position/list");
    advance(config.pollInterval);
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/position/list").size() == 2u; }));
    EXPECT_GE(time.now, refusedAt + 60s);
    EXPECT_TRUE(waitFor([&] { return runtime->view().connection() == ConnectionState::connected; }));
}

} // namespace
} // namespace stelmar
