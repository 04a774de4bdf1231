#include "runtime/entry_tracker.h"

#include "domain/engine/limit_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

namespace stelmar {
namespace {

using namespace std::chrono_literals;

Position leg(std::string symbol, const char* size, std::int64_t idx = 0, const char* mark = "100",
             const char* entry = "90")
{
    Position p;
    p.symbol = std::move(symbol);
    p.size = Decimal::fromString(size);
    p.markPrice = Decimal::fromString(mark);
    p.entryPrice = Decimal::fromString(entry);
    p.positionIdx = idx;
    return p;
}

class EntryTrackerTest : public ::testing::Test {
protected:
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);
    EntryTracker tracker{[this] { return now; }};

    std::optional<LegIncrease> increaseOf(const std::string& key) const
    {
        const auto all = tracker.increasesAt();
        const auto it = all.find(key);
        return it == all.end() ? std::nullopt : std::optional<LegIncrease>(it->second);
    }
};

TEST_F(EntryTrackerTest, FirstListIsOnlyRecordedThenGrowthCountsAtCurrentMark)
{
    tracker.observe({leg("BTCUSDT", "2", 0, "100")});
    EXPECT_TRUE(tracker.increasesAt().empty());

    const Timestamp grewAt = now + 1s;
    now = grewAt;
    tracker.observe({leg("BTCUSDT", "2.5", 0, "105")});
    const auto inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(*inc, (LegIncrease{"BTCUSDT", 0, "0.5"_d, "105"_d, grewAt}));
}

TEST_F(EntryTrackerTest, LegFirstListedLaterCountsWholeSizeAndIsKeyedByIndex)
{
    tracker.observe({leg("BTCUSDT", "1")});
    tracker.observe({leg("BTCUSDT", "1"), leg("ETHUSDT", "3", 2, "0", "2000")});
    const auto inc = increaseOf("ETHUSDT#2");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->symbol, "ETHUSDT");
    EXPECT_EQ(inc->positionIdx, 2);
    EXPECT_EQ(inc->qty, "3"_d);
    EXPECT_EQ(inc->price, "2000"_d);  // no mark price: the entry price
}

TEST_F(EntryTrackerTest, GrowthWithinWindowAccumulatesAndLaterGrowthOpensNewWindow)
{
    tracker.observe({leg("BTCUSDT", "1")});
    const Timestamp first = now;
    tracker.observe({leg("BTCUSDT", "1.2")});
    now += 2s;
    tracker.observe({leg("BTCUSDT", "1.5")});
    auto inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->qty, "0.5"_d);
    EXPECT_EQ(inc->since, first);

    now = first + 4s;
    tracker.observe({leg("BTCUSDT", "1.8")});
    inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->qty, "0.3"_d);
    EXPECT_EQ(inc->since, first + 4s);
}

TEST_F(EntryTrackerTest, WindowBoundaryIsInclusiveAtExactlyThreeSeconds)
{
    tracker.observe({leg("BTCUSDT", "1")});
    const Timestamp opened = now;
    tracker.observe({leg("BTCUSDT", "1.2")});

    now = opened + 3s;
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    tracker.observe({leg("BTCUSDT", "1.3")});  // still the same window
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.3"_d);

    now = opened + 3s + 1us;  // expires without any further list
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

TEST_F(EntryTrackerTest, ShrinkingLegKeepsWhatItStillHoldsAndUpdatesPrice)
{
    tracker.observe({leg("BTCUSDT", "1", 0, "100")});
    tracker.observe({leg("BTCUSDT", "2", 0, "100")});
    tracker.observe({leg("BTCUSDT", "1.5", 0, "110")});
    const auto inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->qty, "0.5"_d);
    EXPECT_EQ(inc->price, "110"_d);
    // Growing again adds to the window, as far as the leg holds it.
    tracker.observe({leg("BTCUSDT", "1.7", 0, "110")});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.7"_d);
}

TEST_F(EntryTrackerTest, ConfirmedReductionsShrinkOrCloseTheWindow)
{
    struct Case {
        const char* reduction;
        std::optional<Decimal> left;
    };
    for (const Case& c : {Case{"0.1", "0.2"_d}, Case{"0.3", std::nullopt},
                          Case{"0.5", std::nullopt}}) {
        SCOPED_TRACE(c.reduction);
        tracker.reset();
        tracker.observe({leg("BTCUSDT", "1", 1)});
        tracker.observe({leg("BTCUSDT", "1.3", 1)});
        tracker.noteReduction("BTCUSDT", 1, Decimal::fromString(c.reduction));
        const auto inc = increaseOf("BTCUSDT#1");
        ASSERT_EQ(inc.has_value(), c.left.has_value());
        if (inc) {
            EXPECT_EQ(inc->qty, *c.left);
        }
    }
}

