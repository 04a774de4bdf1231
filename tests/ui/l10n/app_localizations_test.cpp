#include "ui/l10n/app_localizations.h"

#include <gtest/gtest.h>

namespace stelmar {
namespace {

using namespace Qt::StringLiterals;

TEST(Catalog, EnglishTextsWithArgumentsAndPlurals) {
    const auto en = lookupL(u"en"_s);
    EXPECT_EQ(en->localeName(), u"en"_s);
    EXPECT_EQ(en->accountsCount(1), u"1 account"_s);
    EXPECT_EQ(en->accountsCount(0), u"0 accounts"_s);
    EXPECT_EQ(en->cutBody(2, u"15.5"_s), u"It will cut 2 positions at market by about 15.5 USDT."_s);
    EXPECT_EQ(en->minutesShort(5), u"5 min"_s);
    EXPECT_EQ(en->minutesShort(1), u"1 min"_s);
    EXPECT_EQ(en->statusProtectionPartial(1, 3), u"Protection is partial · 1 of 3"_s);
    EXPECT_EQ(en->accountRemoveTitle(u"Main"_s), u"Remove “Main”?"_s);
    // Arguments are written as they come, never read as placeholders.
    EXPECT_EQ(en->accountRemoveTitle(u"%1 %2"_s), u"Remove “%1 %2”?"_s);
    EXPECT_EQ(en->basisHintMargin(u"%2"_s, u"B"_s),
              u"I risk at most %2 of my own money — with any leverage. At 20x that is a B position."_s);
    EXPECT_EQ(en->statusProtectionPartial(10000, 12000), u"Protection is partial · 10000 of 12000"_s);
}

TEST(Catalog, LookupCanonicalisesTheLanguageAndRefusesOthers) {
    EXPECT_EQ(lookupL(u"en_US.UTF-8"_s)->localeName(), u"en"_s);
    EXPECT_TRUE(L::delegate().isSupported(u"en-GB"_s));
    EXPECT_FALSE(L::delegate().isSupported(u"sv-SE"_s));
    EXPECT_FALSE(L::delegate().shouldReload(L::delegate()));
    try {
        lookupL(u"sv"_s);
        FAIL() << "Swedish has no catalog";
    } catch (const UnsupportedLocaleError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(
            "L.delegate failed to load unsupported locale \"sv\""));
    }
}

}  // namespace
}  // namespace stelmar
