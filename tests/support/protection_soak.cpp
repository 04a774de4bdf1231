#include "support/protection_soak.h"

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "domain/models/leg_increase.h"
#include "runtime/account_runtime.h"
#include "runtime/event_journal.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"
#include "support/recording_log.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <coroutine>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace stelmar::test {
namespace {

using Ms = std::int64_t;
using std::chrono::milliseconds;

constexpr const char* kKey = "SOAKKEY001";
constexpr const char* kSecret = "soak-secret";
constexpr const char* kAccount = "acc_soak";
constexpr const char* kCreate = "/v5/order/create";
constexpr const char* kAmend = "/v5/order/amend";
constexpr const char* kCancel = "/v5/order/cancel";
constexpr const char* kPositions = "/v5/position/list";
constexpr const char* kOrders = "/v5/order/realtime";
constexpr const char* kWallet = "/v5/account/wallet-balance";
// The client's bound on one request, in real time. While a request hangs the
// virtual clock runs at kHangScale times real time, so it stands for 10 s.
constexpr milliseconds kRequestTimeout{400};
constexpr Ms kHangSliceMs = 100;
constexpr int kHangSliceRealMs = 4;

const Decimal kTolerance = "1.005"_d;

// Virtual time for the runtime's timers and the client's pauses, pings and
// clocks. The network runs on real sockets, so after every timer it lets the
// event loop run until the exchange, the stream, the journal and the view
// have all been quiet for a few milliseconds.
class SoakTime : public TimerSource {
public:
    Timestamp now = fromEpochMicros(1'750'000'000'000'000);
    std::function<std::vector<std::int64_t>()> signature;
    std::function<int()> hanging;

    Ms nowMs() const { return toEpochMillis(now); }
    Clock clockFn()
    {
        return [this] { return now; };
    }

    std::unique_ptr<TimerHandle> startPeriodic(Duration period, std::function<void()> fire) override
    {
        return add(period, period, std::move(fire));
    }
    std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) override
    {
        return add(delay, Duration(0), std::move(fire));
    }

    void advance(Duration by)
    {
        const Timestamp target = now + by;
        quiesce();
        for (;;) {
            std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                if (entry->due <= target &&
                    (!next || entry->due < next->due || (entry->due == next->due && entry->order < next->order))) {
                    next = entry;
                }
            }
            if (hanging && hanging() > 0) {
                // A request waits for its time-out in real time: let the
                // virtual clock run alongside.
                const Timestamp sliceEnd = std::min(now + milliseconds(kHangSliceMs), target);
                if (next && next->due <= sliceEnd) {
                    fire(next);
                    continue;
                }
                if (now >= target) {
                    break;
                }
                now = sliceEnd;
                QTest::qWait(kHangSliceRealMs);
                continue;
            }
            if (!next) {
                break;
            }
            fire(next);
        }
        now = target;
        quiesce();
    }

    void quiesce()
    {
        std::vector<std::int64_t> last = signature ? signature() : std::vector<std::int64_t>();
        int stable = 0;
        for (int round = 0; round < 400 && stable < 3; ++round) {
            QTest::qWait(2);
            std::vector<std::int64_t> current = signature ? signature() : std::vector<std::int64_t>();
            if (current == last) {
                ++stable;
            } else {
                stable = 0;
                last = std::move(current);
            }
        }
    }

private:
    struct Entry {
        std::uint64_t order = 0;
        Timestamp due;
        Duration period{0};
        std::function<void()> fire;
        bool active = true;
    };

    class Handle : public TimerHandle {
    public:
        explicit Handle(std::weak_ptr<bool> active) : active_(std::move(active)) {}
        ~Handle() override { cancel(); }
        void cancel() override
        {
            if (const auto flag = active_.lock()) {
                *flag = false;
            }
        }

    private:
        std::weak_ptr<bool> active_;
    };

    std::unique_ptr<TimerHandle> add(Duration delay, Duration period, std::function<void()> fire)
    {
        auto entry = std::make_shared<Entry>();
        entry->order = nextOrder_++;
        entry->due = now + delay;
        entry->period = period;
        entry->fire = std::move(fire);
        entries_.push_back(entry);
        return std::make_unique<Handle>(std::shared_ptr<bool>(entry, &entry->active));
    }

    void fire(const std::shared_ptr<Entry>& next)
    {
        now = std::max(now, next->due);
        if (next->period.count() > 0) {
            next->due += next->period;
        } else {
            next->active = false;
        }
        const std::function<void()> callback = next->fire;
        callback();
        quiesce();
    }

    std::vector<std::shared_ptr<Entry>> entries_;
    std::uint64_t nextOrder_ = 0;
};

// co_await of a pause in virtual time.
struct VirtualPause {
    SoakTime* time;
    milliseconds delay;
    std::shared_ptr<TimerHandle> handle;

