#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace stelmar {

/// The theme choice, persisted by name.
enum class AppThemeMode { system, light, dark };

const char* toString(AppThemeMode mode);
/// The mode whose name equals `name` exactly, or none.
std::optional<AppThemeMode> themeModeByName(const std::string& name);

/// Arguments of SettingsView::copyWith: an absent value keeps the old one.
struct SettingsChanges {
    std::optional<std::string> locale;
    std::optional<AppThemeMode> themeMode;
    std::optional<bool> minimizeToTray;
    std::optional<bool> autostart;
    std::optional<bool> autostartAvailable;
};

/// The user's preferences as the interface reads them.
struct SettingsView {
    std::string locale = "system";  // "system" or a language code
    AppThemeMode themeMode = AppThemeMode::dark;
    bool minimizeToTray = true;
    bool autostart = false;
    // The last change of the login item reached the wanted state; not stored.
    bool autostartAvailable = true;

    bool followsSystemLocale() const { return locale == "system"; }

    using Changes = SettingsChanges;
    SettingsView copyWith(const Changes& changes) const;

    /// The stored document: "locale", "themeMode", "minimizeToTray",
    /// "autostart", in this order.
    nlohmann::ordered_json toJson() const;
    /// Reads a stored document; null counts as absent, an unknown theme name
    /// as dark. Throws JsonTypeError when "locale", "minimizeToTray" or
    /// "autostart" holds another JSON type.
    static SettingsView fromJson(const nlohmann::json& object);

    friend bool operator==(const SettingsView&, const SettingsView&) = default;
};

/// What the program uses when nothing usable is stored.
extern const SettingsView defaultSettings;

} // namespace stelmar
