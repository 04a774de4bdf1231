#include "data/bybit/bybit_rest_client.h"

#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_json.h"
#include "data/bybit/bybit_load_gate.h"
#include "domain/models/bounded_json.h"

#include <QByteArray>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QList>
#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace stelmar {

namespace detail {

struct BybitRestState {
    explicit BybitRestState(BybitRestOptions options)
        : baseUrls(std::move(options.baseUrls)),
          clock(options.clock ? std::move(options.clock) : systemClock()),
          sleep(std::move(options.sleep)),
          requestTimeout(options.requestTimeout),
          network(options.network ? std::move(options.network) : bybitNetwork()),
          http(network.get())
    {
        if (!sleep) {
            sleep = preciseSleep();
        }
        processPacer = options.processPacer ? std::move(options.processPacer)
                                            : BybitRequestPacer::forProcess(clock, sleep);
        orderPacer = BybitRequestPacer::forOrderActions(clock, sleep);
        orderWindows = std::move(options.orderWindows);
    }

    BybitRestState(const BybitRestState&) = delete;
    BybitRestState& operator=(const BybitRestState&) = delete;

    BybitBaseUrls baseUrls;
    Clock clock;
    BybitSleep sleep;
    std::chrono::milliseconds requestTimeout;
    std::shared_ptr<QNetworkAccessManager> network;
    QNetworkAccessManager* http;
    std::shared_ptr<BybitRequestPacer> processPacer;
    std::shared_ptr<BybitRequestPacer> orderPacer;
    std::shared_ptr<BybitOrderActionWindows> orderWindows;
    // Per endpoint, when the exchange said its budget resets (local clock).
    std::map<std::string, Timestamp> endpointHolds;

    std::optional<ExchangeCredentials> credentials;
    std::int64_t serverOffsetMs = 0;
    bool timeSynced = false;
    std::shared_ptr<BybitLoadGate> pendingSync;
    // Open once the last order action handed to the network has left.
    std::shared_ptr<BybitLoadGate> orderUnsent;
    bool disposed = false;
    QList<QPointer<QNetworkReply>> inFlight;
};

} // namespace detail

namespace {

using State = detail::BybitRestState;
using Json = nlohmann::json;

// Largest answer body read; a longer one is a broken answer, refused before
// it is buffered.
constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

// The exchange's "too many visits": the endpoint's budget is spent.
constexpr std::int64_t kTooManyVisits = 10006;

// Server times outside 2000-01-01 .. 2200-01-01 (in ms since the epoch) are
// implausible: taking one would throw the corrected clock out of range.
constexpr std::int64_t kEarliestServerMs = 946684800000LL;
constexpr std::int64_t kLatestServerMs = 7258118400000LL;

// The body of one answer as it arrives, and whether it outgrew kMaxBodyBytes.
struct BodyReader {
    QByteArray body;
    bool tooLarge = false;
};

// Takes the reply's body out as it arrives and aborts the reply as soon as the
// body is known to exceed kMaxBodyBytes: by its declared Content-Length or by
// what has arrived. The network side never holds more than that unread either.
void readBounded(QNetworkReply* reply, const std::shared_ptr<BodyReader>& reader)
{
    reply->setReadBufferSize(kMaxBodyBytes);
    const auto refuse = [reply, reader] {
        if (!reader->tooLarge) {
            reader->tooLarge = true;
            reader->body.clear();
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > kMaxBodyBytes) {
            refuse();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, reader, refuse] {
        if (reader->tooLarge) {
            return;
        }
        reader->body += reply->readAll();
        if (reader->body.size() > kMaxBodyBytes) {
            refuse();
        }
    });
}

std::int64_t localMs(const State& state)
{
    return toEpochMillis(state.clock());
}

std::int64_t correctedMs(const State& state)
{
    return localMs(state) + state.serverOffsetMs;
}

std::string baseUrlOf(const State& state)
{
    if (state.credentials && !state.credentials->isDemo) {
        return state.baseUrls.live;
    }
    return state.baseUrls.demo;
}

std::string timeoutText(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0) {
        return "таймаут " + std::to_string(timeout.count() / 1000) + "s";
    }
    return "таймаут " + std::to_string(timeout.count()) + "ms";
}

