/*
 * Tests the mappers that turn Bybit JSON rows into positions, orders, instruments, USDT equity and
 * closed-PnL sums. Each test starts from a complete row built by positionRow or orderRow and uses
 * with to change or drop one key, so a failing case points at that one field. Table cases dump the
 * offending row in the failure message. kRemove is the marker that tells with to erase a key
 * rather than set it, which is how the tests express an absent field.
 */
#include "data/bybit/bybit_mappers.h"

#include "data/bybit/bybit_json.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using Json = nlohmann::json;

// Baseline row that maps to an open long. positionValue 30000 equals size 0.5 × avgPrice 60000,
// while size × markPrice gives 30500, so the fallback test can tell the reported value from the
// computed one.
Json positionRow()
{
    return {{"symbol", "BTCUSDT"}, {"side", "Buy"},          {"size", "0.5"},
            {"avgPrice", "60000"}, {"markPrice", "61000"},   {"positionValue", "30000"},
            {"leverage", "10"},    {"unrealisedPnl", "500"}, {"positionIdx", 0}};
}

// Baseline order that maps as a plain limit order: triggerPrice "0" and an empty stopOrderType
// mean no trigger, and status "New" counts as active.
Json orderRow()
{
    return {{"orderId", "o-1"},     {"symbol", "ETHUSDT"},     {"side", "Sell"},
            {"qty", "2"},           {"cumExecQty", "0.5"},     {"price", "3500.5"},
            {"reduceOnly", false},  {"orderType", "Limit"},    {"positionIdx", 2},
            {"triggerPrice", "0"},  {"stopOrderType", ""},     {"orderStatus", "New"}};
}

// Takes the row by value and returns the edited copy, so calls nest and the baseline builders
// never change. A discarded value erases the key; any other value, including an empty string or a
// non-string, replaces it.
Json with(Json row, const std::string& key, const Json& value)
{
    if (value.is_discarded()) {
        row.erase(key);
    } else {
        row[key] = value;
    }
    return row;
}

// with checks is_discarded before assigning, so this marker is consumed there and is never itself
// stored in a row.
const Json kRemove = Json(Json::value_t::discarded);

TEST(BybitMappersTest, MapsAFullPositionRow)
{
    const auto position = BybitMappers::position(positionRow());
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->symbol, "BTCUSDT");
    EXPECT_EQ(position->side, PositionSide::long_);
    EXPECT_EQ(position->size, "0.5"_d);
    EXPECT_EQ(position->entryPrice, "60000"_d);
    EXPECT_EQ(position->markPrice, "61000"_d);
    EXPECT_EQ(position->notional, "30000"_d);
    EXPECT_EQ(position->leverage, "10"_d);
    EXPECT_EQ(position->unrealisedPnl, "500"_d);
    EXPECT_EQ(position->positionIdx, 0);
}

// Rejected rows cover a zero, negative, empty, unparsable or missing size, an empty or missing
// symbol, and input that is not an object at all.
TEST(BybitMappersTest, SkipsRowsThatAreNoPosition)
{
    const Json rows[] = {
        with(positionRow(), "size", "0"),    with(positionRow(), "size", "-1"),
        with(positionRow(), "size", ""),     with(positionRow(), "size", "garbage"),
        with(positionRow(), "size", kRemove), with(positionRow(), "symbol", ""),
        with(positionRow(), "symbol", kRemove), Json::array(), Json("text"), Json(),
    };
    for (const auto& row : rows) {
        EXPECT_FALSE(BybitMappers::position(row).has_value()) << row.dump();
    }
    // The middle row has size 0, so positions drops it and keeps the other two in input order.
    std::vector<Json> list{positionRow(), with(positionRow(), "size", "0"),
                           with(positionRow(), "symbol", "ETHUSDT")};
    const auto positions = BybitMappers::positions(list);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[0].symbol, "BTCUSDT");
    EXPECT_EQ(positions[1].symbol, "ETHUSDT");
}

