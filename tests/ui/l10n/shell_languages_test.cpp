/*
 * Shows the whole application shell in each of the sixteen languages. The chosen code is stored
 * through FakeUiProviders' appearance setting, while the fake platform reports only US English and
 * a light system theme. Once the app is shown, its language must equal the stored code. A page of
 * shared widgets filled with that catalog's texts then goes into the shell's workspace, and a
 * screenshot is saved.
 */
#include "support/fake_ui_providers.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/app/stelmar_app.h"
#include "ui/widgets/shared_widgets.h"

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace stelmar::ui {
namespace {

using namespace Qt::StringLiterals;

// Parameter: a language code as a C string.
class ShellInEveryLanguage : public ::testing::TestWithParam<const char*> {};

// The shell with shared widgets in its workspace, in the chosen language;
// the picture goes into the build tree for people to look at.
TEST_P(ShellInEveryLanguage, ShowsTheChosenLanguage) {
    const QString code = QString::fromLatin1(GetParam());
    test::makeUiContext();  // the fixed UI font and the icon font
    test::FakeUiProviders providers;
    ShellPlatform platform;
    // Only US English is preferred, so any other language in the picture must come from the stored
    // setting.
    platform.preferredLocales = [] { return QStringList{u"en-US"_s}; };
    platform.systemIsDark = [] { return false; };
    // Light theme and the language code under test.
    providers.setAppearance(AppThemeMode::light, code.toStdString());

    StelmarApp app(providers, platform);
    app.resize(900, 700);
    app.show();
    // Waits until the window is exposed, so that the language check and the later screenshot see a
    // shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    ASSERT_EQ(app.language(), code);

    UiContext& context = app.context();
    const L& l = context.l10n();
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* header = new SectionHeader(context, page);
    header->setHeader(l.positionsTitle(), 2);
    column->addWidget(header);
    auto* badge = new AccountModeBadge(context, true, page);
    column->addWidget(badge);
    auto* empty = new EmptyState(context, Icon::inbox, page);
    empty->setTexts(l.noAccounts(), l.noAccountsHint());
    column->addWidget(empty);
    auto* error = new ErrorNote(context, [] {}, page);
    error->setMessage(l.errorPrefix(l.protError()));
    column->addWidget(error);
    auto* notes = new EmptyState(context, Icon::warningAmber, page);
    // Count 3 and a fixed amount, with cutTail appended after a space, as one longer body text.
    notes->setTexts(l.cutTitle(), l.cutBody(3, u"15.5"_s) + u" "_s + l.cutTail());
    column->addWidget(notes);
    column->addStretch();
    app.shell()->setWorkspace(page);
    // The page must be visible inside the shell before the screenshot is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->isVisible(); }));

    // saveScreenshot must answer a non-empty string.
    EXPECT_FALSE(test::saveScreenshot(app, u"shell_"_s + code).isEmpty());
}

// Each case is named by its code.
INSTANTIATE_TEST_SUITE_P(Languages, ShellInEveryLanguage,
                         ::testing::Values("de", "en", "es", "fr", "hi", "id", "it", "ja", "ko",
                                           "pl", "pt", "ru", "tr", "uk", "vi", "zh"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace stelmar::ui
