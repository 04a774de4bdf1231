/*
 * Exercises Channel over a LoopbackMessenger: a host-side Channel with a handler answers calls
 * made by an app-side Channel of the same name. The fixture turns a plain function into a
 * coroutine handler and turns a failing invoke into its ChannelError. The tests cover results, how
 * thrown exceptions become error replies, NoHandler for absent, unknowing or destroyed handlers,
 * and replies that are dropped or undecodable. They also show that the loopback defers delivery to
 * a later event-loop turn and keeps order, that notifications arrive, and that a call whose task
 * is dropped still completes.
 */
#include "engine/core/channel.h"
#include "engine/host/loopback_messenger.h"
#include "support/run_task.h"

#include <QCborMap>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <vector>

namespace engine {
namespace {

using stelmar::test::runTask;

// Tests that replace the host's raw message handler register it under this same name, so they
// intercept the app channel's calls.
const QString kName = QStringLiteral("stelmar/test");

// App's channel calling the host's channel over a loopback.
struct ChannelFixture : ::testing::Test {
    LoopbackMessenger loop;
    Channel host{loop.host(), kName};
    Channel app{loop.app(), kName};

    void answerWith(std::function<QCborValue(const Call&)> answer)
    {
        // The coroutine returns at once, so each test can write its answer as a plain synchronous
        // lambda.
        host.setHandler([answer = std::move(answer)](Call call) -> QCoro::Task<QCborValue> {
            co_return answer(call);
        });
    }

    ChannelError invokeFailure(const QString& method)
    {
        try {
            runTask(app.invoke(method));
        } catch (const ChannelError& error) {
            return error;
        }
        // When invoke succeeds, this records a failure and returns an empty-coded ChannelError so
        // the caller still has a value to compare.
        ADD_FAILURE() << "no ChannelError";
        return ChannelError(QString());
    }
};

TEST_F(ChannelFixture, ACallGetsItsResult)
{
    answerWith([](const Call& call) {
        // For example, method "echo" with x "ё" yields "echo:ё", showing that both the method and
        // non-ASCII arguments cross intact.
        return QCborValue(call.method + QLatin1Char(':') +
                          call.arguments.toMap().value(QStringLiteral("x")).toString());
    });
    EXPECT_EQ(runTask(app.invoke(QStringLiteral("echo"), QCborMap{{QStringLiteral("x"), QStringLiteral("ё")}})),
              QCborValue(QStringLiteral("echo:ё")));
}

TEST_F(ChannelFixture, HandlerErrorsBecomeErrorReplies)
{
    host.setHandler([](Call call) -> QCoro::Task<QCborValue> {
        if (call.method == QLatin1String("entitlement")) {
            // A ChannelError thrown in the handler reaches the caller with its code, message and
            // details unchanged.
            throw ChannelError(QStringLiteral("-34018"),
                               QStringLiteral("A required entitlement isn't present. (OSStatus -34018)"),
                               QCborMap{{QStringLiteral("op"), QStringLiteral("read")}});
        }
        // Any other exception reaches the caller with code "error" and its what() text as the
        // message.
        throw std::runtime_error("disk on fire");
    });

    const ChannelError entitlement = invokeFailure(QStringLiteral("entitlement"));
    EXPECT_EQ(entitlement.code, QStringLiteral("-34018"));
    EXPECT_EQ(entitlement.details.toMap().value(QStringLiteral("op")).toString(), QStringLiteral("read"));
    const std::string text = entitlement.what();
    // These checks show that what() starts with "ChannelError(" and the code, then includes the
    // message.
    EXPECT_NE(text.find("ChannelError(-34018, "), std::string::npos) << text;
    EXPECT_NE(text.find("(OSStatus -34018)"), std::string::npos) << text;

    const ChannelError other = invokeFailure(QStringLiteral("anything"));
    EXPECT_EQ(other.code, QStringLiteral("error"));
    EXPECT_EQ(other.message, QStringLiteral("disk on fire"));
}

TEST_F(ChannelFixture, MissingHandlersAnswerNoHandler)
{
    // No handler on another channel at all.
    Channel elsewhere(loop.app(), QStringLiteral("stelmar/none"));
    try {
        runTask(elsewhere.invoke(QStringLiteral("read")));
        ADD_FAILURE() << "no NoHandler";
    } catch (const NoHandler& error) {
        EXPECT_EQ(error.channel, QStringLiteral("stelmar/none"));
        EXPECT_EQ(error.method, QStringLiteral("read"));
    }

    // A handler that does not know the method.
    host.setHandler([](Call) -> QCoro::Task<QCborValue> { throw MethodUnknown{}; });
    // A handler that throws MethodUnknown is reported to the caller as NoHandler, the same as a
    // channel with no handler at all.
    EXPECT_THROW(runTask(app.invoke(QStringLiteral("fly"))), NoHandler);

    // A handler removed with its channel.
    {
        Channel temporary(loop.host(), QStringLiteral("stelmar/temporary"));
        temporary.setHandler([](Call) -> QCoro::Task<QCborValue> { co_return QCborValue(1); });
    }
    // The temporary channel's handler went away when its channel was destroyed at the end of the
    // block, so this call finds no handler.
    Channel caller(loop.app(), QStringLiteral("stelmar/temporary"));
    EXPECT_THROW(runTask(caller.invoke(QStringLiteral("read"))), NoHandler);
}

TEST_F(ChannelFixture, ADroppedReplyIsAnErrorNotAHang)
{
    // This raw handler replaces the channel's decoding one and lets its Reply go out of scope
    // unanswered; the caller gets code "dropped" instead of waiting forever.
    loop.host().setMessageHandler(kName, [](QByteArray, Reply) { /* forgets to answer */ });
    EXPECT_EQ(invokeFailure(QStringLiteral("read")).code, QStringLiteral("dropped"));

    // A reply kept and later dropped counts as well.
    std::optional<Reply> kept;
    loop.host().setMessageHandler(kName, [&kept](QByteArray, Reply reply) { kept = std::move(reply); });
    std::optional<QString> code;
    // Started without being awaited, so the test can drop the kept Reply while the call is still
    // pending; the coroutine stores the resulting code.
    [](Channel& app, std::optional<QString>& code) -> QCoro::Task<void> {
        try {
            co_await app.invoke(QStringLiteral("read"));
        } catch (const ChannelError& error) {
            code = error.code;
        }
    }(app, code);
    ASSERT_TRUE(QTest::qWaitFor([&kept] { return kept.has_value(); }, 5000));
    // Destroying the only Reply without calling it is what yields the "dropped" error.
    kept.reset();
    ASSERT_TRUE(QTest::qWaitFor([&code] { return code.has_value(); }, 5000));
    EXPECT_EQ(*code, QStringLiteral("dropped"));
}

TEST_F(ChannelFixture, AnUndecodableReplyIsMalformed)
{
    // A single byte that decodeReply refuses, so the caller gets "malformed".
    loop.host().setMessageHandler(kName, [](QByteArray, Reply reply) { reply(QByteArray("\xff", 1)); });
    EXPECT_EQ(invokeFailure(QStringLiteral("read")).code, QStringLiteral("malformed"));
}

TEST_F(ChannelFixture, RepliesComeOnALaterLoopTurnInOrder)
{
    int handled = 0;
    loop.host().setMessageHandler(kName, [&handled](QByteArray message, Reply reply) {
        ++handled;
        reply(message); // echo at once; the loopback still defers it
    });
    std::vector<int> answered;
    for (int i = 0; i < 3; ++i) {
        loop.app().send(kName, QByteArray(1, char('a' + i)), [&answered, i](QByteArray) {
            answered.push_back(i);
        });
    }
    // send must return before any handler runs; replies then arrive in sending order, 0, 1, 2.
    EXPECT_EQ(handled, 0) << "a handler ran inside send";
    ASSERT_TRUE(QTest::qWaitFor([&handled] { return handled == 3; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&answered] { return answered.size() == 3; }, 5000));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2}));
}

