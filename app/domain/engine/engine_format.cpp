#include "domain/engine/engine_format.h"

#include <array>

namespace stelmar {

namespace {

// value * 10^exponent.
mpz_class timesPow10(const mpz_class& value, unsigned long exponent)
{
    mpz_class result;
    if (exponent <= 19) {
        unsigned long factor = 1;
        for (unsigned long i = 0; i < exponent; ++i) {
            factor *= 10;
        }
        mpz_mul_ui(result.get_mpz_t(), value.get_mpz_t(), factor);
    } else {
        mpz_ui_pow_ui(result.get_mpz_t(), 10, exponent);
        result *= value;
    }
    return result;
}

// numerator / denominator rounded half away from zero to an integer; one
// division, whatever the sizes.
mpz_class roundedQuotient(const mpz_class& numerator, const mpz_class& denominator)
{
    mpz_class quotient;
    const bool negative = (sgn(numerator) < 0) != (sgn(denominator) < 0);
    bool awayFromZero = false;
    if (mpz_size(denominator.get_mpz_t()) == 1) {
        const unsigned long divisor = mpz_getlimbn(denominator.get_mpz_t(), 0);
        const unsigned long remainder = mpz_tdiv_q_ui(quotient.get_mpz_t(), numerator.get_mpz_t(), divisor);
        awayFromZero = remainder >= divisor - remainder;
        if (sgn(denominator) < 0) {
            mpz_neg(quotient.get_mpz_t(), quotient.get_mpz_t());
        }
    } else {
        mpz_class remainder;
        mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
        mpz_mul_2exp(remainder.get_mpz_t(), remainder.get_mpz_t(), 1);
        awayFromZero = mpz_cmpabs(remainder.get_mpz_t(), denominator.get_mpz_t()) >= 0;
    }
    if (awayFromZero) {
        if (negative) {
            mpz_sub_ui(quotient.get_mpz_t(), quotient.get_mpz_t(), 1);
        } else {
            mpz_add_ui(quotient.get_mpz_t(), quotient.get_mpz_t(), 1);
        }
    }
    return quotient;
}

// The money text of an amount in whole cents, its digits written once.
std::string moneyFromCents(const mpz_class& cents)
{
    mpz_srcptr c = cents.get_mpz_t();
    const bool negative = mpz_sgn(c) < 0;
    // mpz_sizeinbase may overstate by one; the sign takes one more.
    std::string digits(mpz_sizeinbase(c, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, c);
    std::string_view magnitude(digits.data(), std::char_traits<char>::length(digits.data()));
    if (negative) {
        magnitude.remove_prefix(1);
    }
    // At least one integer digit and exactly two decimals.
    std::string padded;
    if (magnitude.size() < 3) {
        padded.assign(3 - magnitude.size(), '0');
        padded += magnitude;
        magnitude = padded;
    }
    const std::string_view integer = magnitude.substr(0, magnitude.size() - 2);
    const std::string_view fraction = magnitude.substr(magnitude.size() - 2);

    std::string out;
    out.reserve(integer.size() + integer.size() / 3 + 8);
    if (negative) {
        out += '-';
    }
    const std::size_t head = integer.size() % 3 == 0 ? 3 : integer.size() % 3;
    out += integer.substr(0, head);
    for (std::size_t i = head; i < integer.size(); i += 3) {
        out += ' ';
        out += integer.substr(i, 3);
    }
    out += '.';
    out += fraction;
    out += " $";
    return out;
}

} // namespace

std::string formatMoney(const Decimal& value)
{
    // Cents as an integer, rounded in one step.
    const unsigned long scale = static_cast<unsigned long>(value.scale());
    if (scale <= 2) {
        return moneyFromCents(timesPow10(value.unscaled(), 2 - scale));
    }
    return moneyFromCents(roundedQuotient(value.unscaled(), timesPow10(mpz_class(1), scale - 2)));
}

std::string formatMoneyQuotient(const Decimal& value, const Decimal& divisor)
{
    // value / divisor in cents is u * 10^(sd + 2) / (d * 10^su); only the
    // difference of the exponents needs multiplying out. Rounding the exact
    // quotient once gives the same cents as rounding the quotient truncated
    // after two or more places.
    const long shift = static_cast<long>(divisor.scale()) + 2 - static_cast<long>(value.scale());
    if (shift >= 0) {
        return moneyFromCents(
            roundedQuotient(timesPow10(value.unscaled(), static_cast<unsigned long>(shift)), divisor.unscaled()));
    }
    return moneyFromCents(
        roundedQuotient(value.unscaled(), timesPow10(divisor.unscaled(), static_cast<unsigned long>(-shift))));
}

const std::string& MoneyText::operator()()
{
    if (!text_) {
        text_ = formatMoney(value_.value());
    }
    return *text_;
}

std::string formatQty(const Decimal& qty, const Decimal& step)
{
    const int places = step.isPositive() ? step.decimalPlaces() : 8;
    return qty.scale() <= places ? qty.toString() : qty.roundHalfAwayFromZero(places).toString();
}

std::string formatQtyWithAsset(const Decimal& qty, std::string_view symbol, const Decimal& step)
{
    return formatQty(qty, step) + " " + baseAsset(symbol);
}

std::string baseAsset(std::string_view symbol)
{
    std::string text;
    text.reserve(symbol.size());
    for (const char c : symbol) {
        if (c == '-') {
            break;
        }
        text += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    static constexpr std::array<std::string_view, 6> kQuotes = {"USDT", "USDC", "USD", "EUR", "BTC", "ETH"};
    for (const std::string_view quote : kQuotes) {
        if (text.size() > quote.size() && std::string_view(text).ends_with(quote)) {
            text.resize(text.size() - quote.size());
            return text;
        }
    }
    return text;
}

} // namespace stelmar
