#include "engine/clients/vault_client.h"
#include "engine/components/vault_component.h"
#include "engine/host/loopback_messenger.h"
#include "support/run_task.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace engine {
namespace {

using stelmar::test::runTask;

// The real Secret Service: run by `ctest -L keyring`, which starts a session
// bus and an unlocked keyring of its own (tests/engine/keyring_session.sh).
TEST(Keyring, SecretServiceStoresReadsAndDeletes)
{
    if (!qEnvironmentVariableIsSet("STELMAR_KEYRING_SESSION")) {
        GTEST_SKIP() << "needs its own session bus with an unlocked keyring; run `ctest -L keyring`";
    }
    if (qEnvironmentVariableIsSet("STELMAR_KEYRING_UNAVAILABLE")) {
        GTEST_SKIP() << "the Secret Service could not start: "
                     << qEnvironmentVariable("STELMAR_KEYRING_UNAVAILABLE").toStdString();
    }
    LoopbackMessenger loop;
    Registrar registrar(loop.host(), nullptr);
    VaultComponent component(registrar); // the production backend
    const VaultClient vault(loop.app());
    const VaultOptions options{.service = QStringLiteral("com.stelmar.keyring-test"),
                               .accessibility = QStringLiteral("afterFirstUnlockThisDeviceOnly"),
                               .synchronizable = false,
                               .dataProtection = true};
    const QString key = QStringLiteral("account.k1.apiSecret");

    EXPECT_EQ(runTask(vault.read(key, options)), std::nullopt);
    runTask(vault.write(key, QStringLiteral("first"), options));
    runTask(vault.write(key, QStringLiteral("sëcret — 2"), options));
    EXPECT_EQ(runTask(vault.read(key, options)), QStringLiteral("sëcret — 2"));

    // Stored in the keyring itself, not in a file of our own.
    QProcess search;
    search.start(QStringLiteral("secret-tool"), {QStringLiteral("search"), QStringLiteral("--all"),
                                                 QStringLiteral("user"), key});
    ASSERT_TRUE(search.waitForFinished(10000));
    EXPECT_TRUE(search.readAllStandardOutput().contains("sëcret — 2"));

    runTask(vault.remove(key, options));
    EXPECT_EQ(runTask(vault.read(key, options)), std::nullopt);
    runTask(vault.remove(key, options)); // a missing item is no error
}

} // namespace
} // namespace engine
