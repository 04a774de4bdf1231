/*
 * Tests the composition root. createExchange accepts exactly one exchange name, answers a new
 * client on every call, and throws invalid_argument naming the input for any other name.
 * rootOverrides binds the cut ledger held by the platform services.
 */
#include "composition/composition_root.h"

#include "data/bybit/bybit_exchange_client.h"
#include "engine/host/loopback_messenger.h"
#include "platform/platform_services.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/memory_cut_ledger.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace stelmar {
namespace {

TEST(CreateExchange, AnswersANewBybitClientForTheExactName)
{
    const auto first = createExchange("Bybit");
    const auto second = createExchange("Bybit");
    EXPECT_NE(dynamic_cast<BybitExchangeClient*>(first.get()), nullptr);
    // Two calls give two distinct objects, so no client is shared.
    EXPECT_NE(first, second);
}

TEST(CreateExchange, RefusesEveryOtherName)
{
    // Other case, a trailing space, the empty name and another exchange are all refused.
    for (const std::string name : {"bybit", "BYBIT", "Bybit ", "", "Binance"}) {
        try {
            createExchange(name);
            ADD_FAILURE() << "accepted \"" << name << "\"";
        } catch (const std::invalid_argument& error) {
            // The message is a fixed prefix followed by the name exactly as given.
            EXPECT_EQ(std::string(error.what()), "Биржа не поддерживается: " + name);
        }
    }
}

// Every account's runtime reads the ledger of cuts in flight from the
// container: the root binds the one the host services opened.
TEST(RootOverrides, BindTheLedgerOfCutsInFlightTheServicesOpened)
{
    engine::LoopbackMessenger loop;
    const auto ledger = std::make_shared<test::MemoryCutLedger>();
    // Every other service is empty or absent. Only the ledger is checked here.
    const auto services = std::make_shared<PlatformServices>(
        std::make_shared<test::FakeSecureStore>(), std::make_shared<test::FakeSettingsStore>(),
        std::shared_ptr<AutostartService>(), NoopAppendOnlyLog::shared(), std::shared_ptr<AppWindow>(),
        std::shared_ptr<AppTray>(), std::unique_ptr<SingleInstanceGuard>(), ledger);
    ProviderContainer container(rootOverrides(services, loop.app()));
    // The container answers the same ledger object, not a copy.
    EXPECT_EQ(container.read(cutLedgerProvider), ledger);
}

} // namespace
} // namespace stelmar
