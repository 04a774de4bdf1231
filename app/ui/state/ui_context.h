#pragma once

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"

#include <QObject>

#include <memory>

namespace stelmar::ui {

/// What every widget of the interface paints and writes with: the current
/// theme and the catalog of the interface language. Owned by the root
/// widget; every widget below it holds a reference and follows its signals.
class UiContext : public QObject {
    Q_OBJECT
public:
    explicit UiContext(Theme theme, std::unique_ptr<L> catalog, QObject* parent = nullptr);
    ~UiContext() override;

    const Theme& theme() const { return theme_; }
    AppSemantics semantics() const { return AppSemantics::of(theme_); }
    const ColorScheme& scheme() const { return theme_.scheme; }
    const L& l10n() const { return *catalog_; }

    void setTheme(Theme theme);
    void setCatalog(std::unique_ptr<L> catalog);

Q_SIGNALS:
    void themeChanged();
    void languageChanged();

private:
    Theme theme_;
    std::unique_ptr<L> catalog_;
};

/// Calls `refresh` now and after every change of theme or language, for
/// as long as `widget` lives.
void followContext(QObject* widget, UiContext& context, std::function<void()> refresh);

/// Runs a callback handed to a widget from a slot: an error it throws is
/// logged with `what` and goes no further, since nothing may reach the
/// event loop.
void runGuarded(const char* what, const std::function<void()>& callback);

} // namespace stelmar::ui
