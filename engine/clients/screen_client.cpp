/*
 * Queries the stelmar/screen channel for displays and the cursor position and converts the
 * answered CBOR maps into Qt geometry. Each public method starts a channel call and hands the
 * pending task to a coroutine that awaits it and parses the result with the shared helpers
 * displayOf, sizeOf and pointOf.
 */
#include "engine/clients/screen_client.h"

#include <QCborArray>
#include <QCborMap>

namespace engine {

namespace {

int field(const QCborMap& map, const char* key)
{
    // Missing or non-integer entries give 0; the 64-bit value is narrowed to int.
    return static_cast<int>(map.value(QLatin1String(key)).toInteger());
}

QSize sizeOf(const QCborValue& value)
{
    const QCborMap map = value.toMap();
    return QSize(field(map, "width"), field(map, "height"));
}

QPoint pointOf(const QCborValue& value)
{
    const QCborMap map = value.toMap();
    return QPoint(field(map, "x"), field(map, "y"));
}

ScreenClient::Display displayOf(const QCborValue& value)
{
    const QCborMap map = value.toMap();
    // The visible frame joins the visiblePosition point with the visibleSize size, so position
    // (0,25) and size 1440x875 give QRect(0,25,1440,875); scaleFactor falls back to 1.0 when the
    // entry is absent.
    return ScreenClient::Display{
        .id = map.value(QStringLiteral("id")).toInteger(),
        .name = map.value(QStringLiteral("name")).toString(),
        .size = sizeOf(map.value(QStringLiteral("size"))),
        .visibleFrame = QRect(pointOf(map.value(QStringLiteral("visiblePosition"))),
                              sizeOf(map.value(QStringLiteral("visibleSize")))),
        .scaleFactor = map.value(QStringLiteral("scaleFactor")).toDouble(1.0),
    };
}

QCoro::Task<ScreenClient::Display> primary(QCoro::Task<QCborValue> call)
{
    co_return displayOf(co_await std::move(call));
}

QCoro::Task<std::vector<ScreenClient::Display>> all(QCoro::Task<QCborValue> call)
{
    std::vector<ScreenClient::Display> displays;
    // A non-array answer yields an empty list.
    for (const QCborValue& value : (co_await std::move(call)).toArray()) {
        displays.push_back(displayOf(value));
    }
    co_return displays;
}

QCoro::Task<QPoint> cursor(QCoro::Task<QCborValue> call)
{
    co_return pointOf(co_await std::move(call));
}

} // namespace

ScreenClient::ScreenClient(Messenger& messenger) : channel_(messenger, QStringLiteral("stelmar/screen")) {}

QCoro::Task<ScreenClient::Display> ScreenClient::getPrimaryDisplay() const
{
    return primary(channel_.invoke(QStringLiteral("getPrimaryDisplay")));
}

QCoro::Task<std::vector<ScreenClient::Display>> ScreenClient::getAllDisplays() const
{
    return all(channel_.invoke(QStringLiteral("getAllDisplays")));
}

QCoro::Task<QPoint> ScreenClient::getCursorScreenPoint() const
{
    return cursor(channel_.invoke(QStringLiteral("getCursorScreenPoint")));
}

} // namespace engine
