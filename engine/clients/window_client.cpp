/*
 * Drives a window over the "stelmar/window" channel. Most methods go through call, which sends a
 * named method with optional CBOR arguments and awaits only completion. isMinimized and getBounds
 * decode their replies through small coroutine helpers instead, and the bounds arrive as a map of
 * numbers that are rounded to integers.
 */
#include "engine/clients/window_client.h"

#include <QCborMap>

#include <cmath>

namespace engine {

namespace {

QCoro::Task<bool> boolOf(QCoro::Task<QCborValue> call)
{
    const QCborValue value = co_await std::move(call);
    // A reply that is not a boolean counts as false.
    co_return value.toBool(false);
}

int field(const QCborMap& map, const char* key)
{
    const double value = map.value(QLatin1String(key)).toDouble();
    if (!std::isfinite(value)) {
        throw ChannelError(QString::fromLatin1("malformed"), QString::fromLatin1("bounds are not numbers"));
    }
    return static_cast<int>(std::lround(value));
}

QCoro::Task<QRect> rectOf(QCoro::Task<QCborValue> call)
{
    const QCborValue value = co_await std::move(call);
    // A reply that is not a map becomes an empty map, so every field reads 0 and the result is an
    // empty rectangle rather than an error.
    const QCborMap map = value.toMap();
    co_return QRect(field(map, "x"), field(map, "y"), field(map, "width"), field(map, "height"));
}

QCborMap sizeArguments(QSize size)
{
    return QCborMap{{QString::fromLatin1("width"), size.width()}, {QString::fromLatin1("height"), size.height()}};
}

} // namespace

WindowClient::WindowClient(Messenger& messenger) : channel_(messenger, QString::fromLatin1("stelmar/window")) {}

// Methods called without arguments pass the default, an undefined CBOR value.
QCoro::Task<void> WindowClient::call(const char* method, QCborValue arguments) const
{
    return awaitDone(channel_.invoke(QString::fromLatin1(method), std::move(arguments)));
}

QCoro::Task<void> WindowClient::ensureInitialized() const { return call("ensureInitialized"); }

QCoro::Task<void> WindowClient::waitUntilReadyToShow(ShowOptions options) const
{
    // titleBarStyle is always sent as "normal", because ShowOptions has no field for it.
    return call("waitUntilReadyToShow",
                QCborMap{{QString::fromLatin1("width"), options.size.width()},
                         {QString::fromLatin1("height"), options.size.height()},
                         {QString::fromLatin1("center"), options.center},
                         {QString::fromLatin1("minWidth"), options.minimumSize.width()},
                         {QString::fromLatin1("minHeight"), options.minimumSize.height()},
                         {QString::fromLatin1("title"), options.title},
                         {QString::fromLatin1("titleBarStyle"), QString::fromLatin1("normal")}});
}

QCoro::Task<void> WindowClient::setMinimumSize(QSize size) const { return call("setMinimumSize", sizeArguments(size)); }

QCoro::Task<void> WindowClient::setPosition(QPoint position) const
{
    return call("setPosition", QCborMap{{QString::fromLatin1("x"), position.x()}, {QString::fromLatin1("y"), position.y()}});
}

QCoro::Task<void> WindowClient::setPreventClose(bool value) const
{
    return call("setPreventClose", QCborMap{{QString::fromLatin1("value"), value}});
}

QCoro::Task<void> WindowClient::show() const { return call("show"); }
QCoro::Task<void> WindowClient::focus() const { return call("focus"); }
QCoro::Task<void> WindowClient::hide() const { return call("hide"); }

QCoro::Task<bool> WindowClient::isMinimized() const
{
    return boolOf(channel_.invoke(QString::fromLatin1("isMinimized")));
}

QCoro::Task<void> WindowClient::restore() const { return call("restore"); }

QCoro::Task<QRect> WindowClient::getBounds() const
{
    return rectOf(channel_.invoke(QString::fromLatin1("getBounds")));
}

QCoro::Task<void> WindowClient::destroy() const { return call("destroy"); }

} // namespace engine
