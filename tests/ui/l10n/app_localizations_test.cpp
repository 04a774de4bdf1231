/*
 * Checks the per-language catalogs that lookupL returns, one parameterized run per entry of
 * kLanguages. Each run calls every member listed in the shared key tables and checks that fixed
 * texts are non-empty and that argument markers appear exactly once. It also checks that five
 * texts are identical in every language, and compares plural forms against each language's
 * category samples. For the plural check, expectForms writes each sample count, turns it into a
 * shape with shapeOf, and groups the shapes by form name: counts of one form must read alike and
 * different forms must differ. Plain tests then pin exact English and Russian strings, and the
 * last test checks tag canonicalisation and the UnsupportedLocaleError raised for refused tags.
 */
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/catalog_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

// Readable failures: texts print as UTF-8, not as arrays of code units.
static void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace stelmar {
namespace {

using namespace Qt::StringLiterals;
using test::kA;
using test::kArgumentTexts;
using test::kFixedTexts;

// The counts of each plural category by the language's CLDR cardinal rule,
// and whether the catalog writes that category as a form of its own (a
// category without one must read like "other").
struct Category {
    // Category name as a plain string; expectForms matches it by string value against the names in
    // a Language's countForms or unitForms.
    const char* name;
    // Sample counts that fall in this category. An empty list, as for the Slavic "other", means
    // the category is never written and adds nothing to the comparison.
    std::vector<int> counts;
};

// One parameter of the EveryCatalog suite; the PrintTo overload below prints it by its code.
struct Language {
    // Passed to lookupL, expected back from localeName(), and used as the instantiated test's name
    // suffix.
    const char* code;
    // Order decides which count sets a form's reference shape, because expectForms keeps the first
    // shape it sees for each form. For "es", the million in "many" is folded into "other" and is
    // seen first, so 0, 2, 5 and 21 must match its shape.
    std::vector<Category> categories;  // "other" last
    // Categories missing from this list are checked as if they were "other".
    std::vector<const char*> countForms;  // forms of accountsCount, cutBody, updateDialogPositions
    // Every language uses kOther here, so all counts of the two unit texts must share one shape.
    std::vector<const char*> unitForms;   // forms of minutesShort, secondsShort
};

// "one" holds only 1, for languages where 0 reads like the larger counts.
const Category kOneOfOne{"one", {1}};
// Samples for "other" from zero up, including the million, for languages without a "many".
const Category kOtherFromZero{"other", {0, 2, 5, 21, 1000000}};
// For languages with a single category: every sample, 1 included, must read alike.
const Category kOtherOfAll{"other", {0, 1, 2, 5, 21, 1000000}};
// Both 0 and 1 fall under "one", as for fr, hi and pt.
const Category kOneFromZero{"one", {0, 1}};
// The million is "many" for es, fr, it and pt. Their countForms has no "many", so it is compared
// as "other".
const Category kManyOfMillions{"many", {1000000}};
// 2 and 22 share the "few" form in pl, ru and uk.
const Category kFewSlavic{"few", {2, 22}};

// "one" and "other" are written as separate forms.
const std::vector<const char*> kOneOther{"one", "other"};
// Four names, but "other" has no sample counts in these languages, so only one, few and many are
// compared with each other.
const std::vector<const char*> kSlavic{"one", "few", "many", "other"};
// A single form for every count: the pairwise check in expectForms then has nothing to compare.
const std::vector<const char*> kOther{"other"};

// For "tr", the categories are one and other but countForms is kOther, so 1 must read exactly like
// 0, 2 and the rest ("# …" with the same words).
const std::vector<Language> kLanguages = {
    {"de", {kOneOfOne, kOtherFromZero}, kOneOther, kOther},
    {"en", {kOneOfOne, kOtherFromZero}, kOneOther, kOther},
    {"es", {kOneOfOne, kManyOfMillions, {"other", {0, 2, 5, 21}}}, kOneOther, kOther},
    {"fr", {kOneFromZero, kManyOfMillions, {"other", {2, 5, 21}}}, kOneOther, kOther},
    // Hindi writes its units in both forms with the same text.
    {"hi", {kOneFromZero, {"other", {2, 5, 21, 1000000}}}, kOneOther, kOther},
    {"id", {kOtherOfAll}, kOther, kOther},
    {"it", {kOneOfOne, kManyOfMillions, {"other", {0, 2, 5, 21}}}, kOneOther, kOther},
    {"ja", {kOtherOfAll}, kOther, kOther},
    {"ko", {kOtherOfAll}, kOther, kOther},
    {"pl", {kOneOfOne, kFewSlavic, {"many", {0, 5, 11, 21, 1000000}}, {"other", {}}}, kSlavic, kOther},
    {"pt", {kOneFromZero, kManyOfMillions, {"other", {2, 5, 21}}}, kOneOther, kOther},
    {"ru", {{"one", {1, 21}}, kFewSlavic, {"many", {0, 5, 11, 1000000}}, {"other", {}}}, kSlavic, kOther},
    {"tr", {kOneOfOne, kOtherFromZero}, kOther, kOther},
    {"uk", {{"one", {1, 21}}, kFewSlavic, {"many", {0, 5, 11, 1000000}}, {"other", {}}}, kSlavic, kOther},
    {"vi", {kOtherOfAll}, kOther, kOther},
    {"zh", {kOtherOfAll}, kOther, kOther},
};

// Found by argument-dependent lookup in the same namespace as Language, so gtest prints failing
// parameters by code instead of as raw bytes.
void PrintTo(const Language& language, std::ostream* os) { *os << language.code; }

// The text with the count written as "#", so forms can be compared.
QString shapeOf(const QString& text, int count) {
    // Copied first because QString::replace changes the string it is called on.
    QString shape = text;
    // Every occurrence of the count's decimal digits becomes "#". For example, accountsCount(21)
    // in Russian, "21 аккаунт", becomes "# аккаунт", which then compares equal to the shape for 1.
    return shape.replace(QString::number(count), u"#"_s);
}

// Holds no state; each test reads its Language through GetParam().
class EveryCatalog : public ::testing::TestWithParam<Language> {};

TEST_P(EveryCatalog, AnswersEveryKeyWithItsArguments) {
    const Language& language = GetParam();
    // A fresh lookup for the parameter's code. The returned pointer is dereferenced through
    // member-function pointers below.
    const auto l = lookupL(QString::fromLatin1(language.code));
    // ASSERT stops the test if a different locale came back, since every later check would
    // otherwise test the wrong catalog.
    ASSERT_EQ(l->localeName(), QString::fromLatin1(language.code));

    for (const auto& [key, member] : kFixedTexts) {
        // Calls the catalog member through the pointer-to-member stored in kFixedTexts.
        const QString text = ((*l).*member)();
        // Whitespace-only text fails just as empty text does.
        EXPECT_FALSE(text.trimmed().isEmpty()) << key;
        // No fixed text may contain '%' at all, so a literal percent sign in any language fails
        // here as well as an unfilled placeholder.
        EXPECT_FALSE(text.contains(u'%')) << key << ": " << text.toStdString();
    }
    for (const auto& entry : kArgumentTexts) {
        const QString text = entry.call(*l);
        for (const QString& marker : entry.markers) {
            // Exactly one: a dropped argument counts 0, and a placeholder used twice counts 2.
            EXPECT_EQ(text.count(marker), 1) << entry.key << ": " << text.toStdString();
        }
        // Nothing left unfilled.
        EXPECT_FALSE(text.contains(u'%')) << entry.key << ": " << text.toStdString();
    }
}

// These five members must return the same literal from every catalog, whatever the language.
TEST_P(EveryCatalog, TextsTheSameInEveryLanguage) {
    const auto l = lookupL(QString::fromLatin1(GetParam().code));
    EXPECT_EQ(l->badgeDemo(), u"DEMO"_s);
    EXPECT_EQ(l->badgeReal(), u"REAL"_s);
    EXPECT_EQ(l->reduceOnly(), u"reduce-only"_s);
    EXPECT_EQ(l->usdt(), u"USDT"_s);
    EXPECT_EQ(l->apiDemoHint(), u"api-demo.bybit.com"_s);
}

// Each category's counts share one form; categories the catalog writes
// differ from each other, and the others read like "other".
void expectForms(const Language& language, const char* key,
                 const std::function<QString(int)>& text,
                 const std::vector<const char*>& forms) {
    // Form name mapped to the first shape seen for it. std::map keeps the names sorted, so the
    // pairwise loop below runs in a fixed order.
    std::map<std::string, QString> shapeOfForm;
    for (const Category& category : language.categories) {
        // Compared as std::string, because comparing two const char* would compare pointers, not
        // text.
        const bool own = std::find_if(forms.begin(), forms.end(), [&](const char* f) {
                             return std::string(f) == category.name;
                         }) != forms.end();
        for (int count : category.counts) {
            const QString written = text(count);
            // The count must appear in the written text. Without it, shapeOf would return the text
            // unchanged and the shape comparison would mean nothing.
            EXPECT_TRUE(written.contains(QString::number(count)))
                << key << " " << count << ": " << written.toStdString();
            // A category the catalog does not write on its own is grouped under "other".
            const std::string form = own ? category.name : "other";
            const QString shape = shapeOf(written, count);
            // emplace never overwrites. The first count of a form stores its shape and trivially
            // matches it, and later counts are compared against that stored shape.
            auto [it, fresh] = shapeOfForm.emplace(form, shape);
            // In English, accountsCount gives "# account" for 1 and "# accounts" for 0, 2, 5, 21
            // and 1000000, so each count matches its form's first shape.
            EXPECT_EQ(it->second.toStdString(), shape.toStdString())
                << key << " " << count << " (" << category.name << ")";
        }
    }
    // Every pair of distinct forms must differ. English "# account" against "# accounts" passes;
    // one shared text for "one" and "other" would fail.
    for (auto a = shapeOfForm.begin(); a != shapeOfForm.end(); ++a) {
        for (auto b = std::next(a); b != shapeOfForm.end(); ++b) {
            EXPECT_NE(a->second.toStdString(), b->second.toStdString())
                << key << ": forms " << a->first << " and " << b->first << " read the same";
        }
    }
}

// Runs the same form check on five plural members. cutBody always gets kA as its amount, so only
// the count changes the text.
TEST_P(EveryCatalog, PluralTextsTakeTheLanguagesForms) {
    const Language& language = GetParam();
    const auto l = lookupL(QString::fromLatin1(language.code));
    // The lambdas capture l by reference and run only inside expectForms, while l is still alive.
    expectForms(language, "accountsCount", [&](int n) { return l->accountsCount(n); },
                language.countForms);
    expectForms(language, "cutBody", [&](int n) { return l->cutBody(n, kA); },
                language.countForms);
    expectForms(language, "updateDialogPositions",
                [&](int n) { return l->updateDialogPositions(n); }, language.countForms);
    expectForms(language, "minutesShort", [&](int n) { return l->minutesShort(n); },
                language.unitForms);
    expectForms(language, "secondsShort", [&](int n) { return l->secondsShort(n); },
                language.unitForms);
}

// ValuesIn runs every entry of kLanguages. The generator names each case by its code, for example
// Languages/EveryCatalog.PluralTextsTakeTheLanguagesForms/ru.
INSTANTIATE_TEST_SUITE_P(Languages, EveryCatalog, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.code); });