// An explicit Buy or Sell decides the side, in any letter case, even against positionIdx. With an
// empty or other side such as "None", positionIdx decides: 1 gives long and 2 gives short.
TEST(BybitMappersTest, PositionSideFollowsSideThenIndex)
{
    struct Case {
        Json side;
        int positionIdx;
        PositionSide expected;
    };
    const Case cases[] = {
        {"Buy", 2, PositionSide::long_},   {"SELL", 0, PositionSide::short_},
        {"sell", 1, PositionSide::short_}, {"", 2, PositionSide::short_},
        {"", 1, PositionSide::long_},      {"None", 2, PositionSide::short_},
    };
    for (const auto& c : cases) {
        Json row = with(with(positionRow(), "side", c.side), "positionIdx", c.positionIdx);
        const auto position = BybitMappers::position(row);
        ASSERT_TRUE(position.has_value());
        EXPECT_EQ(position->side, c.expected) << row.dump();
    }
}

TEST(BybitMappersTest, PositionFieldFallbacks)
{
    // No positionValue: size x markPrice; an explicit "0" stays 0.
    auto position = BybitMappers::position(with(positionRow(), "positionValue", kRemove));
    EXPECT_EQ(position->notional, "30500"_d);
    position = BybitMappers::position(with(positionRow(), "positionValue", ""));
    EXPECT_EQ(position->notional, "30500"_d);
    position = BybitMappers::position(with(positionRow(), "positionValue", "0"));
    EXPECT_EQ(position->notional, "0"_d);

    // An empty leverage becomes 1, but an explicit "0" is kept as 0.
    position = BybitMappers::position(with(positionRow(), "leverage", ""));
    EXPECT_EQ(position->leverage, "1"_d);
    position = BybitMappers::position(with(positionRow(), "leverage", "0"));
    EXPECT_EQ(position->leverage, "0"_d);

    // entryPrice is read only when avgPrice is empty; an avgPrice of "0" still wins and gives 0.
    position = BybitMappers::position(
        with(with(positionRow(), "avgPrice", "0"), "entryPrice", "59000"));
    EXPECT_EQ(position->entryPrice, "0"_d);
    position = BybitMappers::position(
        with(with(positionRow(), "avgPrice", ""), "entryPrice", "59000"));
    EXPECT_EQ(position->entryPrice, "59000"_d);

    // The US spelling unrealizedPnl is read when unrealisedPnl is missing.
    position = BybitMappers::position(
        with(with(positionRow(), "unrealisedPnl", kRemove), "unrealizedPnl", "-7.5"));
    EXPECT_EQ(position->unrealisedPnl, "-7.5"_d);

    // A non-numeric positionIdx becomes 0 instead of rejecting the row.
    position = BybitMappers::position(with(positionRow(), "positionIdx", "junk"));
    EXPECT_EQ(position->positionIdx, 0);
}

// Only a size that reads as 0 closes a leg; a row that cannot be read says
// nothing of it.
TEST(BybitMappersTest, RowThatCannotBeReadIsNeitherOpenNorClosed)
{
    using Kind = BybitMappers::PositionRead::Kind;
    // A 150-digit size and the exponent 1e999999 must come out unreadable, not rounded or clamped.
    const std::string digits150(150, '7');
    const struct {
        Json row;
        Kind kind;
    } cases[] = {
        {positionRow(), Kind::open},
        {with(positionRow(), "size", "0"), Kind::closed},
        {with(with(positionRow(), "size", "0"), "side", ""), Kind::closed},
        {with(positionRow(), "size", digits150), Kind::unreadable},
        {with(positionRow(), "size", "1e999999"), Kind::unreadable},
        {with(positionRow(), "size", "garbage"), Kind::unreadable},
        {with(positionRow(), "size", ""), Kind::unreadable},
        {with(positionRow(), "size", kRemove), Kind::unreadable},
        {with(positionRow(), "size", "-1"), Kind::unreadable},
        {with(positionRow(), "side", kRemove), Kind::unreadable},
        {with(positionRow(), "side", ""), Kind::unreadable},
        {with(positionRow(), "markPrice", "x"), Kind::unreadable},
        {with(positionRow(), "markPrice", digits150), Kind::unreadable},
        {with(positionRow(), "avgPrice", "1e999999"), Kind::unreadable},
        {with(positionRow(), "positionValue", "junk"), Kind::unreadable},
    };
    for (const auto& c : cases) {
        // position is set only for open rows. Size "0" yields closed even when side is empty,
        // while the same empty side with a nonzero size at positionIdx 0 is unreadable. A bad
        // markPrice, avgPrice or positionValue also makes the row unreadable, whereas an empty
        // positionValue falls back in position.
        const BybitMappers::PositionRead read = BybitMappers::readPosition(c.row);
        EXPECT_EQ(read.kind, c.kind) << c.row.dump();
        EXPECT_EQ(read.position.has_value(), c.kind == Kind::open) << c.row.dump();
    }
}

