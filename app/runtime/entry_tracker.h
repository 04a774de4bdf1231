#pragma once

#include "domain/models/decimal.h"
#include "domain/models/leg_increase.h"
#include "domain/models/position.h"
#include "domain/models/time_point.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace stelmar {

// Watches the successive position lists of one account and records, per
// position leg, how much the leg has grown within a short entry window.
// Entries that never showed up as open orders (market orders fill at once)
// are caught this way. One tracker per account runtime; no input or output.
//
// The rules, in the order the code applies them:
//  1. The first list only records the legs already open; after it, a leg
//     that appears, or a one-way leg that flips side, is new: its whole
//     size is growth. A first list with no leg may have been a short
//     answer: until a later read shows a leg, or two reads in a row show
//     none, the legs that show up are only recorded. So is a leg a first
//     read left out without speaking for it (newer word it did not hold),
//     until two reads that speak for it leave it out.
//  2. Growth within 3 s of a window's opening joins that window; later
//     growth opens a new one. Growth no evaluation has judged yet, growth
//     whose cut did not happen and growth seen since a cut that is held
//     back or still on its way stay live past their window, each window
//     judged in turn.
//  3. A window's growth is what the leg still holds of it: never more than
//     the leg's size now less its size when the window opened (never below
//     0). The trader's own decrease leaves less to cut; our own cuts of
//     other windows do not count as a decrease of this one.
//  4. A confirmed cut takes its quantity off the window it was worked out
//     for, and what it took beyond that off the later windows.
//  5. A leg absent from a list we read, with no pushed change that closed
//     it, keeps its state until the next list; growth counts from its last
//     size when it shows again. A leg closed by a push, or absent from two
//     reads in a row, is forgotten: it counts whole when it opens again.
//  6. A list published after a read of one leg tells of that leg alone:
//     its absence is that of a read (rule 5); every other leg absent from
//     it stands as for a push.
class EntryTracker {
public:
    static constexpr Duration kDefaultWindow = std::chrono::seconds(3);

    // Where a complete position list came from. A leg absent from a `push`
    // (the client's list after merging pushed rows) was closed by a pushed
    // row. A leg absent from a `read` may be a short answer of the exchange.
    // `duringRead`: published while our read was under way, so either the
    // read's own answer or a push; the read's answer is the last published
    // before `readAnswered`, so a later list tells that it was a push.
    // `legRead`: the pushed list with one leg as a read of that leg alone
    // answered it (see `observe`).
    enum class ListSource { push, read, duringRead, legRead };

    // With `holdUntilEvaluated`, growth stays live past its window until an
    // evaluation has seen it (see `evaluated`).
    explicit EntryTracker(Clock clock = systemClock(), Duration window = kDefaultWindow,
                          bool holdUntilEvaluated = false);

