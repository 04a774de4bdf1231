/*
 * Tests the provider container and the application's providers. A container creates each value
 * lazily on its first read and keeps it for later reads. Overrides can supply a fixed value or a
 * lazy factory, but only before first use and only once per provider. A failed creation is not
 * kept. A provider that reads itself throws. Values are disposed newest first. The later tests
 * cover required bindings, which fail naming themselves; defaults that need no binding; the
 * runtime timings; the selected-account notifier and its watchers; the URL opener and version
 * source; and their host-backed defaults over a loopback messenger.
 */
#include "runtime/providers.h"

#include "domain/ports/append_only_log.h"
#include "engine/components/package_component.h"
#include "engine/components/url_component.h"
#include "engine/host/loopback_messenger.h"
#include "support/fake_secure_store.h"
#include "support/run_task.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using test::runTask;

// Test providers with observable creation.
int countedCreations = 0;
// The global counter rises on every factory run in any container, so tests that check it reset it
// first.
const Provider<int> countedProvider("counted", [](ProviderContainer&) { return ++countedCreations; });
const Provider<std::string> baseProvider("base", [](ProviderContainer&) { return std::string("default"); });
// Reads base through the container it is given, so overriding base in that container also changes
// this value.
const Provider<std::string> derivedProvider("derived", [](ProviderContainer& c) {
    return c.read(baseProvider) + "+derived";
});
// Reads itself from inside its own factory, to exercise cycle detection.
const Provider<int> selfProvider("self", [](ProviderContainer& c) { return c.read(selfProvider); });
int flakyAttempts = 0;
// The first run throws and later runs return the attempt count. After one failure, the retry
// returns 2.
const Provider<int> flakyProvider("flaky", [](ProviderContainer&) {
    if (++flakyAttempts == 1) {
        throw std::runtime_error("not yet");
    }
    return flakyAttempts;
});

// Appends its name to the shared log when destroyed, which records the order of disposal. The log
// is a reference, so it must outlive every instance; here it is the global vector.
struct Tracked {
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    ~Tracked() { log.push_back(name); }
    std::vector<std::string>& log;
    std::string name;
};
std::vector<std::string> destroyed;
const Provider<std::shared_ptr<Tracked>> firstTracked("firstTracked", [](ProviderContainer&) {
    return std::make_shared<Tracked>(destroyed, "first");
});
// Reads firstTracked before building its own value, so reading only secondTracked still creates
// first, then second.
const Provider<std::shared_ptr<Tracked>> secondTracked("secondTracked", [](ProviderContainer& c) {
    c.read(firstTracked);
    return std::make_shared<Tracked>(destroyed, "second");
});

TEST(ProviderContainerTest, CreatesOnFirstReadOnlyOnce)
{
    countedCreations = 0;
    ProviderContainer container;
    EXPECT_FALSE(container.isCreated(countedProvider));
    EXPECT_EQ(countedCreations, 0);
    // The second read returns the kept value; the factory does not run again.
    EXPECT_EQ(container.read(countedProvider), 1);
    EXPECT_EQ(container.read(countedProvider), 1);
    EXPECT_TRUE(container.isCreated(countedProvider));
    // Another container has values of its own.
    ProviderContainer other;
    // A fresh container runs the factory again, so the shared counter reaches 2.
    EXPECT_EQ(other.read(countedProvider), 2);
}

TEST(ProviderContainerTest, OverrideReplacesDefaultAlsoForDependents)
{
    // Derived's own factory runs but gets the overridden base, giving "bound+derived".
    ProviderContainer container({baseProvider.overrideWithValue("bound")});
    EXPECT_EQ(container.read(derivedProvider), "bound+derived");
    EXPECT_EQ(container.read(baseProvider), "bound");

    ProviderContainer plain;
    EXPECT_EQ(plain.read(derivedProvider), "default+derived");
}

TEST(ProviderContainerTest, OverrideFactoryIsLazyAndReadsOtherProviders)
{
    countedCreations = 0;
    // The override factory does not run at construction; the counter stays 0 until derived is
    // first read, which creates counted as 1.
    ProviderContainer container({derivedProvider.overrideWith(
        [](ProviderContainer& c) { return "over " + std::to_string(c.read(countedProvider)); })});
    EXPECT_EQ(countedCreations, 0);
    EXPECT_EQ(container.read(derivedProvider), "over 1");
}

