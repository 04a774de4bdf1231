/*
 * Tests the accounts notifier end to end over fake settings and secure stores, fake exchange
 * clients, a fake limit engine and virtual time, all wired into a provider container by Harness.
 * Each test seeds the settings document or the vault, builds the notifier, and runs its commands
 * to completion with runTask. It then checks the published account views, the stored document, the
 * vault calls and the journal lines. `restart()` drops the container to stand for a new program
 * run over the same stores. Background work such as connecting is awaited with QTest::qWaitFor.
 */
#include "app_state/accounts_notifier.h"

#include "settings_file.h"
#include "data/bybit/bybit_exchange_client.h"
#include "support/fake_bybit_server.h"
#include "support/fake_bybit_stream.h"
#include "support/fake_exchange_client.h"
#include "support/fake_limit_engine.h"
#include "support/fake_secure_store.h"
#include "support/fake_settings_store.h"
#include "support/recording_log.h"
#include "support/run_task.h"
#include "support/virtual_time.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::FakeExchangeClient;
using test::FakeSecureStore;
using test::FakeSettingsStore;
using test::runTask;

using test::FakeLimitEngine;
using test::RecordingLog;
using test::VirtualTime;

// Virtual time starts at this count of microseconds, and new account ids are built from the clock,
// so `id(0)` is the first account added while the clock stands still.
constexpr std::int64_t kNow = 1'700'000'000'000'000;  // where virtual time starts

// Everything an account list is built from, and a way to build it again
// over the same stores (a restart of the program).
struct Harness {
    // Typed as the base SettingsStore so a test can put a file-backed store here. `fakeStore()`
    // casts it back and must only be used while the fake is in place.
    std::shared_ptr<SettingsStore> store = std::make_shared<FakeSettingsStore>();
    std::shared_ptr<FakeSecureStore> vault = std::make_shared<FakeSecureStore>();
    // A journal that does nothing by default. Tests that check journal lines set a RecordingLog
    // before the first `accounts()` call.
    std::shared_ptr<AppendOnlyLog> log = NoopAppendOnlyLog::shared();
    // Every fake client the factory has made, in creation order; tests look at the latest one
    // through `back()`.
    std::vector<std::shared_ptr<FakeExchangeClient>> clients;
    std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>();
    std::shared_ptr<FakeLimitEngine> engine = std::make_shared<FakeLimitEngine>();
    // Sets up each fake client as it is made.
    std::function<void(FakeExchangeClient&)> prepareClient;
    // Makes the accounts' clients instead of the fake when set.
    ExchangeClientFactory realClients;
    // Built lazily by `accounts()`, so fields changed before the first call take effect;
    // `restart()` resets it.
    std::unique_ptr<ProviderContainer> container;

    FakeSettingsStore& fakeStore() { return static_cast<FakeSettingsStore&>(*store); }

    AccountsNotifier& accounts()
    {
        if (!container) {
            // The overrides point every dependency of the notifier at the harness fields, and give
            // it the virtual clock and timers.
            container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
                settingsStoreProvider.overrideWithValue(store),
                secureStoreProvider.overrideWithValue(vault),
                enforcementLogProvider.overrideWithValue(log),
                limitEnginePortProvider.overrideWithValue(engine),
                exchangeClientFactoryProvider.overrideWithValue([this](std::string exchange) {
                    // A set `realClients` takes precedence over the fake, and the clients it makes
                    // are not recorded in `clients`.
                    if (realClients) {
                        return realClients(std::move(exchange));
                    }
                    auto client = std::make_shared<FakeExchangeClient>();
                    if (prepareClient) {
                        prepareClient(*client);
                    }
                    clients.push_back(client);
                    return std::shared_ptr<ExchangeClient>(client);
                }),
                accountsProvider.overrideWith([this](ProviderContainer& c) {
                    return std::make_shared<AccountsNotifier>(
                        c, AccountsNotifier::Options{.clock = time->clock(), .timers = time});
                }),
            });
        }
        return container->notifier(accountsProvider);
    }

    void restart()
    {
        // Dropping the container ends the notifier, while the stores held by the harness remain,
        // so the next `accounts()` reads what this run wrote. Clients are cleared so each run
        // counts its own.
        container.reset();
        clients.clear();
    }

    const AccountView& view(const std::string& id)
    {
        // Throws when no view has the id, so a missing account fails the test instead of yielding
        // some other view.
        for (const AccountView& view : accounts().state()) {
            if (view.id() == id) {
                return view;
            }
        }
        throw std::logic_error("no account " + id);
    }

    std::vector<std::string> ids()
    {
        std::vector<std::string> result;
        for (const AccountView& view : accounts().state()) {
            result.push_back(view.id());
        }
        return result;
    }
};

