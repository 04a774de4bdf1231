#pragma once

// The settings section of the workspace: interface language and theme,
// minimize to tray and launch at login.

#include "app_state/settings_view.h"
#include "ui/state/ui_context.h"
#include "ui/state/ui_providers.h"

#include <QStringList>
#include <QWidget>

#include <functional>

namespace stelmar::ui {

/// Shows the current settings and hands every change to the settings
/// commands; follows `providers.settingsChanged` in place, so focus and
/// scroll position survive.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    SettingsScreen(UiContext& context, UiProviders& providers, QWidget* parent = nullptr);
    /// `preferredLocales` answers the operating system's preferred locales,
    /// most preferred first (injected by tests).
    SettingsScreen(UiContext& context, UiProviders& providers, std::function<QStringList()> preferredLocales,
                   QWidget* parent = nullptr);
    ~SettingsScreen() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class Body;

    void refresh();

    UiContext& context_;
    UiProviders& providers_;
    std::function<QStringList()> preferredLocales_;
    Body* body_ = nullptr;
    QWidget* scroll_ = nullptr;
};

} // namespace stelmar::ui
