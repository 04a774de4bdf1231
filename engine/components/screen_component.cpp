/*
 * Serves the "stelmar/screen" channel from QGuiApplication's screens. displayOf turns a QScreen
 * into the map the channel reports, and the handler answers the primary display, all displays or
 * the cursor position; screenForCentring picks a screen by cursor, with the primary screen as
 * fallback.
 */
#include "engine/components/screen_component.h"

#include <QCborArray>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace engine {

namespace {

QCborMap sizeOf(const QSize& size)
{
    return QCborMap{{QStringLiteral("width"), size.width()}, {QStringLiteral("height"), size.height()}};
}

QCborMap pointOf(const QPoint& point)
{
    return QCborMap{{QStringLiteral("x"), point.x()}, {QStringLiteral("y"), point.y()}};
}

} // namespace

QCborMap displayOf(const QScreen& screen)
{
    // The id is the screen's index in the current screen list, so it can change when screens are
    // added or removed, and it is -1 for a screen that is not in the list.
    return QCborMap{
        {QStringLiteral("id"), QGuiApplication::screens().indexOf(const_cast<QScreen*>(&screen))},
        {QStringLiteral("name"), screen.name()},
        {QStringLiteral("size"), sizeOf(screen.geometry().size())},
        {QStringLiteral("visiblePosition"), pointOf(screen.availableGeometry().topLeft())},
        {QStringLiteral("visibleSize"), sizeOf(screen.availableGeometry().size())},
        {QStringLiteral("scaleFactor"), screen.devicePixelRatio()},
    };
}

QScreen* screenForCentring()
{
    // screenAt gives null when the cursor is outside every screen, so the primary screen is the
    // fallback.
    if (QScreen* underCursor = QGuiApplication::screenAt(QCursor::pos())) {
        return underCursor;
    }
    return QGuiApplication::primaryScreen();
}

ScreenComponent::ScreenComponent(Registrar& registrar)
    : channel_(registrar.messenger(), QString::fromLatin1(kChannel))
{
    channel_.setHandler([](Call call) -> QCoro::Task<QCborValue> {
        if (call.method == QLatin1String("getPrimaryDisplay")) {
            const QScreen* primary = QGuiApplication::primaryScreen();
            if (!primary) {
                throw ChannelError(QStringLiteral("NO_DISPLAY"), QStringLiteral("no display"));
            }
            co_return displayOf(*primary);
        }
        if (call.method == QLatin1String("getAllDisplays")) {
            QCborArray displays;
            // With no screens the reply is an empty array, unlike getPrimaryDisplay, which fails
            // with NO_DISPLAY.
            for (const QScreen* screen : QGuiApplication::screens()) {
                displays.append(displayOf(*screen));
            }
            co_return displays;
        }
        if (call.method == QLatin1String("getCursorScreenPoint")) {
            co_return pointOf(QCursor::pos());
        }
        throw MethodUnknown{};
    });
}

} // namespace engine
