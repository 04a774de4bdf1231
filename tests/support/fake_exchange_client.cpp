/*
 * A scriptable exchange client that keeps two sets of lists: the scripted `positions` and `orders`
 * (what the exchange holds) and the live lists (what was last published). Pushes, reads and
 * actions update the live lists and stamp each changed key with a shared counter. A fetch
 * snapshots the scripted list before it waits, then merges it with the live list so that keys
 * stamped while it was under way keep their live entries. Every port call passes through `enter`,
 * which records the call, waits at the gate and throws any scripted failure. Actions then take
 * their outcome from the `outcomes` queue.
 */
#include "support/fake_exchange_client.h"

#include "domain/models/leg_increase.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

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
    // reducePosition breaks out of the switch so the function ends on a return outside it; a value
    // outside the enum also lands here.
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
    // `enter` appends to `calls` before the gate and before any scripted throw, so held calls and
    // failed calls are counted too.
    return static_cast<int>(std::count(calls.begin(), calls.end(), operation));
}

namespace {

std::string keyOf(const Position& position)
{
    // Legs are keyed by symbol and positionIdx, so the two hedge-mode legs of one symbol are
    // tracked apart.
    return legKey(position.symbol, position.positionIdx);
}

std::string keyOf(const OpenOrder& order)
{
    return order.orderId;
}

// Every key whose entry differs between two lists, or is in only one.
template<typename T>
std::set<std::string> changedKeys(const std::vector<T>& before, const std::vector<T>& after)
{
    // Example: before {A:1, B:2, D:1}, after {A:1, B:3, C:1}. A matches and is erased, B differs,
    // C is absent from old, and D is left over, so the result is {B, C, D}.
    std::map<std::string, const T*> old;
    for (const T& item : before) {
        old.emplace(keyOf(item), &item);
    }
    std::set<std::string> changed;
    for (const T& item : after) {
        const auto it = old.find(keyOf(item));
        if (it == old.end() || !(*it->second == item)) {
            changed.insert(keyOf(item));
        }
        if (it != old.end()) {
            old.erase(it);
        }
    }
    for (const auto& [key, item] : old) {
        changed.insert(key);
    }
    return changed;
}

// A snapshot answered after keys changed: those keys keep their live state.
template<typename T>
std::vector<T> mergeLate(const std::vector<T>& snapshot, const std::vector<T>& live,
                         const std::map<std::string, std::uint64_t>& changes, std::uint64_t since)
{
    // A key counts as newer when its stamp is above `since`, the counter read when the fetch
    // began. With since=5 and stamps {X:7, Y:3}, the snapshot's Y is kept and its X is replaced by
    // the live X.
    const auto newer = [&](const std::string& key) {
        const auto it = changes.find(key);
        return it != changes.end() && it->second > since;
    };
    std::vector<T> result;
    std::set<std::string> taken;
    for (const T& item : snapshot) {
        const std::string key = keyOf(item);
        if (!newer(key)) {
            result.push_back(item);
            taken.insert(key);
            continue;
        }
        // If the live list no longer holds the key, nothing is added, so a late snapshot cannot
        // bring back an entry removed after the call began.
        for (const T& current : live) {
            if (keyOf(current) == key) {
                result.push_back(current);
                taken.insert(key);
            }
        }
    }
    // This appends live entries that were stamped after `since` but are absent from the snapshot,
    // such as a leg pushed while the fetch was held.
    for (const T& current : live) {
        if (newer(keyOf(current)) && !taken.contains(keyOf(current))) {
            result.push_back(current);
        }
    }
    return result;
}

} // namespace

void FakeExchangeClient::touchLeg(const std::string& key)
{
    // Legs and orders share one counter, so a `since` value read at any point orders changes in
    // both maps.
    legChanges_[key] = ++changeSeq_;
}

void FakeExchangeClient::touchOrder(const std::string& orderId)
{
    orderChanges_[orderId] = ++changeSeq_;
}

void FakeExchangeClient::pushPositions(const std::vector<Position>& list)
{
    std::vector<Position> live;
    for (const Position& position : list) {
        // Legs with zero or negative size count as closed and are left out of the live list.
        if (position.size.isPositive()) {
            live.push_back(position);
        }
    }
    for (const std::string& key : changedKeys(livePositions_, live)) {
        touchLeg(key);
    }
    livePositions_ = std::move(live);
    publishPositions(false);
}

void FakeExchangeClient::publishPositions(bool fromRead, std::optional<std::string> readLeg,
                                          std::set<std::string> aside)
{
    // The copy means a slot that changes the live list during the emission does not change the
    // list it was handed.
    const std::vector<Position> published = livePositions_;
    // The flags are saved and restored around the emission, so a publish nested inside a slot
    // leaves the outer publish's flags intact.
    const bool was = std::exchange(publishingRead_, fromRead);
    std::optional<std::string> wasLeg = std::exchange(publishingLeg_, std::move(readLeg));
    std::set<std::string> wasAside = std::exchange(publishingAside_, std::move(aside));
    Q_EMIT positionUpdates(published);
    publishingRead_ = was;
    publishingLeg_ = std::move(wasLeg);
    publishingAside_ = std::move(wasAside);
}