// The id given to an account added at this offset from the start: `id(1)` is acc_ followed by kNow
// plus one.
std::string id(std::int64_t offset)
{
    return "acc_" + std::to_string(kNow + offset);
}

RiskLimits limitsOf(const char* position, const char* entry)
{
    return newAccountLimits.copyWith(
        {.maxPositionValue = Decimal::parse(position), .maxEntryValue = Decimal::parse(entry)});
}

TEST(AccountsNotifierTest, AccountsLimitsAndKeysSurviveARestartThroughTheSettingsFile)
{
    // A real settings file; reopening it after the restart reads what the first run wrote, as a
    // new program start would.
    const test::SettingsFile file;
    Harness h;
    h.store = file.open();
    EXPECT_TRUE(h.accounts().state().empty());

    // The clock stands still: the second id is the next free number.
    const std::string first = runTask(h.accounts().addAccount("Bybit", "Основной"));
    const std::string second = runTask(h.accounts().addAccount("Bybit", "Второй"));
    EXPECT_EQ(first, id(0));
    EXPECT_EQ(second, id(1));
    // The surrounding spaces and the tab are trimmed before storing, as the check after the
    // restart shows.
    runTask(h.accounts().renameAccount(first, "  Главный\t"));
    runTask(h.accounts().updateLimits(second, limitsOf("30000.000000000000000001", "1e3")));
    runTask(h.accounts().saveCredentials(second, "key-2", "secret-2", false));
    // Reordering with only the second id puts it first; ids not named follow in their previous
    // order.
    runTask(h.accounts().reorderAccounts({second}));
    // Only one client exists so far, and its connect carries the second account's keys: the
    // account without keys made none.
    EXPECT_EQ(h.clients.size(), 1u);
    EXPECT_EQ(h.clients.back()->connectCalls.back(), (ExchangeCredentials{"key-2", "secret-2", false}));

    // The store is opened again from the same file for the new run.
    h.restart();
    h.store = file.open();
    ASSERT_EQ(h.ids(), (std::vector<std::string>{second, first}));
    EXPECT_EQ(h.view(first).label(), "Главный");
    // The first account never had keys, so it stays demo. The second was saved with false as the
    // last argument, which made it live.
    EXPECT_TRUE(h.view(first).isDemo());
    EXPECT_FALSE(h.view(first).hasCredentials());
    EXPECT_EQ(h.view(first).limits(), newAccountLimits);
    // The entry cap saved as 1e3 reads back equal to 1000, and the position cap keeps all of its
    // digits.
    EXPECT_EQ(h.view(second).limits(), limitsOf("30000.000000000000000001", "1000"));
    EXPECT_FALSE(h.view(second).isDemo());
    EXPECT_TRUE(h.view(second).hasCredentials());
    // The account with keys connects again on its own, live, with the stored keys.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.clients.empty() && !h.clients.back()->connectCalls.empty(); }));
    // The new run's client connects with the keys read from the vault, live as saved.
    EXPECT_EQ(h.clients.back()->connectCalls.back(), (ExchangeCredentials{"key-2", "secret-2", false}));
    // qWaitFor keeps the event loop running while it polls, so the reconnect started by the
    // restart can complete.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view(second).connection() == ConnectionState::connected; }));
}

