/*
 * Turns calls and replies into CBOR arrays and reads them back strictly. Every decoder goes
 * through decodeValue, which refuses empty input, parse errors and trailing bytes, then walks the
 * whole value with isAllowed to check its types, its depth and its map keys. decodeCall and
 * decodeReply then check the array shape on top of that. The encoders pass absent values through
 * orNull, so whatever this side sends also gets past its own decoder. An error text is written
 * only when the caller passes a non-null `error`.
 */
#include "engine/core/codec.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QSet>

namespace engine::codec {

namespace {

// Deeper messages are refused: no channel needs them, and the receiver must
// not be driven into deep recursion by its peer.
constexpr int kMaxDepth = 64;

// Returns false so that a check can hand its failure straight back, and writes the reason only
// when a caller asked for one.
bool fail(QString* error, const QString& text)
{
    if (error) {
        *error = text;
    }
    return false;
}

bool isAllowed(const QCborValue& value, int depth, QString* error)
{
    // The top-level value is depth 0, so a scalar inside an array at depth 64 is at depth 65 and
    // is refused. The check runs before the type switch, so scalars count too.
    if (depth > kMaxDepth) {
        return fail(error, QStringLiteral("nested deeper than %1 levels").arg(kMaxDepth));
    }
    // Undefined, tagged values, simple types and the other extended types fall through to the
    // default case and are refused.
    switch (value.type()) {
    case QCborValue::Null:
    case QCborValue::False:
    case QCborValue::True:
    case QCborValue::Integer:
    case QCborValue::Double:
    case QCborValue::String:
    case QCborValue::ByteArray:
        return true;
    case QCborValue::Array: {
        const QCborArray array = value.toArray();
        for (const QCborValue& item : array) {
            if (!isAllowed(item, depth + 1, error)) {
                return false;
            }
        }
        return true;
    }
    case QCborValue::Map: {
        const QCborMap map = value.toMap();
        // Collects the keys seen so far in this one map, so a text key that appears twice is
        // caught.
        QSet<QString> keys;
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            // Integer or other non-text keys are refused outright.
            if (!it.key().isString()) {
                return fail(error, QStringLiteral("map key is not text"));
            }
            const QString key = it.key().toString();
            if (keys.contains(key)) {
                return fail(error, QStringLiteral("map key repeated: %1").arg(key));
            }
            keys.insert(key);
            if (!isAllowed(it.value(), depth + 1, error)) {
                return false;
            }
        }
        return true;
    }
    default:
        return fail(error, QStringLiteral("value type not allowed: %1")
                               .arg(static_cast<int>(value.type())));
    }
}

// A default-constructed QCborValue is "undefined", which the decoder refuses;
// an absent argument or result travels as null.
QCborValue orNull(const QCborValue& value)
{
    return value.isUndefined() ? QCborValue(nullptr) : value;
}

} // namespace

QByteArray encodeValue(const QCborValue& value)
{
    return value.toCbor();
}

std::optional<QCborValue> decodeValue(const QByteArray& bytes, QString* error)
{
    // Empty input is refused here, before the stream reader runs.
    if (bytes.isEmpty()) {
        fail(error, QStringLiteral("empty message"));
        return std::nullopt;
    }
    QCborStreamReader reader(bytes);
    QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError) {
        fail(error, reader.lastError().toString());
        return std::nullopt;
    }
    // fromCbor reads a single item, so two items sent back to back leave the offset short of the
    // size and are refused.
    if (reader.currentOffset() != bytes.size()) {
        fail(error, QStringLiteral("trailing bytes after the message"));
        return std::nullopt;
    }
    if (!isAllowed(value, 0, error)) {
        return std::nullopt;
    }
    return value;
}

QByteArray encodeCall(const Call& call)
{
    return encodeValue(QCborArray{call.method, orNull(call.arguments)});
}

std::optional<Call> decodeCall(const QByteArray& bytes, QString* error)
{
    const std::optional<QCborValue> value = decodeValue(bytes, error);
    if (!value) {
        return std::nullopt;
    }
    const QCborArray array = value->toArray();
    // toArray gives an empty array for a non-array, but the isArray test is kept so that the
    // reason stays exact. The method name must be non-empty text.
    if (!value->isArray() || array.size() != 2 || !array.at(0).isString() ||
        array.at(0).toString().isEmpty()) {
        fail(error, QStringLiteral("a call is [method, arguments]"));
        return std::nullopt;
    }
    // The arguments get no check beyond isAllowed. Each handler validates its own arguments.
    return Call{array.at(0).toString(), array.at(1)};
}

QByteArray encodeSuccess(const QCborValue& result)
{
    return encodeValue(QCborArray{0, orNull(result)});
}

QByteArray encodeError(const QString& code, const QString& message, const QCborValue& details)
{
    // A null message travels as null, while an empty but non-null message travels as empty text.
    return encodeValue(QCborArray{
        1, code, message.isNull() ? QCborValue(nullptr) : QCborValue(message), orNull(details)});
}

std::optional<ReplyEnvelope> decodeReply(const QByteArray& bytes, QString* error)
{
    const std::optional<QCborValue> value = decodeValue(bytes, error);
    if (!value) {
        return std::nullopt;
    }
    const QCborArray array = value->toArray();
    // A two-item array counts as a success reply only when it begins with the integer 0.
    if (value->isArray() && array.size() == 2 && array.at(0) == QCborValue(0)) {
        return ReplyEnvelope{.ok = true, .result = array.at(1)};
    }
    if (value->isArray() && array.size() == 4 && array.at(0) == QCborValue(1) &&
        array.at(1).isString() && (array.at(2).isString() || array.at(2).isNull())) {
        return ReplyEnvelope{.ok = false,
                             .code = array.at(1).toString(),
                             .message = array.at(2).toString(),
                             .details = array.at(3)};
    }
    // Every other shape is refused, including [0] with a missing result or a [1, ...] array with a
    // non-text code.
    fail(error, QStringLiteral("a reply is [0, result] or [1, code, message, details]"));
    return std::nullopt;
}

} // namespace engine::codec
