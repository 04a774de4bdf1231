/*
 * Reads and compares the published release information and keeps it current. compareVersions
 * splits versions into digit strings and compares them part by part; AppUpdateInfo::fromJson and
 * its two checks build on it. UpdateInfoSource asks its fetch once at start and then on a periodic
 * timer, one request at a time, in a detached coroutine that writes back only while the source
 * still exists. The HTTPS fetch caps the body size and the wait, and checks the scheme before the
 * request and after redirects. makeConfiguredUpdateSource picks between that fetch and a source
 * without one, depending on the build-time address.
 */
#include "runtime/update_info.h"

#include "app_state/json_members.h"
#include "domain/models/bounded_json.h"
#include "domain/models/risk_limits.h"
#include "platform/wait_gate.h"
#include "runtime/detached_task.h"
#include "update_config.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <utility>
#include <vector>

namespace stelmar {

// ---- The value --------------------------------------------------------------

namespace {

// A present string member, or none when absent or null; throws JsonTypeError
// for another type.
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key)
{
    if (json_members::present(object, key) == nullptr) {
        return std::nullopt;
    }
    return json_members::readText(object, key, {});
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// One version part as its digits without leading zeros ("" for 0). A part
// that is not a plain decimal integer counts as 0. Kept as digits so a part
// of any length compares exactly.
std::string_view partDigits(std::string_view piece)
{
    // Surrounding blanks are trimmed, so " 2 " counts as 2.
    while (!piece.empty() && isBlank(piece.front())) {
        piece.remove_prefix(1);
    }
    while (!piece.empty() && isBlank(piece.back())) {
        piece.remove_suffix(1);
    }
    if (piece.empty()) {
        return {};
    }
    // Any other character, such as a sign or the letters in "rc1", makes the whole part 0.
    for (const char c : piece) {
        if (c < '0' || c > '9') {
            return {};
        }
    }
    // "007" becomes "7" and "000" becomes "", the same as 0, so equal numbers have equal digit
    // strings.
    while (!piece.empty() && piece.front() == '0') {
        piece.remove_prefix(1);
    }
    return piece;
}

std::vector<std::string_view> versionParts(std::string_view version)
{
    // The text is cut at '+' first, then at '-': "1.2.3-beta+7" gives "1.2.3-beta" and then
    // "1.2.3".
    version = version.substr(0, version.find('+'));
    version = version.substr(0, version.find('-'));
    std::vector<std::string_view> parts;
    // Splits at every dot and always yields at least one part: "" gives one empty part, and "1..2"
    // gives "1", "", "2".
    for (;;) {
        const std::size_t dot = version.find('.');
        parts.push_back(partDigits(version.substr(0, dot)));
        if (dot == std::string_view::npos) {
            break;
        }
        version.remove_prefix(dot + 1);
    }
    return parts;
}

int comparePart(std::string_view x, std::string_view y)
{
    // Parts carry no leading zeros, so a longer digit string is the larger number ("10" against
    // "9" gives 1). At equal length, character order is numeric order.
    if (x.size() != y.size()) {
        return x.size() < y.size() ? -1 : 1;
    }
    const int order = x.compare(y);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compareVersions(std::string_view a, std::string_view b)
{
    const std::vector<std::string_view> pa = versionParts(a);
    const std::vector<std::string_view> pb = versionParts(b);
    // A missing part counts as empty, that is 0: "1.2" equals "1.2.0", while "1.2" against "1.2.1"
    // gives -1.
    const std::size_t length = std::max(pa.size(), pb.size());
    for (std::size_t i = 0; i < length; ++i) {
        const std::string_view x = i < pa.size() ? pa[i] : std::string_view();
        const std::string_view y = i < pb.size() ? pb[i] : std::string_view();
        if (const int order = comparePart(x, y); order != 0) {
            return order;
        }
    }
    return 0;
}

std::optional<AppUpdateInfo> AppUpdateInfo::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        throw JsonTypeError("update information: not a JSON object");
    }
    // Every key is read first, so a wrongly typed one fails the document even
    // when another one is missing.
    std::optional<std::string> latest = optionalText(object, "latestVersion");
    std::optional<std::string> url = optionalText(object, "downloadUrl");
    std::optional<std::string> minSupported = optionalText(object, "minSupportedVersion");
    std::optional<std::string> notes = optionalText(object, "notes");
    // A present but empty text counts as absent; the result is none rather than an error.
    if (!latest || latest->empty() || !url || url->empty()) {
        return std::nullopt;
    }
    return AppUpdateInfo{std::move(*latest), std::move(*url), std::move(minSupported), std::move(notes)};
}

bool AppUpdateInfo::isOutdated(std::string_view runningVersion) const
{
    // Strictly older only: "1.4" against "1.10" compares 4 with 10, so it is outdated, while an
    // equal version is not.
    return compareVersions(runningVersion, latestVersion) < 0;
}

bool AppUpdateInfo::isUnsupported(std::string_view runningVersion) const
{
    // With no minimum, or an empty one, no running version is unsupported.
    if (!minSupportedVersion || minSupportedVersion->empty()) {
        return false;
    }
    return compareVersions(runningVersion, *minSupportedVersion) < 0;
}

// ---- The source -------------------------------------------------------------

UpdateInfoSource::UpdateInfoSource() : StateNotifier(std::nullopt), interval_(kDefaultInterval) {}

UpdateInfoSource::UpdateInfoSource(Fetch fetch, std::shared_ptr<TimerSource> timers, Duration interval)
    : StateNotifier(std::nullopt), fetch_(std::move(fetch)), timers_(std::move(timers)), interval_(interval)
{
}

UpdateInfoSource::~UpdateInfoSource() = default;

void UpdateInfoSource::start()
{
    // started_ is set only when both a fetch and timers exist. A source without them stays idle
    // however often start is called.
    if (started_ || !fetch_ || !timers_) {
        return;
    }
    started_ = true;
    // The periodic timer first fires one interval after start, so the first request is made at
    // once. The handle is owned by this object and stops with it.
    timer_ = timers_->startPeriodic(interval_, [this] { ask(); });
    ask();
}

void UpdateInfoSource::ask()
{
    // A request still waiting (a slow server) is not overtaken by the next.
    if (asking_) {
        return;
    }
    asking_ = true;
    runDetached(
        [](QPointer<UpdateInfoSource> self, Fetch fetch) -> QCoro::Task<void> {
            std::optional<AppUpdateInfo> answer;
            std::optional<std::string> error;
            try {
                answer = co_await fetch();
            } catch (...) {
                // The error is kept as text so it can be stored and logged after the handler ends.
                error = currentErrorText();
            }
            // A source destroyed during the request is left alone. No flag is reset and no signal
            // is sent.
            if (!self) {
                co_return;
            }
            self->asking_ = false;
            if (error) {
                // The last good answer stays.
                qWarning("Update information: request failed: %s", error->c_str());
                self->lastError_ = std::move(error);
            } else {
                self->lastError_.reset();
                // setState runs only on a change, so an unchanged answer every interval announces
                // nothing. A well-formed answer of none does replace earlier information; only a
                // failure keeps it.
                if (answer != self->state()) {
                    self->setState(std::move(answer));
                }
            }
            Q_EMIT self->requestFinished();
        }(QPointer<UpdateInfoSource>(this), fetch_),
        "Update information");
}

// ---- HTTPS fetch ------------------------------------------------------------

namespace {

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

struct BoundedBody {
    QByteArray bytes;
    bool tooLarge = false;
};

// Collects the body as it arrives and aborts the reply once it is known to
// exceed `maxBytes`, by its declared length or by what has arrived.
void readBounded(QNetworkReply* reply, const std::shared_ptr<BoundedBody>& body, qint64 maxBytes)
{
    // The reply buffers at most one byte past the limit, which is enough to see an overflow
    // without holding a large body.
    reply->setReadBufferSize(maxBytes + 1);
    // tooLarge makes refusal happen once: the collected bytes are dropped and the reply is aborted
    // a single time.
    const auto refuse = [reply, body] {
        if (!body->tooLarge) {
            body->tooLarge = true;
            body->bytes.clear();
            reply->abort();
        }
    };
    // A declared Content-Length over the limit is refused before any body arrives. A missing or
    // wrong header is caught by the byte count below.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse, maxBytes] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes) {
            refuse();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, refuse, maxBytes] {
        if (body->tooLarge) {
            return;
        }
        // With maxBytes 65536, chunks totalling 65537 bytes trigger the refusal.
        body->bytes += reply->readAll();
        if (body->bytes.size() > maxBytes) {
            refuse();
        }
    });
}

