/*
 * Encodes tray requests as CBOR maps and sends them over the "stelmar/tray" channel; each method
 * invokes one named method and hands the pending reply to awaitDone, whose void task the caller
 * awaits.
 */
#include "engine/clients/tray_client.h"

#include <QCborArray>
#include <QCborMap>

namespace engine {

namespace {

// Absent optionals become CBOR null rather than a missing entry, so every encoded menu item
// carries all four keys; for example, a separator with no key or label sends key null and label
// null.
QCborValue textOrNull(const std::optional<QString>& text)
{
    return text ? QCborValue(*text) : QCborValue(nullptr);
}

} // namespace

TrayClient::TrayClient(Messenger& messenger) : channel_(messenger, QString::fromLatin1("stelmar/tray")) {}

QCoro::Task<void> TrayClient::setIcon(QString asset, bool isTemplate, int iconSize, QString iconPosition) const
{
    return awaitDone(channel_.invoke(QString::fromLatin1("setIcon"),
                                     QCborMap{{QString::fromLatin1("asset"), asset},
                                              {QString::fromLatin1("isTemplate"), isTemplate},
                                              {QString::fromLatin1("iconSize"), iconSize},
                                              {QString::fromLatin1("iconPosition"), iconPosition}}));
}

QCoro::Task<void> TrayClient::setToolTip(QString toolTip) const
{
    return awaitDone(channel_.invoke(QString::fromLatin1("setToolTip"),
                                     QCborMap{{QString::fromLatin1("toolTip"), toolTip}}));
}

QCoro::Task<void> TrayClient::setContextMenu(std::vector<MenuItem> items) const
{
    // Items keep their order in the array, which is the order in which the tray component adds
    // them to its menu.
    QCborArray encoded;
    for (const MenuItem& item : items) {
        // Kind has only two values, so anything that is not a separator is sent as "normal".
        encoded.append(QCborMap{
            {QString::fromLatin1("key"), textOrNull(item.key)},
            {QString::fromLatin1("kind"),
             QString::fromLatin1(item.kind == MenuItem::Kind::separator ? "separator" : "normal")},
            {QString::fromLatin1("label"), textOrNull(item.label)},
            {QString::fromLatin1("enabled"), item.enabled}});
    }
    return awaitDone(channel_.invoke(QString::fromLatin1("setContextMenu"),
                                     QCborMap{{QString::fromLatin1("items"), encoded}}));
}

QCoro::Task<void> TrayClient::popUpContextMenu() const
{
    // Methods without parameters still send an empty map rather than no arguments.
    return awaitDone(channel_.invoke(QString::fromLatin1("popUpContextMenu"), QCborMap{}));
}

QCoro::Task<void> TrayClient::destroy() const
{
    return awaitDone(channel_.invoke(QString::fromLatin1("destroy"), QCborMap{}));
}

} // namespace engine
