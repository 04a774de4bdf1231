/*
 * Drives the settings screen as a user would, through clicks, keys, the wheel and the popup's
 * activation, and checks both the commands that reach the providers and what the screen shows
 * afterwards. Each test builds the screen over a shared UI context and a FakeUiProviders whose
 * settings commands log every request as a short "kind:value" string. The commands' service gate
 * can be closed to hold answers back. The system locale list is read through a lambda over a
 * fixture field, so a test can change that field and republish the settings to make the screen
 * look again. Widgets are found by object name, so renaming one in the screen breaks these
 * lookups.
 */
#include "ui/screens/settings_screen.h"

#include "support/fake_ui_providers.h"
#include "support/ui_screenshots.h"
#include "support/ui_test_context.h"
#include "ui/widgets/kit.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::ui {
namespace {

class SettingsScreenTest : public ::testing::Test {
protected:
    // Each call builds a new screen, and reassigning the unique_ptr destroys any previous one
    // first. The assertion inside this void helper ends only the helper, not the calling test.
    void open(int width = 900, int height = 700)
    {
        // The lambda returns systemLocales as it is when called, not as it was at construction,
        // which is what lets a test swap the list later and see the screen follow.
        screen = std::make_unique<SettingsScreen>(*context, providers, [this] { return systemLocales; });
        screen->resize(width, height);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }

    template<typename W>
    W* find(const char* name) const
    {
        // findChild searches the whole tree under the screen, so each object name used here must
        // be unique there.
        auto* widget = screen->findChild<W*>(QString::fromLatin1(name));
        // EXPECT rather than ASSERT lets the helper return a value; a missing widget marks the
        // test failed and null is returned.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QComboBox* picker() const { return find<QComboBox>("languagePicker"); }
    // Rows reuse the child names rowHint and rowLabel, so the lookup is scoped to the named row
    // first.
    QLabel* hintOf(const char* row) const { return find<QWidget>(row)->findChild<QLabel*>(QStringLiteral("rowHint")); }
    QLabel* labelOf(const char* row) const
    {
        return find<QWidget>(row)->findChild<QLabel*>(QStringLiteral("rowLabel"));
    }
    // Returned by reference so a test can clear the log between cases.
    std::vector<std::string>& calls() { return providers.fakeSettingsCommands().calls; }

    // Picks an entry as the user does: the popup's choice.
    void choose(int index)
    {
        QComboBox* box = picker();
        box->setCurrentIndex(index);
        // setCurrentIndex alone does not raise activated, the signal of a user's pick that the
        // screen acts on. Both are sent, in this order, so the box already shows the entry when
        // the handler runs.
        Q_EMIT box->activated(index);
    }

    std::unique_ptr<UiContext> context = test::makeUiContext();
    test::FakeUiProviders providers;
    // A single default locale; tests overwrite it before open() or before republishing the
    // settings.
    QStringList systemLocales{QStringLiteral("en-US")};
    std::unique_ptr<SettingsScreen> screen;
};

TEST_F(SettingsScreenTest, TheLanguagePickerNamesWhatTheSystemMeansAndMarksMachineTranslations)
{
    // With sv-SE first, the expected text below names German, so the system entry skips a locale
    // the picker lacks and takes the next one the list offers.
    systemLocales = {QStringLiteral("sv-SE"), QStringLiteral("de-DE")};
    open();
    QComboBox* box = picker();
    // One system entry at index 0 plus sixteen languages.
    ASSERT_EQ(box->count(), 17);
    EXPECT_EQ(box->itemText(0), context->l10n().languageSystem() + QStringLiteral(" · Deutsch"));
    // The default settings follow the system, so index 0 starts out current.
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_TRUE(hintOf("languageRow")->isVisibleTo(screen.get()));
    // German is machine-translated, so the row's hint carries the machine note.
    EXPECT_EQ(hintOf("languageRow")->text(), context->l10n().languageMachineNote());

    // From index 1 on, the item data holds the language code and role UserRole+1 flags a machine
    // translation; that flag must be true for every code except en and ru.
    for (int i = 1; i < box->count(); ++i) {
        const std::string code = box->itemData(i).toString().toStdString();
        const bool handWritten = code == "en" || code == "ru";
        EXPECT_EQ(box->itemData(i, Qt::UserRole + 1).toBool(), !handWritten) << code;
    }

    // The system in Russian: hand-written, no note.
    systemLocales = {QStringLiteral("ru-RU")};
    // Republishing unchanged settings makes the screen read the locales again, and the lambda now
    // returns ru-RU.
    providers.setSettings(providers.settings());
    EXPECT_EQ(box->itemText(0), context->l10n().languageSystem() + QStringLiteral(" · Русский"));
    EXPECT_FALSE(hintOf("languageRow")->isVisibleTo(screen.get()));
}

TEST_F(SettingsScreenTest, ControlsDriveTheCommandsAndShowTheStateTheyReach)
{
    open();
    QComboBox* box = picker();
    choose(box->findData(QStringLiteral("en")));
    EXPECT_EQ(providers.settings().locale, "en");
    choose(box->findData(QStringLiteral("en")));  // the same entry again changes nothing
    // Index 0 stands for the locale value "system".
    choose(0);
    EXPECT_EQ(providers.settings().locale, "system");
    // Scrolling the page over the picker changes nothing.
    const QPoint centre = box->rect().center();
    // An angle delta of -120 is one notch downwards, with no pixel delta and no inversion.
    QWheelEvent wheel(centre, box->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    EXPECT_EQ(box->currentIndex(), 0);

    auto* theme = find<SegmentedButton>("themeSelector");
    EXPECT_EQ(theme->selected(), 1) << "dark, the default, is the second segment";
    const QRect segments = theme->rect();
    // With three equal segments, 5/6 of the width is the middle of the third (light) and 1/6 the
    // middle of the first (system). For example, a width of 300 puts the clicks at x 250 and 50.
    QTest::mouseClick(theme, Qt::LeftButton, {}, QPoint(segments.width() * 5 / 6, segments.height() / 2));
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
    // Light is already selected here; the log below holds one theme:light, so picking the current
    // segment again sends nothing.
    QTest::mouseClick(theme, Qt::LeftButton, {}, QPoint(segments.width() * 5 / 6, segments.height() / 2));
    QTest::mouseClick(theme, Qt::LeftButton, {}, QPoint(segments.width() / 6, segments.height() / 2));
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::system);

    auto* tray = find<M3Switch>("minimizeToTraySwitch");
    // Minimize-to-tray starts on in the default settings.
    EXPECT_TRUE(tray->isChecked());
    QTest::mouseClick(tray, Qt::LeftButton);
    EXPECT_FALSE(providers.settings().minimizeToTray);
    EXPECT_FALSE(tray->isChecked());

    auto* autostart = find<M3Switch>("autostartSwitch");
    QTest::mouseClick(autostart, Qt::LeftButton);
    EXPECT_TRUE(autostart->isChecked());

    // The log proves the order, and that the repeats (the second en, the second light) sent
    // nothing.
    EXPECT_EQ(calls(), (std::vector<std::string>{"locale:en", "locale:system", "theme:light", "theme:system",
                                                  "tray:off", "autostart:on"}));
}

TEST_F(SettingsScreenTest, ARefusedLoginItemDisablesTheSwitchAndMarksTheRow)
{
    open();
    // Set after the screen is built; it decides the answer to the click that follows.
    providers.fakeSettingsCommands().autostartReaches = false;
    auto* autostart = find<M3Switch>("autostartSwitch");
    QTest::mouseClick(autostart, Qt::LeftButton);

    EXPECT_FALSE(autostart->isChecked()) << "shows the state the system reached";
    EXPECT_FALSE(autostart->isEnabled());
    const AppSemantics colors = context->semantics();
    EXPECT_EQ(hintOf("autostartRow")->text(), context->l10n().autoStartUnavailable());
    // The hint takes the theme's warning colour and the label the muted one, both read from the
    // same semantics the screen uses.
    EXPECT_EQ(hintOf("autostartRow")->palette().color(QPalette::WindowText), colors.warning);
    EXPECT_EQ(labelOf("autostartRow")->palette().color(QPalette::WindowText), colors.muted);

    // A click on the now disabled switch must not reach the commands; the log keeps its single
    // entry.
    QTest::mouseClick(autostart, Qt::LeftButton);
    EXPECT_EQ(calls(), std::vector<std::string>{"autostart:on"});
    test::saveScreenshot(*screen, QStringLiteral("settings_autostart_unavailable"));
}

// A switch whose change goes through a host service keeps showing the
// current state, disabled, until the service answers, then shows the state
// reached; a refusal of the login item leaves the row unavailable.
TEST_F(SettingsScreenTest, ServiceSwitchesWaitForTheAnswerAndShowTheStateReached)
{
    // An empty autostartReaches keeps the provider's default answer; shownAfter and enabledAfter
    // are what the switch must show once the answer is in.
    struct Case {
        const char* name;
        const char* switchName;
        std::optional<bool> autostartReaches;
        bool shownAfter;
        bool enabledAfter;
        std::string call;
    };
    const std::vector<Case> cases = {
        {"tray off", "minimizeToTraySwitch", std::nullopt, false, true, "tray:off"},
        {"login item on", "autostartSwitch", std::nullopt, true, true, "autostart:on"},
        {"login item refused", "autostartSwitch", false, false, false, "autostart:on"},
    };
    for (const Case& c : cases) {
        // The providers outlive each screen, so every case restores the default settings and
        // clears the log first; otherwise the tray case's off state would carry into the next
        // case.
        providers.setSettings(defaultSettings);
        calls().clear();
        providers.fakeSettingsCommands().autostartReaches = c.autostartReaches;
        open();
        auto* toggle = find<M3Switch>(c.switchName);
        const bool before = toggle->isChecked();
        test::FakeSettingsCommands& service = providers.fakeSettingsCommands();
        // Closing the gate holds every request in the service until it is opened again below.
        service.service.close();

        QTest::mouseClick(toggle, Qt::LeftButton);
        EXPECT_EQ(toggle->isChecked(), before) << c.name << ": no flip before the answer";
        EXPECT_TRUE(toggle->isWaiting()) << c.name;
        // While one request waits, a second click and a Space must both be swallowed.
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_EQ(calls(), std::vector<std::string>{c.call}) << c.name << ": one request while one waits";

        service.service.open();
        // waiting() counts held requests. Once it reaches zero, qWait(0) runs the queued events
        // that carry the answer into the switch.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.service.waiting() == 0; })) << c.name;
        QTest::qWait(0);
        EXPECT_EQ(toggle->isChecked(), c.shownAfter) << c.name;
        EXPECT_EQ(toggle->isEnabled(), c.enabledAfter) << c.name;
        if (!c.enabledAfter) {
            EXPECT_EQ(hintOf("autostartRow")->text(), context->l10n().autoStartUnavailable()) << c.name;
        }
        // Destroys this case's screen before the next open() builds another.
        screen.reset();
    }
}

// Space on a switch that waits for its answer leaves the focus on it, so a
// second Space does not turn the next switch on.
TEST_F(SettingsScreenTest, ASwitchKeepsTheFocusWhileItWaits)
{
    open();
    // Key events need the window to be active for the focus set below to take effect.
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    test::FakeSettingsCommands& service = providers.fakeSettingsCommands();
    service.service.close();
    auto* tray = find<M3Switch>("minimizeToTraySwitch");
    tray->setFocus(Qt::TabFocusReason);
    // The key goes to whatever really holds the focus, so a focus move on the first Space would
    // send the second one elsewhere.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(QApplication::focusWidget(), tray);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(calls(), std::vector<std::string>{"tray:off"});
    // Autostart still off proves the second Space did not reach the next switch.
    EXPECT_FALSE(providers.settings().autostart);

    service.service.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.service.waiting() == 0; }));
    QTest::qWait(0);
    EXPECT_EQ(QApplication::focusWidget(), tray);
    EXPECT_FALSE(tray->isWaiting());
    // Once the answer is in, the switch takes Space again and sends the opposite state.
    QTest::keyClick(tray, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.service.waiting() == 0; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{"tray:off", "tray:on"}));
}

