#pragma once

#include "engine/core/messenger.h"

#include <QPointer>
#include <QString>
#include <QWidget>

namespace engine {

/// What a native service component gets from the engine it is registered
/// with: the host's messenger endpoint, the main window and the App assets.
class Registrar {
public:
    Registrar(Messenger& messenger, QWidget* view) : messenger_(messenger), view_(view) {}

    Messenger& messenger() const { return messenger_; }

    // The top-level window that holds the engine's view (the main window),
    // or null once it is gone.
    QWidget* window() const { return view_ ? view_->window() : nullptr; }

    // Resource path of an App asset: App compiles its assets in as Qt
    // resources under the prefix "/app/", and the resource registry is
    // process-wide.
    static QString assetPath(const QString& key) { return QStringLiteral(":/app/") + key; }

private:
    Messenger& messenger_;
    QPointer<QWidget> view_;
};

/// Base of the native service components the engine keeps. A component
/// installs its channel handler in its constructor and removes it when it
/// is destroyed.
class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;
};

} // namespace engine
