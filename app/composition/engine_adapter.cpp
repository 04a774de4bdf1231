#include "composition/engine_adapter.h"

#include <QDebug>

#include <exception>
#include <set>

namespace stelmar {

namespace {

// Symbols of the positions, then of the orders, each once at its first occurrence.
std::vector<std::string> symbolsOf(const AccountSnapshot& snapshot)
{
    std::vector<std::string> symbols;
    std::set<std::string> seen;
    const auto take = [&](const std::string& symbol) {
        if (seen.insert(symbol).second) {
            symbols.push_back(symbol);
        }
    };
    for (const Position& position : snapshot.positions) {
        take(position.symbol);
    }
    for (const OpenOrder& order : snapshot.orders) {
        take(order.symbol);
    }
    return symbols;
}

// The lookup's answer, or none when it fails. The task is started inside
// the try block, so an error thrown before its first suspension counts too.
QCoro::Task<std::optional<Instrument>> lookUp(InstrumentLookup lookup, std::string symbol)
{
    try {
        if (!lookup) {
            co_return std::nullopt;
        }
        co_return co_await lookup(symbol);
    } catch (const std::exception& error) {
        qDebug("LimitEngineAdapter: no trading rules for %s: %s", symbol.c_str(), error.what());
    } catch (...) {
        qDebug("LimitEngineAdapter: no trading rules for %s", symbol.c_str());
    }
    co_return std::nullopt;
}

} // namespace

LimitEngineAdapter::LimitEngineAdapter(LimitEngine engine) : engine_(std::move(engine)) {}

QCoro::Task<std::vector<EnforcementAction>> LimitEngineAdapter::evaluate(AccountSnapshot snapshot)
{
    // The engine is copied before the first wait: the adapter itself may go
    // away while a lookup is pending.
    const LimitEngine engine = engine_;

    EngineSnapshot input;
    for (const std::string& symbol : symbolsOf(snapshot)) {
        std::optional<Instrument> instrument = co_await lookUp(snapshot.instrumentLookup, symbol);
        if (instrument) {
            input.instruments.emplace(symbol, std::move(*instrument));
        }
    }
    input.limits = std::move(snapshot.limits);
    input.positions = std::move(snapshot.positions);
    input.orders = std::move(snapshot.orders);
    input.increases = std::move(snapshot.increases);
    co_return engine.evaluate(input);
}

} // namespace stelmar
