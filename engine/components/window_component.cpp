#include "engine/components/window_component.h"

#include "engine/components/screen_component.h"

#include <QCborMap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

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

// The screen a window at `rect` opens on: the one under its centre, else the
// one under its top-left corner, else the one the window would be centred on
// (a saved position on a screen no longer attached).
QScreen* screenOf(const QRect& rect)
{
    if (QScreen* screen = QGuiApplication::screenAt(rect.center())) {
        return screen;
    }
    if (QScreen* screen = QGuiApplication::screenAt(rect.topLeft())) {
        return screen;
    }
    return screenForCentring();
}

// The area the client rectangle may take on `screen`: its available area,
// less the frame once the window has one, so the title bar stays in reach.
QRect clientAreaOf(const QWidget& w, const QScreen* screen)
{
    const QRect frame = w.frameGeometry();
    const QRect client = w.geometry();
    const QMargins margins(std::max(0, client.left() - frame.left()), std::max(0, client.top() - frame.top()),
                           std::max(0, frame.right() - client.right()),
                           std::max(0, frame.bottom() - client.bottom()));
    return screen->availableGeometry().marginsRemoved(margins);
}

// A minimum size the screen can hold.
void setFittingMinimum(QWidget& w, QSize minimum)
{
    if (const QScreen* screen = screenOf(w.geometry())) {
        minimum = minimum.boundedTo(clientAreaOf(w, screen).size());
    }
    w.setMinimumSize(minimum.expandedTo(QSize(0, 0)));
}

void placeFitted(QWidget& w, QRect rect);

// A minimum size the screen can hold; a window it grew is kept on the screen.
void applyMinimum(QWidget& w, QSize minimum)
{
    setFittingMinimum(w, minimum);
    placeFitted(w, w.geometry());
}

// Moves and, when it must, shrinks `rect` into the available area of the
// screen it opens on.
void placeFitted(QWidget& w, QRect rect)
{
    const QScreen* screen = screenOf(rect);
    if (!screen) {
        w.setGeometry(rect);
        return;
    }
    const QRect area = clientAreaOf(w, screen);
    if (area.width() <= 0 || area.height() <= 0) {
        w.setGeometry(rect);
        return;
    }
    rect.setSize(rect.size().boundedTo(area.size()));
    if (w.minimumWidth() > rect.width() || w.minimumHeight() > rect.height()) {
        w.setMinimumSize(w.minimumSize().boundedTo(rect.size()));
    }
    rect.moveLeft(std::clamp(rect.left(), area.left(), area.right() - rect.width() + 1));
    rect.moveTop(std::clamp(rect.top(), area.top(), area.bottom() - rect.height() + 1));
    w.setGeometry(rect);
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
        const QSize minimum(intField(arguments, "minWidth"), intField(arguments, "minHeight"));
        w.setWindowTitle(arguments.value(QLatin1String("title")).toString());
        QRect rect(w.pos(), size);
        if (arguments.value(QLatin1String("center")).toBool(false)) {
            if (const QScreen* screen = screenForCentring()) {
                rect.moveCenter(screen->availableGeometry().center());
            }
        }
        // A screen smaller than the saved or minimum size gets a window it
        // can hold, with its title bar and edges in reach.
        w.setMinimumSize(minimum.boundedTo(rect.size()).expandedTo(QSize(0, 0)));
        placeFitted(w, rect);
        applyMinimum(w, minimum);
        // Nothing to wait for: the window is hidden and laid out at once.
    } else if (method == QLatin1String("setMinimumSize")) {
        applyMinimum(w, QSize(intField(arguments, "width"), intField(arguments, "height")));
    } else if (method == QLatin1String("setPosition")) {
        placeFitted(w, QRect(QPoint(intField(arguments, "x"), intField(arguments, "y")), w.size()));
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
