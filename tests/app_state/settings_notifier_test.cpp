/*
 * Tests the settings notifier. It checks how stored settings load with fallbacks per key, that
 * each change is published before its save, that the save lands before the tray hook runs, how
 * autostart outcomes are reported, how the login item is checked at start, and that settings
 * persist across restarts. A Harness wires a fake store and recording hooks into a provider
 * container. The container is built on the first settings() call, so a test can seed the store and
 * hook answers first. The hooks append to one log, which records the stored document at the moment
 * the tray hook runs.
 */
#include "app_state/settings_notifier.h"

#include "settings_file.h"
#include "support/fake_settings_store.h"
#include "support/run_task.h"
#include "../domain/test_names.h"


#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::FakeSettingsStore;
using test::runTask;

// Test wiring shared by the notifier tests: the fake store, the hook answers the test chooses, and
// the log the hooks fill.
struct Harness {
    std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>();
    std::vector<std::string> log;  // hook calls, with the stored settings at that moment
    std::optional<bool> autostartAnswer;  // none: the hook fails
    std::optional<bool> loginItemInPlace;  // none: cannot be told
    // Declared last, so it is destroyed before the fields its hooks read through the captured
    // this.
    std::unique_ptr<ProviderContainer> container;

    SettingsNotifier& settings()
    {
        // The container is built only once. The stored document and loginItemInPlace must be set
        // before the first call. autostartAnswer is read on each hook call, so it can change
        // between calls.
        if (!container) {
            container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
                settingsStoreProvider.overrideWithValue(store),
                minimizeToTrayHookProvider.overrideWithValue([this](bool enabled) {
                    return recordTray(enabled);
                }),
                autostartHookProvider.overrideWithValue([this](bool wanted) {
                    return answerAutostart(wanted);
                }),
                autostartStateProvider.overrideWithValue([this] { return answerLoginItem(loginItemInPlace); }),
            });
        }
        return container->notifier(settingsProvider);
    }

    QCoro::Task<void> recordTray(bool enabled)
    {
        // Reads the store at hook time. A line ending in the new document proves the save finished
        // before the hook ran. "(nothing)" means nothing was saved yet.
        log.push_back(std::string("tray ") + (enabled ? "true" : "false") + " after " +
                      store->getString("settings").value_or("(nothing)"));
        co_return;
    }

    static QCoro::Task<std::optional<bool>> answerLoginItem(std::optional<bool> inPlace)
    {
        co_return inPlace;
    }

    QCoro::Task<bool> answerAutostart(bool wanted)
    {
        log.push_back(std::string("autostart ") + (wanted ? "true" : "false"));
        // Without an answer the hook throws. The attempt is logged first, so a failed call still
        // shows in the log.
        if (!autostartAnswer) {
            throw std::runtime_error("launchctl refused");
        }
        co_return *autostartAnswer;
    }
};

struct LoadCase {
    std::string name;
    // None means the key is absent from the store, which differs from the empty-text case.
    std::optional<std::string> stored;
    SettingsView expected;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class SettingsLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadTest, ReadsStoredDocumentWithFallbacks)
{
    Harness h;
    if (GetParam().stored) {
        h.store->values["settings"] = *GetParam().stored;
    }
    EXPECT_EQ(h.settings().state(), GetParam().expected);
    EXPECT_TRUE(h.store->writes.empty());  // reading never rewrites
}

// Applies only the listed changes onto the defaults, so each case names just the fields it expects
// to differ.
SettingsView with(SettingsChanges changes)
{
    return defaultSettings.copyWith(changes);
}

std::string deeplyNested()
{
    // One hundred opening brackets then one hundred closing under "x". The case expects the
    // defaults, so this document is rejected whole, including the locale given before it.
    return R"({"locale":"ru","x":)" + std::string(100, '[') + std::string(100, ']') + "}";
}

