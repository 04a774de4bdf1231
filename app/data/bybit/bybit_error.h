#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace stelmar {

// What a failure inside the exchange adapter means for the code that meets it.
enum class BybitErrorKind {
    auth,       // credentials missing or refused; not retried
    timestamp,  // the exchange refused the request's timestamp; resync and repeat
    transient,  // transport failure, time-out, unreadable answer, 403/429/5xx; repeated (403 never)
    business,   // any other refusal; not retried
};

const char* toString(BybitErrorKind kind);

// The exchange adapter's one error type.
class BybitException : public std::exception {
public:
    BybitException(std::string message, BybitErrorKind kind, std::string endpoint,
                   std::optional<std::int64_t> retCode = std::nullopt,
                   std::optional<int> httpStatus = std::nullopt);

    // A transport failure: time-out, refused connection, unreadable answer.
    static BybitException network(std::string message, std::string endpoint);
    // A 2xx answer with a non-zero return code.
    static BybitException api(std::string endpoint, std::int64_t retCode, std::string retMsg);
    // A non-2xx HTTP answer.
    static BybitException http(int status, std::string body, std::string endpoint);

    static BybitErrorKind classifyRetCode(std::int64_t retCode);
    // Keeps at most 200 UTF-16 code units of `text`, followed by "…" when cut.
    // A surrogate pair is never split: the cut falls before it.
    static std::string clip(const std::string& text);

    const std::string& message() const { return message_; }
    BybitErrorKind kind() const { return kind_; }
    const std::optional<std::int64_t>& retCode() const { return retCode_; }
    const std::optional<int>& httpStatus() const { return httpStatus_; }
    const std::string& endpoint() const { return endpoint_; }

    // The text shown to the user.
    std::string displayMessage() const;
    std::string toString() const;
    bool isOrderGone() const;
    bool isDuplicateOrder() const;
    // The exchange refused the address's requests (HTTP 403: a ban for too
    // many requests, or a refused region) and asks for all of them to stop:
    // nothing is repeated, however transient.
    bool isRefusal() const { return httpStatus_ == 403; }
    // This failure carries no answer on whether the request was carried out:
    // none arrived (time-out, dropped connection, unreadable body, HTTP 5xx),
    // or the exchange itself could not tell ("Server Timeout" and its kin).
    bool isAnswerMissing() const;
    // An earlier attempt of the same request ended without an answer, so it
    // may have been carried out whatever this last attempt was told.
    bool earlierAnswerLost() const { return earlierAnswerLost_; }
    void markEarlierAnswerLost() { earlierAnswerLost_ = true; }
    // Whether the request may have taken effect: this or an earlier attempt
    // got no answer.
    bool isLostAnswer() const { return isAnswerMissing() || earlierAnswerLost_; }

    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string message_;
    BybitErrorKind kind_;
    std::optional<std::int64_t> retCode_;
    std::optional<int> httpStatus_;
    std::string endpoint_;
    std::string what_;
    bool earlierAnswerLost_ = false;
};

} // namespace stelmar
