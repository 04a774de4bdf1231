/*
 * Maps locale tags to message catalogs and supplies the plural selection and the texts shared by
 * every language. A tag is reduced to its canonical ICU language code, then matched against a
 * fixed table of sixteen codes, each paired with a factory that builds that language's subclass of
 * L. lookupL and LDelegate::isSupported both go through the same table, so a tag is supported
 * exactly when lookupL would succeed for it. Each L builds its ICU plural rules once at
 * construction, and plural reuses them.
 */
#include "ui/l10n/app_localizations.h"

#include "data/bybit/bybit_rest_client.h"
#include "ui/l10n/catalogs.h"

#include <QUrl>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <array>
#include <string>

namespace stelmar {

namespace {

using Factory = std::unique_ptr<L> (*)();

struct Catalog {
    const char* code;
    Factory make;
};

// In the order lookupL compares them.
constexpr std::array<Catalog, 16> kCatalogs{{
    {"de", catalogs::makeDe}, {"en", catalogs::makeEn}, {"es", catalogs::makeEs},
    {"fr", catalogs::makeFr}, {"hi", catalogs::makeHi}, {"id", catalogs::makeId},
    {"it", catalogs::makeIt}, {"ja", catalogs::makeJa}, {"ko", catalogs::makeKo},
    {"pl", catalogs::makePl}, {"pt", catalogs::makePt}, {"ru", catalogs::makeRu},
    {"tr", catalogs::makeTr}, {"uk", catalogs::makeUk}, {"vi", catalogs::makeVi},
    {"zh", catalogs::makeZh},
}};

// The match is exact and case-sensitive on the already canonical code: "pt" is found, but "pt_BR"
// must first be reduced by canonicalLanguageCode.
const Catalog* catalogFor(const QString& code) {
    for (const auto& catalog : kCatalogs) {
        if (code == QLatin1String(catalog.code)) return &catalog;
    }
    return nullptr;
}

}  // namespace

// One rule object per catalog: selecting a form is then a cheap call.
struct L::Rules {
    std::unique_ptr<icu::PluralRules> rules;
};

L::L(QString localeName) : localeName_(std::move(localeName)) {
    UErrorCode status = U_ZERO_ERROR;
    auto rules = std::unique_ptr<icu::PluralRules>(icu::PluralRules::forLocale(
        icu::Locale(localeName_.toStdString().c_str()), status));
    // Without rules every count takes the "other" form.
    if (U_FAILURE(status)) rules.reset();
    // rules_ itself is never null; only the ICU object inside it may be, and plural checks for
    // that.
    rules_ = std::make_unique<const Rules>(Rules{std::move(rules)});
}

L::~L() = default;

const LDelegate& L::delegate() {
    // The single delegate is built on the first call and shared afterwards.
    static const LDelegate instance;
    return instance;
}

QString L::plural(int count, const PluralForms& forms) const {
    const char16_t* chosen = nullptr;
    if (rules_->rules) {
        std::string category;
        // ICU names the category for the count: in Russian, 3 gives "few", and a catalog that
        // leaves out the few form falls back to other below.
        rules_->rules->select(static_cast<int32_t>(count)).toUTF8String(category);
        if (category == "zero") chosen = forms.zero;
        else if (category == "one") chosen = forms.one;
        else if (category == "two") chosen = forms.two;
        else if (category == "few") chosen = forms.few;
        else if (category == "many") chosen = forms.many;
    }
    if (chosen == nullptr) chosen = forms.other;
    // %1 in the chosen form is replaced by the count, so "%1 min" with 5 gives "5 min".
    return QString::fromUtf16(chosen).arg(count);
}

QString L::badgeDemo() const { return QStringLiteral("DEMO"); }
QString L::badgeReal() const { return QStringLiteral("REAL"); }
QString L::reduceOnly() const { return QStringLiteral("reduce-only"); }
QString L::usdt() const { return QStringLiteral("USDT"); }
// Read from the address the client really uses, so the hint cannot drift.
QString L::apiDemoHint() const { return QUrl(QString::fromLatin1(kBybitDemoRestUrl)).host(); }

// For example, "in_ID.UTF-8@euro" is cut to "in_ID", which ICU canonicalizes to the language "id".
QString canonicalLanguageCode(const QString& localeTag) {
    // POSIX forms ("in_ID.UTF-8@euro") carry an encoding and a modifier that
    // are not part of the language.
    QString tag = localeTag.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    const icu::Locale locale = icu::Locale::createCanonical(tag.toStdString().c_str());
    // An empty code matches no catalog, so an unparsable tag is unsupported.
    if (locale.isBogus()) return {};
    return QString::fromLatin1(locale.getLanguage());
}

std::unique_ptr<L> lookupL(const QString& localeTag) {
    if (const Catalog* catalog = catalogFor(canonicalLanguageCode(localeTag))) {
        return catalog->make();
    }
    // Callers such as the app's catalogFor catch this and fall back to English.
    throw UnsupportedLocaleError(
        "L.delegate failed to load unsupported locale \"" + localeTag.toStdString() +
        "\". The message catalog has no class for this language; the list of supported "
        "languages and the catalog classes have drifted apart.");
}

bool LDelegate::isSupported(const QString& localeTag) const {
    return catalogFor(canonicalLanguageCode(localeTag)) != nullptr;
}

}  // namespace stelmar
