#include "runtime/account_runtime.h"

#include "domain/engine/limit_engine.h"
#include "domain/models/leg_increase.h"
#include "domain/models/text_util.h"
#include "runtime/detached_task.h"
#include "runtime/entry_tracker.h"
#include "runtime/leg_cut.h"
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
    aside,      // still unsettled when the evaluation went on: in flight
};

bool isOrderAction(const EnforcementAction& action)
{
    return !std::holds_alternative<ReducePositionAction>(action);
}

const char* const kQuitUnanswered = "программа закрыта до ответа биржи";
const char* const kOutcomeUnknown = " — связь потеряна, результат неизвестен, проверяю: ";
// What became of a cut whose outcome was unknown, once the exchange tells.
const char* const kSettledDone = " — результат выяснен: биржа исполнила сокращение";
const char* const kSettledFailed = " — результат выяснен: биржа сокращение не исполнила";

// The explanation of a cut an earlier run of the program sent.
std::string earlierCutMessage(const PendingCut& cut)
{
    return cut.symbol + ": сокращение позиции на " + cut.qty.toString() + ", отправленное до перезапуска (ордер "
        + cut.linkId + ")";
}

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
        , ledger(std::move(options.cutLedger))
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
    std::shared_ptr<CutLedger> ledger;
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
    // Order actions still cooling down, by action key; entries go once
    // their cooldown has passed.
    std::map<std::string, Attempt> lastAttempt;
    // Orders whose action an evaluation left running aside.
    std::set<std::string> ordersInFlight;
    // Each leg's last cut, by legKey, until nothing is owed for it. They
    // belong to the account: a restart that keeps its keys keeps them.
    std::map<std::string, LegCut> cuts;
    // The keys the cuts were made with (key and environment).
    std::optional<std::pair<std::string, bool>> cutsKeys;
    // The durable records of an earlier run have been taken in.
    bool ledgerRead = false;
    // Unknown cuts a list showed made, by link id: the journal says what
    // became of them once their orders tell (a list cannot tell the cut
    // from the trader's own trade).
    std::map<std::string, LegCut> unjournalled;

    std::uint64_t stamp = 0;
    std::uint64_t positionsStamp = 0;   // when the stored positions were stored
    std::uint64_t positionsOrigin = 0;  // when their data was asked for
    std::uint64_t ordersStamp = 0;
    std::uint64_t ordersOrigin = 0;
    // Our own list reads under way, by the stamp of their request.
    std::optional<std::uint64_t> positionsRequest;
    std::optional<std::uint64_t> ordersRequest;
    bool polling = false;
    bool pollOwed = false;
    // The client's failure shown while its connection reported an error.
    std::optional<std::string> connectionError;
    // Set when an evaluation that began before a stop ends. No order action
    // is worked out from an order list asked for before this stamp, and the
    // legs that evaluation cut (`barrierLegs`) are not judged from a
    // position list asked for before it: it may not show their cuts yet.
    std::uint64_t evaluationBarrier = 0;
    std::set<std::string> barrierLegs;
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
    // The list stored last was published as a read's answer, and the legs
    // it holds that the read did not speak for (see
    // ExchangeClient::publishingReadAside).
    bool storedReadAnswer = false;
    std::set<std::string> storedReadAside;
    // A read asked for to confirm the cuts of slow rows is under way.
    bool confirming = false;
    // The first push not evaluated yet: the evaluation after pushes comes
    // no later than `tickMaxDelay` after it, however often they come.
    std::optional<Timestamp> firstUnevaluatedPush;
    // An evaluation when the earliest cut held back may go: its cooldown
    // over, or no copy of an unknown cut able to arrive any more.
    std::unique_ptr<TimerHandle> retryTimer;
    std::optional<Timestamp> retryAt;
    // Actions whose request has left and whose outcome is not journalled
    // yet; a quit waits for them. `journalled` is set when the quit gave up
    // waiting and journalled the unknown outcome in their place.
    struct InFlight {
        std::string message;
        std::string symbol;
        std::shared_ptr<ExchangeClient> client;
        // A cut: its durable record, rewritten when the quit journals it.
        std::optional<PendingCut> cut;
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
                     const std::optional<std::string>& readLeg, const std::set<std::string>& readAside);
    void onOrders(const std::vector<OpenOrder>& pushed);
    void onState(ConnectionState state);
    // `read`: the answer of a read of ours that succeeded, not a list the
    // client published on its own.
    // `readAnswer`: published by the client as a read's answer; `readLeg`:
    // published after the client's read of that leg alone; `readAside`:
    // legs a read's answer does not speak for (ExchangeClient::publishingReadAside).
    void storePositions(std::vector<Position> list, std::optional<std::uint64_t> origin, bool read,
                        bool readAnswer = false, const std::optional<std::string>& readLeg = std::nullopt,
                        const std::set<std::string>& readAside = {});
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
    // An evaluation at `due` (the earliest asked for wins).
    void evaluateAt(Timestamp due);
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
    // The order was in the list an evaluation judged and is not in the
    // account's list any more.
    bool orderGone(const std::vector<OpenOrder>& evaluated, const std::string& orderId) const;
    // Whether the leg's size or side in the current list differs from the
    // list an evaluation was made of (or it appeared or went since).
    bool legMoved(const std::vector<Position>& evaluated, const std::string& symbol,
                  std::int64_t positionIdx) const;
    // `entryExcess`: for a cut, the part of the leg's entry it was worked
    // out against that lay above the entry limit.
    QCoro::Task<Sending> execute(std::shared_ptr<ExchangeClient> attached, EnforcementAction action,
                              std::uint64_t gen, std::optional<Decimal> entryExcess = std::nullopt);
    // Executes the action, waiting for it at most `actionWait`: one still
    // unsettled then goes on aside (its leg or order counts as in flight)
    // and answers `heldBack` for a cut, `sent` for an order action.
    QCoro::Task<Sending> executeAtMost(std::shared_ptr<ExchangeClient> attached, EnforcementAction action,
                                       std::uint64_t gen, std::optional<Decimal> entryExcess);
    QCoro::Task<Sending> cut(std::shared_ptr<ExchangeClient> attached, ReducePositionAction action,
                             std::uint64_t gen, std::optional<Decimal> entryExcess);
    // Journals what became of an action and ends its flight.
    void journalOutcome(const std::shared_ptr<InFlight>& pending, EnforcementKind kind, Resolution resolution,
                        const std::string& exchangeText);
    // The cuts an earlier run wrote down and never settled become this
    // account's unknown cuts, each to be settled by its order.
    QCoro::Task<void> takeInLedger(std::uint64_t gen);
    // Asks the exchange about every unknown cut whose order is not being
    // looked up already.
    void lookUpUnknownCuts();
    QCoro::Task<void> lookUp(std::shared_ptr<ExchangeClient> attached, std::string leg);
    QCoro::Task<void> journalWhenTold(std::shared_ptr<ExchangeClient> attached, std::string linkId);
    // An unknown cut settled by the exchange's word: journalled as what
    // became of that same cut; a cut not made gives its growth back.
    void settleUnknown(LegCut& cut, ActionOutcome outcome, bool shownByList);
    // Writes the cut's durable record, or removes it once settled.
    QCoro::Task<void> writeDown(LegCut cut);
    void strikeOut(const std::string& linkId);
    PendingCut pendingOf(const LegCut& cut) const;
    // Forgets the cuts of the account (new keys, removal, disabling).
    void forgetCuts();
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
        // Cuts made with other keys are another account's.
        const std::pair<std::string, bool> keys{credentials.apiKey, credentials.isDemo};
        if (cutsKeys && *cutsKeys != keys) {
            forgetCuts();
        }
        cutsKeys = keys;
        created = clientFactory(view.exchange());
        if (!created) {
            throw std::runtime_error("биржа " + view.exchange() + " не поддерживается");
        }
        client = created;
        subscribe(created);
        co_await created->connect(credentials);
        if (stillAttached(created, gen)) {
            // Cuts an earlier run left unsettled come first: their legs are
            // cut only under their link ids until the exchange tells.
            co_await takeInLedger(gen);
        }
        if (!stillAttached(created, gen)) {
            superseded = true;
        } else {
            publish({.connection = created->state()});
            startPolling();
            lookUpUnknownCuts();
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
                         const std::set<std::string> aside = from->publishingReadAside();
                         guarded(kPositionStream, [&list, answer, &leg, &aside](Core& core) {
                             core.onPositions(list, answer, leg, aside);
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
    firstUnevaluatedPush.reset();
    slowRows.clear();
    pushedDuringRead.clear();
    answerObserved = false;
    storedReadAnswer = false;
    storedReadAside.clear();
    lastPublished.clear();
    confirming = false;
    subscriptions.reset();
    std::shared_ptr<ExchangeClient> detached = std::move(client);
    client.reset();
    positions.clear();
    orders.clear();
    lastAttempt.clear();
    positionsOrigin = 0;
    ordersOrigin = 0;
    // What the account's cuts still owe outlives the session: their
    // records, and the growth the tracker holds for their legs.
    std::set<std::string> owed;
    for (auto& [leg, cut] : cuts) {
        owed.insert(leg);
        cut.lookingUp = false;
        // Lists of the new session are asked for after these cuts left.
        cut.leftAt = 0;
        cut.doneAt = 0;
    }
    for (auto& [linkId, cut] : unjournalled) {
        cut.lookingUp = false;
    }
    tracker.resetExcept(owed);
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
        std::vector<PendingCut> unanswered;
        for (const auto& [flight, pending] : inFlight) {
            if (!pending->journalled) {
                pending->journalled = true;
                record(EnforcementKind::outcomeUnknown, pending->message + kOutcomeUnknown + kQuitUnanswered,
                       true, pending->symbol);
                if (pending->cut) {
                    unanswered.push_back(*pending->cut);
                }
            }
        }
        // The next start looks these up and journals what became of them.
        for (PendingCut& cut : unanswered) {
            cut.journalledUnknown = true;
            if (const auto it = cuts.find(legKey(cut.symbol, cut.positionIdx));
                it != cuts.end() && it->second.linkId == cut.linkId) {
                it->second.journalledUnknown = true;
            }
            if (ledger) {
                co_await ledger->record(std::move(cut));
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
                                      const std::optional<std::string>& readLeg,
                                      const std::set<std::string>& readAside)
{
    const bool ownRead = positionsRequest.has_value();
    if (!ownRead) {
        slowRows.clear();
        storePositions(pushed, positionsRequest, false, readAnswer, readLeg, readAside);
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
        storePositions(pushed, positionsRequest, false, readAnswer, readLeg, readAside);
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
                                          const std::optional<std::string>& readLeg,
                                          const std::set<std::string>& readAside)
{
    std::erase_if(list, [](const Position& position) { return !position.size.isPositive(); });
    positions = std::move(list);
    storedReadAnswer = readAnswer;
    storedReadAside = readAnswer ? readAside : std::set<std::string>{};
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
                        readLeg.value_or(std::string()), readAside);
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
        // Our read's answer as the client published it: a leg it held as
        // pushed is no word of the read, and a read that showed no leg
        // itself may have been short.
        using Source = EntryTracker::ListSource;
        tracker.observe(positions, storedReadAnswer ? Source::read : Source::push, {}, storedReadAside);
    }
    // The read's answer was observed when the client published it.
    tracker.readAnswered(origin);
}

// Lists asked for after a cut left tell what became of it. An unknown cut
// counts as made only when such a list shows the leg smaller by at least
// the cut; a leg that merely changed settles nothing. A cut the exchange
// answered as done lets the next cut of its leg go once such a list shows
// the leg anew: a read of ours, or a published list in which the leg
// moved (the client may publish its old list again).
void AccountRuntime::Core::settleCuts(std::uint64_t origin, bool read, const std::set<std::string>* only)
{
    const Timestamp now = clock();
    for (auto it = cuts.begin(); it != cuts.end();) {
        LegCut& cut = it->second;
        if (only && !only->contains(it->first)) {
            ++it;
            continue;
        }
        if (!cut.madeByList && cut.madeBy(positions, origin)) {
            settleUnknown(cut, ActionOutcome::done, true);
        } else if (!cut.shown && cut.shownBy(positions, origin, read)) {
            cut.shown = true;
            if (now < cut.coolsUntil && cut.permit(now, positions).retryAt) {
                // Still a breach once the cooldown is over: judged then, not
                // at the first poll after it, which may be slow or never answer.
                evaluateAt(cut.coolsUntil);
            }
        }
        it = cut.spent(now) ? cuts.erase(it) : std::next(it);
    }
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
    // After an evaluation that outlived a stop, the legs it cut wait for the
    // first position list asked for once it had ended (a poll or a push
    // brings it), order actions for the first such order list. Every other
    // leg is judged on the lists at hand, so neither a failing read nor a
    // silent stream holds back their cuts.
    const bool positionsCurrent = positionsOrigin >= evaluationBarrier;
    if (positionsCurrent) {
        barrierLegs.clear();
    }
    const bool ordersCurrent = ordersOrigin >= evaluationBarrier;
    // Unknown cuts are settled by their orders, asked for aside.
    lookUpUnknownCuts();
    ticking = true;
    // This evaluation judges every push so far.
    firstUnevaluatedPush.reset();
    debounce.reset();
    const std::uint64_t gen = generation;
    const std::shared_ptr<ExchangeClient> attached = client;
    const std::uint64_t seen = tracker.mark();
    // The legs this evaluation sends cuts for.
    std::set<std::string> cutLegs;
    evaluating = attached;
    try {
        if (view.limits().isConfigured()) {
            auto rules = std::make_shared<RuleLookups>();
            const std::map<std::string, LegIncrease> increases = tracker.increasesAt();
            const std::vector<Position> evaluated = positions;
            const std::vector<OpenOrder> evaluatedOrders = orders;
            AccountSnapshot snapshot(view.limits(), positions, orders, increases,
                                     [attached, rules](std::string symbol) {
                                         return lookupRules(attached, rules, std::move(symbol));
                                     });
            std::vector<EnforcementAction> actions = co_await engine->evaluate(std::move(snapshot));
            // Position cuts first: a breach never waits behind order actions.
            std::stable_partition(actions.begin(), actions.end(),
                                  [](const EnforcementAction& action) { return !isOrderAction(action); });
            // The legs the barrier holds are judged on a list that shows them
            // once their cuts are in.
            std::set<std::string> heldBack = barrierLegs;
            std::set<std::string> givenBack;
            std::set<std::string> wentAside;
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
                if (const std::optional<std::string> orderId = orderIdOf(action);
                    orderId && orderGone(evaluatedOrders, *orderId)) {
                    // Gone since it was worked out: cancelled by an action of
                    // ours that ended meanwhile, or filled or cancelled by the
                    // trader. Nothing is sent for it.
                    continue;
                }
                const auto* reduce = std::get_if<ReducePositionAction>(&action);
                const std::string leg = reduce ? legKey(reduce->symbol, reduce->positionIdx) : std::string();
                if (reduce && legMoved(evaluated, reduce->symbol, reduce->positionIdx)) {
                    // The leg changed while the rules or earlier actions were
                    // awaited: this cut was worked out for a size it no longer
                    // has. The next evaluation judges the leg as it is now.
                    heldBack.insert(leg);
                    tickAgain = true;
                    continue;
                }
                if (reduce && barrierLegs.contains(leg)) {
                    continue;
                }
                if (reduce && slowRows.contains(leg)) {
                    // Worked out from an answer that travelled longer than a
                    // poll period: not sent now. A read is asked for, and
                    // the evaluation its answer starts judges the leg as it
                    // shows it; when the read fails, the next poll asks
                    // again. This evaluation goes on with the other legs.
                    heldBack.insert(leg);
                    spawn(confirmPositions());
                    continue;
                }
                std::optional<Decimal> entryExcess;
                if (reduce) {
                    entryExcess = entryExcessOf(view.limits(), increases, evaluated, *reduce);
                    cutLegs.insert(leg);
                }
                const Sending sending = co_await executeAtMost(attached, action, gen, std::move(entryExcess));
                if (reduce && sending == Sending::heldBack) {
                    heldBack.insert(leg);
                } else if (reduce && sending == Sending::givenBack) {
                    // Its growth stays held whole until it is cut again.
                    givenBack.insert(leg);
                } else if (reduce && sending == Sending::aside) {
                    wentAside.insert(leg);
                } else if (!reduce && (sending == Sending::sent || sending == Sending::aside)) {
                    ++orderActionsSent;
                }
            }
            // A cut that went aside and has been settled since is judged as
            // its outcome says, as one the evaluation waited for would be.
            for (const std::string& key : wentAside) {
                const auto cut = cuts.find(key);
                if (cut == cuts.end()) {
                    continue;
                }
                if (cut->second.outcome == LegCut::Outcome::unknown) {
                    heldBack.insert(key);
                } else if (cut->second.outcome == LegCut::Outcome::failed) {
                    givenBack.insert(key);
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
        // for lists asked for from here on to judge the legs it cut.
        evaluationBarrier = ++stamp;
        barrierLegs.insert(cutLegs.begin(), cutLegs.end());
        if (closeAfterEvaluation) {
            closeAfterEvaluation = false;
            // Actions it left running aside end first: each is journalled.
            spawn([](std::shared_ptr<Core> core, std::shared_ptr<ExchangeClient> used) -> QCoro::Task<void> {
                const auto busy = [&core, &used] {
                    return std::any_of(core->inFlight.begin(), core->inFlight.end(),
                                       [&used](const auto& flight) { return flight.second->client == used; });
                };
                while (busy()) {
                    co_await core->settled->next();
                }
                co_await closeClient(used);
            }(self, attached));
        }
    }
    if (tickAgain && !disposed) {
        tickAgain = false;
        spawn(tick());
    }
}

bool AccountRuntime::Core::orderGone(const std::vector<OpenOrder>& evaluated, const std::string& orderId) const
{
    const auto listed = [&orderId](const std::vector<OpenOrder>& list) {
        return std::any_of(list.begin(), list.end(), [&orderId](const OpenOrder& o) { return o.orderId == orderId; });
    };
    return listed(evaluated) && !listed(orders);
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
        if (const auto cut = cuts.find(key); cut != cuts.end() && cut->second.outcome == LegCut::Outcome::inFlight) {
            // Its cut is on its way (settled aside): the outcome takes the
            // growth off or gives it back; a list meanwhile may already
            // show the cut, so nothing is judged from it. Growth since the
            // cut left waits for the leg's next cut.
            tracker.holdSinceCutInFlight(key);
            continue;
        }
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
}

void AccountRuntime::Core::evaluateAt(Timestamp due)
{
    if (!client || disposed) {
        return;
    }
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

QCoro::Task<Sending> AccountRuntime::Core::executeAtMost(std::shared_ptr<ExchangeClient> attached,
                                                         EnforcementAction action, std::uint64_t gen,
                                                         std::optional<Decimal> entryExcess)
{
    auto self = shared_from_this();
    struct Run {
        bool finished = false;
        bool aside = false;
        Sending sending = Sending::sent;
    };
    const auto run = std::make_shared<Run>();
    spawn([](std::shared_ptr<Core> core, std::shared_ptr<Run> run, std::shared_ptr<ExchangeClient> attached,
             EnforcementAction action, std::uint64_t gen, std::optional<Decimal> entryExcess) -> QCoro::Task<void> {
        const auto* reduce = std::get_if<ReducePositionAction>(&action);
        const std::string leg = reduce ? legKey(reduce->symbol, reduce->positionIdx) : std::string();
        run->sending = co_await core->execute(std::move(attached), std::move(action), gen, std::move(entryExcess));
        run->finished = true;
        core->settled->wake();
        if (run->aside && core->current(gen)) {
            // The evaluation that sent it has gone on: the outcome is judged
            // by the next one, on a list that shows the cut.
            const auto cut = core->cuts.find(leg);
            if (cut != core->cuts.end() && cut->second.outcome == LegCut::Outcome::done && !cut->second.shown) {
                spawn(core->confirmPositions());
            } else {
                core->schedule();
            }
        }
    }(self, run, std::move(attached), std::move(action), gen, std::move(entryExcess)));
    if (run->finished) {
        co_return run->sending;
    }
    const auto timeUp = std::make_shared<bool>(false);
    const std::weak_ptr<Core> weak = weak_from_this();
    const std::unique_ptr<TimerHandle> timer = timers->startOneShot(config.actionWait, [weak, timeUp] {
        *timeUp = true;
        if (const auto core = weak.lock()) {
            core->settled->wake();
        }
    });
    while (!run->finished && !*timeUp) {
        co_await settled->next();
    }
    if (run->finished) {
        co_return run->sending;
    }
    // Settled aside: its leg or order counts as in flight, and its outcome
    // is journalled when it comes.
    run->aside = true;
    co_return Sending::aside;
}

QCoro::Task<Sending> AccountRuntime::Core::execute(std::shared_ptr<ExchangeClient> attached,
                                                   EnforcementAction action, std::uint64_t gen,
                                                   std::optional<Decimal> entryExcess)
{
    auto self = shared_from_this();
    if (const auto* reduce = std::get_if<ReducePositionAction>(&action)) {
        co_return co_await cut(std::move(attached), *reduce, gen, std::move(entryExcess));
    }
    const ActionKey key = keyAndCooldown(action, config);
    const Timestamp now = clock();
    pruneAttempts(now);
    const std::string orderId = orderIdOf(action).value_or(std::string());
    if (ordersInFlight.contains(orderId)) {
        co_return Sending::skipped;
    }
    if (const auto it = lastAttempt.find(key.key);
        it != lastAttempt.end() && now - it->second.at < it->second.cooldown) {
        co_return Sending::skipped;
    }
    lastAttempt[key.key] = Attempt{now, key.cooldown};
    const std::string symbol = symbolOf(action);
    const std::string& message = messageOf(action);
    // From here the request may leave: whatever happens to the runtime
    // meanwhile, the outcome is journalled, by a quit that stops waiting
    // for it if need be.
    const std::uint64_t flight = ++nextFlight;
    const auto pending = std::make_shared<InFlight>(InFlight{message, symbol, attached, std::nullopt});
    inFlight.emplace(flight, pending);
    ordersInFlight.insert(orderId);
    try {
        ActionOutcome outcome = ActionOutcome::failed;
        if (const auto* amend = std::get_if<AmendOrderAction>(&action)) {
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
            if (co_await orderVanished(attached, orderId, gen)) {
                resolution = Resolution::raceLost;
            }
        }
        if ((resolution == Resolution::unknown || resolution == Resolution::raceLost) && current(gen)) {
            resyncRequested = true;
        }
        journalOutcome(pending, kindOf(action), resolution, exchangeText);
    } catch (...) {
        if (!pending->journalled) {
            pending->journalled = true;
            recordError(symbol + ": " + currentErrorText(), symbol);
        }
    }
    ordersInFlight.erase(orderId);
    inFlight.erase(flight);
    settled->wake();
    co_return Sending::sent;
}

// A position cut, as its leg's record allows: a new one under a new link
// id once the last is settled, the open one again under its own link id,
// or nothing yet. Written down before its request leaves.
QCoro::Task<Sending> AccountRuntime::Core::cut(std::shared_ptr<ExchangeClient> attached, ReducePositionAction action,
                                               std::uint64_t gen, std::optional<Decimal> entryExcess)
{
    auto self = shared_from_this();
    const std::string leg = legKey(action.symbol, action.positionIdx);
    const Timestamp now = clock();
    const auto open = cuts.find(leg);
    const LegCut::Permit permit = open == cuts.end() ? LegCut::Permit{} : open->second.permit(now, positions);
    switch (permit.step) {
    case LegCut::Step::hold:
        if (permit.retryAt) {
            evaluateAt(*permit.retryAt);
        }
        co_return Sending::heldBack;
    case LegCut::Step::waitForList:
        // No list has shown the leg anew since our last cut of it. A read
        // is asked for now rather than at the next poll: its answer shows
        // the cut, and the evaluation it starts judges the leg as it is.
        spawn(confirmPositions());
        co_return Sending::heldBack;
    case LegCut::Step::sendNew:
    case LegCut::Step::sendAgain:
        break;
    }
    const bool again = permit.step == LegCut::Step::sendAgain;
    std::optional<Position> before;
    if (const auto it = std::find_if(positions.begin(), positions.end(),
                                     [&leg](const Position& p) { return legKey(p.symbol, p.positionIdx) == leg; });
        it != positions.end()) {
        before = *it;
    }
    LegCut next;
    const Timestamp cooledBefore = open == cuts.end() ? now : open->second.coolsUntil;
    if (again) {
        // The same cut as far as the exchange is concerned: it carries out
        // at most one request under this link id.
        next = open->second;
        next.qty = std::min(next.qty, action.qty);
        // A list tells of this cut only by the leg's decrease from here:
        // what the leg lost before this copy left was the trader's, or an
        // earlier copy's that its order will tell of.
        next.before = before;
    } else {
        next.symbol = action.symbol;
        next.positionIdx = action.positionIdx;
        next.side = action.side;
        next.message = action.message;
        next.linkId = attached->newCutLinkId(action.symbol, action.positionIdx);
        next.qty = action.qty;
        next.before = before;
        next.firstBefore = before;
    }
    next.outcome = LegCut::Outcome::inFlight;
    next.sentAt = now;
    next.coolsUntil = now + config.reduceCooldown;
    next.shown = false;
    next.lookingUp = false;
    if (ledger) {
        PendingCut written = pendingOf(next);
        co_await ledger->record(std::move(written));
        const auto still = cuts.find(leg);
        const bool unchanged = again ? still != cuts.end() && still->second.linkId == next.linkId &&
                                           still->second.outcome == LegCut::Outcome::unknown
                                     : still == cuts.end() || !still->second.open();
        if (!current(gen) || !unchanged) {
            // Stopped, or the leg's cut settled while it was written down:
            // nothing leaves.
            if (!again) {
                strikeOut(next.linkId);
            }
            co_return Sending::heldBack;
        }
    }
    next.leftAt = ++stamp;
    const bool followsUnknown = again && next.journalledUnknown;
    const std::string linkId = next.linkId;
    cuts[leg] = next;
    const std::uint64_t flight = ++nextFlight;
    const auto pending = std::make_shared<InFlight>(
        InFlight{followsUnknown ? next.message : action.message, action.symbol, attached, pendingOf(next)});
    inFlight.emplace(flight, pending);
    Sending sending = Sending::sent;
    try {
        // This cut judges the leg's growth so far: only growth seen from
        // here on is held for a later cut while it cools down.
        tracker.cutSent(leg, again);
        CutOrder order{action.symbol, action.positionIdx, action.side, action.qty, linkId, again};
        CutReply reply = co_await attached->placeCut(std::move(order));
        ActionOutcome outcome = reply.outcome;
        const auto stored = cuts.find(leg);
        LegCut* mine = stored != cuts.end() && stored->second.linkId == linkId ? &stored->second : nullptr;
        if (mine) {
            if (reply.lastCopyBy && (!mine->lastCopyBy || *mine->lastCopyBy < *reply.lastCopyBy)) {
                mine->lastCopyBy = reply.lastCopyBy;
            }
            if (again && outcome == ActionOutcome::failed && mine->lastCopyBy && !mine->noCopyCanArrive(clock())) {
                // Refused, but an earlier copy under this id may still arrive.
                outcome = ActionOutcome::unknown;
            }
        }
        if (mine && mine->outcome == LegCut::Outcome::inFlight && again && outcome == ActionOutcome::done &&
            reply.executedQty && reply.executedQty->isPositive() && *reply.executedQty != action.qty) {
            // The exchange had carried out an earlier copy under this link
            // id, of another quantity: that cut is settled, this one never
            // happened. What is still over the limit is cut under a new id.
            pending->journalled = true;
            mine->outcome = LegCut::Outcome::unknown;
            mine->qty = *reply.executedQty;
            mine->coolsUntil = cooledBefore;  // nothing was cut now
            settleUnknown(*mine, ActionOutcome::done, false);
            inFlight.erase(flight);
            settled->wake();
            co_return Sending::heldBack;
        }
        if (mine && mine->outcome == LegCut::Outcome::inFlight) {
            if (outcome == ActionOutcome::done) {
                mine->outcome = LegCut::Outcome::done;
                // A leg cut is not cut again on the growth this cut took.
                // (Its record outlived any restart since, and with it the
                // tracker's state of the leg.) A list had shown it already
                // when the cut went again under its link id.
                if (!std::exchange(mine->madeByList, false)) {
                    mine->doneAt = ++stamp;
                    tracker.noteReduction(action.symbol, action.positionIdx, action.qty, entryExcess);
                    // Only a copy the exchange accepted was carried out from
                    // the leg as this one left it; a looked-up order may be
                    // an earlier copy's, which the lists may show already.
                    const std::optional<Position>& from = again && !reply.accepted ? mine->firstBefore : before;
                    if (from) {
                        tracker.cutDone(leg, *from, action.qty, mine->doneAt);
                    }
                }
            } else if (outcome == ActionOutcome::unknown) {
                // The growth stays held, neither cut again nor let go, until
                // the exchange tells whether the cut happened.
                mine->outcome = LegCut::Outcome::unknown;
                tracker.holdUnsettled(leg);
                sending = Sending::heldBack;
                evaluateAt(mine->coolsUntil);
            } else {
                // Refused: nothing happened. The growth is cut again once
                // the cooldown allows.
                mine->outcome = LegCut::Outcome::failed;
                tracker.holdUnjudged(leg);
                sending = Sending::givenBack;
                evaluateAt(mine->coolsUntil);
            }
        }
        const std::optional<std::string> lastError = attached->lastError();
        std::string exchangeText = lastError ? std::string(trimmed(*lastError)) : std::string();
        if (exchangeText.empty()) {
            exchangeText = kExchangeRefused;
        }
        if (outcome == ActionOutcome::unknown && current(gen)) {
            resyncRequested = true;
        }
        const bool journalledHere = !pending->journalled;
        if (followsUnknown && outcome != ActionOutcome::unknown && journalledHere) {
            // The journal holds this cut as unknown: it now says what
            // became of that same cut.
            pending->journalled = true;
            if (outcome == ActionOutcome::done) {
                record(EnforcementKind::positionReduced, next.message + kSettledDone, true, action.symbol);
            } else {
                record(EnforcementKind::error, next.message + kSettledFailed, false, action.symbol);
            }
        } else if (followsUnknown && outcome == ActionOutcome::unknown) {
            pending->journalled = true;  // journalled as unknown already
        } else {
            journalOutcome(pending, EnforcementKind::positionReduced,
                           outcome == ActionOutcome::done     ? Resolution::done
                           : outcome == ActionOutcome::failed ? Resolution::failed
                                                              : Resolution::unknown,
                           exchangeText);
        }
        if (journalledHere) {
            if (outcome == ActionOutcome::unknown) {
                if (mine) {
                    mine->journalledUnknown = true;
                    spawn(writeDown(*mine));
                }
            } else {
                strikeOut(linkId);
            }
        }
    } catch (...) {
        if (!pending->journalled) {
            pending->journalled = true;
            recordError(action.symbol + ": " + currentErrorText(), action.symbol);
        }
        // Whether it left cannot be told: settled by its order.
        if (const auto it = cuts.find(leg);
            it != cuts.end() && it->second.linkId == linkId && it->second.outcome == LegCut::Outcome::inFlight) {
            it->second.outcome = LegCut::Outcome::unknown;
        }
        sending = Sending::heldBack;
    }
    inFlight.erase(flight);
    settled->wake();
    co_return sending;
}

void AccountRuntime::Core::journalOutcome(const std::shared_ptr<InFlight>& pending, EnforcementKind kind,
                                          Resolution resolution, const std::string& exchangeText)
{
    // A quit that stopped waiting has journalled it already.
    if (pending->journalled) {
        return;
    }
    pending->journalled = true;
    switch (resolution) {
    case Resolution::done:
        record(kind, pending->message, true, pending->symbol);
        break;
    case Resolution::failed:
        record(EnforcementKind::error, pending->message + " — не удалось: " + exchangeText, false, pending->symbol);
        break;
    case Resolution::unknown:
        record(EnforcementKind::outcomeUnknown, pending->message + kOutcomeUnknown + exchangeText, true,
               pending->symbol);
        break;
    case Resolution::raceLost:
        record(EnforcementKind::entryFilledFirst,
               pending->message + " — ордер уже исполнился, дальше работает лимит позиции", true, pending->symbol);
        break;
    }
}

PendingCut AccountRuntime::Core::pendingOf(const LegCut& cut) const
{
    return PendingCut{id,          cut.symbol, cut.positionIdx, cut.side, cut.qty, cut.linkId,
                      cut.sentAt, cut.journalledUnknown};
}

QCoro::Task<void> AccountRuntime::Core::writeDown(LegCut cut)
{
    auto self = shared_from_this();
    if (ledger) {
        PendingCut written = pendingOf(cut);
        co_await ledger->record(std::move(written));
    }
}

void AccountRuntime::Core::strikeOut(const std::string& linkId)
{
    if (ledger) {
        spawn(ledger->remove(linkId));
    }
}

QCoro::Task<void> AccountRuntime::Core::takeInLedger(std::uint64_t gen)
{
    auto self = shared_from_this();
    if (!ledger || ledgerRead) {
        co_return;
    }
    std::vector<PendingCut> pending = co_await ledger->pending();
    if (!current(gen)) {
        co_return;
    }
    ledgerRead = true;
    for (const PendingCut& written : pending) {
        const std::string leg = legKey(written.symbol, written.positionIdx);
        if (written.accountId != id || unjournalled.contains(written.linkId)) {
            continue;
        }
        if (const auto held = cuts.find(leg); held != cuts.end() && held->second.linkId == written.linkId) {
            continue;
        }
        LegCut cut;
        cut.symbol = written.symbol;
        cut.positionIdx = written.positionIdx;
        cut.side = written.side;
        cut.message = earlierCutMessage(written);
        cut.linkId = written.linkId;
        cut.qty = written.qty;
        cut.sentAt = written.lastSentAt;
        cut.coolsUntil = written.lastSentAt + config.reduceCooldown;
        cut.lastCopyBy = written.lastSentAt + config.cutCopyWindow;
        cut.outcome = LegCut::Outcome::unknown;
        cut.journalledUnknown = written.journalledUnknown;
        // Whatever it became, it was of growth before this run saw the leg.
        tracker.cutLeftBefore(leg);
        // The leg's latest cut rules its next one; an earlier one (settled
        // by a list, or sent before the latest) is looked up and journalled.
        const auto held = cuts.find(leg);
        if (held == cuts.end()) {
            cuts.emplace(leg, std::move(cut));
        } else if (held->second.sentAt < cut.sentAt && held->second.outcome == LegCut::Outcome::unknown &&
                   !held->second.lookingUp) {
            LegCut earlier = std::exchange(held->second, std::move(cut));
            unjournalled.emplace(earlier.linkId, std::move(earlier));
        } else {
            unjournalled.emplace(cut.linkId, std::move(cut));
        }
    }
}

void AccountRuntime::Core::lookUpUnknownCuts()
{
    if (!client || disposed) {
        return;
    }
    for (auto& [leg, cut] : cuts) {
        if (cut.outcome == LegCut::Outcome::unknown && !cut.lookingUp) {
            spawn(lookUp(client, leg));
        }
    }
    for (auto& [linkId, cut] : unjournalled) {
        if (!cut.lookingUp) {
            spawn(journalWhenTold(client, linkId));
        }
    }
}

QCoro::Task<void> AccountRuntime::Core::journalWhenTold(std::shared_ptr<ExchangeClient> attached, std::string linkId)
{
    auto self = shared_from_this();
    const auto found = unjournalled.find(linkId);
    if (found == unjournalled.end() || found->second.lookingUp) {
        co_return;
    }
    found->second.lookingUp = true;
    const LegCut asked = found->second;
    CutReply told;
    try {
        CutOrder order{asked.symbol, asked.positionIdx, asked.side, asked.qty, asked.linkId};
        told = co_await attached->lookUpCut(std::move(order), asked.noCopyCanArrive(clock()));
    } catch (...) {
        told = CutReply{};
    }
    const ActionOutcome outcome = told.outcome;
    const auto now = unjournalled.find(linkId);
    if (now == unjournalled.end()) {
        co_return;
    }
    now->second.lookingUp = false;
    if (outcome == ActionOutcome::unknown) {
        if (asked.lastCopyBy && !asked.noCopyCanArrive(clock())) {
            evaluateAt(*asked.lastCopyBy + std::chrono::milliseconds(1));
        }
        co_return;
    }
    if (outcome == ActionOutcome::done) {
        record(EnforcementKind::positionReduced, asked.message + kSettledDone, true, asked.symbol);
    } else {
        record(EnforcementKind::error, asked.message + kSettledFailed, false, asked.symbol);
    }
    unjournalled.erase(now);
    strikeOut(linkId);
}

QCoro::Task<void> AccountRuntime::Core::lookUp(std::shared_ptr<ExchangeClient> attached, std::string leg)
{
    auto self = shared_from_this();
    const auto found = cuts.find(leg);
    if (found == cuts.end() || found->second.outcome != LegCut::Outcome::unknown || found->second.lookingUp) {
        co_return;
    }
    found->second.lookingUp = true;
    const LegCut asked = found->second;
    const bool noCopyCanArrive = asked.noCopyCanArrive(clock());
    CutReply told;
    try {
        CutOrder order{asked.symbol, asked.positionIdx, asked.side, asked.qty, asked.linkId};
        told = co_await attached->lookUpCut(std::move(order), noCopyCanArrive);
    } catch (...) {
        told = CutReply{};
    }
    const ActionOutcome outcome = told.outcome;
    const auto now = cuts.find(leg);
    if (now == cuts.end() || now->second.linkId != asked.linkId) {
        co_return;
    }
    LegCut& cut = now->second;
    cut.lookingUp = false;
    if (cut.outcome != LegCut::Outcome::unknown) {
        co_return;
    }
    if (outcome == ActionOutcome::failed && cut.sentAt != asked.sentAt) {
        // A copy left while we asked: the order may still arrive.
        co_return;
    }
    if (outcome != ActionOutcome::unknown) {
        if (outcome == ActionOutcome::done && told.executedQty && told.executedQty->isPositive()) {
            cut.qty = *told.executedQty;  // the copy carried out may have asked another quantity
        }
        settleUnknown(cut, outcome, false);
    } else if (cut.lastCopyBy && !noCopyCanArrive) {
        // Asked again once no copy can arrive: absent then means not made.
        evaluateAt(*cut.lastCopyBy + std::chrono::milliseconds(1));
    }
}

void AccountRuntime::Core::settleUnknown(LegCut& cut, ActionOutcome outcome, bool shownByList)
{
    if (cut.outcome != LegCut::Outcome::unknown || outcome == ActionOutcome::unknown) {
        return;
    }
    if (outcome == ActionOutcome::done && shownByList) {
        // Made as far as the leg goes: its growth is off. The decrease may
        // still be the trader's, so the cut's link id stays the leg's, and
        // the journal waits, until its order tells.
        if (cut.madeByList) {
            return;
        }
        cut.madeByList = true;
        cut.doneAt = ++stamp;
        tracker.judged(cut.key(), cut.qty);
        tracker.noteReduction(cut.symbol, cut.positionIdx, cut.qty);
        if (cut.firstBefore) {
            tracker.cutDone(cut.key(), *cut.firstBefore, cut.qty, cut.doneAt);
        }
        schedule();
        return;
    }
    if (outcome == ActionOutcome::done) {
        const bool noted = cut.madeByList;
        cut.outcome = LegCut::Outcome::done;
        cut.shown = noted || shownByList;
        if (!noted) {
            cut.doneAt = ++stamp;
            // What the cut was for is judged: it runs out as usual again.
            tracker.judged(cut.key(), cut.qty);
            tracker.noteReduction(cut.symbol, cut.positionIdx, cut.qty);
            if (cut.firstBefore) {
                // The leg's decrease by the cut is no trade of the trader's.
                // Whichever copy the exchange carried out, the first left
                // from here.
                tracker.cutDone(cut.key(), *cut.firstBefore, cut.qty, cut.doneAt);
            }
        }
        record(EnforcementKind::positionReduced, cut.message + kSettledDone, true, cut.symbol);
    } else {
        // Not made: the growth it was for is cut again once the cooldown allows.
        cut.outcome = LegCut::Outcome::failed;
        tracker.holdUnjudged(cut.key());
        record(EnforcementKind::error, cut.message + kSettledFailed, false, cut.symbol);
        evaluateAt(cut.coolsUntil);
    }
    cut.journalledUnknown = false;
    strikeOut(cut.linkId);
    schedule();
}

void AccountRuntime::Core::forgetCuts()
{
    cuts.clear();
    unjournalled.clear();
    tracker.reset();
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
        // Without keys the account owes nothing more.
        core->cuts.clear();
        core->tracker.reset();
        co_return;
    }
    if (changes.restart) {
        co_await core->stop();
        co_await core->start();
    }
}

void AccountRuntime::applyLimits(RiskLimits limits)
{
    if (!limits.enabled && core_->view.limits().enabled) {
        // Protection off: what settled cuts still held is forgotten. A cut
        // whose outcome is open is still settled and journalled.
        std::set<std::string> open;
        std::erase_if(core_->cuts, [&open](const auto& entry) {
            if (entry.second.open()) {
                open.insert(entry.first);
                return false;
            }
            return true;
        });
        core_->tracker.resetExcept(open);
    }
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
    const Timestamp now = core_->clock();
    return core_->lastAttempt.size()
        + static_cast<std::size_t>(std::count_if(core_->cuts.begin(), core_->cuts.end(), [now](const auto& entry) {
               return now < entry.second.coolsUntil;
           }));
}

} // namespace stelmar
