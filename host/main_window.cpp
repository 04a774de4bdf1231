#include "main_window.h"

#include "app_delegate.h"
#include "register_components.h"
#include "ui_main_window.h"

#include "engine/host/engine.h"

namespace host {

void MainWindow::awakeFromNib()
{
    attachEngine(engine::EngineViewController());
}

void MainWindow::attachEngine(engine::EngineViewController controller)
{
    const QRect frame = geometry();
    setCentralWidget(controller.view());
    // Attaching the content must not move or resize the window.
    setGeometry(frame);
    update();
    registerComponents(controller.engine());
}

MainWindow* loadMainWindow()
{
    auto* window = new MainWindow;
    Ui::MainWindow interface;
    interface.setupUi(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

MainWindow* loadMainInterface()
{
    new AppDelegate; // owned by the application object
    MainWindow* window = loadMainWindow();
    window->awakeFromNib();
    return window;
}

} // namespace host
