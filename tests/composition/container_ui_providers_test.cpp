#include "composition/composition_root.h"

#include "app_state/accounts_notifier.h"
#include "app_state/settings_notifier.h"
#include "support/fake_limit_engine.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/run_task.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stelmar {
namespace {

using test::runTask;

// The interface's view over a root container with an empty account list.
struct ContainerUiProvidersTest : ::testing::Test {
    std::shared_ptr<test::FakeSettingsStore> store = std::make_shared<test::FakeSettingsStore>();
    ProviderContainer container{{
        settingsStoreProvider.overrideWithValue(store),
        secureStoreProvider.overrideWithValue(std::make_shared<test::FakeSecureStore>()),
        enforcementLogProvider.overrideWithValue(NoopAppendOnlyLog::shared()),
        limitEnginePortProvider.overrideWithValue(std::make_shared<test::FakeLimitEngine>()),
        exchangeClientFactoryProvider.overrideWithValue([](std::string exchange) { return createExchange(exchange); }),
        minimizeToTrayHookProvider.overrideWithValue([](bool) -> QCoro::Task<void> { co_return; }),
        autostartHookProvider.overrideWithValue([](bool enabled) -> QCoro::Task<bool> { co_return enabled; }),
    }};
    ContainerUiProviders providers{container};
};

TEST_F(ContainerUiProvidersTest, SettingsFollowTheNotifierAndAnnounceChanges)
{
    EXPECT_EQ(providers.settings(), defaultSettings);

    QSignalSpy changed(&providers, &ui::UiProviders::settingsChanged);
    SettingsCommands* commands = providers.settingsCommands();
    ASSERT_NE(commands, nullptr);
    runTask(commands->setThemeMode(AppThemeMode::light));
    runTask(commands->setLocale("de"));

    EXPECT_EQ(providers.settings(), defaultSettings.copyWith({.locale = "de", .themeMode = AppThemeMode::light}));
    EXPECT_EQ(changed.count(), 2);

    runTask(commands->setMinimizeToTray(false));
    runTask(commands->setAutostart(true));
    EXPECT_EQ(providers.settings(), container.notifier(settingsProvider).state());
    EXPECT_FALSE(providers.settings().minimizeToTray);
    EXPECT_TRUE(providers.settings().autostart);
}

TEST_F(ContainerUiProvidersTest, TheSelectionIsTheContainersAndIsAnnounced)
{
    EXPECT_TRUE(providers.accounts().empty());
    EXPECT_EQ(providers.selectedAccountId(), std::nullopt);
    QSignalSpy selected(&providers, &ui::UiProviders::selectedAccountIdChanged);

    providers.setSelectedAccountId(std::string("a1"));

    EXPECT_EQ(container.notifier(selectedAccountIdProvider).state(), "a1");
    EXPECT_EQ(providers.selectedAccountId(), "a1");
    EXPECT_EQ(selected.count(), 1);
    EXPECT_NE(providers.accountCommands(), nullptr);
}

} // namespace
} // namespace stelmar