void FakeExchangeClient::readLegBack(const std::string& symbol, std::int64_t positionIdx, bool shortAnswer)
{
    const std::string key = legKey(symbol, positionIdx);
    // The leg is removed first and re-added only from a positive scripted entry, so a short answer
    // or a missing leg leaves it closed.
    std::erase_if(livePositions_, [&key](const Position& p) { return keyOf(p) == key; });
    if (!shortAnswer) {
        for (const Position& position : positions) {
            if (keyOf(position) == key && position.size.isPositive()) {
                livePositions_.push_back(position);
            }
        }
    }
    // Stamping the leg lets a fetch already in flight keep this read's result rather than its
    // older snapshot.
    touchLeg(key);
    publishPositions(false, key);
}

void FakeExchangeClient::pushOrders(const std::vector<OpenOrder>& list)
{
    std::vector<OpenOrder> live;
    for (const OpenOrder& order : list) {
        // An order stays live only while it has quantity left unfilled; a fully filled order drops
        // out.
        if ((order.qty - order.filled).isPositive()) {
            live.push_back(order);
        }
    }
    for (const std::string& key : changedKeys(liveOrders_, live)) {
        touchOrder(key);
    }
    liveOrders_ = std::move(live);
    const std::vector<OpenOrder> published = liveOrders_;
    Q_EMIT orderUpdates(published);
}

void FakeExchangeClient::setState(ConnectionState state, std::optional<std::string> error)
{
    state_ = state;
    // When no error is given, the previous last error is kept rather than cleared.
    if (error) {
        lastError_ = std::move(error);
    }
    Q_EMIT connectionStateChanges(state_);
}

QCoro::Task<void> FakeExchangeClient::enter(Operation operation)
{
    calls.push_back(operation);
    // An unset `gatedOperations` holds every operation. The failure is checked after the gate, so
    // a test can change it while a call is held.
    if (!gatedOperations || gatedOperations->contains(operation)) {
        co_await gate.pass();
    }
    if (const auto it = failures_.find(operation); it != failures_.end()) {
        throw std::runtime_error(it->second);
    }
}

ActionOutcome FakeExchangeClient::nextOutcome()
{
    // Queued outcomes are used first, oldest first. Only a done outcome clears the last error; any
    // other outcome leaves `actionError` in place.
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
    // Credentials are recorded before `enter`, so a connect that throws leaves the state unchanged
    // and never emits connecting.
    connectCalls.push_back(credentials);
    co_await enter(Operation::connect);
    setState(ConnectionState::connecting);
    if (connectResult == ConnectionState::connected) {
        lastError_.reset();
        // An accepted key: the client reads and publishes both lists before
        // it reports the connection (a read that fails publishes nothing).
        const auto readable = [this](Operation read) {
            // A read counts as unreadable if it is set to fall back or to throw. In that case its
            // list stays as it was and nothing is published for it.
            return !fallbackFetches.contains(read) && !failures_.contains(read);
        };
        if (readable(Operation::fetchPositions)) {
            std::vector<Position> open;
            for (const Position& position : positions) {
                if (position.size.isPositive()) {
                    open.push_back(position);
                }
            }
            livePositions_ = std::move(open);
            publishPositions(true);
        }
        if (readable(Operation::fetchOpenOrders)) {
            liveOrders_ = orders;
            const std::vector<OpenOrder> published = liveOrders_;
            Q_EMIT orderUpdates(published);
        }
    } else if (connectError) {
        // With no `connectError`, a refused connect keeps whatever last error was already set.
        lastError_ = connectError;
    }
    setState(connectResult);
}

QCoro::Task<void> FakeExchangeClient::disconnect()
{
    ++disconnectCalls;
    co_await enter(Operation::disconnect);
    // Pushing empty lists stamps every previously live key and publishes the empty lists before
    // the state change.
    pushPositions({});
    pushOrders({});
    if (state_ != ConnectionState::disconnected) {
        setState(ConnectionState::disconnected);
    }
}

void FakeExchangeClient::dispose()
{
    // Only the first call emits `streamsClosed`.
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
    // The exchange answers with what it held when the request arrived.
    const std::uint64_t since = changeSeq_;
    std::vector<Position> exchange;
    for (const Position& position : positions) {
        if (position.size.isPositive()) {
            exchange.push_back(position);
        }
    }
    // The snapshot and `since` are taken before waiting. A push made while the call is held at the
    // gate is therefore stamped newer and survives the merge.
    co_await enter(Operation::fetchPositions);
    fetched(Operation::fetchPositions);
    // A fallback answers the current live list unchanged and publishes nothing.
    if (fallbackFetches.contains(Operation::fetchPositions)) {
        co_return std::vector<Position>(livePositions_);
    }
    livePositions_ = mergeLate(exchange, livePositions_, legChanges_, since);
    std::set<std::string> aside;
    // Every leg stamped since the call began is reported through `publishingReadAside` during this
    // emission only.
    for (const auto& [key, change] : legChanges_) {
        if (change > since) {
            aside.insert(key);
        }
    }
    publishPositions(true, std::nullopt, std::move(aside));
    co_return std::vector<Position>(livePositions_);
}

