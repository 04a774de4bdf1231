#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <vector>

namespace engine {

/// The application delegate: owns the rule that ends the program when its
/// windows are gone.
///
/// Qt's own "quit on last window closed" is switched off: it counts
/// parentless dialogs and treats hidden windows differently between
/// versions, while a window hidden to the tray must keep the program alive.
/// Here the program ends when the last watched window is destroyed, and only
/// when `applicationShouldTerminateAfterLastWindowClosed` says so. The
/// delegate is a child of the application object, where the engine finds it.
class EngineAppDelegate : public QObject {
    Q_OBJECT
public:
    EngineAppDelegate();

    virtual bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }
    virtual bool applicationSupportsSecureRestorableState() const { return false; }

    // Watches a top-level window until it is destroyed.
    void watch(QWidget* window);

    // The delegate of the running application, or null.
    static EngineAppDelegate* current();

protected:
    // Ends the program; tests observe it here.
    virtual void terminate();

private:
    void windowDestroyed(QObject* window);

    std::vector<QObject*> windows_;
};

} // namespace engine