TEST(AccountsNotifierTest, StoredRecordsMakeOneAccountPerIdInStoredOrder)
{
    Harness h;
    // The id b appears twice; the first record wins and the later one is dropped, keeping the
    // stored order b, a.
    h.fakeStore().values["accounts"] =
        R"([{"id":"b","label":"First B"},{"id":"a"},{"id":"b","label":"Second B"}])";
    EXPECT_EQ(h.ids(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(h.view("b").label(), "First B");
    EXPECT_EQ(h.view("a").limits(), defaultLimits);
    // An account without keys settles as disconnected rather than trying to connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view("a").connection() == ConnectionState::disconnected; }));
    // No keys anywhere: the vault is never asked, and loading writes nothing.
    EXPECT_TRUE(h.vault->calls.empty());
    EXPECT_TRUE(h.fakeStore().writes.empty());
}

TEST(AccountsNotifierTest, ARuntimesOwnChangeReachesTheDocumentWithTheNextRewrite)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    h.accounts();  // no keys in the vault: the account drops its credentials flag
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.view("a").hasCredentials(); }));
    EXPECT_EQ(h.view("a").lastError(), "API-ключи не найдены");
    // Correcting the flag at load does not rewrite the document by itself.
    EXPECT_TRUE(h.fakeStore().writes.empty());

    // The next command rewrites the whole document from the current state, so the corrected flag
    // goes out along with the new label.
    runTask(h.accounts().renameAccount("a", "Renamed"));
    const auto stored = nlohmann::json::parse(h.fakeStore().values.at("accounts"));
    EXPECT_EQ(stored[0].at("hasCredentials"), false);
    EXPECT_EQ(stored[0].at("label"), "Renamed");
}

TEST(AccountsNotifierTest, JournalHistoryIsRestoredForLiveAccountsOnly)
{
    auto log = std::make_shared<RecordingLog>();
    // Builds a journal event for an account, `at` microseconds before the start of virtual time.
    const auto event = [](const char* account, const char* message, std::int64_t at) {
        return EnforcementEvent{fromEpochMicros(kNow - at), account, "BTCUSDT",
                                EnforcementKind::positionReduced, message, true};
    };
    // Lines are stored oldest first, and one of them belongs to an account that is not in the
    // list.
    log->lines = {encodeEvent(event("a", "older", 2'000'000)),
                  encodeEvent(event("gone", "removed account", 1'500'000)),
                  encodeEvent(event("a", "newer", 1'000'000))};

    Harness h;
    h.log = log;
    h.fakeStore().values["accounts"] = R"([{"id":"a"},{"id":"b"}])";
    h.accounts();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view("a").events().size() == 2u; }));
    // History is shown newest first. The line of the missing account goes to no one, and b has
    // none of its own.
    EXPECT_EQ(h.view("a").events()[0].message, "newer");
    EXPECT_EQ(h.view("a").events()[1].message, "older");
    EXPECT_TRUE(h.view("b").events().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log->trims == std::vector<int>{5000}; }));  // the journal is trimmed afterwards
}

