#include "domain/models/decimal.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace stelmar {
namespace {

// Powers of ten up to this exponent fit an unsigned long and multiply in
// place without building a big integer.
constexpr unsigned long kMaxSmallPow10 = 19;

unsigned long smallPow10(unsigned long exponent)
{
    unsigned long result = 1;
    for (unsigned long i = 0; i < exponent; ++i) {
        result *= 10;
    }
    return result;
}

mpz_class pow10(unsigned long exponent)
{
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, exponent);
    return result;
}

// value *= 10^exponent, in place.
void scaleUp(mpz_class& value, unsigned long exponent)
{
    if (exponent == 0) {
        return;
    }
    if (exponent <= kMaxSmallPow10) {
        mpz_mul_ui(value.get_mpz_t(), value.get_mpz_t(), smallPow10(exponent));
    } else {
        value *= pow10(exponent);
    }
}

// target += sign * addend * 10^exponent, without copying the addend.
void addScaled(mpz_class& target, const mpz_class& addend, unsigned long exponent, bool subtract)
{
    if (exponent == 0) {
        if (subtract) {
            mpz_sub(target.get_mpz_t(), target.get_mpz_t(), addend.get_mpz_t());
        } else {
            mpz_add(target.get_mpz_t(), target.get_mpz_t(), addend.get_mpz_t());
        }
        return;
    }
    if (exponent <= kMaxSmallPow10) {
        const unsigned long factor = smallPow10(exponent);
        if (subtract) {
            mpz_submul_ui(target.get_mpz_t(), addend.get_mpz_t(), factor);
        } else {
            mpz_addmul_ui(target.get_mpz_t(), addend.get_mpz_t(), factor);
        }
        return;
    }
    const mpz_class factor = pow10(exponent);
    if (subtract) {
        mpz_submul(target.get_mpz_t(), addend.get_mpz_t(), factor.get_mpz_t());
    } else {
        mpz_addmul(target.get_mpz_t(), addend.get_mpz_t(), factor.get_mpz_t());
    }
}

mpz_class magnitude(const mpz_class& value)
{
    mpz_class result;
    mpz_abs(result.get_mpz_t(), value.get_mpz_t());
    return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Compares a * 10^-aScale with b * 10^-bScale.
int compareScaled(const mpz_class& a, int aScale, const mpz_class& b, int bScale)
{
    const int aSign = sgn(a);
    const int bSign = sgn(b);
    if (aSign != bSign) {
        return aSign < bSign ? -1 : 1;
    }
    if (aScale == bScale) {
        return cmp(a, b);
    }
    if (aScale < bScale) {
        mpz_class x = a;
        scaleUp(x, static_cast<unsigned long>(bScale - aScale));
        return cmp(x, b);
    }
    mpz_class y = b;
    scaleUp(y, static_cast<unsigned long>(aScale - bScale));
    return cmp(a, y);
}

} // namespace

Decimal::Decimal(long long value)
{
    unscaled_ = std::to_string(value);
}

Decimal::Decimal(mpz_class unscaled, int scale) : unscaled_(std::move(unscaled)), scale_(scale)
{
    if (scale_ < 0) {
        scaleUp(unscaled_, static_cast<unsigned long>(-scale_));
        scale_ = 0;
    }
    normalize();
}

void Decimal::normalize()
{
    mpz_ptr u = unscaled_.get_mpz_t();
    if (mpz_sgn(u) == 0) {
        scale_ = 0;
        return;
    }
    if (scale_ == 0) {
        return;
    }
    // Trailing decimal zeros are bounded by the factors 2 (a bit scan) and by
    // the scale. Few possible zeros are tested directly; many are counted with
    // one removal of the factors 5 instead of one division per digit, which
    // matters for thousand-digit values.
    const unsigned long twos = mpz_scan1(u, 0);
    if (twos == 0 || !mpz_divisible_ui_p(u, 5)) {
        return;
    }
    const unsigned long bound = std::min<unsigned long>(twos, static_cast<unsigned long>(scale_));
    unsigned long zeros = 1;
    if (bound <= kMaxSmallPow10) {
        while (zeros < bound && mpz_divisible_ui_p(u, smallPow10(zeros + 1))) {
            ++zeros;
        }
    } else {
        mpz_class odd;
        mpz_tdiv_q_2exp(odd.get_mpz_t(), u, twos);
        const mpz_class five(5);
        const unsigned long fives = mpz_remove(odd.get_mpz_t(), odd.get_mpz_t(), five.get_mpz_t());
        zeros = std::min(bound, fives);
    }
    if (zeros <= kMaxSmallPow10) {
        mpz_divexact_ui(u, u, smallPow10(zeros));
    } else {
        mpz_divexact(u, u, pow10(zeros).get_mpz_t());
    }
    scale_ -= static_cast<int>(zeros);
}

