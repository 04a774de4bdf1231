#include "domain/models/decimal.h"

#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <limits>
#include <stdexcept>

namespace stelmar {
namespace {

__extension__ using Wide = unsigned __int128;

// base^0 .. base^(Count - 1).
template<typename T, std::size_t Count>
constexpr std::array<T, Count> powersOf(T base)
{
    std::array<T, Count> powers{};
    T power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= base;
    }
    return powers;
}

// Powers of ten up to this exponent fit an unsigned long and multiply in
// place without building a big integer.
constexpr unsigned long kMaxSmallPow10 = 19;
constexpr auto kSmallPow10 = powersOf<unsigned long, kMaxSmallPow10 + 1>(10);

unsigned long smallPow10(unsigned long exponent)
{
    return kSmallPow10[exponent];
}

// Powers of ten that fit two words: up to 10^38.
constexpr std::size_t kMaxWidePow10 = 38;
constexpr auto kWidePow10 = powersOf<Wide, kMaxWidePow10 + 1>(10);

// Powers of 5 up to 5^27, the largest in a word.
constexpr auto kSmallPow5 = powersOf<unsigned long, 28>(5);
constexpr unsigned long kFiveTo27 = kSmallPow5[27];

// Drops up to `limit` trailing decimal zeros of a nonzero magnitude and tells
// how many: values of a word or two never go through GMP.
unsigned long dropZeros(unsigned long& magnitude, unsigned long limit)
{
    unsigned long zeros = 0;
    while (zeros < limit && magnitude % 10 == 0) {
        magnitude /= 10;
        ++zeros;
    }
    return zeros;
}

unsigned long dropZeros(Wide& magnitude, unsigned long limit)
{
    unsigned long zeros = 0;
    while (zeros < limit) {
        const auto high = static_cast<unsigned long>(magnitude >> 64);
        auto low = static_cast<unsigned long>(magnitude);
        if (high == 0) {
            zeros += dropZeros(low, limit - zeros);
            magnitude = low;
            break;
        }
        // Divisible by 10 when even and divisible by 5; 2^64 leaves 1 modulo 5.
        if ((low & 1) != 0 || (high % 5 + low % 5) % 5 != 0) {
            break;
        }
        magnitude /= 10;
        ++zeros;
    }
    return zeros;
}

// target = ±magnitude, in one allocation of one or two limbs.
void setWide(mpz_ptr target, Wide magnitude, bool negative)
{
    if (magnitude == 0) {
        mpz_set_ui(target, 0);
        return;
    }
    const auto high = static_cast<mp_limb_t>(magnitude >> 64);
    const mp_size_t size = high != 0 ? 2 : 1;
    mp_limb_t* limbs = mpz_limbs_write(target, size);
    limbs[0] = static_cast<mp_limb_t>(magnitude);
    if (high != 0) {
        limbs[1] = high;
    }
    mpz_limbs_finish(target, negative ? -size : size);
}

// 5^exponent for exponents past a word, from a small per-thread cache: values
// near the exponent bound need the same few powers over and over (one
// evaluation of such an account takes some twenty distinct ones thousands of
// times). The reference holds until the next call.
const mpz_class& powerOfFive(unsigned long exponent)
{
    struct Entry {
        unsigned long exponent = 0;
        mpz_class power = 1;
    };
    static thread_local std::array<Entry, 32> cache;
    Entry& entry = cache[exponent % cache.size()];
    if (entry.exponent != exponent) {
        mpz_ui_pow_ui(entry.power.get_mpz_t(), 5, exponent);
        entry.exponent = exponent;
    }
    return entry.power;
}

// Divides `value` by the factors 5 that `rest`, the value modulo 5^27, shows
// (a rest of 0 stands for 27 or more), at most `cap` < 27 of them, and tells
// how many: the count comes from the word, one division takes them.
unsigned long takeFewFives(mpz_ptr value, unsigned long rest, unsigned long cap)
{
    unsigned long fives = 0;
    if (rest == 0) {
        fives = cap;
    } else {
        while (fives < cap && rest % 5 == 0) {
            rest /= 5;
            ++fives;
        }
    }
    if (fives > 0) {
        mpz_divexact_ui(value, value, kSmallPow5[fives]);
    }
    return fives;
}

// Divides `value` by 5 as often as it is divisible, at most `limit` times,
// and tells how often, in one-word steps: runs go 27 factors at a time, and
// the remainder by 5^27 that ends them tells the rest. Cheap while the count
// is small.
unsigned long removeFivesStepwise(mpz_ptr value, unsigned long limit)
{
    // Most short values have no factor 5 at all, and this test is the cheapest.
    if (limit == 0 || (mpz_size(value) <= 4 && !mpz_divisible_ui_p(value, 5))) {
        return 0;
    }
    unsigned long count = 0;
    while (limit - count > 0) {
        const unsigned long rest = mpz_tdiv_ui(value, kFiveTo27);
        if (rest != 0 || limit - count < 27) {
            return count + takeFewFives(value, rest, std::min(limit - count, 26UL));
        }
        mpz_divexact_ui(value, value, kFiveTo27);
        count += 27;
    }
    return count;
}

// Below this many factors of 5 the one-word steps above are the cheaper way.
constexpr unsigned long kLargeFiveCount = 54;

// power /= 5^exponent, for a power of 5 that has at least that many factors.
void dropFives(mpz_ptr power, unsigned long exponent)
{
    for (; exponent > 27; exponent -= 27) {
        mpz_divexact_ui(power, power, kFiveTo27);
    }
    mpz_divexact_ui(power, power, kSmallPow5[exponent]);
}

// value *= 5^exponent, a word-sized power at a time.
void mulFives(mpz_ptr value, unsigned long exponent)
{
    for (; exponent > 27; exponent -= 27) {
        mpz_mul_ui(value, value, kFiveTo27);
    }
    if (exponent > 0) {
        mpz_mul_ui(value, value, kSmallPow5[exponent]);
    }
}

// As removeFivesStepwise, for a value expected to hold about `expected`
// factors (a value near the exponent bound holds about a thousand). Stepping
// through them one word at a time walks the whole value each time. Instead,
// one division by 5^expected leaves value = quotient * 5^expected + remainder;
// when the remainder is not zero, the factors below the guess are those of
// the remainder, and guesses going down by 1, 2, 4, ... factors are tried on
// it: near the guess those divisions are short. After a few misses the count
// is far below the guess and the one-word steps take over.
unsigned long removeFives(mpz_ptr value, unsigned long limit, unsigned long expected)
{
    const unsigned long start = std::min(limit, expected);
    if (start < kLargeFiveCount) {
        return removeFivesStepwise(value, limit);
    }
    if (const unsigned long rest = mpz_tdiv_ui(value, kFiveTo27); rest != 0) {
        return takeFewFives(value, rest, std::min(limit, 26UL));
    }
    mpz_class quotient;
    mpz_class remainder;
    mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), value, powerOfFive(start).get_mpz_t());
    if (sgn(remainder) == 0) {
        mpz_swap(value, quotient.get_mpz_t());
        return start + removeFivesStepwise(value, limit - start);
    }
    mpz_class power = powerOfFive(start);  // a copy, divided down guess by guess
    constexpr unsigned long kMaxMisses = 7;
    unsigned long guess = start;  // the last guess that missed
    unsigned long gap = 1;
    for (unsigned long misses = 1; misses < kMaxMisses && guess >= kLargeFiveCount + gap; ++misses) {
        dropFives(power.get_mpz_t(), gap);
        if (mpz_divisible_p(remainder.get_mpz_t(), power.get_mpz_t())) {
            // value / 5^(guess - gap) = quotient * 5^(start - guess + gap) + remainder / 5^(guess - gap),
            // and fewer than `gap` more factors are left.
            mpz_divexact(remainder.get_mpz_t(), remainder.get_mpz_t(), power.get_mpz_t());
            mulFives(quotient.get_mpz_t(), start - guess + gap);
            mpz_add(value, quotient.get_mpz_t(), remainder.get_mpz_t());
            return guess - gap + removeFivesStepwise(value, gap - 1);
        }
        guess -= gap;
        gap *= 2;
    }
    return removeFivesStepwise(value, guess - 1);
}