// The closed language picker changes nothing from the keyboard: the arrows
// open its list, and only a choice there (Enter) changes the language.
TEST_F(SettingsScreenTest, TheClosedLanguagePickerOpensOnTheArrowsAndChangesOnlyOnAChoice)
{
    open();
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    QComboBox* box = picker();
    // On a closed picker each of these keys, a letter included, only opens the list; none changes
    // the index or sends a command.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_Home, Qt::Key_PageDown, Qt::Key_D}) {
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, key);
        EXPECT_EQ(box->currentIndex(), 0) << key;
        EXPECT_TRUE(calls().empty()) << key;
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); })) << key << " opens the list";
        // The list is closed again, and the test waits for that before the next key so each key
        // starts from a closed picker.
        box->hidePopup();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box->view()->isVisible(); }));
    }
    EXPECT_EQ(providers.settings().locale, "system");

    // In the open list the arrows move freely; Enter picks.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
    // From row 0, `english` presses of Down land on that row; for example, if en sits at index 3,
    // three presses reach it.
    const int english = box->findData(QStringLiteral("en"));
    for (int i = 0; i < english; ++i) {
        QTest::keyClick(box->view(), Qt::Key_Down);
    }
    EXPECT_TRUE(calls().empty()) << "moving in the open list changes nothing";
    // Return in the open list is the choice that sends the one locale command.
    QTest::keyClick(box->view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->view()->isVisible(); }));
    EXPECT_EQ(calls(), std::vector<std::string>{"locale:en"});
    EXPECT_EQ(providers.settings().locale, "en");
}