// A carried-out cut no list has shown yet (10 cut by 6): once a read asked
// after it has been observed, what the cut took that no list showed as a
// decrease was hidden growth. Lists of unknown age count as they are: a
// push may be older than the cut's answer.
TEST_F(EntryTrackerTest, GrowthHiddenByADoneCutCountsOnceAReadAskedAfterItShowsIt)
{
    struct Case {
        const char* name;
        std::vector<const char*> lists;
        bool readAfterTheCut;
        std::optional<Decimal> entry;
    };
    const std::vector<Case> cases = {
        {"read shows 8 bought since", {"12"}, true, "8"_d},
        {"read shows nothing bought", {"4"}, true, std::nullopt},
        {"older push, then the cut's own", {"11", "5"}, true, "1"_d},
        {"no read yet", {"12"}, false, "2"_d},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        tracker.observe({leg("BTCUSDT", "1")});
        tracker.observe({leg("BTCUSDT", "10")});
        tracker.cutSent("BTCUSDT#0");
        tracker.noteReduction("BTCUSDT", 0, "6"_d);
        tracker.cutDone("BTCUSDT#0", leg("BTCUSDT", "10"), "6"_d, 7);
        now += 5s;  // the first entry's window has run out
        for (const char* size : c.lists) {
            tracker.observe({leg("BTCUSDT", size)});
        }
        if (c.readAfterTheCut) {
            tracker.readAnswered(8);
        }
        const auto inc = increaseOf("BTCUSDT#0");
        ASSERT_EQ(inc.has_value(), c.entry.has_value());
        if (inc) {
            EXPECT_EQ(inc->qty, *c.entry);
        }
    }
}

TEST_F(EntryTrackerTest, ClosedWindowReopensOnNextGrowth)
{
    tracker.observe({leg("BTCUSDT", "1")});
    tracker.observe({leg("BTCUSDT", "1.3")});
    tracker.noteReduction("BTCUSDT", 0, "0.3"_d);
    now += 1s;
    tracker.observe({leg("BTCUSDT", "1.4")});
    const auto inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->qty, "0.1"_d);
    EXPECT_EQ(inc->since, now);
}

TEST_F(EntryTrackerTest, ReductionOfUntrackedLegIsIgnored)
{
    tracker.observe({leg("BTCUSDT", "1")});
    tracker.observe({leg("BTCUSDT", "1.3")});
    tracker.noteReduction("BTCUSDT", 2, "1"_d);
    tracker.noteReduction("ETHUSDT", 0, "1"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.3"_d);
}

TEST_F(EntryTrackerTest, ClosedLegThatReopensCountsWholeNewSize)
{
    tracker.observe({leg("BTCUSDT", "1"), leg("ETHUSDT", "4")});
    tracker.observe({leg("ETHUSDT", "4")});
    tracker.observe({leg("BTCUSDT", "0.7"), leg("ETHUSDT", "4")});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.7"_d);
    EXPECT_FALSE(increaseOf("ETHUSDT#0"));
}

TEST_F(EntryTrackerTest, OneWayLegThatFlipsSideIsANewLegOfItsWholeSize)
{
    tracker.observe({leg("BTCUSDT", "1")});
    now += 1s;
    tracker.observe({leg("BTCUSDT", "1.2")});
    now += 1s;
    Position flipped = leg("BTCUSDT", "1.5", 0, "101");
    flipped.side = PositionSide::short_;
    tracker.observe({flipped});
    // Not 0.5 (the size difference) nor 1.7 (added to the long growth).
    EXPECT_EQ(increaseOf("BTCUSDT#0"), (LegIncrease{"BTCUSDT", 0, "1.5"_d, "101"_d, now}));

    now += 1s;
    tracker.observe({flipped});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "1.5"_d);
}

