/*
 * Turns exchange rows into Position, OpenOrder and Instrument values and answers the account
 * questions built on them. Every field is read through BybitJson, so bad values fall back instead
 * of throwing. readPosition is the strict path for positions: it sorts a row into open, closed or
 * unreadable and names the failing field, and position and positions keep only the open ones.
 * activeOrders filters rows by status before order builds each one. The closed-profit helpers all
 * take a record's time from closedPnlTimeMs, so summing and the earlier-records test agree on
 * every row.
 */
#include "data/bybit/bybit_mappers.h"

#include "data/bybit/bybit_json.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace stelmar {
namespace {

// Statuses of orders still working on the book or waiting for their trigger. They are matched
// exactly, case included.
constexpr std::array<std::string_view, 4> kActiveStatuses{"New", "PartiallyFilled", "Untriggered",
                                                          "Triggered"};
// stopOrderType values matched exactly. An order carrying one is marked reduce-only.
constexpr std::array<std::string_view, 9> kTpSlTypes{
    "TakeProfit", "StopLoss",   "TrailingStop", "PartialTakeProfit",     "PartialStopLoss",
    "MmRateClose", "tpslOrder", "OcoOrder",     "BidirectionalTpslOrder"};

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

template<std::size_t N>
bool isOneOf(const std::array<std::string_view, N>& texts, std::string_view text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// A price of 0, a negative one and a missing one all read as absent.
std::optional<Decimal> positiveOrNone(std::optional<Decimal> value)
{
    if (value && value->isPositive()) {
        return value;
    }
    return std::nullopt;
}

// A missing or non-object filter reads as {}, so every lookup on it falls to its fallback.
const nlohmann::json& objectOrEmpty(const nlohmann::json& value)
{
    static const nlohmann::json empty = nlohmann::json::object();
    return value.is_object() ? value : empty;
}

} // namespace

bool BybitMappers::isActiveStatus(std::string_view status)
{
    return isOneOf(kActiveStatuses, status);
}

namespace {

// A price field that is there but cannot be read (an empty text counts as
// not there, as the exchange sends for a leg without one).
bool unreadablePrice(const nlohmann::json& row, std::string_view key)
{
    const nlohmann::json& value = BybitJson::field(row, key);
    if (value.is_null() || (value.is_string() && value.get<std::string>().empty())) {
        return false;
    }
    // "abc" is unreadable, while "" or a missing key is not, and "12.5" reads.
    return !BybitJson::decOrNull(row, key).has_value();
}

} // namespace

BybitMappers::PositionRead BybitMappers::readPosition(const Json& row)
{
    using Kind = PositionRead::Kind;
    PositionRead read;
    const std::optional<Decimal> size = BybitJson::decOrNull(row, "size");
    // A negative or unparsable size is unreadable, not closed. Only a size that reads exactly zero
    // may close the leg.
    if (!size || size->isNegative()) {
        read.problem = "size";
        return read;
    }
    // A zero size closes the leg before symbol and side are checked, so a closing row needs
    // neither.
    if (size->isZero()) {
        read.kind = Kind::closed;
        return read;
    }
    std::string symbol = BybitJson::str(row, "symbol");
    if (symbol.empty()) {
        read.problem = "symbol";
        return read;
    }
    const std::int64_t positionIdx = BybitJson::integer(row, "positionIdx");
    std::string side = lowerCased(BybitJson::str(row, "side"));
    if (side != "buy" && side != "sell") {
        // A hedge-mode leg is long or short by its index; a one-way leg
        // without a side cannot be told.
        if (positionIdx != 1 && positionIdx != 2) {
            read.problem = "side";
            return read;
        }
        // A row with an empty side and positionIdx 2 becomes a short leg. With positionIdx 0 it is
        // unreadable.
        side = positionIdx == 1 ? "buy" : "sell";
    }
    // All four prices are checked before any is used. A garbage value then makes the row
    // unreadable instead of reading as 0 through dec.
    for (const std::string_view key : {"markPrice", "avgPrice", "entryPrice", "positionValue"}) {
        if (unreadablePrice(row, key)) {
            read.problem = std::string(key);
            return read;
        }
    }
    const Decimal markPrice = BybitJson::dec(row, "markPrice");
    const std::optional<Decimal> positionValue = BybitJson::decOrNull(row, "positionValue");

    Position result;
    result.symbol = std::move(symbol);
    result.side = side == "buy" ? PositionSide::long_ : PositionSide::short_;
    result.size = *size;
    result.entryPrice = BybitJson::decAny(row, {"avgPrice", "entryPrice"});
    result.markPrice = markPrice;
    // Without positionValue the notional is derived: size 0.5 at mark 60000 gives 30000. With no
    // readable mark price it is 0.
    result.notional = positionValue ? *positionValue : *size * markPrice;
    // Leverage is 1 when absent or unreadable.
    result.leverage = BybitJson::dec(row, "leverage", Decimal(1));
    // Both spellings are accepted, and the first one that reads wins.
    result.unrealisedPnl = BybitJson::decAny(row, {"unrealisedPnl", "unrealizedPnl"});
    result.positionIdx = positionIdx;
    read.kind = Kind::open;
    read.position = std::move(result);
    return read;
}

std::optional<Position> BybitMappers::position(const Json& row)
{
    return readPosition(row).position;
}

std::vector<Position> BybitMappers::positions(const std::vector<Json>& rows)
{
    std::vector<Position> result;
    for (const auto& row : rows) {
        if (auto mapped = position(row)) {
            result.push_back(std::move(*mapped));
        }
    }
    return result;
}

std::optional<OpenOrder> BybitMappers::order(const Json& row)
{
    std::string orderId = BybitJson::str(row, "orderId");
    std::string symbol = BybitJson::str(row, "symbol");
    if (orderId.empty() || symbol.empty()) {
        return std::nullopt;
    }
    const auto price = positiveOrNone(BybitJson::decOrNull(row, "price"));
    const auto triggerPrice = positiveOrNone(BybitJson::decOrNull(row, "triggerPrice"));
    const std::string stopOrderType = BybitJson::str(row, "stopOrderType");
    // A positive trigger price or any stopOrderType makes the order conditional, and this
    // overrides whatever orderType says.
    const bool conditional = triggerPrice.has_value() || !stopOrderType.empty();

    OpenOrder result;
    result.orderId = std::move(orderId);
    result.symbol = std::move(symbol);
    result.side = BybitJson::str(row, "side");
    result.qty = BybitJson::dec(row, "qty");
    result.filled = BybitJson::dec(row, "cumExecQty");
    result.price = price;
    // A take-profit, a stop-loss and an order that closes the position when
    // it triggers can only reduce it: the exchange never lets them open.
    result.reduceOnly = BybitJson::boolean(row, "reduceOnly") || BybitJson::boolean(row, "closeOnTrigger")
        || isOneOf(kTpSlTypes, stopOrderType);
    result.orderType = conditional ? OrderType::conditional
                                   : orderType(BybitJson::str(row, "orderType"));
    result.positionIdx = BybitJson::integer(row, "positionIdx");
    result.triggerPrice = triggerPrice;
    return result;
}

std::vector<OpenOrder> BybitMappers::activeOrders(const std::vector<Json>& rows)
{
    std::vector<OpenOrder> result;
    for (const auto& row : rows) {
        // Status is matched exactly, so a "new" or "Filled" row is skipped before order is built.
        if (!isActiveStatus(BybitJson::str(row, "orderStatus"))) {
            continue;
        }
        if (auto mapped = order(row)) {
            result.push_back(std::move(*mapped));
        }
    }
    return result;
}

OrderType BybitMappers::orderType(std::string_view text)
{
    // Matching ignores case, so "Limit" and "LIMIT" both read limit. Anything else, empty
    // included, is unknown.
    const std::string lower = lowerCased(std::string(text));
    if (lower == "limit") {
        return OrderType::limit;
    }
    if (lower == "market") {
        return OrderType::market;
    }
    return OrderType::unknown;
}

std::optional<Instrument> BybitMappers::instrument(const Json& row)
{
    std::string symbol = BybitJson::str(row, "symbol");
    if (symbol.empty()) {
        return std::nullopt;
    }
    const Json& lot = objectOrEmpty(BybitJson::field(row, "lotSizeFilter"));
    const Json& prices = objectOrEmpty(BybitJson::field(row, "priceFilter"));

    const Decimal minOrderQty = BybitJson::dec(lot, "minOrderQty");
    const Decimal step = BybitJson::decAny(lot, {"qtyStep", "basePrecision"});

    Instrument result;
    result.symbol = std::move(symbol);
    // basePrecision is consulted only when qtyStep is absent or unreadable, because a readable 0
    // still stops decAny. So qtyStep "0" with minOrderQty "0.01" gives a step of 0.01, and with
    // neither positive the step is 0.001.
    if (step.isPositive()) {
        result.qtyStep = step;
    } else if (minOrderQty.isPositive()) {
        result.qtyStep = minOrderQty;
    } else {
        result.qtyStep = Decimal::fromString("0.001");
    }
    result.minOrderQty = minOrderQty;
    result.tickSize = BybitJson::dec(prices, "tickSize");
    return result;
}

std::string BybitMappers::settleCoin(const Json& row)
{
    return upperCased(BybitJson::str(row, "settleCoin"));
}

bool BybitMappers::looksUsdtSettled(std::string_view symbol)
{
    // The second test catches dated USDT futures, whose names do not end in "USDT".
    return symbol.ends_with("USDT") || symbol.find("USDT-") != std::string_view::npos;
}

Decimal BybitMappers::equityUsdt(const std::vector<Json>& accounts)
{
    // Accounts are tried in order, and the first one that yields a value decides. Within an
    // account the order is a USDT coin entry's equity, else its walletBalance, else the account's
    // totalEquity.
    for (const auto& account : accounts) {
        for (const auto& coin : BybitJson::asList(BybitJson::field(account, "coin"))) {
            if (upperCased(BybitJson::str(coin, "coin")) != "USDT") {
                continue;
            }
            if (auto equity = BybitJson::decOrNull(coin, "equity")) {
                return *equity;
            }
            if (auto balance = BybitJson::decOrNull(coin, "walletBalance")) {
                return *balance;
            }
        }
        if (auto total = BybitJson::decOrNull(account, "totalEquity")) {
            return *total;
        }
    }
    return Decimal();
}

std::int64_t BybitMappers::closedPnlTimeMs(const Json& row)
{
    // createdTime wins when positive. A missing, zero or unreadable one falls back to updatedTime,
    // which itself reads 0 when absent.
    const std::int64_t created = BybitJson::integer(row, "createdTime");
    if (created > 0) {
        return created;
    }
    return BybitJson::integer(row, "updatedTime");
}

Decimal BybitMappers::sumClosedPnl(const std::vector<Json>& rows, std::int64_t fromMs,
                                   std::int64_t toMs)
{
    Decimal sum;
    for (const auto& row : rows) {
        const std::int64_t at = closedPnlTimeMs(row);
        // Both bounds are inclusive. A record with no readable time reads 0, so any range starting
        // after the epoch drops it.
        if (at < fromMs || at > toMs) {
            continue;
        }
        if (auto pnl = BybitJson::decOrNull(row, "closedPnl")) {
            sum += *pnl;
        }
    }
    return sum;
}

bool BybitMappers::hasRecordsBefore(const std::vector<Json>& rows, std::int64_t instantMs)
{
    // A record with no readable time reads 0, so it counts as before any positive instant.
    return std::any_of(rows.begin(), rows.end(),
                       [&](const Json& row) { return closedPnlTimeMs(row) < instantMs; });
}

std::int64_t BybitMappers::utcDayStartMs(std::int64_t instantMs)
{
    constexpr std::int64_t dayMs = 24LL * 60 * 60 * 1000;
    // Division truncates toward zero. For -1 ms, days is 0 and the remainder -1, and the step
    // below makes it day -1, giving -86400000.
    std::int64_t days = instantMs / dayMs;
    if (instantMs % dayMs < 0) {
        --days;  // floor, so instants before 1970 stay in their own day
    }
    return days * dayMs;
}

bool BybitMappers::isLinearRow(const Json& row)
{
    const std::string category = BybitJson::str(row, "category");
    // Only the exact lower-case "linear" matches a named category, so "Linear" or "inverse" rows
    // are not linear.
    return category.empty() || category == "linear";
}

} // namespace stelmar
