#include "domain/engine/engine_format.h"

#include <algorithm>
#include <array>

namespace stelmar {

namespace {

// Powers of ten up to this exponent fit an unsigned long.
constexpr unsigned long kMaxSmallPow10 = 19;

unsigned long smallPow10(unsigned long exponent)
{
    unsigned long result = 1;
    for (unsigned long i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

} // namespace

mpz_srcptr MessageWriter::pow10_(unsigned long exponent)
{
    // Amounts of one kind share their scale: the last power is often the next.
    if (exponent != powerExponent_) {
        if (exponent <= kMaxSmallPow10) {
            mpz_set_ui(power_.get_mpz_t(), smallPow10(exponent));
        } else {
            mpz_ui_pow_ui(power_.get_mpz_t(), 10, exponent);
        }
        powerExponent_ = exponent;
    }
    return power_.get_mpz_t();
}

mpz_srcptr MessageWriter::timesPow10_(mpz_srcptr value, unsigned long exponent)
{
    mpz_ptr result = scaled_.get_mpz_t();
    if (exponent <= kMaxSmallPow10) {
        mpz_mul_ui(result, value, smallPow10(exponent));
    } else {
        mpz_mul(result, value, pow10_(exponent));
    }
    return result;
}

mpz_srcptr MessageWriter::roundedQuotient_(mpz_srcptr numerator, mpz_srcptr denominator)
{
    // One division, whatever the sizes.
    mpz_ptr quotient = quotient_.get_mpz_t();
    const bool negative = (mpz_sgn(numerator) < 0) != (mpz_sgn(denominator) < 0);
    bool awayFromZero = false;
    if (mpz_size(denominator) == 1) {
        const unsigned long divisor = mpz_getlimbn(denominator, 0);
        const unsigned long remainder = mpz_tdiv_q_ui(quotient, numerator, divisor);
        awayFromZero = remainder >= divisor - remainder;
        if (mpz_sgn(denominator) < 0) {
            mpz_neg(quotient, quotient);
        }
    } else {
        mpz_ptr remainder = remainder_.get_mpz_t();
        mpz_tdiv_qr(quotient, remainder, numerator, denominator);
        mpz_mul_2exp(remainder, remainder, 1);
        awayFromZero = mpz_cmpabs(remainder, denominator) >= 0;
    }
    if (awayFromZero) {
        if (negative) {
            mpz_sub_ui(quotient, quotient, 1);
        } else {
            mpz_add_ui(quotient, quotient, 1);
        }
    }
    return quotient;
}

std::string_view MessageWriter::digitsOf_(mpz_srcptr value)
{
    const std::size_t size = mpz_size(value);
    if (size == 0) {
        return "0";
    }
    // The conversion consumes its input: it works on a copy of the words.
    const mp_limb_t* words = mpz_limbs_read(value);
    limbs_.assign(words, words + size);
    // mpz_sizeinbase may overstate by one; the conversion wants one more.
    digits_.resize(mpz_sizeinbase(value, 10) + 1);
    auto* out = reinterpret_cast<unsigned char*>(digits_.data());
    const std::size_t count = mpn_get_str(out, 10, limbs_.data(), static_cast<mp_size_t>(size));
    std::size_t start = 0;
    while (start + 1 < count && out[start] == 0) {
        ++start;
    }
    for (std::size_t i = start; i < count; ++i) {
        out[i] = static_cast<unsigned char>(out[i] + '0');
    }
    return std::string_view(digits_.data() + start, count - start);
}

void MessageWriter::cents_(mpz_srcptr cents)
{
    std::string_view magnitude = digitsOf_(cents);
    // At least one integer digit and exactly two decimals.
    std::array<char, 3> padded{'0', '0', '0'};
    if (magnitude.size() < 3) {
        std::copy(magnitude.begin(), magnitude.end(), padded.end() - magnitude.size());
        magnitude = std::string_view(padded.data(), padded.size());
    }
    const std::size_t integer = magnitude.size() - 2;
    const std::size_t groups = (integer + 2) / 3;
    const bool negative = mpz_sgn(cents) < 0;
    // Sign, digits, a blank between groups, ".", two decimals, " $".
    const std::size_t length = (negative ? 1 : 0) + integer + (groups - 1) + 3 + 2;
    const std::size_t at = buffer_.size();
    buffer_.resize(at + length);
    char* out = buffer_.data() + at;
    if (negative) {
        *out++ = '-';
    }
    // Integer digits grouped by three with plain blanks: 1 234 567.
    const char* in = magnitude.data();
    const std::size_t head = integer % 3 == 0 ? 3 : integer % 3;
    for (std::size_t i = 0; i < head; ++i) {
        *out++ = *in++;
    }
    for (std::size_t g = 1; g < groups; ++g) {
        out[0] = ' ';
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
        out += 4;
        in += 3;
    }
    *out++ = '.';
    *out++ = *in++;
    *out++ = *in++;
    *out++ = ' ';
    *out++ = '$';
}

MessageWriter& MessageWriter::money(const Decimal& value)
{
    // Cents as an integer, rounded in one step.
    const unsigned long scale = static_cast<unsigned long>(value.scale());
    mpz_srcptr unscaled = value.unscaled().get_mpz_t();
    if (scale <= 2) {
        cents_(timesPow10_(unscaled, 2 - scale));
    } else {
        cents_(roundedQuotient_(unscaled, pow10_(scale - 2)));
    }
    return *this;
}

MessageWriter& MessageWriter::moneyQuotient(const Decimal& value, const Decimal& divisor)
{
    // value / divisor in cents is u * 10^(sd + 2) / (d * 10^su); only the
    // difference of the exponents needs multiplying out. Rounding the exact
    // quotient once gives the same cents as rounding the quotient truncated
    // after two or more places.
    const long shift = static_cast<long>(divisor.scale()) + 2 - static_cast<long>(value.scale());
    mpz_srcptr u = value.unscaled().get_mpz_t();
    mpz_srcptr d = divisor.unscaled().get_mpz_t();
    if (shift >= 0) {
        cents_(roundedQuotient_(timesPow10_(u, static_cast<unsigned long>(shift)), d));
    } else {
        cents_(roundedQuotient_(u, timesPow10_(d, static_cast<unsigned long>(-shift))));
    }
    return *this;
}

MessageWriter& MessageWriter::qty(const Decimal& qty, const Decimal& step)
{
    // Quantities are mostly multiples of their step and need no rounding;
    // the canonical text skips converting the zeros that a whole quantity
    // near the exponent bound ends in.
    const int places = step.isPositive() ? step.decimalPlaces() : 8;
    buffer_ += qty.scale() <= places ? qty.toString() : qty.roundHalfAwayFromZero(places).toString();
    return *this;
}

std::string MessageWriter::take()
{
    std::string message(buffer_);
    buffer_.clear();
    return message;
}

std::string formatMoney(const Decimal& value)
{
    MessageWriter writer;
    writer.money(value);
    return writer.take();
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
    MessageWriter writer;
    writer.qty(qty, step);
    return writer.take();
}

std::string formatQtyWithAsset(const Decimal& qty, std::string_view symbol, const Decimal& step)
{
    MessageWriter writer;
    writer.qty(qty, step) << " " << baseAsset(symbol);
    return writer.take();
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
