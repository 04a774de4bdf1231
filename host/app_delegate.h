#pragma once

#include "engine/host/engine_app_delegate.h"

namespace host {

/// The application delegate: the program ends when its main window has been
/// destroyed (hiding it to the tray keeps the program running).
class AppDelegate : public engine::EngineAppDelegate {
    Q_OBJECT
public:
    AppDelegate() = default;

    bool applicationShouldTerminateAfterLastWindowClosed() const override { return true; }
    // Qt keeps no restorable window state, so nothing asks this on Linux.
    bool applicationSupportsSecureRestorableState() const override { return true; }
};

} // namespace host
