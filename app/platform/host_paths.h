#pragma once

#include <QCoroTask>

#include <string>

namespace stelmar {

// Where the application keeps its files.
class HostPaths {
public:
    HostPaths() = delete;

    // `first` + `second`, with exactly the one "/" between them that `first`
    // does not already end with ("" and "y" give "/y").
    static std::string join(const std::string& first, const std::string& second);

    // The per-user application-support directory of this application (the
    // platform's application-support location followed by kAppIdentifier),
    // created with its parents when missing. Cached after the first success.
    // Throws std::runtime_error when it cannot be found or created.
    static QCoro::Task<std::string> appSupportDirectory();

    // The user's home directory, with a sandbox container's home turned back
    // into the real one; empty when the environment names none.
    static std::string realHomeDirectory();

    // Forgets the cached application-support directory (tests only).
    static void forgetCachedAppSupportDirectory();
};

} // namespace stelmar