// Exact English texts, pinned where the structural checks above would accept a wrong wording.
TEST(Catalog, EnglishTextsWithArguments) {
    const auto en = lookupL(u"en"_s);
    EXPECT_EQ(en->accountsCount(1), u"1 account"_s);
    EXPECT_EQ(en->accountsCount(0), u"0 accounts"_s);
    EXPECT_EQ(en->cutBody(2, u"15.5"_s), u"It will cut 2 positions at market by about 15.5 USDT."_s);
    EXPECT_EQ(en->minutesShort(5), u"5 min"_s);
    EXPECT_EQ(en->minutesShort(1), u"1 min"_s);
    EXPECT_EQ(en->statusProtectionPartial(1, 3), u"Protection is partial · 1 of 3"_s);
    EXPECT_EQ(en->accountRemoveTitle(u"Main"_s), u"Remove “Main”?"_s);
    // Arguments are written as they come, never read as placeholders.
    EXPECT_EQ(en->accountRemoveTitle(u"%1 %2"_s), u"Remove “%1 %2”?"_s);
    // "%2" passed as the first argument must stay literal and not be replaced by the second
    // argument.
    EXPECT_EQ(en->basisHintMargin(u"%2"_s, u"B"_s),
              u"I risk at most %2 of my own money — with any leverage. At 20x that is a B position."_s);
    // Counts above 9999 are expected without digit grouping.
    EXPECT_EQ(en->statusProtectionPartial(10000, 12000), u"Protection is partial · 10000 of 12000"_s);
}

