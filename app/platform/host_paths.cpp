/*
 * Finds where the host keeps its files. appSupportDirectory joins the per-user data location with
 * the application identifier, creates that folder and caches the first success in a function-local
 * static, which forgetCachedAppSupportDirectory clears. realHomeDirectory takes the home from the
 * environment and cuts a sandbox container's part back off.
 */
#include "platform/host_paths.h"

#include "platform/app_identity.h"

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#include <optional>
#include <stdexcept>

namespace stelmar {

namespace {

std::optional<std::string>& cachedAppSupportDirectory()
{
    // A failed lookup is never stored, so the next call tries again.
    static std::optional<std::string> directory;
    return directory;
}

std::optional<std::string> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name).toStdString();
}

} // namespace

std::string HostPaths::join(const std::string& first, const std::string& second)
{
    // "a/" with "b" and "a" with "b" both give "a/b".
    if (!first.empty() && first.back() == '/') {
        return first + second;
    }
    return first + "/" + second;
}

QCoro::Task<std::string> HostPaths::appSupportDirectory()
{
    auto& cached = cachedAppSupportDirectory();
    if (cached) {
        // A copy: QCoro's co_return moves from a non-const lvalue.
        co_return std::string(*cached);
    }
    // On macOS this is ~/Library/Application Support (or the sandbox
    // container's equivalent); elsewhere the platform's per-user data folder.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) {
        throw std::runtime_error("no per-user application-support location");
    }
    const std::string directory = join(QDir::cleanPath(base).toStdString(), kAppIdentifier);
    if (!QDir().mkpath(QString::fromStdString(directory))) {
        throw std::runtime_error("cannot create " + directory);
    }
    cached = directory;
    co_return directory;
}

std::string HostPaths::realHomeDirectory()
{
    std::string home;
    // HOME is tried first, then USERPROFILE, then HOMEDRIVE joined with HOMEPATH. A variable that
    // is set but empty still wins over the later ones.
    if (auto value = environmentValue("HOME")) {
        home = *value;
    } else if (auto profile = environmentValue("USERPROFILE")) {
        home = *profile;
    } else {
        auto drive = environmentValue("HOMEDRIVE");
        auto path = environmentValue("HOMEPATH");
        if (drive && path) {
            home = *drive + *path;
        }
    }
    const auto container = home.find("/Library/Containers/");
    // A home of "/Users/u/Library/Containers/app/Data" gives "/Users/u"; a home that begins with
    // the marker is kept whole.
    if (container != std::string::npos && container > 0) {
        return home.substr(0, container);
    }
    return home;
}

void HostPaths::forgetCachedAppSupportDirectory()
{
    cachedAppSupportDirectory().reset();
}

} // namespace stelmar
