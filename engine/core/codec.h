#pragma once

#include <QByteArray>
#include <QCborValue>
#include <QString>

#include <optional>

namespace engine {

/// A method call on a channel.
struct Call {
    QString method;
    QCborValue arguments;
};

/// A decoded reply: a result, or an error with its code, message and details.
struct ReplyEnvelope {
    bool ok = true;
    QCborValue result;
    QString code;
    QString message;
    QCborValue details;
};

// The message codec: CBOR, restricted to null, booleans, 64-bit integers,
// doubles, text, byte strings, arrays and maps with text keys (each key once).
// Decoding is strict: anything else, a truncated item or trailing bytes is
// refused, and `error` (when given) says why.
namespace codec {

QByteArray encodeValue(const QCborValue& value);
std::optional<QCborValue> decodeValue(const QByteArray& bytes, QString* error = nullptr);

// A call is `[method, arguments]`.
QByteArray encodeCall(const Call& call);
std::optional<Call> decodeCall(const QByteArray& bytes, QString* error = nullptr);

// A success reply is `[0, result]`; an error reply `[1, code, message|null, details]`.
QByteArray encodeSuccess(const QCborValue& result);
QByteArray encodeError(const QString& code, const QString& message = {},
                       const QCborValue& details = {});
std::optional<ReplyEnvelope> decodeReply(const QByteArray& bytes, QString* error = nullptr);

// Error code of the reply to a message that could not be decoded.
inline constexpr char kMalformed[] = "malformed";

} // namespace codec
} // namespace engine
