#include "runtime/account_runtime.h"

#include "domain/engine/limit_engine.h"
#include "domain/models/leg_increase.h"
#include "domain/models/text_util.h"
#include "runtime/detached_task.h"
#include "runtime/entry_tracker.h"
#include "runtime/wake_signal.h"

#include <QObject>
#include <QtGlobal>

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace stelmar {

namespace {

const char* const kKeysMissing = "API-ключи не найдены";
const char* const kConnectFailed = "Подключение не удалось: ";
const char* const kPollFailed = "Опрос биржи: ";
const char* const kEngineFailed = "Движок лимитов: ";
const char* const kPositionStream = "Поток позиций: ";
const char* const kOrderStream = "Поток ордеров: ";
const char* const kStateStream = "Поток статуса: ";
const char* const kExchangeRefused = "отказ биржи";

// Runs a task nobody waits for. Every task handed here catches its own
// errors; the wrapper is the last guard so nothing reaches the event loop.
void spawn(QCoro::Task<void> task)
{
    runDetached(std::move(task), "AccountRuntime");
}

struct ActionKey {
    std::string key;
    Duration cooldown;
};

ActionKey keyAndCooldown(const EnforcementAction& action, const RuntimeConfig& config)
{
    if (const auto* reduce = std::get_if<ReducePositionAction>(&action)) {
        return {"reduce:" + reduce->symbol + ":" + std::to_string(reduce->positionIdx),
                config.reduceCooldown};
    }
    if (const auto* amend = std::get_if<AmendOrderAction>(&action)) {
        return {"order:" + amend->orderId, config.orderCooldown};
    }
    return {"order:" + std::get<CancelOrderAction>(action).orderId, config.orderCooldown};
}

EnforcementKind kindOf(const EnforcementAction& action)
{
    if (std::holds_alternative<ReducePositionAction>(action)) {
        return EnforcementKind::positionReduced;
    }
    if (std::holds_alternative<AmendOrderAction>(action)) {
        return EnforcementKind::orderShrunk;
    }
    return EnforcementKind::orderCancelled;
}

std::optional<std::string> orderIdOf(const EnforcementAction& action)
{
    if (const auto* amend = std::get_if<AmendOrderAction>(&action)) {
        return amend->orderId;
    }
    if (const auto* cancel = std::get_if<CancelOrderAction>(&action)) {
        return cancel->orderId;
    }
    return std::nullopt;
}

// The verdict on one executed action.
enum class Resolution { done, failed, unknown, raceLost };

// What became of one action an evaluation handed to `execute`.
enum class Sending {
    sent,       // the request left and its outcome is settled
    skipped,    // an order action still cooling down: nothing sent
    heldBack,   // a cut not sent (its leg cooling down or not shown anew)
    givenBack,  // a cut that did not happen: its growth is to be cut again
};

bool isOrderAction(const EnforcementAction& action)
{
    return !std::holds_alternative<ReducePositionAction>(action);
}

const char* const kQuitUnanswered = "программа закрыта до ответа биржи";

// The part of the leg's entry, as the evaluation saw it, above the entry
// limit: none when the evaluation saw no entry of the leg.
std::optional<Decimal> entryExcessOf(const RiskLimits& limits, const std::map<std::string, LegIncrease>& increases,
                                     const std::vector<Position>& evaluated, const ReducePositionAction& cut)
{
    const auto increase = increases.find(legKey(cut.symbol, cut.positionIdx));
    const auto leg = std::find_if(evaluated.begin(), evaluated.end(), [&cut](const Position& p) {
        return p.symbol == cut.symbol && p.positionIdx == cut.positionIdx;
    });
    if (increase == increases.end() || leg == evaluated.end()) {
        return std::nullopt;
    }
    return LimitEngine::entryExcess(limits, increase->second, *leg);
}

// Closes a client the runtime no longer uses; its failures change nothing.
QCoro::Task<void> closeClient(std::shared_ptr<ExchangeClient> detached)
{
    try {
        co_await detached->disconnect();
    } catch (...) {
    }
    try {
        detached->dispose();
    } catch (...) {
    }
}

// Which symbols of one evaluation had trading rules and which had none.
struct RuleLookups {
    std::set<std::string> found;
    std::set<std::string> missing;
};

// The client's instrument lookup, noting for each symbol whether its rules came.
QCoro::Task<std::optional<Instrument>> lookupRules(std::shared_ptr<ExchangeClient> attached,
                                                   std::shared_ptr<RuleLookups> seen,
                                                   std::string symbol)
{
    std::optional<Instrument> rules;
    try {
        rules = co_await attached->instrumentInfo(symbol);
    } catch (...) {
        seen->missing.insert(symbol);
        throw;
    }
    if (rules) {
        seen->found.insert(symbol);
    } else {
        seen->missing.insert(symbol);
    }
    co_return rules;
}

} // namespace

// The runtime's state, shared with its running coroutines so that one still
// waiting when the runtime goes away finishes on live memory. `generation`
// moves on with every stop: work begun under an older generation stores,
// publishes and sends nothing. An action already sent is the exception: its
// outcome is always journalled.
//
// Data is ordered by `stamp`, a counter drawn at every request and every
// stored list. A stored list remembers when its data was asked for (its
// origin): a list the client published while our own read of that list was
// under way counts as that read's answer. A poll's answer is not stored over
// a list stored after the poll asked; a leg reduced is not reduced again
// until a list asked for after the confirmation shows it anew: a read of
// ours, or a published list in which the leg is no longer as it was when
// cut (the client may publish its old list again, e.g. when its stream
// talks again while reads fail).
struct AccountRuntime::Core : std::enable_shared_from_this<AccountRuntime::Core> {
    Core(Options options, AccountView initial)
        : id(std::move(options.id))
        , config(options.config)
        , onChanged(std::move(options.onChanged))
        , clientFactory(std::move(options.clientFactory))
        , secure(std::move(options.secure))
        , engine(std::move(options.engine))
        , journal(std::move(options.journal))
        , clock(options.clock ? std::move(options.clock) : systemClock())
        , timers(options.timers ? std::move(options.timers) : std::make_shared<QtTimerSource>())
        , view(std::move(initial))
        , tracker(clock, EntryTracker::kDefaultWindow, true)
    {
    }

    std::string id;
    RuntimeConfig config;
    std::function<void(const AccountView&)> onChanged;
    ExchangeClientFactory clientFactory;
    std::shared_ptr<SecureStore> secure;
    std::shared_ptr<LimitEnginePort> engine;
    std::shared_ptr<EventJournal> journal;
    Clock clock;
    std::shared_ptr<TimerSource> timers;
    AccountView view;

    std::shared_ptr<ExchangeClient> client;
    // Context object of the stream connections; destroying it cancels them.
    std::unique_ptr<QObject> subscriptions;
    std::unique_ptr<TimerHandle> pollTimer;
    std::unique_ptr<TimerHandle> debounce;
    bool starting = false;
    bool disposed = false;
    bool ticking = false;
    bool stale = false;
    bool resyncRequested = false;
    std::optional<Timestamp> lastResync;
    bool tickAgain = false;
    EntryTracker tracker;
    std::optional<Decimal> todayRealized;
    std::optional<Timestamp> realizedFetchedAt;
    bool haveSnapshot = false;
    std::vector<Position> positions;
    std::vector<OpenOrder> orders;
    struct Attempt {
        Timestamp at;
        Duration cooldown;
    };
    // Actions still cooling down, by action key; entries go once their
    // cooldown has passed.
    std::map<std::string, Attempt> lastAttempt;

    std::uint64_t stamp = 0;
    std::uint64_t positionsStamp = 0;   // when the stored positions were stored
    std::uint64_t positionsOrigin = 0;  // when their data was asked for
    std::uint64_t ordersStamp = 0;
    std::uint64_t ordersOrigin = 0;
    // Our own list reads under way, by the stamp of their request.
    std::optional<std::uint64_t> positionsRequest;
    std::optional<std::uint64_t> ordersRequest;
    // Legs whose reduction was confirmed (or may have happened): the stamp
    // of the confirmation and the leg as our list showed it when the cut
    // left. Until a list asked for after the confirmation shows the leg
    // anew, it is not reduced again.
    struct Cut {
        std::uint64_t stamp = 0;
        std::optional<Position> before;
        std::string symbol;
        std::int64_t positionIdx = 0;
        Decimal qty;
        // The outcome is unknown: the growth it was for stays held until a
        // list shows whether it happened.
        bool unknown = false;
    };
    std::map<std::string, Cut> reducedAt;
    bool polling = false;
    bool pollOwed = false;
    // The client's failure shown while its connection reported an error.
    std::optional<std::string> connectionError;
    // Position lists asked for before this stamp are not evaluated, and no
    // order action is worked out from an order list asked for before it:
    // set when an evaluation that began before a stop ends.
    std::uint64_t evaluationBarrier = 0;
    // Rows of legs as a read of ours answered more than a poll period after
    // it was asked showed them: a cut worked out from such a row waits for a
    // read that is not slow, or for a second slow read that shows the leg
    // the same. A push is fresh: a leg it changes leaves this list.
    std::map<std::string, Position> slowRows;
    // Legs changed by lists the client published while our position read
    // was under way, and those changed by the latest of them (the read's
    // own answer, which the client publishes as it completes).
    std::set<std::string> pushedDuringRead;
    std::set<std::string> lastPublished;
    // The tracker's latest list was one the client published as a read's
    // answer: our read's answer, when it follows, is that list.
    bool answerObserved = false;
    // A read asked for to confirm the cuts of slow rows is under way.
    bool confirming = false;
    // The first push not evaluated yet: the evaluation after pushes comes
    // no later than `tickMaxDelay` after it, however often they come.
    std::optional<Timestamp> firstUnevaluatedPush;
    // An evaluation when the earliest cut held back by its cooldown may go:
    // a cut that did not happen, or a leg whose list shows its last cut
    // taken and still a breach. A leg our list shows as it was when it was
    // cut waits for the poll, so the exchange's lists can show the cut first.
    std::unique_ptr<TimerHandle> retryTimer;
    std::optional<Timestamp> retryAt;
    std::set<std::string> retryKeys;
    // Each leg's size and side as our list showed them when its last cut
    // left (nothing when the list did not show the leg).
    std::map<std::string, std::optional<Position>> lastCutFrom;
    // Actions whose request has left and whose outcome is not journalled
    // yet; a quit waits for them. `journalled` is set when the quit gave up
    // waiting and journalled the unknown outcome in their place.
    struct InFlight {
        std::string message;
        std::string symbol;
        bool journalled = false;
    };
    std::map<std::uint64_t, std::shared_ptr<InFlight>> inFlight;
    std::uint64_t nextFlight = 0;
    std::unique_ptr<WakeSignal> settled = std::make_unique<WakeSignal>();
    // The client of the running evaluation, and whether a stop left it to
    // that evaluation to close.
    std::shared_ptr<ExchangeClient> evaluating;
    bool closeAfterEvaluation = false;

    std::uint64_t generation = 0;
    // The owner is gone: nothing is published any more.
    bool released = false;

    bool current(std::uint64_t gen) const { return !disposed && gen == generation; }
    // Work begun with `attached` under `gen` may still store its results.
    bool stillAttached(const std::shared_ptr<ExchangeClient>& attached, std::uint64_t gen) const
    {
        return current(gen) && client == attached;
    }

    void publishView(AccountView next)
    {
        view = std::move(next);
        if (released || !onChanged) {
            return;
        }
        try {
            onChanged(view);
        } catch (...) {
            qWarning("AccountRuntime: change listener failed: %s", currentErrorText().c_str());
        }
    }

    void publish(AccountView::Changes changes)
    {
        AccountView next = view.copyWith(std::move(changes));
        // While a poll runs, its own reads come back as lists: when nothing
        // but the sync time changed, the poll's end publishes that once.
        if (polling && view.lastSyncAt() && next.copyWith({.lastSyncAt = *view.lastSyncAt()}) == view) {
            return;
        }
        publishView(std::move(next));
    }

    bool isStale() const
    {
        return view.lastSyncAt() && client && clock() - *view.lastSyncAt() > config.staleAfter;
    }

    // ---- Recording ----------------------------------------------------------

    void record(EnforcementKind kind, std::string message, bool success, std::string symbol,
                std::optional<std::string> error = std::nullopt)
    {
        EnforcementEvent event{clock(), id, std::move(symbol), kind, std::move(message), success};
        if (journal) {
            spawn(journal->append(event));
        }
        std::vector<EnforcementEvent> events;
        events.reserve(view.events().size() + 1);
        events.push_back(std::move(event));
        events.insert(events.end(), view.events().begin(), view.events().end());
        if (events.size() > static_cast<std::size_t>(config.eventsPerAccount)) {
            events.resize(static_cast<std::size_t>(std::max(0, config.eventsPerAccount)));
        }
        AccountView::Changes changes;
        changes.events = std::move(events);
        changes.lastError = std::move(error);
        publish(std::move(changes));
    }

    void recordError(std::string text, std::string symbol = {})
    {
        std::string message = text;
        record(EnforcementKind::error, std::move(message), false, std::move(symbol), std::move(text));
    }

    // ---- Lifecycle ----------------------------------------------------------

    QCoro::Task<void> start();
    QCoro::Task<void> stop();
    QCoro::Task<void> quit();
    void release();
    void subscribe(const std::shared_ptr<ExchangeClient>& attached);
    void startPolling();

    // ---- Data ---------------------------------------------------------------

    // `readAnswer`: the client publishes the answer of a read, its own or
    // ours (see ExchangeClient::publishingRead); `readLeg`: the list after
    // its read of that leg alone (see ExchangeClient::publishingLegRead).
    void onPositions(const std::vector<Position>& pushed, bool readAnswer,
                     const std::optional<std::string>& readLeg);
    void onOrders(const std::vector<OpenOrder>& pushed);
    void onState(ConnectionState state);
    // `read`: the answer of a read of ours that succeeded, not a list the
    // client published on its own.
    // `readAnswer`: published by the client as a read's answer; `readLeg`:
    // published after the client's read of that leg alone.
    void storePositions(std::vector<Position> list, std::optional<std::uint64_t> origin, bool read,
                        bool readAnswer = false, const std::optional<std::string>& readLeg = std::nullopt);
    // `only`: the legs to settle; every leg when empty.
    void settleCuts(std::uint64_t origin, bool read, const std::set<std::string>* only = nullptr);
    // A read of ours succeeded and the list stored is its answer.
    void acceptRead(std::uint64_t origin);
    void storeOrders(std::vector<OpenOrder> list, std::optional<std::uint64_t> origin);
    // `forced`: a re-poll asked for by an uncertain outcome; it runs after a
    // poll under way instead of being skipped.
    QCoro::Task<void> poll(bool forced = false);
    QCoro::Task<void> refreshRealizedPnl(std::shared_ptr<ExchangeClient> attached, std::uint64_t gen);

    struct Pnl {
        std::optional<Decimal> floating;
        std::optional<Decimal> percent;
        std::optional<Decimal> today;
    };
    Pnl computePnl(const std::optional<Decimal>& freshEquity) const;
    void refreshStaleness();

    // ---- Enforcement --------------------------------------------------------

    void schedule();
    void scheduleUnlessStarting();
    QCoro::Task<void> tick();
    void noteJudgements(const std::map<std::string, LegIncrease>& increases, const RuleLookups& rules,
                        const std::set<std::string>& heldBack, const std::set<std::string>& givenBack);
    // An evaluation once a cut held back by its cooldown may go.
    void retryAfterCooldown(const std::string& actionKey);
    // A fresh read of the positions shows the leg as `evaluated` did.
    // A read of the positions that confirms (or not) the cuts of slow rows;
    // the evaluation its answer starts decides. Never awaited by an
    // evaluation: a read may take long or never answer.
    QCoro::Task<void> confirmPositions();
    // A read of ours has been stored: which of its rows are old news.
    void noteRead(bool slow);
    // Whether the position list just read left more than a poll period
    // before it arrived.
    bool slowAnswer(const ExchangeClient& attached, Timestamp askedAt) const;
    void pruneAttempts(Timestamp now);
    // Whether our list shows the leg otherwise than when its last cut left.
    bool lastCutShown(const std::string& leg) const;
    // Whether the leg's size or side in the current list differs from the
    // list an evaluation was made of (or it appeared or went since).
    bool legMoved(const std::vector<Position>& evaluated, const std::string& symbol,
                  std::int64_t positionIdx) const;
    // `entryExcess`: for a cut, the part of the leg's entry it was worked
    // out against that lay above the entry limit.
    QCoro::Task<Sending> execute(std::shared_ptr<ExchangeClient> attached, EnforcementAction action,
                              std::uint64_t gen, std::optional<Decimal> entryExcess = std::nullopt);
    QCoro::Task<bool> orderVanished(std::shared_ptr<ExchangeClient> attached, std::string orderId,
                                    std::uint64_t gen);
};

// ---- Lifecycle ---------------------------------------------------------------

QCoro::Task<void> AccountRuntime::Core::start()
{
    auto self = shared_from_this();
    if (disposed || starting) {
        co_return;
    }
    if (!view.hasCredentials()) {
        publish({.connection = ConnectionState::disconnected});
        co_return;
    }
    if (client) {
        co_return;
    }
    starting = true;
    const std::uint64_t gen = generation;
    std::shared_ptr<ExchangeClient> created;
    std::optional<std::string> failure;
    bool superseded = false;
    try {
        publish({.connection = ConnectionState::connecting, .clearError = true});
        const std::optional<std::string> key = co_await secure->read(apiKeyEntry(id));
        if (!current(gen)) {
            co_return;
        }
        const std::optional<std::string> secret = co_await secure->read(apiSecretEntry(id));
        if (!current(gen)) {
            co_return;
        }
        const ExchangeCredentials credentials{key.value_or(""), secret.value_or(""), view.isDemo()};
        if (!credentials.isFilled()) {
            starting = false;
            publish({.connection = ConnectionState::disconnected,
                     .hasCredentials = false,
                     .lastError = kKeysMissing});
            co_return;
        }
        created = clientFactory(view.exchange());
        if (!created) {
            throw std::runtime_error("биржа " + view.exchange() + " не поддерживается");
        }
        client = created;
        subscribe(created);
        co_await created->connect(credentials);
        if (!stillAttached(created, gen)) {
            superseded = true;
        } else {
            publish({.connection = created->state()});
            startPolling();
        }
    } catch (...) {
        failure = currentErrorText();
        superseded = !current(gen);
    }
    if (current(gen)) {
        starting = false;
    }
    if (superseded) {
        // A stop won the race: the client it detached may have finished
        // connecting since, so it is closed once more and nothing is shown.
        if (created && created != client) {
            co_await closeClient(created);
        }
        co_return;
    }
    if (failure) {
        recordError(kConnectFailed + *failure);
        publish({.connection = ConnectionState::error});
    }
}

void AccountRuntime::Core::subscribe(const std::shared_ptr<ExchangeClient>& attached)
{
    subscriptions = std::make_unique<QObject>();
    const std::weak_ptr<Core> weak = weak_from_this();
    // Each listener catches everything: an error must not reach the loop.
    const auto guarded = [weak](const char* prefix, auto body) {
        const auto self = weak.lock();
        if (!self || self->released) {
            return;
        }
        try {
            body(*self);
        } catch (...) {
            try {
                self->recordError(prefix + currentErrorText());
            } catch (...) {
            }
        }
    };
    QObject::connect(attached.get(), &ExchangeClient::positionUpdates, subscriptions.get(),
                     [guarded, from = attached.get()](const std::vector<Position>& list) {
                         const bool answer = from->publishingRead();
                         const std::optional<std::string> leg = from->publishingLegRead();
                         guarded(kPositionStream, [&list, answer, &leg](Core& core) {
                             core.onPositions(list, answer, leg);
                         });
                     });
    QObject::connect(attached.get(), &ExchangeClient::orderUpdates, subscriptions.get(),
                     [guarded](const std::vector<OpenOrder>& list) {
                         guarded(kOrderStream, [&list](Core& core) { core.onOrders(list); });
                     });
    QObject::connect(attached.get(), &ExchangeClient::connectionStateChanges, subscriptions.get(),
                     [guarded](ConnectionState state) {
                         guarded(kStateStream, [state](Core& core) { core.onState(state); });
                     });
}

void AccountRuntime::Core::startPolling()
{
    const std::weak_ptr<Core> weak = weak_from_this();
    pollTimer = timers->startPeriodic(config.pollInterval, [weak] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        try {
            self->refreshStaleness();
        } catch (...) {
            qWarning("AccountRuntime: staleness check failed: %s", currentErrorText().c_str());
        }
        spawn(self->poll(false));
    });
    spawn(poll(false));
}

