#pragma once

#include "domain/models/decimal.h"

#include <optional>
#include <string>
#include <string_view>

namespace stelmar {

// Texts the limit engine puts into its explanations. The user interface has
// formatters of its own; these stay fixed so journal texts never change with
// the interface language.

// Rounded half away from zero to 2 places, integer digits grouped by three
// with plain blanks, followed by " $": 123456.7 -> "123 456.70 $".
std::string formatMoney(const Decimal& value);

// formatMoney of value / divisor (divisor not 0), worked out without the
// intermediate quotient: the same text as formatMoney(value.divide(divisor, p))
// for any p >= 2.
std::string formatMoneyQuotient(const Decimal& value, const Decimal& divisor);

// Rounded half away from zero to the step's significant decimal places (8 when
// the step is 0 or below), trailing zeros dropped, no grouping:
// 0.123456789 with step 0.001 -> "0.123".
std::string formatQty(const Decimal& qty, const Decimal& step);

// A set amount printed with formatMoney on first use and kept: explanations
// that repeat an amount (a limit in every message) print it once.
class MoneyText {
public:
    // `value` must be set and outlive this object.
    explicit MoneyText(const std::optional<Decimal>& value) : value_(value) {}
    const std::string& operator()();

private:
    const std::optional<Decimal>& value_;
    std::optional<std::string> text_;
};

// formatQty, one blank and the base asset of the symbol: "0.5 BTC".
std::string formatQtyWithAsset(const Decimal& qty, std::string_view symbol, const Decimal& step);

// The traded asset of a contract symbol: BTCUSDT -> BTC, BTC-26DEC25 -> BTC.
std::string baseAsset(std::string_view symbol);

} // namespace stelmar
