#include "engine/host/engine.h"

#include "engine/host/engine_app_delegate.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>
#include <QStackedLayout>
#include <QTimer>

namespace engine {

namespace {

// The engine's view. It owns the engine (a child object) and destroys App's
// root widget first, while the engine and its messenger still exist: App's
// widgets may still send messages while they are torn down.
class EngineView final : public QWidget {
public:
    EngineView()
    {
        setObjectName(QStringLiteral("engineView"));
        layout_ = new QStackedLayout(this);
        layout_->setContentsMargins(0, 0, 0, 0);
    }

    ~EngineView() override { delete root_.data(); }

    void setRoot(QWidget* root)
    {
        delete root_.data();
        root_ = root;
        layout_->addWidget(root);
        layout_->setCurrentWidget(root);
    }

private:
    QStackedLayout* layout_;
    QPointer<QWidget> root_;
};

} // namespace

Engine::Engine(QString appPath)
    : appPath_(std::move(appPath)), view_(new EngineView), registrar_(loopback_.host(), view_)
{
    setParent(view_);
    QTimer::singleShot(0, this, &Engine::start);
}

Engine::~Engine()
{
    // Components go newest first, before the messenger they answer on.
    while (!components_.empty()) {
        components_.pop_back();
    }
}

QString Engine::defaultAppPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../lib/libApp.so"));
}

void Engine::start()
{
    loader_ = std::make_unique<QPluginLoader>(appPath_);
    QObject* instance = loader_->instance();
    auto* entry = qobject_cast<AppEntry*>(instance);
    if (!entry) {
        const QString reason = instance ? QStringLiteral("%1 has no App entry").arg(appPath_)
                                        : loader_->errorString();
        qCritical().noquote() << "Engine: cannot load App:" << reason;
        QCoreApplication::exit(1);
        return;
    }
    if (EngineAppDelegate* delegate = EngineAppDelegate::current(); delegate && view_) {
        delegate->watch(view_->window());
    }
    entry->run(*this);
}

void Engine::setRootWidget(QWidget* root)
{
    if (!root) {
        return;
    }
    if (!view_) {
        delete root;
        return;
    }
    static_cast<EngineView*>(view_.data())->setRoot(root);
    qInfo().noquote() << "Engine: App root widget attached:" << root->objectName();
    // Until App takes charge of the window's visibility through the window
    // component, its first root widget is what makes the window appear.
    QWidget* window = view_->window();
    if (!window->testAttribute(Qt::WA_WState_ExplicitShowHide)) {
        window->show();
    }
}

void Engine::exit(int code)
{
    QCoreApplication::exit(code);
}

EngineViewController::EngineViewController() : EngineViewController(Engine::defaultAppPath()) {}

EngineViewController::EngineViewController(QString appPath) : engine_(new Engine(std::move(appPath))) {}

} // namespace engine