QCoro::Task<void> AccountRuntime::Core::stop()
{
    auto self = shared_from_this();
    // Everything up to the first wait runs at once, so work that resumes
    // later already finds no client and a newer generation.
    ++generation;
    starting = false;
    // An evaluation under way keeps `ticking` until it ends, so the next
    // start cannot evaluate beside it.
    tickAgain = false;
    polling = false;
    pollOwed = false;
    positionsRequest.reset();
    ordersRequest.reset();
    pollTimer.reset();
    debounce.reset();
    retryTimer.reset();
    retryAt.reset();
    retryKeys.clear();
    lastCutFrom.clear();
    firstUnevaluatedPush.reset();
    slowRows.clear();
    pushedDuringRead.clear();
    answerObserved = false;
    lastPublished.clear();
    confirming = false;
    subscriptions.reset();
    std::shared_ptr<ExchangeClient> detached = std::move(client);
    client.reset();
    positions.clear();
    orders.clear();
    lastAttempt.clear();
    reducedAt.clear();
    positionsOrigin = 0;
    ordersOrigin = 0;
    tracker.reset();
    todayRealized.reset();
    realizedFetchedAt.reset();
    lastResync.reset();
    haveSnapshot = false;
    stale = false;
    resyncRequested = false;
    if (detached && ticking && evaluating == detached) {
        // An action of the running evaluation may be on its way: the client
        // stays open until the evaluation has settled and journalled it.
        closeAfterEvaluation = true;
    } else if (detached) {
        co_await closeClient(detached);
    }
    publish({.connection = ConnectionState::disconnected,
             .positions = std::vector<Position>{},
             .openOrders = std::vector<OpenOrder>{},
             .clearError = true});
}