    // Takes the account's complete current position list, as pushed.
    void observe(const std::vector<Position>& positions);
    // `readLeg`: with `legRead`, the key (legKey) of the leg that was read.
    // `readAside`: with `read`, legs the read's answer does not speak for
    // (the client kept newer word of them): they stand as pushed.
    void observe(const std::vector<Position>& positions, ListSource source,
                 const std::string& readLeg = {}, const std::set<std::string>& readAside = {});
    // The live leg increases at the current time, keyed by legKey.
    std::map<std::string, LegIncrease> increasesAt() const;
    // Subtracts a confirmed reduction from the leg's growth. The reduction
    // of a cut sent before the leg flipped side, or closed and opened
    // again, is of the old leg: a reduce-only cut never takes from a leg
    // opened after it, so it is ignored.
    //
    // With `windowExcess`, the part of the live growth the cut was worked
    // out against that lay above the entry limit: what the cut took beyond
    // it (a position cut larger than the entry's excess) made room for the
    // leg's later windows too, oldest first, and is not cut from them again.
    void noteReduction(const std::string& symbol, std::int64_t positionIdx, const Decimal& qty,
                       const std::optional<Decimal>& windowExcess = std::nullopt);
    // The leg's growth could not be judged (its symbol's trading rules were
    // missing, or its cut did not happen; a cut that did not happen gives
    // back the growth it was sent for): it stays live past its window
    // until `judged` is called for the leg or the growth is reduced away.
    // Growth after the held window has run out is not added to it: it opens
    // windows of its own, which come up in turn once the held one is done.
    void holdUnjudged(const std::string& key);
    // As `holdUnjudged`, for a cut whose outcome is not known yet (no answer
    // came): the exchange may still carry it out or have done so, so what
    // the window loses to decreases until its outcome is known may be that
    // cut, and is not taken off again when the cut is confirmed.
    void holdUnsettled(const std::string& key);
    // An evaluation with the symbol's rules has seen `judgedQty` of the leg's
    // growth: its window runs out as usual again. Growth that came on top of
    // a held window since then starts a window of its own. True when a later
    // window has come up that no evaluation has judged yet.
    bool judged(const std::string& key, const Decimal& judgedQty);
    // A cut of the leg is being sent: the growth so far has been judged by
    // it, whatever its outcome. Only growth observed from now on can be held
    // by `holdUnjudgedSinceCut`.
    // `again`: the open cut goes again under its own link id; decreases
    // seen since its first copy left may still be that cut.
    void cutSent(const std::string& key, bool again = false);
    // A cut of the leg left before this tracker saw the leg (an earlier run
    // of the program sent it): its outcome is of growth before the first
    // list, and takes nothing from the windows opened since.
    void cutLeftBefore(const std::string& key);
    // The leg's cut was held back (its last cut still cooling down): the
    // growth observed since that cut was sent stays live past its window, as a window
    // of its own once the current one runs out, until `judged` is called for
    // the leg or the growth is reduced away. What the last cut already
    // judged runs out as usual.
    void holdUnjudgedSinceCut(const std::string& key);
    // The leg's cut is on its way, and the leg is cut again only once that
    // cut is settled: the growth observed since it left stays live past its
    // window until `judged` is called for the leg or the growth is reduced
    // away. What the cut was sent for waits for its outcome.
    void holdSinceCutInFlight(const std::string& key);
    // A cut of the leg was carried out while the tracker still held the
    // size it was worked out from; `token` orders it with reads (see
    // `readAnswered`). Until a list shows it, growth made meanwhile is
    // counted short by the cut: a list that shows the leg larger may or may
    // not hold the cut already (a push can be older than the cut's answer).
    void cutDone(const std::string& key, const Position& before, const Decimal& qty, std::uint64_t token);
    // A read asked after every cut of a token below `askedAfter` was answered
    // has been observed: it shows those cuts. What a cut took that no list
    // showed as a decrease of the leg since was growth hidden by the cut,
    // and counts as growth now. Legs left out of a list published during
    // the read count one read missed.
    void readAnswered(std::uint64_t askedAfter);
    // Forgets every leg; the next list is only recorded again.
    void reset();
    // Forgets every leg but `keep`, whose growth and cuts stay as they are
    // (a restart that keeps what their cuts still owe); the next list
    // records the others again.
    void resetExcept(const std::set<std::string>& keep);

    // When growth is held until evaluated: take `mark` when an evaluation
    // reads the increases and hand it to `evaluated` once that evaluation
    // has judged them. Growth observed after the mark stays live, and later
    // growth adds to its window, until the next evaluation has seen it.
    std::uint64_t mark() const { return observations_; }
    void evaluated(std::uint64_t mark);

    Duration window() const { return window_; }
    bool primed() const { return primed_; }

private:
    struct LegState {
        Decimal lastSize;
        Decimal lastPrice;
        Decimal qty;  // growth in the current window
        std::optional<Timestamp> since;  // start of the current window
        PositionSide side = PositionSide::long_;
        // The leg's size before the current window's growth, less our own
        // cuts since that took nothing from this window (rule 3).
        Decimal base;
        // Absent from the latest list: `unsure` from one published during a
        // read, `missedReads` reads in a row (rule 5).
        bool absent = false;
        bool unsure = false;
        bool closed = false;  // closed by a push: forgotten
        int missedReads = 0;
        std::uint64_t missCountedAt = 0;
        bool held = false;  // growth not judged yet; the window does not run out
        std::uint64_t window = 0;  // serial of the current window
        // Growth of the current window observed after the leg's last cut.
        Decimal fresh;
        Decimal freshBase;
        std::optional<Timestamp> freshSince;
        bool freshHeld = false;  // `fresh` outlives the window
        std::uint64_t grownAt = 0;  // the observation that last added growth
        // Growth observed after the held window ran out, one window each,
        // oldest first: each is judged, and cut by its own excess, in turn.
        struct Window {
            Timestamp since;
            Decimal qty;
            std::uint64_t serial = 0;
            Decimal base;
        };
        std::vector<Window> later;
        // A cut has been sent since the leg took this side; `cutOfOldSide`:
        // the last cut sent was of a side the leg has since left, so its
        // reduction took nothing from this side's growth.
        bool cutSentOnSide = false;
        bool cutOfOldSide = false;
        // A cut has been sent and its outcome is not known yet: a list may
        // already show it, and what the window lost to decreases meanwhile
        // may be that cut, not to be taken off twice.
        bool cutInFlight = false;
        Decimal settledInFlight;
        // The leg's last cut (not a copy of it) was sent while growth was
        // live: its outcome may give that growth back. A cut sent once the
        // growth had run out (a position cut) was for none.
        bool cutForGrowth = false;
        // The last window opened when the leg's last cut was sent: windows
        // opened after it hold growth that cut was not worked out for.
        std::optional<std::uint64_t> cutUpTo;
        // The live growth when the leg's last cut was sent, until its
        // outcome is known: a cut that did not happen gives it back, also
        // when growth observed meanwhile has opened a window in its place.
        struct Flight {
            Timestamp since;
            Decimal qty;
            std::uint64_t window = 0;
            Decimal base;
        };
        std::optional<Flight> flight;
        // A carried-out cut no read has shown yet, and the decreases of the
        // leg observed since it was carried out.
        struct UnshownCut {
            Decimal qty;
            std::uint64_t token = 0;
            Decimal decreases;
            // Windows opened after the cut, while lists still showed the leg
            // without it, opened at a size the cut has taken down since.
            std::uint64_t windowsBefore = 0;
        };
        std::optional<UnshownCut> unshownCut;
    };

