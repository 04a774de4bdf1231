// Answers the REST client must refuse before they exhaust memory or the stack,
// and server times it must not take.

#include "data/bybit/bybit_error.h"
#include "data/bybit/bybit_rest_client.h"
#include "domain/models/time_point.h"
#include "support/fake_bybit_server.h"
#include "support/run_task.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using test::FakeBybitServer;
using test::FakeHttpReply;
using test::runTask;

constexpr qint64 kMiB = 1024 * 1024;

// A loopback HTTP server whose every answer is a valid JSON object with a
// body far over the client's bound: either declared by Content-Length (and
// never sent), or streamed without a length until `streamBytes` have gone out
// or the client hangs up.
class OversizedBodyServer : public QObject {
public:
    enum class Mode { declaredLength, streamed };

    explicit OversizedBodyServer(Mode mode) : mode_(mode)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                ++connections_;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen() { return server_.listen(QHostAddress::LocalHost); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    int connections() const { return connections_; }
    bool anyStreamCompleted() const { return anyCompleted_; }

    static constexpr qint64 streamBytes = 64 * kMiB;

private:
    void onRequest(QTcpSocket* socket)
    {
        request_ += socket->readAll();
        if (!request_.contains("\r\n\r\n")) {
            return;
        }
        request_.clear();
        if (mode_ == Mode::declaredLength) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(300 * kMiB) + "\r\n\r\n{\"retCode\":0,\"result\":{\"pad\":\"");
            return;
        }
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
                      "{\"retCode\":0,\"result\":{\"pad\":\"");
        auto sent = std::make_shared<qint64>(0);
        const QByteArray chunk(256 * 1024, 'x');
        const auto more = [this, socket, sent, chunk] {
            if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState) {
                return;
            }
            if (*sent >= streamBytes) {
                if (*sent == streamBytes) {
                    socket->write("\"}}");
                    *sent += 1;
                    anyCompleted_ = true;
                    socket->disconnectFromHost();
                }
                return;
            }
            socket->write(chunk);
            *sent += chunk.size();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    Mode mode_;
    QTcpServer server_;
    QByteArray request_;
    int connections_ = 0;
    bool anyCompleted_ = false;
};

std::unique_ptr<BybitRestClient> clientFor(const std::string& baseUrl, std::chrono::milliseconds timeout)
{
    BybitRestOptions options;
    options.baseUrls = {baseUrl, baseUrl};
    options.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    options.requestTimeout = timeout;
    return std::make_unique<BybitRestClient>(std::move(options));
}

std::optional<BybitException> failureOf(QCoro::Task<nlohmann::json>&& task)
{
    try {
        runTask(std::move(task));
    } catch (const BybitException& error) {
        return error;
    }
    return std::nullopt;
}

struct OversizedCase {
    const char* name;
    OversizedBodyServer::Mode mode;
};

class OversizedAnswerTest : public ::testing::TestWithParam<OversizedCase> {};

// Without the bound the declared answer ran into the time-out while the
// client waited for 300 MiB, and the streamed one was read whole.
TEST_P(OversizedAnswerTest, IsABrokenAnswerAndIsNotReadOn)
{
    OversizedBodyServer server(GetParam().mode);
    ASSERT_TRUE(server.listen());
    auto client = clientFor(server.baseUrl(), 60s);

    const auto failure = failureOf(client->get("/v5/market/tickers", {}, false));

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "битый ответ биржи");
    EXPECT_EQ(failure->kind(), BybitErrorKind::transient);
    EXPECT_EQ(server.connections(), BybitRestClient::kMaxAttempts);
    EXPECT_FALSE(server.anyStreamCompleted());
}

INSTANTIATE_TEST_SUITE_P(Bodies, OversizedAnswerTest,
                         ::testing::Values(OversizedCase{"DeclaredLength", OversizedBodyServer::Mode::declaredLength},
                                           OversizedCase{"StreamedWithoutLength", OversizedBodyServer::Mode::streamed}),
                         [](const auto& info) { return std::string(info.param.name); });

class BoundedAnswerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.listen()); }

    FakeBybitServer server_;
};

// 200 000 nested arrays in 400 KB: reading, copying or printing such a value
// recursed once per level and overflowed the stack.
TEST_F(BoundedAnswerTest, DeeplyNestedAnswerIsABrokenAnswer)
{
    const std::string nested = std::string(200000, '[') + std::string(200000, ']');
    server_.setHandler("/v5/market/tickers", [&](const auto&) {
        return FakeHttpReply::raw(200, "{\"retCode\":0,\"result\":{\"list\":" + nested + "}}", "application/json");
    });
    auto client = clientFor(server_.baseUrl(), 5s);

    const auto failure = failureOf(client->get("/v5/market/tickers", {}, false));

    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->message(), "битый ответ биржи");
}

// A server time the corrected clock cannot hold fails the synchronisation and
// keeps the correction taken before.
TEST_F(BoundedAnswerTest, ImplausibleServerTimeKeepsTheCorrection)
{
    auto client = clientFor(server_.baseUrl(), 5s);
    const auto answer = [](std::string seconds) {
        return FakeHttpReply::json({{"retCode", 0}, {"result", {{"timeSecond", seconds}}}});
    };
    const std::int64_t plausible = toEpochMicros(systemNow()) / 1000000 + 3600;
    server_.enqueue("/v5/market/time", answer(std::to_string(plausible)));
    runTask(client->syncTime());
    ASSERT_TRUE(client->timeSynced());
    const std::int64_t offset = client->serverOffsetMs();

    for (const char* seconds : {"9000000000000000", "7258118400", "946684799"}) {
        SCOPED_TRACE(seconds);
        server_.enqueue("/v5/market/time", answer(seconds));
        runTask(client->syncTime());
        EXPECT_EQ(client->serverOffsetMs(), offset);
        EXPECT_TRUE(client->timeSynced());
    }
}

} // namespace
} // namespace stelmar
