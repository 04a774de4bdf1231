#pragma once

#include "domain/models/decimal.h"
#include "domain/models/position.h"
#include "domain/models/time_point.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace stelmar {

// What an account knows of the last cut of one position leg, from the
// moment its request leaves until the exchange's word on it is in and the
// lists show it. The rules of what the runtime may do with the leg while a
// cut is open live here:
//
// - One link id per leg until its cut is settled. While the outcome is open
//   (in flight, or unknown because no answer came), a new cut of the leg
//   goes out under the same link id, whatever its quantity: the exchange
//   carries out at most one of them. Only a settled cut lets a new link id
//   go out.
// - An unknown cut is settled by the exchange: by the order under its link
//   id (executed, ended without executing, or absent once no copy of the
//   request can still arrive). A list asked for after it left that shows
//   the leg smaller by at least its quantity takes its growth off, but the
//   decrease may be the trader's: the link id stays the leg's until the
//   order tells. A leg that merely changed settles nothing; the growth the
//   cut was for stays held.
// - A cut settled as done is not followed by another until a list asked for
//   after it shows the leg anew, and not before its cooldown has passed.
// - A failed cut gives its growth back: it is cut again, under a new link
//   id, once its cooldown has passed.
struct LegCut {
    enum class Outcome {
        inFlight,  // the request is under way
        done,      // the exchange carried it out
        failed,    // the exchange did not, and no copy can still arrive
        unknown,   // no answer: the order under its link id will tell
    };

    // What a new cut of the leg may do now.
    enum class Step {
        sendNew,      // a new cut under a new link id
        sendAgain,    // the cut again under this record's link id
        hold,         // nothing now; again at `retryAt` when set
        waitForList,  // nothing until a list shows the leg after the cut
    };
    struct Permit {
        Step step = Step::sendNew;
        std::optional<Timestamp> retryAt;
    };

    std::string symbol;
    std::int64_t positionIdx = 0;
    std::string side;
    // The engine's explanation of the cut, repeated when its outcome is
    // settled later, so the journal says what became of that same cut.
    std::string message;
    std::string linkId;
    Decimal qty;
    // The leg as the runtime's list showed it when the cut's latest copy
    // left, and when its first did. A copy that goes again under the link
    // id is told of by the leg's decrease from where it left; an order
    // looked up may be any copy's, so only the first tells where it began.
    std::optional<Position> before;
    std::optional<Position> firstBefore;
    // Drawn from the runtime's stamps when the cut's request left: only
    // lists asked for after it tell anything of the cut.
    std::uint64_t leftAt = 0;
    // Drawn when it was settled as done: lists asked for after it show it.
    std::uint64_t doneAt = 0;
    // When the latest request left, and when no new cut of the leg may go.
    Timestamp sentAt{};
    Timestamp coolsUntil{};
    // Until when a copy of the request may still reach the exchange; none
    // when the client could not tell.
    std::optional<Timestamp> lastCopyBy;
    Outcome outcome = Outcome::inFlight;
    // The journal holds this cut as unknown: its settlement is journalled too.
    bool journalledUnknown = false;
    // Done, and a list asked for after it shows the leg anew.
    bool shown = false;
    // A look-up of its order is under way.
    bool lookingUp = false;
    // Unknown, and a list showed the leg smaller by the cut: its growth is
    // off, but its link id stays the leg's until its order tells.
    bool madeByList = false;

    std::string key() const;
    bool settled() const { return outcome == Outcome::done || outcome == Outcome::failed; }
    bool open() const { return outcome == Outcome::inFlight || outcome == Outcome::unknown; }

    // What a new cut of the leg may do at `now`, `list` being the leg's
    // account as the runtime holds it. A done cut whose leg the list still
    // shows as before waits for the next list after its cooldown rather
    // than a timer: the exchange's lists show the cut first.
    Permit permit(Timestamp now, const std::vector<Position>& list) const;
    // No copy of the request can reach the exchange any more.
    bool noCopyCanArrive(Timestamp now) const { return lastCopyBy && now > *lastCopyBy; }
    // An unknown cut, and a list asked for after it left (`origin` drawn
    // after `leftAt`) shows the leg smaller than before by at least the cut.
    // A list without the leg tells nothing: it may be a short answer.
    bool madeBy(const std::vector<Position>& list, std::uint64_t origin) const;
    // A done cut, and a list asked for after it was settled shows it: a
    // read of ours (whatever it shows, it is the exchange's word after the
    // cut), or a published list that shows the leg otherwise than before
    // (the client may publish its old list again).
    bool shownBy(const std::vector<Position>& list, std::uint64_t origin, bool read) const;
    // Nothing is owed any more: settled, shown when done, cooled down.
    bool spent(Timestamp now) const;
};

} // namespace stelmar