TEST(ProviderContainerTest, OverrideAfterFirstUseOrTwiceIsRefused)
{
    ProviderContainer container;
    container.read(baseProvider);
    // Base was already created by the read above, so the late override throws and the kept value
    // is still "default".
    EXPECT_THROW(container.addOverride(baseProvider.overrideWithValue("late")), std::logic_error);
    EXPECT_EQ(container.read(baseProvider), "default");

    // Two overrides of the same provider in one list are refused when the container is built.
    EXPECT_THROW(ProviderContainer({derivedProvider.overrideWithValue("a"),
                                    derivedProvider.overrideWithValue("b")}),
                 std::logic_error);
}

TEST(ProviderContainerTest, FailedCreationKeepsNothingAndIsRetried)
{
    flakyAttempts = 0;
    ProviderContainer container;
    EXPECT_THROW(container.read(flakyProvider), std::runtime_error);
    // The throw leaves no value behind, so the next read runs the factory again and gets attempt
    // 2.
    EXPECT_FALSE(container.isCreated(flakyProvider));
    EXPECT_EQ(container.read(flakyProvider), 2);
}

TEST(ProviderContainerTest, ProviderReadingItselfFailsInsteadOfRecursing)
{
    ProviderContainer container;
    // The self-read is reported as a logic_error instead of recursing.
    EXPECT_THROW(container.read(selfProvider), std::logic_error);
}

TEST(ProviderContainerTest, DisposesValuesNewestFirst)
{
    destroyed.clear();
    {
        ProviderContainer container;
        container.read(secondTracked);  // creates first, then second
        EXPECT_TRUE(destroyed.empty());
    }
    // The container releases its values in reverse order of creation, so "second" is logged before
    // "first".
    EXPECT_EQ(destroyed, (std::vector<std::string>{"second", "first"}));
}

// ---- The application's providers ----------------------------------------

TEST(ProvidersTest, RequiredBindingsFailOnFirstReadNamingTheBinding)
{
    ProviderContainer container;
    // Passes only if read throws MissingBindingError whose binding() equals the name and whose
    // message starts with the name and a fixed phrase (rfind at 0 tests the prefix). The message
    // must also be longer than name plus 17, so a hint follows. Any other exception type escapes
    // and fails the test.
    const auto expectMissing = [](const std::string& binding, const auto& read) {
        SCOPED_TRACE(binding);
        try {
            read();
            ADD_FAILURE() << "no error for " << binding;
        } catch (const MissingBindingError& error) {
            EXPECT_EQ(error.binding(), binding);
            EXPECT_EQ(std::string(error.what()).rfind(binding + " не подставлен. ", 0), 0u)
                << error.what();
            EXPECT_GT(std::string(error.what()).size(), binding.size() + 17);  // a hint follows
        }
    };
    expectMissing("secureStore", [&] { container.read(secureStoreProvider); });
    expectMissing("settingsStore", [&] { container.read(settingsStoreProvider); });
    expectMissing("limitEnginePort", [&] { container.read(limitEnginePortProvider); });
    expectMissing("exchangeClientFactory", [&] { container.read(exchangeClientFactoryProvider); });
    // Not kept: the next read fails again.
    expectMissing("secureStore", [&] { container.read(secureStoreProvider); });
}

TEST(ProvidersTest, BoundSecureStoreIsTheOneHandedOut)
{
    auto store = std::make_shared<test::FakeSecureStore>();
    // The fake is handed in as a shared_ptr, and the container hands out that same object. A write
    // through the provided pointer therefore lands in the fake's map.
    ProviderContainer container({secureStoreProvider.overrideWithValue(store)});
    const std::shared_ptr<SecureStore>& read = container.read(secureStoreProvider);
    EXPECT_EQ(read.get(), store.get());
    runTask(read->write("k", "v"));
    EXPECT_EQ(store->values.at("k"), "v");
}

