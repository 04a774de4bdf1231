/*
 * Checks the codec's wire formats for calls and replies. Every allowed CBOR value must round-trip
 * as call arguments, as a success result and as error details, and absent fields must decode as
 * null. Byte strings that break the format must be refused, by decodeCall with a reason and by
 * decodeReply. A last test sends the malformed calls through a loopback Channel to show that each
 * gets a "malformed" error reply and the handler never runs.
 */
#include "engine/core/channel.h"
#include "engine/core/codec.h"
#include "engine/host/loopback_messenger.h"

#include <QCborArray>
#include <QCborMap>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace engine {
namespace {

bool sameValue(const QCborValue& a, const QCborValue& b)
{
    // NaN never equals itself, so two double NaNs count as the same value here; every other pair
    // uses QCborValue equality.
    if (a.isDouble() && b.isDouble() && std::isnan(a.toDouble()) && std::isnan(b.toDouble())) {
        return true;
    }
    return a == b;
}

TEST(CodecTest, CallsAndRepliesRoundTripEveryAllowedValue)
{
    // Covers the edges: both qint64 limits, NaN, negative infinity, empty and non-ASCII text with
    // an emoji, a byte string with an embedded zero, empty containers, and a nested map with a
    // non-ASCII key.
    const QCborValue values[] = {
        QCborValue(nullptr),
        QCborValue(true),
        QCborValue(false),
        QCborValue(std::numeric_limits<qint64>::min()),
        QCborValue(std::numeric_limits<qint64>::max()),
        QCborValue(0),
        QCborValue(1.5),
        QCborValue(std::numeric_limits<double>::quiet_NaN()),
        QCborValue(-std::numeric_limits<double>::infinity()),
        QCborValue(QString()),
        QCborValue(QStringLiteral("Стоп — лимит 😀")),
        QCborValue(QByteArray("a\0b\xff", 4)),
        QCborValue(QCborArray()),
        QCborValue(QCborMap()),
        QCborValue(QCborMap{{QStringLiteral("a"), QCborArray{1, QCborMap{{QStringLiteral("b"), nullptr}}}},
                            {QStringLiteral("ключ"), QByteArray()}}),
    };
    for (const QCborValue& value : values) {
        SCOPED_TRACE(value.toDiagnosticNotation().toStdString());
        const std::optional<Call> call =
            codec::decodeCall(codec::encodeCall(Call{QStringLiteral("m"), value}));
        ASSERT_TRUE(call);
        EXPECT_EQ(call->method, QStringLiteral("m"));
        EXPECT_TRUE(sameValue(call->arguments, value));

        // The same value goes into a success reply and into an error's details, so result and
        // details are checked as well as arguments.
        const std::optional<ReplyEnvelope> success = codec::decodeReply(codec::encodeSuccess(value));
        ASSERT_TRUE(success);
        EXPECT_TRUE(success->ok);
        EXPECT_TRUE(sameValue(success->result, value));

        const std::optional<ReplyEnvelope> failure =
            codec::decodeReply(codec::encodeError(QStringLiteral("-34018"), QStringLiteral("нет"), value));
        ASSERT_TRUE(failure);
        EXPECT_FALSE(failure->ok);
        EXPECT_EQ(failure->code, QStringLiteral("-34018"));
        EXPECT_EQ(failure->message, QStringLiteral("нет"));
        EXPECT_TRUE(sameValue(failure->details, value));
    }
}

TEST(CodecTest, AbsentArgumentsAndMessagesTravelAsNull)
{
    // A default-constructed argument value comes back as null.
    const std::optional<Call> call = codec::decodeCall(codec::encodeCall(Call{QStringLiteral("m"), {}}));
    ASSERT_TRUE(call);
    EXPECT_TRUE(call->arguments.isNull());

    // Given only a code, encodeError yields a reply whose message and details decode as null.
    const std::optional<ReplyEnvelope> failure = codec::decodeReply(codec::encodeError(QStringLiteral("x")));
    ASSERT_TRUE(failure);
    EXPECT_TRUE(failure->message.isNull());
    EXPECT_TRUE(failure->details.isNull());
}

struct Malformed {
    const char* name;
    QByteArray bytes;
};

QByteArray nestedArrays(int depth)
{
    // Returns depth plus one bytes; with depth 100 after the 3-byte prefix, the "nested 100 deep"
    // call is 104 bytes long.
    return QByteArray(depth, '\x81') + QByteArray("\xf6", 1);
}

// Calls (`[method, arguments]`) that must be refused.
const Malformed kMalformedCalls[] = {
    {"empty", QByteArray()},
    {"reserved byte", QByteArray("\xff", 1)},
    {"truncated array", QByteArray("\x82\x61m", 3)},
    {"truncated text", QByteArray("\x82\x65me", 4)},
    {"trailing bytes", QByteArray("\x82\x61m\xf6\x00", 5)},
    {"undefined", QByteArray("\x82\x61m\xf7", 4)},
    {"tagged date", QByteArray("\x82\x61m\xc1\x01", 5)},
    {"simple value", QByteArray("\x82\x61m\xf0", 4)},
    {"integer map key", QByteArray("\x82\x61m\xa1\x01\x02", 6)},
    {"repeated map key", QByteArray("\x82\x61m\xa2\x61k\x01\x61k\x02", 10)},
    {"invalid UTF-8 text", QByteArray("\x82\x61m\x61\xff", 5)},
    {"not an array", QByteArray("\x01", 1)},
    {"three elements", QByteArray("\x83\x61m\xf6\xf6", 5)},
    {"method not text", QByteArray("\x82\x01\xf6", 3)},
    {"empty method", QByteArray("\x82\x60\xf6", 3)},
    {"nested 100 deep", QByteArray("\x82\x61m", 3) + nestedArrays(100)},
    {"huge announced length", QByteArray("\x82\x61m\x5b\x7f\xff\xff\xff\xff\xff\xff\xff", 12)},
};

TEST(CodecTest, MalformedCallsAreRefusedWithAReason)
{
    for (const Malformed& c : kMalformedCalls) {
        SCOPED_TRACE(c.name);
        QString error;
        // Each refusal must also fill the error string, so an empty reason fails the row.
        EXPECT_FALSE(codec::decodeCall(c.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(CodecTest, MalformedRepliesAreRefused)
{
    const Malformed replies[] = {
        {"empty", QByteArray()},
        {"unknown status", QByteArray("\x82\x02\xf6", 3)},
        {"success without result", QByteArray("\x81\x00", 2)},
        {"error code not text", QByteArray("\x84\x01\x01\xf6\xf6", 5)},
        {"error message a number", QByteArray("\x84\x01\x61x\x01\xf6", 6)},
        {"trailing bytes", QByteArray("\x82\x00\xf6\xf6", 4)},
    };
    for (const Malformed& c : replies) {
        SCOPED_TRACE(c.name);
        // Replies are decoded without an error string here, so only the refusal itself is checked.
        EXPECT_FALSE(codec::decodeReply(c.bytes));
    }
}

// Every malformed call that reaches a channel is answered with the error
// reply "malformed"; the handler never sees it.
TEST(CodecTest, AChannelAnswersMalformedCallsWithTheErrorReply)
{
    LoopbackMessenger loop;
    Channel channel(loop.host(), QStringLiteral("stelmar/test"));
    int handled = 0;
    channel.setHandler([&handled](Call) -> QCoro::Task<QCborValue> {
        ++handled;
        co_return QCborValue(nullptr);
    });
    for (const Malformed& c : kMalformedCalls) {
        SCOPED_TRACE(c.name);
        std::optional<QByteArray> answer;
        // A raw send skips encodeCall, so the malformed bytes reach the host channel unchanged.
        loop.app().send(QStringLiteral("stelmar/test"), c.bytes,
                        [&answer](QByteArray bytes) { answer = std::move(bytes); });
        ASSERT_TRUE(QTest::qWaitFor([&answer] { return answer.has_value(); }, 5000));
        // Even for a malformed call, the answer itself is a reply that decodes.
        const std::optional<ReplyEnvelope> reply = codec::decodeReply(*answer);
        ASSERT_TRUE(reply);
        EXPECT_FALSE(reply->ok);
        EXPECT_EQ(reply->code, QStringLiteral("malformed"));
    }
    // Across all the malformed rows the handler never ran.
    EXPECT_EQ(handled, 0);
}

} // namespace
} // namespace engine
