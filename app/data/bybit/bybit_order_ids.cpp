#include "data/bybit/bybit_order_ids.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>

namespace stelmar {

namespace {

// Drawn once per run: a later run never repeats an identifier of this one,
// whatever its clock says.
const std::string& runPart()
{
    static const std::string part = std::to_string(QRandomGenerator::system()->generate64()) + "."
        + std::to_string(QRandomGenerator::system()->generate64());
    return part;
}

} // namespace

std::string BybitOrderIds::cutLinkId(const std::string& symbol, std::int64_t positionIdx)
{
    static std::uint64_t issued = 0;
    const std::string input = symbol + "|" + std::to_string(positionIdx) + "|" + runPart() + "|"
        + std::to_string(++issued);
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(input), QCryptographicHash::Sha256)
            .toHex();
    return kPrefix + digest.left(kHexDigits).toStdString();
}

} // namespace stelmar
