#include "ui/state/interface_locale.h"

#include "ui/l10n/app_localizations.h"

namespace stelmar::ui {

const QStringList& supportedLanguageCodes()
{
    static const QStringList codes = {"de", "en", "es", "fr", "hi", "id", "it", "ja",
                                      "ko", "pl", "pt", "ru", "tr", "uk", "vi", "zh"};
    return codes;
}

QString resolveInterfaceLanguage(const QStringList& preferred)
{
    // The first locale whose language is supported decides, also when a
    // later entry is a bare language code: so the interface always shows
    // the language the settings screen names for following the system.
    for (const QString& tag : preferred) {
        const QString code = canonicalLanguageCode(tag);
        if (supportedLanguageCodes().contains(code)) {
            return code;
        }
    }
    return QStringLiteral("en");
}

} // namespace stelmar::ui
