// Stelmar: the desktop program. It runs the application's event loop, loads
// the main interface and hosts the UI engine, which loads and runs App.

#include "main_window.h"
#include "session_end.h"

#include "bundle_info.h"

#include "engine/host/engine.h"

#include <QApplication>
#include <QPointer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(bundle_info::kAppName));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(bundle_info::kVersion));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(bundle_info::kAppIdentifier));

    QPointer<host::MainWindow> window;
    // A signal or the session's end runs App's own quit, as the tray's
    // "Выход" does; the window's destruction then ends the loop with 0.
    const host::SessionEnd sessionEnd([&window] {
        auto* engine = window ? window->findChild<engine::Engine*>() : nullptr;
        if (engine) {
            host::askAppToQuit(engine->hostMessenger());
        } else {
            QCoreApplication::exit(0);
        }
    });
    window = host::loadMainInterface();
    const int status = app.exec();
    // When App ended the loop itself, the window is still there: App's widgets
    // go now, while the loop's objects still exist.
    delete window.data();
    // Network managers left for deletion stop their threads as they go, before
    // the application is torn down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return status;
}