// Decodes a body by the character set its answer declares (UTF-8 when none
// or an unknown one). `ok` turns false when the bytes do not fit the set.
std::string decodeBody(QNetworkReply& reply, const QByteArray& bytes, bool& ok)
{
    QByteArray charset = "UTF-8";
    const QByteArray contentType = reply.rawHeader("Content-Type");
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray item = part.trimmed();
        if (item.toLower().startsWith("charset=")) {
            charset = item.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
                charset = charset.mid(1, charset.size() - 2);
            }
        }
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::Utf8);
    }
    const QString text = decoder.decode(bytes);
    ok = !decoder.hasError();
    return text.toStdString();
}

// A key goes out as a header value: control characters (a line break above
// all) would end that header early and let the rest of the key pass as
// headers of its own.
bool isSendableKey(const std::string& key)
{
    return std::none_of(key.begin(), key.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool isTransportError(QNetworkReply::NetworkError error)
{
    // Connection, time-out, TLS and proxy failures; the HTTP status codes map
    // to the ranges from 200 on.
    return error != QNetworkReply::NoError && error < 200;
}

QCoro::Task<void> syncTimeOf(std::shared_ptr<State> state);

// Runs a synchronisation for the gate and opens it; never throws.
QCoro::Task<void> runSharedSync(std::shared_ptr<State> state, std::shared_ptr<BybitLoadGate> gate)
{
    try {
        co_await syncTimeOf(state);
    } catch (...) {
        qWarning("time sync failed");
    }
    if (state->pendingSync == gate) {
        state->pendingSync.reset();
    }
    gate->open();
}

QCoro::Task<void> ensureTimeSyncedOf(std::shared_ptr<State> state)
{
    if (state->timeSynced || state->disposed) {
        co_return;
    }
    std::shared_ptr<BybitLoadGate> gate = state->pendingSync;
    if (!gate) {
        gate = std::make_shared<BybitLoadGate>();
        state->pendingSync = gate;
        // Runs on its own; every caller, this one included, waits for the gate.
        runSharedSync(state, gate);
    }
    if (!gate->isOpen()) {
        co_await qCoro(gate.get(), &BybitLoadGate::opened);
    }
}

// Waits until the reply has finished or the time-out has passed; true when it
// finished. The signals go to a gate of this wait's own, so a finish queued
// just as the time-out fires goes with the wait instead of reaching it after
// it is over (a reply's own waitForFinished leaves that call queued).
QCoro::Task<bool> finishedWithin(QNetworkReply* reply, std::chrono::milliseconds timeout)
{
    if (reply->isFinished()) {
        co_return true;
    }
    const auto gate = std::make_unique<BybitLoadGate>();
    bool finished = false;
    QTimer timer;
    timer.setSingleShot(true);
    const auto end = [open = gate.get()] {
        if (!open->isOpen()) {
            open->open();
        }
    };
    QObject::connect(reply, &QNetworkReply::finished, gate.get(), [&finished, end] {
        finished = true;
        end();
    });
    QObject::connect(&timer, &QTimer::timeout, gate.get(), end);
    timer.start(timeout);
    co_await qCoro(gate.get(), &BybitLoadGate::opened);
    co_return finished;
}

// Longest wait an exchange's reset time can impose; a time further out is
// taken as this, so a broken header cannot stop an endpoint for good.
constexpr std::chrono::seconds kMaxEndpointHold{10};
// Wait after a "too many visits" answer that names no reset time.
constexpr std::chrono::seconds kRateLimitPause{1};

bool isOrderAction(const std::string& path)
{
    return path == "/v5/order/create" || path == "/v5/order/amend" || path == "/v5/order/cancel";
}

// The exchange's reset time (its clock, in ms) as a time on the local clock.
Timestamp localTimeOf(const State& state, std::int64_t exchangeMs)
{
    const Timestamp now = state.clock();
    const std::int64_t waitMs = std::clamp<std::int64_t>(exchangeMs - correctedMs(state), 0,
                                                         std::chrono::milliseconds(kMaxEndpointHold).count());
    return now + std::chrono::milliseconds(waitMs);
}

void holdEndpoint(State& state, const std::string& path, Timestamp until)
{
    Timestamp& held = state.endpointHolds[path];
    held = std::max(held, until);
}

// Reads the rate-limit headers of an answer: when the endpoint's budget is
// spent, the next request to it waits until the reset time given.
void noteRateLimit(State& state, const std::string& path, QNetworkReply& reply, bool tooManyVisits)
{
    bool remainingOk = false;
    const int remaining = reply.rawHeader("X-Bapi-Limit-Status").trimmed().toInt(&remainingOk);
    bool resetOk = false;
    const qint64 resetMs = reply.rawHeader("X-Bapi-Limit-Reset-Timestamp").trimmed().toLongLong(&resetOk);
    if ((remainingOk && remaining <= 0) || tooManyVisits) {
        const Timestamp until = resetOk && resetMs > 0
            ? localTimeOf(state, resetMs)
            : state.clock() + std::chrono::duration_cast<Duration>(kRateLimitPause);
        holdEndpoint(state, path, until);
    }
}

// Waits for the attempt's turn: the endpoint's hold, the process-wide
// budget, and for an order action the account's budget.
QCoro::Task<void> waitForTurn(std::shared_ptr<State> state, std::string path, BybitUrgency urgency)
{
    if (const auto held = state->endpointHolds.find(path); held != state->endpointHolds.end()) {
        const Timestamp now = state->clock();
        if (held->second > now) {
            co_await state->sleep(std::chrono::ceil<std::chrono::milliseconds>(held->second - now));
        }
    }
    if (state->disposed) {
        co_return;
    }
    co_await state->processPacer->acquire(urgency);
    if (isOrderAction(path) && !state->disposed) {
        co_await state->orderPacer->acquire(urgency);
    }
}

// The local time of day a hold ends, rounded up to the second: requests go
// again from then.
std::string timeOfDay(Timestamp at)
{
    const std::int64_t ms = toEpochMillis(at);
    const std::int64_t seconds = ms / 1000 + (ms % 1000 > 0 ? 1 : 0);
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("HH:mm:ss")).toStdString();
}

// What a request meets while the exchange refuses the process's requests:
// the exchange's own answer and when requests go again.
BybitException refusalError(const BybitRequestPacer::RefusalHold& hold, const std::string& path)
{
    return BybitException("Биржа отклонила запросы (" + hold.answer + "): запросы остановлены до "
                              + timeOfDay(hold.until),
                          BybitErrorKind::transient, path, std::nullopt, 403);
}

void throwIfRefused(const State& state, const std::string& path)
{
    if (const auto hold = state.processPacer->refusalHold()) {
        throw refusalError(*hold, path);
    }
}

// One attempt: builds, signs, sends and reads one request.
// `onSend`, when given, is called as the request leaves.
QCoro::Task<Json> requestOnce(std::shared_ptr<State> state, QByteArray method, std::string path,
                              BybitQuery params, bool signedRequest,
                              std::optional<nlohmann::ordered_json> body,
                              BybitUrgency urgency = BybitUrgency::normal,
                              std::function<void()> onSend = {})
{
    throwIfRefused(*state, path);
    if (signedRequest) {
        co_await ensureTimeSyncedOf(state);
    }
    if (state->disposed) {
        throw BybitException::network("клиент закрыт", path);
    }
    std::optional<ExchangeCredentials> credentials = state->credentials;
    if (signedRequest && (!credentials || !credentials->isFilled())) {
        throw BybitException("API-ключ не задан", BybitErrorKind::auth, path);
    }
    if (signedRequest && !isSendableKey(credentials->apiKey)) {
        throw BybitException("API-ключ содержит недопустимые символы", BybitErrorKind::auth, path);
    }
    co_await waitForTurn(state, path, urgency);
    const bool orderAction = isOrderAction(path);
    const Timestamp grantedAt = state->clock();
    // With every connection to the exchange busy, the network holds a
    // request back and later lets all it holds go at once: the exchange
    // would count them in one second. One order action at a time waits
    // there, and its slot counts from when it leaves.
    while (orderAction && state->orderUnsent && !state->orderUnsent->isOpen() && !state->disposed) {
        const std::shared_ptr<BybitLoadGate> ahead = state->orderUnsent;
        co_await qCoro(ahead.get(), &BybitLoadGate::opened);
    }
    if (state->disposed) {
        throw BybitException::network("клиент закрыт", path);
    }
    // A 403 may have come while this request waited for its turn.
    throwIfRefused(*state, path);

    const std::string query = BybitSignature::buildQuery(params);
    const std::string bodyText =
        body ? body->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
             : std::string();
    std::string address = baseUrlOf(*state) + path;
    if (!query.empty()) {
        address += "?" + query;
    }

    QNetworkRequest request(QUrl::fromEncoded(QByteArray::fromStdString(address)));
    // Never follow a redirect: it would carry the key header to another place.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("Content-Type", "application/json");
    if (signedRequest) {
        const std::string timestamp = std::to_string(correctedMs(*state));
        const std::string& payload = method == "GET" ? query : bodyText;
        const std::string signature = BybitSignature::signRest(
            credentials->apiKey, credentials->apiSecret, payload, timestamp);
        request.setRawHeader("X-BAPI-API-KEY", QByteArray::fromStdString(credentials->apiKey));
        request.setRawHeader("X-BAPI-TIMESTAMP", QByteArray::fromStdString(timestamp));
        request.setRawHeader("X-BAPI-RECV-WINDOW", BybitSignature::kRecvWindow);
        request.setRawHeader("X-BAPI-SIGN", QByteArray::fromStdString(signature));
    }
    credentials.reset();

    if (onSend) {
        onSend();
    }
    const std::uint64_t refusalEra = state->processPacer->refusalEra();
    QNetworkReply* reply = method == "GET"
        ? state->http->get(request)
        : state->http->post(request, QByteArray::fromStdString(bodyText));
    state->inFlight.append(QPointer<QNetworkReply>(reply));
    std::shared_ptr<BybitLoadGate> unsent;
    if (orderAction) {
        unsent = std::make_shared<BybitLoadGate>();
        state->orderUnsent = unsent;
        auto sends = std::make_shared<int>(0);
        QObject::connect(reply, &QNetworkReply::requestSent, unsent.get(),
                         [pacer = state->orderPacer, grantedAt, sends, gate = unsent.get()] {
                             if ((*sends)++ == 0) {
                                 pacer->sentLate(grantedAt);
                             } else {
                                 // Qt sent it again by itself.
                                 pacer->countCopy();
                             }
                             if (!gate->isOpen()) {
                                 gate->open();
                             }
                         });
    }
    const auto reader = std::make_shared<BodyReader>();
    readBounded(reply, reader);

    const bool finished = co_await finishedWithin(reply, state->requestTimeout);
    if (unsent && !unsent->isOpen()) {
        unsent->open();
    }
    state->inFlight.removeAll(QPointer<QNetworkReply>(reply));
    state->inFlight.removeAll(QPointer<QNetworkReply>());
    if (reader->tooLarge) {
        reply->deleteLater();
        throw BybitException::network("битый ответ биржи", path);
    }
    if (!finished) {
        reply->abort();
        reply->deleteLater();
        throw BybitException::network(timeoutText(state->requestTimeout), path);
    }
    reply->deleteLater();

    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (isTransportError(error) || !statusAttribute.isValid()) {
        if (isOrderAction(path)) {
            // The copy Qt may have sent is not seen leave, but the exchange
            // counts it.
            state->orderPacer->countCopy();
        }
        std::string text = reply->errorString().toStdString();
        if (text.empty()) {
            text = "нет ответа биржи";
        }
        throw BybitException::network(std::move(text), path);
    }
    const int status = statusAttribute.toInt();
    noteRateLimit(*state, path, *reply, false);
    const QByteArray bytes = reader->body + reply->readAll();
    bool decoded = true;
    std::string text = decodeBody(*reply, bytes, decoded);
    if (status == 403) {
        const BybitException refused = BybitException::http(status, std::move(text), path);
        throw refusalError(state->processPacer->noteRefusal(refusalEra, refused.message()), path);
    }
    state->processPacer->noteServed(refusalEra);
    if (status < 200 || status >= 300) {
        throw BybitException::http(status, std::move(text), path);
    }

    // Malformed, or nested too deep for the readers to walk safely: broken.
    std::optional<Json> parsed = decoded ? parseBoundedJson(text) : std::nullopt;
    if (!parsed || !parsed->is_object()) {
        throw BybitException::network("битый ответ биржи", path);
    }
    Json answer = std::move(*parsed);
    const std::int64_t retCode = BybitJson::integer(answer, "retCode", -1);
    if (retCode != 0) {
        if (retCode == kTooManyVisits) {
            noteRateLimit(*state, path, *reply, true);
        }
        throw BybitException::api(path, retCode, BybitJson::str(answer, "retMsg", "Bybit error"));
    }
    co_return answer;
}

// Up to three attempts: a timestamp refusal resynchronises and repeats at
// once, a transient failure pauses 200 ms x n^2 first; the rest is passed on.
QCoro::Task<Json> withRetries(std::shared_ptr<State> state, QByteArray method, std::string path,
                              BybitQuery params, bool signedRequest,
                              std::optional<nlohmann::ordered_json> body,
                              BybitUrgency urgency = BybitUrgency::normal,
                              std::function<void()> onSend = {})
{
    // Whether an attempt so far ended without an answer: the request may
    // have been carried out, whatever a later attempt is told.
    bool answerLost = false;
    std::optional<std::int64_t> firstLeftAt;
    const std::function<void()> sent = [&firstLeftAt, &state, &onSend] {
        if (!firstLeftAt) {
            firstLeftAt = localMs(*state);
        }
        if (onSend) {
            onSend();
        }
    };
    for (int attempt = 1;; ++attempt) {
        std::optional<BybitException> failure;
        try {
            co_return co_await requestOnce(state, method, path, params, signedRequest, body, urgency, sent);
        } catch (const BybitException& error) {
            failure = error;
        }
        const bool repeatable = (failure->kind() == BybitErrorKind::transient
                                 || failure->kind() == BybitErrorKind::timestamp)
            && !failure->isRefusal();
        const bool stale = urgency == BybitUrgency::cut && firstLeftAt
            && localMs(*state) - *firstLeftAt > BybitRestClient::kCutRepeatWithin.count();
        if (!repeatable || stale || attempt >= BybitRestClient::kMaxAttempts || state->disposed) {
            if (answerLost) {
                failure->markEarlierAnswerLost();
            }
            throw *failure;
        }
        answerLost = answerLost || failure->isAnswerMissing();
        if (failure->kind() == BybitErrorKind::timestamp) {
            state->timeSynced = false;
            co_await syncTimeOf(state);
        } else {
            co_await state->sleep(std::chrono::milliseconds(200 * attempt * attempt));
        }
    }
}

QCoro::Task<void> syncTimeOf(std::shared_ptr<State> state)
{
    const std::int64_t t0 = localMs(*state);
    Json answer;
    try {
        answer = co_await requestOnce(state, "GET", "/v5/market/time", {}, false, std::nullopt);
    } catch (const BybitException& error) {
        qWarning().noquote() << QString::fromStdString("time sync failed: "
                                                       + error.displayMessage());
        co_return;
    }
    const std::int64_t t1 = localMs(*state);

    const Json& result = BybitJson::field(answer, "result");
    const std::int64_t seconds = BybitJson::integer(result, "timeSecond");
    std::int64_t serverMs = 0;
    if (seconds > 0 && seconds <= std::numeric_limits<std::int64_t>::max() / 1000) {
        serverMs = seconds * 1000;
    } else {
        serverMs = BybitJson::integer(answer, "time");
    }
    if (serverMs <= 0) {
        co_return;
    }
    if (serverMs < kEarliestServerMs || serverMs >= kLatestServerMs) {
        qWarning("time sync failed: implausible server time");
        co_return;
    }
    state->serverOffsetMs = serverMs - (t0 + t1) / 2;
    state->timeSynced = true;
}

} // namespace