// Only the primary button picks a theme.
TEST_F(SettingsScreenTest, OnlyThePrimaryButtonPicksATheme)
{
    open();
    auto* theme = find<SegmentedButton>("themeSelector");
    // The middle of the third segment, the light theme (see the 5/6 example above).
    const QPoint light(theme->width() * 5 / 6, theme->height() / 2);
    // Neither the right nor the middle button may change the selection or send a command.
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        QTest::mouseClick(theme, button, {}, light);
        EXPECT_EQ(providers.settings().themeMode, AppThemeMode::dark) << button;
        EXPECT_EQ(theme->selected(), 1) << button;
    }
    EXPECT_TRUE(calls().empty());
    QTest::mouseClick(theme, Qt::LeftButton, {}, light);
    EXPECT_EQ(providers.settings().themeMode, AppThemeMode::light);
}

TEST_F(SettingsScreenTest, FollowsExternalChangesInPlace)
{
    open();
    QComboBox* box = picker();
    box->setFocus();
    // The focus is confirmed before the update, so the check after it shows the update did not
    // take the focus away.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->hasFocus(); }));

    // The fields are positional; the checks below read them as locale ru, light theme (segment 2),
    // tray off and autostart on.
    providers.setSettings(SettingsView{"ru", AppThemeMode::light, false, true, true});
    EXPECT_EQ(box->currentData().toString(), QStringLiteral("ru"));
    EXPECT_EQ(find<SegmentedButton>("themeSelector")->selected(), 2);
    EXPECT_FALSE(find<M3Switch>("minimizeToTraySwitch")->isChecked());
    EXPECT_TRUE(find<M3Switch>("autostartSwitch")->isChecked());
    EXPECT_TRUE(box->hasFocus()) << "an update keeps the focus";
    EXPECT_TRUE(calls().empty()) << "showing a change is not making one";
}

