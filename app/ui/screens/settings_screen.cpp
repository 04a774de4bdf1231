#include "ui/screens/settings_screen.h"

#include <QLocale>

namespace stelmar::ui {

class SettingsScreen::Body : public QWidget {
public:
    using QWidget::QWidget;
};

SettingsScreen::SettingsScreen(UiContext& context, UiProviders& providers, QWidget* parent)
    : SettingsScreen(context, providers, [] { return QLocale().uiLanguages(); }, parent)
{
}

SettingsScreen::SettingsScreen(UiContext& context, UiProviders& providers,
                               std::function<QStringList()> preferredLocales, QWidget* parent)
    : QWidget(parent), context_(context), providers_(providers), preferredLocales_(std::move(preferredLocales))
{
    setObjectName(QStringLiteral("settingsScreen"));
}

SettingsScreen::~SettingsScreen() = default;

void SettingsScreen::refresh() {}

} // namespace stelmar::ui