// filled comes from cumExecQty. A triggerPrice of "0" leaves triggerPrice empty. An empty orderId,
// a missing symbol or a non-object row yields no order.
TEST(BybitMappersTest, MapsAnOrderRow)
{
    const auto order = BybitMappers::order(orderRow());
    ASSERT_TRUE(order.has_value());
    EXPECT_EQ(order->orderId, "o-1");
    EXPECT_EQ(order->symbol, "ETHUSDT");
    EXPECT_EQ(order->side, "Sell");
    EXPECT_EQ(order->qty, "2"_d);
    EXPECT_EQ(order->filled, "0.5"_d);
    EXPECT_EQ(order->price, "3500.5"_d);
    EXPECT_FALSE(order->reduceOnly);
    EXPECT_EQ(order->orderType, OrderType::limit);
    EXPECT_EQ(order->positionIdx, 2);
    EXPECT_FALSE(order->triggerPrice.has_value());

    EXPECT_FALSE(BybitMappers::order(with(orderRow(), "orderId", "")).has_value());
    EXPECT_FALSE(BybitMappers::order(with(orderRow(), "symbol", kRemove)).has_value());
    EXPECT_FALSE(BybitMappers::order(Json::array()).has_value());
}

// Rows pin these rules. A positive triggerPrice or a non-empty stopOrderType makes the order
// conditional, and "-1" counts as no trigger. orderType is matched without regard to case, and
// unknown names map to unknown. Only the exact spellings StopLoss, TakeProfit and tpslOrder force
// reduceOnly, so "stoploss" and "Stop" do not. reduceOnly and closeOnTrigger accept true or the
// string "true", and closeOnTrigger sets reduceOnly even on a plain limit order.
TEST(BybitMappersTest, OrderKindTable)
{
    struct Case {
        Json triggerPrice;
        Json stopOrderType;
        Json reduceOnly;
        Json orderType;
        OrderType expectedType;
        bool expectedReduceOnly;
        // Cases that leave this member out keep kRemove, so their rows carry no closeOnTrigger
        // key.
        Json closeOnTrigger = kRemove;
    };
    const Case cases[] = {
        {"0", "", false, "Limit", OrderType::limit, false},
        {"0", "", "true", "MARKET", OrderType::market, true},
        {"", "", false, "weird", OrderType::unknown, false},
        {"0", "StopLoss", false, "Market", OrderType::conditional, true},
        {"0", "TakeProfit", false, "Market", OrderType::conditional, true},
        {"0", "tpslOrder", false, "Market", OrderType::conditional, true},
        {"0", "stoploss", false, "Market", OrderType::conditional, false},
        {"0", "Stop", false, "Market", OrderType::conditional, false},
        {"65000", "", false, "Market", OrderType::conditional, false},
        {"-1", "", false, "Limit", OrderType::limit, false},
        {kRemove, kRemove, kRemove, kRemove, OrderType::unknown, false},
        // A stop that closes the position when it triggers only reduces it.
        {"65000", "Stop", false, "Market", OrderType::conditional, true, true},
        {"65000", "Stop", false, "Market", OrderType::conditional, true, "true"},
        {"65000", "Stop", false, "Market", OrderType::conditional, false, false},
        {"0", "", false, "Limit", OrderType::limit, true, true},
    };
    for (const auto& c : cases) {
        Json row = with(orderRow(), "triggerPrice", c.triggerPrice);
        row = with(row, "stopOrderType", c.stopOrderType);
        row = with(row, "reduceOnly", c.reduceOnly);
        row = with(row, "orderType", c.orderType);
        row = with(row, "closeOnTrigger", c.closeOnTrigger);
        const auto order = BybitMappers::order(row);
        ASSERT_TRUE(order.has_value());
        EXPECT_EQ(order->orderType, c.expectedType) << row.dump();
        EXPECT_EQ(order->reduceOnly, c.expectedReduceOnly) << row.dump();
    }
    // With a positive trigger, the parsed trigger is kept in triggerPrice as well as making the
    // order conditional.
    const auto triggered = BybitMappers::order(with(orderRow(), "triggerPrice", "65000"));
    EXPECT_EQ(triggered->triggerPrice, "65000"_d);
}