TEST(ProvidersTest, DefaultsNeedNoBinding)
{
    ProviderContainer container;
    // Without bindings, the enforcement log is the shared no-op log and the runtime config is
    // kRuntimeConfig itself.
    EXPECT_EQ(container.read(enforcementLogProvider), NoopAppendOnlyLog::shared());
    EXPECT_EQ(container.read(runtimeConfigProvider), kRuntimeConfig);

    const AutostartHook& autostart = container.read(autostartHookProvider);
    // The default autostart hook answers with the flag it was given. The minimize-to-tray hook
    // below need only complete without throwing.
    EXPECT_TRUE(runTask(autostart(true)));
    EXPECT_FALSE(runTask(autostart(false)));
    runTask(container.read(minimizeToTrayHookProvider)(true));
}

TEST(ProvidersTest, RuntimeConfigHoldsTheRuntimeTimings)
{
    using namespace std::chrono_literals;
    const RuntimeConfig& config = kRuntimeConfig;
    // Pins each timing and limit, so changing kRuntimeConfig means updating these values here.
    EXPECT_EQ(config.tickDebounce, 350ms);
    EXPECT_EQ(config.pollInterval, 3s);
    EXPECT_EQ(config.resyncMinInterval, 3s);
    EXPECT_EQ(config.realizedPnlRefresh, 30s);
    EXPECT_EQ(config.reduceCooldown, 5s);
    EXPECT_EQ(config.orderCooldown, 2s);
    EXPECT_EQ(config.staleAfter, 12s);
    EXPECT_EQ(config.eventsPerAccount, 200);
    EXPECT_EQ(config.journalMaxLines, 5000);
    EXPECT_EQ(config.journalTrimEvery, 200);
    EXPECT_EQ(config.journalReadLines, 2000);
}

TEST(ProvidersTest, SelectedAccountStartsEmptyAndWatchersGetEveryState)
{
    ProviderContainer container;
    // The notifier holds the mutable state. It starts empty before any account is chosen.
    SelectedAccountIdNotifier& selected = container.notifier(selectedAccountIdProvider);
    EXPECT_EQ(selected.state(), std::nullopt);

    QObject watcher;
    std::vector<std::optional<std::string>> seen;
    container.listen(selectedAccountIdProvider, &watcher,
                     [&seen](const std::optional<std::string>& id) { seen.push_back(id); });
    selected.setState("acc_1");
    // Setting the same id twice notifies twice; watchers are not spared repeats.
    selected.setState("acc_1");
    selected.setState("acc_2");
    selected.setState(std::nullopt);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"acc_1", "acc_1", "acc_2", std::nullopt}));
}

TEST(ProvidersTest, WatchEndsWithItsContextAndAFailingWatcherHarmsNoOther)
{
    ProviderContainer container;
    auto& selected = container.notifier(selectedAccountIdProvider);
    // Set before any watcher is added, so only a watcher that fires immediately sees "acc_0".
    selected.setState("acc_0");

    auto shortLived = std::make_unique<QObject>();
    QObject longLived;
    int shortCalls = 0;
    std::vector<std::optional<std::string>> seen;
    container.listen(selectedAccountIdProvider, shortLived.get(),
                     [&shortCalls](const auto&) { ++shortCalls; });
    // This watcher throws on every state and is registered before the recording one. It must not
    // stop the recording watcher from being called.
    container.listen(selectedAccountIdProvider, &longLived,
                     [](const auto&) { throw std::runtime_error("watcher broke"); });
    // With fireImmediately, the current "acc_0" is delivered at registration, before any change.
    container.listen(
        selectedAccountIdProvider, &longLived, [&seen](const auto& id) { seen.push_back(id); },
        /*fireImmediately=*/true);

    selected.setState("acc_1");
    // Destroying the context object ends its watch, so shortCalls stays at 1 through "acc_2".
    shortLived.reset();
    selected.setState("acc_2");
    EXPECT_EQ(shortCalls, 1);
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"acc_0", "acc_1", "acc_2"}));
}

// ---- URL opener and version source ----------------------------------------