// A cut of the long leg is in flight when the trader flips the leg short;
// the cut's confirmation comes after the flip (or after the leg closed and
// opened again). A reduce-only cut of the old side never takes from the new one, so the new leg's whole size stays an
// entry, also when the leg flips back before the confirmation. A cut sent
// after the flip does take from the new leg.
TEST_F(EntryTrackerTest, CutOfTheOldSideConfirmedAfterAFlipLeavesTheNewLegWhole)
{
    enum class Then { flip, flipBack, closeAndOpen };
    struct Case {
        const char* name;
        Then then;
    };
    for (const Case c : {Case{"flipped short", Then::flip}, Case{"flipped short and back long", Then::flipBack},
                         Case{"closed and opened again", Then::closeAndOpen}}) {
        SCOPED_TRACE(c.name);
        tracker.reset();
        tracker.observe({leg("BTCUSDT", "20")});
        now += 1s;
        tracker.observe({leg("BTCUSDT", "30")});
        tracker.cutSent("BTCUSDT#0");
        now += 1s;
        Decimal expected = "14"_d;
        if (c.then == Then::closeAndOpen) {
            tracker.observe({});
            tracker.observe({leg("BTCUSDT", "14", 0, "101")});
        } else {
            Position flipped = leg("BTCUSDT", "14", 0, "101");
            flipped.side = PositionSide::short_;
            tracker.observe({flipped});
        }
        if (c.then == Then::flipBack) {
            tracker.observe({leg("BTCUSDT", "12", 0, "101")});
            expected = "12"_d;
        }
        tracker.noteReduction("BTCUSDT", 0, "22.89"_d);
        ASSERT_TRUE(increaseOf("BTCUSDT#0"));
        EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, expected);
        EXPECT_EQ(increaseOf("BTCUSDT#0")->since, now);

        tracker.cutSent("BTCUSDT#0");
        tracker.noteReduction("BTCUSDT", 0, "4"_d);
        ASSERT_TRUE(increaseOf("BTCUSDT#0"));
        EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, expected - "4"_d);
    }
}

TEST_F(EntryTrackerTest, ZeroSizeLegIsNotSeen)
{
    tracker.observe({leg("BTCUSDT", "1")});
    tracker.observe({leg("BTCUSDT", "0")});
    tracker.observe({leg("BTCUSDT", "1")});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "1"_d);
}

TEST_F(EntryTrackerTest, HedgeLegsAreTrackedSeparately)
{
    tracker.observe({leg("BTCUSDT", "1", 1), leg("BTCUSDT", "1", 2)});
    tracker.observe({leg("BTCUSDT", "1", 1), leg("BTCUSDT", "1.5", 2)});
    EXPECT_FALSE(increaseOf("BTCUSDT#1"));
    EXPECT_EQ(increaseOf("BTCUSDT#2")->qty, "0.5"_d);
}

TEST_F(EntryTrackerTest, AfterResetNextListIsOnlyRecorded)
{
    tracker.observe({leg("BTCUSDT", "1")});
    tracker.observe({leg("BTCUSDT", "2")});
    tracker.reset();
    EXPECT_TRUE(tracker.increasesAt().empty());
    EXPECT_FALSE(tracker.primed());
    tracker.observe({leg("BTCUSDT", "5"), leg("ETHUSDT", "3")});
    EXPECT_TRUE(tracker.increasesAt().empty());
    tracker.observe({leg("BTCUSDT", "5.5"), leg("ETHUSDT", "3")});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.5"_d);
}

TEST_F(EntryTrackerTest, GrowthHeldForWantOfRulesOutlivesItsWindowUntilJudged)
{
    tracker.observe({leg("BTCUSDT", "2")});
    const Timestamp grewAt = now + 1s;
    now = grewAt;
    tracker.observe({leg("BTCUSDT", "3")});
    tracker.holdUnjudged("BTCUSDT#0");

    now += 10s;
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "1"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, grewAt);
    // Growth long after the held window waits behind it in a window of its own.
    tracker.observe({leg("BTCUSDT", "3.5")});
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "1"_d);

    // Judged with the rules: what the evaluation saw runs out with its
    // window, and the later growth's window comes up, running out as usual.
    EXPECT_TRUE(tracker.judged("BTCUSDT#0", "1"_d));
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.5"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, now);
    now += 3s + 1us;
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