std::optional<Decimal> Decimal::parse(std::string_view text)
{
    if (text.empty() || text.size() > kMaxTextLength) {
        return std::nullopt;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    std::string digits;
    std::size_t intStart = i;
    while (i < text.size() && isDigit(text[i])) {
        digits.push_back(text[i++]);
    }
    if (i == intStart) {
        return std::nullopt;  // digits are required before any point
    }
    long fractionDigits = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t fracStart = i;
        while (i < text.size() && isDigit(text[i])) {
            digits.push_back(text[i++]);
        }
        if (i == fracStart) {
            return std::nullopt;
        }
        fractionDigits = static_cast<long>(i - fracStart);
    }
    long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        std::size_t expStart = i;
        while (i < text.size() && isDigit(text[i])) {
            // The text is at most 100 characters, but keep the value bounded.
            if (exponent <= kMaxExponent) {
                exponent = exponent * 10 + (text[i] - '0');
            }
            ++i;
        }
        if (i == expStart || exponent > kMaxExponent) {
            return std::nullopt;
        }
        if (expNegative) {
            exponent = -exponent;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    mpz_class unscaled(digits, 10);
    if (negative) {
        unscaled = -unscaled;
    }
    long scale = fractionDigits - exponent;
    if (scale < 0) {
        scaleUp(unscaled, static_cast<unsigned long>(-scale));
        return Decimal(std::move(unscaled), 0);
    }
    return Decimal(std::move(unscaled), static_cast<int>(scale));
}

Decimal Decimal::fromString(std::string_view text)
{
    auto value = parse(text);
    if (!value) {
        throw std::invalid_argument("not a decimal: " + std::string(text));
    }
    return *value;
}

std::string Decimal::toString() const
{
    mpz_srcptr u = unscaled_.get_mpz_t();
    // mpz_sizeinbase may overstate by one; the sign takes one more.
    std::string digits(mpz_sizeinbase(u, 10) + 2, '\0');
    mpz_get_str(digits.data(), 10, u);
    digits.resize(std::char_traits<char>::length(digits.data()));
    if (scale_ == 0) {
        return digits;
    }
    const bool negative = mpz_sgn(u) < 0;
    const std::string_view absDigits = std::string_view(digits).substr(negative ? 1 : 0);
    const std::size_t scale = static_cast<std::size_t>(scale_);
    std::string text;
    text.reserve(absDigits.size() + scale + 3);
    if (negative) {
        text += '-';
    }
    if (absDigits.size() <= scale) {
        text += "0.";
        text.append(scale - absDigits.size(), '0');
        text += absDigits;
    } else {
        text += absDigits.substr(0, absDigits.size() - scale);
        text += '.';
        text += absDigits.substr(absDigits.size() - scale);
    }
    return text;
}

double Decimal::toDouble() const
{
    // from_chars reads "." whatever the process locale says (std::stod and
    // strtod follow LC_NUMERIC, which Qt sets from the environment).
    const std::string text = toString();
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Outside the double range: saturate instead of failing.
        const bool huge = abs() > Decimal(1);
        value = huge ? std::numeric_limits<double>::infinity() : 0.0;
        return isNegative() ? -value : value;
    }
    return value;
}

int Decimal::decimalPlaces() const
{
    return scale_;
}

Decimal Decimal::abs() const
{
    Decimal result = *this;
    result.unscaled_ = magnitude(unscaled_);
    return result;
}

Decimal Decimal::operator-() const
{
    Decimal result = *this;
    result.unscaled_ = -unscaled_;
    return result;
}

Decimal& Decimal::addScaled_(const Decimal& other, bool subtract)
{
    if (scale_ < other.scale_) {
        scaleUp(unscaled_, static_cast<unsigned long>(other.scale_ - scale_));
        scale_ = other.scale_;
    }
    addScaled(unscaled_, other.unscaled_, static_cast<unsigned long>(scale_ - other.scale_), subtract);
    normalize();
    return *this;
}

Decimal& Decimal::operator+=(const Decimal& other)
{
    return addScaled_(other, false);
}

Decimal& Decimal::operator-=(const Decimal& other)
{
    return addScaled_(other, true);
}

Decimal& Decimal::operator*=(const Decimal& other)
{
    unscaled_ *= other.unscaled_;
    scale_ += other.scale_;
    normalize();
    return *this;
}