// False when some small prime divides `divisor` but not `value`, so the
// divisor cannot divide the value: one word-sized remainder of each instead
// of a long division. True tells nothing.
bool mayDivide(mpz_srcptr divisor, mpz_srcptr value)
{
    constexpr std::array<unsigned long, 14> kPrimes{3, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53};
    constexpr Wide kAll = [&] {
        Wide product = 1;
        for (const unsigned long prime : kPrimes) {
            product *= prime;
        }
        return product;
    }();
    static_assert(kAll <= std::numeric_limits<unsigned long>::max(), "the product must fit a word");
    constexpr auto kProduct = static_cast<unsigned long>(kAll);
    // Short divisions are cheaper than the test.
    if (mpz_size(divisor) < 4 || mpz_size(value) < mpz_size(divisor)) {
        return true;
    }
    const unsigned long divisorRest = mpz_fdiv_ui(divisor, kProduct);
    const unsigned long valueRest = mpz_fdiv_ui(value, kProduct);
    for (const unsigned long prime : kPrimes) {
        if (divisorRest % prime == 0 && valueRest % prime != 0) {
            return false;
        }
    }
    return true;
}

mpz_class pow10(unsigned long exponent)
{
    mpz_class result;
    mpz_ui_pow_ui(result.get_mpz_t(), 10, exponent);
    return result;
}

