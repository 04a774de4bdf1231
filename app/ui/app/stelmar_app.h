#pragma once

#include "ui/state/ui_context.h"
#include "ui/state/ui_providers.h"

#include <QPointer>
#include <QTranslator>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace stelmar::ui {

/// What the shell asks of the platform; injected so tests can set it.
struct ShellPlatform {
    /// The operating system's preferred locales, most preferred first.
    std::function<QStringList()> preferredLocales;
    /// Whether the operating system's appearance is dark.
    std::function<bool()> systemIsDark;

    /// The running system's answers.
    static ShellPlatform system();
};

/// The page that hosts the workspace: the surface colour behind one slot.
class AppShell : public QWidget {
    Q_OBJECT
public:
    AppShell(UiContext& context, QWidget* parent = nullptr);

    /// Puts `workspace` into the slot, replacing (and deleting) the one
    /// before.
    void setWorkspace(QWidget* workspace);
    QWidget* workspace() const { return workspace_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiContext& context_;
    QPointer<QWidget> workspace_;
};

/// The root of the interface: follows the settings' theme mode (animating
/// a change over 200 ms) and language, owns the UiContext every widget
/// below reads, and hosts the AppShell.
class StelmarApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeAnimationMs = 200;

    StelmarApp(UiProviders& providers, ShellPlatform platform = ShellPlatform::system(),
               QWidget* parent = nullptr);
    ~StelmarApp() override;

    UiContext& context() { return *context_; }
    AppShell* shell() const { return shell_; }
    UiProviders& providers() const { return providers_; }
    /// The language the interface shows now.
    QString language() const { return context_->l10n().localeName(); }
    /// The theme the interface is moving to (or shows, when not animating).
    const Theme& targetTheme() const { return target_; }
    bool isAnimatingTheme() const { return animation_.state() == QAbstractAnimation::Running; }

    /// Re-reads the operating system's appearance and locales.
    void systemAppearanceChanged();

protected:
    bool event(QEvent* event) override;

private:
    void applySettings();
    void applyPalette();
    void setLanguage(const QString& language);
    Theme themeFor(AppThemeMode mode) const;
    QString languageFor(const SettingsView& settings) const;
    void moveToTheme(Theme theme);

    UiProviders& providers_;
    ShellPlatform platform_;
    std::unique_ptr<UiContext> context_;
    AppShell* shell_;
    Theme from_;
    Theme target_;
    QVariantAnimation animation_;
    // Qt's own texts (context menus of text fields) in the interface language.
    std::unique_ptr<QTranslator> qtTexts_;
};

/// The name of Qt's own translation file (without "qtbase_") for an
/// interface language: Qt ships Portuguese and Chinese under their
/// regional names.
QString qtTranslationName(const QString& language);

/// Builds the root widget of the interface over the UI providers, and
/// gives the application the interface's style.
StelmarApp* createStelmarApp(UiProviders& providers, QWidget* parent = nullptr);

} // namespace stelmar::ui
