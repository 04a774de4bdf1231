#pragma once

#include "engine/clients/channel_events.h"
#include "engine/core/channel.h"

#include <QCoroTask>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

namespace engine {

/// App's client of the window management channel; its events are `close`,
/// `moved` and `resized`.
class WindowClient {
public:
    /// How the window is to appear once it is ready to be shown.
    struct ShowOptions {
        QSize size;
        bool center = true;
        QSize minimumSize;
        QString title;
    };

    explicit WindowClient(Messenger& messenger);

    QCoro::Task<void> ensureInitialized() const;
    // Lays the window out with `options`, still hidden.
    QCoro::Task<void> waitUntilReadyToShow(ShowOptions options) const;
    QCoro::Task<void> setMinimumSize(QSize size) const;
    QCoro::Task<void> setPosition(QPoint position) const;
    QCoro::Task<void> setPreventClose(bool value) const;
    QCoro::Task<void> show() const;
    QCoro::Task<void> focus() const;
    QCoro::Task<void> hide() const;
    QCoro::Task<bool> isMinimized() const;
    QCoro::Task<void> restore() const;
    // The window's rectangle: left, top, width and height.
    QCoro::Task<QRect> getBounds() const;
    // Answers before the window is closed.
    QCoro::Task<void> destroy() const;

    int addListener(ChannelEvents::Listener listener) { return events_.add(std::move(listener)); }
    void removeListener(int id) { events_.remove(id); }

private:
    QCoro::Task<void> call(const char* method, QCborValue arguments = {}) const;

    Channel channel_;
    ChannelEvents events_{channel_};
};

} // namespace engine
