/*
 * Declares the app-side proxy for screen queries: each query returns an awaitable task that goes
 * through the one Channel member, and Display is the decoded form of one display with its size,
 * usable area and scale.
 */
#pragma once

#include "engine/core/channel.h"

#include <QCoroTask>
#include <QPoint>
#include <QRect>
#include <QString>

#include <vector>

namespace engine {

/// App's client of the screen information channel.
class ScreenClient {
public:
    struct Display {
        qint64 id = 0;
        QString name;
        QSize size;
        QRect visibleFrame;
        double scaleFactor = 1.0;
    };

    explicit ScreenClient(Messenger& messenger);

    QCoro::Task<Display> getPrimaryDisplay() const;
    QCoro::Task<std::vector<Display>> getAllDisplays() const;
    QCoro::Task<QPoint> getCursorScreenPoint() const;

private:
    Channel channel_;
};

} // namespace engine