// The program quits: nothing new is sent, and every action whose request
// has left is journalled before this ends, with its outcome when the answer
// comes within the grace, otherwise with the unknown outcome (the exchange
// may have carried it out). The journal has written it all by then.
QCoro::Task<void> AccountRuntime::Core::quit()
{
    auto self = shared_from_this();
    disposed = true;
    co_await stop();
    if (!inFlight.empty()) {
        const auto graceOver = std::make_shared<bool>(false);
        const std::weak_ptr<Core> weak = weak_from_this();
        const std::unique_ptr<TimerHandle> grace =
            timers->startOneShot(config.quitGrace, [weak, graceOver] {
                *graceOver = true;
                if (const auto core = weak.lock()) {
                    core->settled->wake();
                }
            });
        while (!inFlight.empty() && !*graceOver) {
            co_await settled->next();
        }
        for (const auto& [flight, pending] : inFlight) {
            if (!pending->journalled) {
                pending->journalled = true;
                record(EnforcementKind::outcomeUnknown,
                       pending->message + " — связь потеряна, результат неизвестен, проверяю: " +
                           kQuitUnanswered,
                       true, pending->symbol);
            }
        }
    }
    if (journal) {
        co_await journal->flush();
    }
}

void AccountRuntime::Core::release()
{
    released = true;
    disposed = true;
    onChanged = nullptr;
    if (client || pollTimer || subscriptions) {
        spawn(stop());
    }
}

