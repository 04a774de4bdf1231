#pragma once

// What the program knows about its newest published release, and where that
// knowledge comes from.

#include "domain/models/time_point.h"
#include "runtime/providers.h"
#include "runtime/timer_source.h"

#include <QCoroTask>
#include <QSslConfiguration>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace stelmar {

/// The newest published version of the program.
struct AppUpdateInfo {
    std::string latestVersion;  // never empty
    std::string downloadUrl;    // never empty; opened in the browser
    /// The oldest version still supported; none or empty: every version is.
    std::optional<std::string> minSupportedVersion;
    std::optional<std::string> notes;

    /// Reads the published document. A document without "latestVersion" or
    /// "downloadUrl" (absent, null or empty) carries no information: none.
    /// Throws JsonTypeError when a present key is not a string or the value
    /// is not an object.
    static std::optional<AppUpdateInfo> fromJson(const nlohmann::json& object);

    /// The running version is older than the latest one.
    bool isOutdated(std::string_view runningVersion) const;
    /// The running version is older than the oldest supported one.
    bool isUnsupported(std::string_view runningVersion) const;

    friend bool operator==(const AppUpdateInfo&, const AppUpdateInfo&) = default;
};

/// -1, 0 or 1: how version a compares with version b. Build ("+…") and
/// pre-release ("-…") suffixes are ignored, missing parts count as 0,
/// non-numeric parts as 0, and parts compare as numbers of any length.
int compareVersions(std::string_view a, std::string_view b);

/// Holds the current update information (none until a source has answered)
/// and announces every change through `stateChanged`. Without a fetch it
/// never has information. With one, `start` asks at once and then every
/// `interval`; an answer that fails keeps the last good information.
class UpdateInfoSource : public StateNotifier<std::optional<AppUpdateInfo>> {
    Q_OBJECT
public:
    /// One request for the published document. Throws when there is no
    /// usable answer (transport, status, size, JSON, field types); answers
    /// none for a well-formed document that carries no information.
    using Fetch = std::function<QCoro::Task<std::optional<AppUpdateInfo>>()>;

    static constexpr Duration kDefaultInterval = std::chrono::hours(6);

    /// A source that never has information.
    UpdateInfoSource();
    UpdateInfoSource(Fetch fetch, std::shared_ptr<TimerSource> timers, Duration interval = kDefaultInterval);
    ~UpdateInfoSource() override;

    /// Asks now and then periodically; later calls do nothing.
    void start();
    bool hasSource() const { return static_cast<bool>(fetch_); }
    /// The error of the last request that failed since the last good
    /// answer, for diagnostics.
    const std::optional<std::string>& lastError() const { return lastError_; }

Q_SIGNALS:
    /// A request has ended, well or not (tests wait on this).
    void requestFinished();

private:
    void ask();

    Fetch fetch_;
    std::shared_ptr<TimerSource> timers_;
    Duration interval_;
    std::unique_ptr<TimerHandle> timer_;
    bool started_ = false;
    bool asking_ = false;
    std::optional<std::string> lastError_;
};

/// Limits of one request of the published document.
struct UpdateFetchLimits {
    std::size_t maxBytes = 64 * 1024;
    std::chrono::milliseconds timeout{10'000};
};

/// A fetch of the update document by an HTTPS GET of `url`. Any other
/// scheme (also after a redirect) is refused; the body is read up to
/// `limits.maxBytes` within `limits.timeout`. `tls` is the TLS
/// configuration of the request (tests add their own certificate
/// authority; verification is never turned off).
UpdateInfoSource::Fetch makeHttpsUpdateFetch(QUrl url, QSslConfiguration tls = QSslConfiguration::defaultConfiguration(),
                                             UpdateFetchLimits limits = {});

/// The program's update source: the address set at build time
/// (STELMAR_UPDATE_URL), or no source at all when it is empty.
std::shared_ptr<UpdateInfoSource> makeConfiguredUpdateSource(std::shared_ptr<TimerSource> timers);

/// The update information of the program; the default has no source.
extern const NotifierProvider<UpdateInfoSource> updateInfoProvider;

} // namespace stelmar