TEST_F(EntryTrackerTest, GrowthOnTopOfAHeldWindowWhileItIsJudgedStaysLive)
{
    tracker.observe({leg("BTCUSDT", "2")});
    now += 1s;
    tracker.observe({leg("BTCUSDT", "3")});
    tracker.holdUnjudged("BTCUSDT#0");
    now += 10s;
    tracker.observe({leg("BTCUSDT", "3.4")});  // after the evaluation took its snapshot

    tracker.judged("BTCUSDT#0", "1"_d);
    const auto inc = increaseOf("BTCUSDT#0");
    ASSERT_TRUE(inc);
    EXPECT_EQ(inc->qty, "0.4"_d);
    EXPECT_EQ(inc->since, now);
    now += 4s;
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

// A cut trims a window of 3 to 1; 3 more come 1 s later while the cut cools
// down. Within the window both count; once it has run out only the growth
// since the cut stays, held until judged.
TEST_F(EntryTrackerTest, GrowthSinceACutOutlivesTheWindowAloneWhenHeld)
{
    tracker.observe({leg("BTCUSDT", "5")});
    const Timestamp start = now;
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.noteReduction("BTCUSDT", 0, "2"_d);
    tracker.cutSent("BTCUSDT#0");
    tracker.observe({leg("BTCUSDT", "6")});
    now += 1s;
    const Timestamp grewAt = now;
    tracker.observe({leg("BTCUSDT", "9")});
    tracker.holdUnjudgedSinceCut("BTCUSDT#0");

    now += 1s;
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "4"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, start);
    now += 8s;
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "3"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, grewAt);
    tracker.observe({leg("BTCUSDT", "9.5")});  // a window of its own, behind the held growth
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "3"_d);

    EXPECT_TRUE(tracker.judged("BTCUSDT#0", "3"_d));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.5"_d);
    now += 3s + 1us;
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

TEST_F(EntryTrackerTest, CutSentReleasesTheHeldGrowthSinceTheCut)
{
    tracker.observe({leg("BTCUSDT", "5")});
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.holdUnjudgedSinceCut("BTCUSDT#0");
    now += 10s;
    ASSERT_EQ(increaseOf("BTCUSDT#0")->qty, "3"_d);
    tracker.noteReduction("BTCUSDT", 0, "2"_d);
    tracker.cutSent("BTCUSDT#0");
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

TEST_F(EntryTrackerTest, ReductionOfTheWholeHeldGrowthEndsTheHold)
{
    tracker.observe({leg("BTCUSDT", "2")});
    now += 1s;
    tracker.observe({leg("BTCUSDT", "3")});
    tracker.holdUnjudged("BTCUSDT#0");
    tracker.noteReduction("BTCUSDT", 0, "1"_d);
    now += 10s;
    tracker.observe({leg("BTCUSDT", "2.5")});
    now += 1s;
    tracker.observe({leg("BTCUSDT", "2.7")});
    now += 4s;  // a fresh window that is not held runs out
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

// Growth held for a cut that did not happen keeps only what it held: each
// later entry is judged by a window of its own, never as part of the held
// one, so each is cut by its own excess.
// A position cut sent once the entry's window had run out was sent for no
// growth: whether its answer is lost or it is refused, the entry judged and
// let go before it stays done (a price that rises afterwards would make it
// look over the limit, and the cut's outcome would then be taken off it).
TEST_F(EntryTrackerTest, ACutSentAfterTheWindowRanOutBringsNoWindowBack)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "answer lost");
        tracker.reset();
        tracker.observe({leg("BTCUSDT", "5")});
        tracker.observe({leg("BTCUSDT", "8")});
        ASSERT_TRUE(increaseOf("BTCUSDT#0"));
        tracker.judged("BTCUSDT#0", "3"_d);
        now += 4s;
        tracker.cutSent("BTCUSDT#0");
        if (refused) {
            tracker.holdUnjudged("BTCUSDT#0");
        } else {
            tracker.holdUnsettled("BTCUSDT#0");
        }
        now += 10s;
        EXPECT_FALSE(increaseOf("BTCUSDT#0"));
        tracker.noteReduction("BTCUSDT", 0, "1"_d);
        EXPECT_FALSE(increaseOf("BTCUSDT#0"));
    }
}

// A cut sent for an entry whose outcome is learned only after a restart:
// the evaluations meanwhile held its leg back without the reckoning of the
// cut in flight. When the exchange says it never happened, the entry's
// growth is given back, its window long run out, and is cut again.
TEST_F(EntryTrackerTest, ACutForAnEntryThatDidNotHappenGivesItBackAfterARestart)
{
    tracker.observe({leg("BTCUSDT", "5")});
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.cutSent("BTCUSDT#0");
    now += 1s;
    tracker.resetExcept({"BTCUSDT#0"});
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.holdUnjudgedSinceCut("BTCUSDT#0");
    now += 4s;
    tracker.holdUnjudged("BTCUSDT#0");

    now += 10s;
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "3"_d);
}