// ---- Data --------------------------------------------------------------------

// Every list the client publishes is its complete current list: it replaces
// ours, is shown and is evaluated after the quiet period. While our own read
// of that list is under way, the list counts as no newer than that read (the
// client publishes a read's result as it completes), but a read in flight
// never holds a push back: it may take minutes to answer, or never.
void AccountRuntime::Core::onPositions(const std::vector<Position>& pushed, bool readAnswer,
                                      const std::optional<std::string>& readLeg)
{
    const bool ownRead = positionsRequest.has_value();
    if (!ownRead) {
        slowRows.clear();
        storePositions(pushed, positionsRequest, false, readAnswer, readLeg);
    } else {
        std::set<std::string> changed;
        for (const Position& row : pushed) {
            const std::string key = legKey(row.symbol, row.positionIdx);
            const auto held = std::find_if(positions.begin(), positions.end(), [&key](const Position& p) {
                return legKey(p.symbol, p.positionIdx) == key;
            });
            if (held == positions.end() || held->size != row.size || held->side != row.side) {
                changed.insert(key);
                slowRows.erase(key);
            }
        }
        pushedDuringRead.insert(changed.begin(), changed.end());
        // The read's own answer is the last list published during it: one
        // published before another was a push, as new as the latest list.
        const std::set<std::string> earlier = std::exchange(lastPublished, std::move(changed));
        storePositions(pushed, positionsRequest, false, readAnswer, readLeg);
        if (!earlier.empty()) {
            settleCuts(stamp, false, &earlier);
        }
    }
    const Pnl pnl = computePnl(std::nullopt);
    if (ownRead) {
        // Today's figures wait for the poll's fresh equity.
        publish({.floatingPnl = pnl.floating, .positions = positions, .lastSyncAt = clock()});
        scheduleUnlessStarting();
        return;
    }
    publish({.todayPnl = pnl.today,
             .todayPnlPercent = pnl.percent,
             .floatingPnl = pnl.floating,
             .positions = positions,
             .lastSyncAt = clock()});
    scheduleUnlessStarting();
}

void AccountRuntime::Core::onOrders(const std::vector<OpenOrder>& pushed)
{
    storeOrders(pushed, ordersRequest);
    publish({.openOrders = orders, .lastSyncAt = clock()});
    scheduleUnlessStarting();
}

// Lists published while the client connects are evaluated by the first
// poll, which follows at once.
void AccountRuntime::Core::scheduleUnlessStarting()
{
    if (!starting) {
        schedule();
    }
}

void AccountRuntime::Core::storePositions(std::vector<Position> list, std::optional<std::uint64_t> origin,
                                          bool read, bool readAnswer,
                                          const std::optional<std::string>& readLeg)
{
    std::erase_if(list, [](const Position& position) { return !position.size.isPositive(); });
    positions = std::move(list);
    positionsStamp = ++stamp;
    positionsOrigin = std::max(positionsOrigin, origin.value_or(positionsStamp));
    haveSnapshot = true;
    settleCuts(origin.value_or(positionsStamp), read);
    // Before the client has read the whole list once, what it publishes may
    // hold only the legs its stream pushed: the tracker learns the legs
    // already open from a read of ours, or it would take the others for
    // entries when they show up.
    if (read && std::exchange(answerObserved, false)) {
        // The client published this answer as it came, and the tracker took
        // it as a read then: a second look would count one short answer as
        // two reads that left the legs out.
    } else if (read || tracker.primed()) {
        // A leg left out of a read may be a short answer; one left out of a
        // push was closed. What the client publishes while our read is out
        // may be either, until the read answers. The client reads the list
        // on its own too (after its stream subscribes again) and says so
        // when it publishes such an answer; after a cut it reads the cut
        // leg alone, which tells nothing of the other legs.
        using Source = EntryTracker::ListSource;
        tracker.observe(positions,
                        read || readAnswer             ? Source::read
                        : readLeg.has_value()          ? Source::legRead
                        : positionsRequest.has_value() ? Source::duringRead
                                                       : Source::push,
                        readLeg.value_or(std::string()));
        answerObserved = !read && readAnswer;
    }
    if (read && origin) {
        tracker.readAnswered(*origin);
    }
}

void AccountRuntime::Core::acceptRead(std::uint64_t origin)
{
    settleCuts(origin, true);
    if (!tracker.primed()) {
        tracker.observe(positions);
    }
    // The read's answer was observed when the client published it.
    tracker.readAnswered(origin);
}