QCoro::Task<std::vector<OpenOrder>> FakeExchangeClient::fetchOpenOrders()
{
    const std::uint64_t since = changeSeq_;
    const std::vector<OpenOrder> exchange = orders;
    co_await enter(Operation::fetchOpenOrders);
    fetched(Operation::fetchOpenOrders);
    if (fallbackFetches.contains(Operation::fetchOpenOrders)) {
        co_return std::vector<OpenOrder>(liveOrders_);
    }
    liveOrders_ = mergeLate(exchange, liveOrders_, orderChanges_, since);
    const std::vector<OpenOrder> published = liveOrders_;
    Q_EMIT orderUpdates(published);
    co_return std::vector<OpenOrder>(liveOrders_);
}

QCoro::Task<Decimal> FakeExchangeClient::fetchEquity()
{
    co_await enter(Operation::fetchEquity);
    // A fallback still answers the scripted figure; only the last error differs.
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
    // Failing symbols throw only after the gate. A symbol not in `instruments` answers none.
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
    const ActionOutcome outcome = nextOutcome();
    if (outcome == ActionOutcome::done) {
        // The order is stamped even when it is not in the live list. A publish happens only when
        // an entry was actually removed.
        touchOrder(orderId);
        if (std::erase_if(liveOrders_, [&](const OpenOrder& order) { return order.orderId == orderId; }) > 0) {
            const std::vector<OpenOrder> published = liveOrders_;
            Q_EMIT orderUpdates(published);
        }
    }
    co_return outcome;
}

QCoro::Task<ActionOutcome> FakeExchangeClient::amendOrderQty(Decimal newQty, std::string orderId,
                                                             std::string symbol)
{
    amendCalls.push_back({newQty, orderId, symbol});
    co_await enter(Operation::amendOrderQty);
    const ActionOutcome outcome = nextOutcome();
    if (outcome == ActionOutcome::done) {
        // A done amendment stamps the order but leaves the live quantity alone, waiting for the
        // next push.
        touchOrder(orderId);
    }
    co_return outcome;
}

QCoro::Task<ActionOutcome> FakeExchangeClient::reducePosition(std::int64_t positionIdx, Decimal qty,
                                                              std::string side, std::string symbol)
{
    reduceCalls.push_back({positionIdx, qty, side, symbol});
    const std::string key = legKey(symbol, positionIdx);
    const auto listed = [&]() -> Position* {
        for (Position& position : livePositions_) {
            if (keyOf(position) == key) {
                return &position;
            }
        }
        return nullptr;
    };
    std::optional<Decimal> listedAtCall;
    // The size at call time is remembered so that a push arriving while the call waits at the gate
    // can be detected.
    if (const Position* position = listed()) {
        listedAtCall = position->size;
    }
    co_await enter(Operation::reducePosition);
    const ActionOutcome outcome = nextOutcome();
    if (outcome == ActionOutcome::done) {
        touchLeg(key);
        // The live list shows the cut (nothing published) unless a push
        // changed the leg meanwhile.
        Position* position = listed();
        // Example: size 5 at the call and qty 2 gives 3. A qty of 7 is clamped to 5, giving 0, and
        // the leg is erased. If a push set the size to 4 meanwhile, the leg is left unchanged.
        if (position && listedAtCall && position->size == *listedAtCall) {
            position->size -= std::min(qty, position->size);
            position->notional = position->size * position->markPrice;
            std::erase_if(livePositions_, [](const Position& p) { return !p.size.isPositive(); });
        }
    }
    co_return outcome;
}

std::string FakeExchangeClient::newCutLinkId(const std::string& symbol, std::int64_t positionIdx)
{
    // The counter is a function-local static shared by every instance, so ids keep rising across
    // fakes in one process, such as cut-BTCUSDT-0-1 followed by cut-BTCUSDT-0-2.
    static std::uint64_t issued = 0;
    return "cut-" + symbol + "-" + std::to_string(positionIdx) + "-" + std::to_string(++issued);
}

QCoro::Task<CutReply> FakeExchangeClient::placeCut(CutOrder cut)
{
    // The quantity is copied before `cut.qty` is moved into reducePosition, so a done reply can
    // still carry it; otherwise that slot stays empty.
    const Decimal qty = cut.qty;
    const ActionOutcome outcome =
        co_await reducePosition(cut.positionIdx, std::move(cut.qty), std::move(cut.side), std::move(cut.symbol));
    const bool done = outcome == ActionOutcome::done;
    co_return CutReply{outcome, std::nullopt, done ? std::optional<Decimal>(qty) : std::nullopt, done};
}

QCoro::Task<CutReply> FakeExchangeClient::lookUpCut(CutOrder, bool)
{
    // Every look-up answers a default-built reply, whatever the cut and flag.
    co_return CutReply{};
}

} // namespace stelmar::test