TEST(ProvidersTest, UrlOpenerOpensOnlyWellFormedWebAddresses)
{
    struct Case {
        const char* address;
        bool opens;
    };
    // Only http and https open, and the scheme is matched regardless of case. Other schemes,
    // relative paths, the empty string and a host with a space are refused with UrlOpenError, and
    // the platform function is never called for them.
    const Case cases[] = {
        {"https://example.com/download?v=1.2", true},
        {"http://example.com", true},
        {"HTTPS://EXAMPLE.COM/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/file", false},
        {"/relative/path", false},
        {"", false},
        {"http://exa mple.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<QUrl> opened;
        // The opener wraps a platform function that returns whether it opened the URL. Each case
        // gets a fresh record of calls.
        const UrlOpener open = makeUrlOpener([&opened](const QUrl& url) {
            opened.push_back(url);
            return true;
        });
        if (c.opens) {
            EXPECT_NO_THROW(runTask(open(c.address)));
            ASSERT_EQ(opened.size(), 1u);
        } else {
            EXPECT_THROW(runTask(open(c.address)), UrlOpenError);
            EXPECT_TRUE(opened.empty());
        }
    }
}

TEST(ProvidersTest, UrlOpenerFailsWhenThePlatformRefuses)
{
    // A well-formed address still fails when the platform function reports false.
    const UrlOpener open = makeUrlOpener([](const QUrl&) { return false; });
    EXPECT_THROW(runTask(open("https://example.com")), UrlOpenError);
}

TEST(ProvidersTest, AppVersionIsNoneWhenEmptyOrUnreadable)
{
    // A non-empty version string is returned as is. An empty string or a throwing reader both give
    // nullopt instead of an error.
    EXPECT_EQ(runTask(makeAppVersionSource([] { return std::string("1.4.2"); })()), "1.4.2");
    EXPECT_EQ(runTask(makeAppVersionSource([] { return std::string(); })()), std::nullopt);
    EXPECT_EQ(runTask(makeAppVersionSource([]() -> std::string {
                  throw std::runtime_error("no package");
              })()),
              std::nullopt);
}

// The defaults go through the host: the URL and package components answer
// over the engine's messenger.
TEST(ProvidersTest, UrlOpenerAndVersionGoThroughTheHostComponents)
{
    // The loopback links an app side and a host side in-process. The registrar attaches host
    // components to the window.
    engine::LoopbackMessenger loop;
    QWidget window;
    engine::Registrar registrar(loop.host(), &window);
    std::vector<QUrl> opened;
    bool systemAnswers = true;
    // The host's URL component reports the value of systemAnswers, so the test can make the system
    // refuse.
    engine::UrlComponent urls(registrar, [&](const QUrl& url) {
        opened.push_back(url);
        return systemAnswers;
    });
    engine::PackageInfo package{.version = QStringLiteral("1.4.2")};
    // Kept in a unique_ptr so the test can later replace the component or remove it.
    auto versions = std::make_unique<engine::PackageComponent>(registrar, package);

    // Only the messenger is bound, to the app end of the loop. The URL and version defaults reach
    // the host through it.
    ProviderContainer container({engineMessengerProvider.overrideWithValue(&loop.app())});
    const UrlOpener open = container.read(urlOpenerProvider);
    const AppVersionSource version = container.read(appVersionProvider);

    runTask(open("https://example.com/download"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), QUrl(QStringLiteral("https://example.com/download")));

    // Refused before any message: the host never sees it.
    EXPECT_THROW(runTask(open("file:///etc/passwd")), UrlOpenError);
    // The file URL is refused on the app side, so the host callback still has only the one earlier
    // call.
    EXPECT_EQ(opened.size(), 1u);

    // A refusal on the host side comes back to the app as UrlOpenError.
    systemAnswers = false;
    EXPECT_THROW(runTask(open("https://example.com")), UrlOpenError);

    EXPECT_EQ(runTask(version()), "1.4.2");
    // A package component with empty info yields nullopt.
    versions = std::make_unique<engine::PackageComponent>(registrar, engine::PackageInfo{});
    EXPECT_EQ(runTask(version()), std::nullopt); // empty version
    // With no package component registered, the version source gives nullopt instead of throwing.
    versions.reset();
    EXPECT_EQ(runTask(version()), std::nullopt); // no package component
}

TEST(ProvidersTest, TheHostDefaultsNeedTheEngineMessenger)
{
    // With no engine messenger bound, both host-backed defaults fail on read with
    // MissingBindingError naming "engineMessenger".
    ProviderContainer container;
    try {
        container.read(appVersionProvider);
        ADD_FAILURE() << "no MissingBindingError";
    } catch (const MissingBindingError& error) {
        EXPECT_EQ(error.binding(), "engineMessenger");
    }
    EXPECT_THROW(container.read(urlOpenerProvider), MissingBindingError);
}

} // namespace
} // namespace stelmar