// Relaunched with a cut of the last run unsettled: the first list shows the
// leg at 14.922, the trader buys 21.777, the late cut of 10.478 is carried
// out, and the next list shows 26.221. When the cut is found made, it takes
// nothing from the new entry: that cut was for growth before the first list.
TEST_F(EntryTrackerTest, ACutOfAnEarlierRunTakesNothingFromTheEntriesSeenSince)
{
    tracker.cutLeftBefore("BTCUSDT#0");
    tracker.observe({leg("BTCUSDT", "14.922")});
    now += 3s;
    tracker.observe({leg("BTCUSDT", "26.221")});
    tracker.noteReduction("BTCUSDT", 0, "10.478"_d);

    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "11.299"_d);
}

TEST_F(EntryTrackerTest, GrowthAfterAHeldWindowOpensWindowsOfItsOwn)
{
    tracker.observe({leg("BTCUSDT", "5")});
    const Timestamp first = now;
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.holdUnjudged("BTCUSDT#0");  // its cut was refused

    now = first + 3500ms;
    const Timestamp second = now;
    tracker.observe({leg("BTCUSDT", "9")});
    now = first + 5s;
    tracker.observe({leg("BTCUSDT", "9.5")});
    now = first + 7s;
    const Timestamp third = now;
    tracker.observe({leg("BTCUSDT", "10")});

    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "3"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, first);

    // The held growth is cut at last; the later windows come up in turn,
    // still live however long ago they opened, until each is judged.
    tracker.cutSent("BTCUSDT#0");
    tracker.noteReduction("BTCUSDT", 0, "1"_d);
    now = first + 12s;
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "2"_d);
    EXPECT_TRUE(tracker.judged("BTCUSDT#0", "2"_d));
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "1.5"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, second);
    EXPECT_TRUE(tracker.judged("BTCUSDT#0", "1.5"_d));
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "0.5"_d);
    EXPECT_EQ(increaseOf("BTCUSDT#0")->since, third);
    EXPECT_FALSE(tracker.judged("BTCUSDT#0", "0.5"_d));
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

// A cut larger than the held window (a position cut) takes the later growth
// too: what is left of it comes up, never the whole of it again.
TEST_F(EntryTrackerTest, ReductionBeyondAHeldWindowTakesLaterGrowthToo)
{
    tracker.observe({leg("BTCUSDT", "5")});
    tracker.observe({leg("BTCUSDT", "8")});
    tracker.holdUnjudged("BTCUSDT#0");
    now += 4s;
    tracker.observe({leg("BTCUSDT", "12")});
    now += 1s;
    tracker.observe({leg("BTCUSDT", "13")});

    tracker.noteReduction("BTCUSDT", 0, "6"_d);
    ASSERT_TRUE(increaseOf("BTCUSDT#0"));
    EXPECT_EQ(increaseOf("BTCUSDT#0")->qty, "2"_d);
    tracker.noteReduction("BTCUSDT", 0, "2"_d);
    EXPECT_FALSE(increaseOf("BTCUSDT#0"));
}

// The runtime's tracker keeps growth no evaluation has seen yet: a second
// entry late in the window is judged with the first, however late the
// evaluation after it comes.
TEST_F(EntryTrackerTest, GrowthNoEvaluationHasSeenOutlivesItsWindow)
{
    EntryTracker held{[this] { return now; }, EntryTracker::kDefaultWindow, true};
    held.observe({leg("BTCUSDT", "5")});
    const Timestamp first = now;
    held.observe({leg("BTCUSDT", "6")});
    held.evaluated(held.mark());  // judged within the limit

    now = first + 2800ms;
    held.observe({leg("BTCUSDT", "12")});
    now = first + 3500ms;
    auto all = held.increasesAt();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("BTCUSDT#0").qty, "7"_d);
    EXPECT_EQ(all.at("BTCUSDT#0").since, first);

    // Growth observed past the window's time while an evaluation runs is a
    // window of its own, judged by the next evaluation once this one has
    // judged the first.
    const auto mark = held.mark();
    held.observe({leg("BTCUSDT", "12.5")});
    held.evaluated(mark);
    all = held.increasesAt();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("BTCUSDT#0").qty, "7"_d);
    EXPECT_TRUE(held.judged("BTCUSDT#0", "7"_d));
    all = held.increasesAt();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at("BTCUSDT#0").qty, "0.5"_d);

    held.evaluated(held.mark());
    EXPECT_FALSE(held.judged("BTCUSDT#0", "0.5"_d));
    // What an evaluation has seen runs out with its window as before.
    now += 3s + 1us;
    EXPECT_TRUE(held.increasesAt().empty());
}

