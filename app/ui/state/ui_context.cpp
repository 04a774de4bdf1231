/*
 * Holds the theme and the text catalog, and signals when either one changes. followContext ties a
 * widget's refresh to both signals. runGuarded runs a callback and logs its exception instead of
 * letting it escape.
 */
#include "ui/state/ui_context.h"

#include <QDebug>

#include <exception>

namespace stelmar::ui {

UiContext::UiContext(Theme theme, std::unique_ptr<L> catalog, QObject* parent)
    : QObject(parent), theme_(std::move(theme)), catalog_(std::move(catalog))
{
}

UiContext::~UiContext() = default;

void UiContext::setTheme(Theme theme)
{
    // An equal theme emits nothing, so the widgets are not refreshed for nothing.
    if (theme == theme_) {
        return;
    }
    theme_ = std::move(theme);
    Q_EMIT themeChanged();
}

void UiContext::setCatalog(std::unique_ptr<L> catalog)
{
    // A null catalog is ignored and the current one stays.
    if (!catalog) {
        return;
    }
    // The old catalog stays alive until every widget has re-read its texts.
    std::unique_ptr<L> old = std::exchange(catalog_, std::move(catalog));
    Q_EMIT languageChanged();
}

void followContext(QObject* widget, UiContext& context, std::function<void()> refresh)
{
    // Runs once at once, so callers need no separate first refresh; the connections end with
    // `widget`.
    refresh();
    QObject::connect(&context, &UiContext::themeChanged, widget, refresh);
    QObject::connect(&context, &UiContext::languageChanged, widget, refresh);
}

void runGuarded(const char* what, const std::function<void()>& callback)
{
    // An empty callback is a no-op.
    if (!callback) {
        return;
    }
    try {
        callback();
    } catch (const std::exception& error) {
        qWarning("UI: %s failed: %s", what, error.what());
    } catch (...) {
        qWarning("UI: %s failed", what);
    }
}

} // namespace stelmar::ui
