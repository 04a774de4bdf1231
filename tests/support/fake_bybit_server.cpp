#include "support/fake_bybit_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QMessageAuthenticationCode>

#include <algorithm>
#include <cctype>

namespace stelmar::test {
namespace {

const char* reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

std::string FakeHttpRequest::header(const std::string& lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

bool FakeHttpRequest::hasBapiHeaders() const
{
    return std::any_of(headers.begin(), headers.end(),
                       [](const auto& entry) { return entry.first.rfind("x-bapi-", 0) == 0; });
}

FakeHttpReply FakeHttpReply::json(const nlohmann::json& body, int status)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = body.dump();
    return reply;
}

FakeHttpReply FakeHttpReply::ok(const nlohmann::json& result)
{
    return json({{"retCode", 0}, {"retMsg", "OK"}, {"result", result}, {"retExtInfo", nlohmann::json::object()},
                 {"time", QDateTime::currentMSecsSinceEpoch()}});
}

FakeHttpReply FakeHttpReply::retCode(std::int64_t code, const std::string& message)
{
    return json({{"retCode", code}, {"retMsg", message}, {"result", nlohmann::json::object()},
                 {"retExtInfo", nlohmann::json::object()},
                 {"time", QDateTime::currentMSecsSinceEpoch()}});
}

FakeHttpReply FakeHttpReply::raw(int status, std::string body, std::string contentType)
{
    FakeHttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.contentType = std::move(contentType);
    return reply;
}

FakeHttpReply FakeHttpReply::drop()
{
    FakeHttpReply reply;
    reply.action = Action::drop;
    return reply;
}

FakeHttpReply FakeHttpReply::hang()
{
    FakeHttpReply reply;
    reply.action = Action::hang;
    return reply;
}

FakeBybitServer::FakeBybitServer(QObject* parent) : QObject(parent)
{
    QObject::connect(&server_, &QTcpServer::newConnection, this,
                     &FakeBybitServer::onNewConnection);
}

FakeBybitServer::~FakeBybitServer()
{
    for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
        QObject::disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
    }
}

bool FakeBybitServer::listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

std::string FakeBybitServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(server_.serverPort());
}

quint16 FakeBybitServer::port() const
{
    return server_.serverPort();
}

void FakeBybitServer::addAccount(const std::string& apiKey, const std::string& apiSecret)
{
    secrets_[apiKey] = apiSecret;
}

std::int64_t FakeBybitServer::serverNowMs() const
{
    return QDateTime::currentMSecsSinceEpoch() + serverOffsetMs_;
}

void FakeBybitServer::enqueue(const std::string& path, FakeHttpReply reply)
{
    scripted_[path].push_back(std::move(reply));
}

void FakeBybitServer::setHandler(const std::string& path, Handler handler)
{
    handlers_[path] = std::move(handler);
}

void FakeBybitServer::clearHandler(const std::string& path)
{
    handlers_.erase(path);
}

std::vector<FakeHttpRequest> FakeBybitServer::requestsTo(const std::string& path) const
{
    std::vector<FakeHttpRequest> result;
    std::copy_if(requests_.begin(), requests_.end(), std::back_inserter(result),
                 [&](const FakeHttpRequest& request) { return request.path == path; });
    return result;
}

void FakeBybitServer::onNewConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        buffers_.insert(socket, QByteArray());
        QObject::connect(socket, &QTcpSocket::readyRead, this,
                         [this, socket] { onReadyRead(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeBybitServer::onReadyRead(QTcpSocket* socket)
{
    auto it = buffers_.find(socket);
    if (it == buffers_.end()) {
        return;
    }
    it.value().append(socket->readAll());
    for (;;) {
        FakeHttpRequest request;
        bool malformed = false;
        QByteArray& buffer = buffers_[socket];
        if (!takeRequest(buffer, request, malformed)) {
            if (malformed) {
                send(socket, FakeHttpReply::raw(400, "bad request"));
                socket->disconnectFromHost();
            }
            return;
        }
        const FakeHttpReply reply = answer(request);
        requests_.push_back(request);
        emit requestReceived(QString::fromStdString(request.path));
        switch (reply.action) {
        case FakeHttpReply::Action::respond:
            send(socket, reply);
            break;
        case FakeHttpReply::Action::drop:
            buffers_.remove(socket);
            QObject::disconnect(socket, nullptr, this, nullptr);
            socket->abort();
            socket->deleteLater();
            return;
        case FakeHttpReply::Action::hang:
            // Keep the connection open and say nothing more on it.
            QObject::disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
            return;
        }
    }
}

bool FakeBybitServer::takeRequest(QByteArray& buffer, FakeHttpRequest& request, bool& malformed)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        malformed = buffer.size() > 64 * 1024;
        return false;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        malformed = true;
        return false;
    }
    std::size_t contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const std::string name = lower(line.left(colon).trimmed().toStdString());
        const std::string value = line.mid(colon + 1).trimmed().toStdString();
        request.headers[name] = value;
        if (name == "content-length") {
            bool ok = false;
            contentLength = static_cast<std::size_t>(QByteArray::fromStdString(value).toULongLong(&ok));
            if (!ok) {
                malformed = true;
                return false;
            }
        }
    }
    const auto bodyStart = static_cast<std::size_t>(headerEnd + 4);
    if (static_cast<std::size_t>(buffer.size()) < bodyStart + contentLength) {
        return false;
    }
    request.method = requestLine[0].toStdString();
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    request.path = (question < 0 ? target : target.left(question)).toStdString();
    request.query = question < 0 ? std::string() : target.mid(question + 1).toStdString();
    request.body = buffer.mid(static_cast<qsizetype>(bodyStart),
                              static_cast<qsizetype>(contentLength))
                       .toStdString();
    buffer.remove(0, static_cast<qsizetype>(bodyStart + contentLength));
    return true;
}