// A cut whose outcome was unknown is settled by the first list that shows
// whether it happened: a leg changed since the cut left took it, and its
// growth is taken off; a read that shows the leg as it was when the cut
// left says it did not happen, and the growth is left to be cut again once
// the cooldown allows. A published list may be the client's old one, so
// only a read of ours tells that nothing happened.
void AccountRuntime::Core::settleCuts(std::uint64_t origin, bool read, const std::set<std::string>* only)
{
    std::erase_if(reducedAt, [this, origin, read, only](const auto& entry) {
        const Cut& cut = entry.second;
        if ((only && !only->contains(entry.first)) || origin <= cut.stamp) {
            return false;
        }
        const auto leg = std::find_if(positions.begin(), positions.end(), [&entry](const Position& p) {
            return legKey(p.symbol, p.positionIdx) == entry.first;
        });
        const bool moved = !cut.before || leg == positions.end() || leg->size != cut.before->size ||
                           leg->side != cut.before->side;
        if (!moved && !read) {
            return false;
        }
        if (cut.unknown) {
            if (moved) {
                tracker.noteReduction(cut.symbol, cut.positionIdx, cut.qty);
            } else {
                retryAfterCooldown("reduce:" + cut.symbol + ":" + std::to_string(cut.positionIdx));
            }
        }
        return true;
    });
}

void AccountRuntime::Core::storeOrders(std::vector<OpenOrder> list, std::optional<std::uint64_t> origin)
{
    orders = std::move(list);
    ordersStamp = ++stamp;
    ordersOrigin = std::max(ordersOrigin, origin.value_or(ordersStamp));
}

void AccountRuntime::Core::onState(ConnectionState state)
{
    AccountView::Changes changes{.connection = state};
    if (state == ConnectionState::error && client) {
        changes.lastError = client->lastError();
        connectionError = client->lastError();
    } else if (state != ConnectionState::error && connectionError) {
        // The client has recovered: its failure no longer describes the
        // account, unless something else has been shown since.
        changes.clearError = view.lastError() == connectionError;
        connectionError.reset();
    }
    publish(std::move(changes));
}

QCoro::Task<void> AccountRuntime::Core::poll(bool forced)
{
    auto self = shared_from_this();
    const std::shared_ptr<ExchangeClient> attached = client;
    if (!attached) {
        co_return;
    }
    // One poll at a time: a slow answer must not land after a newer one.
    if (polling) {
        pollOwed = pollOwed || forced;
        co_return;
    }
    polling = true;
    const std::uint64_t gen = generation;
    // The port answers a failed read with its last known list and leaves the
    // reason in lastError: such a list is no news and is not stored.
    bool news = false;
    const std::uint64_t pollStart = stamp;
    std::uint64_t positionsAsked = 0;
    std::uint64_t ordersAsked = 0;
    try {
        positionsAsked = ++stamp;
        positionsRequest = positionsAsked;
        pushedDuringRead.clear();
        lastPublished.clear();
        answerObserved = false;
        const Timestamp positionsAskedAt = clock();
        std::vector<Position> fetched = co_await attached->fetchPositions();
        if (!stillAttached(attached, gen)) {
            co_return;
        }
        if (positionsRequest == positionsAsked) {
            positionsRequest.reset();
        }
        if (!attached->lastError()) {
            news = true;
            // Stored already when the client published it during the read.
            if (positionsStamp < positionsAsked) {
                storePositions(std::move(fetched), positionsAsked, true);
            } else {
                acceptRead(positionsAsked);
            }
            // With the stream down, the trader may have changed a leg while
            // a slow answer travelled.
            noteRead(slowAnswer(*attached, positionsAskedAt));
        }
        ordersAsked = ++stamp;
        ordersRequest = ordersAsked;
        std::vector<OpenOrder> fetchedOrders = co_await attached->fetchOpenOrders();
        if (!stillAttached(attached, gen)) {
            co_return;
        }
        ordersRequest.reset();
        if (!attached->lastError()) {
            news = true;
            if (ordersStamp < ordersAsked) {
                storeOrders(std::move(fetchedOrders), ordersAsked);
            }
        }
        // A failed equity fetch keeps the equity shown, also when the client
        // answers the failure with 0.
        std::optional<Decimal> equity;
        try {
            equity = co_await attached->fetchEquity();
            if (attached->lastError()) {
                equity.reset();
            }
        } catch (...) {
            equity.reset();
        }
        if (!stillAttached(attached, gen)) {
            co_return;
        }
        co_await refreshRealizedPnl(attached, gen);
        if (!stillAttached(attached, gen)) {
            co_return;
        }
        polling = false;
        const Pnl pnl = computePnl(equity);
        AccountView::Changes changes{.connection = attached->state(),
                                     .equity = equity,
                                     .todayPnl = pnl.today,
                                     .todayPnlPercent = pnl.percent,
                                     .floatingPnl = pnl.floating,
                                     .positions = positions,
                                     .openOrders = orders};
        if (news) {
            changes.lastSyncAt = clock();
        }
        publish(std::move(changes));
        if (news) {
            co_await tick();
        }
    } catch (...) {
        if (stillAttached(attached, gen)) {
            polling = false;
            recordError(kPollFailed + currentErrorText());
            // Lists the client published during this poll are still shown
            // and evaluated.
            if (positionsStamp > pollStart || ordersStamp > pollStart) {
                const Pnl pnl = computePnl(std::nullopt);
                publish({.todayPnl = pnl.today,
                         .todayPnlPercent = pnl.percent,
                         .floatingPnl = pnl.floating,
                         .positions = positions,
                         .openOrders = orders,
                         .lastSyncAt = clock()});
                schedule();
            }
        }
    }
    if (gen == generation) {
        polling = false;
        // A confirming read started meanwhile keeps its mark.
        if (positionsRequest == positionsAsked) {
            positionsRequest.reset();
        }
        if (ordersRequest == ordersAsked) {
            ordersRequest.reset();
        }
        if (pollOwed && client) {
            pollOwed = false;
            spawn(poll(true));
        }
    }
}

QCoro::Task<void> AccountRuntime::Core::refreshRealizedPnl(std::shared_ptr<ExchangeClient> attached,
                                                           std::uint64_t gen)
{
    auto self = shared_from_this();
    const Timestamp now = clock();
    if (realizedFetchedAt && now - *realizedFetchedAt < config.realizedPnlRefresh) {
        co_return;
    }
    std::optional<Decimal> fetched;
    try {
        fetched = co_await attached->fetchTodayRealizedPnl();
        if (attached->lastError()) {
            fetched.reset();  // a failure answered with a fallback value
        }
    } catch (...) {
        fetched.reset();
    }
    if (!stillAttached(attached, gen)) {
        co_return;
    }
    if (fetched) {
        todayRealized = std::move(fetched);
    }
    realizedFetchedAt = now;
}

AccountRuntime::Core::Pnl AccountRuntime::Core::computePnl(const std::optional<Decimal>& freshEquity) const
{
    Pnl pnl;
    if (haveSnapshot) {
        Decimal sum;
        for (const Position& position : positions) {
            sum += position.unrealisedPnl;
        }
        pnl.floating = sum;
    }
    pnl.today = todayRealized;
    if (!pnl.today) {
        return pnl;
    }
    const std::optional<Decimal> equity = freshEquity ? freshEquity : view.equity();
    if (!equity) {
        return pnl;
    }
    const Decimal startOfDay = *equity - *pnl.today - pnl.floating.value_or(Decimal());
    if (!startOfDay.isPositive()) {
        return pnl;
    }
    const Decimal ratio = pnl.today->divide(startOfDay, 12);
    pnl.percent = (ratio * Decimal(100)).roundHalfAwayFromZero(2);
    return pnl;
}

void AccountRuntime::Core::refreshStaleness()
{
    const bool now = isStale();
    if (now == stale) {
        return;
    }
    stale = now;
    publishView(view);
}