namespace {

// The system's proxy for each destination, asked once: asking reads the
// system's settings (and its services file) again every time.
class RememberedSystemProxy final : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override
    {
        // As Qt's own lookup does: a connection on this machine never goes
        // through a proxy.
        const QString host = query.peerHostName();
        QHostAddress address;
        if (host == QLatin1String("localhost") || host.startsWith(QLatin1String("localhost."))
            || (address.setAddress(host) && address.isLoopback())) {
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        }
        const QString key = query.protocolTag() + QLatin1Char(' ') + host + QLatin1Char(' ')
            + QString::number(query.peerPort()) + QLatin1Char(' ')
            + QString::number(static_cast<int>(query.queryType()));
        auto known = answers_.constFind(key);
        if (known == answers_.cend()) {
            known = answers_.insert(key, systemProxyForQuery(query));
        }
        return *known;
    }

private:
    QHash<QString, QList<QNetworkProxy>> answers_;
};

} // namespace

std::shared_ptr<QNetworkAccessManager> bybitNetwork()
{
    auto* manager = new QNetworkAccessManager();
    manager->setProxyFactory(new RememberedSystemProxy());
    return std::shared_ptr<QNetworkAccessManager>(manager, [](QNetworkAccessManager* gone) {
        // A request may end inside a signal of one of its replies; the
        // manager then goes later, with the replies still queued for deletion.
        if (gone->children().isEmpty()) {
            delete gone;
        } else {
            gone->deleteLater();
        }
    });
}

