#pragma once

#include "domain/models/decimal.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stelmar {

// Texts the limit engine puts into its explanations. The user interface has
// formatters of its own; these stay fixed so journal texts never change with
// the interface language.

// Rounded half away from zero to 2 places, integer digits grouped by three
// with plain blanks, followed by " $": 123456.7 -> "123 456.70 $".
std::string formatMoney(const Decimal& value);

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

// Writes one explanation at a time into a buffer kept from message to
// message, so that long texts never regrow and amounts are printed straight
// into it, and hands each finished message out in a string of exactly its
// size. Amounts are printed exactly as the functions above print them.
class MessageWriter {
public:
    MessageWriter& operator<<(std::string_view text)
    {
        buffer_ += text;
        return *this;
    }
    // formatMoney(value).
    MessageWriter& money(const Decimal& value);
    // formatMoney of value / divisor (divisor not 0), worked out without the
    // intermediate quotient: the same text as formatMoney(value.divide(divisor, p))
    // for any p >= 2.
    MessageWriter& moneyQuotient(const Decimal& value, const Decimal& divisor);
    // formatQty(qty, step).
    MessageWriter& qty(const Decimal& qty, const Decimal& step);

    // The message written so far; the writer then starts a new one.
    std::string take();

private:
    // The money text of an amount in whole cents.
    void cents_(mpz_srcptr cents);
    // value * 10^exponent into scaled_.
    mpz_srcptr timesPow10_(mpz_srcptr value, unsigned long exponent);
    // 10^exponent into power_.
    mpz_srcptr pow10_(unsigned long exponent);
    // numerator / denominator rounded half away from zero into quotient_.
    mpz_srcptr roundedQuotient_(mpz_srcptr numerator, mpz_srcptr denominator);
    // The decimal digits of |value| ("0" for zero), valid until the next call.
    std::string_view digitsOf_(mpz_srcptr value);

    std::string buffer_;
    // Scratch kept between amounts, so printing allocates nothing once warm.
    std::string digits_;
    std::vector<mp_limb_t> limbs_;
    mpz_class scaled_;
    mpz_class power_{1};
    unsigned long powerExponent_ = 0;  // power_ is 10^powerExponent_
    mpz_class quotient_;
    mpz_class remainder_;
};

// formatQty, one blank and the base asset of the symbol: "0.5 BTC".
std::string formatQtyWithAsset(const Decimal& qty, std::string_view symbol, const Decimal& step);

// The traded asset of a contract symbol: BTCUSDT -> BTC, BTC-26DEC25 -> BTC.
std::string baseAsset(std::string_view symbol);

} // namespace stelmar
