#include "domain/ports/exchange_client.h"

namespace stelmar {

const char* toString(ConnectionState state)
{
    switch (state) {
    case ConnectionState::disconnected:
        return "disconnected";
    case ConnectionState::connecting:
        return "connecting";
    case ConnectionState::connected:
        return "connected";
    case ConnectionState::error:
        break;
    }
    return "error";
}

const char* toString(ActionOutcome outcome)
{
    switch (outcome) {
    case ActionOutcome::done:
        return "done";
    case ActionOutcome::failed:
        return "failed";
    case ActionOutcome::unknown:
        break;
    }
    return "unknown";
}

std::string ExchangeClient::newCutLinkId(const std::string& symbol, std::int64_t positionIdx)
{
    static std::uint64_t issued = 0;
    return "cut-" + symbol + "-" + std::to_string(positionIdx) + "-" + std::to_string(++issued);
}

QCoro::Task<CutReply> ExchangeClient::placeCut(CutOrder cut)
{
    const Decimal qty = cut.qty;
    const ActionOutcome outcome =
        co_await reducePosition(cut.positionIdx, std::move(cut.qty), std::move(cut.side), std::move(cut.symbol));
    co_return CutReply{outcome, std::nullopt,
                       outcome == ActionOutcome::done ? std::optional<Decimal>(qty) : std::nullopt};
}

QCoro::Task<CutReply> ExchangeClient::lookUpCut(CutOrder, bool)
{
    co_return CutReply{};
}

} // namespace stelmar
