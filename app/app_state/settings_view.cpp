#include "app_state/settings_view.h"

#include <array>

namespace stelmar {

const SettingsView defaultSettings{};

namespace {

constexpr std::array kThemeModes{AppThemeMode::system, AppThemeMode::light, AppThemeMode::dark};

// The member's value, or none when it is missing or null.
const nlohmann::json* member(const nlohmann::json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool readBool(const nlohmann::json& object, const char* key, bool fallback)
{
    const nlohmann::json* value = member(object, key);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        throw SettingsTypeError(std::string("settings: \"") + key + "\" is not a boolean");
    }
    return value->get<bool>();
}

} // namespace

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

std::optional<AppThemeMode> themeModeByName(const std::string& name)
{
    for (AppThemeMode mode : kThemeModes) {
        if (name == toString(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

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
        throw SettingsTypeError("settings: not a JSON object");
    }
    SettingsView view = defaultSettings;
    if (const nlohmann::json* locale = member(object, "locale")) {
        if (!locale->is_string()) {
            throw SettingsTypeError("settings: \"locale\" is not a string");
        }
        view.locale = locale->get<std::string>();
    }
    if (const nlohmann::json* theme = member(object, "themeMode"); theme && theme->is_string()) {
        view.themeMode = themeModeByName(theme->get<std::string>()).value_or(AppThemeMode::dark);
    }
    view.minimizeToTray = readBool(object, "minimizeToTray", true);
    view.autostart = readBool(object, "autostart", false);
    view.autostartAvailable = true;
    return view;
}

} // namespace stelmar