TEST(AccountsNotifierTest, VaultEntriesFollowSaveClearAndRemove)
{
    Harness h;
    const std::string account = runTask(h.accounts().addAccount("Bybit", "A"));
    // Vault entry names are built from the account id, one entry for the key and one for the
    // secret.
    const std::string keyEntry = "account." + account + ".apiKey";
    const std::string secretEntry = "account." + account + ".apiSecret";

    runTask(h.accounts().saveCredentials(account, "k", "s", true));
    EXPECT_EQ(h.vault->values, (std::map<std::string, std::string>{{keyEntry, "k"}, {secretEntry, "s"}}));
    EXPECT_TRUE(h.view(account).hasCredentials());

    runTask(h.accounts().clearCredentials(account));
    EXPECT_TRUE(h.vault->values.empty());
    EXPECT_FALSE(h.view(account).hasCredentials());
    EXPECT_EQ(h.view(account).connection(), ConnectionState::disconnected);
    // Clearing the keys disconnects the account's client exactly once.
    EXPECT_EQ(h.clients.back()->disconnectCalls, 1);

    runTask(h.accounts().saveCredentials(account, "k2", "s2", true));
    // Past calls and writes are cleared so the checks below see only what removal does.
    h.vault->calls.clear();
    h.fakeStore().writes.clear();
    runTask(h.accounts().removeAccount(account));
    EXPECT_TRUE(h.vault->values.empty());
    // Removal deletes the key entry first, then the secret entry.
    EXPECT_EQ(h.vault->calls, (std::vector<FakeSecureStore::Call>{
                                  {FakeSecureStore::Operation::delete_, keyEntry},
                                  {FakeSecureStore::Operation::delete_, secretEntry}}));
    EXPECT_TRUE(h.accounts().state().empty());
    // The document is rewritten exactly once, as an empty array.
    EXPECT_EQ(h.fakeStore().writesOf("accounts"), (std::vector<std::string>{"[]"}));
}

TEST(AccountsNotifierTest, AVaultThatRefusesKeysLeavesTheAccountStoppedWithTheError)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    h.vault->values = {{"account.a.apiKey", "old"}, {"account.a.apiSecret", "old"}};
    // The stored flag and both vault entries are present, so the account connects at load.
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.accounts().state().front().connection() == ConnectionState::connected; }));
    // A snapshot of the writes so far, to show that the failed save adds none.
    const auto writesBefore = h.fakeStore().writes;

    h.vault->failWrites = true;
    // The failed save keeps nothing: the flag goes off, the account is back in demo and
    // disconnected, and the store's error is both shown and listed first among its events.
    runTask(h.accounts().saveCredentials("a", "new", "new", false));
    const AccountView& view = h.view("a");
    // The store's error in its text form, as the user sees it.
    const std::string expected =
        "Не удалось сохранить ключи: Системное хранилище ключей недоступно: vault write failed: account.a.apiKey";
    ASSERT_FALSE(view.events().empty());
    EXPECT_EQ(view.events().front().kind, EnforcementKind::error);
    EXPECT_EQ(view.events().front().message, expected);
    EXPECT_EQ(view.lastError(), expected);
    EXPECT_FALSE(view.hasCredentials());
    EXPECT_TRUE(view.isDemo());
    EXPECT_EQ(view.connection(), ConnectionState::disconnected);
    EXPECT_EQ(h.fakeStore().writes, writesBefore);  // the document is not rewritten
}

TEST(AccountsNotifierTest, AVaultThatRefusesToDeleteKeepsTheKeysOfferedWithTheError)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    h.vault->values = {{"account.a.apiKey", "k"}, {"account.a.apiSecret", "s"}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view("a").connection() == ConnectionState::connected; }));

    // With deletes failing, the first delete, that of the key entry, fails, and the message names
    // it.
    h.vault->failDeletes = true;
    runTask(h.accounts().clearCredentials("a"));
    const AccountView& view = h.view("a");
    // The keys are still in the vault: the account says so, keeps running
    // with them, and shows why they are still there.
    const std::string expected = "Не удалось удалить ключи: vault delete failed: account.a.apiKey";
    EXPECT_TRUE(view.hasCredentials());
    EXPECT_EQ(view.lastError(), expected);
    ASSERT_FALSE(view.events().empty());
    EXPECT_EQ(view.events().front().kind, EnforcementKind::error);
    EXPECT_EQ(view.events().front().message, expected);
    EXPECT_EQ(view.connection(), ConnectionState::connected);
    EXPECT_EQ(h.vault->values.size(), 2u);
    // The stored document keeps the credentials flag too, so the next start would still find and
    // use the keys.
    EXPECT_TRUE(nlohmann::json::parse(h.fakeStore().values.at("accounts"))[0].value("hasCredentials", false));

    // Once the vault lets go, a second removal goes through.
    h.vault->failDeletes = false;
    runTask(h.accounts().clearCredentials("a"));
    EXPECT_TRUE(h.vault->values.empty());
    EXPECT_FALSE(h.view("a").hasCredentials());
    EXPECT_EQ(h.view("a").connection(), ConnectionState::disconnected);
    // A successful clear also drops the earlier error.
    EXPECT_FALSE(h.view("a").lastError().has_value());
}

