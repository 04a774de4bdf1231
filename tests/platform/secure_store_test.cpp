/*
 * Checks SecureStoreImpl against the real vault component, reached over a loopback messenger, with
 * an in-memory backend holding two keychains: the data-protection one and the classic one. A table
 * of cases each arranges the backend and runs store calls, checking their answers, the backend's
 * recorded calls and its contents. Each case then compares useLegacy() and the store's own log
 * lines, matched by prefix in order. A last test runs the store with no vault component behind the
 * loopback.
 */
#include "platform/secure_store_impl.h"

#include "engine/components/vault_component.h"
#include "engine/host/loopback_messenger.h"
#include "platform/log_capture.h"
#include "support/memory_vault_backend.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace stelmar {
namespace {

using test::MemoryVaultBackend;
using test::runTask;
using Op = MemoryVaultBackend::Operation;

// The whole line logged on the switch to the classic keychain; the first case expects it once,
// however many calls follow.
const std::string kSwitchLine =
    "SecureStore: data-protection Keychain недоступен (-34018), перехожу на классический Keychain. "
    "Для боевой сборки подпишите приложение сертификатом разработчика.";
const std::string kFoundLine = "SecureStore: ключ найден в классическом Keychain";
// The what() text of the error thrown when a written value does not read back.
const std::string kRejected = "Системное хранилище ключей недоступно: ключ записан, но не читается обратно — "
                              "системное хранилище отклонило запись";

const QString kKey = QStringLiteral("account.a1.apiKey");

// The store talks to the real vault component over a loopback, so every
// value and every error crosses the codec as it does in the program.
struct VaultRig {
    // Members initialise in declaration order: the registrar needs the loop, the component needs
    // the registrar and backend, and the store needs the loop's app side.
    std::shared_ptr<MemoryVaultBackend> backend = std::make_shared<MemoryVaultBackend>();
    engine::LoopbackMessenger loop;
    engine::Registrar registrar{loop.host(), nullptr};
    engine::VaultComponent component{registrar, backend};
    SecureStoreImpl store{loop.app()};

