/*
 * Tests the application window. It checks which interface language a list of preferred locales
 * resolves to, live theme switches with their transition, and the system theme mode following the
 * platform hook. It also covers live language switches that reach workspace widgets and Qt's own
 * texts, two style hints, and shell screenshots in both themes. The fixture pairs a fake
 * appearance provider with a platform whose locale list and dark flag the tests change. Each
 * setAppearance call reaches the running app, and the assertions check the result at once or
 * through qWaitFor where a change is animated.
 */
#include "ui/app/stelmar_app.h"

#include "support/fake_ui_providers.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/state/interface_locale.h"
#include "ui/theme/stelmar_style.h"
#include "ui/widgets/shared_widgets.h"

#include <QTest>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

TEST(InterfaceLanguageTest, FirstPreferredLocaleWithASupportedLanguageWins)
{
    struct Case {
        QStringList preferred;
        const char* expected;
    };
    // Each case takes the first locale in the list whose language is supported, else en. With
    // sv-SE then ru-RU, Swedish is skipped and ru wins; an empty list or only unsupported codes
    // give en; zh-Hans-CN gives zh by its language part.
    const std::vector<Case> cases = {
        {{"sv-SE", "ru-RU"}, "ru"},
        {{"sv-SE"}, "en"},
        {{}, "en"},
        {{"xx"}, "en"},               // a stored code outside the list
        {{"de-AT", "fr"}, "de"},
        {{"pt-BR", "pt-PT", "ru"}, "pt"},
        // A bare code further down does not overtake an earlier match, so
        // the shell agrees with what the settings name for "system".
        {{"sv", "de-AT", "fr"}, "de"},
        {{"in-ID"}, "id"},            // deprecated code, canonicalised
        {{"ru"}, "ru"},
        {{"zh-Hans-CN"}, "zh"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveInterfaceLanguage(c.preferred), QString::fromLatin1(c.expected))
            << c.preferred.join(',').toStdString();
    }
}

class StelmarAppTest : public ::testing::Test {
protected:
    // The returned context is dropped at once; only the fonts it sets up matter. The platform
    // hooks read the fixture's fields through this, so a test changes systemLocales or systemDark
    // and the app sees it on its next query.
    StelmarAppTest()
    {
        test::makeUiContext();  // the fixed UI font and the icon font
        platform.preferredLocales = [this] { return systemLocales; };
        platform.systemIsDark = [this] { return systemDark; };
    }

    std::unique_ptr<StelmarApp> start(AppThemeMode themeMode, std::string locale)
    {
        // The appearance is stored before the app is built, so the app starts in it: the first
        // test sees dark right after start.
        providers.setAppearance(themeMode, std::move(locale));
        auto app = std::make_unique<StelmarApp>(providers, platform);
        app->resize(900, 700);
        app->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(app.get()));
        return app;
    }

    test::FakeUiProviders providers;
    ShellPlatform platform;
    QStringList systemLocales{QStringLiteral("sv-SE"), QStringLiteral("ru-RU")};
    bool systemDark = false;
};

TEST_F(StelmarAppTest, SwitchesThemeLiveWithATransition)
{
    auto app = start(AppThemeMode::dark, "en");
    EXPECT_EQ(app->context().theme(), AppTheme::dark());
    EXPECT_EQ(app->windowTitle(), QStringLiteral("Stelmar"));

    providers.setAppearance(AppThemeMode::light, "en");
    // Right after the change the target is already light while the shown theme is still animating
    // toward it.
    EXPECT_TRUE(app->isAnimatingTheme());
    EXPECT_EQ(app->targetTheme(), AppTheme::light());
    // Part way through, the screen shows neither theme.
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->context().theme() != AppTheme::dark(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->isAnimatingTheme(); }));
    EXPECT_EQ(app->context().theme(), AppTheme::light());

    // Once the animation ends, the window palette carries the finished theme's surface color.
    EXPECT_EQ(app->palette().color(QPalette::Window), AppTheme::light().scheme.surface);

    // The same choice again starts nothing.
    providers.setAppearance(AppThemeMode::light, "en");
    EXPECT_FALSE(app->isAnimatingTheme());
}

