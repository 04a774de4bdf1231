#pragma once

#include "domain/models/decimal.h"
#include "domain/models/instrument.h"
#include "domain/models/open_order.h"
#include "domain/models/position.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelmar {

// Builds domain values from the exchange's REST results and stream rows.
// Rows that cannot describe a real position, order or instrument give none;
// every other gap is filled with a neutral value. Nothing here throws on
// malformed input.
class BybitMappers {
public:
    using Json = nlohmann::json;

    static bool isActiveStatus(std::string_view status);

    // What one position row says of its leg: open (with the position), closed
    // (its size reads as 0), or unreadable (a size or price that does not
    // parse or lies beyond the input bounds, an open leg without a side).
    // An unreadable row says nothing of the leg: it must not close it.
    struct PositionRead {
        enum class Kind { open, closed, unreadable };
        Kind kind = Kind::unreadable;
        std::optional<Position> position;
        std::string problem;  // what could not be read, for the log
    };
    static PositionRead readPosition(const Json& row);

    // The open position of a row; none for a closed or unreadable one.
    static std::optional<Position> position(const Json& row);
    static std::vector<Position> positions(const std::vector<Json>& rows);

    // Does not look at the order status.
    static std::optional<OpenOrder> order(const Json& row);
    // Only rows whose "orderStatus" is active.
    static std::vector<OpenOrder> activeOrders(const std::vector<Json>& rows);
    static OrderType orderType(std::string_view text);

    static std::optional<Instrument> instrument(const Json& row);
    // The coin an instruments-info row settles in, upper-cased ("USDT",
    // "USDC"); empty when the row does not say.
    static std::string settleCoin(const Json& row);
    // What the symbol's name says when the rules cannot be asked: USDT
    // perpetuals end in "USDT", USDT futures read "BTCUSDT-26DEC25"; the
    // USDC contracts read "BTCPERP" and "BTC-26DEC25".
    static bool looksUsdtSettled(std::string_view symbol);

    // USDT equity of the wallet-balance accounts; 0 when none gives a value.
    static Decimal equityUsdt(const std::vector<Json>& accounts);

    // Epoch milliseconds of a closed-profit record.
    static std::int64_t closedPnlTimeMs(const Json& row);
    // Sum of "closedPnl" over the records stamped within [fromMs, toMs].
    static Decimal sumClosedPnl(const std::vector<Json>& rows, std::int64_t fromMs,
                                std::int64_t toMs);
    static bool hasRecordsBefore(const std::vector<Json>& rows, std::int64_t instantMs);
    // Start of the UTC day that contains `instantMs`.
    static std::int64_t utcDayStartMs(std::int64_t instantMs);

    // A pushed row belongs to USDT linear contracts unless it names another
    // "category"; rows without it (or with an empty one) are taken as linear.
    static bool isLinearRow(const Json& row);
};

} // namespace stelmar