TEST_F(ChannelFixture, EventsReachTheOtherSide)
{
    std::vector<QString> events;
    app.setHandler([&events](Call call) -> QCoro::Task<QCborValue> {
        events.push_back(call.method + QLatin1Char('=') + call.arguments.toString());
        co_return QCborValue(nullptr);
    });
    // notify sends without waiting for a reply; the app channel's handler sees method and
    // argument, and both events arrive in sending order.
    host.notify(QStringLiteral("menuItemClick"), QStringLiteral("exit"));
    host.notify(QStringLiteral("mouseDown"), QStringLiteral("left"));
    ASSERT_TRUE(QTest::qWaitFor([&events] { return events.size() == 2; }, 5000));
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("menuItemClick=exit"),
                                            QStringLiteral("mouseDown=left")}));
}

TEST_F(ChannelFixture, ACallWhoseTaskIsDroppedStillFinishes)
{
    std::optional<Reply> kept;
    loop.host().setMessageHandler(kName, [&kept](QByteArray, Reply reply) { kept = std::move(reply); });
    // The coroutine holds its own copy of this shared_ptr, so the result slot stays valid whether
    // the test or the frame ends first.
    auto result = std::make_shared<std::optional<qint64>>();
    {
        // Fire and forget: the coroutine's frame outlives its task.
        QCoro::Task<void> dropped = [](Channel& app, std::shared_ptr<std::optional<qint64>> result)
            -> QCoro::Task<void> {
            *result = (co_await app.invoke(QStringLiteral("read"))).toInteger();
        }(app, result);
    }
    ASSERT_TRUE(QTest::qWaitFor([&kept] { return kept.has_value(); }, 5000));
    (*kept)(codec::encodeSuccess(QCborValue(7)));
    ASSERT_TRUE(QTest::qWaitFor([&result] { return result->has_value(); }, 5000));
    EXPECT_EQ(**result, 7);
}

} // namespace
} // namespace engine
