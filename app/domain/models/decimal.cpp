#include "domain/models/decimal.h"

#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace stelmar {
namespace {

mpz_class pow10(unsigned long exponent)
{
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, exponent);
    return result;
}

mpz_class magnitude(const mpz_class& value)
{
    mpz_class result;
    mpz_abs(result.get_mpz_t(), value.get_mpz_t());
    return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Brings both values to the larger scale.
void align(mpz_class& a, int aScale, mpz_class& b, int bScale)
{
    if (aScale < bScale) {
        a *= pow10(static_cast<unsigned long>(bScale - aScale));
    } else if (bScale < aScale) {
        b *= pow10(static_cast<unsigned long>(aScale - bScale));
    }
}

// Removes all factors 2 and 5 from n and tells whether 1 is left: a reduced
// fraction has a finite decimal expansion exactly when its denominator has
// no other prime factors.
bool onlyTwosAndFives(mpz_class n)
{
    n = magnitude(n);
    while (n > 1 && mpz_divisible_ui_p(n.get_mpz_t(), 2)) {
        n /= 2;
    }
    while (n > 1 && mpz_divisible_ui_p(n.get_mpz_t(), 5)) {
        n /= 5;
    }
    return n == 1;
}

} // namespace

Decimal::Decimal(long long value)
{
    unscaled_ = std::to_string(value);
}

Decimal::Decimal(mpz_class unscaled, int scale) : unscaled_(std::move(unscaled)), scale_(scale)
{
    if (scale_ < 0) {
        unscaled_ *= pow10(static_cast<unsigned long>(-scale_));
        scale_ = 0;
    }
    normalize();
}

void Decimal::normalize()
{
    if (unscaled_ == 0) {
        scale_ = 0;
        return;
    }
    while (scale_ > 0 && mpz_divisible_ui_p(unscaled_.get_mpz_t(), 10)) {
        unscaled_ /= 10;
        --scale_;
    }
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
        return Decimal(unscaled * pow10(static_cast<unsigned long>(-scale)), 0);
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
    std::string digits = magnitude(unscaled_).get_str();
    if (scale_ > 0) {
        if (digits.size() <= static_cast<std::size_t>(scale_)) {
            digits.insert(0, static_cast<std::size_t>(scale_) - digits.size() + 1, '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(scale_), ".");
    }
    if (unscaled_ < 0) {
        digits.insert(0, "-");
    }
    return digits;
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

Decimal& Decimal::operator+=(const Decimal& other)
{
    mpz_class b = other.unscaled_;
    align(unscaled_, scale_, b, other.scale_);
    scale_ = std::max(scale_, other.scale_);
    unscaled_ += b;
    normalize();
    return *this;
}

Decimal& Decimal::operator-=(const Decimal& other)
{
    return *this += -other;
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
    mpz_class numerator = unscaled_ * pow10(static_cast<unsigned long>(divisor.scale_));
    mpz_class denominator = divisor.unscaled_ * pow10(static_cast<unsigned long>(scale_));
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    mpz_class g = gcd(numerator, denominator);
    if (g != 0 && g != 1) {
        numerator /= g;
        denominator /= g;
    }
    if (onlyTwosAndFives(denominator)) {
        // Finite expansion: find the smallest power of ten the denominator divides.
        unsigned long k = 0;
        mpz_class p = 1;
        while (!mpz_divisible_p(p.get_mpz_t(), denominator.get_mpz_t())) {
            p *= 10;
            ++k;
        }
        return Decimal(numerator * (p / denominator), static_cast<int>(k));
    }
    mpz_class scaled = numerator * pow10(static_cast<unsigned long>(places));
    mpz_class quotient;
    mpz_tdiv_q(quotient.get_mpz_t(), scaled.get_mpz_t(), denominator.get_mpz_t());
    return Decimal(std::move(quotient), places);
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
    a *= pow10(static_cast<unsigned long>(scale - value.scale()));
    b *= pow10(static_cast<unsigned long>(scale - step.scale()));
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
    mpz_class x = a.unscaled_;
    mpz_class y = b.unscaled_;
    align(x, a.scale_, y, b.scale_);
    int c = cmp(x, y);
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