Decimal Decimal::divide(const Decimal& divisor, int places) const
{
    if (divisor.isZero()) {
        throw std::domain_error("division by zero");
    }
    // this / divisor = (a * 10^sb) / (b * 10^sa)
    mpz_class numerator = unscaled_;
    scaleUp(numerator, static_cast<unsigned long>(divisor.scale_));
    mpz_class denominator = divisor.unscaled_;
    scaleUp(denominator, static_cast<unsigned long>(scale_));
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    // With the denominator written as 2^x * 5^y * rest (rest prime to 10),
    // the reduced fraction has a finite expansion exactly when rest divides
    // the numerator: only then can every prime factor other than 2 and 5
    // cancel.
    const unsigned long twos = mpz_scan1(denominator.get_mpz_t(), 0);
    mpz_class rest;
    mpz_tdiv_q_2exp(rest.get_mpz_t(), denominator.get_mpz_t(), twos);
    unsigned long fives = 0;
    if (mpz_divisible_ui_p(rest.get_mpz_t(), 5)) {
        mpz_class five(5);
        fives = mpz_remove(rest.get_mpz_t(), rest.get_mpz_t(), five.get_mpz_t());
    }
    if (mpz_divisible_p(numerator.get_mpz_t(), rest.get_mpz_t())) {
        // numerator / denominator = (numerator / rest) * 2^(k-x) * 5^(k-y) / 10^k
        // with k = max(x, y); normalising drops what the fraction did not need.
        if (rest != 1) {
            mpz_divexact(numerator.get_mpz_t(), numerator.get_mpz_t(), rest.get_mpz_t());
        }
        const unsigned long k = std::max(twos, fives);
        mpz_mul_2exp(numerator.get_mpz_t(), numerator.get_mpz_t(), k - twos);
        if (k > fives) {
            mpz_class factor;
            mpz_ui_pow_ui(factor.get_mpz_t(), 5, k - fives);
            numerator *= factor;
        }
        return Decimal(std::move(numerator), static_cast<int>(k));
    }
    scaleUp(numerator, static_cast<unsigned long>(places));
    mpz_tdiv_q(numerator.get_mpz_t(), numerator.get_mpz_t(), denominator.get_mpz_t());
    return Decimal(std::move(numerator), places);
}

Decimal Decimal::roundHalfAwayFromZero(int places) const
{
    if (scale_ <= places) {
        return *this;
    }
    mpz_class divisor = pow10(static_cast<unsigned long>(scale_ - places));
    mpz_class magnitude = stelmar::magnitude(unscaled_);
    mpz_class quotient;
    mpz_class remainder;
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), magnitude.get_mpz_t(),
                divisor.get_mpz_t());
    if (remainder * 2 >= divisor) {
        quotient += 1;
    }
    if (unscaled_ < 0) {
        quotient = -quotient;
    }
    return Decimal(std::move(quotient), places);
}

Decimal Decimal::truncate(int places) const
{
    if (scale_ <= places) {
        return *this;
    }
    mpz_class divisor = pow10(static_cast<unsigned long>(scale_ - places));
    mpz_class quotient;
    mpz_tdiv_q(quotient.get_mpz_t(), unscaled_.get_mpz_t(), divisor.get_mpz_t());
    return Decimal(std::move(quotient), places);
}

namespace {

// Exact integer quotient of a / step, rounded by `roundFn` (floor or ceil).
template<typename RoundFn>
Decimal toStep(const Decimal& value, const Decimal& step, RoundFn roundFn)
{
    if (!step.isPositive()) {
        return value;
    }
    mpz_class a = value.unscaled();
    mpz_class b = step.unscaled();
    // Bring both to the same scale; the quotient of the unscaled integers is then exact.
    int scale = std::max(value.scale(), step.scale());
    scaleUp(a, static_cast<unsigned long>(scale - value.scale()));
    scaleUp(b, static_cast<unsigned long>(scale - step.scale()));
    mpz_class steps;
    roundFn(steps.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
    return Decimal(std::move(steps), 0) * step;
}

} // namespace

Decimal Decimal::floorToStep(const Decimal& step) const
{
    return toStep(*this, step, mpz_fdiv_q);
}

Decimal Decimal::ceilToStep(const Decimal& step) const
{
    return toStep(*this, step, mpz_cdiv_q);
}

bool operator==(const Decimal& a, const Decimal& b)
{
    // Both are normalised, so equal values have equal representations.
    return a.scale_ == b.scale_ && a.unscaled_ == b.unscaled_;
}

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b)
{
    const int c = compareScaled(a.unscaled_, a.scale_, b.unscaled_, b.scale_);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::size_t Decimal::hash() const
{
    return std::hash<std::string>{}(unscaled_.get_str(16)) ^ (static_cast<std::size_t>(scale_) * 0x9e3779b97f4a7c15ULL);
}

std::ostream& operator<<(std::ostream& os, const Decimal& value)
{
    return os << value.toString();
}

} // namespace stelmar