TEST(AccountsNotifierTest, AVaultThatAnswersSuccessButKeepsTheKeysIsARefusedRemoval)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    h.vault->values = {{"account.a.apiKey", "k"}, {"account.a.apiSecret", "s"}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view("a").connection() == ConnectionState::connected; }));

    // A locked keyring: the deletes answer success, both secrets stay.
    h.vault->ignoreDeletes = true;
    // A success answer is not enough: with the entries still present, the removal counts as
    // refused and the message names an entry that remains.
    runTask(h.accounts().clearCredentials("a"));
    const AccountView& view = h.view("a");
    EXPECT_TRUE(view.hasCredentials());
    ASSERT_TRUE(view.lastError().has_value());
    EXPECT_TRUE(view.lastError()->starts_with("Не удалось удалить ключи: ")) << *view.lastError();
    EXPECT_NE(view.lastError()->find("account.a.apiKey"), std::string::npos) << *view.lastError();
    EXPECT_EQ(view.connection(), ConnectionState::connected);
    EXPECT_EQ(h.vault->values.size(), 2u);
    EXPECT_TRUE(nlohmann::json::parse(h.fakeStore().values.at("accounts"))[0].value("hasCredentials", false));

    // Only the secret stays: still refused, and the text names it.
    h.vault->values.erase("account.a.apiKey");
    // Only the secret entry is left, and the refusal message names it.
    runTask(h.accounts().clearCredentials("a"));
    EXPECT_TRUE(h.view("a").hasCredentials());
    ASSERT_TRUE(h.view("a").lastError().has_value());
    EXPECT_NE(h.view("a").lastError()->find("account.a.apiSecret"), std::string::npos);

    // Once the vault lets go, the removal goes through.
    h.vault->ignoreDeletes = false;
    runTask(h.accounts().clearCredentials("a"));
    EXPECT_TRUE(h.vault->values.empty());
    EXPECT_FALSE(h.view("a").hasCredentials());
    EXPECT_FALSE(h.view("a").lastError().has_value());
}

TEST(AccountsNotifierTest, SavedKeysAreOnFileBeforeTheSlowConnectionEnds)
{
    // A fake REST server and stream that both know one key pair, so a real exchange client can
    // connect against them.
    test::FakeBybitServer server;
    test::FakeBybitStream stream;
    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(stream.start());
    server.addAccount("KEY0001", "secret");
    stream.addAccount("KEY0001", "secret");
    server.useAccountModel();
    Harness h;
    // Replaces the fake client with a real one, with every entry of its REST and stream URL lists
    // pointing at the local fakes.
    h.realClients = [&](std::string) -> std::shared_ptr<ExchangeClient> {
        BybitExchangeOptions options;
        options.rest.baseUrls = {server.baseUrl(), server.baseUrl()};
        options.ws.urls = {stream.url(), stream.url()};
        return std::make_shared<BybitExchangeClient>(std::move(options));
    };
    const std::string account = runTask(h.accounts().addAccount("Bybit", "Main"));

    // The exchange is slow to answer the connection's first request: a quit
    // or a crash can come while the account connects.
    server.holdNext("/v5/market/time", std::chrono::milliseconds(1500));
    // The coroutine starts running at once and is never awaited, so the test can inspect the
    // stored document while the save still waits on the held connection.
    bool saved = false;
    [](AccountsNotifier* accounts, std::string id, bool* done) -> QCoro::Task<void> {
        co_await accounts->saveCredentials(std::move(id), "KEY0001", "secret", false);
        *done = true;
    }(&h.accounts(), account, &saved);
    // The held request has arrived: the connection is under way and the save has not finished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requestsTo("/v5/market/time").empty(); }));
    ASSERT_FALSE(saved);

    // What the next start would read: the account with keys, live.
    const auto document = nlohmann::json::parse(h.store->getString("accounts").value_or("[]"));
    // The document already holds the keys flag and live mode. A start at this point would read the
    // account with keys, live.
    ASSERT_EQ(document.size(), 1u);
    EXPECT_EQ(document[0].value("hasCredentials", false), true);
    EXPECT_EQ(document[0].value("isDemo", true), false);

    ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.view(account).connection() == ConnectionState::connected; }));
    // Dropping the container and running deferred deletions lets the real client close its stream
    // connection before the fakes go out of scope.
    h.restart();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWaitFor([&] { return stream.openConnections() == 0; }, 5000);
}

