#include "runtime/detached_task.h"

#include "platform/log_capture.h"
#include "support/call_gate.h"

#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace stelmar {
namespace {

QCoro::Task<void> failAfter(test::CallGate& gate, std::function<void()> raise)
{
    co_await gate.pass();
    raise();
}

// A task nobody waits for fails after it was resumed by the event loop: the
// error is logged under its owner and goes no further.
TEST(DetachedTaskTest, ErrorAfterAWaitIsLoggedAndStopsThere)
{
    struct Case {
        std::function<void()> raise;
        std::string logged;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("сокет закрыт"); }, "Owner: background task failed: сокет закрыт"},
        {[] { throw 7; }, "Owner: background task failed: неизвестная ошибка"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        test::CallGate gate;
        gate.close();
        runDetached(failAfter(gate, c.raise), "Owner");
        EXPECT_TRUE(log.lines().empty());
        gate.open();
        EXPECT_TRUE(QTest::qWaitFor([&log] { return !log.lines().empty(); }, 1000)) << c.logged;
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines().front(), c.logged);
    }
}

} // namespace
} // namespace stelmar