BybitBaseUrls BybitBaseUrls::production()
{
    return BybitBaseUrls{kBybitLiveRestUrl, kBybitDemoRestUrl};
}

BybitRestClient::BybitRestClient(BybitRestOptions options)
    : state_(std::make_shared<detail::BybitRestState>(std::move(options)))
{
    setCredentials(std::nullopt);
}

BybitRestClient::~BybitRestClient()
{
    dispose();
}

void BybitRestClient::setCredentials(std::optional<ExchangeCredentials> credentials)
{
    const auto environment = [](const std::optional<ExchangeCredentials>& c) {
        return c ? (c->isDemo ? 1 : 0) : 2;
    };
    if (environment(credentials) != environment(state_->credentials)) {
        state_->timeSynced = false;
        state_->serverOffsetMs = 0;
    }
    state_->credentials = std::move(credentials);
    if (state_->orderWindows && state_->credentials && state_->credentials->isFilled()) {
        state_->orderWindows->handOver(state_->credentials->apiKey + (state_->credentials->isDemo ? " demo" : ""),
                                       state_->orderPacer);
    }
}

std::string BybitRestClient::baseUrl() const
{
    return baseUrlOf(*state_);
}

std::int64_t BybitRestClient::nowMs() const
{
    return correctedMs(*state_);
}