TEST(AccountsNotifierTest, ARejectedDocumentIsCopiedAsideBeforeTheFirstRewrite)
{
    Harness h;
    // Rejected because one record's credentials flag is text. Nothing is loaded, and nothing is
    // written at load.
    const std::string rejected =
        R"([{"id":"a","label":"Keep me"},{"id":"b","hasCredentials":"true"}])";
    h.fakeStore().values["accounts"] = rejected;
    EXPECT_TRUE(h.accounts().state().empty());
    EXPECT_TRUE(h.fakeStore().writes.empty());

    // A failed copy must not let the rewrite through.
    h.fakeStore().failWrites = true;
    // Writes fail, so copying the rejected text aside fails, and the accounts document is left
    // exactly as stored.
    runTask(h.accounts().addAccount("Bybit", "New"));
    EXPECT_EQ(h.fakeStore().values.at("accounts"), rejected);
    EXPECT_TRUE(h.fakeStore().writesOf("accounts").empty());

    h.fakeStore().failWrites = false;
    h.fakeStore().writes.clear();
    // The account added while writes failed still exists in memory as `id(0)`, so each rename
    // changes something and is written.
    runTask(h.accounts().renameAccount(id(0), "Renamed"));
    runTask(h.accounts().renameAccount(id(0), "Again"));
    // Three writes in all: the copy under accounts.rejected once, then one rewrite per rename. The
    // second rename does not copy again.
    ASSERT_EQ(h.fakeStore().writes.size(), 3u);
    EXPECT_EQ(h.fakeStore().writes[0], (FakeSettingsStore::Write{"accounts.rejected", rejected}));
    EXPECT_EQ(h.fakeStore().writes[1].first, "accounts");
    EXPECT_EQ(h.fakeStore().writes[2].first, "accounts");
}

TEST(AccountsNotifierTest, CommandsThatChangeNothingWriteNothing)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a"},{"id":"b"},{"id":"c"}])";
    h.accounts();
    // Blank labels, including a lone no-break space, are treated as no change.
    runTask(h.accounts().renameAccount("a", " \t "));
    runTask(h.accounts().renameAccount("a", "\u00a0"));
    // x names no account, so each command on it changes nothing: it neither writes nor touches the
    // vault.
    runTask(h.accounts().renameAccount("x", "Label"));
    runTask(h.accounts().removeAccount("x"));
    runTask(h.accounts().saveCredentials("x", "k", "s", true));
    runTask(h.accounts().clearCredentials("x"));
    runTask(h.accounts().updateLimits("x", limitsOf("1", "1")));
    runTask(h.accounts().reconnect("x"));
    EXPECT_TRUE(h.fakeStore().writes.empty());
    EXPECT_TRUE(h.vault->calls.empty());
    EXPECT_EQ(h.view("a").label(), "Аккаунт");

    // The unknown id and the repeated c are ignored: c and a go first, and b follows as the only
    // id not named.
    runTask(h.accounts().reorderAccounts({"c", "x", "a", "c"}));
    EXPECT_EQ(h.ids(), (std::vector<std::string>{"c", "a", "b"}));
}