TEST_F(SettingsScreenTest, AHandEditedCodeIsShownAndKeptUntilAnotherIsPicked)
{
    // copyWith with a designated initializer replaces only the locale and keeps the other
    // defaults.
    providers.setSettings(defaultSettings.copyWith({.locale = "xx-not-a-language"}));
    open();
    QComboBox* box = picker();
    // An unknown stored code gets an 18th entry of its own so that it can be shown as current.
    ASSERT_EQ(box->count(), 18);
    EXPECT_EQ(box->currentText(), QStringLiteral("xx-not-a-language"));
    // An unknown code has no machine note to show.
    EXPECT_FALSE(hintOf("languageRow")->isVisibleTo(screen.get()));

    // Republishing with another field changed must keep the unknown code, not replace or send a
    // locale.
    providers.setSettings(providers.settings().copyWith({.themeMode = AppThemeMode::light}));
    EXPECT_EQ(providers.settings().locale, "xx-not-a-language");
    EXPECT_EQ(box->currentText(), QStringLiteral("xx-not-a-language"));
    EXPECT_TRUE(calls().empty());

    choose(box->findData(QStringLiteral("de")));
    EXPECT_EQ(providers.settings().locale, "de");
    EXPECT_EQ(box->count(), 17) << "the unknown entry goes once another is chosen";
}

TEST_F(SettingsScreenTest, NarrowRowsStackTheirControlsUnderTheTexts)
{
    // 420 px is narrow enough for every row to stack its control under its texts.
    open(420, 700);
    for (const char* row : {"languageRow", "themeRow", "minimizeToTrayRow", "autostartRow"}) {
        QWidget* widget = find<QWidget>(row);
        const QLabel* label = labelOf(row);
        // The last direct child is taken as the row's control, so the control must be created
        // after the texts.
        QWidget* control = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).last();
        EXPECT_GE(control->geometry().top(), label->geometry().bottom()) << row;
        // Stacked controls line up at a 16 px left inset.
        EXPECT_EQ(control->geometry().left(), 16) << row;
    }
    test::saveScreenshot(*screen, QStringLiteral("settings_narrow"));

    screen->resize(900, 700);
    // qWait(0) lets the relayout posted by the resize run before the geometry is read.
    QTest::qWait(0);
    QWidget* row = find<QWidget>("themeRow");
    QWidget* control = find<QWidget>("themeSelector");
    EXPECT_LT(control->geometry().top(), labelOf("themeRow")->geometry().bottom());
    // right() is left + width - 1, so a 16 px right margin gives row width - 17. For example, in
    // an 800 px row the control ends at x 783, leaving x 784 to 799 free.
    EXPECT_EQ(control->geometry().right(), row->width() - 16 - 1);
}

TEST_F(SettingsScreenTest, Screenshots)
{
    systemLocales = {QStringLiteral("de-DE")};
    open();
    test::saveScreenshot(*screen, QStringLiteral("settings_light"));
    // The same screen follows a theme change and then a catalogue change in place, with no
    // rebuild.
    context->setTheme(AppTheme::dark());
    test::saveScreenshot(*screen, QStringLiteral("settings_dark"));
    context->setCatalog(lookupL(QStringLiteral("ru")));
    EXPECT_EQ(find<QLabel>("settingsTitle")->text(), lookupL(QStringLiteral("ru"))->settingsTitle());
    test::saveScreenshot(*screen, QStringLiteral("settings_dark_ru"));
    QComboBox* box = picker();
    box->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box->view()->isVisible(); }));
    // The popup list is a window of its own, so the view's window is captured rather than the
    // screen.
    test::saveScreenshot(*box->view()->window(), QStringLiteral("settings_language_popup_dark"));
    box->hidePopup();
}

} // namespace
} // namespace stelmar::ui
