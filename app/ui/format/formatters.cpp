#include "ui/format/formatters.h"

#include <QDateTime>
#include <QRegularExpression>

#include <cmath>

namespace stelmar::ui {

namespace {

const QChar kThinSpace(0x2009);

// The exact value of a finite double (m * 2^e, written as m * 5^-e / 10^-e
// for a negative e), so roundings below work on the binary value itself.
Decimal exactDecimal(double value)
{
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);
    // 53 significant bits as an integer.
    const auto bits = static_cast<long long>(std::ldexp(mantissa, 53));
    exponent -= 53;
    mpz_class unscaled(std::to_string(bits));
    if (exponent >= 0) {
        unscaled <<= static_cast<mp_bitcnt_t>(exponent);
        return Decimal(unscaled, 0);
    }
    mpz_class five;
    mpz_ui_pow_ui(five.get_mpz_t(), 5, static_cast<unsigned long>(-exponent));
    return Decimal(unscaled * five, -exponent);
}

// Digits of a non-negative value already rounded to `places`, with exactly
// that many decimals and without grouping.
QString fixedDigits(const Decimal& rounded, int places)
{
    QString text = QString::fromStdString(rounded.abs().toString());
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    const qsizetype have = point < 0 ? 0 : text.size() - point - 1;
    if (places > 0 && point < 0) {
        text += QLatin1Char('.');
    }
    text += QString(places - have, QLatin1Char('0'));
    return text;
}

// Groups the integer digits by three with the thin space.
QString grouped(const QString& digits)
{
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    const qsizetype intEnd = point < 0 ? digits.size() : point;
    QString out;
    out.reserve(digits.size() + intEnd / 3);
    for (qsizetype i = 0; i < intEnd; ++i) {
        if (i > 0 && (intEnd - i) % 3 == 0) {
            out += kThinSpace;
        }
        out += digits[i];
    }
    out += digits.mid(intEnd);
    return out;
}

QDateTime localDateTime(Timestamp at)
{
    return QDateTime::fromMSecsSinceEpoch(toEpochMicros(at) / 1000, Qt::LocalTime);
}

} // namespace

QString formatMoney(const Decimal& amount)
{
    const double binary = amount.toDouble();
    if (!std::isfinite(binary)) {
        // Beyond the range of a double: format the exact value instead.
        const QString text = grouped(fixedDigits(amount.roundHalfAwayFromZero(2), 2));
        return amount.isNegative() ? QLatin1Char('-') + text : text;
    }
    const Decimal exact = exactDecimal(binary);
    const QString text = grouped(fixedDigits(exact.roundHalfAwayFromZero(2), 2));
    return exact.isNegative() ? QLatin1Char('-') + text : text;
}

QString formatSigned(const Decimal& amount)
{
    const QString text = formatMoney(amount.abs());
    if (amount.isPositive()) {
        return QLatin1Char('+') + text;
    }
    if (amount.isNegative()) {
        return QLatin1Char('-') + text;
    }
    return text;
}

QString formatSignedPercent(const Decimal& percent)
{
    if (percent.isZero()) {
        return QStringLiteral("0.00%");
    }
    const QString sign = percent.isPositive() ? QStringLiteral("+") : QStringLiteral("-");
    const Decimal magnitude = percent.abs();
    for (const int places : {2, 4}) {
        const Decimal rounded = magnitude.roundHalfAwayFromZero(places);
        if (!rounded.isZero()) {
            return sign + fixedDigits(rounded, places) + QLatin1Char('%');
        }
    }
    return percent.isPositive() ? QStringLiteral("<0.0001%") : QStringLiteral(">-0.0001%");
}

QString formatPercent(double ratio)
{
    const double p = ratio * 100.0;
    if (std::isnan(p)) {
        return QStringLiteral("NaN%");
    }
    if (std::isinf(p)) {
        return p > 0 ? QStringLiteral("∞%") : QStringLiteral("-∞%");
    }
    const int places = p >= 100.0 ? 0 : 1;
    const Decimal step = places == 0 ? Decimal(1) : Decimal(mpz_class(1), 1);
    // Half of a step upward, then down to the step: exact halves go up.
    const Decimal half = step.divide(Decimal(2));
    const Decimal rounded = (exactDecimal(p) + half).floorToStep(step);
    const QString digits = fixedDigits(rounded, places);
    return (rounded.isNegative() ? QStringLiteral("-") : QString()) + digits + QLatin1Char('%');
}

QString formatQty(const Decimal& qty)
{
    // The decimal's own text is already plain and without trailing zeros.
    return QString::fromStdString(qty.toString());
}

QString formatLeverage(const Decimal& leverage)
{
    return formatQty(leverage) + QLatin1Char('x');
}

QString formatTime(Timestamp at)
{
    return localDateTime(at).toString(QStringLiteral("HH:mm:ss"));
}

QString formatDate(Timestamp at)
{
    return localDateTime(at).toString(QStringLiteral("dd.MM.yyyy"));
}

QString formatDateTime(Timestamp at)
{
    return localDateTime(at).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString displayLabel(const QString& text)
{
    static const QRegularExpression runs(QStringLiteral("\\s+"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(runs, QStringLiteral(" "));
    return out.trimmed();
}

QString limitToInput(const std::optional<Decimal>& limit)
{
    return limit ? formatQty(*limit) : QString();
}

std::optional<Decimal> parseLimitInput(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QString cleaned = text;
    cleaned.remove(blanks);
    cleaned.replace(QLatin1Char(','), QLatin1Char('.'));
    // A separator with no digits on one side is a number still being typed:
    // "100." means 100 and ".5" means 0.5, never "no limit".
    if (cleaned.endsWith(QLatin1Char('.'))) {
        cleaned.chop(1);
    }
    if (cleaned.startsWith(QLatin1Char('.'))) {
        cleaned.prepend(QLatin1Char('0'));
    }
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    const std::optional<Decimal> value = Decimal::parse(cleaned.toStdString());
    if (!value || !value->isPositive()) {
        return std::nullopt;
    }
    return value;
}

} // namespace stelmar::ui
