#include "data/bybit/bybit_order_ids.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace stelmar {

std::string BybitOrderIds::reduceSeed(const std::string& symbol, std::int64_t positionIdx,
                                      const Decimal& qty)
{
    return symbol + "|" + std::to_string(positionIdx) + "|" + qty.toString();
}

std::string BybitOrderIds::reduceLinkId(std::int64_t nowMs, const std::string& symbol,
                                        std::int64_t positionIdx, const Decimal& qty, int seq)
{
    std::int64_t minute = nowMs / kMinuteMs;
    if (nowMs % kMinuteMs < 0) {
        --minute;
    }
    const std::string input = reduceSeed(symbol, positionIdx, qty) + "|" + std::to_string(minute)
        + "|" + std::to_string(seq);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(input), QCryptographicHash::Sha256)
            .toHex();
    return kPrefix + digest.left(kHexDigits).toStdString();
}

} // namespace stelmar

namespace stelmar {

std::string BybitOrderIds::freshLinkId(const std::string& seed)
{
    const quint64 nonce = QRandomGenerator::system()->generate64();
    const std::string input = seed + "|r" + std::to_string(nonce);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(input), QCryptographicHash::Sha256)
            .toHex();
    return kPrefix + digest.left(kHexDigits).toStdString();
}

} // namespace stelmar
