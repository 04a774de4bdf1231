#include "support/fake_exchange_client.h"

#include <algorithm>
#include <stdexcept>

namespace stelmar::test {

const char* toString(FakeExchangeClient::Operation operation)
{
    using Op = FakeExchangeClient::Operation;
    switch (operation) {
    case Op::connect:
        return "connect";
    case Op::disconnect:
        return "disconnect";
    case Op::fetchPositions:
        return "fetchPositions";
    case Op::fetchOpenOrders:
        return "fetchOpenOrders";
    case Op::fetchEquity:
        return "fetchEquity";
    case Op::fetchTodayRealizedPnl:
        return "fetchTodayRealizedPnl";
    case Op::instrumentInfo:
        return "instrumentInfo";
    case Op::cancelOrder:
        return "cancelOrder";
    case Op::amendOrderQty:
        return "amendOrderQty";
    case Op::reducePosition:
        break;
    }
    return "reducePosition";
}

FakeExchangeClient::FakeExchangeClient(QObject* parent) : ExchangeClient(parent) {}

FakeExchangeClient::~FakeExchangeClient() = default;

void FakeExchangeClient::failWith(Operation operation, std::string message)
{
    failures_[operation] = std::move(message);
}

void FakeExchangeClient::clearFailure(Operation operation)
{
    failures_.erase(operation);
}

int FakeExchangeClient::callCount(Operation operation) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
}

void FakeExchangeClient::pushPositions(const std::vector<Position>& list)
{
    Q_EMIT positionUpdates(list);
}

void FakeExchangeClient::pushOrders(const std::vector<OpenOrder>& list)
{
    Q_EMIT orderUpdates(list);
}

void FakeExchangeClient::setState(ConnectionState state, std::optional<std::string> error)
{
    state_ = state;
    if (error) {
        lastError_ = std::move(error);
    }
    Q_EMIT connectionStateChanges(state_);
}

QCoro::Task<void> FakeExchangeClient::enter(Operation operation)
{
    calls.push_back(operation);
    if (!gatedOperations || gatedOperations->contains(operation)) {
        co_await gate.pass();
    }
    if (const auto it = failures_.find(operation); it != failures_.end()) {
        throw std::runtime_error(it->second);
    }
}

ActionOutcome FakeExchangeClient::nextOutcome()
{
    ActionOutcome outcome = defaultOutcome;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
    }
    if (outcome == ActionOutcome::done) {
        lastError_.reset();
    } else {
        lastError_ = actionError;
    }
    return outcome;
}

void FakeExchangeClient::fetched(Operation operation)
{
    if (fallbackFetches.contains(operation)) {
        lastError_ = fetchError;
    } else {
        lastError_.reset();
    }
}

QCoro::Task<void> FakeExchangeClient::connect(ExchangeCredentials credentials)
{
    connectCalls.push_back(credentials);
    co_await enter(Operation::connect);
    setState(ConnectionState::connecting);
    if (connectResult == ConnectionState::connected) {
        lastError_.reset();
    } else if (connectError) {
        lastError_ = connectError;
    }
    setState(connectResult);
}

QCoro::Task<void> FakeExchangeClient::disconnect()
{
    ++disconnectCalls;
    co_await enter(Operation::disconnect);
    pushPositions({});
    pushOrders({});
    if (state_ != ConnectionState::disconnected) {
        setState(ConnectionState::disconnected);
    }
}

void FakeExchangeClient::dispose()
{
    if (disposed) {
        return;
    }
    disposed = true;
    Q_EMIT streamsClosed();
}

// Answers are copies: QCoro moves from a non-const lvalue given to
// co_return, which would empty the scripted member.
QCoro::Task<std::vector<Position>> FakeExchangeClient::fetchPositions()
{
    co_await enter(Operation::fetchPositions);
    fetched(Operation::fetchPositions);
    co_return std::vector<Position>(positions);
}

QCoro::Task<std::vector<OpenOrder>> FakeExchangeClient::fetchOpenOrders()
{
    co_await enter(Operation::fetchOpenOrders);
    fetched(Operation::fetchOpenOrders);
    co_return std::vector<OpenOrder>(orders);
}

QCoro::Task<Decimal> FakeExchangeClient::fetchEquity()
{
    co_await enter(Operation::fetchEquity);
    fetched(Operation::fetchEquity);
    co_return Decimal(equity);
}

QCoro::Task<Decimal> FakeExchangeClient::fetchTodayRealizedPnl()
{
    co_await enter(Operation::fetchTodayRealizedPnl);
    fetched(Operation::fetchTodayRealizedPnl);
    co_return Decimal(todayRealizedPnl);
}

QCoro::Task<std::optional<Instrument>> FakeExchangeClient::instrumentInfo(std::string symbol)
{
    instrumentRequests.push_back(symbol);
    co_await enter(Operation::instrumentInfo);
    if (failingInstruments.contains(symbol)) {
        throw std::runtime_error("instrument rules unavailable: " + symbol);
    }
    const auto it = instruments.find(symbol);
    if (it == instruments.end()) {
        co_return std::nullopt;
    }
    co_return Instrument(it->second);
}

QCoro::Task<ActionOutcome> FakeExchangeClient::cancelOrder(std::string orderId, std::string symbol)
{
    cancelCalls.push_back({orderId, symbol});
    co_await enter(Operation::cancelOrder);
    co_return nextOutcome();
}

QCoro::Task<ActionOutcome> FakeExchangeClient::amendOrderQty(Decimal newQty, std::string orderId,
                                                             std::string symbol)
{
    amendCalls.push_back({newQty, orderId, symbol});
    co_await enter(Operation::amendOrderQty);
    co_return nextOutcome();
}

QCoro::Task<ActionOutcome> FakeExchangeClient::reducePosition(std::int64_t positionIdx, Decimal qty,
                                                              std::string side, std::string symbol)
{
    reduceCalls.push_back({positionIdx, qty, side, symbol});
    co_await enter(Operation::reducePosition);
    co_return nextOutcome();
}

} // namespace stelmar::test