// A wrong or odd-cased theme drops only the theme: "Light" with locale "de" still keeps "de". A
// locale or minimizeToTray of the wrong type, or bad JSON, or a non-object gives the defaults.
// Nulls act as absent keys.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoadTest,
    ::testing::Values(
        LoadCase{"nothing stored", std::nullopt, defaultSettings},
        LoadCase{"empty text", "", defaultSettings},
        LoadCase{"not JSON", "{locale:", defaultSettings},
        LoadCase{"an array", R"(["ru"])", defaultSettings},
        LoadCase{"every key", R"({"locale":"ru","themeMode":"system","minimizeToTray":false,"autostart":true})",
                 with({.locale = "ru", .themeMode = AppThemeMode::system, .minimizeToTray = false,
                       .autostart = true})},
        LoadCase{"only light theme", R"({"themeMode":"light"})", with({.themeMode = AppThemeMode::light})},
        LoadCase{"theme differing in case", R"({"themeMode":"Light","locale":"de"})", with({.locale = "de"})},
        LoadCase{"theme not a text", R"({"themeMode":1,"autostart":true})", with({.autostart = true})},
        LoadCase{"unknown locale kept", R"({"locale":"xx"})", with({.locale = "xx"})},
        LoadCase{"nulls count as absent", R"({"locale":null,"minimizeToTray":null,"autostart":null})",
                 defaultSettings},
        LoadCase{"minimize as a text", R"({"themeMode":"light","minimizeToTray":"false"})", defaultSettings},
        LoadCase{"locale as a number", R"({"themeMode":"light","locale":7})", defaultSettings},
        LoadCase{"nested too deep", deeplyNested(), defaultSettings}),
    [](const auto& info) { return test::testNameOf(info.param.name); });

TEST(SettingsNotifierTest, EveryChangeIsPublishedAndSavesTheWholeDocumentInKeyOrder)
{
    Harness h;
    SettingsNotifier& settings = h.settings();
    std::vector<SettingsView> published;
    QObject watcher;
    h.container->listen(settingsProvider, &watcher,
                        [&](const SettingsView& view) { published.push_back(view); });

    h.store->gate.close();  // the save is held: the change must be visible already
    // The returned task holds the save open behind the closed gate, while the new state is already
    // published.
    auto pending = settings.setThemeMode(AppThemeMode::light);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published.back().themeMode, AppThemeMode::light);
    h.store->gate.open();
    runTask(std::move(pending));
    runTask(settings.setLocale("uk"));

    // Each save writes all four keys in a fixed order. The first keeps the default locale
    // "system".
    EXPECT_EQ(h.store->writesOf("settings"),
              (std::vector<std::string>{
                  R"({"locale":"system","themeMode":"light","minimizeToTray":true,"autostart":false})",
                  R"({"locale":"uk","themeMode":"light","minimizeToTray":true,"autostart":false})"}));
    // The default locale "system" means following the system. After setLocale("uk") that no longer
    // holds.
    EXPECT_FALSE(settings.state().followsSystemLocale());
}

TEST(SettingsNotifierTest, MinimizeToTrayIsSavedBeforeTheWindowServiceHearsOfIt)
{
    Harness h;
    runTask(h.settings().setMinimizeToTray(false));
    // The logged document already holds minimizeToTray false and the default dark theme, so the
    // save came before the hook.
    EXPECT_EQ(h.log, (std::vector<std::string>{
                         R"(tray false after {"locale":"system","themeMode":"dark","minimizeToTray":false,"autostart":false})"}));
    EXPECT_FALSE(h.settings().state().minimizeToTray);
}