TEST(BybitMappersTest, OrderPriceMustBePositive)
{
    // A zero, empty, negative, non-numeric or missing price leaves price empty but still maps the
    // order, which is why the result is dereferenced without a check.
    for (const Json& price : {Json("0"), Json(""), Json("-5"), Json("x"), kRemove}) {
        EXPECT_FALSE(BybitMappers::order(with(orderRow(), "price", price))->price.has_value())
            << price.dump();
    }
    // A JSON number is accepted as well as a string, and 0.0001 must compare equal to the decimal
    // "0.0001".
    EXPECT_EQ(BybitMappers::order(with(orderRow(), "price", 0.0001))->price, "0.0001"_d);
}

TEST(BybitMappersTest, ActiveOrdersFilterByStatus)
{
    std::vector<Json> rows;
    // The statuses that survive are New, PartiallyFilled, Untriggered and Triggered in exact case,
    // so "new" and a missing status drop out. Each orderId is set to its status so the output
    // order can be checked.
    for (const Json& status : {Json("New"), Json("PartiallyFilled"), Json("Untriggered"),
                               Json("Triggered"), Json("Filled"), Json("Cancelled"),
                               Json("new"), kRemove}) {
        rows.push_back(with(with(orderRow(), "orderStatus", status), "orderId",
                            status.is_discarded() ? "absent" : status.get<std::string>()));
    }
    // Its status is "New" from the baseline, yet order rejects the empty id, so activeOrders drops
    // it and the count stays 4.
    rows.push_back(with(orderRow(), "orderId", ""));  // active but no id
    const auto orders = BybitMappers::activeOrders(rows);
    ASSERT_EQ(orders.size(), 4u);
    EXPECT_EQ(orders[0].orderId, "New");
    EXPECT_EQ(orders[3].orderId, "Triggered");
    // `order` alone does not look at the status.
    EXPECT_TRUE(BybitMappers::order(with(orderRow(), "orderStatus", "Filled")).has_value());
}

TEST(BybitMappersTest, InstrumentStepFallbacks)
{
    struct Case {
        Json lot;
        Json prices;
        std::string step;
        std::string minQty;
        std::string tick;
    };
    const Case cases[] = {
        {{{"qtyStep", "0.01"}, {"minOrderQty", "0.1"}}, {{"tickSize", "0.5"}}, "0.01", "0.1", "0.5"},
        {{{"qtyStep", "0"}, {"minOrderQty", "0.1"}}, {{"tickSize", "0.5"}}, "0.1", "0.1", "0.5"},
        {{{"basePrecision", "0.0001"}}, Json::object(), "0.0001", "0", "0"},
        {{{"qtyStep", "0"}, {"minOrderQty", "0"}}, Json::object(), "0.001", "0", "0"},
        {"not an object", Json::array(), "0.001", "0", "0"},
        {kRemove, kRemove, "0.001", "0", "0"},
    };
    for (const auto& c : cases) {
        Json row = {{"symbol", "BTCUSDT"}};
        row = with(row, "lotSizeFilter", c.lot);
        row = with(row, "priceFilter", c.prices);
        const auto instrument = BybitMappers::instrument(row);
        ASSERT_TRUE(instrument.has_value());
        EXPECT_EQ(instrument->symbol, "BTCUSDT");
        EXPECT_EQ(instrument->qtyStep.toString(), c.step) << row.dump();
        EXPECT_EQ(instrument->minOrderQty.toString(), c.minQty) << row.dump();
        EXPECT_EQ(instrument->tickSize.toString(), c.tick) << row.dump();
    }
    EXPECT_FALSE(BybitMappers::instrument(Json{{"symbol", ""}}).has_value());
}

