#pragma once

#include "engine/core/channel.h"
#include "engine/host/registrar.h"

#include <QUrl>

#include <functional>

namespace engine {

/// Answers `openUrl {url}` on "stelmar/url": hands the address to the
/// system's default handler. Errors: "BAD_ARGUMENTS" when `url` is not an
/// absolute address, "OPEN_FAILED" when the system refuses it.
class UrlComponent final : public Component {
public:
    static constexpr char kChannel[] = "stelmar/url";
    using Opener = std::function<bool(const QUrl&)>;

    // `open` is QDesktopServices::openUrl unless a test gives another.
    explicit UrlComponent(Registrar& registrar, Opener open = {});

private:
    Channel channel_;
};

} // namespace engine