// Evaluations held up for seconds (an order action that hangs): growth keeps
// coming, seconds apart. Each 3 s of it is an entry of its own, not one entry
// of everything since the first.
TEST_F(EntryTrackerTest, GrowthWhileEvaluationsAreHeldUpIsJudgedWindowByWindow)
{
    EntryTracker held{[this] { return now; }, EntryTracker::kDefaultWindow, true};
    held.observe({leg("BTCUSDT", "1")});
    held.observe({leg("BTCUSDT", "3")});
    const auto mark = held.mark();  // an evaluation sees 2 and hangs
    const Decimal seen = held.increasesAt().at("BTCUSDT#0").qty;
    now += 2s;
    held.observe({leg("BTCUSDT", "4")});
    now += 2s;
    held.observe({leg("BTCUSDT", "8")});
    now += 2s;
    held.observe({leg("BTCUSDT", "9")});
    now += 6s;
    held.evaluated(mark);
    // It judged only part of the first window: the window waits, whole,
    // for the next evaluation.
    EXPECT_TRUE(held.judged("BTCUSDT#0", seen));

    std::vector<Decimal> entries;
    for (int round = 0; round < 4; ++round) {
        const auto all = held.increasesAt();
        if (all.empty()) {
            break;
        }
        entries.push_back(all.at("BTCUSDT#0").qty);
        held.evaluated(held.mark());
        held.judged("BTCUSDT#0", all.at("BTCUSDT#0").qty);
    }
    EXPECT_EQ(entries, (std::vector<Decimal>{"3"_d, "5"_d}));
}


// How the tracker judges what an entry still holds, and the cut the engine
// works out from it: one BTCUSDT one-way leg at 100 USDT, entry limit 400
// USDT (4 BTC), step 1. Each case shows one rule.
namespace rules {

using Source = EntryTracker::ListSource;

struct List {
    const char* size;  // "" leaves the leg out
    Source source = Source::push;
    PositionSide side = PositionSide::long_;
    const char* readLeg = "";  // with Source::legRead: the leg that was read
    const char* aside = "";    // with Source::read: a leg the answer does not speak for
};
struct Wait {
    Duration by;
};
struct CutDone {
    const char* qty;
};
struct CutRefused {};
struct ReadAnswered {};
using Step = std::variant<List, Wait, CutDone, CutRefused, ReadAnswered>;

struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* entry;  // "" for none
    const char* cut;    // "" for none
};

constexpr PositionSide kShort = PositionSide::short_;

