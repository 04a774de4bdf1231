#include "runtime/leg_cut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace stelmar {
namespace {

using namespace std::chrono_literals;
using Outcome = LegCut::Outcome;
using Step = LegCut::Step;

const Timestamp t0 = fromEpochMicros(1'700'000'000'000'000LL);

Position leg(const char* size, PositionSide side = PositionSide::long_)
{
    Position position;
    position.symbol = "BTCUSDT";
    position.side = side;
    position.size = Decimal::fromString(size);
    position.positionIdx = 0;
    return position;
}

// A cut of 5 from a leg of 15, sent at t0, its request asked at stamp 10.
LegCut cutOf(Outcome outcome)
{
    LegCut cut;
    cut.symbol = "BTCUSDT";
    cut.side = "Buy";
    cut.linkId = "sx-1";
    cut.qty = Decimal(5);
    cut.before = leg("15");
    cut.leftAt = 10;
    cut.doneAt = 12;
    cut.sentAt = t0;
    cut.coolsUntil = t0 + 5s;
    cut.lastCopyBy = t0 + 21s;
    cut.outcome = outcome;
    return cut;
}

struct PermitCase {
    const char* name;
    Outcome outcome;
    bool shown;
    Duration after;
    const char* legNow;  // "" = the leg is gone
    Step step;
    bool retry;
};

std::ostream& operator<<(std::ostream& os, const PermitCase& c)
{
    return os << c.name;
}

class LegCutPermit : public ::testing::TestWithParam<PermitCase> {};

TEST_P(LegCutPermit, SaysWhatANewCutOfTheLegMayDo)
{
    const PermitCase& c = GetParam();
    LegCut cut = cutOf(c.outcome);
    cut.shown = c.shown;
    std::vector<Position> list;
    if (*c.legNow) {
        list.push_back(leg(c.legNow));
    }
    const LegCut::Permit permit = cut.permit(t0 + c.after, list);
    EXPECT_EQ(permit.step, c.step);
    EXPECT_EQ(permit.retryAt.has_value(), c.retry);
    if (c.retry) {
        EXPECT_EQ(*permit.retryAt, cut.coolsUntil);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegCutPermit,
    ::testing::Values(
        // Nothing more leaves while the request is under way.
        PermitCase{"inFlight", Outcome::inFlight, false, 30s, "15", Step::hold, false},
        // Unknown: the same cut again, under its link id, once it has cooled down.
        PermitCase{"unknownCooling", Outcome::unknown, false, 4s, "16", Step::hold, true},
        PermitCase{"unknownCooled", Outcome::unknown, false, 5s, "16", Step::sendAgain, false},
        PermitCase{"unknownLongAfter", Outcome::unknown, false, 60s, "16", Step::sendAgain, false},
        // Failed: a new cut under a new id once it has cooled down.
        PermitCase{"failedCooling", Outcome::failed, false, 1s, "15", Step::hold, true},
        PermitCase{"failedCooled", Outcome::failed, false, 5s, "15", Step::sendNew, false},
        // Done: first a list that shows it, then the cooldown.
        PermitCase{"doneNotShown", Outcome::done, false, 30s, "10", Step::waitForList, false},
        PermitCase{"doneShownCoolingLegMoved", Outcome::done, true, 2s, "12", Step::hold, true},
        // The list still shows the leg as before: the next list, not a timer, decides.
        PermitCase{"doneShownCoolingLegAsBefore", Outcome::done, true, 2s, "15", Step::hold, false},
        PermitCase{"doneShownCoolingLegGone", Outcome::done, true, 2s, "", Step::hold, false},
        PermitCase{"doneShownCooled", Outcome::done, true, 5s, "12", Step::sendNew, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ListCase {
    const char* name;
    const char* legNow;  // "" = the leg is gone
    PositionSide side;
    std::uint64_t origin;
    bool made;
};

std::ostream& operator<<(std::ostream& os, const ListCase& c)
{
    return os << c.name;
}

class UnknownCutByList : public ::testing::TestWithParam<ListCase> {};

// Only a list asked for after the cut left that shows the leg smaller by at
// least the cut counts it as made; a leg that merely changed settles nothing.
TEST_P(UnknownCutByList, CountsAsMadeOnlyWhenTheLegIsSmallerByTheCut)
{
    const ListCase& c = GetParam();
    const LegCut cut = cutOf(Outcome::unknown);
    std::vector<Position> list;
    if (*c.legNow) {
        list.push_back(leg(c.legNow, c.side));
    }
    EXPECT_EQ(cut.madeBy(list, c.origin), c.made);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnknownCutByList,
    ::testing::Values(ListCase{"smallerByTheCut", "10", PositionSide::long_, 11, true},
                      ListCase{"smallerByMore", "7", PositionSide::long_, 11, true},
                      ListCase{"legLeftOut", "", PositionSide::long_, 11, false},
                      ListCase{"traderAdded", "16", PositionSide::long_, 11, false},
                      ListCase{"traderTookOffLess", "12", PositionSide::long_, 11, false},
                      ListCase{"unchanged", "15", PositionSide::long_, 11, false},
                      ListCase{"flippedSide", "5", PositionSide::short_, 11, false},
                      ListCase{"askedBeforeTheCutLeft", "10", PositionSide::long_, 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LegCutTest, NoListTellsOfACutWhoseLegWasNotKnownWhenItLeft)
{
    LegCut cut = cutOf(Outcome::unknown);
    cut.before.reset();  // e.g. a cut an earlier run wrote down
    EXPECT_FALSE(cut.madeBy({}, 11));
    EXPECT_FALSE(cut.madeBy({leg("1")}, 11));
}

TEST(LegCutTest, DoneCutIsShownByAReadAfterItOrAListThatMoved)
{
    const LegCut cut = cutOf(Outcome::done);
    EXPECT_FALSE(cut.shownBy({leg("15")}, 12, true));  // asked before it was settled
    EXPECT_TRUE(cut.shownBy({leg("15")}, 13, true));   // a read of ours after it
    EXPECT_FALSE(cut.shownBy({leg("15")}, 13, false)); // the client's old list again
    EXPECT_TRUE(cut.shownBy({leg("10")}, 13, false));
    EXPECT_FALSE(cutOf(Outcome::unknown).shownBy({leg("10")}, 13, true));
}

TEST(LegCutTest, NoCopyCanArriveOnlyPastTheLastCopysWindow)
{
    LegCut cut = cutOf(Outcome::unknown);
    EXPECT_FALSE(cut.noCopyCanArrive(t0 + 21s));
    EXPECT_TRUE(cut.noCopyCanArrive(t0 + 21s + 1ms));
    cut.lastCopyBy.reset();  // the client could not tell
    EXPECT_FALSE(cut.noCopyCanArrive(t0 + 1h));
}

TEST(LegCutTest, NothingIsOwedOnceSettledShownAndCooled)
{
    LegCut done = cutOf(Outcome::done);
    EXPECT_FALSE(done.spent(t0 + 10s));  // no list has shown it yet
    done.shown = true;
    EXPECT_FALSE(done.spent(t0 + 4s));
    EXPECT_TRUE(done.spent(t0 + 5s));
    EXPECT_FALSE(cutOf(Outcome::failed).spent(t0 + 4s));
    EXPECT_TRUE(cutOf(Outcome::failed).spent(t0 + 5s));
    EXPECT_FALSE(cutOf(Outcome::unknown).spent(t0 + 1h));
    EXPECT_FALSE(cutOf(Outcome::inFlight).spent(t0 + 1h));
}

} // namespace
} // namespace stelmar
