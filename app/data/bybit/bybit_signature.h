#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace stelmar {

// Request parameters in the order they are to be sent (never sorted).
using BybitQuery = std::vector<std::pair<std::string, std::string>>;

// Signing rules of the exchange's v5 API.
class BybitSignature {
public:
    static constexpr const char* kRecvWindow = "20000";

    // HMAC-SHA256 of the message's UTF-8 bytes under the secret, as 64
    // lower-case hexadecimal digits.
    static std::string hmacHex(const std::string& message, const std::string& secret);
    // timestamp + api key + receive window + payload, without separators.
    static std::string restPayload(const std::string& apiKey, const std::string& payload,
                                   const std::string& timestamp);
    static std::string signRest(const std::string& apiKey, const std::string& apiSecret,
                                const std::string& payload, const std::string& timestamp);
    // Signature of the private stream's "auth" operation.
    static std::string signWsAuth(const std::string& apiSecret, std::int64_t expires);
    // name=value pairs joined with "&", in the given order; entries with an
    // empty value are left out; values are encoded as form query components.
    static std::string buildQuery(const BybitQuery& params);
    static std::string encodeQueryComponent(const std::string& value);
};

// "****" followed by the key's last four characters, or just "****" for a
// key of four characters or fewer. For log lines.
std::string maskApiKey(const std::string& apiKey);

} // namespace stelmar