const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"an entry then a partial close inside the quiet period",
         {List{"5"}, List{"20"}, Wait{100ms}, List{"10"}}, "5", "1"},
        {"a partial close while a refused cut waits out its cooldown",
         {List{"5"}, List{"20"}, CutRefused{}, Wait{2s}, List{"10"}, Wait{3s}}, "5", "1"},
        {"a close below the size before the entry", {List{"5"}, List{"20"}, List{"3"}}, "", ""},
        {"an entry after a held entry was taken back whole is judged on its own",
         {List{"5"}, List{"20"}, CutRefused{}, Wait{4s}, List{"3"}, Wait{1s}, List{"10"}}, "7", "3"},
        {"growth after the trader took the entry back counts from where he took it",
         {List{"5"}, List{"20"}, List{"3"}, List{"10"}}, "7", "3"},
        {"our own cut is no decrease of the trader's",
         {List{"5"}, List{"20"}, CutDone{"11"}, List{"9"}, List{"7"}}, "2", ""},
        {"a one-way leg that flips side, then closes part",
         {List{"5"}, List{"8", Source::push, kShort}, List{"6", Source::push, kShort}}, "6", "2"},
        {"a leg missing from one read: growth beyond its last size",
         {List{"5"}, List{"", Source::read}, List{"12", Source::read}}, "7", "3"},
        {"a leg missing from one read comes back as it was",
         {List{"5"}, List{"", Source::read}, List{"5", Source::read}}, "", ""},
        {"a leg missing from the read's answer published during it",
         {List{"5"}, List{"", Source::duringRead}, ReadAnswered{}, List{"5"}}, "", ""},
        {"a leg missing from two reads in a row counts whole",
         {List{"5"}, List{"", Source::read}, List{"", Source::read}, List{"5", Source::read}}, "5", "1"},
        {"a leg closed by a push and opened again counts whole",
         {List{"5"}, List{""}, List{"5"}}, "5", "1"},
        {"a first read that holds no leg may be short: the next read only records",
         {List{"", Source::read}, List{"5", Source::read}, List{"12", Source::read}}, "7", "3"},
        {"a first read that holds no leg: legs pushed before the next read are only recorded",
         {List{"", Source::read}, List{"5"}, List{"5", Source::read}, List{"12"}}, "7", "3"},
        {"a first list with no leg, then an empty read: legs that show up are only recorded",
         {List{""}, List{"", Source::read}, List{"5"}, List{"12"}}, "7", "3"},
        {"a first list with no leg, then two empty reads: a leg that shows up counts whole",
         {List{""}, List{"", Source::read}, List{"", Source::read}, List{"5"}}, "5", "1"},
        {"a push published during a read closed the leg",
         {List{"5"}, List{"", Source::duringRead}, List{"5", Source::duringRead}}, "5", "1"},
        {"a read's answer and the pushes after it miss a leg once",
         {List{"5"}, List{"", Source::read}, List{""}, ReadAnswered{}, List{"12", Source::read}}, "7", "3"},
        {"a leg missing from a read of that leg alone: growth beyond its last size",
         {List{"5"}, List{.size = "", .source = Source::legRead, .readLeg = "BTCUSDT#0"},
          List{"12", Source::read}},
         "7", "3"},
        {"a leg missing from a read of that leg, then from a read of the list, counts whole",
         {List{"5"}, List{.size = "", .source = Source::legRead, .readLeg = "BTCUSDT#0"},
          List{"", Source::read}, List{"5", Source::read}},
         "5", "1"},
        {"a leg a read of it alone missed, then left out of a read that does not speak for it, misses once",
         {List{"5"}, List{.size = "", .source = Source::legRead, .readLeg = "BTCUSDT#0"},
          List{.size = "", .source = Source::read, .aside = "BTCUSDT#0"}, List{"12", Source::read}},
         "7", "3"},
        {"a leg missing from the list after a read of another leg was closed by a push",
         {List{"5"}, List{.size = "", .source = Source::legRead, .readLeg = "ETHUSDT#0"},
          List{"5", Source::read}},
         "5", "1"},
    };
    return all;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

Position btc(const char* size, PositionSide side)
{
    Position p;
    p.symbol = "BTCUSDT";
    p.side = side;
    p.size = Decimal::fromString(size);
    p.markPrice = "100"_d;
    p.entryPrice = "100"_d;
    p.notional = p.size * "100"_d;
    p.leverage = "1"_d;
    return p;
}

class EntryTrackerRules : public ::testing::TestWithParam<Case> {};

TEST_P(EntryTrackerRules, EntryIsWhatTheLegStillHoldsOfIt)
{
    const Case& c = GetParam();
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);
    EntryTracker tracker([&now] { return now; }, EntryTracker::kDefaultWindow, true);
    std::vector<Position> shown;
    for (const Step& step : c.steps) {
        if (const auto* list = std::get_if<List>(&step)) {
            shown.clear();
            if (*list->size) {
                shown.push_back(btc(list->size, list->side));
            }
            std::set<std::string> aside;
            if (*list->aside) {
                aside.insert(list->aside);
            }
            tracker.observe(shown, list->source, list->readLeg, aside);
        } else if (const auto* wait = std::get_if<Wait>(&step)) {
            now += wait->by;
        } else if (const auto* done = std::get_if<CutDone>(&step)) {
            tracker.cutSent("BTCUSDT#0");
            tracker.noteReduction("BTCUSDT", 0, Decimal::fromString(done->qty));
        } else if (std::holds_alternative<CutRefused>(step)) {
            tracker.cutSent("BTCUSDT#0");
            tracker.holdUnjudged("BTCUSDT#0");
        } else {
            tracker.readAnswered(0);
        }
    }
    const auto increases = tracker.increasesAt();
    const auto entry = increases.find("BTCUSDT#0");
    if (!*c.entry) {
        EXPECT_EQ(entry, increases.end());
    } else {
        ASSERT_NE(entry, increases.end());
        EXPECT_EQ(entry->second.qty, Decimal::fromString(c.entry));
    }

    EngineSnapshot snapshot;
    snapshot.limits.maxEntryValue = "400"_d;
    snapshot.positions = shown;
    snapshot.instruments["BTCUSDT"] = Instrument{"BTCUSDT", "1"_d, "1"_d, "0.1"_d};
    snapshot.increases = increases;
    const std::vector<EnforcementAction> actions = LimitEngine("0.005"_d).evaluate(snapshot);
    if (!*c.cut) {
        EXPECT_TRUE(actions.empty());
        return;
    }
    ASSERT_EQ(actions.size(), 1u);
    const auto* cut = std::get_if<ReducePositionAction>(&actions.front());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->qty, Decimal::fromString(c.cut));
}

