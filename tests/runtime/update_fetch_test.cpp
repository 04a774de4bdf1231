// The https fetch of the update document against a TLS server on loopback,
// with a certificate made for the test run and trusted only by the request.

#include "runtime/update_info.h"

#include "support/run_task.h"
#include "support/virtual_time.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace stelmar {
namespace {

using namespace std::chrono_literals;

// One canned answer: the whole HTTP response text for a path.
struct Route {
    // The response is written to the socket exactly as stored.
    QByteArray response;
};

QByteArray answer(int status, const QByteArray& body, const QByteArray& extraHeaders = {}, bool withLength = true)
{
    // Builds a raw HTTP/1.1 response with a fixed reason phrase and a JSON content type;
    // answer(404, "{}") gives the status line, the type header, "Content-Length: 2", "Connection:
    // close", a blank line, then {}.
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\n";
    // Without the length header, the client can only find the end of the body when the server
    // closes the connection, which the big-streamed and exact cases rely on.
    if (withLength) {
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    text += extraHeaders + "Connection: close\r\n\r\n" + body;
    return text;
}

// Serves canned answers by path over TLS (or plain HTTP without a key),
// closing each connection after its answer.
class LoopbackServer : public QObject {
public:
    explicit LoopbackServer(std::unique_ptr<QTcpServer> server) : server_(std::move(server))
    {
        // Drains every pending connection each time the signal fires, since several may queue
        // before the slot runs.
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                serve(socket);
            }
        });
        // Port 0 lets the system pick a free port, which port() reads back.
        if (!server_->listen(QHostAddress::LocalHost, 0)) {
            throw std::runtime_error("loopback server did not start");
        }
    }

    quint16 port() const { return server_->serverPort(); }
    std::map<QByteArray, Route> routes;
    QList<QByteArray> silent;
    int requests = 0;
    int answers = 0;

private:
    void serve(QTcpSocket* socket)
    {
        // The buffer is shared with the slot, so partial reads build up across readyRead calls for
        // this one connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll();
            // Waits for the blank line that ends the request headers; any request body is ignored.
            if (!buffer->contains("\r\n\r\n")) {
                return;
            }
            // Counts every complete request, whether answered or not, while answers counts only
            // the ones written.
            ++requests;
            // Takes the second space-separated token of the request line, so "GET /update.json
            // HTTP/1.1" gives "/update.json".
            const QByteArray path = buffer->split(' ').value(1);
            if (silent.contains(path)) {
                return;  // keeps the connection open and never answers
            }
            const auto it = routes.find(path);
            // A path with no route gets a 404 with the body {}.
            socket->write(it != routes.end() ? it->second.response : answer(404, "{}"));
            socket->disconnectFromHost();
            ++answers;
        });
        // The socket deletes itself once it is closed; a silent path's socket is never closed by
        // the server.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    std::unique_ptr<QTcpServer> server_;
};

// A certificate authority and a server certificate for 127.0.0.1, made once
// per run with the openssl command.
struct TestPki {
    QTemporaryDir dir;
    QSslCertificate ca;
    QSslCertificate certificate;
    QSslKey key;

