#pragma once

#include "engine/clients/channel_events.h"
#include "engine/core/channel.h"

#include <QCoroTask>
#include <QString>

#include <optional>
#include <vector>

namespace engine {

/// App's client of the tray channel; its events are `mouseDown {button}`
/// and `menuItemClick {key}`.
class TrayClient {
public:
    struct MenuItem {
        enum class Kind { normal, separator };
        std::optional<QString> key;
        Kind kind = Kind::normal;
        std::optional<QString> label;
        bool enabled = true;
    };

    explicit TrayClient(Messenger& messenger);

    // `asset` is the key of one of App's own asset files.
    QCoro::Task<void> setIcon(QString asset, bool isTemplate, int iconSize, QString iconPosition) const;
    QCoro::Task<void> setToolTip(QString toolTip) const;
    QCoro::Task<void> setContextMenu(std::vector<MenuItem> items) const;
    QCoro::Task<void> popUpContextMenu() const;
    QCoro::Task<void> destroy() const;

    int addListener(ChannelEvents::Listener listener) { return events_.add(std::move(listener)); }
    void removeListener(int id) { events_.remove(id); }

private:
    Channel channel_;
    ChannelEvents events_{channel_};
};

} // namespace engine