QCoro::Task<std::optional<AppUpdateInfo>> fetchUpdateDocument(std::shared_ptr<QNetworkAccessManager> http, QUrl url,
                                                              QSslConfiguration tls, UpdateFetchLimits limits)
{
    // Anything other than https is refused before a request is made.
    if (!isHttps(url)) {
        throw std::runtime_error("only https addresses are asked: " + url.toDisplayString().toStdString());
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    // Redirects only to https addresses (a downgrade fails the request).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setRawHeader("Accept", "application/json");

    QNetworkReply* reply = http->get(request);
    const auto body = std::make_shared<BoundedBody>();
    // The limits are wired up before the coroutine first suspends, so no readyRead can pass
    // unseen.
    readBounded(reply, body, static_cast<qint64>(limits.maxBytes));
    // The wait ends on a gate of its own: an answer that lands with the
    // time-out is then dropped with the gate instead of reaching a wait that
    // is over.
    WaitGate gate;
    QObject::connect(reply, &QNetworkReply::finished, &gate, [open = &gate] { open->finish(true); });
    // An already finished reply would not emit finished again, so the wait is skipped for it.
    bool finished = reply->isFinished();
    if (!finished) {
        finished = co_await waitOnGate(gate, limits.timeout);
    }
    reply->deleteLater();
    // An oversized reply was aborted and so also ends in error; checking size first reports the
    // real cause.
    if (body->tooLarge) {
        throw std::runtime_error("the update document is larger than " + std::to_string(limits.maxBytes) +
                                 " bytes");
    }
    if (!finished) {
        reply->abort();
        throw std::runtime_error("no answer within " + std::to_string(limits.timeout.count()) + " ms");
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error("request failed: " + reply->errorString().toStdString());
    }
    // The final address after redirects is checked again.
    if (!isHttps(reply->url())) {
        throw std::runtime_error("answer from an address that is not https: " +
                                 reply->url().toDisplayString().toStdString());
    }
    // Without a status attribute toInt gives 0, which fails here as "HTTP 0".
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status >= 300) {
        throw std::runtime_error("HTTP " + std::to_string(status));
    }
    // Bytes not yet taken by readyRead are read now, and the total is checked once more.
    body->bytes += reply->readAll();
    if (body->bytes.size() > static_cast<qint64>(limits.maxBytes)) {
        throw std::runtime_error("the update document is larger than " + std::to_string(limits.maxBytes) +
                                 " bytes");
    }
    const std::optional<nlohmann::json> document = parseBoundedJson(body->bytes.toStdString());
    if (!document) {
        throw std::runtime_error("the update document is not JSON");
    }
    // A JsonTypeError from fromJson reaches ask like any other failure, so the last good
    // information stays.
    co_return AppUpdateInfo::fromJson(*document);
}

} // namespace

