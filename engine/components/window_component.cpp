#include "engine/components/window_component.h"

#include "engine/components/screen_component.h"

#include <QCborMap>
#include <QCloseEvent>
#include <QScreen>

namespace engine {

namespace {

QCborValue null() { return QCborValue(nullptr); }

int intField(const QCborMap& arguments, const char* name)
{
    const QCborValue value = arguments.value(QLatin1String(name));
    if (!value.isInteger() && !value.isDouble()) {
        throw ChannelError(QString::fromLatin1("BAD_ARGUMENTS"),
                           QString::fromLatin1("\"%1\" must be a number").arg(QLatin1String(name)));
    }
    const double number = value.toDouble();
    if (!(number >= -1e6 && number <= 1e6)) {
        throw ChannelError(QString::fromLatin1("BAD_ARGUMENTS"),
                           QString::fromLatin1("\"%1\" is out of range").arg(QLatin1String(name)));
    }
    return static_cast<int>(number);
}

} // namespace

WindowComponent::WindowComponent(Registrar& registrar)
    : channel_(registrar.messenger(), QString::fromLatin1(kChannel)), window_(registrar.window())
{
    // The component lives as long as the engine, and the engine's channel
    // handlers are removed with it, so `this` is valid for every call.
    channel_.setHandler([this](Call call) { return serve(std::move(call)); });
}

WindowComponent::~WindowComponent()
{
    if (window_ && filtering_) {
        window_->removeEventFilter(this);
    }
}

QWidget& WindowComponent::window() const
{
    if (!window_) {
        throw ChannelError(QString::fromLatin1("NO_WINDOW"), QString::fromLatin1("the main window is gone"));
    }
    return *window_;
}

QCoro::Task<QCborValue> WindowComponent::serve(Call call)
{
    const QCborMap arguments = call.arguments.toMap();
    const QString& method = call.method;
    QWidget& w = window();
    if (method == QLatin1String("ensureInitialized")) {
        if (!filtering_) {
            w.installEventFilter(this);
            filtering_ = true;
        }
    } else if (method == QLatin1String("waitUntilReadyToShow")) {
        const QSize size(intField(arguments, "width"), intField(arguments, "height"));
        w.setMinimumSize(intField(arguments, "minWidth"), intField(arguments, "minHeight"));
        w.setWindowTitle(arguments.value(QLatin1String("title")).toString());
        w.resize(size);
        if (arguments.value(QLatin1String("center")).toBool(false)) {
            if (const QScreen* screen = screenForCentring()) {
                QRect centred(QPoint(0, 0), w.size());
                centred.moveCenter(screen->availableGeometry().center());
                w.setGeometry(centred);
            }
        }
        // Nothing to wait for: the window is hidden and laid out at once.
    } else if (method == QLatin1String("setMinimumSize")) {
        w.setMinimumSize(intField(arguments, "width"), intField(arguments, "height"));
    } else if (method == QLatin1String("setPosition")) {
        w.setGeometry(QRect(QPoint(intField(arguments, "x"), intField(arguments, "y")), w.size()));
    } else if (method == QLatin1String("setPreventClose")) {
        preventClose_ = arguments.value(QLatin1String("value")).toBool(false);
    } else if (method == QLatin1String("show")) {
        w.show();
    } else if (method == QLatin1String("focus")) {
        w.raise();
        w.activateWindow();
    } else if (method == QLatin1String("hide")) {
        w.hide();
    } else if (method == QLatin1String("isMinimized")) {
        co_return QCborValue(w.isMinimized());
    } else if (method == QLatin1String("restore")) {
        w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
        w.show();
    } else if (method == QLatin1String("getBounds")) {
        const QRect bounds = w.geometry();
        co_return QCborValue(QCborMap{{QString::fromLatin1("x"), bounds.x()},
                                      {QString::fromLatin1("y"), bounds.y()},
                                      {QString::fromLatin1("width"), bounds.width()},
                                      {QString::fromLatin1("height"), bounds.height()}});
    } else if (method == QLatin1String("destroy")) {
        // Answered first: the reply is posted before the close, which runs
        // two loop turns later, so the caller hears back before the window
        // (and possibly the application) goes.
        QPointer<QWidget> target = window_;
        QPointer<WindowComponent> self = this;
        QMetaObject::invokeMethod(
            this,
            [target, self] {
                QMetaObject::invokeMethod(
                    self.data(),
                    [target, self] {
                        if (self) {
                            self->preventClose_ = false;
                        }
                        if (target) {
                            target->close();
                        }
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    } else {
        throw MethodUnknown{};
    }
    co_return null();
}

bool WindowComponent::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_.data()) {
        return false;
    }
    switch (event->type()) {
    case QEvent::Close:
        if (!preventClose_) {
            return false;
        }
        event->ignore();
        channel_.notify(QString::fromLatin1("close"));
        return true;
    case QEvent::Move:
        channel_.notify(QString::fromLatin1("moved"));
        return false;
    case QEvent::Resize:
        channel_.notify(QString::fromLatin1("resized"));
        return false;
    default:
        return false;
    }
}

} // namespace engine