TEST(SettingsNotifierTest, AutostartShowsTheStateReachedAndMarksARefusal)
{
    struct Step {
        bool wanted;
        std::optional<bool> answer;  // none: the hook fails
        bool autostart;
        bool available;
    };
    // Each step gives wanted, hook answer, shown autostart and availability. For example, wanting
    // true and getting false shows false and marks it unavailable. A throw keeps the previous true
    // but also marks it unavailable.
    const std::vector<Step> steps{
        {true, false, false, false},  // the service answered the opposite
        {true, true, true, true},     // a later success clears the mark
        {false, std::nullopt, true, false},  // a failure keeps the old state
        {false, false, false, true},
    };
    Harness h;
    for (const Step& step : steps) {
        h.autostartAnswer = step.answer;
        runTask(h.settings().setAutostart(step.wanted));
        EXPECT_EQ(h.settings().state().autostart, step.autostart);
        EXPECT_EQ(h.settings().state().autostartAvailable, step.available);
        // The saved document holds the state reached but never the availability mark.
        const auto saved = nlohmann::json::parse(h.store->values.at("settings"));
        EXPECT_EQ(saved.at("autostart"), step.autostart);
        EXPECT_FALSE(saved.contains("autostartAvailable"));
    }
    // Every step writes once, the failing one included.
    EXPECT_EQ(h.store->writesOf("settings").size(), steps.size());
}

TEST(SettingsNotifierTest, StartAtLoginShowsTheLoginItemInPlaceAtStart)
{
    struct Case {
        const char* name;
        bool stored;
        std::optional<bool> inPlace;
        bool shown;
        bool saved;
    };
    // Each case gives the stored value, the login-item state and the expected outcome. When the
    // known state differs from the stored value, the shown value follows it and is saved once.
    // Unknown or equal states keep the stored value and write nothing.
    const Case cases[] = {
        {"entry removed by hand", true, false, false, true},
        {"entry of this program", false, true, true, true},
        {"as stored", true, true, true, false},
        {"cannot be told", true, std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.store->values["settings"] = std::string(R"({"autostart":)") + (c.stored ? "true" : "false") + "}";
        h.loginItemInPlace = c.inPlace;
        // Builds the container, which starts the login-item check on its own.
        h.settings();
        // Waits up to one second for the expected value. In the unchanged cases this holds at
        // once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.settings().state().autostart == c.shown; }, 1000));
        // A short extra wait, so a late save or hook call would still be counted below.
        QTest::qWait(10);
        EXPECT_EQ(h.settings().state().autostart, c.shown);
        EXPECT_TRUE(h.settings().state().autostartAvailable);
        EXPECT_EQ(h.store->writesOf("settings").size(), c.saved ? 1u : 0u);
        EXPECT_TRUE(h.log.empty()) << "nothing is changed at start";
    }
}

TEST(SettingsNotifierTest, AFailedSaveKeepsTheChangeInMemory)
{
    Harness h;
    // Every save fails, yet the state below still changes.
    h.store->failWrites = true;
    runTask(h.settings().setThemeMode(AppThemeMode::system));
    runTask(h.settings().setMinimizeToTray(false));
    EXPECT_EQ(h.settings().state().themeMode, AppThemeMode::system);
    // Only the tray change calls a hook, and it ran despite its save failing.
    EXPECT_EQ(h.log.size(), 1u);  // the hook still ran
}

TEST(SettingsNotifierTest, SettingsSurviveARestartThroughTheSettingsFile)
{
    const test::SettingsFile file;
    {
        // Each file.open() loads a fresh store from disk, as a new start of the program would.
        ProviderContainer container({settingsStoreProvider.overrideWithValue(file.open())});
        SettingsCommands* commands = container.read(settingsCommandsProvider);
        runTask(commands->setLocale("ja"));
        runTask(commands->setThemeMode(AppThemeMode::light));
        runTask(commands->setAutostart(true));  // default hook: answers the wanted state
    }
    ProviderContainer restarted({settingsStoreProvider.overrideWithValue(file.open())});
    // minimizeToTray was never set, so it keeps its default.
    EXPECT_EQ(restarted.notifier(settingsProvider).state(),
              with({.locale = "ja", .themeMode = AppThemeMode::light, .autostart = true}));
}

} // namespace
} // namespace stelmar