std::int64_t BybitRestClient::serverOffsetMs() const
{
    return state_->serverOffsetMs;
}

bool BybitRestClient::timeSynced() const
{
    return state_->timeSynced;
}

QCoro::Task<void> BybitRestClient::ensureTimeSynced()
{
    return ensureTimeSyncedOf(state_);
}

QCoro::Task<void> BybitRestClient::syncTime()
{
    return syncTimeOf(state_);
}

QCoro::Task<nlohmann::json> BybitRestClient::get(std::string path, BybitQuery params,
                                                 bool signedRequest, std::function<void()> onSend)
{
    return withRetries(state_, "GET", std::move(path), std::move(params), signedRequest,
                       std::nullopt, BybitUrgency::normal, std::move(onSend));
}

QCoro::Task<nlohmann::json> BybitRestClient::post(std::string path, nlohmann::ordered_json body,
                                                  BybitUrgency urgency)
{
    if (body.is_null()) {
        body = nlohmann::ordered_json::object();
    }
    return withRetries(state_, "POST", std::move(path), {}, true, std::move(body), urgency);
}

void BybitRestClient::dispose()
{
    if (state_->disposed) {
        return;
    }
    state_->disposed = true;
    // Its own waiting requests go now and find the client closed; those in
    // the shared budget wait their turn and find the same.
    QMetaObject::invokeMethod(
        state_->http, [pacer = state_->orderPacer] { pacer->releaseAll(); }, Qt::QueuedConnection);
    // Queued, so that no caller resumes inside this call.
    for (const QPointer<QNetworkReply>& reply : state_->inFlight) {
        if (reply) {
            QMetaObject::invokeMethod(reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }
}

} // namespace stelmar

