/*
 * Gives the symbol and message that every enforcement action kind carries, reading them by
 * reference from whichever alternative the variant holds.
 */
#include "domain/models/enforcement_action.h"

namespace stelmar {

const std::string& symbolOf(const EnforcementAction& action)
{
    return std::visit([](const auto& a) -> const std::string& { return a.symbol; }, action);
}

const std::string& messageOf(const EnforcementAction& action)
{
    return std::visit([](const auto& a) -> const std::string& { return a.message; }, action);
}

} // namespace stelmar
