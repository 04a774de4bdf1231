#pragma once

#include <gmpxx.h>

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace stelmar {

// An exact decimal number: an arbitrary-precision integer times 10^-scale.
// Sums, differences and products are exact; quotients are exact when their
// expansion is finite and truncated toward zero after a given number of
// places otherwise. Equality and ordering are by value (1.50 == 1.5).
class Decimal {
public:
    static constexpr int kDefaultDivisionPlaces = 18;
    // Texts from outside longer than this, or with an exponent beyond
    // kMaxExponent in magnitude, read as no value.
    static constexpr std::size_t kMaxTextLength = 100;
    static constexpr long kMaxExponent = 1000;

    Decimal() = default;
    // Zero stays without an allocation (an empty GMP integer is zero).
    Decimal(int value) : Decimal(static_cast<long>(value)) {}
    Decimal(long value)
    {
        if (value != 0) {
            mpz_set_si(unscaled_.get_mpz_t(), value);
        }
    }
    Decimal(long long value);
    Decimal(mpz_class unscaled, int scale);
    Decimal(const Decimal&) = default;
    Decimal& operator=(const Decimal&) = default;
    // A moved-from value stays normalised (zero after a move construction,
    // the target's old value after a move assignment), so equality and
    // hashing stay consistent for it.
    Decimal(Decimal&& other) noexcept
        : unscaled_(std::move(other.unscaled_)), scale_(std::exchange(other.scale_, 0))
    {
    }
    Decimal& operator=(Decimal&& other) noexcept
    {
        unscaled_.swap(other.unscaled_);
        std::swap(scale_, other.scale_);
        return *this;
    }

    // Whole text: optional sign, digits, optional "." and digits, optional
    // exponent ("e"/"E", optional sign, digits), no blanks. Anything else,
    // and texts out of the bounds above, give no value.
    static std::optional<Decimal> parse(std::string_view text);
    // For literals known to be valid; throws std::invalid_argument otherwise.
    static Decimal fromString(std::string_view text);

    // Canonical text: plain notation, no exponent, no trailing zeros or
    // point, "-" only for negatives, never "-0".
    std::string toString() const;
    double toDouble() const;

    const mpz_class& unscaled() const { return unscaled_; }
    int scale() const { return scale_; }
    // Number of decimal places once trailing zeros are dropped.
    int decimalPlaces() const;

    int sign() const { return sgn(unscaled_); }
    bool isZero() const { return sign() == 0; }
    bool isPositive() const { return sign() > 0; }
    bool isNegative() const { return sign() < 0; }
    Decimal abs() const;

    Decimal operator-() const;
    Decimal& operator+=(const Decimal& other);
    Decimal& operator-=(const Decimal& other);
    Decimal& operator*=(const Decimal& other);
    // Sums and differences of two named values go straight into a new
    // integer sized for the result; a temporary left operand is reused.
    friend Decimal operator+(const Decimal& a, const Decimal& b) { return sum_(a, b, false); }
    friend Decimal operator-(const Decimal& a, const Decimal& b) { return sum_(a, b, true); }
    friend Decimal operator+(Decimal&& a, const Decimal& b)
    {
        a += b;
        return std::move(a);
    }
    friend Decimal operator-(Decimal&& a, const Decimal& b)
    {
        a -= b;
        return std::move(a);
    }
    // The product goes straight into a new integer: no copy of `a` that the
    // multiplication would then have to grow.
    friend Decimal operator*(const Decimal& a, const Decimal& b);

    // Exact when the reduced quotient has a finite expansion, otherwise
    // truncated toward zero after `places` decimal places.
    // Throws std::domain_error on a zero divisor.
    Decimal divide(const Decimal& divisor, int places = kDefaultDivisionPlaces) const;

    // Rounded half away from zero to `places`; unchanged when it has no more.
    Decimal roundHalfAwayFromZero(int places) const;
    // Truncated toward zero to `places`; unchanged when it has no more.
    Decimal truncate(int places) const;
    // floor(x / step) * step and ceil(x / step) * step on the exact quotient.
    // A step of 0 or below means no step: the value is returned unchanged.
    Decimal floorToStep(const Decimal& step) const;
    Decimal ceilToStep(const Decimal& step) const;

    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    std::size_t hash() const;

private:
    void normalize();
    // a / (±b) * 10^shift for a one-word b, as divide.
    static Decimal divideBySmall_(const mpz_class& a, unsigned long b, bool negative, long shift, int places);
    // a / b * 10^shift truncated toward zero after `places` places.
    static Decimal truncatedQuotient_(mpz_srcptr a, mpz_srcptr b, long shift, int places);
    // *this += other, or -= when `subtract`, without copying `other`.
    Decimal& addScaled_(const Decimal& other, bool subtract);
    // a + b, or a - b when `subtract`, in a new value.
    static Decimal sum_(const Decimal& a, const Decimal& b, bool subtract);

    mpz_class unscaled_;
    int scale_ = 0;  // always >= 0 and without trailing zeros (normalised)
};

std::ostream& operator<<(std::ostream& os, const Decimal& value);

inline Decimal operator""_d(const char* text, std::size_t length)
{
    return Decimal::fromString(std::string_view(text, length));
}

} // namespace stelmar

template<>
struct std::hash<stelmar::Decimal> {
    std::size_t operator()(const stelmar::Decimal& value) const noexcept { return value.hash(); }
};
