#include "program_harness.h"
#include "window_helpers.h"

#include "runtime/event_journal.h"
#include "session_end.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace stelmar {
namespace {

using namespace test;

constexpr const char* kKey = "SIGKEY0001";
constexpr const char* kSecret = "signal-secret-1";

// The exchange holds a 15 BTCUSDT long at 100; a position limit of 100 USDT
// of margin (10x) cuts 5.
class SignalEndToEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(directory.isValid());
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(stream.start());
        server.addAccount(kKey, kSecret);
        stream.addAccount(kKey, kSecret);
        server.useAccountModel();
        server.setEquity("10000"_d);
        server.setInstrument("BTCUSDT", "0.001"_d, "0.001"_d, "0.1"_d);
        server.setChangeListener(stream.changePusher());
        FakeLeg leg;
        leg.symbol = "BTCUSDT";
        leg.side = "Buy";
        leg.size = "15"_d;
        server.setLeg(leg);
    }

    void TearDown() override
    {
        program.reset();
        EXPECT_TRUE(waitFor([this] { return stream.openConnections() == 0; }, 5000));
    }

    std::vector<EnforcementEvent> journalled() const
    {
        std::vector<EnforcementEvent> events;
        const std::string text = program->fileText("events.jsonl");
        std::size_t begin = 0;
        while (begin < text.size()) {
            const std::size_t end = text.find('\n', begin);
            const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (auto event = decodeEvent(line)) {
                events.push_back(*event);
            }
            if (end == std::string::npos) {
                break;
            }
            begin = end + 1;
        }
        return events;
    }

    QTemporaryDir directory;
    TestVault vault;
    FakeBybitServer server;
    FakeBybitStream stream;
    std::unique_ptr<ProgramRun> program;
};

// An end signal reaches the program while a cut's request is at the
// exchange and its answer still on the way: the quit runs, waits for the
// answer, and the cut is in the journal before the program's window goes.
TEST_P(SignalEndToEnd, ACutInFlightIsJournalledBeforeTheProgramEnds)
{
    ProgramRun::Setup setup{directory.path().toStdString(), &vault, &server, &stream};
    setup.shell = true;
    program = std::make_unique<ProgramRun>(setup);
    // What the host does with the signal: ask App, on the loopback, to quit.
    const host::SessionEnd sessionEnd([this] { host::askAppToQuit(vault.loop.host()); });
    ASSERT_TRUE(sessionEnd.watching());

    const std::string id = runTask(program->accounts().addAccount("Bybit", "Bybit"));
    runTask(program->accounts().saveCredentials(id, kKey, kSecret, false));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto accounts = program->providers().accounts();
            return accounts.size() == 1 && accounts[0].connection() == ConnectionState::connected &&
                   accounts[0].positions().size() == 1;
        },
        15000));

    // The cut is carried out when it arrives; its answer takes a second.
    server.holdNext("/v5/order/create", std::chrono::milliseconds(1000));
    runTask(program->accounts().updateLimits(id, newAccountLimits.copyWith({.maxPositionValue = Decimal::parse("100")})));
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/v5/order/create").size() == 1; }));
    EXPECT_EQ(server.heldAnswersSent(), 0);
    EXPECT_TRUE(journalled().empty());

    ASSERT_EQ(::kill(::getpid(), GetParam()), 0);
    ASSERT_TRUE(waitFor([&] { return program->shellClosed(); }, 10000));

    const std::vector<EnforcementEvent> events = journalled();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EnforcementKind::positionReduced);
    EXPECT_EQ(events[0].accountId, id);
    EXPECT_EQ(events[0].symbol, "BTCUSDT");
    EXPECT_EQ(server.leg("BTCUSDT")->size, "10"_d);
    EXPECT_EQ(server.requestsTo("/v5/order/create").size(), 1u) << "the quit sends nothing new";
}

INSTANTIATE_TEST_SUITE_P(EndSignals, SignalEndToEnd, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM  ? "SIGTERM"
                                                : info.param == SIGINT ? "SIGINT"
                                                                       : "SIGHUP");
                         });

} // namespace
} // namespace stelmar