// result = value * 10^exponent for an exponent past a word (result may be
// value). For long powers, 5^exponent is multiplied and 2^exponent shifted
// in: a product a third shorter than with 10^exponent, sized once with a
// limb to spare for a carry.
void mulLargePow10(mpz_ptr result, mpz_srcptr value, unsigned long exponent)
{
    if (exponent <= kMaxWidePow10) {
        // Two words from the table.
        const Wide power = kWidePow10[exponent];
        const std::array<mp_limb_t, 2> limbs{static_cast<mp_limb_t>(power), static_cast<mp_limb_t>(power >> 64)};
        mpz_t factor;
        mpz_mul(result, value, mpz_roinit_n(factor, limbs.data(), limbs[1] != 0 ? 2 : 1));
        return;
    }
    if (exponent < 2 * GMP_NUMB_BITS) {
        // A power of a few words: the split does not pay.
        mpz_mul(result, value, pow10(exponent).get_mpz_t());
        return;
    }
    mpz_srcptr fives = powerOfFive(exponent).get_mpz_t();
    const std::size_t limbs = mpz_size(value) + mpz_size(fives) + exponent / GMP_NUMB_BITS + 2;
    if (mpz_size(result) < limbs) {
        mpz_realloc2(result, static_cast<mp_bitcnt_t>(limbs) * GMP_NUMB_BITS);
    }
    mpz_mul(result, value, fives);
    mpz_mul_2exp(result, result, exponent);
}

// value * 10^exponent in a new integer, allocated once.
mpz_class scaledCopy(mpz_srcptr value, unsigned long exponent)
{
    mpz_class result;
    if (exponent == 0) {
        mpz_set(result.get_mpz_t(), value);
    } else if (exponent <= kMaxSmallPow10) {
        mpz_mul_ui(result.get_mpz_t(), value, smallPow10(exponent));
    } else {
        mulLargePow10(result.get_mpz_t(), value, exponent);
    }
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
        mulLargePow10(value.get_mpz_t(), value.get_mpz_t(), exponent);
    }
}

