/*
 * Converts the user's settings between the in-memory view and the stored JSON document, and maps
 * theme modes to and from their stored names. copyWith builds changed copies, and toJson writes
 * the four stored fields. fromJson rebuilds a view starting from defaultSettings, so an absent or
 * null field keeps its default.
 */
#include "app_state/settings_view.h"

#include "app_state/json_members.h"

#include <array>

namespace stelmar {

const SettingsView defaultSettings{};

namespace {

constexpr std::array kThemeModes{AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

using json_members::present;
using json_members::readBool;
using json_members::readText;

} // namespace

// Any value outside the three enumerators also falls through to "dark", the same as the default
// theme.
const char* toString(AppThemeMode mode)
{
    switch (mode) {
    case AppThemeMode::system:
        return "system";
    case AppThemeMode::light:
        return "light";
    case AppThemeMode::dark:
        break;
    }
    return "dark";
}

// The comparison is exact, so "Dark" gives none.
std::optional<AppThemeMode> themeModeByName(const std::string& name)
{
    for (AppThemeMode mode : kThemeModes) {
        if (name == toString(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

// Each absent change keeps this view's value: changing only locale to "en" leaves the theme, the
// tray and autostart flags and autostartAvailable as they were.
SettingsView SettingsView::copyWith(const Changes& changes) const
{
    SettingsView result = *this;
    result.locale = changes.locale.value_or(locale);
    result.themeMode = changes.themeMode.value_or(themeMode);
    result.minimizeToTray = changes.minimizeToTray.value_or(minimizeToTray);
    result.autostart = changes.autostart.value_or(autostart);
    result.autostartAvailable = changes.autostartAvailable.value_or(autostartAvailable);
    return result;
}

nlohmann::ordered_json SettingsView::toJson() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["locale"] = locale;
    object["themeMode"] = toString(themeMode);
    object["minimizeToTray"] = minimizeToTray;
    object["autostart"] = autostart;
    return object;
}

SettingsView SettingsView::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        throw JsonTypeError("settings: not a JSON object");
    }
    SettingsView view = defaultSettings;
    view.locale = readText(object, "locale", view.locale);
    // A themeMode that is not a string is ignored and keeps dark; a string naming no mode also
    // becomes dark.
    if (const nlohmann::json* theme = present(object, "themeMode"); theme && theme->is_string()) {
        view.themeMode = themeModeByName(theme->get<std::string>()).value_or(AppThemeMode::dark);
    }
    view.minimizeToTray = readBool(object, "minimizeToTray", true);
    view.autostart = readBool(object, "autostart", false);
    // autostartAvailable is never written by toJson, so every loaded view starts with it true.
    view.autostartAvailable = true;
    return view;
}

} // namespace stelmar
