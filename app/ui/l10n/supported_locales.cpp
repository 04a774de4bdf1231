/*
 * Holds the fixed table of interface languages and answers the settings code's questions about it:
 * which languages exist, which one a code names, which one the system's preferred locales select,
 * what locale to impose, and whether the shown language is machine-translated. Lookups scan the
 * table linearly and return pointers or references into it, which stay valid for the whole
 * program.
 */
#include "ui/l10n/supported_locales.h"

#include "app_state/settings_view.h"
#include "ui/l10n/app_localizations.h"

#include <QString>


#include <array>

namespace stelmar {

namespace {

// The order here is the picker's order, and the first entry doubles as the fallback in
// resolveSystemLanguage.
const std::array<AppLanguage, 16> kLanguages{{
    {"en", "English", false},
    {"ru", "Русский", false},
    {"uk", "Українська", true},
    {"de", "Deutsch", true},
    {"es", "Español", true},
    {"pt", "Português", true},
    {"fr", "Français", true},
    {"it", "Italiano", true},
    {"tr", "Türkçe", true},
    {"pl", "Polski", true},
    {"zh", "简体中文", true},
    {"ja", "日本語", true},
    {"ko", "한국어", true},
    {"vi", "Tiếng Việt", true},
    {"id", "Bahasa Indonesia", true},
    {"hi", "हिन्दी", true},
}};

// The interface's own rule: ICU replaces deprecated codes ("in" → "id") and
// accepts both "de-DE" and "de_DE.UTF-8".
std::string canonicalLanguage(const std::string& locale)
{
    return canonicalLanguageCode(QString::fromStdString(locale)).toStdString();
}

} // namespace

std::span<const AppLanguage> appLanguages()
{
    return kLanguages;
}

const AppLanguage* languageByCode(const std::string& code)
{
    for (const AppLanguage& language : kLanguages) {
        if (language.code == code) {
            return &language;
        }
    }
    return nullptr;
}

const AppLanguage& resolveSystemLanguage(const std::vector<std::string>& preferredLocales)
{
    for (const std::string& locale : preferredLocales) {
        const std::string language = canonicalLanguage(locale);
        // A locale that yields no canonical code is skipped rather than matched, and the scan
        // moves to the next preference.
        if (language.empty()) {
            continue;
        }
        if (const AppLanguage* match = languageByCode(language)) {
            return *match;
        }
    }
    // Reached when no preferred locale matched or the list was empty; the result is the first
    // table entry, English.
    return kLanguages.front();
}

std::optional<std::string> localeFor(const SettingsView& settings)
{
    if (settings.followsSystemLocale()) {
        return std::nullopt;
    }
    return settings.locale;
}

bool isMachineTranslated(const SettingsView& settings,
                         const std::vector<std::string>& preferredLocales)
{
    if (settings.followsSystemLocale()) {
        return resolveSystemLanguage(preferredLocales).machineTranslated;
    }
    const AppLanguage* language = languageByCode(settings.locale);
    // A stored code outside the table, such as a region-qualified "de-DE", matches nothing exactly
    // and reports false.
    return language != nullptr && language->machineTranslated;
}

} // namespace stelmar