    bool await_ready() const noexcept { return delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        handle = time->startOneShot(delay, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> virtualPause(SoakTime* time, milliseconds delay)
{
    VirtualPause pause{time, delay, nullptr};
    co_await pause;
}

// The limit engine of the program, noting when each evaluation took its
// snapshot.
class TimedEngine : public LimitEnginePort {
public:
    explicit TimedEngine(SoakTime* time) : time_(time) {}
    std::vector<Ms> starts;

    // With a trace, every evaluation's legs, entries and cuts.
    std::function<void(const std::string&)> trace;

    QCoro::Task<std::vector<EnforcementAction>> evaluate(AccountSnapshot snapshot) override
    {
        starts.push_back(time_->nowMs());
        std::string seen;
        if (trace) {
            seen = "evaluation of";
            for (const Position& position : snapshot.positions) {
                seen += " " + legKey(position.symbol, position.positionIdx) + " " + position.size.toString();
            }
            for (const auto& [key, increase] : snapshot.increases) {
                seen += ", entry " + key + " " + increase.qty.toString();
            }
        }
        std::vector<EnforcementAction> actions = co_await adapter_.evaluate(std::move(snapshot));
        if (trace) {
            for (const EnforcementAction& action : actions) {
                if (const auto* reduce = std::get_if<ReducePositionAction>(&action)) {
                    seen += " -> cut " + legKey(reduce->symbol, reduce->positionIdx) + " " + reduce->qty.toString();
                }
            }
            trace(seen);
        }
        co_return actions;
    }

private:
    SoakTime* time_;
    LimitEngineAdapter adapter_{LimitEngine("0.005"_d)};
};

struct SymbolRules {
    std::string symbol;
    Decimal step;
    Decimal min;
    bool hedge = false;
    std::vector<Decimal> prices;
};

struct Snap {
    Ms t = 0;
    Decimal size;
    std::string side;
    Decimal price;
};

// Growths and cuts carry the order they happened in: within one virtual
// millisecond a cut may come before or after the trader's next fill.
struct Growth {
    Ms t = 0;
    std::string key;
    Decimal qty;
    Decimal price;
    std::uint64_t seq = 0;
};

struct Cut {
    Ms t = 0;
    std::string key;
    Decimal qty;
    std::uint64_t seq = 0;
};

struct Info {
    Ms arrival = 0;
    Ms sent = 0;
};

struct Obligation {
    Ms t = 0;
    std::string key;
    Decimal need;
    std::string what;
};

Decimal ceilToStep(const Decimal& value, const Decimal& step)
{
    if (!step.isPositive()) {
        return value;
    }
    Decimal units = value.divide(step).truncate(0);
    if (units * step < value) {
        units += Decimal(1);
    }
    return units * step;
}

Decimal floorToStep(const Decimal& value, const Decimal& step)
{
    if (!step.isPositive()) {
        return value;
    }
    return value.divide(step).truncate(0) * step;
}

std::string textOf(const nlohmann::json& body, const char* key)
{
    const auto it = body.find(key);
    if (it == body.end()) {
        return {};
    }
    return it->is_string() ? it->get<std::string>() : it->dump();
}

bool isActive(const std::string& status)
{
    return status == "New" || status == "PartiallyFilled" || status == "Untriggered" || status == "Triggered";
}

std::string orderIdInMessage(const std::string& message)
{
    static const std::string head = "Ордер ";
    if (message.rfind(head, 0) != 0) {
        return {};
    }
    const auto end = message.find(' ', head.size());
    return message.substr(head.size(), end == std::string::npos ? std::string::npos : end - head.size());
}

bool isReduceMessage(const std::string& message)
{
    return message.rfind("Позиция ", 0) == 0 || message.rfind("Вход по ", 0) == 0;
}

class Soak {
public:
    explicit Soak(const SoakOptions& options) : options_(options), random_(options.seed)
    {
        report_.seed = options.seed;
    }

    SoakReport run()
    {
        if (options_.trace) {
            tracing_ = this;
            previousHandler_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
                // Qt's own threads log too; the step list belongs to this one.
                if (tracing_ != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread()) {
                    tracing_->note("client: " + text.toStdString());
                }
            });
        }
        if (!setUp()) {
            return finish();
        }
        for (int step = 1; step <= options_.steps && report_.passed; ++step) {
            step_ = step;
            expireFaults();
            if (!faultKinds_.empty() && chance(0.3)) {
                strikeFault();
            } else {
                trade();
            }
            time_->advance(milliseconds(pick(100, 2500)));
            checkJournal();
        }
        if (report_.passed) {
            quietPeriod();
        }
        return finish();
    }

private:
    // --- set-up and tear-down ---

    bool setUp()
    {
        time_ = std::make_shared<SoakTime>();
        SoakTime* time = time_.get();
        const auto clockMs = [time] { return time->nowMs(); };
        if (!server_.listen() || !stream_.start()) {
            fail("the loopback exchange could not listen");
            return false;
        }
        server_.setClock(clockMs);
        stream_.setClock(clockMs);
        server_.addAccount(kKey, kSecret);
        stream_.addAccount(kKey, kSecret);
        server_.useAccountModel();
        server_.setEquity("100000"_d);
        server_.setHoldScheduler([time](milliseconds delay, std::function<void()> release) {
            // The handle lives with the callback until it fires.
            auto holder = std::make_shared<std::unique_ptr<TimerHandle>>();
            *holder = time->startOneShot(delay, [holder, release = std::move(release)] {
                release();
                holder->reset();
            });
        });
        server_.setChangeListener(stream_.changePusher());
        server_.setActionListener([this](const FakeActionRecord& record) { onAction(record); });
        server_.setAnswerListener([this](const FakeHttpRequest& request, const FakeHttpReply& reply) {
            if (request.path != kPositions || reply.status != 200) {
                return;
            }
            const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
            if (body.is_object() && body.value("retCode", -1) == 0) {
                infos_.push_back({request.receivedAtMs, time_->nowMs()});
            }
        });
        time_->signature = [this] {
            return std::vector<std::int64_t>{static_cast<std::int64_t>(server_.requests().size()),
                                             static_cast<std::int64_t>(stream_.received().size()),
                                             stream_.openConnections(),
                                             static_cast<std::int64_t>(log_->lines.size()),
                                             viewChanges_,
                                             static_cast<std::int64_t>(infos_.size()),
                                             server_.heldAnswersSent()};
        };
        time_->hanging = [this] { return server_.hangingRequests(); };

        rules_ = {{"BTCUSDT", "0.001"_d, "0.001"_d, false, {"90"_d, "100"_d, "110"_d}},
                  {"ETHUSDT", "0.01"_d, "0.01"_d, true, {"9"_d, "10"_d, "11"_d}}};
        for (const SymbolRules& rules : rules_) {
            server_.setInstrument(rules.symbol, rules.step, rules.min, "0.01"_d);
            price_[rules.symbol] = rules.prices[1];
        }
        const std::vector<std::optional<Decimal>> positionLimits = {std::nullopt, "1000"_d, "2000"_d};
        const std::vector<std::optional<Decimal>> entryLimits = {std::nullopt, "400"_d, "800"_d};
        do {
            limits_.maxPositionValue = positionLimits[static_cast<std::size_t>(pick(0, 2))];
            limits_.maxEntryValue = entryLimits[static_cast<std::size_t>(pick(0, 2))];
        } while (!limits_.isConfigured());
        limits_.entryPolicy = chance(0.5) ? EntryViolationPolicy::shrink : EntryViolationPolicy::cancel;

        const auto add = [this](bool on, const char* name) {
            if (on) {
                faultKinds_.push_back(name);
            }
        };
        add(options_.lostAnswers, "lost-answer");
        add(options_.serverErrors, "5xx");
        add(options_.rateLimits, "429");
        add(options_.serverTimeouts, "server-timeout");
        add(options_.streamDrops, "stream-drop");
        add(options_.silentStream, "silent-stream");
        add(options_.slowPolls, "slow-poll");
        add(options_.failingPolls, "failing-poll");
        add(options_.hangs, "hang");
        add(options_.restarts, "restart");

        secure_->values[apiKeyEntry(kAccount)] = kKey;
        secure_->values[apiSecretEntry(kAccount)] = kSecret;
        note("limits: position " + (limits_.maxPositionValue ? limits_.maxPositionValue->toString() : "-") +
             ", entry " + (limits_.maxEntryValue ? limits_.maxEntryValue->toString() : "-") + ", policy " +
             toString(limits_.entryPolicy));
        launch();
        for (int round = 0; round < 100 && !connected(); ++round) {
            time_->advance(milliseconds(200));
        }
        if (!connected()) {
            fail("the runtime did not connect");
            return false;
        }
        return true;
    }

    bool connected() const
    {
        return runtime_ && runtime_->view().connection() == ConnectionState::connected &&
               runtime_->view().lastSyncAt().has_value() && stream_.subscribeCount() > 0;
    }

    std::shared_ptr<ExchangeClient> makeClient()
    {
        SoakTime* time = time_.get();
        BybitExchangeOptions options;
        options.rest.baseUrls = {server_.baseUrl(), server_.baseUrl()};
        options.rest.requestTimeout = kRequestTimeout;
        options.rest.clock = time_->clockFn();
        const BybitSleep sleep = [time](milliseconds delay) { return virtualPause(time, delay); };
        options.rest.sleep = sleep;
        options.ws.urls = {stream_.url(), stream_.url()};
        options.ws.sleep = sleep;
        options.ws.clock = time_->clockFn();
        options.ws.ticker = [time](milliseconds interval, std::function<void()> tick) -> std::shared_ptr<void> {
            std::unique_ptr<TimerHandle> handle = time->startPeriodic(interval, std::move(tick));
            return std::shared_ptr<void>(handle.release(),
                                         [](void* raw) { delete static_cast<TimerHandle*>(raw); });
        };
        options.localClock = time_->clockFn();
        auto client = std::make_shared<BybitExchangeClient>(std::move(options));
        clients_.push_back(client);
        if (options_.trace) {
            QObject::connect(client.get(), &ExchangeClient::positionUpdates, client.get(),
                             [this](const std::vector<Position>& positions) {
                                 std::string text = "client pushes";
                                 for (const Position& position : positions) {
                                     text += " " + position.symbol + "#" + std::to_string(position.positionIdx) +
                                             " " + position.size.toString();
                                 }
                                 note(text);
                             });
        }
        return client;
    }

    // A new runtime for the account, as the program builds one at start-up.
    void launch()
    {
        if (!engine_) {
            engine_ = std::make_shared<TimedEngine>(time_.get());
            if (options_.trace) {
                engine_->trace = [this](const std::string& text) { note(text); };
            }
        }
        AccountRuntime::Options options;
        options.id = kAccount;
        options.clientFactory = [this](std::string) { return makeClient(); };
        options.engine = engine_;
        options.hasCredentials = true;
        options.journal = std::make_shared<EventJournal>(log_);
        options.label = "Soak";
        options.limits = limits_;
        options.secure = secure_;
        options.clock = time_->clockFn();
        options.timers = time_;
        options.onChanged = [this](const AccountView& view) {
            ++viewChanges_;
            if (options_.trace) {
                traceView(view);
            }
        };
        runtime_ = std::make_unique<AccountRuntime>(std::move(options));
        [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->start(); }(runtime_.get());
    }

    void dispose()
    {
        if (!runtime_) {
            return;
        }
        auto done = std::make_shared<bool>(false);
        [](AccountRuntime* runtime, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await runtime->dispose();
            *flag = true;
        }(runtime_.get(), done);
        for (int round = 0; round < 200 && !*done; ++round) {
            time_->advance(milliseconds(100));
        }
        runtime_.reset();
    }

    // The program quits: its runtime is disposed, and only once what it had
    // sent has settled (its clients are gone) does a new program start. A
    // runtime left acting beside the next one is no program that can run:
    // both would journal the same cut.
    void quit()
    {
        dispose();
        const auto alive = [this] {
            return std::any_of(clients_.begin(), clients_.end(),
                               [](const std::weak_ptr<ExchangeClient>& client) { return !client.expired(); });
        };
        for (int round = 0; round < 600 && alive(); ++round) {
            time_->advance(milliseconds(100));
        }
        if (alive()) {
            fail("the quitting program's exchange client was never released");
        }
        clients_.clear();
    }

    SoakReport finish()
    {
        dispose();
        if (time_) {
            // Pauses still pending in clients that are gone run out, so no
            // coroutine is left suspended.
            for (int round = 0; round < 20; ++round) {
                time_->advance(std::chrono::seconds(10));
            }
        }
        report_.journalEvents = static_cast<int>(log_->lines.size());
        report_.virtualSeconds = time_ ? (time_->nowMs() - startMs_) / 1000 : 0;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        if (tracing_ == this) {
            tracing_ = nullptr;
            qInstallMessageHandler(previousHandler_);
        }
        return report_;
    }

    // --- randomness and the step list ---

    void traceView(const AccountView& view)
    {
        std::string text = "runtime shows";
        for (const Position& position : view.positions()) {
            text += " " + position.symbol + "#" + std::to_string(position.positionIdx) + " " +
                    position.size.toString();
        }
        if (text != lastTraced_) {
            lastTraced_ = text;
            note(text);
        }
    }

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    template<typename T>
    const T& oneOf(const std::vector<T>& items)
    {
        return items[static_cast<std::size_t>(pick(0, static_cast<int>(items.size()) - 1))];
    }

    void note(const std::string& text)
    {
        std::ostringstream line;
        line << "#" << step_ << " t+" << (time_ ? (time_->nowMs() - startMs_) : 0) << "ms " << text;
        report_.steps.push_back(line.str());
    }

    // An invariant broken: the run fails, unless the options tolerate this
    // kind, when it becomes a note (once per subject).
    void broken(const std::string& kind, const std::string& subject, const std::string& what)
    {
        if (options_.tolerate.count(kind) == 0) {
            fail(kind + ": " + what);
            return;
        }
        if (tolerated_.insert(kind + "|" + subject).second) {
            std::ostringstream text;
            text << "step " << step_ << ", t+" << (time_->nowMs() - startMs_) << "ms: " << kind << ": " << what;
            report_.notes.push_back(text.str());
        }
    }

    void fail(const std::string& what)
    {
        if (!report_.passed) {
            return;
        }
        report_.passed = false;
        std::ostringstream text;
        text << "step " << step_ << ", t+" << (time_ ? time_->nowMs() - startMs_ : 0) << "ms: " << what;
        report_.failure = text.str();
    }

    // --- the trader ---

    const SymbolRules& rulesOf(const std::string& symbol) const
    {
        return *std::find_if(rules_.begin(), rules_.end(),
                             [&](const SymbolRules& rules) { return rules.symbol == symbol; });
    }

    // A quantity worth roughly `value` USDT at the symbol's price.
    Decimal qtyWorth(const std::string& symbol, int value)
    {
        const SymbolRules& rules = rulesOf(symbol);
        Decimal qty = floorToStep(Decimal(value).divide(price_[symbol]), rules.step);
        return qty < rules.min ? rules.min : qty;
    }

    void trade()
    {
        const SymbolRules& rules = oneOf(rules_);
        const std::int64_t idx = rules.hedge ? pick(1, 2) : 0;
        const std::string key = legKey(rules.symbol, idx);
        const std::optional<FakeLeg> leg = server_.leg(rules.symbol, idx);
        const int roll = pick(0, 99);
        if (roll < 28) {
            // A market order in the leg's direction: opens or adds.
            std::string side = idx == 1 ? "Buy" : idx == 2 ? "Sell" : "";
            if (side.empty()) {
                side = leg ? leg->side : (chance(0.5) ? "Buy" : "Sell");
            }
            const Decimal qty = qtyWorth(rules.symbol, pick(50, 2600));
            FakeLeg next = leg.value_or(FakeLeg{rules.symbol, idx, side, Decimal(), price_[rules.symbol],
                                                 price_[rules.symbol], Decimal(10)});
            next.size += qty;
            note("trader: market " + side + " " + qty.toString() + " " + key);
            traderFill(rules.symbol, idx, side, qty, false);
            traderSetLeg(next);
        } else if (roll < 38 && leg) {
            const Decimal part = floorToStep(leg->size.divide(Decimal(pick(2, 4))), rules.step);
            FakeLeg next = *leg;
            next.size -= part.isPositive() ? part : leg->size;
            note("trader: partial close " + key + " to " + next.size.toString());
            traderFill(rules.symbol, idx, leg->side == "Buy" ? "Sell" : "Buy", leg->size - next.size, true);
            traderSetLeg(next);
        } else if (roll < 46 && leg) {
            FakeLeg next = *leg;
            next.size = Decimal();
            note("trader: close " + key);
            traderFill(rules.symbol, idx, leg->side == "Buy" ? "Sell" : "Buy", leg->size, true);
            traderSetLeg(next);
        } else if (roll < 52 && leg && !rules.hedge && options_.flips) {
            FakeLeg next = *leg;
            next.side = leg->side == "Buy" ? "Sell" : "Buy";
            next.size = qtyWorth(rules.symbol, pick(50, 2600));
            note("trader: flip " + key + " " + leg->side + " " + leg->size.toString() + " -> " + next.side + " " +
                 next.size.toString());
            traderFill(rules.symbol, idx, next.side, leg->size + next.size, false);
            traderSetLeg(next);
        } else if (roll < 70) {
            placeOrder(rules, idx);
        } else if (roll < 84) {
            fillOrder();
        } else if (roll < 92) {
            cancelOrderByTrader();
        } else {
            movePrice(rules);
        }
    }

    // The trader's own market order, filled at once; the exchange pushes it
    // on the order topic as it does every order.
    void traderFill(const std::string& symbol, std::int64_t idx, const std::string& side, const Decimal& qty,
                    bool reduceOnly)
    {
        FakeOrder order;
        order.symbol = symbol;
        order.positionIdx = idx;
        order.side = side;
        order.orderType = "Market";
        order.qty = qty;
        order.cumExecQty = qty;
        order.orderStatus = "Filled";
        order.reduceOnly = reduceOnly;
        const std::string id = server_.addOrder(order);
        stream_.pushOrder(nlohmann::json::array({orderRow(*server_.order(id))}));
    }

    void placeOrder(const SymbolRules& rules, std::int64_t idx)
    {
        FakeOrder order;
        order.symbol = rules.symbol;
        order.positionIdx = idx;
        order.side = idx == 1 ? "Buy" : idx == 2 ? "Sell" : (chance(0.5) ? "Buy" : "Sell");
        order.price = price_[rules.symbol];
        order.qty = qtyWorth(rules.symbol, pick(50, 2600));
        const std::string id = server_.addOrder(order);
        note("trader: limit " + order.side + " " + order.qty.toString() + " " + legKey(rules.symbol, idx) +
             " as " + id);
        stream_.pushOrder(nlohmann::json::array({orderRow(*server_.order(id))}));
    }

    std::vector<FakeOrder> activeTraderOrders() const
    {
        std::vector<FakeOrder> result;
        for (const FakeOrder& order : server_.orders()) {
            if (isActive(order.orderStatus) && !order.reduceOnly && order.orderType == "Limit") {
                result.push_back(order);
            }
        }
        return result;
    }

    void fillOrder()
    {
        const std::vector<FakeOrder> active = activeTraderOrders();
        if (active.empty()) {
            return;
        }
        FakeOrder order = oneOf(active);
        const SymbolRules& rules = rulesOf(order.symbol);
        const Decimal remaining = order.qty - order.cumExecQty;
        Decimal fill = remaining;
        if (chance(0.3)) {
            const Decimal part = floorToStep(remaining.divide(Decimal(2)), rules.step);
            if (part >= rules.min) {
                fill = part;
            }
        }
        order.cumExecQty += fill;
        order.orderStatus = order.cumExecQty == order.qty ? "Filled" : "PartiallyFilled";
        note("trader's order " + order.orderId + " fills " + fill.toString() + " of " + order.qty.toString());
        server_.replaceOrder(order);
        stream_.pushOrder(nlohmann::json::array({orderRow(order)}));

        std::optional<FakeLeg> leg = server_.leg(order.symbol, order.positionIdx);
        FakeLeg next = leg.value_or(FakeLeg{order.symbol, order.positionIdx, order.side, Decimal(),
                                             price_[order.symbol], price_[order.symbol], Decimal(10)});
        if (!leg || leg->side == order.side) {
            next.side = order.side;
            next.size += fill;
        } else if (fill <= leg->size) {
            next.size -= fill;
        } else {
            next.side = order.side;
            next.size = fill - leg->size;
        }
        traderSetLeg(next);
    }

    void cancelOrderByTrader()
    {
        const std::vector<FakeOrder> active = activeTraderOrders();
        if (active.empty()) {
            return;
        }
        FakeOrder order = oneOf(active);
        order.orderStatus = order.cumExecQty.isPositive() ? "PartiallyFilledCanceled" : "Cancelled";
        note("trader: cancel " + order.orderId);
        server_.replaceOrder(order);
        stream_.pushOrder(nlohmann::json::array({orderRow(order)}));
    }

    void movePrice(const SymbolRules& rules)
    {
        const Decimal price = oneOf(rules.prices);
        if (price == price_[rules.symbol]) {
            return;
        }
        note("market: " + rules.symbol + " mark " + price_[rules.symbol].toString() + " -> " + price.toString());
        price_[rules.symbol] = price;
        const std::vector<FakeLeg> legs = server_.legs();
        for (FakeLeg leg : legs) {
            if (leg.symbol == rules.symbol) {
                leg.markPrice = price;
                server_.setLeg(leg);
                recordLeg(leg.symbol, leg.positionIdx);
                traderChanges_.push_back({time_->nowMs(), legKey(leg.symbol, leg.positionIdx)});
            }
        }
    }

    // A change the trader made at the exchange, pushed as the exchange does.
    void traderSetLeg(const FakeLeg& next)
    {
        const std::string key = legKey(next.symbol, next.positionIdx);
        const std::optional<FakeLeg> before = server_.leg(next.symbol, next.positionIdx);
        stream_.pushPosition(nlohmann::json::array({legRow(server_.setLeg(next))}));
        recordLeg(next.symbol, next.positionIdx);
        const Ms now = time_->nowMs();
        traderChanges_.push_back({now, key});
        Decimal growth;
        if (next.size.isPositive()) {
            if (!before || before->side != next.side) {
                growth = next.size;  // opened or flipped: the whole leg is new
            } else if (next.size > before->size) {
                growth = next.size - before->size;
            }
        }
        if (!growth.isPositive()) {
            return;
        }
        growths_.push_back({now, key, growth, next.markPrice, ++happened_});
        if (limits_.hasEntryLimit() && growth * next.markPrice > *limits_.maxEntryValue * kTolerance) {
            obligations_.push_back({now, key, growth - limits_.maxEntryValue->divide(next.markPrice),
                                    "entry of " + growth.toString() + " at " + next.markPrice.toString() + " on " +
                                        key});
        }
    }

    // --- faults ---

    struct Standing {
        std::string path;
        int until = 0;
        std::string name;
    };

    void strikeFault()
    {
        const std::string kind = oneOf(faultKinds_);
        const std::vector<std::string> actions = {kCreate, kAmend, kCancel};
        const std::vector<std::string> reads = {kPositions, kOrders, kWallet};
        if (kind == "lost-answer") {
            const std::string path = oneOf(actions);
            note("fault: the next answer of " + path + " is lost after execution");
            server_.afterExecution(path, FakeHttpReply::drop());
            markFault(2);
        } else if (kind == "5xx") {
            const bool onAction = chance(0.6);
            const std::string path = onAction ? oneOf(actions) : oneOf(reads);
            bool execute = onAction && chance(0.5);
            if (path == kCreate && !options_.lostBeforeExecution) {
                execute = true;
            }
            standFault(path, FakeHttpReply::raw(502, "Bad Gateway"), execute, pick(1, 4),
                       std::string("502") + (execute ? " after execution" : ""));
        } else if (kind == "429") {
            const std::string path = chance(0.6) ? oneOf(actions) : oneOf(reads);
            standFault(path, FakeHttpReply::raw(429, "Too Many Requests"), false, pick(1, 4), "429");
        } else if (kind == "server-timeout") {
            const std::string path = oneOf(actions);
            const bool execute = chance(0.5) || (path == kCreate && !options_.lostBeforeExecution);
            const bool timeout = chance(0.5);
            standFault(path,
                       timeout ? FakeHttpReply::retCode(10000, "Server Timeout")
                               : FakeHttpReply::retCode(10016, "Server error"),
                       execute, pick(1, 3),
                       std::string(timeout ? "retCode 10000" : "retCode 10016") + (execute ? " after execution" : ""));
        } else if (kind == "stream-drop") {
            const bool abort = chance(0.5);
            note(std::string("fault: the stream is ") + (abort ? "cut" : "closed by the exchange"));
            if (abort) {
                stream_.abortAll();
            } else {
                stream_.dropAll();
            }
            markFault(3);
        } else if (kind == "silent-stream") {
            if (silentUntil_ > 0) {
                return;
            }
            silentUntil_ = step_ + (chance(0.3) ? pick(30, 60) : pick(2, 10));
            note("fault: the stream goes silent until step " + std::to_string(silentUntil_));
            stream_.setSilent(true);
            markFault(silentUntil_ - step_ + 3);
        } else if (kind == "slow-poll") {
            const int delay = pick(2000, 9000);
            note("fault: the next position list is answered " + std::to_string(delay) + "ms late");
            server_.holdNext(kPositions, milliseconds(delay));
            markFault(delay / 1000 + 3);
        } else if (kind == "failing-poll") {
            const bool drop = chance(0.5);
            standFault(kPositions, drop ? FakeHttpReply::drop() : FakeHttpReply::raw(503, "Service Unavailable"),
                       false, pick(2, 8), drop ? "dropped connections" : "503");
        } else if (kind == "hang") {
            const std::string path = oneOf(std::vector<std::string>{kPositions, kCreate, kOrders, kCancel});
            bool execute = path == kCreate || path == kCancel ? chance(0.5) : false;
            if (path == kCreate && !options_.lostBeforeExecution) {
                execute = true;
            }
            standFault(path, FakeHttpReply::hang(), execute, pick(1, 2),
                       std::string("no answer") + (execute ? " after execution" : ""));
        } else if (kind == "restart") {
            const bool pollsFail = std::any_of(standing_.begin(), standing_.end(),
                                               [](const Standing& standing) { return standing.path == kPositions; });
            if (pollsFail && !options_.restartsWhilePollsFail) {
                return;
            }
            restartsAt_.push_back(time_->nowMs());
            if (chance(0.5)) {
                note("fault: the runtime restarts");
                [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->restart(); }(runtime_.get());
            } else {
                note("fault: the program is relaunched");
                quit();
                launch();
            }
            markFault(4);
        }
    }

    void standFault(const std::string& path, FakeHttpReply reply, bool executeFirst, int steps,
                    const std::string& what)
    {
        if (std::any_of(standing_.begin(), standing_.end(), [&](const Standing& s) { return s.path == path; })) {
            return;
        }
        note("fault: " + path + " answers " + what + " for " + std::to_string(steps) + " steps");
        server_.failAlways(path, std::move(reply), executeFirst);
        standing_.push_back({path, step_ + steps, what});
        markFault(steps + 3);
    }

    // Faults stand in the way of enforcement for a while after they end.
    void markFault(int steps) { faultUntilStep_ = std::max(faultUntilStep_, step_ + steps); }

    void expireFaults()
    {
        if (faultUntilStep_ >= step_) {
            faultTimes_.push_back(time_->nowMs());
        }
        for (auto it = standing_.begin(); it != standing_.end();) {
            if (it->until <= step_) {
                note("fault over: " + it->path);
                server_.clearFailures(it->path);
                it = standing_.erase(it);
            } else {
                ++it;
            }
        }
        if (silentUntil_ > 0 && silentUntil_ <= step_) {
            note("fault over: the stream talks again");
            stream_.setSilent(false);
            silentUntil_ = 0;
        }
    }

    bool faultNear(Ms from, Ms to) const
    {
        return std::any_of(faultTimes_.begin(), faultTimes_.end(), [&](Ms t) { return t >= from && t <= to; });
    }

    // --- what the exchange saw ---

    void recordLeg(const std::string& symbol, std::int64_t idx)
    {
        const std::optional<FakeLeg> leg = server_.leg(symbol, idx);
        Snap snap;
        snap.t = time_->nowMs();
        if (leg) {
            snap.size = leg->size;
            snap.side = leg->side;
            snap.price = leg->markPrice;
        } else {
            snap.price = price_[symbol];
        }
        history_[legKey(symbol, idx)].push_back(snap);
    }

    std::optional<Snap> snapAt(const std::string& key, Ms t) const
    {
        const auto it = history_.find(key);
        if (it == history_.end()) {
            return std::nullopt;
        }
        std::optional<Snap> found;
        for (const Snap& snap : it->second) {
            if (snap.t <= t) {
                found = snap;
            }
        }
        return found;
    }

    // When the evaluation that sent an action at `t` took its snapshot.
    std::optional<Ms> evaluationBefore(Ms t) const
    {
        std::optional<Ms> found;
        for (Ms start : engine_->starts) {
            if (start <= t) {
                found = start;
            }
        }
        return found;
    }

    // The arrival time of the freshest position list answered by `t`.
    std::optional<Ms> freshestInfo(Ms t) const
    {
        std::optional<Ms> found;
        for (const Info& info : infos_) {
            if (info.sent < t && (!found || info.arrival > *found)) {
                found = info.arrival;
            }
        }
        return found;
    }

    Decimal cutsOn(const std::string& key, Ms from, Ms to) const
    {
        Decimal total;
        for (const Cut& cut : cuts_) {
            if (cut.key == key && cut.t > from && cut.t <= to) {
                total += cut.qty;
            }
        }
        return total;
    }

    void onAction(const FakeActionRecord& record)
    {
        const Ms now = record.atMs;
        if (record.path == kCreate) {
            const std::string symbol = textOf(record.body, "symbol");
            const std::int64_t idx = record.body.value("positionIdx", std::int64_t{0});
            const std::string key = legKey(symbol, idx);
            const std::string side = textOf(record.body, "side");
            if (!record.body.value("reduceOnly", false) || textOf(record.body, "orderType") != "Market") {
                broken("open-or-add", key,
                       "the program sent an order that can open or add to a leg: " + record.body.dump());
            }
            if (record.executed) {
                const Decimal before = record.legBefore ? record.legBefore->size : Decimal();
                const Decimal after = record.legAfter ? record.legAfter->size : Decimal();
                if (!record.legBefore || after > before ||
                    (record.legAfter && record.legAfter->side != record.legBefore->side)) {
                    broken("open-or-add", key,
                           "an order of the program increased or opened " + key + ": " + record.body.dump());
                    return;
                }
                const Decimal cut = before - after;
                checkCut(key, cut, *record.legBefore, now, record.body);
                cuts_.push_back({now, key, cut, ++happened_});
                ++report_.executedCuts;
                ++executedCuts_[symbol];
                note("program cut " + key + " by " + cut.toString() + " (" + before.toString() + " -> " +
                     after.toString() + ")");
                recordLeg(symbol, idx);
            } else if (record.retCode == 110017) {
                checkFlatReduce(key, side, now, record.body);
            }
            return;
        }
        const std::string id = textOf(record.body, "orderId");
        if (record.path == kAmend) {
            const std::optional<Decimal> qty = Decimal::parse(textOf(record.body, "qty"));
            if (record.orderBefore && isActive(record.orderBefore->orderStatus) && qty &&
                *qty > record.orderBefore->qty) {
                broken("open-or-add", id,
                       "the program amended order " + id + " up from " + record.orderBefore->qty.toString() +
                           " to " + qty->toString());
            }
            if (record.executed) {
                ++executedAmends_[id];
                ++report_.executedOrderActions;
                note("program amended " + id + " to " + textOf(record.body, "qty"));
            }
        } else if (record.path == kCancel && record.executed) {
            ++executedCancels_[id];
            ++report_.executedOrderActions;
            note("program cancelled " + id);
        }
    }

    // A reduce order for a leg that the program had been told was flat (or
    // on the other side) before the evaluation that sent it.
    void checkFlatReduce(const std::string& key, const std::string& orderSide, Ms now, const nlohmann::json& body)
    {
        const std::string legSide = orderSide == "Sell" ? "Buy" : "Sell";
        const auto it = history_.find(key);
        Ms flatSince = startMs_ - 1;
        if (it != history_.end()) {
            for (const Snap& snap : it->second) {
                if (snap.size.isPositive() && snap.side == legSide) {
                    flatSince = std::numeric_limits<Ms>::max();
                } else if (flatSince == std::numeric_limits<Ms>::max()) {
                    flatSince = snap.t;
                }
            }
        }
        const std::optional<Ms> evaluation = evaluationBefore(now);
        if (!evaluation || flatSince == std::numeric_limits<Ms>::max()) {
            return;
        }
        const bool told = std::any_of(infos_.begin(), infos_.end(), [&](const Info& info) {
            return info.arrival > flatSince && info.sent < *evaluation;
        });
        if (told) {
            broken("flat-reduce", key + std::to_string(now),
                   "reduce order for the flat leg " + key + " (flat since t+" + std::to_string(flatSince - startMs_) +
                       "ms, a position list showing it was answered before the evaluation at t+" +
                       std::to_string(*evaluation - startMs_) + "ms): " + body.dump());
        }
    }

    // An executed cut must be what one reduction allows for some state of
    // the leg the program could still have believed in: any state since its
    // freshest position list, less the cuts it made itself since.
    void checkCut(const std::string& key, const Decimal& cut, const FakeLeg& before, Ms now,
                  const nlohmann::json& body)
    {
        const std::optional<Ms> evaluation = evaluationBefore(now);
        const std::optional<Ms> fresh = evaluation ? freshestInfo(*evaluation) : std::nullopt;
        if (!fresh) {
            return;
        }
        const SymbolRules& rules = rulesOf(before.symbol);
        const Ms from = *fresh - 1000;
        std::vector<Ms> candidates = {from};
        for (const Snap& snap : history_[key]) {
            if (snap.t > from && snap.t <= now) {
                candidates.push_back(snap.t);
            }
        }
        // Growth the program had not seen before its freshest list is new to
        // it when that list arrives, however long ago it happened at the
        // exchange (a silent stream and hung polls delay it): the window
        // reaches back to the list it had before.
        std::optional<Ms> previous;
        for (const Info& info : infos_) {
            if (info.sent < *evaluation && info.arrival < *fresh && (!previous || info.arrival > *previous)) {
                previous = info.arrival;
            }
        }
        const Ms window = (now - (previous ? *previous : *fresh)) + 6000;
        std::ostringstream tried;
        for (Ms h : candidates) {
            const std::optional<Snap> snap = snapAt(key, h);
            if (!snap || !snap->size.isPositive() || snap->side != before.side || !snap->price.isPositive()) {
                continue;
            }
            const Decimal size = snap->size - cutsOn(key, h, now);
            if (!size.isPositive()) {
                continue;
            }
            Decimal need;
            if (limits_.hasPositionLimit()) {
                need = std::max(need, size - limits_.maxPositionValue->divide(snap->price));
            }
            if (limits_.hasEntryLimit()) {
                // As the entry tracker counts: growth adds up, each cut
                // the program made takes its share off, never below zero.
                // A cut in the window may have been for growth before it:
                // the window reaches back as far for that growth.
                Ms start = h - window;
                for (bool widened = true; widened;) {
                    widened = false;
                    for (const Cut& past : cuts_) {
                        if (past.key == key && past.t >= start && past.t <= now && past.t - window < start) {
                            start = past.t - window;
                            widened = true;
                        }
                    }
                }
                // The program's entry window runs on when it sees growth: growth
                // a fault kept from it counts from the first list that showed it.
                const auto seenLate = [&](Ms t) {
                    std::optional<Ms> seen;
                    for (const Info& info : infos_) {
                        if (info.arrival >= t && (!seen || info.sent < *seen)) {
                            seen = info.sent;
                        }
                    }
                    // Seen late only when a fault stood in the way meanwhile.
                    return seen && *seen >= h - 6000 && faultNear(t, *seen);
                };
                std::vector<std::pair<std::uint64_t, Decimal>> moves;
                for (const Growth& growth : growths_) {
                    if (growth.key == key && growth.t <= h &&
                        (growth.t >= start || (growth.t >= start - 60000 && seenLate(growth.t)))) {
                        moves.emplace_back(growth.seq, growth.qty);
                    }
                }
                for (const Cut& past : cuts_) {
                    if (past.key == key && past.t >= start && past.t <= now) {
                        moves.emplace_back(past.seq, -past.qty);
                    }
                }
                std::sort(moves.begin(), moves.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                Decimal grown;
                for (const auto& move : moves) {
                    grown = std::max(Decimal(), grown + move.second);
                }
                need = std::max(need, grown - limits_.maxEntryValue->divide(snap->price));
            }
            tried << " [t+" << (h - startMs_) << "ms size " << size << " @" << snap->price << " need " << need << "]";
            if (!need.isPositive()) {
                continue;
            }
            Decimal allowed = ceilToStep(need, rules.step);
            if (allowed < rules.min) {
                allowed = rules.min;
            }
            if (size - allowed < rules.min) {
                allowed = size;
            }
            if (cut <= allowed) {
                return;
            }
        }
        broken("double-cut", key + std::to_string(now),
               key + " cut by " + cut.toString() + " from " + before.size.toString() +
                   ", more than one reduction allows for any state since the program's freshest position list (t+" +
                   std::to_string(*fresh - startMs_) + "ms); states:" + tried.str() + " order " + body.dump());
    }

    // --- the journal ---

    struct Tally {
        std::map<std::string, int> reduced, reduceOther, shrunk, cancelled, orderOther;
    };

    const Tally& tally()
    {
        Tally& tally = tally_;
        for (; tallied_ < log_->lines.size(); ++tallied_) {
            const std::string& line = log_->lines[tallied_];
            const std::optional<EnforcementEvent> event = decodeEvent(line);
            if (!event) {
                continue;
            }
            const std::string id = orderIdInMessage(event->message);
            const std::size_t tail = event->message.rfind(" — ");
            note(std::string("journal: ") + toString(event->kind) + " " + event->symbol + " " +
                 (id.empty() ? std::string() : id + " ") + (event->success ? "" : "(failed) ") +
                 event->message.substr(tail == std::string::npos ? 0 : tail));
            switch (event->kind) {
            case EnforcementKind::positionReduced: ++tally.reduced[event->symbol]; break;
            case EnforcementKind::orderShrunk: ++tally.shrunk[id]; break;
            case EnforcementKind::orderCancelled: ++tally.cancelled[id]; break;
            default:
                if (isReduceMessage(event->message)) {
                    ++tally.reduceOther[event->symbol];
                } else if (!id.empty()) {
                    ++tally.orderOther[id];
                }
                break;
            }
        }
        return tally;
    }

    static int count(const std::map<std::string, int>& counts, const std::string& key)
    {
        const auto it = counts.find(key);
        return it == counts.end() ? 0 : it->second;
    }

    // Every success the journal reports matches an action the exchange carried out.
    void checkJournal()
    {
        if (!report_.passed) {
            return;
        }
        const Tally& t = tally();
        for (const auto& [symbol, events] : t.reduced) {
            if (events > count(executedCuts_, symbol)) {
                broken("journal-claims", symbol,
                       "the journal reports " + std::to_string(events) + " cuts of " + symbol + ", the exchange made " +
                           std::to_string(count(executedCuts_, symbol)));
            }
        }
        for (const auto& [id, events] : t.shrunk) {
            if (events > count(executedAmends_, id)) {
                broken("journal-claims", id, "the journal reports " + std::to_string(events) + " amendments of " + id +
                       ", the exchange made " + std::to_string(count(executedAmends_, id)));
            }
        }
        for (const auto& [id, events] : t.cancelled) {
            const std::optional<FakeOrder> order = server_.order(id);
            const bool cancelled = order && (order->orderStatus == "Cancelled" ||
                                             order->orderStatus == "PartiallyFilledCanceled");
            if (events > 1 || !cancelled) {
                broken("journal-claims", id,
                       "the journal reports " + std::to_string(events) + " cancellations of " + id +
                           ", which is " + (order ? order->orderStatus : std::string("unknown")) + " at the exchange");
            }
        }
    }

    // Every action the exchange carried out has its event.
    void checkJournalComplete()
    {
        const Tally& t = tally();
        for (const auto& [symbol, executed] : executedCuts_) {
            if (executed > count(t.reduced, symbol) + count(t.reduceOther, symbol)) {
                broken("journal-missing", symbol,
                       "the exchange made " + std::to_string(executed) + " cuts of " + symbol + ", the journal has " +
                           std::to_string(count(t.reduced, symbol)) + " and " +
                           std::to_string(count(t.reduceOther, symbol)) + " unsettled or failed ones");
            }
        }
        const auto checkOrders = [&](const std::map<std::string, int>& executedById,
                                     const std::map<std::string, int>& done, const char* what) {
            for (const auto& [id, executed] : executedById) {
                if (executed > 0 && count(done, id) + count(t.orderOther, id) == 0) {
                    broken("journal-missing", id, std::string("the exchange carried out the ") + what + " of " + id +
                           ", the journal has no event of it");
                }
            }
        };
        checkOrders(executedAmends_, t.shrunk, "amendment");
        checkOrders(executedCancels_, t.cancelled, "cancellation");
    }

    // --- the end ---

    void quietPeriod()
    {
        step_ = options_.steps + 1;
        note("quiet: every fault ends");
        for (const Standing& standing : standing_) {
            server_.clearFailures(standing.path);
        }
        standing_.clear();
        server_.clearAfterExecution();
        server_.clearHolds();
        stream_.setSilent(false);
        silentUntil_ = 0;
        const Ms quietFrom = time_->nowMs();
        for (int round = 0; round < 45 && report_.passed; ++round) {
            time_->advance(std::chrono::seconds(1));
            checkJournal();
        }
        if (!report_.passed) {
            return;
        }
        checkJournalComplete();
        if (!report_.passed) {
            return;
        }
        for (const FakeLeg& leg : server_.legs()) {
            const Decimal value = leg.size * leg.markPrice;
            if (limits_.hasPositionLimit() && value > *limits_.maxPositionValue * kTolerance) {
                const std::string key = legKey(leg.symbol, leg.positionIdx);
                broken("over-limit", key,
                       "after the quiet period " + key + " is worth " + value.toString() +
                           ", over the position limit " + limits_.maxPositionValue->toString());
            }
        }
        checkOrdersWithinLimits();
        if (!report_.passed) {
            return;
        }
        for (const Obligation& obligation : obligations_) {
            const bool changedLater =
                std::any_of(traderChanges_.begin(), traderChanges_.end(), [&](const auto& change) {
                    return change.second == obligation.key && change.first > obligation.t;
                });
            const bool restarted = std::any_of(restartsAt_.begin(), restartsAt_.end(),
                                               [&](Ms t) { return t >= obligation.t - 10000; });
            if (changedLater || restarted) {
                continue;
            }
            const Decimal cut = cutsOn(obligation.key, obligation.t - 1, quietFrom + 60000);
            if (cut >= obligation.need) {
                continue;
            }
            const std::string text = obligation.what + " over the entry limit was cut by " + cut.toString() +
                                     ", needed " + obligation.need.toString();
            if (faultNear(obligation.t - 10000, obligation.t + 10000)) {
                report_.notes.push_back("under a fault: " + text);
                continue;
            }
            // A cut of the leg within the reduce cooldown before the entry
            // holds the entry cut back past the tracker's 3 s window.
            if (cutsOn(obligation.key, obligation.t - 5000, obligation.t + 1).isPositive()) {
                report_.notes.push_back("inside the cooldown of an earlier cut: " + text);
                continue;
            }
            broken("entry-uncut", obligation.key + std::to_string(obligation.t), "after the quiet period: " + text);
        }
    }

    // Every resting order fits the limits on its own, as the order pass
    // leaves it.
    void checkOrdersWithinLimits()
    {
        for (const FakeOrder& order : server_.orders()) {
            if (!isActive(order.orderStatus) || order.reduceOnly) {
                continue;
            }
            Decimal current;
            Decimal closing;
            if (order.positionIdx != 0) {
                if (const auto leg = server_.leg(order.symbol, order.positionIdx)) {
                    current = leg->size * leg->markPrice;
                }
            } else if (const auto leg = server_.leg(order.symbol, 0)) {
                if (leg->side == order.side) {
                    current = leg->size * leg->markPrice;
                } else if (order.qty <= leg->size) {
                    continue;  // only closes the leg
                } else {
                    closing = leg->size;
                }
            }
            const Decimal value = (order.qty - closing) * order.price;
            if (limits_.hasEntryLimit() && value > *limits_.maxEntryValue * kTolerance) {
                broken("order-over-limit", order.orderId,
                       "after the quiet period order " + order.orderId + " opens " + value.toString() +
                           ", over the entry limit");
                continue;
            }
            if (limits_.hasPositionLimit() && current + value > *limits_.maxPositionValue * kTolerance) {
                broken("order-over-limit", order.orderId,
                       "after the quiet period order " + order.orderId + " would raise its leg to " +
                           (current + value).toString() + ", over the position limit");
            }
        }
    }

    SoakOptions options_;
    std::mt19937_64 random_;
    SoakReport report_;
    int step_ = 0;
    Ms startMs_ = toEpochMillis(fromEpochMicros(1'750'000'000'000'000));

    // Declared before the runtime: it goes first.
    FakeBybitServer server_;
    FakeBybitStream stream_;
    std::shared_ptr<SoakTime> time_;
    std::shared_ptr<FakeSecureStore> secure_ = std::make_shared<FakeSecureStore>();
    std::shared_ptr<RecordingLog> log_ = std::make_shared<RecordingLog>();
    std::shared_ptr<TimedEngine> engine_;
    std::unique_ptr<AccountRuntime> runtime_;
    std::int64_t viewChanges_ = 0;

    RiskLimits limits_;
    std::vector<SymbolRules> rules_;
    std::map<std::string, Decimal> price_;
    std::vector<std::string> faultKinds_;
    std::vector<Standing> standing_;
    int silentUntil_ = 0;
    int faultUntilStep_ = 0;
    std::vector<Ms> faultTimes_;
    std::vector<Ms> restartsAt_;
    std::string lastTraced_;
    std::vector<std::weak_ptr<ExchangeClient>> clients_;
    std::uint64_t happened_ = 0;
    QtMessageHandler previousHandler_ = nullptr;
    static inline Soak* tracing_ = nullptr;

    std::map<std::string, std::vector<Snap>> history_;
    std::vector<Growth> growths_;
    std::vector<Cut> cuts_;
    std::vector<Info> infos_;
    std::vector<Obligation> obligations_;
    std::vector<std::pair<Ms, std::string>> traderChanges_;
    std::map<std::string, int> executedCuts_;
    std::map<std::string, int> executedAmends_;
    std::map<std::string, int> executedCancels_;
    Tally tally_;
    std::size_t tallied_ = 0;
    std::set<std::string> tolerated_;
};

} // namespace

std::string SoakReport::describe() const
{
    std::ostringstream text;
    text << "seed " << seed << (passed ? " passed" : " FAILED: " + failure) << "\n";
    for (const std::string& step : steps) {
        text << "  " << step << "\n";
    }
    for (const std::string& line : notes) {
        text << "  note: " << line << "\n";
    }
    return text.str();
}

SoakReport runProtectionSoak(const SoakOptions& options)
{
    Soak soak(options);
    return soak.run();
}

} // namespace stelmar::test
