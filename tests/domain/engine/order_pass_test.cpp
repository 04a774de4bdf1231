/*
 * Runs LimitEngine's order pass on one open order per case. Each case pairs limits, the legs held
 * and a single order with the one amend or cancel the engine must return, or with no action. Most
 * cases start from a one-way BTC long of 0.3 worth 21000, a 30000 position limit and a 10000 entry
 * cap. They change one field with with(). Expected messages are compared whole, so they also fix
 * the wording, the money rounding and the quantity places. A last test shows that orders on one
 * leg are not added together.
 */
#include "engine_test_support.h"

#include "domain/test_names.h"

#include <gtest/gtest.h>

#include <cctype>

namespace stelmar {
namespace {

using namespace engine_test;

// Tolerance 0.005 puts the threshold of a 1000 entry cap at 1005. T1, worth 1.001 × 1005 =
// 1006.005, is acted on. T2, worth exactly 1005, is passed over.
const LimitEngine kEngine(kTolerance);

Decimal d(const char* text)
{
    return Decimal::fromString(text);
}

// With step 0.001, allowed quantities are floored to thousandths: 9000 / 70000 = 0.12857… becomes
// 0.128. With step 0 the quotient's 18 places go out unrounded and print to 8 (0.12857143). A step
// of 1e-20, finer than those 18 places, changes nothing. A whole step floors the same way: P1's
// 100 / 0.012 = 8333.3 becomes 8300.
const Instrument kBtc = instrument("BTCUSDT", d("0.001"), d("0.001"));

// One-way long leg BTCUSDT of size 0.3 worth 21000 (mark 70000), leverage 10.
Position btcLong()
{
    // The notional is given directly; it equals 0.3 × 70000. Cases change the notional alone to
    // move the room left under the position limit.
    return Position{.symbol = "BTCUSDT", .side = PositionSide::long_, .size = d("0.3"), .entryPrice = d("68000"),
                    .markPrice = d("70000"), .notional = d("21000"), .leverage = d("10")};
}

OpenOrder order(const char* id, const char* side, const char* qty, std::optional<Decimal> price,
                std::int64_t idx = 0)
{
    return OpenOrder{.orderId = id, .symbol = "BTCUSDT", .side = side, .qty = d(qty), .filled = d("0"),
                     .price = std::move(price), .reduceOnly = false, .orderType = OrderType::limit,
                     .positionIdx = idx, .triggerPrice = std::nullopt};
}

// An empty expected means the engine must leave the order alone; otherwise it must return exactly
// this one action.
struct OrderCase {
    const char* name;
    RiskLimits limits;
    std::vector<Position> positions;
    OpenOrder order;
    Instrument instrument;
    std::optional<EnforcementAction> expected;
};

// The case's name is already in the test name; print what it expects.
void PrintTo(const OrderCase& c, std::ostream* os)
{
    printOutcome(c.expected, os);
}

std::vector<OrderCase> orderCases()
{
    const auto p = [](const char* v) { return std::optional<Decimal>(d(v)); };
    const std::optional<Decimal> none;
    // Under shrink, A1's room is 30000 − 21000 = 9000, less than the 10000 entry cap, so it
    // becomes 0.128, worth 8960. With 0.1 filled, A1 still goes to 0.128, since newQty counts the
    // filled part. With 0.15 filled it can only be cancelled, which leaves 0.05 unfilled.
    const RiskLimits shrink = limits(p("30000"), p("10000"));
    // The cancel policy drops the whole order, except for the part of a sell that closes the long.
    // B1 keeps its 0.3 closing part, priced at 0 $ of new exposure. B1 is cancelled outright if
    // that part is already filled, or if 0.3 is under a minimum lot of 0.4.
    const RiskLimits cancel = limits(p("30000"), p("10000"), LimitBasis::notional, EntryViolationPolicy::cancel);
    const OpenOrder a1 = order("A1", "Buy", "0.2", p("70000"));
    // B1 sells 0.5 against the 0.3 long. 0.3 closes the leg, and only the 0.2 that opens a short
    // is capped: 10000 / 72000 = 0.1388… floors to 0.138, worth 9936. The order becomes 0.3 +
    // 0.138 = 0.438. B2 sells exactly 0.3, opens nothing and is left alone.
    const OpenOrder b1 = order("B1", "Sell", "0.5", p("72000"));
    // The head names the limit that bounds the allowed value. When the room equals the entry cap
    // (a leg of 20000 leaves 10000), the entry head is used, and A2 floors to 0.142, worth 9940.
    const std::string a1Head =
        "Ордер A1 на 14 000.00 $ поднимет позицию до 35 000.00 $ при лимите объёма 30 000.00 $ — ";
    const std::string b1Head = "Ордер B1 на 14 400.00 $ больше лимита входа 10 000.00 $ — ";

    // A leg of 30100 is within tolerance of 30000 and is not reduced, but it leaves no room, so A3
    // falls under the 0.001 lot and is cancelled. Index 1 is the hedge long leg and 2 the short.
    // H1 opens a long of 35000 with no leg and floors to 0.428, worth 29960. W1 at index 0 closes
    // nothing on a leg held at index 2 and shrinks the same way. Margin basis divides values by
    // the leg's leverage (14000 becomes 1400), or by 1 without a leg.
    return {
        {"A1 shrunk to the room under the position limit", shrink, {btcLong()}, a1, kBtc,
         AmendOrderAction{"BTCUSDT", a1Head + "уменьшаю ордер до 8 960.00 $ (0.128 BTC вместо 0.2 BTC)", "A1",
                          d("0.128")}},
        {"B1 flipping the leg keeps its closing part", shrink, {btcLong()}, b1, kBtc,
         AmendOrderAction{"BTCUSDT", b1Head + "уменьшаю ордер до 9 936.00 $ (0.438 BTC вместо 0.5 BTC)", "B1",
                          d("0.438")}},
        {"B2 only closing the leg", shrink, {btcLong()}, order("B2", "Sell", "0.3", p("72000")), kBtc, std::nullopt},
        {"A1 with policy cancel", cancel, {btcLong()}, a1, kBtc,
         CancelOrderAction{"BTCUSDT", a1Head + "снимаю ордер (0.2 BTC)", "A1"}},
        {"A1 filled beyond the allowed quantity", shrink, {btcLong()},
         with(a1, [](OpenOrder& o) { o.filled = d("0.15"); }), kBtc,
         CancelOrderAction{"BTCUSDT",
                           a1Head + "уже исполнено 0.15 BTC, уменьшить нельзя, снимаю неисполненный остаток (0.05 BTC)",
                           "A1"}},
        {"A1 partly filled below the allowed quantity", shrink, {btcLong()},
         with(a1, [](OpenOrder& o) { o.filled = d("0.1"); }), kBtc,
         AmendOrderAction{"BTCUSDT", a1Head + "уменьшаю ордер до 8 960.00 $ (0.128 BTC вместо 0.2 BTC)", "A1",
                          d("0.128")}},
        {"B1 with policy cancel is cut to its closing part", cancel, {btcLong()}, b1, kBtc,
         AmendOrderAction{"BTCUSDT", b1Head + "уменьшаю ордер до 0.00 $ (0.3 BTC вместо 0.5 BTC)", "B1", d("0.3")}},
        {"B1 with policy cancel and its closing part filled", cancel, {btcLong()},
         with(b1, [](OpenOrder& o) { o.filled = d("0.3"); }), kBtc,
         CancelOrderAction{"BTCUSDT",
                           b1Head + "уже исполнено 0.3 BTC, уменьшить нельзя, снимаю неисполненный остаток (0.2 BTC)",
                           "B1"}},
        {"B1 with policy cancel and a closing part below the lot", cancel, {btcLong()}, b1,
         instrument("BTCUSDT", d("0.001"), d("0.4")),
         CancelOrderAction{"BTCUSDT", b1Head + "снимаю ордер (0.5 BTC)", "B1"}},
        {"room equal to the entry cap keeps the entry head", shrink,
         {with(btcLong(), [](Position& l) { l.notional = d("20000"); })}, order("A2", "Buy", "0.2", p("70000")), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер A2 на 14 000.00 $ больше лимита входа 10 000.00 $ — уменьшаю ордер до 9 940.00 $ "
                          "(0.142 BTC вместо 0.2 BTC)",
                          "A2", d("0.142")}},
        // The leg itself is within the tolerance, so only the order is touched.
        {"no room left: below the minimum lot", shrink,
         {with(btcLong(), [](Position& l) { l.notional = d("30100"); })}, order("A3", "Buy", "0.01", p("70000")), kBtc,
         CancelOrderAction{"BTCUSDT",
                           "Ордер A3 на 700.00 $ поднимет позицию до 30 800.00 $ при лимите объёма 30 000.00 $ — "
                           "разрешённый размер меньше минимального лота 0.001 BTC, снимаю ордер (0.01 BTC)",
                           "A3"}},
        {"hedge long leg without a position opens over the limit", limits(p("30000"), none), {},
         order("H1", "Buy", "0.5", p("70000"), 1), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер H1 на 35 000.00 $ откроет позицию сверх лимита объёма 30 000.00 $ — уменьшаю ордер "
                          "до 29 960.00 $ (0.428 BTC вместо 0.5 BTC)",
                          "H1", d("0.428")}},
        {"hedge short leg adds to its own leg", limits(p("30000"), none),
         {with(btcLong(), [](Position& l) { l.side = PositionSide::short_; l.positionIdx = 2; })},
         order("H2", "Sell", "0.2", p("70000"), 2), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер H2 на 14 000.00 $ поднимет позицию до 35 000.00 $ при лимите объёма 30 000.00 $ — "
                          "уменьшаю ордер до 8 960.00 $ (0.128 BTC вместо 0.2 BTC)",
                          "H2", d("0.128")}},
        {"one-way order on a symbol held in hedge mode closes nothing", limits(p("30000"), none),
         {with(btcLong(), [](Position& l) { l.side = PositionSide::short_; l.positionIdx = 2; })},
         order("W1", "Buy", "0.5", p("70000")), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер W1 на 35 000.00 $ откроет позицию сверх лимита объёма 30 000.00 $ — уменьшаю ордер "
                          "до 29 960.00 $ (0.428 BTC вместо 0.5 BTC)",
                          "W1", d("0.428")}},
        {"margin basis scales the caps by the leg's leverage", limits(p("3000"), p("1000"), LimitBasis::margin),
         {btcLong()}, a1, kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер A1 на 1 400.00 $ поднимет позицию до 3 500.00 $ при лимите объёма 3 000.00 $ — "
                          "уменьшаю ордер до 896.00 $ (0.128 BTC вместо 0.2 BTC)",
                          "A1", d("0.128")}},
        {"margin basis without a position uses leverage 1", limits(none, p("10000"), LimitBasis::margin), {}, a1, kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер A1 на 14 000.00 $ больше лимита входа 10 000.00 $ — уменьшаю ордер до 9 940.00 $ "
                          "(0.142 BTC вместо 0.2 BTC)",
                          "A1", d("0.142")}},
        {"no step: the allowed quantity goes out unrounded", shrink, {btcLong()}, a1,
         instrument("BTCUSDT", d("0"), d("0")),
         AmendOrderAction{"BTCUSDT", a1Head + "уменьшаю ордер до 9 000.00 $ (0.12857143 BTC вместо 0.2 BTC)", "A1",
                          d("0.128571428571428571")}},
        {"a step finer than the quotient's places keeps the quotient's 18 places", shrink, {btcLong()}, a1,
         instrument("BTCUSDT", d("1e-20"), d("0")),
         AmendOrderAction{"BTCUSDT",
                          a1Head + "уменьшаю ордер до 9 000.00 $ (0.128571428571428571 BTC вместо 0.2 BTC)", "A1",
                          d("0.128571428571428571")}},
        {"whole step floors to the lot", limits(none, p("100")),
         {},
         OpenOrder{.orderId = "P1", .symbol = "1000PEPEUSDT", .side = "buy", .qty = d("25000"), .filled = d("0"),
                   .price = d("0.012"), .orderType = OrderType::limit},
         instrument("1000PEPEUSDT", d("100"), d("100")),
         AmendOrderAction{"1000PEPEUSDT",
                          "Ордер P1 на 300.00 $ больше лимита входа 100.00 $ — уменьшаю ордер до 99.60 $ "
                          "(8300 1000PEPE вместо 25000 1000PEPE)",
                          "P1", d("8300")}},
        {"conditional order priced at its trigger", limits(none, p("10000")), {},
         with(order("C1", "Buy", "0.2", none), [](OpenOrder& o) {
             // A conditional order with no price is valued at its trigger: 0.2 × 70000 = 14000. A
             // market order is valued at the leg's mark (M1 at 70000, not its own 99999), or at
             // its own price when there is no leg.
             o.orderType = OrderType::conditional;
             o.triggerPrice = d("70000");
         }),
         kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер C1 на 14 000.00 $ больше лимита входа 10 000.00 $ — уменьшаю ордер до 9 940.00 $ "
                          "(0.142 BTC вместо 0.2 BTC)",
                          "C1", d("0.142")}},
        {"market order priced at the leg's mark, not its own price", limits(none, p("10000")), {btcLong()},
         with(order("M1", "Buy", "0.2", p("99999")), [](OpenOrder& o) { o.orderType = OrderType::market; }), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер M1 на 14 000.00 $ больше лимита входа 10 000.00 $ — уменьшаю ордер до 9 940.00 $ "
                          "(0.142 BTC вместо 0.2 BTC)",
                          "M1", d("0.142")}},
        {"market order without leg falls back to its own price", limits(none, p("10000")), {},
         with(order("M2", "Buy", "0.2", p("70000")), [](OpenOrder& o) { o.orderType = OrderType::market; }), kBtc,
         AmendOrderAction{"BTCUSDT",
                          "Ордер M2 на 14 000.00 $ больше лимита входа 10 000.00 $ — уменьшаю ордер до 9 940.00 $ "
                          "(0.142 BTC вместо 0.2 BTC)",
                          "M2", d("0.142")}},
        {"entry just above the tolerance", limits(none, p("1000")), {},
         OpenOrder{.orderId = "T1", .symbol = "ETHUSDT", .side = "Buy", .qty = d("1.001"), .filled = d("0"),
                   .price = d("1005"), .orderType = OrderType::limit},
         instrument("ETHUSDT", d("0.001"), d("0.001")),
         AmendOrderAction{"ETHUSDT",
                          "Ордер T1 на 1 006.01 $ больше лимита входа 1 000.00 $ — уменьшаю ордер до 999.98 $ "
                          "(0.995 ETH вместо 1.001 ETH)",
                          "T1", d("0.995")}},
        // Passed over.
        {"entry exactly at the threshold", limits(none, p("1000")), {},
         OpenOrder{.orderId = "T2", .symbol = "ETHUSDT", .side = "Buy", .qty = d("1"), .filled = d("0"),
                   .price = d("1005"), .orderType = OrderType::limit},
         instrument("ETHUSDT", d("0.001"), d("0.001")), std::nullopt},
        {"reduce-only", shrink, {btcLong()}, with(order("R1", "Buy", "100", p("70000")), [](OpenOrder& o) {
             // Reduce-only orders are skipped whatever their size. So are sells on the hedge long
             // leg, buys on the hedge short leg, a market order with neither a price nor a leg, a
             // fully filled order and an order whose symbol has no trading rules. A4 is skipped
             // too: 0.1 brings the leg to 28000, within both limits.
             o.reduceOnly = true;
         }),
         kBtc, std::nullopt},
        {"sell on the hedge long leg", shrink, {}, order("H3", "Sell", "10", p("70000"), 1), kBtc, std::nullopt},
        {"buy on the hedge short leg", shrink, {}, order("H4", "Buy", "10", p("70000"), 2), kBtc, std::nullopt},
        {"market order without any price", shrink, {},
         with(order("M3", "Buy", "10", none), [](OpenOrder& o) { o.orderType = OrderType::market; }), kBtc,
         std::nullopt},
        {"fully filled", shrink, {btcLong()}, with(a1, [](OpenOrder& o) { o.filled = d("0.2"); }), kBtc,
         std::nullopt},
        {"no trading rules", shrink, {btcLong()}, a1, instrument("ETHUSDT", d("0.01"), d("0.01")), std::nullopt},
        {"within both limits", shrink, {btcLong()}, order("A4", "Buy", "0.1", p("70000")), kBtc, std::nullopt},
    };
}

class OrderPassTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(OrderPassTest, DecidesTheOrder)
{
    const OrderCase& c = GetParam();
    // The snapshot holds only the case's legs, its one order and its one instrument, so an
    // instrument under another symbol leaves the order without trading rules.
    const auto actions = kEngine.evaluate(snapshot(c.limits, c.positions, {c.order}, {c.instrument}));
    if (!c.expected) {
        EXPECT_TRUE(actions.empty());
        return;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0], *c.expected);
}

// Test names come from each case's text through testNameOf; PrintTo above then shows only the
// expected outcome.
INSTANTIATE_TEST_SUITE_P(Orders, OrderPassTest, ::testing::ValuesIn(orderCases()),
                         [](const auto& info) { return test::testNameOf(info.param.name); });

// Each order is judged against the leg as it is, not against the other orders.
TEST(OrderPassTest, OrdersOfOneLegAreJudgedOneByOne)
{
    // A5 and A6 each take the 21000 leg to 28000, under 30000. Together they would reach 35000,
    // yet neither is touched.
    const auto actions = kEngine.evaluate(snapshot(limits(d("30000"), std::nullopt), {btcLong()},
                                                   {order("A5", "Buy", "0.1", d("70000")),
                                                    order("A6", "Buy", "0.1", d("70000"))},
                                                   {kBtc}));
    EXPECT_TRUE(actions.empty());
}

} // namespace
} // namespace stelmar
