#include "domain/engine/engine_format.h"

#include <array>

namespace stelmar {

std::string formatMoney(const Decimal& value)
{
    // Cents as an integer, its digits written once into the final text.
    const Decimal rounded = value.roundHalfAwayFromZero(2);
    mpz_class cents;
    const unsigned long toCents = rounded.scale() == 0 ? 100 : (rounded.scale() == 1 ? 10 : 1);
    mpz_mul_ui(cents.get_mpz_t(), rounded.unscaled().get_mpz_t(), toCents);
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