UpdateInfoSource::Fetch makeHttpsUpdateFetch(QUrl url, QSslConfiguration tls, UpdateFetchLimits limits)
{
    // One network manager serves every call of the returned fetch and lives as long as any copy of
    // it.
    auto http = std::make_shared<QNetworkAccessManager>();
    return [http, url = std::move(url), tls = std::move(tls), limits]() {
        return fetchUpdateDocument(http, url, tls, limits);
    };
}

std::shared_ptr<UpdateInfoSource> makeConfiguredUpdateSource(std::shared_ptr<TimerSource> timers)
{
    const QString address = QString::fromUtf8(update_config::kUpdateUrl).trimmed();
    // An empty address gives a source whose start does nothing.
    if (address.isEmpty()) {
        return std::make_shared<UpdateInfoSource>();
    }
    // StrictMode rejects loosely formed addresses. Such a URL is invalid, fails isHttps, and is
    // only logged.
    const QUrl url(address, QUrl::StrictMode);
    if (!isHttps(url)) {
        qWarning("Update information: the configured address is not https, not asked: %s", qPrintable(address));
        return std::make_shared<UpdateInfoSource>();
    }
    return std::make_shared<UpdateInfoSource>(makeHttpsUpdateFetch(url), std::move(timers));
}

// A container without an override gets a source that never has information.
const NotifierProvider<UpdateInfoSource> updateInfoProvider(
    "updateInfo", [](ProviderContainer&) { return std::make_shared<UpdateInfoSource>(); });

} // namespace stelmar
