#include "data/bybit/bybit_exchange_client.h"

#include "data/bybit/bybit_json.h"
#include "data/bybit/bybit_load_gate.h"
#include "data/bybit/bybit_mappers.h"
#include "data/bybit/bybit_order_ids.h"
#include "data/bybit/bybit_signature.h"
#include "domain/models/leg_increase.h"

#include <QCoroSignal>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <set>
#include <type_traits>
#include <utility>

namespace stelmar {


namespace {

using Json = nlohmann::json;

constexpr const char* kPositionPath = "/v5/position/list";
constexpr const char* kOrderPath = "/v5/order/realtime";
constexpr const char* kWalletPath = "/v5/account/wallet-balance";
constexpr const char* kClosedPnlPath = "/v5/position/closed-pnl";
constexpr const char* kInstrumentPath = "/v5/market/instruments-info";
constexpr const char* kCancelPath = "/v5/order/cancel";
constexpr const char* kAmendPath = "/v5/order/amend";
constexpr const char* kCreatePath = "/v5/order/create";

constexpr const char* kAmendRejected = "amend отклонён: новый размер не меньше текущего";
const std::string kAmendReadFailed = "Не удалось прочитать ордер перед изменением: ";

void logLine(const std::string& line)
{
    qInfo().noquote() << QString::fromStdString(line);
}

const Json& resultOf(const Json& answer)
{
    static const Json empty = Json::object();
    const Json& result = BybitJson::field(answer, "result");
    return result.is_object() ? result : empty;
}

bool isLong(const std::string& side)
{
    std::string lower = side;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "buy" || lower == "long";
}

std::string codeText(const BybitException& error)
{
    return error.retCode() ? std::to_string(*error.retCode()) : std::string();
}

// Emits through `emitFn`; a listener's failure is logged and goes no further,
// so it can reach neither the stream's socket nor the event loop.
template<typename Emit>
void broadcast(const char* what, Emit emitFn)
{
    try {
        emitFn();
    } catch (const std::exception& error) {
        logLine(std::string(what) + " listener failed: " + error.what());
    } catch (...) {
        logLine(std::string(what) + " listener failed");
    }
}

} // namespace

void BybitExchangeClient::ChangeLedger::touch(const std::string& key)
{
    if (snapshotsInFlight > 0) {
        touched[key] = ++seq;
    }
}

bool BybitExchangeClient::ChangeLedger::newerThan(const std::string& key,
                                                  std::uint64_t startSeq) const
{
    const auto it = touched.find(key);
    return it != touched.end() && it->second > startSeq;
}

void BybitExchangeClient::ChangeLedger::snapshotEnded()
{
    if (--snapshotsInFlight <= 0) {
        snapshotsInFlight = 0;
        touched.clear();
    }
}

BybitExchangeClient::BybitExchangeClient(BybitExchangeOptions options, QObject* parent)
    : ExchangeClient(parent),
      rest_(std::move(options.rest)),
      localClock_(options.localClock ? std::move(options.localClock) : systemClock())
{
    if (!options.ws.exchangeClock) {
        // The stream's login expiry may not fall behind the exchange's clock.
        options.ws.exchangeClock = [self = QPointer<BybitExchangeClient>(this)]() -> std::int64_t {
            return self ? self->rest_.nowMs() : 0;
        };
    }
    // The stream client calls back only while it exists, and it dies with us.
    BybitWsCallbacks callbacks;
    callbacks.onPositionData = [this](const std::vector<Json>& rows) { applyPositionData(rows); };
    callbacks.onOrderData = [this](const std::vector<Json>& rows) { applyOrderData(rows); };
    callbacks.onState = [this](ConnectionState state) { onStreamState(state); };
    callbacks.onError = [this](const BybitException& error) { onStreamError(error); };
    callbacks.onSubscribed = [this] { onStreamSubscribed(); };
    ws_ = std::make_unique<BybitPrivateWsClient>(std::move(callbacks), std::move(options.ws));
}

BybitExchangeClient::~BybitExchangeClient()
{
    dispose();
}

// --- state and broadcasting ---

void BybitExchangeClient::setState(ConnectionState state)
{
    if (state == state_) {
        return;
    }
    state_ = state;
    if (disposed_) {
        return;
    }
    broadcast("state", [&] { emit connectionStateChanges(state); });
}

void BybitExchangeClient::setError(const BybitException& error)
{
    lastError_ = error.displayMessage();
    logLine("error: " + error.toString());
    if (sessionOpen_) {
        setState(ConnectionState::error);
    }
}

void BybitExchangeClient::markSuccess()
{
    lastError_.reset();
    if (!sessionOpen_) {
        // A late answer to a request sent before disconnect: still disconnected.
        return;
    }
    if (deferredStream_ && !wsActive_ && !disposed_) {
        // The key has just been proven: start the stream the key test withheld.
        ExchangeCredentials credentials = *deferredStream_;
        deferredStream_.reset();
        setState(ConnectionState::connected);
        startStreamDetached(std::move(credentials));
        return;
    }
    if (!wsActive_ || streamConnected()) {
        setState(ConnectionState::connected);
    }
}

void BybitExchangeClient::emitPositions()
{
    publishPositions(false, std::nullopt);
}

void BybitExchangeClient::emitReadPositions()
{
    publishPositions(true, std::nullopt);
}

void BybitExchangeClient::publishPositions(bool read, std::optional<std::string> readLeg)
{
    if (disposed_) {
        return;
    }
    const std::vector<Position> list = positions_.values();
    // A list published from inside a listener answers no read of its own:
    // each publish says what it answers, and puts back what it found.
    const bool wasRead = std::exchange(publishingRead_, read);
    std::optional<std::string> wasLeg = std::exchange(publishingLeg_, std::move(readLeg));
    broadcast("position", [&] { emit positionUpdates(list); });
    publishingRead_ = wasRead;
    publishingLeg_ = std::move(wasLeg);
}

void BybitExchangeClient::emitOrders()
{
    if (disposed_) {
        return;
    }
    const std::vector<OpenOrder> list = orders_.values();
    broadcast("order", [&] { emit orderUpdates(list); });
}

// --- connection ---

QCoro::Task<void> BybitExchangeClient::connect(ExchangeCredentials credentials)
{
    if (disposed_) {
        co_return;
    }
    QPointer<BybitExchangeClient> self(this);
    if (wsActive_) {
        // A second connect without a disconnect must not leave a second stream open.
        co_await stopStream();
        if (!self || disposed_) {
            co_return;
        }
        wsActive_ = false;
    }
    rest_.setCredentials(credentials);
    sessionOpen_ = true;
    ++session_;
    instruments_.clear();
    instrumentLoads_.clear();
    pnlCache_.reset();
    deferredStream_.reset();
    heldRows_.clear();
    settlementLookups_.clear();
    setState(ConnectionState::connecting);
    logLine("connect key=" + maskApiKey(credentials.apiKey)
            + " demo=" + (credentials.isDemo ? "true" : "false"));

    co_await rest_.syncTime();
    if (!self || disposed_) {
        co_return;
    }
    std::optional<BybitException> keyFailure;
    const bool keyAccepted = co_await testConnectionCapturing(keyFailure);
    if (!self || disposed_) {
        co_return;
    }
    if (!keyAccepted) {
        // A time-out, 5xx or rate limit says nothing about the key: the next
        // signed success will start the stream instead.
        if (keyFailure && keyFailure->kind() == BybitErrorKind::transient) {
            deferredStream_ = credentials;
        }
        co_return;
    }
    co_await refreshSnapshot();
    if (!self || disposed_) {
        co_return;
    }
    co_await startStream(std::move(credentials));
}

QCoro::Task<bool> BybitExchangeClient::testConnection()
{
    std::optional<BybitException> failure;
    co_return co_await testConnectionCapturing(failure);
}

QCoro::Task<bool> BybitExchangeClient::testConnectionCapturing(
    std::optional<BybitException>& failure)
{
    QPointer<BybitExchangeClient> self(this);
    try {
        BybitQuery query{{"accountType", "UNIFIED"}};
        co_await rest_.get(kWalletPath, std::move(query));
    } catch (const BybitException& error) {
        failure = error;
    }
    if (!self) {
        co_return false;
    }
    if (failure) {
        setError(*failure);
        co_return false;
    }
    markSuccess();
    co_return true;
}

QCoro::Task<void> BybitExchangeClient::disconnect()
{
    QPointer<BybitExchangeClient> self(this);
    deferredStream_.reset();
    sessionOpen_ = false;
    ++session_;
    if (wsActive_) {
        co_await stopStream();
        if (!self) {
            co_return;
        }
        wsActive_ = false;
    }
    rest_.setCredentials(std::nullopt);
    positions_.clear();
    orders_.clear();
    heldRows_.clear();
    settlementLookups_.clear();
    pnlCache_.reset();
    emitPositions();
    emitOrders();
    setState(ConnectionState::disconnected);
}

void BybitExchangeClient::dispose()
{
    if (disposed_) {
        return;
    }
    disposeStream();
    rest_.dispose();
    disposed_ = true;
    broadcast("streams-closed", [&] { emit streamsClosed(); });
}

// --- snapshots ---

QCoro::Task<std::vector<Json>> BybitExchangeClient::fetchAllPages(std::string path,
                                                                  BybitQuery params, int pageSize,
                                                                  std::shared_ptr<Timestamp> sentAt)
{
    QPointer<BybitExchangeClient> self(this);
    std::vector<Json> rows;
    std::string cursor;
    for (int page = 0;; ++page) {
        if (!self) {
            throw BybitException::network("клиент закрыт", path);
        }
        if (page >= kMaxPages) {
            throw BybitException("список не поместился в 10 страниц — снимок мог оказаться неполным",
                                 BybitErrorKind::business, path);
        }
        BybitQuery query = params;
        query.emplace_back("limit", std::to_string(pageSize));
        query.emplace_back("cursor", cursor);
        std::function<void()> onSend;
        if (page == 0 && sentAt) {
            onSend = [sentAt, clock = localClock_] { *sentAt = clock(); };
        }
        const Json answer = co_await rest_.get(path, std::move(query), true, std::move(onSend));
        const Json& result = resultOf(answer);
        const std::vector<Json> list = BybitJson::asList(BybitJson::field(result, "list"));
        rows.insert(rows.end(), list.begin(), list.end());
        cursor = BybitJson::str(result, "nextPageCursor");
        if (list.empty() || cursor.empty()) {
            co_return rows;
        }
    }
}

// One whole-list snapshot replacing a live list. A key changed since the
// request left (a push, an action) keeps its newer state instead of the
// snapshot's row, so a slow answer never brings back what was already cut.
template<typename T>
QCoro::Task<std::vector<T>> BybitExchangeClient::fetchSnapshot(
    std::string path, int pageSize, std::vector<T> (*toList)(const std::vector<Json>&),
    std::function<std::string(const T&)> keyOf, InsertionOrderedMap<T>& live, ChangeLedger& ledger,
    void (BybitExchangeClient::*emitList)())
{
    QPointer<BybitExchangeClient> self(this);
    const std::uint64_t session = session_;
    ++ledger.snapshotsInFlight;
    const std::uint64_t started = ++ledger.snapshotsStarted;
    const std::uint64_t startSeq = ledger.seq;
    const std::uint64_t heldStart = heldSeq_;
    const Timestamp askedAt = localClock_();
    const auto sentAt = std::make_shared<Timestamp>(askedAt);
    std::optional<BybitException> failure;
    std::vector<Json> rows;
    try {
        BybitQuery query{{"category", "linear"}, {"settleCoin", "USDT"}};
        rows = co_await fetchAllPages(path, std::move(query), pageSize, sentAt);
    } catch (const BybitException& error) {
        failure = error;
    }
    if (!self) {
        co_return std::vector<T>();
    }
    if constexpr (std::is_same_v<T, Position>) {
        positionsSentAt_ = failure ? std::nullopt : std::optional<Timestamp>(*sentAt);
    }
    if (session != session_) {
        // Sent before a disconnect or a new connect: it must not refill the lists.
        ledger.snapshotEnded();
        co_return failure ? std::vector<T>() : toList(rows);
    }
    if (failure) {
        ledger.snapshotEnded();
        setError(*failure);
        co_return live.values();
    }
    if (started < ledger.newestApplied) {
        // A snapshot asked for after this one has already been taken: what
        // we hold is newer than this whole answer. It is published all the
        // same, as every answer is: the caller tells the answer to its own
        // read from pushes that came while it travelled by the list
        // published last. It is no read's answer: what it leaves out the
        // later read left out, and that was told when it was published.
        ledger.snapshotEnded();
        markSuccess();
        if constexpr (std::is_same_v<T, Position>) {
            emitPositions();
        } else {
            (this->*emitList)();
        }
        co_return live.values();
    }
    ledger.newestApplied = started;
    const std::vector<T> items = toList(rows);
    // Asked for USDT only: every symbol in it settles in USDT, and it is
    // newer than every row pushed before it left.
    learnUsdtSymbols(items);
    dropHeldRowsUpTo(heldStart, std::is_same_v<T, Position>);
    // A leg's row older than the one we hold (by the exchange's sequence)
    // keeps ours, and so does a row that cannot be read: it says nothing of
    // the leg. The others set the sequence the stream is judged by.
    std::set<std::string> olderRows;
    if constexpr (std::is_same_v<T, Position>) {
        for (const Json& row : rows) {
            const std::string key =
                legKey(BybitJson::str(row, "symbol"), BybitJson::integer(row, "positionIdx"));
            if (ledger.newerThan(key, startSeq)) {
                continue;
            }
            if (const auto read = BybitMappers::readPosition(row);
                read.kind == BybitMappers::PositionRead::Kind::unreadable) {
                logUnreadableRow("list", key, read.problem);
                olderRows.insert(key);
            } else if (listRowOlderThanHeld(key, row, askedAt)) {
                olderRows.insert(key);
            } else {
                noteSequence(key, row);
            }
        }
    }
    InsertionOrderedMap<T> fresh;
    std::set<std::string> aside;
    for (const T& item : items) {
        const std::string key = keyOf(item);
        if (!ledger.newerThan(key, startSeq) && !olderRows.contains(key)) {
            fresh.put(key, item);
            continue;
        }
        aside.insert(key);
        if (const T* current = live.find(key)) {
            fresh.put(key, *current);
        }
    }
    for (const auto& [key, item] : live.entries()) {
        if ((ledger.newerThan(key, startSeq) || olderRows.contains(key)) && !fresh.find(key)) {
            aside.insert(key);
            fresh.put(key, item);
        }
    }
    live = std::move(fresh);
    ledger.snapshotEnded();
    markSuccess();
    if constexpr (std::is_same_v<T, Position>) {
        // Legs whose newer word the list keeps are not this answer's.
        readAside_ = std::move(aside);
        (this->*emitList)();
        readAside_.clear();
    } else {
        (this->*emitList)();
    }
    co_return live.values();
}

QCoro::Task<std::vector<Position>> BybitExchangeClient::fetchPositions()
{
    return fetchSnapshot<Position>(
        kPositionPath, kPositionPageSize, &BybitMappers::positions,
        [](const Position& p) { return legKey(p.symbol, p.positionIdx); }, positions_,
        positionChanges_, &BybitExchangeClient::emitReadPositions);
}

QCoro::Task<std::vector<OpenOrder>> BybitExchangeClient::fetchOpenOrders()
{
    return fetchSnapshot<OpenOrder>(
        kOrderPath, kOrderPageSize, &BybitMappers::activeOrders,
        [](const OpenOrder& o) { return o.orderId; }, orders_, orderChanges_,
        &BybitExchangeClient::emitOrders);
}

QCoro::Task<void> BybitExchangeClient::refreshSnapshot()
{
    QPointer<BybitExchangeClient> self(this);
    co_await fetchPositions();
    if (!self) {
        co_return;
    }
    co_await fetchOpenOrders();
}

void BybitExchangeClient::startRefreshSnapshot()
{
    // Runs on its own; nothing it raises may reach the event loop.
    [](QPointer<BybitExchangeClient> self) -> QCoro::Task<void> {
        try {
            if (self) {
                co_await self->refreshSnapshot();
            }
        } catch (const std::exception& error) {
            logLine(std::string("snapshot refresh failed: ") + error.what());
        } catch (...) {
            logLine("snapshot refresh failed");
        }
    }(QPointer<BybitExchangeClient>(this));
}

// --- pushed rows ---

bool BybitExchangeClient::olderThanHeld(const std::string& key, const Json& row) const
{
    const std::int64_t seq = BybitJson::integer(row, "seq", 0);
    if (seq <= 0) {
        return false;
    }
    const auto it = positionSeqs_.find(key);
    return it != positionSeqs_.end() && seq < it->second.seq;
}

bool BybitExchangeClient::listRowOlderThanHeld(const std::string& key, const Json& row,
                                               Timestamp askedAt)
{
    if (!olderThanHeld(key, row)) {
        return false;
    }
    const auto it = positionSeqs_.find(key);
    // Judged by when the read was asked, not by when it came back: a row
    // taken after the read left (however long ago by now) is newer than all
    // of it, and one taken just before may still be ahead of the exchange's
    // answer.
    if (askedAt - it->second.since <= kSequenceRestartAfter) {
        return true;
    }
    // A read asked for well after the row we hold, yet showing a lower
    // number: the exchange started the sequence again. The read is taken and
    // its number is the one held from now on; otherwise the leg would stay
    // frozen.
    logLine("list row of " + key + " taken: its sequence " + std::to_string(BybitJson::integer(row, "seq"))
            + " starts again below " + std::to_string(it->second.seq));
    positionSeqs_.erase(it);
    return false;
}

void BybitExchangeClient::logUnreadableRow(const char* source, const std::string& key,
                                           const std::string& problem)
{
    logLine(std::string(source) + " row of " + key + " unreadable (" + problem
            + "): the leg stays as it was");
}

void BybitExchangeClient::noteSequence(const std::string& key, const Json& row)
{
    const std::int64_t seq = BybitJson::integer(row, "seq", 0);
    if (seq <= 0) {
        return;
    }
    const auto it = positionSeqs_.find(key);
    if (it == positionSeqs_.end()) {
        positionSeqs_.emplace(key, HeldSequence{seq, localClock_()});
    } else if (seq > it->second.seq) {
        it->second = HeldSequence{seq, localClock_()};
    }
}

bool BybitExchangeClient::mergePositionRow(const Json& row)
{
    const std::string key =
        legKey(BybitJson::str(row, "symbol"), BybitJson::integer(row, "positionIdx"));
    BybitMappers::PositionRead read = BybitMappers::readPosition(row);
    if (read.kind == BybitMappers::PositionRead::Kind::unreadable) {
        // Not a close: the leg stays as it was until a row that can be read.
        logUnreadableRow("stream", key, read.problem);
        return false;
    }
    if (olderThanHeld(key, row)) {
        logLine("stream row of " + key + " skipped: older than the leg already known");
        return false;
    }
    noteSequence(key, row);
    positionChanges_.touch(key);
    if (read.position) {
        positions_.put(key, std::move(*read.position));
        return true;
    }
    return positions_.remove(key);
}

bool BybitExchangeClient::mergeOrderRow(const Json& row)
{
    const std::string id = BybitJson::str(row, "orderId");
    if (!BybitMappers::isActiveStatus(BybitJson::str(row, "orderStatus"))) {
        orderChanges_.touch(id);
        return orders_.remove(id);
    }
    std::optional<OpenOrder> order = BybitMappers::order(row);
    if (!order) {
        return false;
    }
    orderChanges_.touch(id);
    orders_.put(id, std::move(*order));
    return true;
}

void BybitExchangeClient::applyPositionData(const std::vector<Json>& rows)
{
    bool changed = false;
    for (const Json& row : rows) {
        if (!BybitMappers::isLinearRow(row)) {
            continue;
        }
        const std::string symbol = BybitJson::str(row, "symbol");
        if (symbol.empty()) {
            continue;
        }
        const Settlement settlement = settlementOf(symbol);
        if (settlement == Settlement::other) {
            continue;
        }
        if (settlement == Settlement::unknown) {
            holdRow(symbol, true, row);
            continue;
        }
        changed = mergePositionRow(row) || changed;
    }
    if (changed) {
        emitPositions();
    }
}

void BybitExchangeClient::applyOrderData(const std::vector<Json>& rows)
{
    bool changed = false;
    for (const Json& row : rows) {
        if (!BybitMappers::isLinearRow(row)) {
            continue;
        }
        if (BybitJson::str(row, "orderId").empty()) {
            continue;
        }
        // A row without a symbol cannot be an order of ours; merging decides.
        const std::string symbol = BybitJson::str(row, "symbol");
        const Settlement settlement =
            symbol.empty() ? Settlement::usdt : settlementOf(symbol);
        if (settlement == Settlement::other) {
            continue;
        }
        if (settlement == Settlement::unknown) {
            holdRow(symbol, false, row);
            continue;
        }
        changed = mergeOrderRow(row) || changed;
    }
    if (changed) {
        emitOrders();
    }
}

// --- settle coins of pushed rows ---

BybitExchangeClient::Settlement BybitExchangeClient::settlementOf(const std::string& symbol) const
{
    if (heldRows_.contains(symbol)) {
        return Settlement::unknown;  // behind the rows already waiting, in order
    }
    const auto it = settleCoins_.find(symbol);
    if (it == settleCoins_.end()) {
        return Settlement::unknown;
    }
    return it->second == "USDT" ? Settlement::usdt : Settlement::other;
}

template<typename T>
void BybitExchangeClient::learnUsdtSymbols(const std::vector<T>& items)
{
    for (const T& item : items) {
        settleCoins_[item.symbol] = "USDT";
    }
}

void BybitExchangeClient::holdRow(const std::string& symbol, bool isPosition, const Json& row)
{
    // A snapshot under way keeps what it is told about this key less than
    // the row waiting here, which is newer.
    if (isPosition) {
        positionChanges_.touch(legKey(symbol, BybitJson::integer(row, "positionIdx")));
    } else {
        orderChanges_.touch(BybitJson::str(row, "orderId"));
    }
    heldRows_[symbol].push_back(HeldRow{++heldSeq_, isPosition, row});
    resolveSettlement(symbol);
}

void BybitExchangeClient::dropHeldRowsUpTo(std::uint64_t seq, bool positions)
{
    for (auto it = heldRows_.begin(); it != heldRows_.end();) {
        std::erase_if(it->second, [&](const HeldRow& held) {
            return held.isPosition == positions && held.seq <= seq;
        });
        it = it->second.empty() ? heldRows_.erase(it) : std::next(it);
    }
}

void BybitExchangeClient::resolveSettlement(std::string symbol)
{
    if (disposed_) {
        return;
    }
    if (const auto it = settlementLookups_.find(symbol);
        it != settlementLookups_.end() && it->second == session_) {
        return;
    }
    settlementLookups_[symbol] = session_;
    // Runs on its own; nothing it raises may reach the event loop.
    [](QPointer<BybitExchangeClient> self, std::string symbol) -> QCoro::Task<void> {
        try {
            if (self) {
                co_await self->runSettlementLookup(std::move(symbol));
            }
        } catch (const std::exception& error) {
            logLine(std::string("settle coin lookup failed: ") + error.what());
        } catch (...) {
            logLine("settle coin lookup failed");
        }
    }(QPointer<BybitExchangeClient>(this), std::move(symbol));
}

QCoro::Task<void> BybitExchangeClient::runSettlementLookup(std::string symbol)
{
    QPointer<BybitExchangeClient> self(this);
    const std::uint64_t session = session_;
    std::optional<Instrument> rules;
    bool lookupFailed = false;
    try {
        rules = co_await instrumentInfo(symbol);
    } catch (...) {
        lookupFailed = true;
    }
    if (!self || session != session_) {
        co_return;  // connect and disconnect drop the waiting rows
    }
    settlementLookups_.erase(symbol);
    const auto heldIt = heldRows_.find(symbol);
    if (heldIt == heldRows_.end()) {
        co_return;
    }
    const std::vector<HeldRow> held = std::move(heldIt->second);
    heldRows_.erase(heldIt);

    bool usdt = false;
    if (const auto coin = settleCoins_.find(symbol); coin != settleCoins_.end()) {
        usdt = coin->second == "USDT";
    } else {
        const auto cached = instruments_.find(symbol);
        const bool unreachable =
            lookupFailed || (cached != instruments_.end() && cached->second.failed);
        // Rules that do not name the coin, or no rules for now: the name
        // tells. A symbol the exchange does not list has no rows of ours.
        usdt = (rules || unreachable) && BybitMappers::looksUsdtSettled(symbol);
    }
    if (!usdt) {
        logLine("stream rows of " + symbol + " skipped: not settled in USDT");
        co_return;
    }
    bool positionsChanged = false;
    bool ordersChanged = false;
    for (const HeldRow& row : held) {
        if (row.isPosition) {
            positionsChanged = mergePositionRow(row.row) || positionsChanged;
        } else {
            ordersChanged = mergeOrderRow(row.row) || ordersChanged;
        }
    }
    if (positionsChanged) {
        emitPositions();
    }
    if (ordersChanged) {
        emitOrders();
    }
}

// --- private stream ---

QCoro::Task<void> BybitExchangeClient::startStream(ExchangeCredentials credentials)
{
    wsActive_ = true;
    co_await ws_->connect(std::move(credentials));
}

void BybitExchangeClient::startStreamDetached(ExchangeCredentials credentials)
{
    [](QPointer<BybitExchangeClient> self, ExchangeCredentials credentials) -> QCoro::Task<void> {
        try {
            if (self && !self->disposed_) {
                co_await self->startStream(std::move(credentials));
            }
        } catch (const std::exception& error) {
            logLine(std::string("stream start failed: ") + error.what());
        } catch (...) {
            logLine("stream start failed");
        }
    }(QPointer<BybitExchangeClient>(this), std::move(credentials));
}

QCoro::Task<void> BybitExchangeClient::stopStream()
{
    co_await ws_->disconnect();
}

void BybitExchangeClient::disposeStream()
{
    ws_->dispose();
}

bool BybitExchangeClient::streamConnected() const
{
    return ws_->state() == ConnectionState::connected;
}

void BybitExchangeClient::onStreamState(ConnectionState state)
{
    setState(state);
}

void BybitExchangeClient::onStreamError(const BybitException& error)
{
    lastError_ = error.displayMessage();
    logLine("ws error: " + error.displayMessage());
}

void BybitExchangeClient::onStreamSubscribed()
{
    startRefreshSnapshot();
}

// --- figures ---

QCoro::Task<Decimal> BybitExchangeClient::fetchEquity()
{
    QPointer<BybitExchangeClient> self(this);
    std::optional<BybitException> failure;
    Json answer;
    try {
        BybitQuery query{{"accountType", "UNIFIED"}, {"coin", "USDT"}};
        answer = co_await rest_.get(kWalletPath, std::move(query));
    } catch (const BybitException& error) {
        failure = error;
    }
    if (!self) {
        co_return Decimal();
    }
    if (failure) {
        setError(*failure);
        co_return Decimal();
    }
    const std::vector<Json> accounts = BybitJson::asList(BybitJson::field(resultOf(answer), "list"));
    markSuccess();
    co_return BybitMappers::equityUsdt(accounts);
}

QCoro::Task<Decimal> BybitExchangeClient::fetchTodayRealizedPnl()
{
    QPointer<BybitExchangeClient> self(this);
    co_await rest_.ensureTimeSynced();
    if (!self) {
        co_return Decimal();
    }
    const std::int64_t now = rest_.nowMs();
    const std::int64_t dayStart = BybitMappers::utcDayStartMs(now);
    if (pnlCache_ && pnlCache_->dayStartMs == dayStart && now - pnlCache_->fetchedAtMs < kPnlCacheMs) {
        co_return Decimal(pnlCache_->value);
    }
    std::shared_ptr<PnlLoad> load = pnlLoad_;
    // A load of the day before, still under way after midnight, is not today's figure.
    if (!load || load->dayStartMs != dayStart) {
        load = std::make_shared<PnlLoad>();
        load->gate = std::make_shared<BybitLoadGate>();
        load->dayStartMs = dayStart;
        pnlLoad_ = load;
        runPnlLoad(dayStart, now, load);
    }
    if (!load->gate->isOpen()) {
        co_await qCoro(load->gate.get(), &BybitLoadGate::opened);
    }
    if (load->error) {
        std::rethrow_exception(load->error);
    }
    co_return Decimal(load->result.value_or(Decimal()));
}

QCoro::Task<void> BybitExchangeClient::runPnlLoad(std::int64_t dayStart, std::int64_t now,
                                                  std::shared_ptr<PnlLoad> load)
{
    QPointer<BybitExchangeClient> self(this);
    try {
        load->result = co_await loadTodayPnl(dayStart, now);
    } catch (...) {
        load->error = std::current_exception();
    }
    if (self && pnlLoad_ == load) {
        pnlLoad_.reset();
    }
    load->gate->open();
}

QCoro::Task<Decimal> BybitExchangeClient::loadTodayPnl(std::int64_t dayStart, std::int64_t now)
{
    QPointer<BybitExchangeClient> self(this);
    Decimal total;
    std::optional<BybitException> failure;
    try {
        std::string cursor;
        for (int page = 0; page < kMaxPages; ++page) {
            if (!self) {
                co_return Decimal();
            }
            BybitQuery query{{"category", "linear"},
                             {"startTime", std::to_string(dayStart)},
                             {"endTime", std::to_string(now)},
                             {"limit", "100"},
                             {"cursor", cursor}};
            const Json answer = co_await rest_.get(kClosedPnlPath, std::move(query));
            const Json& result = resultOf(answer);
            const std::vector<Json> list = BybitJson::asList(BybitJson::field(result, "list"));
            if (list.empty()) {
                break;
            }
            total += BybitMappers::sumClosedPnl(list, dayStart, now);
            if (BybitMappers::hasRecordsBefore(list, dayStart)) {
                break;
            }
            cursor = BybitJson::str(result, "nextPageCursor");
            if (cursor.empty()) {
                break;
            }
        }
    } catch (const BybitException& error) {
        failure = error;
    }
    if (!self) {
        co_return Decimal();
    }
    if (failure) {
        setError(*failure);
        if (pnlCache_ && pnlCache_->dayStartMs == dayStart) {
            co_return Decimal(pnlCache_->value);
        }
        co_return Decimal();
    }
    pnlCache_ = CachedPnl{total, rest_.nowMs(), dayStart};
    markSuccess();
    co_return total;
}

QCoro::Task<std::optional<Instrument>> BybitExchangeClient::instrumentInfo(std::string symbol)
{
    if (const auto it = instruments_.find(symbol);
        it != instruments_.end() && !it->second.isExpired(localClock_())) {
        co_return std::optional<Instrument>(it->second.instrument);
    }
    std::shared_ptr<InstrumentLoad> load;
    if (const auto it = instrumentLoads_.find(symbol); it != instrumentLoads_.end()) {
        load = it->second;
    } else {
        load = std::make_shared<InstrumentLoad>();
        load->gate = std::make_shared<BybitLoadGate>();
        instrumentLoads_[symbol] = load;
        runInstrumentLoad(symbol, load);
    }
    if (!load->gate->isOpen()) {
        co_await qCoro(load->gate.get(), &BybitLoadGate::opened);
    }
    if (load->error) {
        std::rethrow_exception(load->error);
    }
    co_return std::optional<Instrument>(load->result.value_or(std::nullopt));
}

QCoro::Task<void> BybitExchangeClient::runInstrumentLoad(std::string symbol,
                                                         std::shared_ptr<InstrumentLoad> load)
{
    QPointer<BybitExchangeClient> self(this);
    std::optional<Instrument> instrument;
    std::string settleCoin;
    std::optional<BybitException> failure;
    try {
        BybitQuery query{{"category", "linear"}, {"symbol", symbol}};
        const Json answer = co_await rest_.get(kInstrumentPath, std::move(query), false);
        const std::vector<Json> rows = BybitJson::asList(BybitJson::field(resultOf(answer), "list"));
        if (!rows.empty()) {
            instrument = BybitMappers::instrument(rows.front());
            settleCoin = BybitMappers::settleCoin(rows.front());
        }
    } catch (const BybitException& error) {
        failure = error;
    } catch (...) {
        load->error = std::current_exception();
    }
    if (self) {
        if (!load->error) {
            if (failure) {
                logLine("instrumentInfo(" + symbol + ") failed: " + failure->displayMessage());
            }
            // Only the exchange's word that the symbol does not exist holds
            // for a minute; a failed load is asked again soon.
            const auto lifetime = instrument
                ? std::chrono::duration_cast<Duration>(kInstrumentFoundLifetime)
                : failure ? std::chrono::duration_cast<Duration>(kInstrumentRetryAfter)
                          : std::chrono::duration_cast<Duration>(kInstrumentMissingLifetime);
            instruments_[symbol] =
                CachedInstrument{instrument, localClock_() + lifetime, failure.has_value()};
            if (instrument && !settleCoin.empty()) {
                settleCoins_[symbol] = settleCoin;
            }
        }
        if (const auto it = instrumentLoads_.find(symbol);
            it != instrumentLoads_.end() && it->second == load) {
            instrumentLoads_.erase(it);
        }
    }
    load->result = instrument;
    load->gate->open();
}

// --- actions ---

QCoro::Task<std::optional<Json>> BybitExchangeClient::findOrderRecord(std::string symbol,
                                                                      std::string orderId)
{
    BybitQuery query{{"category", "linear"}, {"symbol", symbol}, {"orderId", orderId}};
    const Json answer = co_await rest_.get(kOrderPath, std::move(query));
    const std::vector<Json> rows = BybitJson::asList(BybitJson::field(resultOf(answer), "list"));
    if (rows.empty()) {
        co_return std::optional<Json>();
    }
    co_return std::optional<Json>(rows.front());
}

void BybitExchangeClient::forgetOrder(const std::string& orderId,
                                      const std::optional<std::string>& line)
{
    if (line) {
        logLine(*line);
    }
    orderChanges_.touch(orderId);
    if (orders_.remove(orderId)) {
        emitOrders();
    }
}

QCoro::Task<ActionOutcome> BybitExchangeClient::orderAction(OrderAction action)
{
    QPointer<BybitExchangeClient> self(this);
    std::optional<BybitException> failure;
    try {
        co_await rest_.post(action.path, std::move(action.body));
    } catch (const BybitException& error) {
        failure = error;
    }
    if (!self) {
        co_return ActionOutcome::unknown;
    }
    if (!failure) {
        if (action.forgetOnSuccess) {
            forgetOrder(action.orderId, std::nullopt);
        }
        markSuccess();
        co_return ActionOutcome::done;
    }
    if (failure->isOrderGone() && action.confirmWhenGone) {
        // "Order not exists or too late": cancelled, or filled first. Only
        // the order read back tells which.
        logLine(action.goneText + codeText(*failure) + ")");
        const OrderReadBack readBack = co_await readOrderBack(action);
        if (!self) {
            co_return ActionOutcome::unknown;
        }
        if (readBack.failed) {
            setError(*failure);
            co_return ActionOutcome::unknown;
        }
        co_return action.confirm(readBack.record);
    }
    if (failure->isOrderGone()) {
        forgetOrder(action.orderId, action.goneText + codeText(*failure) + ")");
        co_return action.whenGone;
    }
    if (failure->isLostAnswer()) {
        // Read the order back and decide from what the exchange holds now.
        const OrderReadBack readBack = co_await readOrderBack(action);
        if (!self) {
            co_return ActionOutcome::unknown;
        }
        const ActionOutcome outcome = readBack.failed ? ActionOutcome::unknown : action.confirm(readBack.record);
        if (outcome == ActionOutcome::done) {
            markSuccess();
        } else {
            setError(*failure);
        }
        co_return outcome;
    }
    setError(*failure);
    co_return ActionOutcome::failed;
}

QCoro::Task<BybitExchangeClient::OrderReadBack> BybitExchangeClient::readOrderBack(const OrderAction& action)
{
    OrderReadBack readBack;
    try {
        readBack.record = co_await findOrderRecord(action.symbol, action.orderId);
    } catch (const BybitException& lookup) {
        logLine("проверка " + action.checkName + " " + action.orderId + " не удалась: " + lookup.displayMessage());
        readBack.failed = true;
    }
    co_return readBack;
}

QCoro::Task<ActionOutcome> BybitExchangeClient::cancelOrder(std::string orderId,
                                                            std::string symbol)
{
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = symbol;
    body["orderId"] = orderId;
    return orderAction({kCancelPath, std::move(body), symbol, orderId, true, ActionOutcome::done,
                        true, "cancel: ордер уже снят (", "отмены",
                        [this, orderId](const std::optional<Json>& record) {
                            return confirmCancelled(orderId, record);
                        }});
}

ActionOutcome BybitExchangeClient::confirmCancelled(const std::string& orderId,
                                                  const std::optional<Json>& record)
{
    if (!record) {
        forgetOrder(orderId, std::string("cancel: ордера уже нет"));
        return ActionOutcome::done;
    }
    const std::string status = BybitJson::str(*record, "orderStatus");
    if (BybitMappers::isActiveStatus(status)) {
        return ActionOutcome::failed;
    }
    forgetOrder(orderId, "cancel: ордер в статусе " + status);
    if (status == "Filled" || status == "PartiallyFilledCanceled") {
        return ActionOutcome::failed;
    }
    return ActionOutcome::done;
}

QCoro::Task<ActionOutcome> BybitExchangeClient::amendOrderQty(Decimal newQty, std::string orderId,
                                                              std::string symbol)
{
    if (!newQty.isPositive()) {
        co_return ActionOutcome::failed;
    }
    if (const OpenOrder* known = orders_.find(orderId); known && newQty >= known->qty) {
        lastError_ = kAmendRejected;
        logLine("amend " + orderId + " rejected locally: " + newQty.toString()
                + " >= " + known->qty.toString());
        co_return ActionOutcome::failed;
    }
    // The list the new quantity was computed from may be stale: the trader
    // may have amended the order down, or it may have partly filled. The
    // order is read as the exchange holds it now, and an amendment that would
    // raise it (or leave it as it is) never goes out.
    QPointer<BybitExchangeClient> self(this);
    std::optional<Json> current;
    std::optional<BybitException> lookupFailure;
    try {
        current = co_await findOrderRecord(symbol, orderId);
    } catch (const BybitException& error) {
        lookupFailure = error;
    }
    if (!self) {
        co_return ActionOutcome::unknown;
    }
    if (lookupFailure) {
        // Not sent blind, so nothing was amended: a failure that names the
        // read, not an outcome in doubt.
        logLine("проверка amend " + orderId + " перед отправкой не удалась: "
                + lookupFailure->displayMessage());
        setError(*lookupFailure);
        lastError_ = kAmendReadFailed + lookupFailure->displayMessage();
        co_return ActionOutcome::failed;
    }
    if (!current || !BybitMappers::isActiveStatus(BybitJson::str(*current, "orderStatus"))) {
        // Left already: answered as the exchange's "order not exists" is.
        forgetOrder(orderId, "amend: ордера уже нет ("
                                 + (current ? BybitJson::str(*current, "orderStatus") : std::string("не найден"))
                                 + ")");
        co_return ActionOutcome::failed;
    }
    if (const Decimal atExchange = BybitJson::dec(*current, "qty"); newQty >= atExchange) {
        // Nothing was amended, so this is no success; the list takes the
        // exchange's quantity so the next pass judges the order as it is.
        lastError_ = kAmendRejected;
        logLine("amend " + orderId + " rejected: " + newQty.toString() + " >= "
                + atExchange.toString() + " at the exchange");
        applyOrderData({*current});
        co_return ActionOutcome::failed;
    }
    nlohmann::ordered_json body;
    body["category"] = "linear";
    body["symbol"] = symbol;
    body["orderId"] = orderId;
    body["qty"] = newQty.toString();
    // The live list is left alone on success: the stream or the next
    // snapshot brings the new quantity.
    OrderAction action{kAmendPath, std::move(body), symbol, orderId, false, ActionOutcome::failed,
                       false, "amend: ордера уже нет (", "amend",
                       [this, orderId, newQty](const std::optional<Json>& record) {
                           return confirmAmended(orderId, newQty, record);
                       }};
    co_return co_await orderAction(std::move(action));
}

ActionOutcome BybitExchangeClient::confirmAmended(const std::string& orderId, const Decimal& newQty,
                                                const std::optional<Json>& record)
{
    if (!record) {
        forgetOrder(orderId, std::string("amend: ордер исчез до подтверждения"));
        return ActionOutcome::failed;
    }
    const std::string status = BybitJson::str(*record, "orderStatus");
    if (!BybitMappers::isActiveStatus(status)) {
        forgetOrder(orderId, "amend: ордер уже в статусе " + status);
        return ActionOutcome::failed;
    }
    return BybitJson::dec(*record, "qty") == newQty ? ActionOutcome::done
                                                       : ActionOutcome::failed;
}

std::string BybitExchangeClient::newCutLinkId(const std::string& symbol, std::int64_t positionIdx)
{
    return BybitOrderIds::cutLinkId(symbol, positionIdx);
}

// For a caller that does not keep its cuts itself: the leg's cut keeps its
// link id, whatever the quantity asked, until its outcome is settled.
QCoro::Task<ActionOutcome> BybitExchangeClient::reducePosition(std::int64_t positionIdx,
                                                               Decimal qty, std::string side,
                                                               std::string symbol)
{
    QPointer<BybitExchangeClient> self(this);
    const std::string key = legKey(symbol, positionIdx);
    const auto unsettled = unsettledCuts_.find(key);
    const std::string linkId =
        unsettled != unsettledCuts_.end() ? unsettled->second : newCutLinkId(symbol, positionIdx);
    const bool sentBefore = unsettled != unsettledCuts_.end();
    unsettledCuts_[key] = linkId;
    CutOrder order{symbol, positionIdx, std::move(side), std::move(qty), linkId, sentBefore};
    const CutReply reply = co_await placeCut(std::move(order));
    if (self && reply.outcome != ActionOutcome::unknown) {
        if (const auto it = unsettledCuts_.find(key); it != unsettledCuts_.end() && it->second == linkId) {
            unsettledCuts_.erase(it);
        }
    }
    co_return reply.outcome;
}

QCoro::Task<CutReply> BybitExchangeClient::placeCut(CutOrder cut)
{
    if (!cut.qty.isPositive()) {
        logLine("reducePosition(" + cut.symbol + "): qty <= 0, пропуск");
        co_return CutReply{ActionOutcome::failed, std::nullopt};
    }
    const std::string key = legKey(cut.symbol, cut.positionIdx);
    if (const Position* known = positions_.find(key); known && cut.qty > known->size) {
        cut.qty = known->size;  // never more than the client believes is open
    }
    const std::string orderSide = isLong(cut.side) ? "Sell" : "Buy";

    QPointer<BybitExchangeClient> self(this);
    co_await rest_.ensureTimeSynced();
    if (!self) {
        co_return CutReply{ActionOutcome::unknown, std::nullopt};
    }
    std::optional<Decimal> listedAtSend;
    if (const Position* listed = positions_.find(key)) {
        listedAtSend = listed->size;
    }
    const std::optional<BybitException> failure =
        co_await sendReduce(cut.symbol, orderSide, cut.qty, cut.positionIdx, cut.linkId);
    if (!self) {
        co_return CutReply{ActionOutcome::unknown, std::nullopt};
    }
    // The last copy left by now: the exchange takes none after its
    // timestamp plus the receive window.
    const Timestamp lastCopyBy = localClock_() + kReceiveWindow + kClockSlack;
    if (!failure) {
        applyOwnCut(key, listedAtSend, cut.qty);
        markSuccess();
        logLine("reduced " + cut.symbol + " " + cut.side + " by " + cut.qty.toString());
        co_return CutReply{ActionOutcome::done, lastCopyBy, cut.qty, true};
    }
    // No failure answer settles a cut on its own: Qt resends a request by
    // itself after a kept-alive connection dropped, and the transport
    // repeats one whose answer was lost, so the refusal we see (a rate
    // limit, a duplicate of the link id) may answer a copy of an order that
    // was carried out. The order under the link id tells; the leg cannot,
    // as the trader may have changed it meanwhile.
    const ReduceOrderRead read = co_await readReduceOrder(cut.symbol, cut.linkId);
    const ReduceOrderState found = read.state;
    if (!self) {
        co_return CutReply{ActionOutcome::unknown, lastCopyBy};
    }
    if (found == ReduceOrderState::executed) {
        // Possibly an earlier copy under this id, of another quantity: the
        // order says what was cut. An earlier copy may have been carried
        // out before this one left, and the list may show it already: only
        // the read-back tells the leg then.
        if (!cut.sentBefore && applyOwnCut(key, listedAtSend, read.executedQty)) {
            emitPositions();
        }
        startLegReadBack(cut.symbol, cut.positionIdx);
        markSuccess();
        logLine("reduce " + cut.symbol + ": ответ потерян, но позиция уже срезана на "
                + read.executedQty.toString());
        co_return CutReply{ActionOutcome::done, lastCopyBy, read.executedQty};
    }
    setError(*failure);
    if (found == ReduceOrderState::notExecuted) {
        startLegReadBack(cut.symbol, cut.positionIdx);
        co_return CutReply{ActionOutcome::failed, lastCopyBy};
    }
    if (found == ReduceOrderState::absent && !failure->isLostAnswer() && !failure->isDuplicateOrder()) {
        // The exchange answered every copy it got, and holds no order under
        // the id: it refused the cut. The leg is read back to correct the
        // live list, but not waited for: a read may be slow or never answer.
        startLegReadBack(cut.symbol, cut.positionIdx);
        co_return CutReply{ActionOutcome::failed, lastCopyBy};
    }
    // A copy may still arrive, or the order could not be read: settled
    // later, by the order under its link id.
    co_return CutReply{ActionOutcome::unknown, lastCopyBy};
}

QCoro::Task<CutReply> BybitExchangeClient::lookUpCut(CutOrder cut, bool noCopyCanArrive)
{
    QPointer<BybitExchangeClient> self(this);
    const ReduceOrderRead read = co_await readReduceOrder(cut.symbol, cut.linkId);
    if (!self) {
        co_return CutReply{};
    }
    switch (read.state) {
    case ReduceOrderState::executed:
        startLegReadBack(cut.symbol, cut.positionIdx);
        co_return CutReply{ActionOutcome::done, std::nullopt, read.executedQty};
    case ReduceOrderState::notExecuted:
        co_return CutReply{ActionOutcome::failed, std::nullopt, std::nullopt};
    case ReduceOrderState::absent:
        co_return CutReply{noCopyCanArrive ? ActionOutcome::failed : ActionOutcome::unknown, std::nullopt,
                           std::nullopt};
    case ReduceOrderState::unreadable:
        break;
    }
    co_return CutReply{};
}

// A market reduction the exchange accepted has cut the leg, but the stream
// may bring that news late or, when it is silent, not at all. Until it does,
// the live list shows the cut, so a later broadcast (a push of another leg, a
// read that fails and answers the last known list) never offers the size
// before the cut as the leg's current one. A leg changed since the order left
// already carries the exchange's word and is left alone.
bool BybitExchangeClient::applyOwnCut(const std::string& key,
                                      const std::optional<Decimal>& listedAtSend,
                                      const Decimal& qty)
{
    positionChanges_.touch(key);
    const Position* listed = positions_.find(key);
    if (!listed || !listedAtSend || listed->size != *listedAtSend) {
        return false;
    }
    Position cut = *listed;
    cut.size = listed->size - qty;
    if (!cut.size.isPositive()) {
        positions_.remove(key);
        return true;
    }
    if (listed->size.isPositive()) {
        cut.notional = (listed->notional * cut.size).divide(listed->size, 8);
        cut.unrealisedPnl = (listed->unrealisedPnl * cut.size).divide(listed->size, 8);
    }
    positions_.put(key, std::move(cut));
    return true;
}

QCoro::Task<BybitExchangeClient::ReduceOrderRead> BybitExchangeClient::readReduceOrder(
    std::string symbol, std::string linkId)
{
    QPointer<BybitExchangeClient> self(this);
    std::optional<Json> record;
    try {
        BybitQuery query{{"category", "linear"}, {"symbol", symbol}, {"orderLinkId", linkId}};
        const Json answer = co_await rest_.get(kOrderPath, std::move(query));
        for (const Json& row : BybitJson::asList(BybitJson::field(resultOf(answer), "list"))) {
            if (BybitJson::str(row, "orderLinkId") == linkId) {
                record = row;
                break;
            }
        }
    } catch (const BybitException& lookup) {
        logLine("проверка сокращения " + symbol + " не удалась: " + lookup.displayMessage());
        co_return ReduceOrderRead{ReduceOrderState::unreadable, Decimal()};
    }
    if (!self) {
        co_return ReduceOrderRead{ReduceOrderState::unreadable, Decimal()};
    }
    if (!record) {
        logLine("проверка сокращения " + symbol + ": ордера " + linkId + " на бирже нет");
        co_return ReduceOrderRead{ReduceOrderState::absent, Decimal()};
    }
    // Executed is what its executed quantity says: a market cut the
    // exchange ended early after a part of it cut that part.
    const std::string status = BybitJson::str(*record, "orderStatus");
    const Decimal executed = BybitJson::dec(*record, "cumExecQty");
    if (status == "Filled" || (executed.isPositive() && !BybitMappers::isActiveStatus(status))) {
        // A filled order without its executed quantity cut all it asked.
        const Decimal asked = BybitJson::dec(*record, "qty");
        co_return ReduceOrderRead{ReduceOrderState::executed, executed.isPositive() ? executed : asked};
    }
    if (BybitMappers::isActiveStatus(status)) {
        logLine("проверка сокращения " + symbol + ": ордер " + linkId + " ещё в статусе "
                + status);
        co_return ReduceOrderRead{ReduceOrderState::unreadable, Decimal()};
    }
    logLine("проверка сокращения " + symbol + ": ордер " + linkId + " в статусе " + status);
    co_return ReduceOrderRead{ReduceOrderState::notExecuted, Decimal()};
}

QCoro::Task<std::optional<BybitException>> BybitExchangeClient::sendReduce(
    std::string symbol, std::string orderSide, Decimal qty, std::int64_t positionIdx,
    std::string linkId)
{
    try {
        nlohmann::ordered_json body;
        body["category"] = "linear";
        body["symbol"] = symbol;
        body["side"] = orderSide;
        body["orderType"] = "Market";
        body["qty"] = qty.toString();
        body["reduceOnly"] = true;
        body["positionIdx"] = positionIdx;
        body["orderLinkId"] = linkId;
        // A cut goes out ahead of the account's amendments and cancels.
        co_await rest_.post(kCreatePath, std::move(body), BybitUrgency::cut);
    } catch (const BybitException& error) {
        co_return std::optional<BybitException>(error);
    }
    co_return std::optional<BybitException>();
}

QCoro::Task<std::optional<Decimal>> BybitExchangeClient::readLegSize(std::string symbol,
                                                                    std::int64_t positionIdx)
{
    QPointer<BybitExchangeClient> self(this);
    // What the stream tells of the leg meanwhile is newer than this read.
    ++positionChanges_.snapshotsInFlight;
    const std::uint64_t startSeq = positionChanges_.seq;
    const Timestamp askedAt = localClock_();
    std::vector<Json> rows;
    try {
        BybitQuery query{{"category", "linear"}, {"symbol", symbol}};
        rows = co_await fetchAllPages(kPositionPath, std::move(query), kPositionPageSize);
    } catch (const BybitException& lookup) {
        if (self) {
            positionChanges_.snapshotEnded();
        }
        logLine("проверка сокращения " + symbol + " не удалась: " + lookup.displayMessage());
        co_return std::optional<Decimal>();
    }
    if (!self) {
        co_return std::optional<Decimal>();
    }
    std::optional<Position> match;
    const Json* matchRow = nullptr;
    const std::string key = legKey(symbol, positionIdx);
    for (const Json& row : rows) {
        if (BybitJson::str(row, "symbol") != symbol || BybitJson::integer(row, "positionIdx") != positionIdx) {
            continue;
        }
        BybitMappers::PositionRead read = BybitMappers::readPosition(row);
        if (read.kind == BybitMappers::PositionRead::Kind::unreadable) {
            // Tells nothing of the leg: as a read that failed.
            positionChanges_.snapshotEnded();
            logUnreadableRow("read-back", key, read.problem);
            co_return std::optional<Decimal>();
        }
        match = std::move(read.position);  // none when the leg is flat
        matchRow = &row;
        break;
    }
    const bool heldIsNewer = positionChanges_.newerThan(key, startSeq)
        || (matchRow != nullptr && listRowOlderThanHeld(key, *matchRow, askedAt));
    positionChanges_.snapshotEnded();
    if (!heldIsNewer) {
        if (matchRow != nullptr) {
            noteSequence(key, *matchRow);
        }
        positionChanges_.touch(key);
        if (match) {
            positions_.put(key, *match);
        } else {
            positions_.remove(key);
        }
        // Not a read of the whole list: the other legs stand as pushed.
        publishPositions(false, key);
    }
    co_return std::optional<Decimal>(match ? match->size : Decimal());
}

void BybitExchangeClient::startLegReadBack(std::string symbol, std::int64_t positionIdx)
{
    if (disposed_) {
        return;
    }
    std::string key = legKey(symbol, positionIdx);
    // A read-back of the leg under way will correct it as well.
    if (!legReadBacks_.insert(key).second) {
        return;
    }
    // Runs on its own; nothing it raises may reach the event loop.
    [](QPointer<BybitExchangeClient> self, std::string symbol, std::int64_t positionIdx,
       std::string key) -> QCoro::Task<void> {
        try {
            if (self) {
                co_await self->readLegSize(std::move(symbol), positionIdx);
            }
        } catch (const std::exception& error) {
            logLine(std::string("leg read-back failed: ") + error.what());
        } catch (...) {
            logLine("leg read-back failed");
        }
        if (self) {
            self->legReadBacks_.erase(key);
        }
    }(QPointer<BybitExchangeClient>(this), std::move(symbol), positionIdx, std::move(key));
}

} // namespace stelmar

