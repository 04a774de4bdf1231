/*
 * Builds the root widget of the interface and keeps it in step with the settings and the operating
 * system. StelmarApp reads the settings once in its constructor to pick a theme and a language,
 * creates the UiContext that every widget below reads, and hosts an AppShell that holds one
 * workspace screen. Later settings changes, and palette, theme or locale events from the platform,
 * all go through applySettings. applySettings animates towards the new theme and swaps the catalog
 * and Qt's translator when the language changes. applyPalette, registered with followContext, maps
 * the context's colours onto the window and tooltip palettes.
 */
#include "ui/app/stelmar_app.h"

#include "ui/screens/workspace.h"
#include "ui/state/interface_locale.h"
#include "ui/theme/icons.h"
#include "ui/theme/stelmar_style.h"
#include "ui/theme/text_styles.h"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <QVBoxLayout>

namespace stelmar::ui {

// Both callbacks query the running application each time they are called, so later calls see
// locale or appearance changes rather than values captured at startup.
ShellPlatform ShellPlatform::system()
{
    // Lightness runs from 0 to 255: a window colour of lightness 40 counts as dark, one of 240 as
    // light.
    return ShellPlatform{
        [] { return QLocale().uiLanguages(); },
        // Qt 6.4 reports no colour scheme of its own: the platform palette
        // (which the interface never replaces application-wide) tells.
        [] { return QApplication::palette().color(QPalette::Window).lightness() < 128; },
    };
}

// ---- AppShell --------------------------------------------------------------

AppShell::AppShell(UiContext& context, QWidget* parent) : QWidget(parent), context_(context)
{
    setObjectName(QStringLiteral("appShell"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // An empty placeholder fills the slot until the first real screen replaces and deletes it
    // through setWorkspace.
    auto* slot = new QWidget(this);
    slot->setObjectName(QStringLiteral("workspaceSlot"));
    box->addWidget(slot);
    workspace_ = slot;
    // The callback repaints the shell so the surface fill in paintEvent follows the current theme.
    followContext(this, context_, [this] { update(); });
}

void AppShell::setWorkspace(QWidget* workspace)
{
    // The cast relies on the layout being the QVBoxLayout the constructor installed.
    auto* box = static_cast<QVBoxLayout*>(layout());
    // workspace_ is a QPointer, so a screen already deleted elsewhere reads as null and is
    // skipped.
    if (workspace_) {
        // Detached at once, deleted later: the old screen may be the one
        // whose handler asked for the change.
        box->removeWidget(workspace_);
        workspace_->hide();
        workspace_->setParent(nullptr);
        workspace_->deleteLater();
    }
    // Passing null leaves the slot empty.
    workspace_ = workspace;
    if (workspace) {
        // From here the shell owns the screen and deletes it with itself or on the next
        // replacement.
        workspace->setParent(this);
        box->addWidget(workspace);
        workspace->show();
    }
}

void AppShell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), context_.scheme().surface);
}

// ---- StelmarApp ------------------------------------------------------------

namespace {

// Falls back to the English catalog when lookupL rejects the language.
std::unique_ptr<L> catalogFor(const QString& language)
{
    try {
        return lookupL(language);
    } catch (const UnsupportedLocaleError&) {
        // A language listed as supported whose catalog is not built in.
        return lookupL(QStringLiteral("en"));
    }
}

} // namespace

StelmarApp::StelmarApp(UiProviders& providers, ShellPlatform platform, QWidget* parent)
    : QWidget(parent), providers_(providers), platform_(std::move(platform))
{
    setObjectName(QStringLiteral("stelmarApp"));
    setWindowTitle(QStringLiteral("Stelmar"));
    loadIconFont();
    const SettingsView settings = providers_.settings();
    target_ = themeFor(settings.themeMode);
    // With from_ equal to target_, the first frame shows the settings' theme and no transition is
    // pending.
    from_ = target_;
    const QString language = languageFor(settings);
    context_ = std::make_unique<UiContext>(target_, catalogFor(language));
    // Loads Qt's own texts for the same language the catalog uses.
    setLanguage(language);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // The context must exist before the shell and the workspace, which both keep a reference to
    // it.
    shell_ = new AppShell(*context_, this);
    box->addWidget(shell_);
    shell_->setWorkspace(new Workspace(*context_, providers_));

    animation_.setDuration(kThemeAnimationMs);
    animation_.setEasingCurve(QEasingCurve::Linear);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    // Each step blends from_ towards target_ by the animated fraction: with the linear curve, 100
    // ms into the 200 ms run gives the theme halfway between them.
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        context_->setTheme(from_.lerp(target_, value.toDouble()));
    });
    // Ends on target_ itself rather than on the last interpolated value.
    connect(&animation_, &QVariantAnimation::finished, this, [this] { context_->setTheme(target_); });

    connect(&providers_, &UiProviders::settingsChanged, this, [this] { applySettings(); });
    followContext(this, *context_, [this] { applyPalette(); });
}

