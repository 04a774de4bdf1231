#pragma once

#include "engine/core/channel.h"
#include "engine/host/registrar.h"

#include <QCborMap>

class QScreen;

namespace engine {

// A display as the screen channel reports it: `{id, name, size{width,height},
// visiblePosition{x,y}, visibleSize{width,height}, scaleFactor}`.
QCborMap displayOf(const QScreen& screen);

// The screen under the cursor, else the primary screen (null when there is
// no screen at all). The window component centres windows on it.
QScreen* screenForCentring();

/// Answers "stelmar/screen": `getPrimaryDisplay`, `getAllDisplays` and
/// `getCursorScreenPoint`.
class ScreenComponent final : public Component {
public:
    static constexpr char kChannel[] = "stelmar/screen";

    explicit ScreenComponent(Registrar& registrar);

private:
    Channel channel_;
};

} // namespace engine