TEST(BybitMappersTest, EquityPrefersTheUsdtCoin)
{
    struct Case {
        Json accounts;
        std::string expected;
    };
    // Rules shown: the USDT coin is found without regard to case, and its equity is used. An empty
    // equity falls back to walletBalance, while an explicit "0" stays 0. A USDT entry with
    // neither, or a coin field that is not an array, falls back to the account's totalEquity. An
    // empty totalEquity moves on to the next account, and no usable data gives 0.
    const Case cases[] = {
        {Json::array(), "0"},
        {Json::array({{{"totalEquity", "99"},
                       {"coin", Json::array({{{"coin", "BTC"}, {"equity", "1"}},
                                             {{"coin", "usdt"}, {"equity", "1234.5"}}})}}}),
         "1234.5"},
        {Json::array({{{"totalEquity", "99"},
                       {"coin", Json::array({{{"coin", "USDT"}, {"equity", ""},
                                              {"walletBalance", "80"}}})}}}),
         "80"},
        {Json::array({{{"totalEquity", "99"},
                       {"coin", Json::array({{{"coin", "USDT"}, {"equity", "0"}}})}}}),
         "0"},
        {Json::array({{{"totalEquity", "99"}, {"coin", Json::array({{{"coin", "USDT"}}})}}}),
         "99"},
        {Json::array({{{"totalEquity", "42"}, {"coin", "oops"}}}), "42"},
        {Json::array({{{"totalEquity", ""}}, {{"totalEquity", "7"}}}), "7"},
        {Json::array({{{"coin", Json::array()}}}), "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BybitMappers::equityUsdt(BybitJson::asList(c.accounts)).toString(), c.expected)
            << c.accounts.dump();
    }
}

TEST(BybitMappersTest, ClosedPnlWindowIsInclusive)
{
    const std::vector<Json> rows = {
        {{"closedPnl", "10"}, {"createdTime", "1000"}},
        {{"closedPnl", "-2.5"}, {"createdTime", "2000"}},
        {{"closedPnl", "100"}, {"createdTime", "2001"}},
        {{"closedPnl", "1"}, {"createdTime", "999"}},
        {{"closedPnl", "0.25"}, {"createdTime", "0"}, {"updatedTime", "1500"}},
        {{"closedPnl", "0.5"}, {"updatedTime", 1600}},
        {{"closedPnl", "junk"}, {"createdTime", "1500"}},
    };
    // The row time is createdTime, or updatedTime when createdTime is 0 or missing, and it may be
    // a number. The window includes both ends: 10 (1000) + -2.5 (2000) + 0.25 (1500) + 0.5 (1600)
    // = 8.25. The rows at 2001 and 999 fall outside, and "junk" is skipped.
    EXPECT_EQ(BybitMappers::sumClosedPnl(rows, 1000, 2000), "8.25"_d);
    EXPECT_EQ(BybitMappers::sumClosedPnl({}, 0, 5000), "0"_d);
    EXPECT_EQ(BybitMappers::closedPnlTimeMs(rows[4]), 1500);
    EXPECT_EQ(BybitMappers::closedPnlTimeMs(Json::object()), 0);
    // The test is strict: only the row at 999 lies before 1000, and no row lies before 999.
    EXPECT_TRUE(BybitMappers::hasRecordsBefore(rows, 1000));
    EXPECT_FALSE(BybitMappers::hasRecordsBefore(rows, 999));
}

TEST(BybitMappersTest, UtcDayStart)
{
    // 2026-12-13T00:00:00Z = 1797120000000
    const std::int64_t midnight = 1797120000000;
    // Rounds down to a multiple of 86400000 ms, toward negative infinity, so a time one ms before
    // a midnight belongs to the previous day and -1 gives -86400000, not 0.
    EXPECT_EQ(BybitMappers::utcDayStartMs(midnight), midnight);
    EXPECT_EQ(BybitMappers::utcDayStartMs(midnight + 86400000 - 1), midnight);
    EXPECT_EQ(BybitMappers::utcDayStartMs(midnight - 1), midnight - 86400000);
    EXPECT_EQ(BybitMappers::utcDayStartMs(-1), -86400000);
}

TEST(BybitMappersTest, RowsOfOtherProductsAreNotLinear)
{
    // A missing category counts as linear. Any category other than "linear" makes the row
    // non-linear.
    EXPECT_TRUE(BybitMappers::isLinearRow(orderRow()));
    EXPECT_TRUE(BybitMappers::isLinearRow(with(orderRow(), "category", "linear")));
    EXPECT_FALSE(BybitMappers::isLinearRow(with(orderRow(), "category", "spot")));
    EXPECT_FALSE(BybitMappers::isLinearRow(with(orderRow(), "category", "inverse")));
    EXPECT_FALSE(BybitMappers::isLinearRow(with(orderRow(), "category", "option")));
}

} // namespace
} // namespace stelmar