    TestPki()
    {
        const QString d = dir.path() + QLatin1Char('/');
        // A self-signed authority valid for two days, with an unencrypted key and the extensions
        // that mark it as able to sign certificates.
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Update Test CA",
             "-keyout", d + "ca.key", "-out", d + "ca.pem", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        run({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", d + "server.key", "-out",
             d + "server.csr"});
        QFile ext(d + "server.ext");
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
        ext.close();
        // Signs the server request with the test authority; -CAcreateserial writes a serial file
        // in the temporary directory.
        run({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-days", "2", "-extfile", d + "server.ext", "-out", d + "server.pem"});
        ca = read<QSslCertificate>(d + "ca.pem");
        certificate = read<QSslCertificate>(d + "server.pem");
        QFile keyFile(d + "server.key");
        keyFile.open(QIODevice::ReadOnly);
        key = QSslKey(&keyFile, QSsl::Rsa);
    }

    static void run(const QStringList& arguments)
    {
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"), arguments);
        // Each openssl step gets up to 60 s; a time-out or a non-zero exit throws with the tool's
        // error output.
        if (!openssl.waitForFinished(60'000) || openssl.exitCode() != 0) {
            throw std::runtime_error("openssl failed: " + openssl.readAllStandardError().toStdString());
        }
    }

    template<typename T>
    static T read(const QString& path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return T(&file);
    }

    // What the client trusts: the system's authorities and this test's one.
    QSslConfiguration clientTls() const
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Adds the test authority to the default ones instead of replacing them.
        tls.addCaCertificate(ca);
        return tls;
    }
};

class UpdateFetchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without a TLS backend, pki stays null and SetUp skips every test.
        if (!QSslSocket::supportsSsl()) {
            return;
        }
        pki = new TestPki();
    }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }

    void SetUp() override
    {
        if (pki == nullptr) {
            GTEST_SKIP() << "no TLS backend";
        }
        auto tlsServer = std::make_unique<QSslServer>();
        QSslConfiguration serverTls = QSslConfiguration::defaultConfiguration();
        serverTls.setLocalCertificate(pki->certificate);
        serverTls.setPrivateKey(pki->key);
        tlsServer->setSslConfiguration(serverTls);
        https = std::make_unique<LoopbackServer>(std::move(tlsServer));
        // A plain HTTP server beside the TLS one, used only as a redirect target to show it is
        // never contacted.
        http = std::make_unique<LoopbackServer>(std::make_unique<QTcpServer>());
    }

    QUrl httpsUrl(const char* path) const
    {
        return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(https->port()).arg(QLatin1String(path)));
    }

    UpdateInfoSource::Fetch fetchOf(const char* path, UpdateFetchLimits limits = {}) const
    {
        return makeHttpsUpdateFetch(httpsUrl(path), pki->clientTls(), limits);
    }

    // Shared by the whole suite: made once in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline TestPki* pki = nullptr;
    std::unique_ptr<LoopbackServer> https;
    std::unique_ptr<LoopbackServer> http;
};

const QByteArray kGoodDocument =
    R"({"latestVersion":"1.5.0","downloadUrl":"https://example.com/get","notes":"Faster cuts"})";

TEST_F(UpdateFetchTest, ReadsTheDocumentOverVerifiedTls)
{
    https->routes["/update.json"] = {answer(200, kGoodDocument)};
    const std::optional<AppUpdateInfo> info = test::runTask(fetchOf("/update.json")());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->latestVersion, "1.5.0");
    EXPECT_EQ(info->notes, "Faster cuts");

    // Without the test's authority the same server is not trusted.
    const UpdateInfoSource::Fetch untrusted = makeHttpsUpdateFetch(httpsUrl("/update.json"));
    EXPECT_THROW(test::runTask(untrusted()), std::runtime_error);
}