// 1 and 21 take the "one" form, 2 takes "few", and 5 and 11 take "many", although 11 ends in 1.
TEST(Catalog, RussianCountsTakeOneFewAndMany) {
    const auto ru = lookupL(u"ru"_s);
    EXPECT_EQ(ru->accountsCount(1), u"1 аккаунт"_s);
    EXPECT_EQ(ru->accountsCount(21), u"21 аккаунт"_s);
    EXPECT_EQ(ru->accountsCount(2), u"2 аккаунта"_s);
    EXPECT_EQ(ru->accountsCount(5), u"5 аккаунтов"_s);
    EXPECT_EQ(ru->accountsCount(11), u"11 аккаунтов"_s);
}

// Each tag is first asked of the delegate through isSupported and load; tags without a catalog
// must make lookupL throw.
TEST(Catalog, LookupCanonicalisesTheLanguageAndRefusesOthers) {
    struct Case {
        const char* tag;
        const char* catalog;  // empty: unsupported
    };
    // Supported cases cover a POSIX tag with an encoding, a region, the old "in" code for
    // Indonesian and a script plus region. "sv", "iw" and an empty tag must be refused.
    for (const Case& c : std::vector<Case>{{"en_US.UTF-8", "en"},
                                           {"pt-BR", "pt"},
                                           {"in", "id"},
                                           {"in_ID", "id"},
                                           {"zh-Hans-CN", "zh"},
                                           {"sv", ""},
                                           {"iw", ""},
                                           {"", ""}}) {
        const QString tag = QString::fromLatin1(c.tag);
        // Supported exactly when the expected catalog string is non-empty.
        const bool supported = *c.catalog != '\0';
        // isSupported must agree with the expected outcome before anything is loaded.
        EXPECT_EQ(L::delegate().isSupported(tag), supported) << c.tag;
        if (supported) {
            // The loaded catalog reports the canonical code. For example, "en_US.UTF-8" must load
            // "en" and "in_ID" must load "id".
            EXPECT_EQ(L::delegate().load(tag)->localeName().toStdString(), c.catalog) << c.tag;
            continue;
        }
        try {
            lookupL(tag);
            // Reached only if lookupL returned normally for a tag that has no catalog.
            ADD_FAILURE() << c.tag << " has no catalog";
        } catch (const UnsupportedLocaleError& e) {
            // The message must start with the quoted tag exactly as passed in, for example …
            // unsupported locale "sv"; any text after it is allowed.
            EXPECT_TRUE(std::string(e.what()).starts_with(
                "L.delegate failed to load unsupported locale \"" + std::string(c.tag) + "\""))
                << e.what();
        }
    }
    // Comparing the delegate with itself must not ask for a reload.
    EXPECT_FALSE(L::delegate().shouldReload(L::delegate()));
}

}  // namespace
}  // namespace stelmar