// result = x * 10^xShift + y * 10^yShift (or - y * ...), one of the shifts 0:
// the operand with fewer places times its power of ten goes straight into
// the result, sized once for the sum and a carry, then the other is added.
// Kept out of line so that the one-word path of a sum stays light.
[[gnu::noinline]] void addAligned(mpz_ptr result, mpz_srcptr x, unsigned long xShift, mpz_srcptr y,
                                  unsigned long yShift, bool subtract)
{
    mpz_srcptr left = x;
    mpz_srcptr right = y;
    if (xShift == 0 && yShift == 0) {
        mpz_realloc2(result, static_cast<mp_bitcnt_t>(std::max(mpz_size(x), mpz_size(y)) + 1) * GMP_NUMB_BITS);
    } else {
        const bool scaleX = xShift > 0;
        const unsigned long shift = scaleX ? xShift : yShift;
        mpz_srcptr scaled = scaleX ? x : y;
        if (shift <= kMaxSmallPow10) {
            const std::size_t limbs = std::max(mpz_size(scaled) + 1, mpz_size(scaleX ? y : x)) + 1;
            mpz_realloc2(result, static_cast<mp_bitcnt_t>(limbs) * GMP_NUMB_BITS);
            mpz_mul_ui(result, scaled, smallPow10(shift));
        } else {
            mulLargePow10(result, scaled, shift);
        }
        (scaleX ? left : right) = result;
    }
    if (subtract) {
        mpz_sub(result, left, right);
    } else {
        mpz_add(result, left, right);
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
    const mpz_class scaled = scaledCopy(addend.get_mpz_t(), exponent);
    if (subtract) {
        mpz_sub(target.get_mpz_t(), target.get_mpz_t(), scaled.get_mpz_t());
    } else {
        mpz_add(target.get_mpz_t(), target.get_mpz_t(), scaled.get_mpz_t());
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
        if (mpz_size(a.get_mpz_t()) == 1 && mpz_size(b.get_mpz_t()) == 1) {
            const mp_limb_t x = mpz_getlimbn(a.get_mpz_t(), 0);
            const mp_limb_t y = mpz_getlimbn(b.get_mpz_t(), 0);
            const int magnitudeOrder = x < y ? -1 : (x > y ? 1 : 0);
            return aSign < 0 ? -magnitudeOrder : magnitudeOrder;
        }
        return cmp(a, b);
    }
    // |a| * 10^(bScale - aScale) against |b|, or |a| against |b| * 10^(aScale - bScale):
    // the operand with fewer places is scaled.
    const bool scaleA = aScale < bScale;
    mpz_srcptr scaled = scaleA ? a.get_mpz_t() : b.get_mpz_t();
    mpz_srcptr other = scaleA ? b.get_mpz_t() : a.get_mpz_t();
    const unsigned long shift = static_cast<unsigned long>(scaleA ? bScale - aScale : aScale - bScale);
    int order = 0;  // of the scaled magnitude against the other one
    if (mpz_size(scaled) == 1 && mpz_size(other) == 1 && shift <= kMaxWidePow10) {
        // One word each: the aligned magnitudes fit two words, or the scaled
        // one is past them and so the larger.
        const Wide x = mpz_getlimbn(scaled, 0);
        const Wide y = mpz_getlimbn(other, 0);
        const Wide power = kWidePow10[shift];
        if (x > static_cast<Wide>(-1) / power) {
            order = 1;
        } else {
            order = x * power < y ? -1 : (x * power > y ? 1 : 0);
        }
    } else {
        // Bit lengths decide most comparisons: |scaled| * 10^shift has at
        // least bits + floor(shift * 3.3219) and at most bits + floor(shift *
        // 3.3220) + 1 bits (3.3219 < log2(10) < 3.3220).
        const unsigned long scaledBits = mpz_sizeinbase(scaled, 2);
        const unsigned long otherBits = mpz_sizeinbase(other, 2);
        const unsigned long least = scaledBits + shift * 33219 / 10000;
        const unsigned long most = scaledBits + shift * 33220 / 10000 + 1;
        if (least > otherBits) {
            order = 1;
        } else if (most < otherBits) {
            order = -1;
        } else {
            order = mpz_cmpabs(scaledCopy(scaled, shift).get_mpz_t(), other);
            order = order < 0 ? -1 : (order > 0 ? 1 : 0);
        }
    }
    const int magnitudeOrder = scaleA ? order : -order;
    return aSign < 0 ? -magnitudeOrder : magnitudeOrder;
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
    if (mpz_size(u) == 1) {
        unsigned long magnitude = mpz_getlimbn(u, 0);
        const unsigned long zeros = dropZeros(magnitude, static_cast<unsigned long>(scale_));
        if (zeros > 0) {
            const bool negative = mpz_sgn(u) < 0;
            mpz_limbs_modify(u, 1)[0] = magnitude;
            mpz_limbs_finish(u, negative ? -1 : 1);
            scale_ -= static_cast<int>(zeros);
        }
        return;
    }
    // Trailing decimal zeros are bounded by the factors 2 (a bit scan) and by
    // the scale; the factors 5 are taken out in as few divisions as possible
    // (one per digit would be quadratic for thousand-digit values).
    const unsigned long twos = mpz_scan1(u, 0);
    if (twos == 0) {
        return;
    }
    const unsigned long bound = std::min<unsigned long>(twos, static_cast<unsigned long>(scale_));
    unsigned long zeros = 0;
    if (bound < kLargeFiveCount) {
        zeros = removeFivesStepwise(u, bound);
        if (zeros > 0) {
            mpz_tdiv_q_2exp(u, u, zeros);
        }
    } else if (mpz_divisible_ui_p(u, 5)) {
        // Hundreds of zeros: the factors 5 are counted on the odd part, which
        // is shorter by the factors 2.
        mpz_tdiv_q_2exp(u, u, twos);
        zeros = removeFives(u, bound, bound);
        mpz_mul_2exp(u, u, twos - zeros);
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
    // The integer whose digits are converted, followed by `zeros` zeros.
    mpz_srcptr head = u;
    mpz_class shortened;
    unsigned long zeros = 0;
    if (scale_ == 0 && mpz_size(u) > 2) {
        // A whole number near the exponent bound ends in hundreds of zeros:
        // converting only the digits before them is several times cheaper.
        const unsigned long twos = mpz_scan1(u, 0);
        if (twos >= kLargeFiveCount) {
            mpz_tdiv_q_2exp(shortened.get_mpz_t(), u, twos);
            zeros = removeFives(shortened.get_mpz_t(), twos, twos);
            mpz_mul_2exp(shortened.get_mpz_t(), shortened.get_mpz_t(), twos - zeros);
            head = shortened.get_mpz_t();
        }
    }
    // The sign and the digits of the magnitude go straight into the text (a
    // word without GMP), sized once for the point and zeros added below.
    const bool negative = mpz_sgn(u) < 0;
    const std::size_t scale = static_cast<std::size_t>(scale_);
    const std::size_t room = (negative ? 1 : 0) + zeros + scale + 2;
    std::string text;
    if (mpz_size(head) <= 1) {
        char digits[std::numeric_limits<unsigned long>::digits10 + 1];
        const char* end = std::to_chars(std::begin(digits), std::end(digits), mpz_getlimbn(head, 0)).ptr;
        text.reserve(room + static_cast<std::size_t>(end - digits));
        if (negative) {
            text += '-';
        }
        text.append(digits, static_cast<std::size_t>(end - digits));
    } else {
        mpz_t magnitude;
        mpz_roinit_n(magnitude, mpz_limbs_read(head), static_cast<mp_size_t>(mpz_size(head)));
        // mpz_sizeinbase may overstate by one; GMP writes a terminating zero.
        const std::size_t most = mpz_sizeinbase(magnitude, 10) + 1;
        text.reserve(room + most);
        if (negative) {
            text += '-';
        }
        const std::size_t start = text.size();
        text.resize(start + most);
        mpz_get_str(text.data() + start, 10, magnitude);
        text.resize(start + std::char_traits<char>::length(text.data() + start));
    }
    const std::size_t digitsStart = negative ? 1 : 0;
    const std::size_t digitCount = text.size() - digitsStart;
    if (scale == 0) {
        text.append(zeros, '0');
    } else if (digitCount <= scale) {
        // "0." and the zeros that lead the fraction.
        text.insert(digitsStart, scale - digitCount + 2, '0');
        text[digitsStart + 1] = '.';
    } else {
        text.insert(text.size() - scale, 1, '.');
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

Decimal Decimal::sum_(const Decimal& a, const Decimal& b, bool subtract)
{
    const int scale = std::max(a.scale_, b.scale_);
    const unsigned long shiftA = static_cast<unsigned long>(scale - a.scale_);
    const unsigned long shiftB = static_cast<unsigned long>(scale - b.scale_);
    Decimal result;
    mpz_srcptr x = a.unscaled_.get_mpz_t();
    mpz_srcptr y = b.unscaled_.get_mpz_t();
    mpz_ptr r = result.unscaled_.get_mpz_t();
    if (shiftA <= kMaxSmallPow10 && shiftB <= kMaxSmallPow10 && mpz_size(x) <= 1 && mpz_size(y) <= 1) {
        // A word each, one of them aligned by at most 10^19: below 2^127 and
        // 2^64, so the sum fits two words and is normalised before it is stored.
        const Wide xMagnitude = static_cast<Wide>(mpz_getlimbn(x, 0)) * smallPow10(shiftA);
        const Wide yMagnitude = static_cast<Wide>(mpz_getlimbn(y, 0)) * smallPow10(shiftB);
        const bool xNegative = mpz_sgn(x) < 0;
        const bool yNegative = (mpz_sgn(y) < 0) != subtract;
        Wide magnitude = 0;
        bool negative = xNegative;
        if (xNegative == yNegative) {
            magnitude = xMagnitude + yMagnitude;
        } else if (xMagnitude >= yMagnitude) {
            magnitude = xMagnitude - yMagnitude;
        } else {
            magnitude = yMagnitude - xMagnitude;
            negative = yNegative;
        }
        if (magnitude != 0) {
            result.scale_ = scale - static_cast<int>(dropZeros(magnitude, static_cast<unsigned long>(scale)));
            setWide(r, magnitude, negative);
        }
        return result;
    }
    addAligned(r, x, shiftA, y, shiftB, subtract);
    result.scale_ = scale;
    result.normalize();
    return result;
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

Decimal operator*(const Decimal& a, const Decimal& b)
{
    Decimal product;
    mpz_srcptr x = a.unscaled_.get_mpz_t();
    mpz_srcptr y = b.unscaled_.get_mpz_t();
    if (mpz_size(x) == 1 && mpz_size(y) == 1) {
        // One word each: the product fits two words and is normalised before
        // it is stored.
        Wide magnitude = static_cast<Wide>(mpz_getlimbn(x, 0)) * mpz_getlimbn(y, 0);
        const int scale = a.scale_ + b.scale_;
        product.scale_ = scale - static_cast<int>(dropZeros(magnitude, static_cast<unsigned long>(scale)));
        setWide(product.unscaled_.get_mpz_t(), magnitude, mpz_sgn(x) != mpz_sgn(y));
        return product;
    }
    // A whole number ending in hundreds of zeros (an amount near the exponent
    // bound) times a value with places: the zeros the places cancel are
    // dropped first, so the product and its normalisation stay short.
    const bool wholeA = a.scale_ == 0 && b.scale_ > 0 && mpz_size(x) > 2;
    const bool wholeB = b.scale_ == 0 && a.scale_ > 0 && mpz_size(y) > 2;
    if (wholeA || wholeB) {
        mpz_srcptr whole = wholeA ? x : y;
        mpz_srcptr other = wholeA ? y : x;
        const int places = wholeA ? b.scale_ : a.scale_;
        const unsigned long twos = mpz_scan1(whole, 0);
        const unsigned long bound = std::min(twos, static_cast<unsigned long>(places));
        if (bound >= kLargeFiveCount) {
            mpz_ptr head = product.unscaled_.get_mpz_t();
            mpz_tdiv_q_2exp(head, whole, twos);
            const unsigned long zeros = removeFives(head, bound, bound);
            mpz_mul_2exp(head, head, twos - zeros);
            mpz_mul(head, head, other);
            product.scale_ = places - static_cast<int>(zeros);
            product.normalize();
            return product;
        }
    }
    mpz_mul(product.unscaled_.get_mpz_t(), x, y);
    product.scale_ = a.scale_ + b.scale_;
    product.normalize();
    return product;
}

Decimal Decimal::divide(const Decimal& divisor, int places) const
{
    if (divisor.isZero()) {
        throw std::domain_error("division by zero");
    }
    // this / divisor = (a / b) * 10^shift for the unscaled a and b. With
    // |b| = 2^x * 5^y * rest (rest prime to 10), the quotient has a finite
    // expansion exactly when rest divides a: only then can every prime factor
    // other than 2 and 5 cancel, and powers of ten never change that. So the
    // operands are never scaled to test it.
    mpz_srcptr a = unscaled_.get_mpz_t();
    mpz_srcptr b = divisor.unscaled_.get_mpz_t();
    const long shift = static_cast<long>(divisor.scale_) - static_cast<long>(scale_);
    if (mpz_size(b) == 1) {
        return divideBySmall_(unscaled_, mpz_getlimbn(b, 0), mpz_sgn(b) < 0, shift, places);
    }
    const unsigned long twos = mpz_scan1(b, 0);
    mpz_class rest;
    mpz_tdiv_q_2exp(rest.get_mpz_t(), b, twos);
    mpz_abs(rest.get_mpz_t(), rest.get_mpz_t());
    // Factors 2 and 5 mostly come in pairs, from powers of ten; most divisors
    // the engine takes (quotients themselves) have no factor 5 at all.
    const unsigned long fives =
        mpz_divisible_ui_p(rest.get_mpz_t(), 5)
            ? removeFives(rest.get_mpz_t(), std::numeric_limits<unsigned long>::max(), twos)
            : 0;
    // Most quotients the engine takes have no finite expansion: test before
    // dividing, and first by the small primes a long rest mostly has.
    if (mayDivide(rest.get_mpz_t(), a) && mpz_divisible_p(a, rest.get_mpz_t())) {
        mpz_class reduced;
        mpz_divexact(reduced.get_mpz_t(), a, rest.get_mpz_t());
        if (mpz_sgn(b) < 0) {
            mpz_neg(reduced.get_mpz_t(), reduced.get_mpz_t());
        }
        // a / b = (a / rest) * 2^(k-x) * 5^(k-y) / 10^k with k = max(x, y);
        // normalising drops what the fraction did not need.
        const unsigned long k = std::max(twos, fives);
        mpz_mul_2exp(reduced.get_mpz_t(), reduced.get_mpz_t(), k - twos);
        if (k > fives) {
            mpz_class factor;
            mpz_ui_pow_ui(factor.get_mpz_t(), 5, k - fives);
            reduced *= factor;
        }
        return Decimal(std::move(reduced), static_cast<int>(static_cast<long>(k) - shift));
    }
    return truncatedQuotient_(a, b, shift, places);
}

Decimal Decimal::truncatedQuotient_(mpz_srcptr a, mpz_srcptr b, long shift, int places)
{
    // a / b * 10^shift truncated after `places` places: the integer part of
    // a * 10^(shift + places) / b, with the power of ten on whichever side
    // keeps it whole.
    const long exponent = shift + places;
    mpz_class quotient;
    if (exponent >= 0) {
        quotient = scaledCopy(a, static_cast<unsigned long>(exponent));
        if (mpz_size(b) == 1) {
            mpz_tdiv_q_ui(quotient.get_mpz_t(), quotient.get_mpz_t(), mpz_getlimbn(b, 0));
            if (mpz_sgn(b) < 0) {
                mpz_neg(quotient.get_mpz_t(), quotient.get_mpz_t());
            }
        } else {
            mpz_tdiv_q(quotient.get_mpz_t(), quotient.get_mpz_t(), b);
        }
    } else {
        const mpz_class denominator = scaledCopy(b, static_cast<unsigned long>(-exponent));
        mpz_tdiv_q(quotient.get_mpz_t(), a, denominator.get_mpz_t());
    }
    return Decimal(std::move(quotient), places);
}

Decimal Decimal::divideBySmall_(const mpz_class& a, unsigned long b, bool negative, long shift, int places)
{
    // The one-word form of divide: the same steps without big temporaries.
    const unsigned long twos = static_cast<unsigned long>(std::countr_zero(b));
    unsigned long rest = b >> twos;
    unsigned long fives = 0;
    while (rest % 5 == 0) {
        rest /= 5;
        ++fives;
    }
    if (mpz_size(a.get_mpz_t()) <= 1) {
        const unsigned long magnitude = mpz_getlimbn(a.get_mpz_t(), 0);
        if (magnitude == 0) {
            return Decimal();
        }
        const bool negativeResult = (mpz_sgn(a.get_mpz_t()) < 0) != negative;
        if (magnitude % rest == 0) {
            // Exact: (a / rest) * 2^(k - twos) * 5^(k - fives) / 10^k, with one of
            // the two factors 1 and the other at most 2^27 or 5^27 in the
            // common case: two words hold it.
            const unsigned long k = std::max(twos, fives);
            const long scale = static_cast<long>(k) - shift;
            if (k - fives <= 27 && scale >= 0) {
                Wide quotient = static_cast<Wide>(magnitude / rest) << (k - twos);
                for (unsigned long i = fives; i < k; ++i) {
                    quotient *= 5;
                }
                Decimal result;
                result.scale_ = static_cast<int>(scale) -
                                static_cast<int>(dropZeros(quotient, static_cast<unsigned long>(scale)));
                setWide(result.unscaled_.get_mpz_t(), quotient, negativeResult);
                return result;
            }
        } else if (const long exponent = shift + places;
                   places >= 0 && exponent >= 0 && exponent <= static_cast<long>(kMaxWidePow10) &&
                   magnitude <= static_cast<Wide>(-1) / kWidePow10[static_cast<std::size_t>(exponent)]) {
            // a * 10^exponent fits two words; so does the truncated quotient.
            Wide quotient = magnitude * kWidePow10[static_cast<std::size_t>(exponent)] / b;
            if (quotient == 0) {
                return Decimal();
            }
            Decimal result;
            result.scale_ = places - static_cast<int>(dropZeros(quotient, static_cast<unsigned long>(places)));
            setWide(result.unscaled_.get_mpz_t(), quotient, negativeResult);
            return result;
        }
    }
    if (!mpz_divisible_ui_p(a.get_mpz_t(), rest)) {
        mpz_t divisor;
        mp_limb_t limb = b;
        mpz_roinit_n(divisor, &limb, negative ? -1 : 1);
        return truncatedQuotient_(a.get_mpz_t(), divisor, shift, places);
    }
    const unsigned long k = std::max(twos, fives);
    mpz_class reduced;
    // Room for the quotient and the factor below, allocated once.
    mpz_realloc2(reduced.get_mpz_t(), static_cast<mp_bitcnt_t>(mpz_size(a.get_mpz_t()) + 2) * GMP_NUMB_BITS);
    mpz_divexact_ui(reduced.get_mpz_t(), a.get_mpz_t(), rest);
    if (negative) {
        mpz_neg(reduced.get_mpz_t(), reduced.get_mpz_t());
    }
    // One of k - twos and k - fives is zero.
    mpz_mul_2exp(reduced.get_mpz_t(), reduced.get_mpz_t(), k - twos);
    mulFives(reduced.get_mpz_t(), k - fives);
    return Decimal(std::move(reduced), static_cast<int>(static_cast<long>(k) - shift));
}

Decimal Decimal::roundHalfAwayFromZero(int places) const
{
    if (scale_ <= places) {
        return *this;
    }
    const unsigned long drop = static_cast<unsigned long>(scale_ - places);
    if (mpz_size(unscaled_.get_mpz_t()) == 1 && drop <= kMaxSmallPow10 && places >= 0) {
        // One word: rounded and normalised in machine arithmetic. The
        // quotient is below 2^64 / 10, so the carry cannot overflow.
        const unsigned long magnitude = mpz_getlimbn(unscaled_.get_mpz_t(), 0);
        const unsigned long divisor = smallPow10(drop);
        unsigned long rounded = magnitude / divisor;
        const unsigned long remainder = magnitude % divisor;
        if (remainder >= divisor - remainder) {
            ++rounded;
        }
        Decimal result;
        if (rounded != 0) {
            result.scale_ = places - static_cast<int>(dropZeros(rounded, static_cast<unsigned long>(places)));
            setWide(result.unscaled_.get_mpz_t(), rounded, isNegative());
        }
        return result;
    }
    mpz_class quotient;
    bool awayFromZero = false;
    if (drop <= kMaxSmallPow10) {
        const unsigned long divisor = smallPow10(drop);
        // Truncates toward zero and gives the remainder's magnitude.
        const unsigned long remainder = mpz_tdiv_q_ui(quotient.get_mpz_t(), unscaled_.get_mpz_t(), divisor);
        awayFromZero = remainder >= divisor - remainder;
    } else {
        const mpz_class divisor = pow10(drop);
        mpz_class remainder;
        mpz_tdiv_qr(quotient.get_mpz_t(), remainder.get_mpz_t(), unscaled_.get_mpz_t(), divisor.get_mpz_t());
        mpz_mul_2exp(remainder.get_mpz_t(), remainder.get_mpz_t(), 1);
        awayFromZero = mpz_cmpabs(remainder.get_mpz_t(), divisor.get_mpz_t()) >= 0;
    }
    if (awayFromZero) {
        if (sgn(unscaled_) < 0) {
            mpz_sub_ui(quotient.get_mpz_t(), quotient.get_mpz_t(), 1);
        } else {
            mpz_add_ui(quotient.get_mpz_t(), quotient.get_mpz_t(), 1);
        }
    }
    return Decimal(std::move(quotient), places);
}

Decimal Decimal::truncate(int places) const
{
    if (scale_ <= places) {
        return *this;
    }
    const unsigned long drop = static_cast<unsigned long>(scale_ - places);
    mpz_class quotient;
    if (drop <= kMaxSmallPow10) {
        mpz_tdiv_q_ui(quotient.get_mpz_t(), unscaled_.get_mpz_t(), smallPow10(drop));
    } else {
        mpz_tdiv_q(quotient.get_mpz_t(), unscaled_.get_mpz_t(), pow10(drop).get_mpz_t());
    }
    return Decimal(std::move(quotient), places);
}

namespace {

// Exact integer quotient of a / step, rounded by `roundFn` (floor or ceil),
// times the step. value / step = a * 10^(sb - sa) / b for the unscaled a
// and b: the power of ten goes on whichever side keeps it whole.
template<typename RoundFn>
Decimal toStep(const Decimal& value, const Decimal& step, RoundFn roundFn)
{
    if (!step.isPositive()) {
        return value;
    }
    mpz_srcptr a = value.unscaled().get_mpz_t();
    mpz_srcptr b = step.unscaled().get_mpz_t();
    mpz_class steps;
    if (step.scale() >= value.scale()) {
        steps = scaledCopy(a, static_cast<unsigned long>(step.scale() - value.scale()));
        roundFn(steps.get_mpz_t(), steps.get_mpz_t(), b);
    } else {
        const mpz_class denominator = scaledCopy(b, static_cast<unsigned long>(value.scale() - step.scale()));
        roundFn(steps.get_mpz_t(), a, denominator.get_mpz_t());
    }
    mpz_mul(steps.get_mpz_t(), steps.get_mpz_t(), b);
    return Decimal(std::move(steps), step.scale());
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