// ---- Enforcement -------------------------------------------------------------

void AccountRuntime::Core::schedule()
{
    if (!client || disposed) {
        return;
    }
    // Pushes closer together than the quiet period move the evaluation on,
    // but never beyond `tickMaxDelay` after the first push it has to judge.
    const Timestamp now = clock();
    if (!firstUnevaluatedPush) {
        firstUnevaluatedPush = now;
    }
    const Duration latest = *firstUnevaluatedPush + config.tickMaxDelay - now;
    const Duration delay = std::max(Duration{0}, std::min(config.tickDebounce, latest));
    const std::weak_ptr<Core> weak = weak_from_this();
    debounce = timers->startOneShot(delay, [weak] {
        if (const auto self = weak.lock()) {
            spawn(self->tick());
        }
    });
}

QCoro::Task<void> AccountRuntime::Core::tick()
{
    auto self = shared_from_this();
    if (!client || disposed) {
        co_return;
    }
    if (ticking) {
        tickAgain = true;
        co_return;
    }
    // After an evaluation that outlived a stop, only lists asked for once it
    // had ended are evaluated: position cuts wait for the first such
    // position list (a poll or a push brings it), order actions for the
    // first such order list, so an order list that fails never holds back
    // a cut.
    if (positionsOrigin < evaluationBarrier) {
        co_return;
    }
    const bool ordersCurrent = ordersOrigin >= evaluationBarrier;
    ticking = true;
    // This evaluation judges every push so far.
    firstUnevaluatedPush.reset();
    debounce.reset();
    const std::uint64_t gen = generation;
    const std::shared_ptr<ExchangeClient> attached = client;
    const std::uint64_t seen = tracker.mark();
    evaluating = attached;
    try {
        if (view.limits().isConfigured()) {
            auto rules = std::make_shared<RuleLookups>();
            const std::map<std::string, LegIncrease> increases = tracker.increasesAt();
            const std::vector<Position> evaluated = positions;
            AccountSnapshot snapshot(view.limits(), positions, orders, increases,
                                     [attached, rules](std::string symbol) {
                                         return lookupRules(attached, rules, std::move(symbol));
                                     });
            std::vector<EnforcementAction> actions = co_await engine->evaluate(std::move(snapshot));
            // Position cuts first: a breach never waits behind order actions.
            std::stable_partition(actions.begin(), actions.end(),
                                  [](const EnforcementAction& action) { return !isOrderAction(action); });
            std::set<std::string> heldBack;
            std::set<std::string> givenBack;
            int orderActionsSent = 0;
            for (const EnforcementAction& action : actions) {
                // A stop ends the evaluation: nothing more is sent.
                if (!current(gen)) {
                    break;
                }
                if (isOrderAction(action)) {
                    if (!ordersCurrent) {
                        continue;
                    }
                    // About a second's worth of order actions at the
                    // exchange's pace; the next evaluation sends the rest,
                    // after any cut that has come up meanwhile.
                    if (orderActionsSent >= config.orderActionsPerEvaluation) {
                        tickAgain = true;
                        break;
                    }
                }
                const auto* reduce = std::get_if<ReducePositionAction>(&action);
                if (reduce && legMoved(evaluated, reduce->symbol, reduce->positionIdx)) {
                    // The leg changed while the rules or earlier actions were
                    // awaited: this cut was worked out for a size it no longer
                    // has. The next evaluation judges the leg as it is now.
                    heldBack.insert(legKey(reduce->symbol, reduce->positionIdx));
                    tickAgain = true;
                    continue;
                }
                if (reduce && slowRows.contains(legKey(reduce->symbol, reduce->positionIdx))) {
                    // Worked out from an answer that travelled longer than a
                    // poll period: not sent now. A read is asked for, and
                    // the evaluation its answer starts judges the leg as it
                    // shows it; when the read fails, the next poll asks
                    // again. This evaluation goes on with the other legs.
                    heldBack.insert(legKey(reduce->symbol, reduce->positionIdx));
                    spawn(confirmPositions());
                    continue;
                }
                std::optional<Decimal> entryExcess;
                if (reduce) {
                    entryExcess = entryExcessOf(view.limits(), increases, evaluated, *reduce);
                }
                const Sending sending = co_await execute(attached, action, gen, std::move(entryExcess));
                if (reduce && sending == Sending::heldBack) {
                    heldBack.insert(legKey(reduce->symbol, reduce->positionIdx));
                } else if (reduce && sending == Sending::givenBack) {
                    givenBack.insert(legKey(reduce->symbol, reduce->positionIdx));
                } else if (!reduce && sending == Sending::sent) {
                    ++orderActionsSent;
                }
            }
            if (current(gen)) {
                noteJudgements(increases, *rules, heldBack, givenBack);
            }
            if (current(gen) && resyncRequested) {
                resyncRequested = false;
                const Timestamp now = clock();
                if (!lastResync || now - *lastResync >= config.resyncMinInterval) {
                    lastResync = now;
                    spawn(poll(true));
                }
            }
        }
        if (current(gen)) {
            tracker.evaluated(seen);
        }
    } catch (...) {
        if (current(gen)) {
            recordError(kEngineFailed + currentErrorText());
        }
    }
    ticking = false;
    evaluating.reset();
    if (gen != generation) {
        // This evaluation outlived a stop. What it sent is settled now, so
        // the client it used can go, and the runtime started since waits
        // for lists asked for from here on.
        evaluationBarrier = ++stamp;
        if (closeAfterEvaluation) {
            closeAfterEvaluation = false;
            spawn(closeClient(attached));
        }
    }
    if (tickAgain && !disposed) {
        tickAgain = false;
        spawn(tick());
    }
}

bool AccountRuntime::Core::legMoved(const std::vector<Position>& evaluated, const std::string& symbol,
                                   std::int64_t positionIdx) const
{
    const auto find = [&](const std::vector<Position>& list) {
        return std::find_if(list.begin(), list.end(), [&](const Position& p) {
            return p.symbol == symbol && p.positionIdx == positionIdx;
        });
    };
    const auto then = find(evaluated);
    const auto now = find(positions);
    if ((then == evaluated.end()) != (now == positions.end())) {
        return true;
    }
    return then != evaluated.end() && (then->size != now->size || then->side != now->side);
}

// Growth of a leg whose symbol had no trading rules could not be judged: it
// is kept past its entry window until an evaluation with the rules has seen
// it. So is growth observed since the leg's last cut when a new cut was held
// back (that cut still cooling down or not yet shown): the entry window is
// shorter than the cooldown, and an entry made just after a cut would
// otherwise never be trimmed.
//
// Growth whose cut did not happen stays held as a whole: it is cut again once
// the cooldown allows, however long ago its window opened.
void AccountRuntime::Core::noteJudgements(const std::map<std::string, LegIncrease>& increases,
                                          const RuleLookups& rules, const std::set<std::string>& heldBack,
                                          const std::set<std::string>& givenBack)
{
    for (const auto& [key, increase] : increases) {
        if (givenBack.contains(key)) {
            tracker.holdUnjudged(key);
        } else if (heldBack.contains(key)) {
            tracker.holdUnjudgedSinceCut(key);
        } else if (rules.found.contains(increase.symbol)) {
            if (tracker.judged(key, increase.qty)) {
                // Growth that came after a held window is judged by its own
                // window, in the next evaluation.
                tickAgain = true;
            }
        } else if (rules.missing.contains(increase.symbol)) {
            tracker.holdUnjudged(key);
        }
    }
}

