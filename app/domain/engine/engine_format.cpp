#include "domain/engine/engine_format.h"

#include <array>

namespace stelmar {

namespace {

// Splits the integer digits into groups of three from the right, joined by a
// plain blank; a leading "-" and the fraction are kept as they are.
std::string grouped(const std::string& text)
{
    std::string_view rest(text);
    std::string out;
    // Appended in groups rather than digit by digit: at the input bound the
    // amounts run to thousands of digits.
    out.reserve(text.size() + text.size() / 3 + 1);
    if (!rest.empty() && rest.front() == '-') {
        out += '-';
        rest.remove_prefix(1);
    }
    const auto point = rest.find('.');
    const std::string_view integer = rest.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : rest.substr(point);

    const std::size_t head = integer.size() % 3 == 0 ? std::min<std::size_t>(3, integer.size()) : integer.size() % 3;
    out += integer.substr(0, head);
    for (std::size_t i = head; i < integer.size(); i += 3) {
        out += ' ';
        out += integer.substr(i, 3);
    }
    out += fraction;
    return out;
}

// The value (already holding at most `places` decimals) written with exactly
// `places` decimals; a value of zero carries no sign.
std::string fixedPlaces(const Decimal& value, int places)
{
    mpz_class units = value.unscaled();
    for (int i = value.scale(); i < places; ++i) {
        units *= 10;
    }
    const bool negative = sgn(units) < 0;
    std::string digits = units.get_str();
    std::string_view magnitude(digits);
    if (negative) {
        magnitude.remove_prefix(1);
    }
    const std::size_t fractionSize = static_cast<std::size_t>(places);
    std::string out;
    out.reserve(magnitude.size() + fractionSize + 3);
    if (negative) {
        out += '-';
    }
    if (magnitude.size() <= fractionSize) {
        out += '0';
        if (places > 0) {
            out += '.';
            out.append(fractionSize - magnitude.size(), '0');
            out += magnitude;
        }
        return out;
    }
    out += magnitude.substr(0, magnitude.size() - fractionSize);
    if (places > 0) {
        out += '.';
        out += magnitude.substr(magnitude.size() - fractionSize);
    }
    return out;
}

} // namespace

std::string formatMoney(const Decimal& value)
{
    return grouped(fixedPlaces(value.roundHalfAwayFromZero(2), 2)) + " $";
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
    return qty.roundHalfAwayFromZero(places).toString();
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
