#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace stelmar::test {

// One request as the fake exchange received it.
struct FakeHttpRequest {
    std::string method;
    std::string path;
    std::string query;  // raw, as sent (without "?")
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    // Set for requests that carry "X-BAPI-SIGN": whether key, timestamp
    // window and signature passed the exchange's checks.
    std::optional<bool> signatureValid;

    std::string header(const std::string& lowerName) const;
    bool hasBapiHeaders() const;
};

// What the fake exchange does with one request.
struct FakeHttpReply {
    enum class Action { respond, drop, hang };

    Action action = Action::respond;
    int status = 200;
    std::string contentType = "application/json";
    std::string body;

    // 200 with a JSON body.
    static FakeHttpReply json(const nlohmann::json& body, int status = 200);
    // A success envelope around `result`.
    static FakeHttpReply ok(const nlohmann::json& result = nlohmann::json::object());
    // A refusal with a non-zero return code (HTTP 200, as the exchange does).
    static FakeHttpReply retCode(std::int64_t code, const std::string& message);
    static FakeHttpReply raw(int status, std::string body, std::string contentType = "text/plain");
    // Closes the connection without answering.
    static FakeHttpReply drop();
    // Never answers (the client's time-out has to end it).
    static FakeHttpReply hang();
};

// A loopback stand-in for the exchange's REST API, HTTP/1.1 on a QTcpServer.
//
// Every request is recorded. Its answer is, in this order: the next scripted
// reply queued for its path; a refusal when it is signed and fails the
// exchange's checks (10003 unknown key, 10002 timestamp out of the receive
// window, 10004 bad signature); the path's handler; "/v5/market/time" from
// the fake's own clock; otherwise an empty success.
//
// The fake keeps its own clock (the system clock plus a settable offset) so
// tests can put the client's clock off against it.
class FakeBybitServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    explicit FakeBybitServer(QObject* parent = nullptr);
    ~FakeBybitServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;
    quint16 port() const;

    void addAccount(const std::string& apiKey, const std::string& apiSecret);
    void setServerOffsetMs(std::int64_t offsetMs) { serverOffsetMs_ = offsetMs; }
    std::int64_t serverNowMs() const;

    void enqueue(const std::string& path, FakeHttpReply reply);
    void setHandler(const std::string& path, Handler handler);
    void clearHandler(const std::string& path);

    const std::vector<FakeHttpRequest>& requests() const { return requests_; }
    std::vector<FakeHttpRequest> requestsTo(const std::string& path) const;
    void clearRequests() { requests_.clear(); }

Q_SIGNALS:
    void requestReceived(const QString& path);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    // Parses one complete request from the front of `buffer`; false when
    // more bytes are needed.
    static bool takeRequest(QByteArray& buffer, FakeHttpRequest& request, bool& malformed);
    FakeHttpReply answer(FakeHttpRequest& request);
    std::optional<FakeHttpReply> checkSignature(FakeHttpRequest& request) const;
    static void send(QTcpSocket* socket, const FakeHttpReply& reply);

    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    std::map<std::string, std::string> secrets_;
    std::map<std::string, std::deque<FakeHttpReply>> scripted_;
    std::map<std::string, Handler> handlers_;
    std::vector<FakeHttpRequest> requests_;
    std::int64_t serverOffsetMs_ = 0;
};

} // namespace stelmar::test