void AccountRuntime::Core::pruneAttempts(Timestamp now)
{
    std::erase_if(lastAttempt, [now](const auto& entry) {
        return now - entry.second.at >= entry.second.cooldown;
    });
    std::erase_if(retryKeys, [this](const std::string& key) { return !lastAttempt.contains(key); });
}

bool AccountRuntime::Core::lastCutShown(const std::string& leg) const
{
    const auto cut = lastCutFrom.find(leg);
    if (cut == lastCutFrom.end() || !cut->second) {
        return false;
    }
    const auto now = std::find_if(positions.begin(), positions.end(), [&leg](const Position& p) {
        return legKey(p.symbol, p.positionIdx) == leg;
    });
    return now == positions.end() || now->size != cut->second->size || now->side != cut->second->side;
}

void AccountRuntime::Core::retryAfterCooldown(const std::string& actionKey)
{
    const auto it = lastAttempt.find(actionKey);
    if (it == lastAttempt.end() || !client || disposed) {
        return;
    }
    retryKeys.insert(actionKey);
    const Timestamp due = it->second.at + it->second.cooldown;
    if (retryAt && *retryAt <= due && retryTimer) {
        return;
    }
    retryAt = due;
    const std::weak_ptr<Core> weak = weak_from_this();
    retryTimer = timers->startOneShot(std::max(Duration{0}, due - clock()), [weak] {
        if (const auto self = weak.lock()) {
            self->retryAt.reset();
            spawn(self->tick());
        }
    });
}

bool AccountRuntime::Core::slowAnswer(const ExchangeClient& attached, Timestamp askedAt) const
{
    // Timed from when the answered request left: a read repeated after
    // failures brings a list as fresh as its last attempt.
    const Timestamp left = std::max(askedAt, attached.lastPositionsSentAt().value_or(askedAt));
    return clock() - left > config.pollInterval;
}

void AccountRuntime::Core::noteRead(bool slow)
{
    // Legs a push changed during the read are fresh; the latest list
    // published during it was the read's own answer.
    std::set<std::string> pushed;
    std::set_difference(pushedDuringRead.begin(), pushedDuringRead.end(), lastPublished.begin(),
                        lastPublished.end(), std::inserter(pushed, pushed.end()));
    pushedDuringRead.clear();
    lastPublished.clear();
    if (!pushed.empty()) {
        // Pushed while the read travelled: these rows are newer than the
        // cuts made meanwhile, and show whether they were taken.
        settleCuts(stamp, false, &pushed);
    }
    if (!slow) {
        slowRows.clear();
        return;
    }
    std::map<std::string, Position> next;
    for (const Position& row : positions) {
        const std::string key = legKey(row.symbol, row.positionIdx);
        if (pushed.contains(key)) {
            continue;
        }
        // Two slow reads that show the leg the same confirm it: with every
        // read slow, a breach is still cut after the second one.
        const auto before = slowRows.find(key);
        if (before != slowRows.end() && before->second.size == row.size && before->second.side == row.side) {
            continue;
        }
        next.emplace(key, row);
    }
    slowRows = std::move(next);
}

QCoro::Task<void> AccountRuntime::Core::confirmPositions()
{
    auto self = shared_from_this();
    const std::shared_ptr<ExchangeClient> attached = client;
    // A read of ours under way confirms as well when it answers.
    if (!attached || disposed || confirming || positionsRequest) {
        co_return;
    }
    confirming = true;
    const std::uint64_t gen = generation;
    bool stored = false;
    const std::uint64_t asked = ++stamp;
    try {
        positionsRequest = asked;
        pushedDuringRead.clear();
        lastPublished.clear();
        answerObserved = false;
        const Timestamp askedAt = clock();
        std::vector<Position> fetched = co_await attached->fetchPositions();
        if (!stillAttached(attached, gen)) {
            co_return;
        }
        if (positionsRequest == asked) {
            positionsRequest.reset();
        }
        if (!attached->lastError()) {
            if (positionsStamp < asked) {
                storePositions(std::move(fetched), asked, true);
            } else {
                acceptRead(asked);
            }
            noteRead(slowAnswer(*attached, askedAt));
            stored = true;
        }
    } catch (...) {
    }
    if (!current(gen)) {
        co_return;
    }
    confirming = false;
    if (positionsRequest == asked) {
        positionsRequest.reset();
    }
    if (stored) {
        const Pnl pnl = computePnl(std::nullopt);
        publish({.floatingPnl = pnl.floating, .positions = positions, .lastSyncAt = clock()});
        co_await tick();
    }
}

