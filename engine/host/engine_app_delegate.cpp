/*
 * Keeps a list of watched top-level windows and, when the last one is destroyed, asks the
 * overridable policy whether to quit. The delegate is parented to the application object so
 * `current()` finds it as a direct child.
 */
#include "engine/host/engine_app_delegate.h"

#include <QApplication>

#include <algorithm>

namespace engine {

EngineAppDelegate::EngineAppDelegate() : QObject(QCoreApplication::instance())
{
    setObjectName(QStringLiteral("engineAppDelegate"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

EngineAppDelegate* EngineAppDelegate::current()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->findChild<EngineAppDelegate*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void EngineAppDelegate::watch(QWidget* window)
{
    // Null and already-watched windows are ignored, so no window gets two list entries or two
    // destroyed connections.
    if (!window || std::ranges::find(windows_, window) != windows_.end()) {
        return;
    }
    windows_.push_back(window);
    connect(window, &QObject::destroyed, this, &EngineAppDelegate::windowDestroyed);
}

void EngineAppDelegate::windowDestroyed(QObject* window)
{
    // The destroyed signal passes a QObject whose widget part is already gone, which is why the
    // list holds QObject pointers and matches by address only.
    std::erase(windows_, window);
    if (windows_.empty() && applicationShouldTerminateAfterLastWindowClosed()) {
        terminate();
    }
}

void EngineAppDelegate::terminate()
{
    QCoreApplication::quit();
}

} // namespace engine
