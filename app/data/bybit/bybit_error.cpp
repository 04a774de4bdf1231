/*
 * Builds and classifies the exchange adapter's errors. Three factories turn a transport failure, a
 * refusal carrying a return code, or a non-2xx HTTP answer into one BybitException whose kind
 * decides retrying. The return code and HTTP status it keeps drive isOrderGone, isDuplicateOrder
 * and isAnswerMissing. The text for what() is composed once, in the constructor.
 */
#include "data/bybit/bybit_error.h"

#include "domain/models/text_util.h"

#include <algorithm>
#include <array>
#include <utility>

namespace stelmar {
namespace {

constexpr std::int64_t kTimestampCode = 10002;
constexpr std::array<std::int64_t, 5> kAuthCodes{10003, 10004, 10005, 10010, 33004};
// Two codes here also appear in kOutcomeUnknownCodes: such an answer is classed transient and also
// counts as carrying no outcome.
constexpr std::array<std::int64_t, 6> kTransientCodes{10006, 10018, 10429, 170007, 131204, 10016};
constexpr std::array<std::int64_t, 7> kOrderGoneCodes{110001, 110008, 110010, 170142,
                                                      170190, 170213, 700004};
constexpr std::array<std::int64_t, 2> kDuplicateCodes{110072, 170141};
// Answers in which the exchange says it does not know the request's outcome.
constexpr std::array<std::int64_t, 3> kOutcomeUnknownCodes{10000, 10016, 170007};

constexpr std::size_t kClipUnits = 200;

template<std::size_t N>
bool contains(const std::array<std::int64_t, N>& codes, std::int64_t code)
{
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

} // namespace

const char* toString(BybitErrorKind kind)
{
    switch (kind) {
    case BybitErrorKind::auth: return "auth";
    case BybitErrorKind::timestamp: return "timestamp";
    case BybitErrorKind::transient: return "transient";
    case BybitErrorKind::business: return "business";
    }
    // An out-of-range value falls back to "business", matching classifyRetCode's default.
    return "business";
}

BybitException::BybitException(std::string message, BybitErrorKind kind, std::string endpoint,
                               std::optional<std::int64_t> retCode,
                               std::optional<int> httpStatus)
    : message_(std::move(message)),
      kind_(kind),
      retCode_(retCode),
      httpStatus_(httpStatus),
      endpoint_(std::move(endpoint))
{
    // An empty message is replaced before what_ is built, so displayMessage and what() never start
    // empty.
    if (message_.empty()) {
        message_ = "Bybit error";
    }
    // Stored in a member, so the pointer what() returns stays valid for the exception's lifetime;
    // it already holds the return code and the auth hint.
    what_ = toString();
}

BybitException BybitException::network(std::string message, std::string endpoint)
{
    // Sets neither a return code nor an HTTP status, so isAnswerMissing is true for every network
    // error.
    return BybitException(std::move(message), BybitErrorKind::transient, std::move(endpoint));
}

BybitException BybitException::api(std::string endpoint, std::int64_t retCode, std::string retMsg)
{
    if (retMsg.empty()) {
        retMsg = "Bybit error";
    }
    // Example: api("/x", 10003, "") gives kind auth and displays "Bybit error (retCode 10003) —
    // проверьте API-ключ и его права".
    return BybitException(std::move(retMsg), classifyRetCode(retCode), std::move(endpoint),
                          retCode);
}

BybitException BybitException::http(int status, std::string body, std::string endpoint)
{
    std::string message = "HTTP " + std::to_string(status);
    if (!body.empty()) {
        message += ": " + clip(body);
    }
    // A 404 becomes business; 403, 429 and any 5xx become transient. The body is clipped first, so
    // a long error page adds at most the clip limit.
    const bool transient = status >= 500 || status == 429 || status == 403;
    return BybitException(std::move(message),
                          transient ? BybitErrorKind::transient : BybitErrorKind::business,
                          std::move(endpoint), std::nullopt, status);
}

BybitErrorKind BybitException::classifyRetCode(std::int64_t retCode)
{
    // The timestamp code is tested first; a code found in none of the lists is business.
    if (retCode == kTimestampCode) {
        return BybitErrorKind::timestamp;
    }
    if (contains(kAuthCodes, retCode)) {
        return BybitErrorKind::auth;
    }
    if (contains(kTransientCodes, retCode)) {
        return BybitErrorKind::transient;
    }
    return BybitErrorKind::business;
}

std::string BybitException::clip(const std::string& text)
{
    return cutToLength(text, kClipUnits);
}

std::string BybitException::displayMessage() const
{
    std::string text = message_;
    if (retCode_) {
        text += " (retCode " + std::to_string(*retCode_) + ")";
    }
    if (kind_ == BybitErrorKind::auth) {
        text += " \u2014 проверьте API-ключ и его права";
    }
    return text;
}

std::string BybitException::toString() const
{
    return "BybitException: " + displayMessage() + " [" + endpoint_ + "]";
}

bool BybitException::isOrderGone() const
{
    return retCode_ && contains(kOrderGoneCodes, *retCode_);
}

bool BybitException::isDuplicateOrder() const
{
    return retCode_ && contains(kDuplicateCodes, *retCode_);
}

bool BybitException::isAnswerMissing() const
{
    // With a return code, only the listed codes count. Without one, an HTTP 502 or a network error
    // counts and an HTTP 429 does not.
    if (retCode_) {
        return contains(kOutcomeUnknownCodes, *retCode_);
    }
    return !httpStatus_ || *httpStatus_ >= 500;
}

} // namespace stelmar
