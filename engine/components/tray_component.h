#pragma once

#include "engine/core/channel.h"
#include "engine/host/registrar.h"

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

namespace engine {

/// Answers "stelmar/tray": `setIcon`, `setToolTip`, `setContextMenu`,
/// `popUpContextMenu` and `destroy`, and reports `mouseDown {button}` and
/// `menuItemClick {key}` on the same channel.
///
/// `setIcon` fails with "UNAVAILABLE" when the desktop has no system tray
/// and with "ICON_NOT_FOUND" for an asset App does not carry; the other
/// methods need the icon and fail with "NO_ICON" before it.
class TrayComponent final : public QObject, public Component {
    Q_OBJECT
public:
    static constexpr char kChannel[] = "stelmar/tray";
    using Availability = std::function<bool()>;

    // `available` is QSystemTrayIcon::isSystemTrayAvailable unless a test
    // gives another.
    explicit TrayComponent(Registrar& registrar, Availability available = {});
    ~TrayComponent() override;

    // For tests: the icon and its menu while they exist.
    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

private:
    QCoro::Task<QCborValue> serve(Call call);
    QSystemTrayIcon& requireIcon() const;
    void setIcon(const QCborMap& arguments);
    void setContextMenu(const QCborMap& arguments);
    void onActivated(QSystemTrayIcon::ActivationReason reason);

    Channel channel_;
    Availability available_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace engine
