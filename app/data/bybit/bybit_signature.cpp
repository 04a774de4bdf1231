/*
 * Implements the exchange's v5 signing helpers with Qt's HMAC-SHA256. signRest and signWsAuth both
 * build a message and pass it to hmacHex with the secret. buildQuery joins parameters in the
 * caller's order, skips empty values and encodes each value with encodeQueryComponent. maskApiKey
 * shortens a key for logs by counting UTF-8 characters rather than bytes.
 */
#include "data/bybit/bybit_signature.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace stelmar {

std::string BybitSignature::hmacHex(const std::string& message, const std::string& secret)
{
    const QByteArray mac = QMessageAuthenticationCode::hash(
        QByteArray::fromStdString(message), QByteArray::fromStdString(secret),
        QCryptographicHash::Sha256);
    // toHex gives two lower-case hex digits per byte, so the 32-byte SHA-256 MAC becomes 64
    // characters.
    return mac.toHex().toStdString();
}

std::string BybitSignature::restPayload(const std::string& apiKey, const std::string& payload,
                                        const std::string& timestamp)
{
    // With timestamp "T", key "K" and payload "a=1", the message is "T", then "K", then the
    // receive-window digits, then "a=1", with nothing between them.
    return timestamp + apiKey + kRecvWindow + payload;
}

std::string BybitSignature::signRest(const std::string& apiKey, const std::string& apiSecret,
                                     const std::string& payload, const std::string& timestamp)
{
    return hmacHex(restPayload(apiKey, payload, timestamp), apiSecret);
}

std::string BybitSignature::signWsAuth(const std::string& apiSecret, std::int64_t expires)
{
    // The expiry is written as plain decimal digits right after "GET/realtime".
    return hmacHex("GET/realtime" + std::to_string(expires), apiSecret);
}

std::string BybitSignature::encodeQueryComponent(const std::string& value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Only these bytes pass unchanged; every other byte, including each byte of a multi-byte
        // character, is percent-encoded.
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')
            || (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_'
            || byte == '~';
        if (unreserved) {
            encoded.push_back(c);
        } else if (byte == ' ') {
            // A space becomes "+" in form encoding, so "a b/c" encodes as "a+b%2Fc".
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            // The high nibble comes first: '/' (0x2F) becomes "%2F".
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 0x0F]);
        }
    }
    return encoded;
}

std::string BybitSignature::buildQuery(const BybitQuery& params)
{
    std::string query;
    for (const auto& [name, value] : params) {
        // A parameter with an empty value is left out entirely, and no stray "&" is written.
        if (value.empty()) {
            continue;
        }
        if (!query.empty()) {
            query.push_back('&');
        }
        // Names go out unencoded, so they must already be valid query text.
        query += name;
        query.push_back('=');
        query += encodeQueryComponent(value);
    }
    return query;
}

std::string maskApiKey(const std::string& apiKey)
{
    // Count characters, not bytes, so a multi-byte character is never cut.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < apiKey.size(); ++i) {
        // A byte of the form 10xxxxxx continues a UTF-8 character, so every other byte marks the
        // start of a character.
        if ((static_cast<unsigned char>(apiKey[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    if (starts.size() <= 4) {
        return "****";
    }
    // For "abcdef" there are six starts and starts[2] is 2, so the result is "****cdef".
    return "****" + apiKey.substr(starts[starts.size() - 4]);
}

} // namespace stelmar
