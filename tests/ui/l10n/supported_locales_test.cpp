/*
 * Tests how the app's language is chosen and listed. resolveSystemLanguage takes the first
 * preferred tag that maps to a supported language and otherwise answers "en". appLanguages and
 * languageByCode expose the list with exact, case-sensitive code matching. localeFor and
 * isMachineTranslated derive the effective locale and its machine-translation flag from a
 * SettingsView.
 */
#include "ui/l10n/supported_locales.h"

#include "app_state/settings_view.h"
#include "../../domain/test_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stelmar {
namespace {

// One resolution case. Its name becomes the test name through testNameOf and is what PrintTo
// shows.
struct ResolveCase {
    std::string name;
    // Preferred tags in priority order, as the system would report them.
    std::vector<std::string> preferred;
    std::string expected;
};

void PrintTo(const ResolveCase& c, std::ostream* out) { *out << c.name; }

class ResolveSystemLanguageTest : public ::testing::TestWithParam<ResolveCase> {};

// Order decides the result: "sv-SE" is skipped and "de-DE" gives "de".
TEST_P(ResolveSystemLanguageTest, TakesTheFirstSupportedLanguage)
{
    EXPECT_EQ(resolveSystemLanguage(GetParam().preferred).code, GetParam().expected);
}

// Unreadable entries such as "C", "" and "!!" are passed over, so the last case reaches "pt_BR"
// and gives "pt".
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveSystemLanguageTest,
    ::testing::Values(ResolveCase{"Swedish then German", {"sv-SE", "de-DE"}, "de"},
                      ResolveCase{"Swedish only", {"sv"}, "en"},
                      ResolveCase{"nothing preferred", {}, "en"},
                      ResolveCase{"deprecated Indonesian tag", {"in-ID"}, "id"},
                      ResolveCase{"deprecated Indonesian POSIX", {"in_ID.UTF-8"}, "id"},
                      ResolveCase{"unsupported Hebrew via iw", {"iw", "ru_RU"}, "ru"},
                      ResolveCase{"script and region", {"zh-Hans-CN"}, "zh"},
                      ResolveCase{"C locale and garbage", {"C", "", "!!", "pt_BR"}, "pt"}),
    [](const auto& info) { return test::testNameOf(info.param.name); });

// Sixteen entries, English first and not machine-translated, Hindi last and machine-translated.
// Lookup is exact, so "EN" and "system" find nothing.
TEST(SupportedLocalesTest, ListAndLookupCompareCodesExactly)
{
    const auto languages = appLanguages();
    ASSERT_EQ(languages.size(), 16u);
    EXPECT_EQ(languages.front(), (AppLanguage{"en", "English", false}));
    EXPECT_EQ(languages.back(), (AppLanguage{"hi", "हिन्दी", true}));
    ASSERT_NE(languageByCode("ru"), nullptr);
    EXPECT_FALSE(languageByCode("ru")->machineTranslated);
    EXPECT_EQ(languageByCode("EN"), nullptr);
    EXPECT_EQ(languageByCode("system"), nullptr);
}

TEST(SupportedLocalesTest, LocaleAndMachineTranslationFollowTheSetting)
{
    SettingsView system;
    // copyWith replaces only the locale. The default view has none, and an unknown code such as
    // "xx" passes through localeFor unchanged.
    SettingsView russian = system.copyWith({.locale = "ru"});
    SettingsView unknown = system.copyWith({.locale = "xx"});
    SettingsView german = system.copyWith({.locale = "de"});

    EXPECT_EQ(localeFor(system), std::nullopt);
    EXPECT_EQ(localeFor(russian), "ru");
    EXPECT_EQ(localeFor(unknown), "xx");

    // With no stored locale, the flag follows the resolved system language: en-US gives English
    // (not machine-translated), ja-JP gives a machine-translated one, and "sv" falls back to
    // English.
    EXPECT_FALSE(isMachineTranslated(system, {"en-US"}));
    EXPECT_TRUE(isMachineTranslated(system, {"ja-JP"}));
    EXPECT_FALSE(isMachineTranslated(system, {"sv"}));  // English
    // A stored locale wins over the preferred tags: ru is not machine-translated even with ja
    // preferred, de is machine-translated even with en preferred, and unknown "xx" is not.
    EXPECT_FALSE(isMachineTranslated(russian, {"ja-JP"}));
    EXPECT_TRUE(isMachineTranslated(german, {"en"}));
    EXPECT_FALSE(isMachineTranslated(unknown, {"ja"}));
}

} // namespace
} // namespace stelmar