std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rules, EntryTrackerRules, ::testing::ValuesIn(cases()), caseName);

// After a start, the first read may answer short while the stream has
// already pushed another leg: the list published as that read's answer holds
// the pushed leg only. A leg the next read shows was open before and is only
// recorded; its growth after that counts.
TEST(EntryTrackerFirstRead, ALegTheFirstReadDidNotShowItselfIsOnlyRecorded)
{
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);
    EntryTracker tracker([&now] { return now; }, EntryTracker::kDefaultWindow, true);
    Position eth = btc("3", PositionSide::long_);
    eth.symbol = "ETHUSDT";
    tracker.observe({eth}, Source::read, {}, {"ETHUSDT#0"});
    tracker.observe({eth, btc("5", PositionSide::long_)}, Source::read);
    tracker.observe({eth, btc("12", PositionSide::long_)});

    const auto increases = tracker.increasesAt();
    ASSERT_TRUE(increases.contains("BTCUSDT#0"));
    EXPECT_EQ(increases.at("BTCUSDT#0").qty, "7"_d);
    EXPECT_FALSE(increases.contains("ETHUSDT#0"));
}

// After a restart, a push the client holds back while the first read
// travels makes the read's answer leave that leg to the push: the answer
// says nothing of it. When the push shows it, it was open before, as far as
// anyone knows, and is only recorded; two reads that do speak for it and
// leave it out say it was closed, and it counts whole when it opens.
TEST(EntryTrackerFirstRead, ALegTheFirstReadLeftToNewerWordIsOnlyRecordedWhenItShows)
{
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);
    Position eth = btc("3", PositionSide::long_);
    eth.symbol = "ETHUSDT";
    for (const int closingReads : {0, 1, 2}) {
        SCOPED_TRACE(closingReads);
        EntryTracker tracker([&now] { return now; }, EntryTracker::kDefaultWindow, true);
        tracker.observe({eth}, Source::read, {}, {"BTCUSDT#0"});
        for (int read = 0; read < closingReads; ++read) {
            tracker.observe({eth}, Source::read);
        }
        tracker.observe({eth, btc("5", PositionSide::long_)});
        tracker.observe({eth, btc("12", PositionSide::long_)});

        const auto increases = tracker.increasesAt();
        ASSERT_TRUE(increases.contains("BTCUSDT#0"));
        EXPECT_EQ(increases.at("BTCUSDT#0").qty, closingReads == 2 ? "12"_d : "7"_d);
    }
}

// The trader's fill and unwind (leg 5, buy 15, sell 10 within the quiet
// period) is cut by what the entry still holds, 5 BTC, down to the 5 held
// before it plus the 4 the limit allows, and the journal says so.
TEST(EntryTrackerAndEngine, PartialCloseIsCutOnlyByTheEntrysRealExcess)
{
    Timestamp now = fromEpochMicros(1'700'000'000'000'000);
    EntryTracker tracker([&now] { return now; }, EntryTracker::kDefaultWindow, true);
    tracker.observe({btc("5", PositionSide::long_)});
    tracker.observe({btc("20", PositionSide::long_)});
    now += 100ms;
    tracker.observe({btc("10", PositionSide::long_)});

    EngineSnapshot snapshot;
    snapshot.limits.maxEntryValue = "400"_d;
    snapshot.positions = {btc("10", PositionSide::long_)};
    snapshot.instruments["BTCUSDT"] = Instrument{"BTCUSDT", "1"_d, "1"_d, "0.1"_d};
    snapshot.increases = tracker.increasesAt();
    const std::vector<EnforcementAction> actions = LimitEngine("0.005"_d).evaluate(snapshot);
    ASSERT_EQ(actions.size(), 1u);
    const auto& cut = std::get<ReducePositionAction>(actions.front());
    EXPECT_EQ(cut.qty, "1"_d);
    EXPECT_EQ(cut.message, "Вход по BTCUSDT 500.00 $ больше лимита входа 400.00 $ — рыночный ордер "
                           "перехватить не успели, сокращаю на 100.00 $ (1 BTC)");
}

} // namespace rules

} // namespace
} // namespace stelmar
