#include "support/protection_soak.h"

#include "composition/engine_adapter.h"
#include "data/bybit/bybit_exchange_client.h"
#include "domain/models/leg_increase.h"
#include "runtime/account_runtime.h"
#include "runtime/event_journal.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_secure_store.h"
#include "support/memory_cut_ledger.h"
#include "support/recording_log.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <coroutine>
#include <deque>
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
// A breach the program has seen is cut within this: a poll period (3 s)
// brings a fresh list at the latest, and the quiet period after a push and
// the cut's own round trip fit in the rest.
constexpr Ms kCutWithinMs = 4000;
// One leg is cut at most once per reduce cooldown: a cut made or refused
// just before holds the next one back this long.
constexpr Ms kReduceCooldownMs = 5000;
// A quit ends within this: a grace of about 2 s for the answers of actions
// under way, then the journal is written.
constexpr Ms kQuitWithinMs = 5000;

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
        return add(0, period, period, std::move(fire));
    }
    std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) override
    {
        return add(0, delay, Duration(0), std::move(fire));
    }
    // Timers of one program (tag above 0), which can be frozen together.
    std::unique_ptr<TimerHandle> startTagged(std::uint64_t tag, Duration delay, Duration period,
                                             std::function<void()> fire)
    {
        return add(tag, delay, period, std::move(fire));
    }
    // A frozen program's timers never come due: its process has ended.
    void freeze(std::uint64_t tag) { frozen_.insert(tag); }
    // At the very end, so that no coroutine of a program gone stays suspended.
    void thawAll() { frozen_.clear(); }

    void advance(Duration by)
    {
        const Timestamp target = now + by;
        quiesce();
        for (;;) {
            std::erase_if(entries_, [](const auto& entry) { return !entry->active; });
            std::shared_ptr<Entry> next;
            for (const auto& entry : entries_) {
                if (entry->due <= target && frozen_.count(entry->tag) == 0 &&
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
        std::uint64_t tag = 0;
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

    std::unique_ptr<TimerHandle> add(std::uint64_t tag, Duration delay, Duration period, std::function<void()> fire)
    {
        auto entry = std::make_shared<Entry>();
        entry->order = nextOrder_++;
        entry->tag = tag;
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
    std::set<std::uint64_t> frozen_;
};

// The timers of one program: frozen with it when its process ends.
class ProgramTimers : public TimerSource {
public:
    ProgramTimers(SoakTime* time, std::uint64_t tag) : time_(time), tag_(tag) {}

    std::unique_ptr<TimerHandle> startPeriodic(Duration period, std::function<void()> fire) override
    {
        return time_->startTagged(tag_, period, period, std::move(fire));
    }
    std::unique_ptr<TimerHandle> startOneShot(Duration delay, std::function<void()> fire) override
    {
        return time_->startTagged(tag_, delay, Duration(0), std::move(fire));
    }

private:
    SoakTime* time_;
    std::uint64_t tag_;
};

// co_await of a pause in virtual time.
struct VirtualPause {
    TimerSource* time;
    milliseconds delay;
    std::shared_ptr<TimerHandle> handle;

    bool await_ready() const noexcept { return delay.count() <= 0; }
    void await_suspend(std::coroutine_handle<> waiting)
    {
        handle = time->startOneShot(delay, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> virtualPause(TimerSource* time, milliseconds delay)
{
    VirtualPause pause{time, delay, nullptr};
    co_await pause;
}

// A loopback relay between one program and the exchange or its stream. The
// program's sockets end here, so when its process ends, close() does what
// the operating system does: every connection goes, and whatever the program
// still tries to send meets a closed port. Requests the exchange already
// holds are carried out as they would be.
class Relay : public QObject {
public:
    explicit Relay(quint16 target) : target_(target)
    {
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~Relay() override { close(); }

    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return server_.serverPort(); }

    void close()
    {
        server_.close();
        for (const std::shared_ptr<Link>& link : links_) {
            if (link->down) {
                link->down->abort();
                link->down->deleteLater();
            }
            if (link->up) {
                link->up->abort();
                link->up->deleteLater();
            }
        }
        links_.clear();
    }

private:
    struct Link {
        QPointer<QTcpSocket> down;
        QPointer<QTcpSocket> up;
        QByteArray pending;
    };

    void accept()
    {
        std::erase_if(links_, [](const std::shared_ptr<Link>& link) { return !link->down && !link->up; });
        while (QTcpSocket* down = server_.nextPendingConnection()) {
            auto link = std::make_shared<Link>();
            auto* up = new QTcpSocket(this);
            link->down = down;
            link->up = up;
            links_.push_back(link);
            const std::weak_ptr<Link> weak = link;
            QObject::connect(down, &QTcpSocket::readyRead, this, [weak] {
                const auto l = weak.lock();
                if (!l || !l->down) {
                    return;
                }
                const QByteArray data = l->down->readAll();
                if (l->up && l->up->state() == QAbstractSocket::ConnectedState) {
                    l->up->write(data);
                } else {
                    l->pending += data;
                }
            });
            QObject::connect(up, &QTcpSocket::connected, this, [weak] {
                const auto l = weak.lock();
                if (l && l->up && !l->pending.isEmpty()) {
                    l->up->write(l->pending);
                    l->pending.clear();
                }
            });
            QObject::connect(up, &QTcpSocket::readyRead, this, [weak] {
                const auto l = weak.lock();
                if (l && l->up && l->down) {
                    l->down->write(l->up->readAll());
                }
            });
            // Either end closing closes the other, once what it sent is through.
            const auto closeDown = [weak] {
                const auto l = weak.lock();
                if (l && l->down) {
                    l->down->disconnectFromHost();
                    l->down->deleteLater();
                }
            };
            const auto closeUp = [weak] {
                const auto l = weak.lock();
                if (l && l->up) {
                    l->up->disconnectFromHost();
                    l->up->deleteLater();
                }
            };
            QObject::connect(up, &QTcpSocket::disconnected, this, closeDown);
            QObject::connect(up, &QTcpSocket::errorOccurred, this, closeDown);
            QObject::connect(down, &QTcpSocket::disconnected, this, closeUp);
            up->connectToHost(QHostAddress::LocalHost, target_);
        }
    }

    QTcpServer server_;
    quint16 target_;
    std::vector<std::shared_ptr<Link>> links_;
};

// The program's exchange client, as the runtime gets it: the real client,
// with what it publishes and what the runtime's own position reads answer
// noted on the way. Everything passes through unchanged.
class ObservedClient final : public ExchangeClient {
public:
    struct Hooks {
        // Every position list the client publishes to the runtime, with what
        // the client says it answers: a read of the whole list (and the legs
        // of it the read did not speak for), or of one leg.
        std::function<void(const std::vector<Position>&, bool, const std::optional<std::string>&,
                           const std::set<std::string>&)>
            published;
        // A position read of the runtime's that succeeded, with its answer.
        std::function<void(const std::vector<Position>&)> read;
        // A cut the runtime hands the client to send.
        std::function<void(const CutOrder&)> placing;
    };

    ObservedClient(std::shared_ptr<ExchangeClient> inner, Hooks hooks)
        : inner_(std::move(inner)), hooks_(std::make_shared<Hooks>(std::move(hooks)))
    {
        QObject::connect(inner_.get(), &ExchangeClient::positionUpdates, this,
                         [this](const std::vector<Position>& list) {
                             if (hooks_->published) {
                                 hooks_->published(list, inner_->publishingRead(), inner_->publishingLegRead(),
                                                   inner_->publishingReadAside());
                             }
                             emit positionUpdates(list);
                         });
        QObject::connect(inner_.get(), &ExchangeClient::orderUpdates, this,
                         [this](const std::vector<OpenOrder>& list) { emit orderUpdates(list); });
        QObject::connect(inner_.get(), &ExchangeClient::connectionStateChanges, this,
                         [this](ConnectionState state) { emit connectionStateChanges(state); });
        QObject::connect(inner_.get(), &ExchangeClient::streamsClosed, this, [this] { emit streamsClosed(); });
    }

    QCoro::Task<void> connect(ExchangeCredentials credentials) override
    {
        const auto inner = inner_;
        co_await inner->connect(std::move(credentials));
    }
    QCoro::Task<void> disconnect() override
    {
        const auto inner = inner_;
        co_await inner->disconnect();
    }
    void dispose() override { inner_->dispose(); }
    ConnectionState state() const override { return inner_->state(); }
    std::optional<std::string> lastError() const override { return inner_->lastError(); }

    QCoro::Task<std::vector<Position>> fetchPositions() override
    {
        const auto inner = inner_;
        const auto hooks = hooks_;
        std::vector<Position> list = co_await inner->fetchPositions();
        if (!inner->lastError() && hooks->read) {
            hooks->read(list);
        }
        co_return list;
    }
    bool publishingRead() const override { return inner_->publishingRead(); }
    std::optional<std::string> publishingLegRead() const override { return inner_->publishingLegRead(); }
    std::set<std::string> publishingReadAside() const override { return inner_->publishingReadAside(); }
    std::optional<Timestamp> lastPositionsSentAt() const override
    {
        return inner_->lastPositionsSentAt();
    }
    QCoro::Task<std::vector<OpenOrder>> fetchOpenOrders() override
    {
        const auto inner = inner_;
        co_return co_await inner->fetchOpenOrders();
    }
    QCoro::Task<Decimal> fetchEquity() override
    {
        const auto inner = inner_;
        co_return co_await inner->fetchEquity();
    }
    QCoro::Task<Decimal> fetchTodayRealizedPnl() override
    {
        const auto inner = inner_;
        co_return co_await inner->fetchTodayRealizedPnl();
    }
    QCoro::Task<std::optional<Instrument>> instrumentInfo(std::string symbol) override
    {
        const auto inner = inner_;
        co_return co_await inner->instrumentInfo(std::move(symbol));
    }
    QCoro::Task<ActionOutcome> cancelOrder(std::string orderId, std::string symbol) override
    {
        const auto inner = inner_;
        co_return co_await inner->cancelOrder(std::move(orderId), std::move(symbol));
    }
    QCoro::Task<ActionOutcome> amendOrderQty(Decimal newQty, std::string orderId, std::string symbol) override
    {
        const auto inner = inner_;
        co_return co_await inner->amendOrderQty(std::move(newQty), std::move(orderId), std::move(symbol));
    }
    QCoro::Task<ActionOutcome> reducePosition(std::int64_t positionIdx, Decimal qty, std::string side,
                                              std::string symbol) override
    {
        const auto inner = inner_;
        co_return co_await inner->reducePosition(positionIdx, std::move(qty), std::move(side), std::move(symbol));
    }
    std::string newCutLinkId(const std::string& symbol, std::int64_t positionIdx) override
    {
        return inner_->newCutLinkId(symbol, positionIdx);
    }
    QCoro::Task<CutReply> placeCut(CutOrder cut) override
    {
        const auto inner = inner_;
        if (hooks_->placing) {
            hooks_->placing(cut);
        }
        co_return co_await inner->placeCut(std::move(cut));
    }
    QCoro::Task<CutReply> lookUpCut(CutOrder cut, bool noCopyCanArrive) override
    {
        const auto inner = inner_;
        co_return co_await inner->lookUpCut(std::move(cut), noCopyCanArrive);
    }

private:
    std::shared_ptr<ExchangeClient> inner_;
    std::shared_ptr<Hooks> hooks_;
};

// The journal's log as one program writes it: once its process has ended,
// nothing it still tries to write arrives.
class ProgramLog final : public AppendOnlyLog {
public:
    ProgramLog(std::shared_ptr<RecordingLog> log, std::shared_ptr<bool> alive)
        : log_(std::move(log)), alive_(std::move(alive))
    {
    }
    QCoro::Task<std::vector<std::string>> readRecent(int maxLines) override
    {
        const auto log = log_;
        co_return co_await log->readRecent(maxLines);
    }
    QCoro::Task<void> append(std::string line) override
    {
        if (*alive_) {
            const auto log = log_;
            co_await log->append(std::move(line));
        }
    }
    QCoro::Task<void> trim(int keepLines) override
    {
        if (*alive_) {
            const auto log = log_;
            co_await log->trim(keepLines);
        }
    }

private:
    std::shared_ptr<RecordingLog> log_;
    std::shared_ptr<bool> alive_;
};

// The ledger of cuts in flight, kept in the data folder: it outlives every
// run of the program. A process that has ended writes nothing more to it.
class ProgramLedger final : public CutLedger {
public:
    ProgramLedger(std::shared_ptr<MemoryCutLedger> ledger, std::shared_ptr<bool> alive)
        : ledger_(std::move(ledger)), alive_(std::move(alive))
    {
    }
    QCoro::Task<void> record(PendingCut cut) override
    {
        if (*alive_) {
            const auto ledger = ledger_;
            co_await ledger->record(std::move(cut));
        }
    }
    QCoro::Task<void> remove(std::string linkId) override
    {
        if (*alive_) {
            const auto ledger = ledger_;
            co_await ledger->remove(std::move(linkId));
        }
    }
    QCoro::Task<std::vector<PendingCut>> pending() override
    {
        const auto ledger = ledger_;
        co_return co_await ledger->pending();
    }

private:
    std::shared_ptr<MemoryCutLedger> ledger_;
    std::shared_ptr<bool> alive_;
};

// The limit engine of the program, noting when each evaluation took its
// snapshot.
class TimedEngine : public LimitEnginePort {
public:
    explicit TimedEngine(SoakTime* time) : time_(time) {}
    std::vector<Ms> starts;

    // With a trace, every evaluation's legs, entries and cuts.
    std::function<void(const std::string&)> trace;
    // Every cut worked out for a leg while it had a live entry, sent or not.
    std::function<void(const std::string& key)> entryCutWorkedOut;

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
        std::map<std::string, LegIncrease> increases = snapshot.increases;
        std::vector<EnforcementAction> actions = co_await adapter_.evaluate(std::move(snapshot));
        if (entryCutWorkedOut) {
            for (const EnforcementAction& action : actions) {
                const auto* reduce = std::get_if<ReducePositionAction>(&action);
                if (reduce && increases.contains(legKey(reduce->symbol, reduce->positionIdx))) {
                    entryCutWorkedOut(legKey(reduce->symbol, reduce->positionIdx));
                }
            }
        }
        if (trace) {
            for (const EnforcementAction& action : actions) {
                if (const auto* reduce = std::get_if<ReducePositionAction>(&action)) {
                    seen += " -> cut " + legKey(reduce->symbol, reduce->positionIdx) + " " + reduce->qty.toString();
                } else if (const auto* cancel = std::get_if<CancelOrderAction>(&action)) {
                    seen += " -> cancel " + cancel->orderId;
                } else if (const auto* amend = std::get_if<AmendOrderAction>(&action)) {
                    seen += " -> amend " + amend->orderId + " " + amend->newQty.toString();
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
    // When the evaluation that worked it out took its snapshot (its first
    // request may have left much later, behind an earlier action that hung).
    Ms workedOut = 0;
};

struct Info {
    Ms arrival = 0;
    Ms sent = 0;
    // A read of one symbol's legs; empty for the whole list.
    std::string symbol;
    // For a read of one symbol: the leg the client read back with it (the
    // one leg it takes from the answer), once it said so.
    std::string leg;

    bool shows(const std::string& key) const { return symbol.empty() || key == leg; }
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

// One run of the program: its runtime, and the sockets, timers and journal
// writes that end with its process.
struct Program {
    std::uint64_t tag = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    std::unique_ptr<Relay> rest;
    std::unique_ptr<Relay> stream;
    std::shared_ptr<ProgramTimers> timers;
    // The process's budget of requests, shared by all its clients.
    std::shared_ptr<BybitRequestPacer> requests;
    // Its clients' order-action windows, as the program keeps them.
    std::shared_ptr<BybitOrderActionWindows> orderWindows;
    std::unique_ptr<AccountRuntime> runtime;
};

// One start of a runtime, from the client it creates to the stop: what
// its client published reached it, and its entry tracker counted growth
// from its first own position read on.
struct Session {
    std::shared_ptr<bool> alive;  // its program's
    bool open = true;
    std::optional<Ms> primed;
    // The legs as the entry tracker last saw them, once primed.
    std::map<std::string, Position> observed;
    // Legs kept in `observed` while the lists leave them out.
    std::set<std::string> missing;
    // Each leg as the entry tracker last saw it, kept as the tracker keeps
    // it: a leg left out of one read (of the list, or of that leg alone)
    // stands until a second read leaves it out; one left out of any other
    // list was closed.
    struct Seen {
        Decimal size;
        PositionSide side = PositionSide::long_;
        bool missedRead = false;
    };
    std::map<std::string, Seen> seen;
    // The first read it observed showed no leg itself (the list may hold
    // legs pushed while it travelled).
    bool shortFirst = false;
    // Reads in a row, that one included, that showed no leg themselves.
    int emptyReads = 0;
    // Legs the first read left to newer word it did not hold, and the reads
    // that spoke for each since and left it out: one that shows up before
    // two such reads is only recorded.
    std::map<std::string, int> unspoken;

    bool live() const { return open && *alive; }
};

// A span of virtual time in which a fault stood. Faults that only keep the
// program from seeing (a silent or dropped stream, slow or failing position
// and balance reads) need no allowance of their own: a breach counts from
// when the program saw it. They hold a cut back only while it waits for
// reads: an uncertain cut of that leg, or a breach seen in an old answer.
struct FaultSpan {
    std::string kind;
    std::string path;
    Ms start = 0;
    std::optional<Ms> end;  // none while it stands
    bool blinding = false;
    // Set when the fault held back the cut of this leg alone.
    std::string leg;
};

// One row of a leg as a client published it to its running runtime.
struct SeenRow {
    Ms t = 0;
    std::size_t session = 0;
    Decimal size;
    Decimal price;
};

// An entry over the entry limit as the program saw it: growth of `key` in
// one list of its session, `need` more than the limit allows.
struct EntryDue {
    std::string key;
    Ms seen = 0;
    Decimal need;
    Decimal left;
    std::shared_ptr<bool> alive;  // the session's program
    std::string what;
    std::optional<Ms> over;  // when the need was met, or the entry stopped counting
    std::string how;
    bool judged = false;
    // The leg's size before the entry, as the program saw it.
    Decimal base;
};

class Soak {
public:
    explicit Soak(const SoakOptions& options) : options_(options), random_(options.seed)
    {
        report_.seed = options.seed;
    }
    ~Soak() { *open_ = false; }
    Soak(const Soak&) = delete;
    Soak& operator=(const Soak&) = delete;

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
            advanceCutFaults();
            if (!breachBesides_.empty()) {
                breachAnotherLeg();
            } else if (!faultKinds_.empty() && chance(0.3)) {
                strikeFault();
            } else {
                trade();
            }
            time_->advance(milliseconds(pick(100, 2500)));
            checkJournal();
            checkLiveness();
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
        streamPort_ = static_cast<quint16>(std::stoi(stream_.url().substr(stream_.url().rfind(':') + 1)));
        server_.addAccount(kKey, kSecret);
        stream_.addAccount(kKey, kSecret);
        server_.useAccountModel();
        // Requests over the exchange's limits are refused, as it does.
        server_.enforceRateLimits();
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
            if (options_.trace && (request.path == kCreate || request.path == "/v5/order/realtime" ||
                                   request.path == "/v5/order/cancel")) {
                note("exchange answers " + request.path + " " + request.query + " " + request.body + ": " +
                     std::to_string(reply.status) + " " + reply.body.substr(0, 160));
            }
            if (request.path != kPositions || reply.status != 200) {
                return;
            }
            const nlohmann::json body = nlohmann::json::parse(reply.body, nullptr, false);
            if (body.is_object() && body.value("retCode", -1) == 0) {
                const auto list = body.find("result");
                // Only a read of the whole list shows every leg again: one of
                // a single symbol leaves the others as the empty answer did.
                // A read answered while the empty answer is still to come
                // shows nothing of what that answer will leave out.
                if (list != body.end() && list->is_object() && list->contains("list") && (*list)["list"].is_array() &&
                    !(*list)["list"].empty() && emptyListOwed_ && !emptyListPending() &&
                    request.query.find("symbol=") == std::string::npos) {
                    emptyListOwed_ = false;
                    endSpan(emptyListSpan_);
                }
                std::string symbol;
                if (const auto at = request.query.find("symbol="); at != std::string::npos) {
                    symbol = request.query.substr(at + 7, request.query.find('&', at) - at - 7);
                }
                infos_.push_back({request.receivedAtMs, time_->nowMs(), symbol});
                if (options_.trace) {
                    note("exchange answers the position list asked at " + at(request.receivedAtMs));
                }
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
        add(options_.rateLimits, "rate-limit");
        add(options_.serverTimeouts, "server-timeout");
        add(options_.streamDrops, "stream-drop");
        add(options_.silentStream, "silent-stream");
        add(options_.slowPolls, "slow-poll");
        add(options_.failingPolls, "failing-poll");
        add(options_.hangs, "hang");
        add(options_.restarts, "restart");
        add(options_.unreadableRows, "unreadable-row");
        add(options_.emptyLists, "empty-list");
        add(options_.lateCopies, "late-copy");
        add(options_.kills, "kill");
        add(options_.restartsOnFailedCuts, "restart-owed");
        add(options_.singleHangs, "hang-one");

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
        const AccountRuntime* runtime = programs_.empty() ? nullptr : programs_.back()->runtime.get();
        return runtime && runtime->view().connection() == ConnectionState::connected &&
               runtime->view().lastSyncAt().has_value() && stream_.subscribeCount() > 0;
    }

    AccountRuntime* runtime() const { return programs_.empty() ? nullptr : programs_.back()->runtime.get(); }

    std::shared_ptr<ExchangeClient> makeClient(Program& program)
    {
        ProgramTimers* timers = program.timers.get();
        BybitExchangeOptions options;
        const std::string rest = "http://127.0.0.1:" + std::to_string(program.rest->port());
        const std::string stream = "ws://127.0.0.1:" + std::to_string(program.stream->port()) + "/v5/private";
        options.rest.baseUrls = {rest, rest};
        options.rest.requestTimeout = kRequestTimeout;
        options.rest.clock = time_->clockFn();
        options.rest.processPacer = program.requests;
        options.rest.orderWindows = program.orderWindows;
        const BybitSleep sleep = [timers](milliseconds delay) { return virtualPause(timers, delay); };
        options.rest.sleep = sleep;
        options.ws.urls = {stream, stream};
        options.ws.sleep = sleep;
        options.ws.clock = time_->clockFn();
        options.ws.ticker = [timers](milliseconds interval, std::function<void()> tick) -> std::shared_ptr<void> {
            std::unique_ptr<TimerHandle> handle = timers->startPeriodic(interval, std::move(tick));
            return std::shared_ptr<void>(handle.release(),
                                         [](void* raw) { delete static_cast<TimerHandle*>(raw); });
        };
        options.localClock = time_->clockFn();
        auto client = std::make_shared<BybitExchangeClient>(std::move(options));

        // A new client is a new start of the runtime: a new session.
        const std::size_t session = sessions_.size();
        sessions_.push_back(Session{program.alive});
        ObservedClient::Hooks hooks;
        hooks.placing = [this, open = open_](const CutOrder& cut) {
            if (*open) {
                placed_[{cut.linkId, cut.qty.toString()}] = time_->nowMs();
            }
        };
        // A client that outlived the run reaches nothing of it.
        // The legs the last read's answer held without the read showing them
        // (pushed while it travelled).
        auto readAside = std::make_shared<std::set<std::string>>();
        hooks.published = [this, session, open = open_, readAside](
                              const std::vector<Position>& positions, bool wholeRead,
                              const std::optional<std::string>& readLeg, const std::set<std::string>& aside) {
            if (!*open) {
                return;
            }
            if (wholeRead) {
                *readAside = aside;
            }
            if (options_.trace) {
                std::string text = "client pushes";
                for (const Position& position : positions) {
                    text += " " + position.symbol + "#" + std::to_string(position.positionIdx) + " " +
                            position.size.toString();
                }
                note(text);
            }
            if (sessions_[session].live()) {
                onPublished(session, positions, wholeRead, readLeg, wholeRead ? aside : std::set<std::string>{});
            }
        };
        hooks.read = [this, session, open = open_, readAside](const std::vector<Position>& positions) {
            if (!*open) {
                return;
            }
            Session& current = sessions_[session];
            const bool showedALeg = std::any_of(positions.begin(), positions.end(), [&](const Position& p) {
                return p.size.isPositive() && !readAside->contains(legKey(p.symbol, p.positionIdx));
            });
            if (current.live() && current.primed && current.shortFirst) {
                // A read has shown the account again: one that showed a leg
                // itself, or a second in a row that showed none.
                if (showedALeg || ++current.emptyReads >= 2) {
                    current.shortFirst = false;
                }
            }
            if (current.live() && !current.primed) {
                // The entry tracker learns the legs already open from the
                // runtime's first read of its own; growth counts from there.
                current.primed = time_->nowMs();
                current.observed = legsOf(positions);
                // A read that showed no leg itself may have been short.
                current.shortFirst = !showedALeg;
                current.emptyReads = current.shortFirst ? 1 : 0;
                for (const auto& [key, position] : current.observed) {
                    current.seen[key] = {position.size, position.side};
                }
                current.unspoken.clear();
                for (const std::string& key : *readAside) {
                    if (!current.observed.contains(key)) {
                        current.unspoken.emplace(key, 0);
                    }
                }
            }
        };
        return std::make_shared<ObservedClient>(std::move(client), std::move(hooks));
    }

    // A new program: a process of its own with a runtime for the account, as
    // the program builds one at start-up.
    void launch()
    {
        if (!engine_) {
            engine_ = std::make_shared<TimedEngine>(time_.get());
            if (options_.trace) {
                engine_->trace = [this](const std::string& text) { note(text); };
            }
            engine_->entryCutWorkedOut = [this](const std::string& key) {
                workedOut_[key].push_back(time_->nowMs());
            };
        }
        auto program = std::make_unique<Program>();
        program->tag = programs_.size() + 1;
        program->rest = std::make_unique<Relay>(server_.port());
        program->stream = std::make_unique<Relay>(streamPort_);
        program->timers = std::make_shared<ProgramTimers>(time_.get(), program->tag);
        ProgramTimers* timers = program->timers.get();
        program->requests = BybitRequestPacer::forProcess(
            time_->clockFn(), [timers](milliseconds delay) { return virtualPause(timers, delay); });
        program->orderWindows = std::make_shared<BybitOrderActionWindows>(time_->clockFn());
        if (!program->rest->listen() || !program->stream->listen()) {
            fail("a program's loopback relay could not listen");
            return;
        }
        Program* raw = program.get();
        programs_.push_back(std::move(program));

        AccountRuntime::Options options;
        options.id = kAccount;
        options.clientFactory = [this, raw](std::string) { return makeClient(*raw); };
        options.engine = engine_;
        options.hasCredentials = true;
        options.journal = std::make_shared<EventJournal>(std::make_shared<ProgramLog>(log_, raw->alive));
        options.cutLedger = std::make_shared<ProgramLedger>(ledger_, raw->alive);
        options.label = "Soak";
        options.limits = limits_;
        options.secure = secure_;
        options.clock = time_->clockFn();
        options.timers = raw->timers;
        options.onChanged = [this, alive = raw->alive](const AccountView& view) {
            if (!*alive) {
                return;
            }
            ++viewChanges_;
            if (options_.trace) {
                traceView(view);
            }
        };
        raw->runtime = std::make_unique<AccountRuntime>(std::move(options));
        [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->start(); }(raw->runtime.get());
    }

    // The runtime stops (a restart, or its program ends): its client no
    // longer reaches it. A program that ends forgets the entries it had seen;
    // a runtime that restarts with the same keys keeps those whose cut it
    // had sent (refused, unanswered or cooling down), and forgets the rest.
    void closeSessions(const Program& program, bool programEnds = true)
    {
        for (Session& session : sessions_) {
            if (session.alive == program.alive && session.open) {
                session.open = false;
            }
        }
        sessionEnds_.push_back(time_->nowMs());
        if (programEnds) {
            forgetEntries(program.alive, "the runtime stopped");
            return;
        }
        dropEntries(
            [&](const EntryDue& due) {
                if (due.alive != program.alive) {
                    return false;
                }
                const auto tried = attempts_.find(due.key);
                return tried == attempts_.end() ||
                       std::none_of(tried->second.begin(), tried->second.end(),
                                    [&](const Attempt& attempt) { return attempt.t >= due.seen; });
            },
            "the runtime restarted before it sent a cut");
    }

    // The process is killed: nothing of its quit runs, nothing it had in
    // flight is journalled; what it had sent, the exchange carries out.
    void killProgram()
    {
        if (programs_.empty() || !programs_.back()->runtime) {
            return;
        }
        Program& program = *programs_.back();
        closeSessions(program);
        endProcess(program);
    }

    // The program quits as the real one does: the quit action has every
    // runtime stop for good and journal what it has in flight (waiting a
    // short grace for answers), then the account list goes with the window,
    // disposing its runtime without waiting, and the process ends. What the
    // program had sent, the exchange carries out.
    void quit()
    {
        if (programs_.empty() || !programs_.back()->runtime) {
            return;
        }
        Program& program = *programs_.back();
        closeSessions(program);
        auto done = std::make_shared<bool>(false);
        [](AccountRuntime* runtime, std::shared_ptr<bool> flag) -> QCoro::Task<void> {
            co_await runtime->quit();
            *flag = true;
        }(program.runtime.get(), done);
        const Ms began = time_->nowMs();
        while (!*done && time_->nowMs() - began < kQuitWithinMs) {
            time_->advance(milliseconds(100));
        }
        if (!*done) {
            broken("quit", "quit" + std::to_string(began),
                   "the program's quit had not ended " + std::to_string(kQuitWithinMs) + "ms after it began");
        }
        [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->dispose(); }(program.runtime.get());
        program.runtime.reset();
        endProcess(program);
    }

    // The process ends: its sockets close, its timers never fire again and
    // nothing it still writes reaches the journal.
    void endProcess(Program& program)
    {
        *program.alive = false;
        time_->freeze(program.tag);
        program.rest->close();
        program.stream->close();
    }

    SoakReport finish()
    {
        if (time_) {
            quit();
            // The coroutines of programs gone run out against closed ports,
            // so none is left suspended; nothing they do reaches the world.
            time_->thawAll();
            for (const auto& program : programs_) {
                if (program->runtime) {  // killed
                    [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->dispose(); }(
                        program->runtime.get());
                }
            }
            for (int round = 0; round < 20; ++round) {
                time_->advance(std::chrono::seconds(10));
            }
            for (const auto& program : programs_) {
                program->runtime.reset();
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
        if (roll < 28 && options_.unwinds && chance(0.3)) {
            fillAndUnwind(rules, idx, pick(50, 2600));
        } else if (roll < 28) {
            marketOrder(rules, idx, pick(50, 2600));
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
            placeOrder(rules, idx, pick(50, 2600));
        } else if (roll < 84) {
            fillOrder();
        } else if (roll < 92) {
            cancelOrderByTrader();
        } else if (roll < 97) {
            movePrice(rules);
        } else {
            busyBot();
        }
    }

    // A market order in the leg's direction: opens or adds.
    void marketOrder(const SymbolRules& rules, std::int64_t idx, int value)
    {
        const std::string key = legKey(rules.symbol, idx);
        const std::optional<FakeLeg> leg = server_.leg(rules.symbol, idx);
        std::string side = idx == 1 ? "Buy" : idx == 2 ? "Sell" : "";
        if (side.empty()) {
            side = leg ? leg->side : (chance(0.5) ? "Buy" : "Sell");
        }
        const Decimal qty = qtyWorth(rules.symbol, value);
        FakeLeg next = leg.value_or(
            FakeLeg{rules.symbol, idx, side, Decimal(), price_[rules.symbol], price_[rules.symbol], Decimal(10)});
        next.size += qty;
        note("trader: market " + side + " " + qty.toString() + " " + key);
        traderFill(rules.symbol, idx, side, qty, false);
        traderSetLeg(next);
    }

    // A market order, then part of it closed again by the trader: before the
    // evaluation after the pushes (a bot's fill and unwind), or seconds
    // later, while the leg's cut may be cooling down or held back.
    void fillAndUnwind(const SymbolRules& rules, std::int64_t idx, int value)
    {
        const std::string key = legKey(rules.symbol, idx);
        const Decimal qty = qtyWorth(rules.symbol, value);
        marketOrder(rules, idx, value);
        const std::optional<FakeLeg> filled = server_.leg(rules.symbol, idx);
        time_->advance(milliseconds(chance(0.5) ? pick(50, 300) : pick(1000, 4500)));
        const std::optional<FakeLeg> leg = server_.leg(rules.symbol, idx);
        if (!filled || !leg || leg->side != filled->side) {
            return;
        }
        Decimal part = floorToStep(qty * Decimal(pick(1, 3)).divide(Decimal(4)), rules.step);
        if (!part.isPositive()) {
            part = std::min(rules.min, leg->size);
        }
        if (part > leg->size) {
            part = leg->size;
        }
        FakeLeg next = *leg;
        next.size -= part;
        note("trader: unwinds " + part.toString() + " of the fill on " + key + " to " + next.size.toString());
        traderFill(rules.symbol, idx, leg->side == "Buy" ? "Sell" : "Buy", part, true);
        traderSetLeg(next);
    }

    // A bot that never pauses for long: every 300 ms it places or cancels a
    // small order, now and then adding a little to a leg, so the stream is
    // never quiet for as long as the evaluation's quiet period.
    void busyBot()
    {
        const int ticks = pick(10, 40);
        note("trader: a bot trades every 300ms, " + std::to_string(ticks) + " times");
        for (int tick = 0; tick < ticks; ++tick) {
            const SymbolRules& rules = oneOf(rules_);
            const std::int64_t idx = rules.hedge ? pick(1, 2) : 0;
            const int roll = pick(0, 9);
            if (roll < 3) {
                marketOrder(rules, idx, pick(50, 300));
            } else if (roll < 7) {
                placeOrder(rules, idx, pick(50, 300));
            } else {
                cancelOrderByTrader();
            }
            time_->advance(milliseconds(300));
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

    void placeOrder(const SymbolRules& rules, std::int64_t idx, int value)
    {
        FakeOrder order;
        order.symbol = rules.symbol;
        order.positionIdx = idx;
        order.side = idx == 1 ? "Buy" : idx == 2 ? "Sell" : (chance(0.5) ? "Buy" : "Sell");
        order.price = price_[rules.symbol];
        order.qty = qtyWorth(rules.symbol, value);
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
        dropEntries([&](const EntryDue& due) { return due.key.rfind(rules.symbol + "#", 0) == 0; },
                    "valued anew at the new mark");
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
        if (before && (!next.size.isPositive() || before->side != next.side)) {
            dropEntries([&](const EntryDue& due) { return due.key == key; }, "closed or flipped by the trader");
        } else if (before && next.size < before->size) {
            relieve(key, before->size - next.size, now, "reduced by the trader");
        }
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
        // The program measures an entry from the size it last saw of the
        // leg on this side: what the trader took off and put back unseen
        // is no entry to it.
        Decimal entry = growth;
        if (const std::optional<Decimal> seen = lastSeen(key, next.side)) {
            entry = std::min(entry, next.size - *seen);
        }
        if (limits_.hasEntryLimit() && entry * next.markPrice > *limits_.maxEntryValue * kTolerance) {
            obligations_.push_back({now, key, entry - limits_.maxEntryValue->divide(next.markPrice),
                                    "entry of " + entry.toString() + " at " + next.markPrice.toString() + " on " +
                                        key});
        }
    }

    // The size of the leg the running program last saw on this side ("Buy"
    // long, "Sell" short), as its entry tracker keeps it.
    std::optional<Decimal> lastSeen(const std::string& key, const std::string& side) const
    {
        if (sessions_.empty() || !sessions_.back().live()) {
            return std::nullopt;
        }
        const auto& seen = sessions_.back().seen;
        const auto it = seen.find(key);
        if (it == seen.end() || (it->second.side == PositionSide::long_) != (side == "Buy")) {
            return std::nullopt;
        }
        return it->second.size;
    }

    // --- faults ---

    struct Standing {
        std::string path;
        int until = 0;
        std::string name;
        std::size_t span = 0;
    };

    void strikeFault()
    {
        const std::string kind = oneOf(faultKinds_);
        const std::vector<std::string> actions = {kCreate, kAmend, kCancel};
        const std::vector<std::string> reads = {kPositions, kOrders, kWallet};
        if (kind == "lost-answer" && chance(0.3)) {
            // The connection drops after the exchange carried the cut out;
            // Qt sends the request again on its own, and that copy and every
            // repeat meet the rate limit.
            if (std::any_of(standing_.begin(), standing_.end(), [](const Standing& s) { return s.path == kCreate; })) {
                return;
            }
            const int steps = pick(1, 3);
            note("fault: the next cut is carried out, its connection drops unanswered, and repeats meet 429 for " +
                 std::to_string(steps) + " steps");
            server_.answerInTurn(kCreate, {{FakeHttpReply::drop(), true},
                                           {FakeHttpReply::raw(429, "Too Many Requests"), false}});
            standing_.push_back({kCreate, step_ + steps, "lost, then 429", spans_.size()});
            spans_.push_back({kind, kCreate, time_->nowMs(), std::nullopt, false});
            markFault(steps + 3);
        } else if (kind == "lost-answer") {
            const std::string path = oneOf(actions);
            note("fault: the next answer of " + path + " is lost after execution");
            server_.afterExecution(path, FakeHttpReply::drop());
            armed_.push_back({path, time_->nowMs()});
            markFault(2);
        } else if (kind == "5xx") {
            const bool onAction = chance(0.6);
            const std::string path = onAction ? oneOf(actions) : oneOf(reads);
            bool execute = onAction && chance(0.5);
            if (path == kCreate && !options_.lostBeforeExecution) {
                execute = true;
            }
            standFault(kind, path, FakeHttpReply::raw(502, "Bad Gateway"), execute, pick(1, 4),
                       std::string("502") + (execute ? " after execution" : ""));
        } else if (kind == "rate-limit") {
            // The exchange's refusals for a passing reason: HTTP 429 and its
            // own "too many visits". (A 403 is no passing refusal: it is a
            // ban, and the program holds all its requests for minutes.)
            const std::string path = chance(0.6) ? oneOf(actions) : oneOf(reads);
            const bool httpStatus = pick(0, 2) != 1;
            standFault(kind, path,
                       httpStatus ? FakeHttpReply::raw(429, "Too Many Requests") : server_.tooManyVisits(1000),
                       false, pick(1, 4), httpStatus ? "429" : "retCode 10006");
        } else if (kind == "server-timeout") {
            const std::string path = oneOf(actions);
            const bool execute = chance(0.5) || (path == kCreate && !options_.lostBeforeExecution);
            const bool timeout = chance(0.5);
            standFault(kind, path,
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
            spans_.push_back({kind, "", time_->nowMs(), std::nullopt, true});
            streamDown_.push_back(spans_.size() - 1);
            markFault(3);
        } else if (kind == "silent-stream") {
            if (silentUntil_ > 0) {
                return;
            }
            silentUntil_ = step_ + (chance(0.3) ? pick(30, 60) : pick(2, 10));
            note("fault: the stream goes silent until step " + std::to_string(silentUntil_));
            stream_.setSilent(true);
            spans_.push_back({kind, "", time_->nowMs(), std::nullopt, true});
            silentSpan_ = spans_.size() - 1;
            markFault(silentUntil_ - step_ + 3);
        } else if (kind == "unreadable-row") {
            const std::vector<FakeLeg> legs = server_.legs();
            if (legs.empty()) {
                return;
            }
            nlohmann::json row = legRow(oneOf(legs));
            if (chance(0.5)) {
                row["size"] = "1" + std::string(149, '0');
                note("fault: the stream pushes " + textOf(row, "symbol") + " with a size of 150 digits");
            } else {
                row.erase("side");
                note("fault: the stream pushes " + textOf(row, "symbol") + " without a side");
            }
            stream_.pushPosition(nlohmann::json::array({row}));
            spans_.push_back({kind, "", time_->nowMs(), time_->nowMs(), true});
            markFault(2);
        } else if (kind == "slow-poll") {
            const int delay = pick(2000, 9000);
            note("fault: the next position list is answered " + std::to_string(delay) + "ms late");
            server_.holdNext(kPositions, milliseconds(delay));
            // The held read goes out within a poll period.
            spans_.push_back({kind, kPositions, time_->nowMs(), time_->nowMs() + delay + 3000, true});
            markFault(delay / 1000 + 3);
        } else if (kind == "empty-list") {
            // One position read, within a poll period, is answered with a
            // valid list that holds nothing; the legs stand as they were.
            // Never two in a row, however many reads fail between: a leg
            // left out of two reads counts whole when it shows again.
            const Ms now = time_->nowMs();
            if (emptyListOwed_) {
                return;
            }
            emptyListOwed_ = true;
            note("fault: the next read of the position list is answered with an empty list");
            auto left = std::make_shared<bool>(true);
            emptyListLeft_ = left;
            emptyListAt_ = now;
            // Any read may get it: the runtime's poll, the client's own read
            // after its stream subscribed again, its read-back of one cut leg.
            server_.failWhen(
                kPositions,
                [this, left, now](const FakeHttpRequest& request) {
                    if (!*left || time_->nowMs() > now + kEmptyListWindowMs ||
                        request.query.find("cursor=") != std::string::npos ||
                        stream_.openConnections() == 0 || silentUntil_ > 0) {
                        return false;
                    }
                    *left = false;
                    if (options_.trace) {
                        note("exchange answers an empty position list");
                    }
                    return true;
                },
                FakeHttpReply::ok(
                    {{"category", "linear"}, {"list", nlohmann::json::array()}, {"nextPageCursor", ""}}));
            // The program's list is then empty until a read shows the legs
            // again: a breach it had seen is out of its sight till then.
            emptyListSpan_ = spans_.size();
            spans_.push_back({kind, kPositions, now, std::nullopt, false});
            markFault(4);
        } else if (kind == "failing-poll") {
            const bool drop = chance(0.5);
            standFault(kind, kPositions,
                       drop ? FakeHttpReply::drop() : FakeHttpReply::raw(503, "Service Unavailable"),
                       false, pick(2, 8), drop ? "dropped connections" : "503");
        } else if (kind == "hang") {
            const std::string path = oneOf(std::vector<std::string>{kPositions, kCreate, kOrders, kCancel});
            bool execute = path == kCreate || path == kCancel ? chance(0.5) : false;
            if (path == kCreate && !options_.lostBeforeExecution) {
                execute = true;
            }
            standFault(kind, path, FakeHttpReply::hang(), execute, pick(1, 2),
                       std::string("no answer") + (execute ? " after execution" : ""));
        } else if (kind == "late-copy") {
            if (createsBusy()) {
                return;
            }
            // Every cut request until the exchange takes them in is stuck on
            // its way: the connection drops unanswered. The exchange then
            // carries out the first copy of each, inside its receive window.
            const Ms now = time_->nowMs();
            lateAt_ = now + pick(3000, 15000);
            note("fault: cut requests are stuck on their way until " + at(*lateAt_) +
                 ", then carried out late");
            server_.delayInTransit(kCreate);
            lateSpan_ = spans_.size();
            spans_.push_back({kind, kCreate, now, std::nullopt, false});
            markFault(8);
        } else if (kind == "kill") {
            if (createsBusy()) {
                return;
            }
            const bool kill = chance(0.5);
            const bool execute = chance(0.5);
            note(std::string("fault: once a cut request reaches the exchange") + (execute ? " and is carried out" : "") +
                 ", the program is " + (kill ? "killed" : "ended by a signal") + " and started again");
            server_.failAlways(kCreate, FakeHttpReply::hang(), execute);
            // Cuts hang from here until the next program runs.
            relaunchSpan_ = spans_.size();
            spans_.push_back({kind, kCreate, time_->nowMs(), std::nullopt, false});
            relaunchByKill_ = kill;
            relaunchArmedAt_ = server_.requestsTo(kCreate).size();
            relaunchUntil_ = step_ + 6;
            markFault(10);
        } else if (kind == "restart-owed") {
            if (createsBusy()) {
                return;
            }
            const bool refuse = chance(0.5);
            restartOwed_ = true;
            restartArmedAt_ = server_.requestsTo(kCreate).size();
            restartUntil_ = step_ + 6;
            standFault(kind, kCreate, refuse ? FakeHttpReply::raw(429, "Too Many Requests") : FakeHttpReply::drop(),
                       false, pick(1, 2),
                       std::string(refuse ? "429" : "dropped connections") + ", and the runtime restarts once one met it");
        } else if (kind == "hang-one") {
            if (createsBusy()) {
                return;
            }
            note("fault: the next cut request is never answered; the trader then breaches another leg");
            hangOneArmed_ = std::make_shared<bool>(true);
            hangOneUntil_ = step_ + 6;
            server_.failWhen(
                kCreate,
                [this, armed = hangOneArmed_](const FakeHttpRequest& request) {
                    if (!*armed) {
                        return false;
                    }
                    *armed = false;
                    const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                    const std::string key = body.is_object() ? legKey(textOf(body, "symbol"),
                                                                      body.value("positionIdx", std::int64_t{0}))
                                                             : std::string();
                    // It holds back the cuts of its own leg alone.
                    hangOneSpan_ = spans_.size();
                    spans_.push_back({"hang-one", kCreate, request.receivedAtMs, std::nullopt, false, key});
                    breachBesides_ = key;
                    return true;
                },
                FakeHttpReply::hang());
            markFault(6);
        } else if (kind == "restart") {
            const bool pollsFail = std::any_of(standing_.begin(), standing_.end(),
                                               [](const Standing& standing) { return standing.path == kPositions; });
            if (pollsFail && !options_.restartsWhilePollsFail) {
                return;
            }
            const Ms began = time_->nowMs();
            restartsAt_.push_back(began);
            if (chance(0.5)) {
                note("fault: the runtime restarts");
                closeSessions(*programs_.back(), false);
                [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->restart(); }(runtime());
            } else {
                note("fault: the program is relaunched");
                quit();
                launch();
            }
            spans_.push_back({kind, "", began, time_->nowMs(), false});
            markFault(4);
        }
    }

    // One fault on cut requests at a time.
    bool createsBusy() const
    {
        return lateAt_ || relaunchByKill_ || restartOwed_ || hangOneArmed_ ||
               std::any_of(standing_.begin(), standing_.end(), [](const Standing& s) { return s.path == kCreate; });
    }

    // The faults on cut requests that wait for a request, or for a time.
    void advanceCutFaults()
    {
        const Ms now = time_->nowMs();
        const std::size_t creates = server_.requestsTo(kCreate).size();
        if (lateAt_ && now >= *lateAt_) {
            server_.clearFailures(kCreate);
            carryingLate_ = true;
            const int carried = server_.carryOutLate();
            carryingLate_ = false;
            note("fault over: the stuck cut requests arrive, " + std::to_string(carried) + " carried out");
            spans_[lateSpan_].end = now;
            lateAt_.reset();
        }
        if (relaunchByKill_ && (creates > relaunchArmedAt_ || step_ >= relaunchUntil_)) {
            server_.clearFailures(kCreate);
            const bool kill = *relaunchByKill_;
            relaunchByKill_.reset();
            if (creates > relaunchArmedAt_) {
                restartsAt_.push_back(now);
                if (kill) {
                    note("fault: the program is killed with a cut in flight");
                    killProgram();
                } else {
                    note("fault: the program is ended by a signal with a cut in flight");
                    quit();
                }
                launch();
            } else {
                note("fault over: no cut request came");
            }
            spans_[relaunchSpan_].end = time_->nowMs();
        }
        if (restartOwed_ && (creates > restartArmedAt_ || step_ >= restartUntil_)) {
            restartOwed_ = false;
            if (creates > restartArmedAt_) {
                note("fault: the runtime restarts while its cut was refused or unanswered");
                restartsAt_.push_back(now);
                closeSessions(*programs_.back(), false);
                [](AccountRuntime* runtime) -> QCoro::Task<void> { co_await runtime->restart(); }(runtime());
                spans_.push_back({"restart-owed", "", now, time_->nowMs(), false});
            }
        }
        if (hangOneArmed_) {
            if (hangOneSpan_) {
                FaultSpan& span = spans_[*hangOneSpan_];
                // Over once the client has given the request up.
                if (server_.hangingRequests() == 0 || now - span.start > 60000) {
                    span.end = now;
                    hangOneArmed_.reset();
                    hangOneSpan_.reset();
                    note("fault over: the hung cut request");
                }
            } else if (step_ >= hangOneUntil_) {
                *hangOneArmed_ = false;
                hangOneArmed_.reset();
                note("fault over: no cut request came");
            }
        }
    }

    // The trader adds to a leg other than the one whose cut hangs, by more
    // than any limit allows.
    void breachAnotherLeg()
    {
        const std::string besides = std::exchange(breachBesides_, std::string());
        for (const SymbolRules& rules : rules_) {
            const std::int64_t idx = rules.hedge ? pick(1, 2) : 0;
            if (legKey(rules.symbol, idx) != besides) {
                note("trader: breaches another leg than the one whose cut hangs");
                marketOrder(rules, idx, 2600);
                return;
            }
        }
    }

    void standFault(const std::string& kind, const std::string& path, FakeHttpReply reply, bool executeFirst,
                    int steps, const std::string& what)
    {
        if (std::any_of(standing_.begin(), standing_.end(), [&](const Standing& s) { return s.path == path; })) {
            return;
        }
        note("fault: " + path + " answers " + what + " for " + std::to_string(steps) + " steps");
        server_.failAlways(path, std::move(reply), executeFirst);
        standing_.push_back({path, step_ + steps, what, spans_.size()});
        spans_.push_back({kind, path, time_->nowMs(), std::nullopt, path == kPositions || path == kWallet});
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
                endSpan(it->span);
                it = standing_.erase(it);
            } else {
                ++it;
            }
        }
        if (silentUntil_ > 0 && silentUntil_ <= step_) {
            note("fault over: the stream talks again");
            stream_.setSilent(false);
            silentUntil_ = 0;
            endSpan(silentSpan_);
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

    // When the first request of the reduction `body` (its order link id)
    // reached the exchange; `fallback` when none is found.
    Ms firstSent(const nlohmann::json& body, Ms fallback) const
    {
        const std::string link = textOf(body, "orderLinkId");
        if (link.empty()) {
            return fallback;
        }
        for (const FakeHttpRequest& request : server_.requests()) {
            if (request.path != kCreate || request.body.find(link) == std::string::npos) {
                continue;
            }
            const nlohmann::json sent = nlohmann::json::parse(request.body, nullptr, false);
            if (sent.is_object() && textOf(sent, "orderLinkId") == link) {
                return std::min(fallback, static_cast<Ms>(request.receivedAtMs));
            }
        }
        return fallback;
    }

    // When the cut `body` carries was decided, up to `now`. A copy the
    // exchange carries out late was decided when its first request left; a
    // copy the client sent again after an attempt went unanswered, when the
    // runtime last handed the client that cut (its link id and quantity).
    // `now` for a cut no runtime of this run handed over.
    Ms decidedAt(const nlohmann::json& body, Ms now) const
    {
        if (carryingLate_) {
            return firstSent(body, now);
        }
        const std::optional<Decimal> qty = Decimal::parse(textOf(body, "qty"));
        if (!qty) {
            return now;
        }
        const auto it = placed_.find({textOf(body, "orderLinkId"), qty->toString()});
        return it != placed_.end() && it->second <= now ? it->second : now;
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
                const Ms sent = firstSent(record.body, now);
                checkCut(key, cut, *record.legBefore, now, record.body, decidedAt(record.body, now));
                cuts_.push_back({now, key, cut, ++happened_, evaluationBefore(sent).value_or(sent)});
                relieve(key, cut, now, "cut by the program");
                ++report_.executedCuts;
                ++executedCuts_[symbol];
                note("program cut " + key + " by " + cut.toString() + " (" + before.toString() + " -> " +
                     after.toString() + ")");
                recordLeg(symbol, idx);
            } else if (record.retCode == 110017) {
                checkFlatReduce(key, side, now, record.body, decidedAt(record.body, now));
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
    void checkFlatReduce(const std::string& key, const std::string& orderSide, Ms now, const nlohmann::json& body,
                         Ms decidedAt)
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
        const std::optional<Ms> evaluation = evaluationBefore(decidedAt);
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
                  const nlohmann::json& body, Ms decidedAt)
    {
        settleSpans();
        const std::optional<Ms> evaluation = evaluationBefore(decidedAt);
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
                // So may a cut the exchange refused: its growth stays held
                // until a cut goes through.
                Ms start = h - window;
                const auto tried = attempts_.find(key);
                for (bool widened = true; widened;) {
                    widened = false;
                    const auto widen = [&](Ms t) {
                        if (t >= start && t <= now && t - window < start) {
                            start = t - window;
                            widened = true;
                        }
                    };
                    for (const Cut& past : cuts_) {
                        if (past.key == key) {
                            widen(past.t);
                        }
                    }
                    if (tried != attempts_.end()) {
                        for (const Attempt& attempt : tried->second) {
                            widen(attempt.t);
                        }
                    }
                    // And so may a cut an evaluation worked out for an
                    // entry and held back (a cooldown, a confirming read
                    // after an old answer): the entry's growth stays held
                    // until the cut is made.
                    if (const auto held = workedOut_.find(key); held != workedOut_.end()) {
                        for (Ms t : held->second) {
                            widen(t);
                        }
                    }
                }
                // The program's entry window runs on when it sees growth: growth
                // a fault kept from it counts from the first list that showed it.
                const auto seenLate = [&](Ms t) {
                    std::optional<Ms> seen;
                    for (const Info& info : infos_) {
                        if (info.arrival >= t && info.shows(key) && (!seen || info.sent < *seen)) {
                            seen = info.sent;
                        }
                    }
                    // Seen late only when a fault stood in the way meanwhile;
                    // it counts when the program saw it within the window,
                    // which reaches back as far as held growth does.
                    return seen && *seen >= std::min(h - 6000, start) && faultNear(t, *seen);
                };
                // A cut takes off only growth that happened before the
                // evaluation that worked it out: growth at the exchange after
                // that was unknown to the program, so it is judged after the
                // cut, as the tracker judges it, even where the cut (sent
                // behind an action that hung, or resent) was carried out later.
                std::vector<std::pair<std::pair<std::uint64_t, int>, Decimal>> moves;
                Ms earliest = start;
                for (const Growth& growth : growths_) {
                    if (growth.key == key && growth.t <= h &&
                        (growth.t >= start || (growth.t >= start - 60000 && seenLate(growth.t)))) {
                        earliest = std::min(earliest, growth.t);
                        std::uint64_t order = growth.seq;
                        for (const Cut& past : cuts_) {
                            if (past.key == key && past.seq > order && past.workedOut < growth.t) {
                                order = past.seq;
                            }
                        }
                        moves.push_back({{order, 1}, growth.qty});
                    }
                }
                for (const Cut& past : cuts_) {
                    if (past.key == key && past.t >= start && past.t <= now) {
                        moves.push_back({{past.seq, 0}, -past.qty});
                    }
                }
                std::sort(moves.begin(), moves.end(),
                          [](const auto& a, const auto& b) { return a.first < b.first; });
                Decimal grown;
                for (const auto& move : moves) {
                    grown = std::max(Decimal(), grown + move.second);
                }
                // An entry is what the leg still holds of it: no more than
                // the leg grew, net of the trader's own decreases, since it
                // was lowest before the growth (a window may have opened a
                // little earlier still). The program's cuts are no decrease
                // of the trader's.
                const Ms from = earliest - 3000;
                const auto traderSize = [&](Ms t) {
                    const std::optional<Snap> at = snapAt(key, t);
                    if (!at || at->side != before.side) {
                        return Decimal();
                    }
                    return at->size + cutsOn(key, from, t);
                };
                Decimal lowest = traderSize(from);
                for (const Snap& past : history_[key]) {
                    if (past.t > from && past.t <= h) {
                        lowest = std::min(lowest, traderSize(past.t));
                    }
                }
                const Decimal net = traderSize(h) - lowest;
                grown = std::min(grown, net.isPositive() ? net : Decimal());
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

    // --- liveness: a breach the program has seen is cut in time ---

    struct Attempt {
        Ms t = 0;
        bool uncertain = false;  // a fault met it: whether it happened takes reads to settle
    };

    static std::map<std::string, Position> legsOf(const std::vector<Position>& positions)
    {
        std::map<std::string, Position> legs;
        for (const Position& position : positions) {
            if (position.size.isPositive()) {
                legs[legKey(position.symbol, position.positionIdx)] = position;
            }
        }
        return legs;
    }

    static Decimal priceOf(const Position& position)
    {
        return position.markPrice.isPositive() ? position.markPrice : position.entryPrice;
    }

    bool overPositionLimit(const Snap& snap) const
    {
        return limits_.hasPositionLimit() && snap.size * snap.price > *limits_.maxPositionValue * kTolerance;
    }

    // A list the client published to a running runtime: what the program
    // has seen. Its legs over the position limit are breaches seen; growth
    // since the list before, once the entry tracker is primed, is an entry
    // seen, as the tracker counts it.
    // `wholeRead`, `readLeg`: the list answers a read of the whole list, or
    // of that leg alone, as the client says.
    void onPublished(std::size_t index, const std::vector<Position>& positions, bool wholeRead,
                     const std::optional<std::string>& readLeg, const std::set<std::string>& aside)
    {
        const Ms now = time_->nowMs();
        Session& session = sessions_[index];
        std::map<std::string, Position> legs = legsOf(positions);
        const std::map<std::string, Position> listed = legs;
        // Published as a position list arrived: a read's answer.
        const bool read = !infos_.empty() && infos_.back().sent == now;
        if (read && readLeg) {
            infos_.back().leg = *readLeg;
        }
        for (const auto& [key, position] : legs) {
            const Decimal price = priceOf(position);
            published_[key].push_back({now, index, position.size, price});
            const auto before = session.observed.find(key);
            const bool unspoken = before == session.observed.end() && session.unspoken.erase(key) > 0;
            if (!session.primed || !limits_.hasEntryLimit() || !price.isPositive()) {
                continue;
            }
            if (before == session.observed.end() && (session.shortFirst || unspoken)) {
                // A first list with no leg may have been short, and a first
                // read said nothing of a leg it left to newer word: until a
                // read tells, only recorded.
                continue;
            }
            const Decimal growth = before == session.observed.end() || before->second.side != position.side
                                       ? position.size
                                       : position.size - before->second.size;
            const Decimal allowed = *limits_.maxEntryValue * kTolerance;
            if (growth * price > allowed) {
                const Decimal need = growth - allowed.divide(price);
                entries_.push_back({key, now, need, need, session.alive,
                                    "entry of " + growth.toString() + " at " + price.toString() + " on " + key +
                                        " seen at t+" + std::to_string(now - startMs_) + "ms",
                                    std::nullopt, ""});
                entries_.back().base = position.size - growth;
                note("program sees an entry of " + growth.toString() + " on " + key + " over the entry limit");
            }
        }
        // The tracker never counts an entry for more than the leg still
        // holds of it: a leg the program sees smaller since owes no more
        // than it holds above its size before the entry.
        if (limits_.hasEntryLimit()) {
            for (EntryDue& due : entries_) {
                if (due.over || due.alive != session.alive) {
                    continue;
                }
                const auto leg = legs.find(due.key);
                Decimal holds;
                if (leg != legs.end() && priceOf(leg->second).isPositive()) {
                    holds = leg->second.size - due.base -
                            (*limits_.maxEntryValue * kTolerance).divide(priceOf(leg->second));
                }
                if (holds < due.left) {
                    due.left = holds;
                    if (!due.left.isPositive()) {
                        due.over = now;
                        due.how = "the leg holds no more than the limit allows";
                    }
                }
            }
        }
        if (session.primed) {
            // A leg left out of a read's answer (a list published as a
            // position list arrives) keeps its state in the tracker, through
            // the pushes after it too: when it shows again, only growth
            // beyond its last size is an entry. One left out of a push was
            // closed; where it is not clear which the list was, a leg the
            // exchange still holds is taken as kept, the lesser entry.
            for (const auto& [key, position] : session.observed) {
                if (legs.contains(key)) {
                    continue;
                }
                const std::optional<FakeLeg> held = server_.leg(position.symbol, position.positionIdx);
                const bool stands = held && held->size.isPositive() &&
                                    (held->side == "Buy") == (position.side == PositionSide::long_);
                if (read || stands || session.missing.contains(key)) {
                    legs.emplace(key, position);
                    session.missing.insert(key);
                }
            }
            std::erase_if(session.missing, [&](const std::string& key) {
                return !legs.contains(key) || positions.end() != std::find_if(positions.begin(), positions.end(),
                    [&key](const Position& p) { return p.size.isPositive() && legKey(p.symbol, p.positionIdx) == key; });
            });
            session.observed = std::move(legs);
            for (auto it = session.unspoken.begin(); it != session.unspoken.end();) {
                const bool spoke = (wholeRead && !aside.contains(it->first)) || readLeg == it->first;
                if (!listed.contains(it->first) && spoke && ++it->second >= 2) {
                    it = session.unspoken.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto it = session.seen.begin(); it != session.seen.end();) {
                const bool readMissedIt = wholeRead || readLeg == it->first;
                if (listed.contains(it->first)) {
                    ++it;
                } else if (readMissedIt && !it->second.missedRead) {
                    it->second.missedRead = true;
                    ++it;
                } else if (readMissedIt || !it->second.missedRead) {
                    it = session.seen.erase(it);
                } else {
                    ++it;  // left out since a read missed it: pushes tell nothing of it
                }
            }
            for (const auto& [key, position] : listed) {
                session.seen[key] = {position.size, position.side};
            }
        }
    }

    // Cuts and the trader's own reductions take an entry's excess off, the
    // earliest entry first.
    void relieve(const std::string& key, Decimal qty, Ms t, const std::string& how)
    {
        for (EntryDue& due : entries_) {
            if (!qty.isPositive()) {
                return;
            }
            if (due.key != key || due.over || due.seen > t) {
                continue;
            }
            const Decimal take = std::min(qty, due.left);
            due.left -= take;
            qty -= take;
            if (!due.left.isPositive()) {
                due.over = t;
                due.how = how;
            }
        }
    }

    // Entries that no longer count: the leg closed or flipped, its price
    // moved (the engine values growth at the latest mark), or the runtime
    // that saw them stopped.
    template<typename Pred>
    void dropEntries(Pred matches, const std::string& how)
    {
        for (EntryDue& due : entries_) {
            if (!due.over && matches(due)) {
                due.over = time_->nowMs();
                due.how = how;
            }
        }
    }

    // A stop resets the entry tracker: a restarted runtime takes the legs it
    // finds as they are, or it would trim legs opened long ago. Growth seen
    // before the stop is not owed a cut after it.
    void forgetEntries(const std::shared_ptr<bool>& alive, const std::string& how)
    {
        dropEntries([&](const EntryDue& due) { return due.alive == alive; }, how);
    }

    void endSpan(std::size_t index)
    {
        FaultSpan& span = spans_[index];
        if (span.end) {
            return;
        }
        if ((span.kind == "hang" || span.kind == "hang-one") && server_.hangingRequests() > 0) {
            hangEnding_.push_back(index);  // ends with the client's time-out
            return;
        }
        span.end = time_->nowMs();
    }

    // Fault ends that show only later: a hung request ends with its time-out,
    // a dropped stream when a connection is back, a lost answer when a
    // request meets it. And every cut the program sent, from the exchange's
    // own record of requests.
    void settleSpans()
    {
        const Ms now = time_->nowMs();
        if (server_.hangingRequests() == 0) {
            for (std::size_t index : hangEnding_) {
                spans_[index].end = now;
            }
            hangEnding_.clear();
        }
        if (stream_.openConnections() > 0) {
            for (std::size_t index : streamDown_) {
                if (!spans_[index].end) {
                    spans_[index].end = now;
                }
            }
            streamDown_.clear();
        }
        const std::vector<FakeHttpRequest>& requests = server_.requests();
        for (; scanned_ < requests.size(); ++scanned_) {
            const FakeHttpRequest& request = requests[scanned_];
            const Ms t = request.receivedAtMs;
            bool lost = false;
            for (auto it = armed_.begin(); it != armed_.end();) {
                if (it->first == request.path && t >= it->second) {
                    spans_.push_back({"lost-answer", request.path, t, t, false});
                    lost = true;
                    it = armed_.erase(it);
                } else {
                    ++it;
                }
            }
            pace(request);
            if (request.path == kAmend || request.path == kCancel) {
                const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
                if (body.is_object()) {
                    ++orderRequests_[textOf(body, "orderId")];
                }
            }
            if (request.path != kCreate) {
                continue;
            }
            const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_object()) {
                continue;
            }
            const std::string key = legKey(textOf(body, "symbol"), body.value("positionIdx", std::int64_t{0}));
            const bool uncertain = lost || std::any_of(spans_.begin(), spans_.end(), [&](const FaultSpan& span) {
                                       return span.path == kCreate && (span.leg.empty() || span.leg == key) &&
                                              span.start <= t && (!span.end || *span.end >= t);
                                   });
            attempts_[key].push_back({t, uncertain});
        }
    }

    // The exchange's limits: create, amend and cancel at most 10 a second
    // for the account, and at most 600 requests in 5 s from one address
    // (every program of the run shares it).
    void pace(const FakeHttpRequest& request)
    {
        const Ms t = request.receivedAtMs;
        const auto keep = [t](std::deque<Ms>& recent, Ms window) {
            recent.push_back(t);
            while (!recent.empty() && recent.front() <= t - window) {
                recent.pop_front();
            }
            return static_cast<int>(recent.size());
        };
        const int all = keep(recentRequests_, 5000);
        report_.peakRequestsPer5s = std::max(report_.peakRequestsPer5s, all);
        if (all > 600) {
            broken("pace", "requests", std::to_string(all) + " requests in the 5 s up to " + at(t));
        }
        if (request.path == kCreate || request.path == kAmend || request.path == kCancel) {
            const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
            const std::string which = request.path.substr(request.path.rfind('/') + 1) + " " +
                                      (body.is_object() ? textOf(body, "orderLinkId") + textOf(body, "orderId") : "");
            recentActionText_.emplace_back(t, which);
            while (!recentActionText_.empty() && recentActionText_.front().first <= t - 1000) {
                recentActionText_.pop_front();
            }
            const int actions = keep(recentActions_, 1000);
            report_.peakOrderActionsPerSecond = std::max(report_.peakOrderActionsPerSecond, actions);
            if (actions > 10) {
                std::string list;
                for (const auto& [at_, text] : recentActionText_) {
                    list += " [" + at(at_) + " " + text + "]";
                }
                broken("pace", "actions" + std::to_string(t),
                       std::to_string(actions) + " creates, amendments and cancels in the second up to " + at(t) +
                           ":" + list);
            }
        }
    }

    // When a breach of `key` that the program first saw at `seen`, and had
    // fresh reason to cut at each of `reasons`, must be over, judged as far
    // as `until`; none while a fault that can hold the cut back still stands.
    std::optional<Ms> dueBy(const std::string& key, Ms seen, const std::vector<Ms>& reasons, Ms until) const
    {
        static const std::vector<Attempt> none;
        const auto found = attempts_.find(key);
        const std::vector<Attempt>& tries = found == attempts_.end() ? none : found->second;
        const auto triedIn = [&](Ms from, Ms to) {  // (from, to]
            std::optional<Ms> last;
            for (const Attempt& attempt : tries) {
                if (attempt.t > from && attempt.t <= to) {
                    last = attempt.t;
                }
            }
            return last;
        };
        Ms due = 0;
        for (Ms reason : reasons) {
            due = std::max(due, reason + kCutWithinMs);
            if (const auto tried = triedIn(reason - kReduceCooldownMs, reason)) {
                due = std::max(due, *tried + kReduceCooldownMs + kCutWithinMs);
            }
        }
        // Reads can hold a cut back: a cut whose fate is uncertain waits for
        // them, and so does one worked out from a list answered more than a
        // poll period after it was asked (the leg is read again first), be
        // it the first sight of the breach or a later one it is cut for.
        const bool uncertain = std::any_of(tries.begin(), tries.end(), [&](const Attempt& attempt) {
            return attempt.uncertain && attempt.t >= seen - kReduceCooldownMs && attempt.t <= until;
        });
        const bool oldNews = std::any_of(infos_.begin(), infos_.end(), [&](const Info& info) {
            return info.sent - info.arrival > 3000 &&
                   (info.sent == seen || std::find(reasons.begin(), reasons.end(), info.sent) != reasons.end());
        });
        const bool needsReads = uncertain || oldNews;
        // A fault that begins once the cut is already late excuses nothing.
        std::vector<bool> counted(spans_.size(), false);
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < spans_.size(); ++i) {
                const FaultSpan& span = spans_[i];
                if (counted[i] || (span.blinding && !needsReads) || (!span.leg.empty() && span.leg != key) ||
                    span.start > std::min(due, until) ||
                    (span.end && *span.end < seen - kReduceCooldownMs)) {
                    continue;
                }
                counted[i] = true;
                if (!span.end) {
                    return std::nullopt;
                }
                Ms spanDue = *span.end + kCutWithinMs;
                if (triedIn(span.start - kReduceCooldownMs, *span.end + kCutWithinMs)) {
                    spanDue += kReduceCooldownMs;  // a cut refused meanwhile waits out its cooldown
                }
                if (spanDue > due) {
                    due = spanDue;
                    grew = true;
                }
            }
        }
        return due;
    }

    // How long a breach stayed uncut once seen, for the run's figures: by
    // every fault kind that stood meanwhile, or as ordinary trading.
    void noteOverLimit(Ms seen, Ms until, const std::string& what)
    {
        const Ms stretch = until - seen;
        if (stretch > report_.longestOverLimitMs) {
            report_.longestOverLimitMs = stretch;
            report_.longestOverLimit = what;
        }
        std::set<std::string> kinds;
        for (const FaultSpan& span : spans_) {
            if (span.start <= until && (!span.end || *span.end >= seen - kReduceCooldownMs)) {
                kinds.insert(span.kind);
            }
        }
        if (kinds.empty()) {
            kinds.insert("ordinary");
        }
        for (const std::string& kind : kinds) {
            Ms& longest = report_.overLimitByKind[kind];
            longest = std::max(longest, stretch);
        }
    }

    std::string at(Ms t) const { return "t+" + std::to_string(t - startMs_) + "ms"; }

    void checkLiveness()
    {
        settleSpans();
        const Ms now = time_->nowMs();
        if (limits_.hasPositionLimit()) {
            for (const auto& [key, snaps] : history_) {
                checkBreaches(key, snaps, now);
            }
        }
        for (EntryDue& due : entries_) {
            if (due.judged) {
                continue;
            }
            const Ms until = due.over.value_or(now);
            // A cut of the leg owed to an earlier entry, made once this one
            // was seen, holds this one's cut back by its cooldown.
            std::vector<Ms> reasons = {due.seen};
            if (const auto tried = attempts_.find(due.key); tried != attempts_.end()) {
                for (const Attempt& attempt : tried->second) {
                    const bool owedEarlier =
                        std::any_of(entries_.begin(), entries_.end(), [&](const EntryDue& other) {
                            return other.key == due.key && other.seen < due.seen &&
                                   (!other.over || *other.over >= attempt.t);
                        });
                    if (attempt.t > due.seen && attempt.t <= until && owedEarlier) {
                        reasons.push_back(attempt.t);
                    }
                }
            }
            // So does a cut made once this entry was seen that is smaller
            // than what this entry needs: the engine cuts an entry by its
            // whole excess at once, so that cut was owed to growth the
            // program held from before (a window of its own, added up over
            // lists that each stayed within the limit).
            for (const Cut& past : cuts_) {
                if (past.key == due.key && past.t > due.seen && past.t <= until && past.qty < due.need) {
                    reasons.push_back(past.t);
                }
            }
            const std::optional<Ms> by = dueBy(due.key, due.seen, reasons, until);
            noteOverLimit(due.seen, until, due.what);
            if (by && until > *by) {
                broken("entry-uncut", due.key + std::to_string(due.seen),
                       due.what + ", short of " + due.left.toString() + " of the " + due.need.toString() +
                           " over the limit at " + at(until) + ", due by " + at(*by) +
                           (due.over ? " (then " + due.how + ")" : ""));
                due.over = due.over.value_or(now);
            }
        }
        for (EntryDue& due : entries_) {
            due.judged = due.judged || due.over.has_value();
        }
    }

    // The leg's spells over the position limit at the exchange, each judged
    // once it is over (or while it lasts) against what the program saw of it.
    void checkBreaches(const std::string& key, const std::vector<Snap>& snaps, Ms now)
    {
        std::size_t& from = breachFrom_[key];
        while (from < snaps.size()) {
            std::size_t begin = from;
            while (begin < snaps.size() && !overPositionLimit(snaps[begin])) {
                ++begin;
            }
            if (begin == snaps.size()) {
                from = begin;
                return;
            }
            std::size_t after = begin;
            while (after < snaps.size() && overPositionLimit(snaps[after])) {
                ++after;
            }
            const bool ended = after < snaps.size();
            const Ms until = ended ? snaps[after].t : now;
            judgeBreach(key, snaps[begin], until, ended);
            if (!ended) {
                from = begin;
                return;
            }
            from = after;
        }
    }

    void judgeBreach(const std::string& key, const Snap& first, Ms until, bool ended)
    {
        const auto found = published_.find(key);
        if (found == published_.end()) {
            return;
        }
        const auto over = [&](const SeenRow& row) {
            return row.size * row.price > *limits_.maxPositionValue * kTolerance;
        };
        // The spell is judged in parts. A cut that brought the leg within the
        // limit as the program last saw it has done its part: what keeps the
        // leg over since (growth it has not seen yet) counts from when it
        // sees that. A stop forgets what the runtime saw: the next one counts
        // from its own first sight.
        std::vector<Ms> splits;
        for (const Cut& cut : cuts_) {
            if (cut.key != key || cut.t <= first.t || cut.t >= until) {
                continue;
            }
            const SeenRow* last = nullptr;
            for (const SeenRow& row : found->second) {
                if (row.t <= cut.t) {
                    last = &row;
                }
            }
            if (last && last->price.isPositive() &&
                (last->size - cut.qty) * last->price <= *limits_.maxPositionValue * kTolerance) {
                splits.push_back(cut.t);
            }
        }
        for (Ms stop : sessionEnds_) {
            if (stop > first.t && stop < until) {
                splits.push_back(stop);
            }
        }
        std::sort(splits.begin(), splits.end());
        splits.push_back(until);
        Ms from = first.t;
        for (Ms to : splits) {
            const bool last = to == until;
            judgePart(key, first, from, to, last && ended, found->second, over);
            from = to;
        }
    }

    // One part of a spell over the position limit, from `from` to `to`
    // (when the spell or the part ended, or now).
    template<typename Over>
    void judgePart(const std::string& key, const Snap& first, Ms from, Ms to, bool ended,
                   const std::vector<SeenRow>& rows, const Over& over)
    {
        // Each runtime's first sight of it, and its first sight after each
        // change the trader or the market made meanwhile of the leg as it
        // then was (a list showing its size and mark at the exchange), are
        // reasons to cut afresh.
        const auto inPart = [&](Ms t) { return t >= from && t <= to && !(ended && t == to); };
        std::set<Ms> reasons;
        std::set<std::size_t> sessions;
        for (const SeenRow& row : rows) {
            if (over(row) && inPart(row.t) && sessions.insert(row.session).second) {
                reasons.insert(row.t);
            }
        }
        for (const auto& [t, change] : traderChanges_) {
            if (change != key || t <= from || t >= to) {
                continue;
            }
            for (const SeenRow& row : rows) {
                const std::optional<Snap> state = row.t >= t ? snapAt(key, row.t) : std::nullopt;
                if (state && over(row) && inPart(row.t) && row.size == state->size && row.price == state->price) {
                    reasons.insert(row.t);
                    break;
                }
            }
        }
        if (reasons.empty()) {
            return;  // not seen while it lasted
        }
        const Ms seen = *reasons.begin();
        const std::string what = key + " over the position limit from " + at(first.t) + " (" +
                                 (first.size * first.price).toString() + "), seen at " + at(seen);
        noteOverLimit(seen, to, what);
        const std::optional<Ms> by = dueBy(key, seen, std::vector<Ms>(reasons.begin(), reasons.end()), to);
        if (by && to > *by) {
            broken("position-uncut", key + std::to_string(first.t),
                   what + ", still uncut at " + at(to) + ", due by " + at(*by));
        }
    }

    // --- the journal ---

    struct Tally {
        std::map<std::string, int> reduced, reduceOther, shrunk, cancelled, orderOther;
        // Order actions journalled with their answer lost.
        std::map<std::string, int> orderUnknown;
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
                    if (event->kind == EnforcementKind::outcomeUnknown) {
                        ++tally.orderUnknown[id];
                    }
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
        // An answer can only be lost for a request that went out.
        settleSpans();
        for (const auto& [id, events] : t.orderUnknown) {
            if (events > count(orderRequests_, id)) {
                broken("journal-claims", id,
                       "the journal reports " + std::to_string(events) + " actions on " + id +
                           " whose answer was lost, " + std::to_string(count(orderRequests_, id)) +
                           " requests for it reached the exchange");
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
        // A cut whose answer was lost, or that a quit or a kill left in
        // flight, is settled by its order in the end: the journal says it
        // was made.
        for (const auto& [symbol, executed] : executedCuts_) {
            if (executed > count(t.reduced, symbol)) {
                broken("journal-missing", symbol,
                       "the exchange made " + std::to_string(executed) + " cuts of " + symbol + ", the journal has " +
                           std::to_string(count(t.reduced, symbol)) + " made and " +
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
            endSpan(standing.span);
        }
        standing_.clear();
        if (lateAt_) {
            lateAt_ = time_->nowMs();
        }
        relaunchUntil_ = step_;
        restartUntil_ = step_;
        hangOneUntil_ = step_;
        advanceCutFaults();
        server_.clearAfterExecution();
        armed_.clear();
        server_.clearHolds();
        stream_.setSilent(false);
        if (silentUntil_ > 0) {
            endSpan(silentSpan_);
        }
        silentUntil_ = 0;
        const Ms quietFrom = time_->nowMs();
        for (int round = 0; round < 45 && report_.passed; ++round) {
            time_->advance(std::chrono::seconds(1));
            advanceCutFaults();
            checkJournal();
            checkLiveness();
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
            // A later change of the leg by the trader changes what the entry
            // still owes: the liveness check judges that from what the
            // program saw. A restart resets the entry tracker, which then
            // takes the legs it finds as they are.
            if (changedLater || restarted) {
                continue;
            }
            const Decimal cut = cutsOn(obligation.key, obligation.t - 1, quietFrom + 60000);
            if (cut >= obligation.need) {
                continue;
            }
            broken("entry-uncut", obligation.key + std::to_string(obligation.t),
                   "after the quiet period: " + obligation.what + " over the entry limit was cut by " +
                       cut.toString() + ", needed " + obligation.need.toString());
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
    std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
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
    quint16 streamPort_ = 0;
    // Every program run so far; the last one is running.
    std::vector<std::unique_ptr<Program>> programs_;
    std::vector<Session> sessions_;
    std::vector<Ms> sessionEnds_;
    std::int64_t viewChanges_ = 0;

    RiskLimits limits_;
    std::vector<SymbolRules> rules_;
    std::map<std::string, Decimal> price_;
    std::vector<std::string> faultKinds_;
    // An empty position list was armed, and no read has shown the legs since.
    bool emptyListOwed_ = false;
    std::size_t emptyListSpan_ = 0;
    // The armed empty answer: whether it is still to be given, and since when.
    static constexpr Ms kEmptyListWindowMs = 3500;
    std::shared_ptr<bool> emptyListLeft_;
    Ms emptyListAt_ = 0;
    bool emptyListPending() const
    {
        return emptyListLeft_ && *emptyListLeft_ && time_->nowMs() <= emptyListAt_ + kEmptyListWindowMs;
    }
    std::vector<Standing> standing_;
    // Cut requests stuck on their way, carried out at `lateAt` (its span).
    std::optional<Ms> lateAt_;
    std::size_t lateSpan_ = 0;
    bool carryingLate_ = false;
    // When the runtime last handed its client each cut, by link id and quantity.
    std::map<std::pair<std::string, std::string>, Ms> placed_;
    // A relaunch owed once a cut request has reached the exchange: by kill
    // (nothing of the program's quit runs) or by its quit; the creates
    // counted when it was armed.
    std::optional<bool> relaunchByKill_;
    std::size_t relaunchArmedAt_ = 0;
    std::size_t relaunchSpan_ = 0;
    int relaunchUntil_ = 0;
    // A runtime restart owed once a cut has been refused or left unanswered.
    bool restartOwed_ = false;
    std::size_t restartArmedAt_ = 0;
    int restartUntil_ = 0;
    // The one hung cut's span; the trader then breaches another leg.
    std::shared_ptr<bool> hangOneArmed_;
    int hangOneUntil_ = 0;
    std::optional<std::size_t> hangOneSpan_;
    std::string breachBesides_;
    std::shared_ptr<MemoryCutLedger> ledger_ = std::make_shared<MemoryCutLedger>();
    int silentUntil_ = 0;
    int faultUntilStep_ = 0;
    std::vector<Ms> faultTimes_;
    std::vector<Ms> restartsAt_;
    std::string lastTraced_;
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
    std::vector<FaultSpan> spans_;
    std::vector<std::size_t> hangEnding_;
    std::vector<std::size_t> streamDown_;
    std::size_t silentSpan_ = 0;
    std::vector<std::pair<std::string, Ms>> armed_;  // lost answers waiting for their request
    std::size_t scanned_ = 0;
    std::map<std::string, std::vector<Attempt>> attempts_;
    // When an evaluation worked out a cut of the leg with an entry live.
    std::map<std::string, std::vector<Ms>> workedOut_;
    std::map<std::string, int> orderRequests_;
    std::deque<Ms> recentRequests_;
    std::deque<Ms> recentActions_;
    std::deque<std::pair<Ms, std::string>> recentActionText_;
    // Every row of a leg the client published to a running runtime.
    std::map<std::string, std::vector<SeenRow>> published_;
    std::map<std::string, std::size_t> breachFrom_;
    std::vector<EntryDue> entries_;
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