std::optional<FakeHttpReply> FakeBybitServer::checkSignature(FakeHttpRequest& request) const
{
    const std::string key = request.header("x-bapi-api-key");
    const std::string timestamp = request.header("x-bapi-timestamp");
    const std::string recvWindow = request.header("x-bapi-recv-window");
    const std::string sign = request.header("x-bapi-sign");
    request.signatureValid = false;

    const auto secret = secrets_.find(key);
    if (key.empty() || secret == secrets_.end()) {
        return FakeHttpReply::retCode(10003, "API key is invalid.");
    }
    std::int64_t stamp = 0;
    std::int64_t window = 5000;
    try {
        stamp = std::stoll(timestamp);
        if (!recvWindow.empty()) {
            window = std::stoll(recvWindow);
        }
    } catch (const std::exception&) {
        return FakeHttpReply::retCode(10002, "invalid request, please check your timestamp");
    }
    const std::int64_t now = serverNowMs();
    if (stamp < now - window || stamp >= now + 1000) {
        return FakeHttpReply::retCode(
            10002, "invalid request, please check your server timestamp or recv_window param");
    }
    const std::string payload = timestamp + key + recvWindow
        + (request.method == "GET" ? request.query : request.body);
    const QByteArray expected =
        QMessageAuthenticationCode::hash(QByteArray::fromStdString(payload),
                                         QByteArray::fromStdString(secret->second),
                                         QCryptographicHash::Sha256)
            .toHex();
    if (expected.toStdString() != sign) {
        return FakeHttpReply::retCode(10004, "error sign!");
    }
    request.signatureValid = true;
    return std::nullopt;
}

FakeHttpReply FakeBybitServer::answer(FakeHttpRequest& request)
{
    std::optional<FakeHttpReply> refusal;
    if (!request.header("x-bapi-sign").empty()) {
        refusal = checkSignature(request);
    }
    auto queue = scripted_.find(request.path);
    if (queue != scripted_.end() && !queue->second.empty()) {
        FakeHttpReply reply = std::move(queue->second.front());
        queue->second.pop_front();
        return reply;
    }
    if (refusal) {
        return *refusal;
    }
    const bool isPublic = request.path.rfind("/v5/market/", 0) == 0;
    if (!isPublic && request.header("x-bapi-sign").empty()) {
        return FakeHttpReply::retCode(10003, "API key is invalid.");
    }
    if (const auto handler = handlers_.find(request.path); handler != handlers_.end()) {
        return handler->second(request);
    }
    if (request.path == "/v5/market/time") {
        const std::int64_t now = serverNowMs();
        return FakeHttpReply::json({{"retCode", 0},
                                    {"retMsg", "OK"},
                                    {"result",
                                     {{"timeSecond", std::to_string(now / 1000)},
                                      {"timeNano", std::to_string(now * 1000000)}}},
                                    {"retExtInfo", nlohmann::json::object()},
                                    {"time", now}});
    }
    return FakeHttpReply::ok();
}

void FakeBybitServer::send(QTcpSocket* socket, const FakeHttpReply& reply)
{
    QByteArray data = "HTTP/1.1 " + QByteArray::number(reply.status) + " "
        + reasonPhrase(reply.status) + "\r\n";
    data += "Content-Type: " + QByteArray::fromStdString(reply.contentType) + "\r\n";
    data += "Content-Length: " + QByteArray::number(static_cast<qsizetype>(reply.body.size()))
        + "\r\n";
    data += "Connection: keep-alive\r\n\r\n";
    data += QByteArray::fromStdString(reply.body);
    socket->write(data);
}

} // namespace stelmar::test
