#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace stelmar {

struct SettingsView;

/// One interface language the user can choose.
struct AppLanguage {
    std::string code;        // two-letter code, also the code of its message catalog
    std::string nativeName;  // the language's name in the language itself
    bool machineTranslated = false;

    friend bool operator==(const AppLanguage&, const AppLanguage&) = default;
};

/// The interface languages in the order the picker shows them; English first.
std::span<const AppLanguage> appLanguages();

/// The language whose code equals `code` exactly (case-sensitive), or none.
const AppLanguage* languageByCode(const std::string& code);

/// The language that following the system selects: the first preferred locale
/// (most preferred first, BCP 47 or POSIX form) whose canonical language code
/// is in the list; English when none is.
const AppLanguage& resolveSystemLanguage(const std::vector<std::string>& preferredLocales);

/// The locale to impose on the interface: none when the settings follow the
/// system, otherwise the stored code alone (no country, no script). A code no
/// language has is passed on unchanged; the shell's resolution decides.
std::optional<std::string> localeFor(const SettingsView& settings);

/// Whether the language the interface shows for these settings comes from a
/// machine-translated catalog. An unknown stored code counts as not.
bool isMachineTranslated(const SettingsView& settings,
                         const std::vector<std::string>& preferredLocales);

} // namespace stelmar