    // Rule 3: growth of `qty` over a window that opened at size `base` is no
    // more than the leg holds of it now.
    static Decimal held(const LegState& state, const Decimal& qty, const Decimal& base);
    // Our own cut of `qty` took `taken` from a window: the rest of it is no
    // decrease of that window's leg.
    static void shiftBase(Decimal& base, const Decimal& qty, const Decimal& taken);
    // What our cut took that the lists had not shown yet comes off the
    // bases of the windows opened since: it is no decrease of the trader's.
    static void cutShown(LegState& state, const Decimal& qty);
    // Forgets the legs `gone` names, noting those a cut was sent on.
    void forgetMissing(bool (*gone)(const LegState&));
    // A read's answer is the last list observed: unless it holds no leg
    // either, the first list was no short answer (rule 1).
    void readShown();

    // Whether the current window still counts at `now`.
    bool windowOpen(const LegState& state, Timestamp now) const;

    // The growth live at `now`: the window, or the held growth since the
    // last cut once the window has run out.
    std::optional<std::pair<Decimal, Timestamp>> live(const LegState& state, Timestamp now) const;

    // Rule 3 when the leg grows again: what the trader took back of earlier
    // growth is gone, and new growth cannot bring it back.
    static void settleDecreases(LegState& state, const Decimal& size);
    // A held window the trader has taken back whole holds nothing left to
    // judge: it is done, and the window behind it comes up.
    void releaseSpent(LegState& state, Timestamp now) const;
    void add(LegState& state, const Decimal& growth, Timestamp now);
    void addLater(LegState& state, const Decimal& growth, Timestamp now);
    // Makes the oldest later window the current one; false when there is none.
    bool promote(LegState& state, Timestamp now) const;
    LegState* find(const std::string& key);
    void rebuildIndex();

    Clock clock_;
    Duration window_;
    // Leg states in insertion order, with an index by key.
    std::vector<std::pair<std::string, LegState>> legs_;
    std::unordered_map<std::string, std::size_t> index_;
    bool primed_ = false;
    bool holdUntilEvaluated_ = false;
    // Observations so far, and the last one an evaluation has judged.
    std::uint64_t observations_ = 0;
    std::uint64_t evaluated_ = 0;
    // Windows opened so far, of every leg: each window's serial.
    std::uint64_t windowsOpened_ = 0;
    // A list published during a read left legs absent: unless the read's
    // answer is what it was, it was a push that closed them.
    bool unsureAbsences_ = false;
    // The first list held no leg: it may have been a short answer.
    bool shortFirstList_ = false;
    // Reads in a row that held no leg while the first list may have been
    // short, and the observation of the last one counted.
    int emptyReads_ = 0;
    std::uint64_t emptyReadAt_ = 0;
    bool lastListEmpty_ = false;
    // Legs the first read left out without speaking for them (see
    // `observe`), and the reads that spoke for each since and left it out.
    std::map<std::string, int> unspokenAtFirst_;
    // Legs an earlier run's cut left before this tracker saw them.
    std::set<std::string> cutLeftBefore_;
    // Legs forgotten after a cut was sent on them: when one opens again, the
    // outcome of that cut is of the closed leg (see `cutOfOldSide`).
    std::set<std::string> cutOfClosedLeg_;
    std::uint64_t primedAt_ = 0;
};

} // namespace stelmar
