/*
 * Tests ContainerUiProviders, which presents a provider container to the interface. Settings reads
 * follow the settings notifier, and each change emits settingsChanged. The selected account lives
 * in the container. The running version, which arrives later, and the update info both emit
 * updateInfoChanged. The last test shows settings changed through the interface surviving a new
 * container over the same file. bindings() supplies fakes and hooks that always succeed.
 */
#include "composition/composition_root.h"

#include "app_state/accounts_notifier.h"
#include "app_state/settings_notifier.h"
#include "support/call_gate.h"
#include "support/fake_limit_engine.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/run_task.h"
#include "../app_state/settings_file.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stelmar {
namespace {

using test::runTask;

// The bindings a root container needs for the interface's view, with an
// empty account list, plus `extra`.
std::vector<ProviderOverride> bindings(std::shared_ptr<SettingsStore> store, std::vector<ProviderOverride> extra = {})
{
    // The autostart hook answers the wanted state, so setAutostart(true) ends with autostart on.
    // The tray hook does nothing.
    std::vector<ProviderOverride> all{
        settingsStoreProvider.overrideWithValue(std::move(store)),
        secureStoreProvider.overrideWithValue(std::make_shared<test::FakeSecureStore>()),
        enforcementLogProvider.overrideWithValue(NoopAppendOnlyLog::shared()),
        limitEnginePortProvider.overrideWithValue(std::make_shared<test::FakeLimitEngine>()),
        exchangeClientFactoryProvider.overrideWithValue([](std::string exchange) { return createExchange(exchange); }),
        minimizeToTrayHookProvider.overrideWithValue([](bool) -> QCoro::Task<void> { co_return; }),
        autostartHookProvider.overrideWithValue([](bool enabled) -> QCoro::Task<bool> { co_return enabled; }),
    };
    // Extra bindings are appended after the defaults.
    for (ProviderOverride& override : extra) {
        all.push_back(std::move(override));
    }
    return all;
}

// Members start in declaration order: store, then the container over it, then the providers over
// the container.
struct ContainerUiProvidersTest : ::testing::Test {
    std::shared_ptr<test::FakeSettingsStore> store = std::make_shared<test::FakeSettingsStore>();
    ProviderContainer container{bindings(store)};
    ContainerUiProviders providers{container};
};

TEST_F(ContainerUiProvidersTest, SettingsFollowTheNotifierAndAnnounceChanges)
{
    // Nothing is stored, so the defaults load.
    EXPECT_EQ(providers.settings(), defaultSettings);

    QSignalSpy changed(&providers, &ui::UiProviders::settingsChanged);
    SettingsCommands* commands = providers.settingsCommands();
    ASSERT_NE(commands, nullptr);
    runTask(commands->setThemeMode(AppThemeMode::light));
    runTask(commands->setLocale("de"));

    EXPECT_EQ(providers.settings(), defaultSettings.copyWith({.locale = "de", .themeMode = AppThemeMode::light}));
    // One signal per change: two changes, two signals.
    EXPECT_EQ(changed.count(), 2);

    runTask(commands->setMinimizeToTray(false));
    runTask(commands->setAutostart(true));
    // The providers report exactly the notifier's state.
    EXPECT_EQ(providers.settings(), container.notifier(settingsProvider).state());
    EXPECT_FALSE(providers.settings().minimizeToTray);
    EXPECT_TRUE(providers.settings().autostart);
}

TEST_F(ContainerUiProvidersTest, TheSelectionIsTheContainersAndIsAnnounced)
{
    EXPECT_TRUE(providers.accounts().empty());
    EXPECT_EQ(providers.selectedAccountId(), std::nullopt);
    QSignalSpy selected(&providers, &ui::UiProviders::selectedAccountIdChanged);

    // The selection is written into the container's notifier and announced once.
    providers.setSelectedAccountId(std::string("a1"));

    EXPECT_EQ(container.notifier(selectedAccountIdProvider).state(), "a1");
    EXPECT_EQ(providers.selectedAccountId(), "a1");
    EXPECT_EQ(selected.count(), 1);
    // Account commands are available even with no accounts.
    EXPECT_NE(providers.accountCommands(), nullptr);
}

TEST_F(ContainerUiProvidersTest, UpdateInformationAndRunningVersionAreAnnounced)
{
    EXPECT_EQ(providers.updateInfo(), std::nullopt);
    EXPECT_EQ(providers.appVersion(), std::nullopt) << "no host to ask in this container";

    // The package information answers later, as the host's does.
    test::CallGate answer;
    // The closed gate holds the version answer pending.
    answer.close();
    ProviderContainer withVersion{bindings(store, {appVersionProvider.overrideWithValue(
        [&answer]() -> QCoro::Task<std::optional<std::string>> {
            co_await answer.pass();
            co_return std::string("1.3.0");
        })})};
    ContainerUiProviders ui(withVersion);
    QSignalSpy changed(&ui, &ui::UiProviders::updateInfoChanged);
    EXPECT_EQ(ui.appVersion(), std::nullopt);
    answer.open();
    // Opening the gate lets the version arrive. The wait polls until then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui.appVersion().has_value(); }));
    EXPECT_EQ(ui.appVersion(), "1.3.0");
    // The arriving version emits updateInfoChanged once.
    EXPECT_EQ(changed.count(), 1);

    const AppUpdateInfo info{"1.4.0", "https://example.com/d", std::nullopt, std::nullopt};
    // Setting update info through the notifier emits the same signal again, making two.
    withVersion.notifier(updateInfoProvider).setState(info);
    EXPECT_EQ(ui.updateInfo(), info);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ContainerUiProvidersFileTest, SettingsChangedThroughTheInterfaceSurviveARestart)
{
    test::SettingsFile file;
    // Each call opens a fresh store over the same file. The second container therefore sees only
    // what the first wrote.
    const auto containerOver = [&file] {
        return std::make_unique<ProviderContainer>(bindings(file.open()));
    };
    // Every saved field differs from the defaults (system locale, dark theme, minimize on,
    // autostart off).
    const SettingsView wanted{"uk", AppThemeMode::system, false, true, true};
    {
        auto container = containerOver();
        ContainerUiProviders providers(*container);
        SettingsCommands* commands = providers.settingsCommands();
        runTask(commands->setLocale("uk"));
        runTask(commands->setThemeMode(AppThemeMode::system));
        runTask(commands->setMinimizeToTray(false));
        runTask(commands->setAutostart(true));
        EXPECT_EQ(providers.settings(), wanted);
    }
    auto container = containerOver();
    ContainerUiProviders providers(*container);
    EXPECT_EQ(providers.settings(), wanted);
}

} // namespace
} // namespace stelmar
