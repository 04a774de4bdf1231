/*
 * Keeps one authenticated private stream connection to the exchange and reconnects it on a growing
 * delay. Every piece shares one BybitWsState through a shared_ptr: the client, the coroutines, the
 * ping timer and the socket's signal handlers. The handlers and the timer hold only weak pointers
 * to it. connect leads to openConnection, which opens the socket, listens, sends a signed auth
 * frame and starts pinging. handleFrame then subscribes once auth succeeds, and reports connected
 * once the subscription is confirmed. Any failure passes through fail, which runs the error
 * callback, tears down and may schedule a reconnect. The generation counter stops reconnects that
 * belong to an earlier connect.
 */
#include "data/bybit/bybit_ws_client.h"

#include "data/bybit/bybit_json.h"
#include "data/bybit/bybit_signature.h"
#include "domain/models/bounded_json.h"

#include <QCoroTimer>
#include <QMetaObject>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace stelmar {

// The returned handle owns the timer. Dropping the handle stops the timer, and because the timer
// is the connection's context, no tick runs after deleteLater.
BybitTicker qtTimerTicker()
{
    return [](std::chrono::milliseconds interval, std::function<void()> tick) -> std::shared_ptr<void> {
        // The handle may be released inside its own tick, so the timer goes on
        // the next turn of the loop.
        std::shared_ptr<QTimer> timer(new QTimer(), [](QTimer* t) {
            t->stop();
            t->deleteLater();
        });
        timer->setInterval(interval);
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(tick));
        timer->start();
        return timer;
    };
}

BybitStreamUrls BybitStreamUrls::production()
{
    return {std::string(kBybitLiveStreamUrl) + kBybitPrivateStreamPath,
            std::string(kBybitDemoStreamUrl) + kBybitPrivateStreamPath};
}

namespace detail {

struct BybitWsState {
    // An empty socket factory, sleep or ticker gets the real Qt-based default, and an empty clock
    // gets systemClock. exchangeClock may stay empty.
    BybitWsState(BybitWsCallbacks callbacks, BybitWsOptions options)
        : callbacks(std::move(callbacks)),
          urls(std::move(options.urls)),
          socketFactory(std::move(options.socketFactory)),
          sleep(std::move(options.sleep)),
          ticker(std::move(options.ticker)),
          clock(options.clock ? std::move(options.clock) : systemClock()),
          exchangeClock(std::move(options.exchangeClock))
    {
        if (!socketFactory) {
            socketFactory = &defaultBybitSocketFactory;
        }
        if (!sleep) {
            sleep = [](std::chrono::milliseconds pause) -> QCoro::Task<void> {
                co_await QCoro::sleepFor(pause);
            };
        }
        if (!ticker) {
            ticker = qtTimerTicker();
        }
    }

    BybitWsCallbacks callbacks;
    BybitStreamUrls urls;
    BybitSocketFactory socketFactory;
    BybitSleep sleep;
    BybitTicker ticker;
    Clock clock;
    std::function<std::int64_t()> exchangeClock;

    // Set by connect and read again at every reconnect, so a reconnect logs in with the latest
    // keys.
    std::optional<ExchangeCredentials> credentials;
    std::shared_ptr<BybitSocket> socket;
    // Connections to the current socket's signals; teardown cuts them before closing.
    std::vector<QMetaObject::Connection> subscription;
    std::shared_ptr<void> pingTimer;
    ConnectionState state = ConnectionState::disconnected;
    bool disposed = false;
    bool stopped = false;
    // Allows at most one delayed reconnect to wait at a time.
    bool reconnectScheduled = false;
    // Index into the reconnect ladder. It is reset by connect and by a confirmed subscription.
    int attempt = 0;
    // When the current connection last brought a frame, and ping ticks since
    // (the count still notices silence if the wall clock is set back).
    std::int64_t lastFrameMs = 0;
    int silentTicks = 0;
    // Bumped by connect, disconnect and dispose: a delayed reconnect or an
    // opening that began under an older generation must not act any more.
    std::uint64_t generation = 0;
};

} // namespace detail

