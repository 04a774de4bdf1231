/*
 * Checks that each host-side component (package information, screens, URL opening) answers its
 * App-side client across a loopback messenger, so every call is encoded and decoded as real bytes.
 * Each test builds its component on the fixture's registrar before calling the client, so the
 * channel has a handler when the request arrives. Answers are compared with what Qt reports
 * directly. The URL tests either reroute QDesktopServices to a recorder or inject an opener, and
 * send malformed requests through a raw Channel to reach each error code.
 */
#include "engine/clients/package_info_client.h"
#include "engine/clients/screen_client.h"
#include "engine/clients/url_client.h"
#include "engine/components/package_component.h"
#include "engine/components/screen_component.h"
#include "engine/components/url_component.h"
#include "engine/host/loopback_messenger.h"
#include "support/run_task.h"

#include "bundle_info.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <vector>

namespace engine {
namespace {

using stelmar::test::runTask;

// Each component on the host side of a loopback, its client on App's side:
// every call goes through the codec as real bytes.
struct ComponentFixture : ::testing::Test {
    LoopbackMessenger loop;
    QWidget window;
    // Members are initialised in declaration order, so the loopback and window already exist when
    // the registrar is built from them.
    Registrar registrar{loop.host(), &window};
};

TEST_F(ComponentFixture, PackageInformationReachesTheClient)
{
    PackageComponent component(registrar, PackageInfo{.appName = QStringLiteral("Stelmar"),
                                                      .packageName = QStringLiteral("com.example.id"),
                                                      .version = QStringLiteral("2.3.4"),
                                                      .buildNumber = QStringLiteral("77")});
    const PackageInfoClient::Info info = runTask(PackageInfoClient(loop.app()).getAll());
    EXPECT_EQ(info.appName, QStringLiteral("Stelmar"));
    EXPECT_EQ(info.packageName, QStringLiteral("com.example.id"));
    EXPECT_EQ(info.version, QStringLiteral("2.3.4"));
    EXPECT_EQ(info.buildNumber, QStringLiteral("77"));
}

TEST_F(ComponentFixture, PackageInformationComesFromTheApplicationAndTheBundle)
{
    // The version is restored right after current() reads it, before any expectation, so later
    // tests see the application's own version.
    const QString savedVersion = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QStringLiteral("9.8.7"));
    const PackageInfo info = PackageInfo::current();
    QCoreApplication::setApplicationVersion(savedVersion);
    EXPECT_EQ(info.version, QStringLiteral("9.8.7"));
    EXPECT_EQ(info.packageName, QString::fromUtf8(bundle_info::kAppIdentifier));
    EXPECT_FALSE(info.buildNumber.isEmpty());
}

TEST_F(ComponentFixture, ScreensAreReportedAsTheSystemSeesThem)
{
    ScreenComponent component(registrar);
    const ScreenClient client(loop.app());

    const QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // Each field of the primary display is matched against the QScreen the client's answer was
    // built from.
    const ScreenClient::Display display = runTask(client.getPrimaryDisplay());
    EXPECT_EQ(display.name, primary->name());
    EXPECT_EQ(display.size, primary->geometry().size());
    EXPECT_EQ(display.visibleFrame, primary->availableGeometry());
    EXPECT_DOUBLE_EQ(display.scaleFactor, primary->devicePixelRatio());

    const std::vector<ScreenClient::Display> all = runTask(client.getAllDisplays());
    // The count of displays must match; only the first is also checked by name, which ties the
    // list's order to QGuiApplication::screens().
    ASSERT_EQ(all.size(), static_cast<size_t>(QGuiApplication::screens().size()));
    EXPECT_EQ(all.front().name, QGuiApplication::screens().front()->name());

    EXPECT_EQ(runTask(client.getCursorScreenPoint()), QCursor::pos());
    // The expected screen is the one under the cursor, or the primary screen when the cursor lies
    // on no screen.
    EXPECT_EQ(screenForCentring(), QGuiApplication::screenAt(QCursor::pos())
                                       ? QGuiApplication::screenAt(QCursor::pos())
                                       : primary);
}

// Records what QDesktopServices is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Filled in call order, so the test can check both how many URLs were opened and which ones.
    std::vector<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST_F(ComponentFixture, UrlsGoToTheSystemHandler)
{
    UrlRecorder recorder;
    // QDesktopServices calls the named slot on the recorder for https URLs, which is why open is
    // declared a slot.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    // The handler is removed before the assertions, so a failing ASSERT cannot leave it installed
    // for later tests.
    UrlComponent component(registrar); // the production opener
    // The space and non-ASCII query check that the URL survives the codec unchanged.
    runTask(UrlClient(loop.app()).openUrl(QUrl(QStringLiteral("https://example.com/a b?q=ё"))));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_EQ(recorder.opened.size(), 1u);
    EXPECT_EQ(recorder.opened.front(), QUrl(QStringLiteral("https://example.com/a b?q=ё")));
}

TEST_F(ComponentFixture, UrlFailuresHaveTheirCodes)
{
    bool systemAnswers = false;
    // The injected opener returns systemAnswers, so the first case sees a refusal (false) and the
    // final call sees success.
    UrlComponent component(registrar, [&systemAnswers](const QUrl&) { return systemAnswers; });
    // A raw channel bypasses UrlClient, so arguments the client would never build, such as a
    // number or null, can be sent.
    Channel raw(loop.app(), QString::fromLatin1(UrlComponent::kChannel));

    struct Case {
        const char* name;
        QString method;
        QCborValue arguments;
        const char* code; // null: no handler
    };
    const Case cases[] = {
        {"system refuses", QStringLiteral("openUrl"),
         QCborMap{{QStringLiteral("url"), QStringLiteral("https://example.com")}}, "OPEN_FAILED"},
        {"relative address", QStringLiteral("openUrl"),
         QCborMap{{QStringLiteral("url"), QStringLiteral("/etc/passwd")}}, "BAD_ARGUMENTS"},
        {"url not text", QStringLiteral("openUrl"), QCborMap{{QStringLiteral("url"), 5}}, "BAD_ARGUMENTS"},
        {"no arguments", QStringLiteral("openUrl"), QCborValue(nullptr), "BAD_ARGUMENTS"},
        {"unknown method", QStringLiteral("openFile"), QCborValue(nullptr), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must throw: a ChannelError carrying the expected code, or NoHandler for a
        // method the component does not register.
        try {
            runTask(raw.invoke(c.method, c.arguments));
            ADD_FAILURE() << "no error";
        } catch (const ChannelError& error) {
            // A ChannelError on a case expecting NoHandler stops the test here, showing the
            // error's message.
            ASSERT_NE(c.code, nullptr) << error.what();
            EXPECT_EQ(error.code, QString::fromLatin1(c.code));
        } catch (const NoHandler&) {
            EXPECT_EQ(c.code, nullptr);
        }
    }
    systemAnswers = true;
    EXPECT_NO_THROW(runTask(UrlClient(loop.app()).openUrl(QUrl(QStringLiteral("https://example.com")))));
}

TEST_F(ComponentFixture, ScreenAndPackageChannelsRefuseUnknownMethods)
{
    PackageComponent package(registrar);
    ScreenComponent screen(registrar);
    for (const char* channel : {PackageComponent::kChannel, ScreenComponent::kChannel}) {
        SCOPED_TRACE(channel);
        Channel raw(loop.app(), QString::fromLatin1(channel));
        // invoke is given no arguments, so the refusal comes from the unknown method name alone.
        EXPECT_THROW(runTask(raw.invoke(QStringLiteral("format"))), NoHandler);
    }
}

} // namespace
} // namespace engine

#include "components_test.moc"
