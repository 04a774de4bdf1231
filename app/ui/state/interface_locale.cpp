#include "ui/state/interface_locale.h"

#include "ui/l10n/app_localizations.h"

#include <QRegularExpression>

namespace stelmar::ui {

const QStringList& supportedLanguageCodes()
{
    static const QStringList codes = {"de", "en", "es", "fr", "hi", "id", "it", "ja",
                                      "ko", "pl", "pt", "ru", "tr", "uk", "vi", "zh"};
    return codes;
}

namespace {

// True for a tag that names a language only (no script, no country).
bool isBareLanguage(const QString& tag)
{
    static const QRegularExpression separators(QStringLiteral("[-_.@]"));
    return !tag.trimmed().isEmpty() && !tag.contains(separators);
}

QString supportedLanguageOf(const QString& tag)
{
    const QString code = canonicalLanguageCode(tag);
    return supportedLanguageCodes().contains(code) ? code : QString();
}

} // namespace

QString resolveInterfaceLanguage(const QStringList& preferred)
{
    QString remembered;
    for (qsizetype i = 0; i < preferred.size(); ++i) {
        const QString language = supportedLanguageOf(preferred[i]);
        if (!language.isEmpty() && isBareLanguage(preferred[i])) {
            return language;
        }
        if (!remembered.isEmpty()) {
            return remembered;
        }
        if (!language.isEmpty()) {
            remembered = language;
            const bool nextSame = i + 1 < preferred.size() && supportedLanguageOf(preferred[i + 1]) == language;
            if (i == 0 && !nextSame) {
                return language;
            }
        }
    }
    return remembered.isEmpty() ? QStringLiteral("en") : remembered;
}

} // namespace stelmar::ui