TEST_F(UpdateFetchTest, RefusesWhatIsNotAUsableAnswer)
{
    // Notes of 64 KiB make the whole document larger than 64 * 1024 bytes; the two big cases send
    // it with and without a Content-Length header.
    const QByteArray big = "{\"latestVersion\":\"1.5.0\",\"downloadUrl\":\"https://x\",\"notes\":\"" +
                           QByteArray(64 * 1024, 'a') + "\"}";
    struct Case {
        const char* path;
        QByteArray response;
    };
    const std::vector<Case> cases = {
        {"/status", answer(503, kGoodDocument)},
        {"/not-json", answer(200, "<html>maintenance</html>")},
        {"/type", answer(200, R"({"latestVersion":"1.5.0","downloadUrl":"https://x","notes":7})")},
        {"/too-deep", answer(200, QByteArray(100, '[') + QByteArray(100, ']'))},
        {"/big-declared", answer(200, big)},
        {"/big-streamed", answer(200, big, {}, false)},
        {"/to-http", answer(302, {},
                            "Location: http://127.0.0.1:" + QByteArray::number(http->port()) + "/update.json\r\n")},
    };
    // The plain server would answer well, so a throw for /to-http can only come from the redirect
    // being refused.
    http->routes["/update.json"] = {answer(200, kGoodDocument)};
    for (const Case& c : cases) {
        https->routes[c.path] = {c.response};
        EXPECT_THROW(test::runTask(fetchOf(c.path)()), std::runtime_error) << c.path;
    }
    EXPECT_EQ(http->requests, 0) << "a redirect to plain http is never followed";

    // Exactly the limit is still read.
    const UpdateFetchLimits tight{static_cast<std::size_t>(kGoodDocument.size()), 10s};
    https->routes["/exact"] = {answer(200, kGoodDocument, {}, false)};
    EXPECT_TRUE(test::runTask(fetchOf("/exact", tight)()).has_value());
}

TEST_F(UpdateFetchTest, AServerThatNeverAnswersTimesOut)
{
    https->silent.append("/hang");
    // Long enough for the connection and its handshake on a busy machine in
    // a sanitized build: the time-out is to meet the silence, not them.
    const UpdateFetchLimits quick{64 * 1024, 2000ms};
    EXPECT_THROW(test::runTask(fetchOf("/hang", quick)()), std::runtime_error);
    // A single request reached the server, so the throw came from the wait and not from a failed
    // connection.
    EXPECT_EQ(https->requests, 1);
}

// The answer and the time-out land in the same pass of the event loop: the
// answer is on its way while the loop is held busy past the time-out. Run on
// the loop as the program runs it; the test helpers' waits delete deferred
// objects first, which would hide a call left queued for a wait that is over.
TEST_F(UpdateFetchTest, AnAnswerThatLandsWithTheTimeOutEndsTheWaitOnce)
{
    https->routes["/update.json"] = {answer(200, kGoodDocument)};
    constexpr auto timeout = 1500ms;
    // Three rounds, since whether the answer and the time-out meet in one pass depends on timing.
    for (int round = 0; round < 3; ++round) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        // The coroutine swallows any outcome and only sets finished, so done tells whether the
        // wait ended, with info or with an error.
        auto fetch = [](UpdateInfoSource::Fetch f, bool* finished) -> QCoro::Task<void> {
            try {
                co_await f();
            } catch (const std::exception&) {
            }
            *finished = true;
        }(fetchOf("/update.json", {64 * 1024, timeout}), &done);

        const int before = https->answers;
        // Runs the loop until the server has written this round's answer, or until 10 s have
        // passed.
        while (https->answers == before && clock.elapsed() < 10'000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        ASSERT_GT(https->answers, before);
        // Lets the server's answer leave, then holds the loop as a long pass
        // would, until the time-out is due.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // Sleeps until 300 ms past the time-out, counted from the start of the round, and never
        // less than zero; at 400 ms elapsed it sleeps 1400 ms.
        QThread::msleep(static_cast<unsigned long>(std::max<qint64>(0, timeout.count() + 300 - clock.elapsed())));
        QElapsedTimer after;
        after.start();
        // Then runs the loop for 500 ms, so the answer and the expired timer are handled in the
        // same passes.
        while (after.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        EXPECT_TRUE(done);
    }
}

TEST_F(UpdateFetchTest, FollowsRedirectsOnlyToHttps)
{
    // A relative Location, resolved against the same https origin.
    https->routes["/moved"] = {answer(301, {}, "Location: /update.json\r\n")};
    https->routes["/update.json"] = {answer(200, kGoodDocument)};
    EXPECT_EQ(test::runTask(fetchOf("/moved")())->latestVersion, "1.5.0");

    // None of these addresses is served by a test server; each must be refused as not https.
    for (const char* address : {"http://127.0.0.1/update.json", "ftp://example.com/u.json", "file:///etc/passwd"}) {
        const UpdateInfoSource::Fetch refused = makeHttpsUpdateFetch(QUrl(QString::fromLatin1(address)));
        EXPECT_THROW(test::runTask(refused()), std::runtime_error) << address;
    }
}

TEST_F(UpdateFetchTest, AGoodAnswerSurvivesALaterBadOne)
{
    https->routes["/update.json"] = {answer(200, kGoodDocument)};
    // The source's timer runs on VirtualTime, so the second request comes from advance and not
    // from the wall clock.
    auto time = std::make_shared<test::VirtualTime>();
    UpdateInfoSource source(fetchOf("/update.json"), time);
    QSignalSpy finished(&source, &UpdateInfoSource::requestFinished);
    source.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10'000));
    const std::optional<AppUpdateInfo> good = source.state();
    ASSERT_TRUE(good.has_value());

    // A truncated document, so the second request fails to parse.
    https->routes["/update.json"] = {answer(200, "{\"latestVersion\":")};
    time->advance(UpdateInfoSource::kDefaultInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10'000));
    EXPECT_EQ(https->requests, 2);
    // The earlier good state stays, while lastError records the failure.
    EXPECT_EQ(source.state(), good);
    EXPECT_TRUE(source.lastError().has_value());
}

} // namespace
} // namespace stelmar
