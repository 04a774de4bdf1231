/*
 * Drives the vault, tray and window components with raw Channel calls from the app side of a
 * loopback, one table row per bad call. Each row must be refused either with its error code or,
 * for a method no handler knows, with NoHandler. A memory vault backend is primed to fail removes,
 * and the tray learns whether a system tray exists through a lambda over a local flag, so each row
 * can switch it. After the loop the test checks that no tray icon was set and the window did not
 * move.
 */
#include "engine/components/tray_component.h"
#include "engine/components/vault_component.h"
#include "engine/components/window_component.h"
#include "engine/host/loopback_messenger.h"
#include "support/memory_vault_backend.h"
#include "support/run_task.h"

#include <QCborMap>
#include <QWidget>

#include <gtest/gtest.h>

namespace engine {
namespace {

using stelmar::test::MemoryVaultBackend;
using stelmar::test::runTask;

// Calls that App never makes but a faulty or hostile peer could: each one
// gets its error code, and none reaches the system.
TEST(ServiceComponents, RefuseBadCallsWithTheirCodes)
{
    LoopbackMessenger loop;
    QWidget window;
    Registrar registrar(loop.host(), &window);
    auto backend = std::make_shared<MemoryVaultBackend>();
    // Every delete on this backend fails with status -25244, and the row "the platform's status is
    // the code" expects that number, as text, as its error code.
    backend->failWith(MemoryVaultBackend::Operation::remove, -25244);
    bool trayAvailable = true;
    VaultComponent vault(registrar, backend);
    // The tray asks this lambda whether a system tray exists; the loop sets the flag before each
    // call, so only the "no system tray" row sees false.
    TrayComponent tray(registrar, [&trayAvailable] { return trayAvailable; });
    WindowComponent windowComponent(registrar);

    // Holds only a service, which is enough for the vault rows whose fault lies elsewhere; the "no
    // options" row leaves the map out to get BAD_ARGUMENTS.
    const QCborMap options{{QStringLiteral("service"), QStringLiteral("svc")}};
    struct Case {
        const char* name;
        const char* channel;
        QString method;
        QCborValue arguments;
        bool trayAvailable;
        const char* code; // null: no handler
    };
    const Case cases[] = {
        {"vault: no options", VaultComponent::kChannel, QStringLiteral("read"),
         QCborMap{{QStringLiteral("key"), QStringLiteral("k")}}, true, "BAD_ARGUMENTS"},
        {"vault: key not text", VaultComponent::kChannel, QStringLiteral("read"),
         QCborMap{{QStringLiteral("key"), 7}, {QStringLiteral("options"), options}}, true, "BAD_ARGUMENTS"},
        {"vault: value not text", VaultComponent::kChannel, QStringLiteral("write"),
         QCborMap{{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("value"), QByteArray("v")},
                  {QStringLiteral("options"), options}},
         true, "BAD_ARGUMENTS"},
        {"vault: the platform's status is the code", VaultComponent::kChannel, QStringLiteral("delete"),
         QCborMap{{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("options"), options}}, true, "-25244"},
        {"vault: unknown method", VaultComponent::kChannel, QStringLiteral("list"),
         QCborMap{{QStringLiteral("key"), QStringLiteral("k")}, {QStringLiteral("options"), options}}, true, nullptr},
        {"tray: no system tray", TrayComponent::kChannel, QStringLiteral("setIcon"),
         QCborMap{{QStringLiteral("asset"), QStringLiteral("assets/tray/tray_icon_template.png")}}, false,
         "UNAVAILABLE"},
        {"tray: asset App does not carry", TrayComponent::kChannel, QStringLiteral("setIcon"),
         QCborMap{{QStringLiteral("asset"), QStringLiteral("../../etc/passwd")}}, true, "ICON_NOT_FOUND"},
        {"tray: tooltip before the icon", TrayComponent::kChannel, QStringLiteral("setToolTip"),
         QCborMap{{QStringLiteral("toolTip"), QStringLiteral("x")}}, true, "NO_ICON"},
        {"window: position not a number", WindowComponent::kChannel, QStringLiteral("setPosition"),
         QCborMap{{QStringLiteral("x"), QStringLiteral("10")}, {QStringLiteral("y"), 5}}, true, "BAD_ARGUMENTS"},
        {"window: size beyond any screen", WindowComponent::kChannel, QStringLiteral("setMinimumSize"),
         QCborMap{{QStringLiteral("width"), 1e300}, {QStringLiteral("height"), 5}}, true, "BAD_ARGUMENTS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trayAvailable = c.trayAvailable;
        // A fresh raw Channel sends each row's method and arguments as they are, without a typed
        // client, so badly shaped arguments reach the components.
        Channel raw(loop.app(), QString::fromLatin1(c.channel));
        try {
            runTask(raw.invoke(c.method, c.arguments));
            // Reached only when invoke returns normally, and every row expects a throw.
            ADD_FAILURE() << "no error";
        } catch (const ChannelError& error) {
            // A ChannelError on a row that expects NoHandler fails this ASSERT, which returns from
            // the whole test and skips the remaining rows.
            ASSERT_NE(c.code, nullptr) << error.what();
            EXPECT_EQ(error.code, QString::fromLatin1(c.code)) << error.what();
        } catch (const NoHandler&) {
            // Only the "unknown method" row has a null code.
            EXPECT_EQ(c.code, nullptr);
        }
    }
    // The refused setIcon calls, including the path that climbs out of the assets, leave no icon,
    // and the refused setPosition leaves the window at the origin.
    EXPECT_EQ(tray.icon(), nullptr);
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

} // namespace
} // namespace engine