QCoro::Task<Sending> AccountRuntime::Core::execute(std::shared_ptr<ExchangeClient> attached,
                                                   EnforcementAction action, std::uint64_t gen,
                                                   std::optional<Decimal> entryExcess)
{
    auto self = shared_from_this();
    const ActionKey key = keyAndCooldown(action, config);
    const Timestamp now = clock();
    pruneAttempts(now);
    const auto* reduce = std::get_if<ReducePositionAction>(&action);
    const std::string leg = reduce ? legKey(reduce->symbol, reduce->positionIdx) : std::string();
    if (reduce && reducedAt.contains(leg)) {
        // No list has shown the leg anew since our last cut of it. A read
        // is asked for now rather than at the next poll: its answer shows
        // the cut, and the evaluation it starts judges the leg as it is.
        spawn(confirmPositions());
        co_return Sending::heldBack;
    }
    if (const auto it = lastAttempt.find(key.key);
        it != lastAttempt.end() && now - it->second.at < it->second.cooldown) {
        if (!reduce) {
            co_return Sending::skipped;
        }
        // A list that shows the last cut taken still shows the breach (or
        // the cut did not happen): it is judged again when the cooldown
        // ends, not at the first poll after it, which may be slow or never
        // answer.
        if (retryKeys.contains(key.key) || lastCutShown(leg)) {
            retryAfterCooldown(key.key);
        }
        co_return Sending::heldBack;
    }
    lastAttempt[key.key] = Attempt{now, key.cooldown};
    retryKeys.erase(key.key);
    const std::string symbol = symbolOf(action);
    std::optional<Position> before;
    if (reduce) {
        const auto it = std::find_if(positions.begin(), positions.end(), [&leg](const Position& p) {
            return legKey(p.symbol, p.positionIdx) == leg;
        });
        if (it != positions.end()) {
            before = *it;
        }
        lastCutFrom[leg] = before;
    }
    const std::string& message = messageOf(action);
    // From here the request may leave: whatever happens to the runtime
    // meanwhile, the outcome is journalled, by a quit that stops waiting
    // for it if need be.
    const std::uint64_t flight = ++nextFlight;
    const auto pending = std::make_shared<InFlight>(InFlight{message, symbol});
    inFlight.emplace(flight, pending);
    Sending sending = Sending::sent;
    try {
        ActionOutcome outcome = ActionOutcome::failed;
        if (reduce) {
            // This cut judges the leg's growth so far: only growth seen from
            // here on is held for a later cut while it cools down.
            tracker.cutSent(leg);
            outcome = co_await attached->reducePosition(reduce->positionIdx, reduce->qty, reduce->side,
                                                        reduce->symbol);
            if (current(gen)) {
                if (outcome == ActionOutcome::done) {
                    // A leg cut is not cut again on the growth this cut took.
                    tracker.noteReduction(reduce->symbol, reduce->positionIdx, reduce->qty, entryExcess);
                    reducedAt[leg] = Cut{++stamp, before, reduce->symbol, reduce->positionIdx, reduce->qty};
                    if (before) {
                        tracker.cutDone(leg, *before, reduce->qty, stamp);
                    }
                } else if (outcome == ActionOutcome::unknown) {
                    // The growth stays held, neither cut again nor let go,
                    // until a list shows whether the cut happened.
                    tracker.holdUnjudged(leg);
                    reducedAt[leg] =
                        Cut{++stamp, before, reduce->symbol, reduce->positionIdx, reduce->qty, true};
                    sending = Sending::heldBack;
                } else {
                    // Refused: nothing happened. The growth is cut again
                    // once the cooldown allows.
                    sending = Sending::givenBack;
                    retryAfterCooldown(key.key);
                }
            }
        } else if (const auto* amend = std::get_if<AmendOrderAction>(&action)) {
            outcome = co_await attached->amendOrderQty(amend->newQty, amend->orderId, amend->symbol);
        } else {
            const auto& cancel = std::get<CancelOrderAction>(action);
            outcome = co_await attached->cancelOrder(cancel.orderId, cancel.symbol);
        }
        // The reason is read with the outcome, before a later call replaces it.
        const std::optional<std::string> lastError = attached->lastError();
        std::string exchangeText = lastError ? std::string(trimmed(*lastError)) : std::string();
        if (exchangeText.empty()) {
            exchangeText = kExchangeRefused;
        }
        Resolution resolution = outcome == ActionOutcome::done     ? Resolution::done
                                : outcome == ActionOutcome::failed ? Resolution::failed
                                                                   : Resolution::unknown;
        if (resolution == Resolution::failed && !pending->journalled) {
            if (const auto orderId = orderIdOf(action)) {
                if (co_await orderVanished(attached, *orderId, gen)) {
                    resolution = Resolution::raceLost;
                }
            }
        }
        if ((resolution == Resolution::unknown || resolution == Resolution::raceLost) && current(gen)) {
            resyncRequested = true;
        }
        // A quit that stopped waiting has journalled it already.
        if (!pending->journalled) {
            pending->journalled = true;
            switch (resolution) {
            case Resolution::done:
                record(kindOf(action), message, true, symbol);
                break;
            case Resolution::failed:
                record(EnforcementKind::error, message + " — не удалось: " + exchangeText, false, symbol);
                break;
            case Resolution::unknown:
                record(EnforcementKind::outcomeUnknown,
                       message + " — связь потеряна, результат неизвестен, проверяю: " + exchangeText, true,
                       symbol);
                break;
            case Resolution::raceLost:
                record(EnforcementKind::entryFilledFirst,
                       message + " — ордер уже исполнился, дальше работает лимит позиции", true, symbol);
                break;
            }
        }
    } catch (...) {
        if (!pending->journalled) {
            pending->journalled = true;
            recordError(symbol + ": " + currentErrorText(), symbol);
        }
    }
    inFlight.erase(flight);
    settled->wake();
    co_return sending;
}

QCoro::Task<bool> AccountRuntime::Core::orderVanished(std::shared_ptr<ExchangeClient> attached,
                                                      std::string orderId, std::uint64_t gen)
{
    auto self = shared_from_this();
    try {
        const std::uint64_t asked = ++stamp;
        std::vector<OpenOrder> fetched = co_await attached->fetchOpenOrders();
        // A failure answered with the last known list proves nothing.
        if (attached->lastError()) {
            co_return false;
        }
        if (stillAttached(attached, gen) && ordersStamp < asked) {
            storeOrders(fetched, asked);
        }
        for (const OpenOrder& order : fetched) {
            if (order.orderId == orderId) {
                co_return false;
            }
        }
        co_return true;
    } catch (...) {
        co_return false;
    }
}

// ---- Facade ------------------------------------------------------------------

std::string apiKeyEntry(const std::string& accountId)
{
    return "account." + accountId + ".apiKey";
}

std::string apiSecretEntry(const std::string& accountId)
{
    return "account." + accountId + ".apiSecret";
}

namespace {

AccountView initialView(const AccountRuntime::Options& options)
{
    AccountView::Fields fields;
    fields.id = options.id;
    fields.exchange = options.exchange;
    fields.label = options.label;
    fields.connection = ConnectionState::disconnected;
    fields.isDemo = options.isDemo;
    fields.hasCredentials = options.hasCredentials;
    fields.limits = options.limits;
    return AccountView(std::move(fields));
}

} // namespace

AccountRuntime::AccountRuntime(Options options)
{
    AccountView initial = initialView(options);
    core_ = std::make_shared<Core>(std::move(options), std::move(initial));
}

AccountRuntime::~AccountRuntime()
{
    core_->release();
}

const std::string& AccountRuntime::id() const
{
    return core_->id;
}

const AccountView& AccountRuntime::view() const
{
    return core_->view;
}

bool AccountRuntime::isStale() const
{
    return core_->isStale();
}

QCoro::Task<void> AccountRuntime::start()
{
    const std::shared_ptr<Core> core = core_;
    co_await core->start();
}

QCoro::Task<void> AccountRuntime::restart()
{
    const std::shared_ptr<Core> core = core_;
    co_await core->stop();
    co_await core->start();
}

QCoro::Task<void> AccountRuntime::dispose()
{
    const std::shared_ptr<Core> core = core_;
    core->disposed = true;
    co_await core->stop();
}

QCoro::Task<void> AccountRuntime::quit()
{
    const std::shared_ptr<Core> core = core_;
    co_await core->quit();
}

QCoro::Task<void> AccountRuntime::updateMeta(MetaChanges changes)
{
    const std::shared_ptr<Core> core = core_;
    core->publish({.label = changes.label,
                   .isDemo = changes.isDemo,
                   .hasCredentials = changes.hasCredentials});
    if (changes.hasCredentials == false) {
        co_await core->stop();
        co_return;
    }
    if (changes.restart) {
        co_await core->stop();
        co_await core->start();
    }
}

void AccountRuntime::applyLimits(RiskLimits limits)
{
    core_->publish({.limits = std::move(limits)});
    if (core_->client) {
        spawn(core_->tick());
    }
}

void AccountRuntime::restoreEvents(std::vector<EnforcementEvent> events)
{
    if (events.empty()) {
        return;
    }
    std::vector<EnforcementEvent> merged = core_->view.events();
    merged.insert(merged.end(), std::make_move_iterator(events.begin()),
                  std::make_move_iterator(events.end()));
    const auto keep = static_cast<std::size_t>(std::max(0, core_->config.eventsPerAccount));
    if (merged.size() > keep) {
        merged.resize(keep);
    }
    core_->publish({.events = std::move(merged)});
}

void AccountRuntime::recordError(std::string text, std::string symbol)
{
    core_->recordError(std::move(text), std::move(symbol));
}

std::size_t AccountRuntime::coolingDown() const
{
    return core_->lastAttempt.size();
}

} // namespace stelmar