TEST(AccountsNotifierTest, RemovalGoesOnWhenTheVaultCannotDelete)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a"},{"id":"b"}])";
    h.vault->failDeletes = true;
    // The vault refuses the delete, yet the account leaves both the list and the stored document.
    runTask(h.accounts().removeAccount("a"));
    EXPECT_EQ(h.ids(), (std::vector<std::string>{"b"}));
    EXPECT_EQ(h.vault->calls.size(), 1u);  // the secret is not tried after the key failed
    const auto stored = nlohmann::json::parse(h.fakeStore().values.at("accounts"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("id"), "b");
}

TEST(AccountsNotifierTest, NothingIsPublishedAfterDisposal)
{
    Harness h;
    h.fakeStore().values["accounts"] = R"([{"id":"a","hasCredentials":true}])";
    h.vault->values = {{"account.a.apiKey", "k"}, {"account.a.apiSecret", "s"}};
    // With the gate closed, the start waits on the vault.
    h.vault->gate.close();  // the start waits on the vault
    int published = 0;
    QObject watcher;
    h.accounts();
    // Counts every publication of the accounts state from here on.
    h.container->listen(accountsProvider, &watcher, [&](const auto&) { ++published; });
    // Disposed while the start still waits on the vault. Once the vault opens, the start must
    // neither publish nor make a client.
    h.container->dispose();
    h.vault->gate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.vault->gate.waiting() == 0; }));
    // One more pass over the event queue, so any queued publication would have run before the
    // count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(published, 0);
    EXPECT_TRUE(h.clients.empty());  // the superseded start never created a client
}

// Two accounts each have a cut on its way when the program quits; neither
// answer comes. Both are journalled as unknown once the grace has passed,
// side by side, and the quit ends only then.
TEST(AccountsNotifierTest, QuitJournalsEveryAccountsCutInFlightWithinOneGrace)
{
    Harness h;
    auto log = std::make_shared<RecordingLog>();
    h.log = log;
    // Every check by the limit engine answers with the same reduce action, so each connected
    // account sends one reduce.
    h.engine->defaultAnswer = {ReducePositionAction{"BTCUSDT", "BTCUSDT: позиция урезана", "1"_d, "Buy", 0}};
    // Each client holds reduce calls at its closed gate, so neither cut ever gets an answer.
    h.prepareClient = [](FakeExchangeClient& client) {
        client.gatedOperations = std::set{FakeExchangeClient::Operation::reducePosition};
        client.gate.close();
    };
    std::vector<std::string> ids;
    for (const char* label : {"A", "B"}) {
        ids.push_back(runTask(h.accounts().addAccount("Bybit", label)));
        runTask(h.accounts().updateLimits(ids.back(), limitsOf("1000", "500")));
        runTask(h.accounts().saveCredentials(ids.back(), "k", "s", false));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return h.clients.size() == 2 && h.clients[0]->reduceCalls.size() == 1 &&
               h.clients[1]->reduceCalls.size() == 1;
    }));

    bool done = false;
    [](AccountsNotifier* accounts, bool* flag) -> QCoro::Task<void> {
        co_await accounts->quit();
        *flag = true;
    }(&h.accounts(), &done);
    // A short real wait. Virtual time has not moved, so the quit is still within its grace and
    // nothing is journalled yet.
    QTest::qWait(50);
    EXPECT_FALSE(done);
    EXPECT_TRUE(log->lines.empty());

    // Two virtual seconds end the grace for both accounts together: one unknown-outcome line each,
    // and only then does the quit finish.
    h.time->advance(std::chrono::seconds(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }));
    ASSERT_EQ(log->lines.size(), 2u);
    std::set<std::string> accounts;
    for (const std::string& line : log->lines) {
        const auto event = decodeEvent(line);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, EnforcementKind::outcomeUnknown);
        accounts.insert(event->accountId);
    }
    EXPECT_EQ(accounts, (std::set<std::string>(ids.begin(), ids.end())));
    // Opens the gates so the held reduce calls finish before the harness goes.
    for (const auto& client : h.clients) {
        client->gate.open();
    }
}

} // namespace
} // namespace stelmar