namespace {

using State = detail::BybitWsState;
using Json = nlohmann::json;
using StatePtr = std::shared_ptr<State>;

constexpr const char* kClosedByExchange = "соединение закрыто биржей";
constexpr const char* kSilentConnection = "биржа молчит дольше 40 с, соединение потеряно";

// Owner callbacks run on the event loop's stack: an error of theirs must not
// unwind into it. The callback is copied first so the owner may replace or
// drop it (or destroy the client) while it runs.
template<typename Callback, typename... Args>
void notify(const Callback& callback, const char* name, Args&&... args)
{
    Callback copy = callback;
    if (!copy) {
        return;
    }
    try {
        copy(std::forward<Args>(args)...);
    } catch (const std::exception& error) {
        qWarning().noquote() << QString::fromStdString(std::string("ws ") + name
                                                       + " callback failed: " + error.what());
    } catch (...) {
        qWarning().noquote() << QString::fromStdString(std::string("ws ") + name
                                                       + " callback failed");
    }
}

void setState(State& state, ConnectionState next)
{
    // A repeated state is not reported again, and after dispose no change is reported or stored.
    if (state.disposed || state.state == next) {
        return;
    }
    state.state = next;
    notify(state.callbacks.onState, "state", next);
}

std::int64_t localMs(const State& state)
{
    return toEpochMillis(state.clock());
}

// A login must not have expired on the exchange's clock when it arrives,
// however far behind it the computer's clock runs.
std::int64_t loginExpiry(const State& state)
{
    // If the local clock is 5 s behind the exchange's clock, the exchange's time is used as the
    // base; the validity window is then added to the later of the two.
    std::int64_t base = localMs(state);
    if (state.exchangeClock) {
        try {
            base = std::max(base, state.exchangeClock());
        } catch (...) {
            // Without the exchange's time the local clock has to do.
        }
    }
    return base + BybitPrivateWsClient::kAuthValidityMs;
}

void noteFrame(State& state)
{
    // Called on every frame and at each opening, so silence is measured from the last sign of
    // life.
    state.lastFrameMs = localMs(state);
    state.silentTicks = 0;
}

QCoro::Task<void> teardown(StatePtr state)
{
    // The ping timer stops first, so no tick sends on a socket that is being closed.
    state->pingTimer.reset();
    std::vector<QMetaObject::Connection> subscription = std::exchange(state->subscription, {});
    // The state is emptied before the await, so code that runs during the close already sees no
    // socket.
    std::shared_ptr<BybitSocket> socket = std::exchange(state->socket, nullptr);
    // The listener goes first, so our own close is not taken for the
    // exchange closing the connection.
    for (const auto& connection : subscription) {
        QObject::disconnect(connection);
    }
    if (socket) {
        try {
            co_await socket->close();
        } catch (...) {
            // A failed close leaves nothing to clean up.
        }
    }
}

void startTeardown(const StatePtr& state)
{
    // For callers that are not coroutines; the teardown is started, not awaited.
    teardown(state);
}

QCoro::Task<void> openConnection(StatePtr state);

// Fire-and-forget: waits for the ladder's delay and reopens.
QCoro::Task<void> scheduleReconnect(StatePtr state)
{
    if (state->disposed || state->stopped || state->reconnectScheduled) {
        co_return;
    }
    state->reconnectScheduled = true;
    const auto& ladder = BybitPrivateWsClient::kReconnectLadder;
    constexpr int steps = static_cast<int>(std::size(BybitPrivateWsClient::kReconnectLadder));
    // Once the attempts pass the end of the ladder, its last step repeats: with three steps,
    // attempt 5 waits ladder[2].
    const std::chrono::milliseconds delay = ladder[std::min(state->attempt, steps - 1)];
    ++state->attempt;
    const std::uint64_t generation = state->generation;
    try {
        co_await state->sleep(delay);
    } catch (...) {
        qWarning("ws reconnect wait failed");
    }
    if (state->generation != generation) {
        co_return;  // connect, disconnect or dispose came meanwhile and owns the flag now
    }
    // The flag is cleared only by the wait that is still current; a newer generation has already
    // reset it.
    state->reconnectScheduled = false;
    if (state->disposed || state->stopped) {
        co_return;
    }
    co_await openConnection(state);
}

void fail(const StatePtr& state, const BybitException& error, bool reconnect)
{
    // The owner hears the error before the state changes to error, and before the teardown and
    // reconnect begin.
    notify(state->callbacks.onError, "error", error);
    setState(*state, ConnectionState::error);
    startTeardown(state);
    if (reconnect) {
        // An auth rejection passes false here, so a rejected key is not retried in a loop.
        scheduleReconnect(state);
    }
}

void socketFailure(const StatePtr& state, const std::string& text)
{
    // After disconnect or dispose, failures that come from our own closing are ignored.
    if (state->stopped || state->disposed) {
        return;
    }
    fail(state, BybitException("WS: " + text, BybitErrorKind::transient, "ws"), true);
}

void sendFrame(const StatePtr& state, const nlohmann::ordered_json& frame)
{
    if (!state->socket) {
        return;
    }
    try {
        // A send that throws counts as a broken connection, leading to teardown and a reconnect.
        state->socket->send(frame.dump());
    } catch (const std::exception& error) {
        socketFailure(state, error.what());
    }
}

void handleFrame(const StatePtr& state, const QByteArray& data, bool isText)
{
    // Every frame refreshes liveness, even a binary or unparsable one.
    noteFrame(*state);
    if (!isText) {
        return;
    }
    // An oversized message is dropped, but the connection stays up.
    if (data.size() > BybitPrivateWsClient::kMaxMessageBytes) {
        qWarning().noquote() << QStringLiteral("ws message dropped: %1 bytes, over the 1 MiB limit")
                                    .arg(data.size());
        return;
    }
    const std::optional<Json> parsed =
        parseBoundedJson(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    // Frames that fail to parse, and JSON that is not an object, are ignored silently.
    if (!parsed || !parsed->is_object()) {
        return;
    }
    const Json& frame = *parsed;
    const std::string op = BybitJson::str(frame, "op");

    if (op == "pong" || op == "ping") {
        return;
    }
    if (op == "auth") {
        // After a successful auth the client subscribes to both topics, and it only reports
        // connected once the subscription is confirmed.
        if (BybitJson::boolean(frame, "success", false)) {
            sendFrame(state, {{"op", "subscribe"}, {"args", {"position", "order"}}});
            return;
        }
        const std::string message = BybitJson::str(frame, "ret_msg");
        fail(state,
             BybitException("WS: " + (message.empty() ? std::string("auth failed") : message),
                            BybitErrorKind::auth, "ws/auth"),
             false);
        return;
    }
    if (op == "subscribe") {
        // A subscribe reply without a "success" field counts as success.
        if (BybitJson::boolean(frame, "success", true)) {
            // The ladder starts over, so the next drop waits only the first step.
            state->attempt = 0;
            setState(*state, ConnectionState::connected);
            notify(state->callbacks.onSubscribed, "subscribed");
            return;
        }
        fail(state,
             BybitException("WS: подписка отклонена (" + BybitJson::str(frame, "ret_msg") + ")",
                            BybitErrorKind::transient, "ws/subscribe"),
             true);
        return;
    }

    const std::string topic = BybitJson::str(frame, "topic");
    if (topic.empty()) {
        return;
    }
    const std::vector<Json> rows = BybitJson::asList(BybitJson::field(frame, "data"));
    // The topic is matched by prefix, so any topic starting with "position" or "order" is routed,
    // and other topics are ignored.
    if (topic.starts_with("position")) {
        notify(state->callbacks.onPositionData, "position", rows);
    } else if (topic.starts_with("order")) {
        notify(state->callbacks.onOrderData, "order", rows);
    }
}

void listen(const StatePtr& state, const std::shared_ptr<BybitSocket>& socket)
{
    // The handlers hold only a weak pointer, so a client that has gone away is not kept alive, and
    // its signals do nothing.
    const std::weak_ptr<State> weak = state;
    BybitSocket* source = socket.get();
    // Nothing may unwind into the loop from here, whatever goes wrong.
    auto guarded = [](const char* what, auto&& body) {
        try {
            body();
        } catch (const std::exception& error) {
            qWarning().noquote() << QString::fromStdString(std::string("ws ") + what
                                                           + " failed: " + error.what());
        } catch (...) {
            qWarning().noquote() << QString::fromStdString(std::string("ws ") + what + " failed");
        }
    };
    // The socket is the context object, so these connections end when the socket is deleted.
    state->subscription.push_back(QObject::connect(
        source, &BybitSocket::frameReceived, source, [weak, guarded](const QByteArray& data, bool isText) {
            guarded("frame handling", [&] {
                if (const StatePtr s = weak.lock()) {
                    handleFrame(s, data, isText);
                }
            });
        }));
    state->subscription.push_back(QObject::connect(
        source, &BybitSocket::streamError, source, [weak, guarded](const QString& text) {
            guarded("stream error handling", [&] {
                if (const StatePtr s = weak.lock()) {
                    socketFailure(s, text.toStdString());
                }
            });
        }));
    state->subscription.push_back(
        QObject::connect(source, &BybitSocket::streamEnded, source, [weak, guarded] {
            guarded("stream end handling", [&] {
                if (const StatePtr s = weak.lock()) {
                    // The listener is cut before our own close, so only a close by the peer
                    // reaches this point.
                    socketFailure(s, kClosedByExchange);
                }
            });
        }));
}

void startPing(const StatePtr& state)
{
    state->pingTimer.reset();
    const std::weak_ptr<State> weak = state;
    // Starting replaces any earlier timer, so only one ping timer runs per connection.
    state->pingTimer = state->ticker(BybitPrivateWsClient::kPingInterval, [weak] {
        try {
            const StatePtr s = weak.lock();
            if (!s || s->disposed || !s->socket) {
                return;
            }
            // The tick count resets with every frame. On the third tick with no frame the count
            // reaches 3, and the connection is treated as silent even if the wall clock has jumped
            // back.
            ++s->silentTicks;
            const bool silent = localMs(*s) - s->lastFrameMs >= BybitPrivateWsClient::kSilenceLimitMs
                || s->silentTicks > 2;
            if (silent) {
                // Half-open: the socket reports nothing, but nothing arrives.
                socketFailure(s, kSilentConnection);
                return;
            }
            // The exchange answers with a pong, and that frame resets both silence measures.
            sendFrame(s, {{"op", "ping"}});
        } catch (...) {
            qWarning("ws ping failed");
        }
    });
}

// The opening procedure, from connect or a reconnect. Never throws.
QCoro::Task<void> openConnection(StatePtr state)
{
    // Without filled credentials, or after dispose, nothing happens and the state is left
    // unchanged.
    if (!state->credentials || !state->credentials->isFilled() || state->disposed) {
        co_return;
    }
    // A copy is made because connect may replace the credentials while this opening waits.
    const ExchangeCredentials credentials = *state->credentials;
    setState(*state, ConnectionState::connecting);
    const std::string& url = credentials.isDemo ? state->urls.demo : state->urls.live;

    std::shared_ptr<BybitSocket> socket;
    std::optional<std::string> failure;
    try {
        socket = state->socketFactory(url);
        if (!socket) {
            throw std::runtime_error("no socket");
        }
        // The socket is stored before the wait, so a disconnect or a newer opening can take it and
        // close it.
        state->socket = socket;
        co_await socket->ready();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "connection failed";
    }
    if (socket && state->socket != socket) {
        // A stop or another opening came while we waited; the teardown that
        // took the socket closes it.
        co_return;
    }
    if (failure) {
        socketFailure(state, *failure);
        co_return;
    }
    // A stop that came during the wait already closed this socket through teardown.
    if (state->disposed || state->stopped) {
        co_return;
    }

    try {
        // Silence is measured from the moment the connection opened.
        noteFrame(*state);
        listen(state, socket);
        const std::int64_t expires = loginExpiry(*state);
        nlohmann::ordered_json auth = {
            {"op", "auth"},
            {"args", {credentials.apiKey, expires,
                      BybitSignature::signWsAuth(credentials.apiSecret, expires)}}};
        sendFrame(state, auth);
        qInfo().noquote() << QString::fromStdString(
            "ws auth sent, key=" + maskApiKey(credentials.apiKey)
            + " demo=" + (credentials.isDemo ? "true" : "false"));
        // The auth send may have failed and torn down the connection, so pinging starts only if
        // this socket is still current.
        if (state->socket == socket) {
            startPing(state);
        }
    } catch (const std::exception& error) {
        socketFailure(state, error.what());
    } catch (...) {
        socketFailure(state, "connection failed");
    }
}

// Resets the ladder and the stop flag. Bumping the generation makes any reconnect waiting from
// before quit when it wakes.
QCoro::Task<void> connectOf(StatePtr state, ExchangeCredentials credentials)
{
    if (state->disposed) {
        co_return;
    }
    state->credentials = std::move(credentials);
    state->attempt = 0;
    state->stopped = false;
    state->reconnectScheduled = false;
    ++state->generation;
    co_await openConnection(state);
}

QCoro::Task<void> disconnectOf(StatePtr state)
{
    // The stop flag is set first, so errors raised by the close do not trigger a reconnect;
    // disconnected is reported only after the close completes.
    state->stopped = true;
    state->reconnectScheduled = false;
    ++state->generation;
    co_await teardown(state);
    setState(*state, ConnectionState::disconnected);
}

} // namespace

BybitPrivateWsClient::BybitPrivateWsClient(BybitWsCallbacks callbacks, BybitWsOptions options)
    : state_(std::make_shared<State>(std::move(callbacks), std::move(options)))
{
}

BybitPrivateWsClient::~BybitPrivateWsClient()
{
    // Emptying the callbacks first means nothing still in flight can call into an owner that is
    // being destroyed.
    state_->callbacks = {};
    dispose();
}

QCoro::Task<void> BybitPrivateWsClient::connect(ExchangeCredentials credentials)
{
    return connectOf(state_, std::move(credentials));
}

QCoro::Task<void> BybitPrivateWsClient::disconnect()
{
    return disconnectOf(state_);
}

void BybitPrivateWsClient::dispose()
{
    // No disconnected state is reported, because setState ignores changes once the client is
    // disposed, so state() keeps its last value.
    state_->disposed = true;
    state_->stopped = true;
    state_->reconnectScheduled = false;
    ++state_->generation;
    state_->pingTimer.reset();
    startTeardown(state_);
}

ConnectionState BybitPrivateWsClient::state() const
{
    return state_->state;
}

} // namespace stelmar
