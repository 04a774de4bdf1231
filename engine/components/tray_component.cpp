/*
 * Owns the desktop tray icon and its menu and serves the "stelmar/tray" channel. serve dispatches
 * each method without suspending, setIcon creates the icon on first use, and setContextMenu
 * rebuilds the whole menu. Activations and menu clicks go back out as mouseDown and menuItemClick
 * notifications. The icon must exist before the tool tip, menu or pop-up can be set, and destroy
 * drops both so that a later setIcon starts afresh.
 */
#include "engine/components/tray_component.h"

#include <QCborArray>
#include <QCborMap>
#include <QCursor>
#include <QFile>
#include <QIcon>

namespace engine {

namespace {

QString keyOf(const QAction& action)
{
    // Items sent without a text key carry no data, so this returns empty text and their clicks are
    // not reported.
    return action.data().toString();
}

} // namespace

TrayComponent::TrayComponent(Registrar& registrar, Availability available)
    : channel_(registrar.messenger(), QString::fromLatin1(kChannel)), available_(std::move(available))
{
    if (!available_) {
        // Calling an empty std::function throws, so the real tray check is installed when none is
        // given.
        available_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    }
    // The component lives as long as the engine; no call suspends.
    channel_.setHandler([this](Call call) { return serve(std::move(call)); });
}

TrayComponent::~TrayComponent()
{
    // Hiding before the unique_ptr deletes the icon takes it out of the tray when the component
    // goes away.
    if (icon_) {
        icon_->hide();
    }
}

QSystemTrayIcon& TrayComponent::requireIcon() const
{
    if (!icon_) {
        throw ChannelError(QString::fromLatin1("NO_ICON"), QString::fromLatin1("the tray icon is not set"));
    }
    return *icon_;
}

QCoro::Task<QCborValue> TrayComponent::serve(Call call)
{
    const QCborMap arguments = call.arguments.toMap();
    const QString& method = call.method;
    if (method == QLatin1String("setIcon")) {
        setIcon(arguments);
    } else if (method == QLatin1String("setToolTip")) {
        requireIcon().setToolTip(arguments.value(QLatin1String("toolTip")).toString());
    } else if (method == QLatin1String("setContextMenu")) {
        setContextMenu(arguments);
    } else if (method == QLatin1String("popUpContextMenu")) {
        const QSystemTrayIcon& icon = requireIcon();
        // With no menu set, the pop-up does nothing, but it still fails with NO_ICON before the
        // icon exists.
        if (menu_) {
            const QRect area = icon.geometry();
            // When the icon reports no valid geometry, the menu opens at the cursor instead of
            // under the icon.
            menu_->popup(area.isValid() ? area.bottomLeft() : QCursor::pos());
        }
    } else if (method == QLatin1String("destroy")) {
        if (icon_) {
            icon_->hide();
        }
        // The icon is released before the menu, so it never points at a deleted menu.
        icon_.reset();
        menu_.reset();
    } else {
        throw MethodUnknown{};
    }
    co_return QCborValue(nullptr);
}

void TrayComponent::setIcon(const QCborMap& arguments)
{
    if (!available_()) {
        throw ChannelError(QString::fromLatin1("UNAVAILABLE"), QString::fromLatin1("system tray is not available"));
    }
    const QString asset = arguments.value(QLatin1String("asset")).toString();
    const QString path = Registrar::assetPath(asset);
    // An empty asset name and a path that does not exist both answer ICON_NOT_FOUND.
    if (asset.isEmpty() || !QFile::exists(path)) {
        throw ChannelError(QString::fromLatin1("ICON_NOT_FOUND"), QString::fromLatin1("no asset \"%1\"").arg(asset));
    }
    QIcon image(path);
    // Only the macOS tray turns a mask into a template image; size and
    // position are chosen by the platform.
    image.setIsMask(arguments.value(QLatin1String("isTemplate")).toBool(false));
    // A repeated setIcon reuses the existing icon, so the activation signal is connected only
    // once.
    if (!icon_) {
        icon_ = std::make_unique<QSystemTrayIcon>();
        connect(icon_.get(), &QSystemTrayIcon::activated, this, &TrayComponent::onActivated);
        if (menu_) {
            icon_->setContextMenu(menu_.get());
        }
    }
    icon_->setIcon(image);
    icon_->show();
}

void TrayComponent::setContextMenu(const QCborMap& arguments)
{
    QSystemTrayIcon& icon = requireIcon();
    // The menu is built fresh each time; moving it into menu_ at the end deletes the previous menu
    // only after the icon points at the new one.
    auto menu = std::make_unique<QMenu>();
    const QCborArray items = arguments.value(QLatin1String("items")).toArray();
    for (const QCborValue& value : items) {
        const QCborMap item = value.toMap();
        if (item.value(QLatin1String("kind")).toString() == QLatin1String("separator")) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.value(QLatin1String("label")).toString());
        const QCborValue key = item.value(QLatin1String("key"));
        if (key.isString()) {
            action->setData(key.toString());
        }
        // A missing enabled flag disables the item, because toBool defaults to false here.
        action->setEnabled(item.value(QLatin1String("enabled")).toBool(false));
    }
    // Only actions with a non-empty key are reported, so keyless items are never sent; separators
    // add no action at all.
    connect(menu.get(), &QMenu::triggered, this, [this](QAction* action) {
        if (action && !keyOf(*action).isEmpty()) {
            channel_.notify(QString::fromLatin1("menuItemClick"),
                            QCborMap{{QString::fromLatin1("key"), keyOf(*action)}});
        }
    });
    // Platform right-click menus show the same menu.
    icon.setContextMenu(menu.get());
    menu_ = std::move(menu);
}

void TrayComponent::onActivated(QSystemTrayIcon::ActivationReason reason)
{
    // Trigger is a primary click and Context is a context-menu request; any other reason, such as
    // a double or middle click, sends nothing.
    const char* button = reason == QSystemTrayIcon::Trigger   ? "left"
                         : reason == QSystemTrayIcon::Context ? "right"
                                                              : nullptr;
    if (button) {
        channel_.notify(QString::fromLatin1("mouseDown"),
                        QCborMap{{QString::fromLatin1("button"), QString::fromLatin1(button)}});
    }
}

} // namespace engine
