#pragma once

#include <QMainWindow>

namespace engine {
class EngineViewController;
}

namespace host {

/// The application's single main window; it hosts the UI engine's view.
/// Its size, position, title and close handling are App's to set, through
/// the window component.
class MainWindow final : public QMainWindow {
public:
    explicit MainWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {})
        : QMainWindow(parent, flags)
    {
    }

    // Called once the main interface description has been loaded: starts the
    // engine with App at its default place and puts its view in the window.
    void awakeFromNib();

    // The same with a given engine; `awakeFromNib` passes the default one.
    void attachEngine(engine::EngineViewController controller);
};

// Creates the main window from its interface description (not shown, no
// engine yet). The window deletes itself when closed.
MainWindow* loadMainWindow();

// Loads the main interface: the application delegate and the main window,
// with the engine attached (`awakeFromNib`).
MainWindow* loadMainInterface();

} // namespace host