void StelmarApp::applyPalette()
{
    // The window's palette, not the application's: the application palette
    // keeps telling the operating system's appearance.
    const ColorScheme& s = context_->scheme();
    const AppSemantics sem = context_->semantics();
    // Starting from the window's current palette keeps every role not set below unchanged.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, s.surface);
    palette.setColor(QPalette::WindowText, s.onSurface);
    palette.setColor(QPalette::Base, sem.panel);
    palette.setColor(QPalette::AlternateBase, s.surfaceContainerLow);
    palette.setColor(QPalette::Text, s.onSurface);
    palette.setColor(QPalette::PlaceholderText, sem.muted);
    palette.setColor(QPalette::Button, s.surfaceContainerHigh);
    palette.setColor(QPalette::ButtonText, s.onSurface);
    palette.setColor(QPalette::Highlight, s.primary);
    palette.setColor(QPalette::HighlightedText, s.onPrimary);
    palette.setColor(QPalette::Link, s.primary);
    setPalette(palette);

    QPalette tips = QToolTip::palette();
    // Tooltips take the opposite contrast to the theme: a light tip on a dark theme and a dark
    // grey one on a light theme, both at alpha 230 of 255.
    tips.setColor(QPalette::ToolTipBase, context_->theme().isDark() ? QColor(255, 255, 255, 230)
                                                                     : QColor(0x61, 0x61, 0x61, 230));
    tips.setColor(QPalette::ToolTipText, context_->theme().isDark() ? QColor(0x1F, 0x1F, 0x1F) : QColor(Qt::white));
    // Copying the tooltip colours into Window and WindowText gives styles that paint tooltips with
    // those roles the same colours.
    tips.setColor(QPalette::Window, tips.color(QPalette::ToolTipBase));
    tips.setColor(QPalette::WindowText, tips.color(QPalette::ToolTipText));
    QToolTip::setPalette(tips);
    QToolTip::setFont(textFont(TextRole::bodySmall));
}

StelmarApp::~StelmarApp()
{
    // QCoreApplication keeps only a raw pointer to an installed translator, so it is removed
    // before the unique_ptr deletes it.
    if (qtTexts_) {
        QCoreApplication::removeTranslator(qtTexts_.get());
    }
    // Every widget below reads the context: remove them before it goes.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

Theme StelmarApp::themeFor(AppThemeMode mode) const
{
    switch (mode) {
    case AppThemeMode::light: return AppTheme::light();
    case AppThemeMode::dark: return AppTheme::dark();
    case AppThemeMode::system: break;
    }
    // An unset callback counts as a light system, so the fallback is the light theme.
    const bool dark = platform_.systemIsDark && platform_.systemIsDark();
    return dark ? AppTheme::dark() : AppTheme::light();
}

QString StelmarApp::languageFor(const SettingsView& settings) const
{
    if (!settings.followsSystemLocale()) {
        return resolveInterfaceLanguage({QString::fromStdString(settings.locale)});
    }
    // An unset locale callback passes an empty list to resolveInterfaceLanguage.
    return resolveInterfaceLanguage(platform_.preferredLocales ? platform_.preferredLocales() : QStringList());
}

void StelmarApp::moveToTheme(Theme theme)
{
    // Returning early for an unchanged theme keeps repeated applySettings calls from restarting
    // the animation.
    if (theme == target_) {
        return;
    }
    // Start from what is on screen now, also in the middle of a transition.
    from_ = context_->theme();
    target_ = std::move(theme);
    // Stopping first makes a running animation start over from 0.
    animation_.stop();
    animation_.start();
}

void StelmarApp::applySettings()
{
    const SettingsView settings = providers_.settings();
    moveToTheme(themeFor(settings.themeMode));
    const QString language = languageFor(settings);
    // localeName is the canonical code of the current catalog, so an unchanged language swaps
    // neither the catalog nor the translator.
    if (language != context_->l10n().localeName()) {
        setLanguage(language);
        context_->setCatalog(catalogFor(language));
    }
}

void StelmarApp::setLanguage(const QString& language)
{
    if (qtTexts_) {
        QCoreApplication::removeTranslator(qtTexts_.get());
        qtTexts_.reset();
    }
    // If loading fails, qtTexts_ stays empty and Qt shows its untranslated texts.
    auto translator = std::make_unique<QTranslator>();
    // For example, "pt" becomes the file "qtbase_pt_BR" in Qt's translations directory.
    const QString file = QStringLiteral("qtbase_") + qtTranslationName(language);
    if (translator->load(file, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        qtTexts_ = std::move(translator);
    }
}

void StelmarApp::systemAppearanceChanged()
{
    applySettings();
}

bool StelmarApp::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::ApplicationPaletteChange:
    case QEvent::ThemeChange:
    case QEvent::LocaleChange:
        systemAppearanceChanged();
        break;
    default:
        break;
    }
    // The event is always passed on, so Qt's own handling of these changes still runs.
    return QWidget::event(event);
}

QString qtTranslationName(const QString& language)
{
    if (language == QLatin1String("pt")) {
        return QStringLiteral("pt_BR");
    }
    if (language == QLatin1String("zh")) {
        return QStringLiteral("zh_CN");
    }
    // Any other code is used unchanged, for example "de" stays "de".
    return language;
}

StelmarApp* createStelmarApp(UiProviders& providers, QWidget* parent)
{
    // The style is installed only when the current one is not already a StelmarStyle, so a second
    // call keeps the existing instance.
    if (!qobject_cast<StelmarStyle*>(QApplication::style())) {
        QApplication::setStyle(new StelmarStyle());
    }
    return new StelmarApp(providers, ShellPlatform::system(), parent);
}

} // namespace stelmar::ui
