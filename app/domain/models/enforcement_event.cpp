/*
 * Maps each enforcement kind to its journal name and back through one shared table, so both
 * directions agree.
 */
#include "domain/models/enforcement_event.h"

#include <array>
#include <utility>

namespace stelmar {
namespace {

// A kind missing from this table would print as "error" and its name would never be read back.
constexpr std::array<std::pair<EnforcementKind, const char*>, 7> kKindNames{{
    {EnforcementKind::positionReduced, "positionReduced"},
    {EnforcementKind::orderShrunk, "orderShrunk"},
    {EnforcementKind::orderCancelled, "orderCancelled"},
    {EnforcementKind::limitHitNoAction, "limitHitNoAction"},
    {EnforcementKind::outcomeUnknown, "outcomeUnknown"},
    {EnforcementKind::entryFilledFirst, "entryFilledFirst"},
    {EnforcementKind::error, "error"},
}};

} // namespace

const char* toString(EnforcementKind kind)
{
    for (const auto& [k, name] : kKindNames) {
        if (k == kind) {
            return name;
        }
    }
    // Reached only for a value outside the table, such as a cast integer; it reuses the error
    // kind's name.
    return "error";
}

std::optional<EnforcementKind> enforcementKindFromName(std::string_view name)
{
    for (const auto& [k, name2] : kKindNames) {
        if (name == name2) {
            return k;
        }
    }
    return std::nullopt;
}

} // namespace stelmar