    // keychain(true) is the one whose calls carry dataProtection true; keychain(false) is the
    // classic one.
    std::map<QString, QString>& primary() { return backend->keychain(true); }
    std::map<QString, QString>& legacy() { return backend->keychain(false); }
};

// Keeps only lines starting with SecureStore:, so other log output does not disturb the counts.
std::vector<std::string> storeLines(const test::LogCapture& log)
{
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
        if (line.rfind("SecureStore:", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}

struct Case {
    const char* name;
    std::function<void(MemoryVaultBackend&)> arrange;
    // Runs the operations and checks their answers and the keychains.
    std::function<void(VaultRig&)> act;
    // Compared with useLegacy(). It is true once the store moved to the classic keychain and false
    // once it stayed on the data-protection one. It is nullopt in the case where every call
    // failed.
    std::optional<bool> legacyAfter;
    std::vector<std::string> logPrefixes; // the store's log lines, each by its start
};

TEST(SecureStore, KeychainModesFallbacksAndFailures)
{
    const Case cases[] = {
        {"unsigned build: one switch, then legacy for everything including the read-back",
         [](MemoryVaultBackend& b) { b.failPrimaryWith(-34018); },
         [](VaultRig& t) {
             // The write fails on the data-protection keychain with -34018, is logged once, then
             // goes to the classic keychain with its read-back there; the later read and delete
             // never return to the data-protection keychain, as the expected calls show.
             runTask(t.store.write("account.a1.apiKey", "key-1"));
             EXPECT_EQ(runTask(t.store.read("account.a1.apiKey")), "key-1");
             EXPECT_EQ(t.legacy().at(kKey), QStringLiteral("key-1"));
             runTask(t.store.delete_("account.a1.apiKey"));
             EXPECT_TRUE(t.legacy().empty());
             const std::vector<MemoryVaultBackend::Call> expected = {
                 {Op::write, kKey, true},  // refused: no entitlement
                 {Op::write, kKey, false}, {Op::read, kKey, false},  // write and its read-back
                 {Op::read, kKey, false}, {Op::remove, kKey, false}};
             EXPECT_EQ(t.backend->calls, expected);
         },
         true, {kSwitchLine}},
        {"key written by an earlier unsigned build: found in legacy, legacy from then on",
         [](MemoryVaultBackend& b) { b.keychain(false)[kKey] = QStringLiteral("old"); },
         [](VaultRig& t) {
             // A key found only in the classic keychain moves the store there, so the next write
             // skips the data-protection keychain, which stays empty.
             EXPECT_EQ(runTask(t.store.read("account.a1.apiKey")), "old");
             runTask(t.store.write("account.a1.apiSecret", "s"));
             EXPECT_EQ(t.legacy().at(QStringLiteral("account.a1.apiSecret")), QStringLiteral("s"));
             EXPECT_TRUE(t.primary().empty());
         },
         true, {kFoundLine}},
        {"key in neither keychain: none, and the store stays on primary",
         [](MemoryVaultBackend&) {},
         [](VaultRig& t) { EXPECT_EQ(runTask(t.store.read("account.a1.apiKey")), std::nullopt); },
         false, {}},
        {"delete in primary mode removes both copies; a missing key is no error",
         [](MemoryVaultBackend& b) {
             b.keychain(true)[kKey] = QStringLiteral("new");
             b.keychain(false)[kKey] = QStringLiteral("old");
         },
         [](VaultRig& t) {
             // The second delete finds nothing and must not throw; the first already cleared both
             // keychains.
             runTask(t.store.delete_("account.a1.apiKey"));
             runTask(t.store.delete_("account.a1.apiKey"));
             EXPECT_TRUE(t.primary().empty());
             EXPECT_TRUE(t.legacy().empty());
         },
         false, {}},
        {"a vault that drops writes is reported",
         [](MemoryVaultBackend& b) { b.dropWrites(); },
         [](VaultRig& t) {
             // The write reaches the backend but nothing reads back, so the store throws instead
             // of reporting success; no log line is expected.
             try {
                 runTask(t.store.write("account.a1.apiKey", "key-1"));
                 ADD_FAILURE() << "the lost write was not reported";
             } catch (const SecureStoreUnavailable& error) {
                 EXPECT_EQ(std::string(error.what()), kRejected);
             }
         },
         false, {}},
        {"a vault that reads back another value is reported",
         [](MemoryVaultBackend& b) { b.answerOnRead(QStringLiteral("someone else's")); },
         [](VaultRig& t) {
             EXPECT_THROW(runTask(t.store.write("account.a1.apiKey", "key-1")), SecureStoreUnavailable);
         },
         false, {}},
        {"another primary failure is not retried on legacy",
         [](MemoryVaultBackend& b) { b.failPrimaryWith(-25308); },
         [](VaultRig& t) {
             // Any other error code fails the write with the code in its message; the read answers
             // nullopt and the delete returns without throwing, each logged once in call order.
             try {
                 runTask(t.store.write("account.a1.apiKey", "key-1"));
                 ADD_FAILURE() << "the failed write was not reported";
             } catch (const SecureStoreUnavailable& error) {
                 EXPECT_NE(error.message.find("-25308"), std::string::npos) << error.message;
                 EXPECT_EQ(std::string(error.what()).rfind("Системное хранилище ключей недоступно: ChannelError(", 0), 0u);
             }
             EXPECT_EQ(runTask(t.store.read("account.a1.apiKey")), std::nullopt);
             runTask(t.store.delete_("account.a1.apiKey"));
             for (const auto& call : t.backend->calls) {
                 EXPECT_TRUE(call.dataProtection) << "retried on the classic keychain";
             }
         },
         std::nullopt,
         {"SecureStore: write(account.a1.apiKey) не удался: ChannelError(-25308",
          "SecureStore: read(account.a1.apiKey) не удался: ChannelError(-25308",
          "SecureStore: delete(account.a1.apiKey) не удался: ChannelError(-25308"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig per case; the capture starts after arrange, so only lines from act are
        // compared.
        VaultRig t;
        c.arrange(*t.backend);
        test::LogCapture log;
        c.act(t);
        EXPECT_EQ(t.store.useLegacy(), c.legacyAfter);
        const std::vector<std::string> lines = storeLines(log);
        // A count mismatch stops the whole test, skipping the remaining cases, and prints the
        // first captured line.
        ASSERT_EQ(lines.size(), c.logPrefixes.size()) << (lines.empty() ? "" : lines.front());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(c.logPrefixes[i], 0), 0u) << lines[i];
        }
    }
}

// With nothing answering vault calls, a write fails, a read answers nullopt and a delete returns
// without throwing.
TEST(SecureStore, WithoutAVaultComponentWritesFailAndReadsAnswerNone)
{
    engine::LoopbackMessenger bare;
    SecureStoreImpl orphan{bare.app()};
    EXPECT_THROW(runTask(orphan.write("account.a1.apiKey", "k")), SecureStoreUnavailable);
    EXPECT_EQ(runTask(orphan.read("account.a1.apiKey")), std::nullopt);
    runTask(orphan.delete_("account.a1.apiKey"));
}

} // namespace
} // namespace stelmar