TEST_F(StelmarAppTest, SystemModeFollowsTheOperatingSystemAndFixedModesIgnoreIt)
{
    systemDark = true;
    auto app = start(AppThemeMode::system, "system");
    EXPECT_EQ(app->context().theme(), AppTheme::dark());

    systemDark = false;
    // Flipping systemDark alone changes nothing visible; the test calls systemAppearanceChanged
    // itself in place of the platform's change notice.
    app->systemAppearanceChanged();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->context().theme() == AppTheme::light(); }));

    providers.setAppearance(AppThemeMode::dark, "system");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->context().theme() == AppTheme::dark(); }));
    // In fixed dark mode, a system change to light is ignored: no animation starts and the target
    // stays dark.
    systemDark = false;
    app->systemAppearanceChanged();
    EXPECT_FALSE(app->isAnimatingTheme());
    EXPECT_EQ(app->targetTheme(), AppTheme::dark());
}

TEST_F(StelmarAppTest, SwitchesLanguageLiveDownToTheWidgetsInTheWorkspace)
{
    auto app = start(AppThemeMode::light, "system");
    EXPECT_EQ(app->language(), QStringLiteral("ru")) << "Swedish then Russian preferred";

    // The retry callback is empty because only the button's text is checked; the button is found
    // by name anywhere under the app.
    auto* note = new ErrorNote(app->context(), [] {});
    note->setObjectName(QStringLiteral("probe"));
    app->shell()->setWorkspace(note);
    auto* retry = app->findChild<M3Button*>(QStringLiteral("retryButton"));
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), lookupL(QStringLiteral("ru"))->retry());

    // Qt's own texts (a text field's context menu) follow as well.
    EXPECT_NE(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));

    providers.setAppearance(AppThemeMode::light, "en");
    EXPECT_EQ(app->language(), QStringLiteral("en"));
    EXPECT_EQ(retry->text(), lookupL(QStringLiteral("en"))->retry());
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo"), QStringLiteral("&Undo"));

    // A stored code outside the list shows English; "system" with no
    // preferred locale at all as well.
    providers.setAppearance(AppThemeMode::light, "ru");
    // ru is set first so that switching to xx is a real change away from a non-English language,
    // and the resulting en must come from the fallback.
    providers.setAppearance(AppThemeMode::light, "xx");
    EXPECT_EQ(app->language(), QStringLiteral("en"));
    systemLocales.clear();
    providers.setAppearance(AppThemeMode::light, "system");
    EXPECT_EQ(app->language(), QStringLiteral("en"));
}

TEST_F(StelmarAppTest, QtsOwnTextsFollowEveryLanguageQtTranslates)
{
    auto app = start(AppThemeMode::light, "en");
    // Portuguese and Chinese come as regional translations; Hindi,
    // Indonesian and Vietnamese have none and stay English.
    struct Case {
        const char* language;
        bool translated;
    };
    // Each language is set, then a Qt-owned string is checked: translated means it differs from
    // the English source text.
    for (const Case& c : {Case{"pt", true}, Case{"zh", true}, Case{"de", true}, Case{"ja", true},
                          Case{"hi", false}, Case{"en", false}}) {
        providers.setAppearance(AppThemeMode::light, c.language);
        ASSERT_EQ(app->language(), QString::fromLatin1(c.language));
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Undo") != QStringLiteral("&Undo"), c.translated)
            << c.language;
    }
}

TEST(StelmarStyleTest, TooltipsWaitAndPasswordsShowBullets)
{
    const StelmarStyle style;
    // Tool tips wait 300 ms before showing, and password fields mask with U+2022.
    EXPECT_EQ(style.styleHint(QStyle::SH_ToolTip_WakeUpDelay), 300);
    EXPECT_EQ(style.styleHint(QStyle::SH_LineEdit_PasswordCharacter), 0x2022);
}

TEST_F(StelmarAppTest, ShellScreenshotsInBothThemes)
{
    auto app = start(AppThemeMode::light, "en");
    EXPECT_NE(app->findChild<QWidget*>(QStringLiteral("workspace")), nullptr) << "the shell shows the workspace";
    auto* empty = new EmptyState(app->context(), Icon::wallet);
    empty->setTexts(app->context().l10n().noAccounts(), app->context().l10n().noAccountsHint());
    app->shell()->setWorkspace(empty);
    // Waits until the shell has replaced its default workspace widget with the empty state before
    // taking the light picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->findChild<QWidget*>(QStringLiteral("workspace")) == nullptr; }));
    test::saveScreenshot(*app, QStringLiteral("shell_light"));
    providers.setAppearance(AppThemeMode::dark, "en");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->isAnimatingTheme(); }));
    test::saveScreenshot(*app, QStringLiteral("shell_dark"));
}

} // namespace
} // namespace stelmar::ui
