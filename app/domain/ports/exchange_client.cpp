/*
 * Gives the lowercase text name of each connection state and each action outcome.
 */
#include "domain/ports/exchange_client.h"

namespace stelmar {

const char* toString(ConnectionState state)
{
    switch (state) {
    case ConnectionState::disconnected:
        return "disconnected";
    case ConnectionState::connecting:
        return "connecting";
    case ConnectionState::connected:
        return "connected";
    case ConnectionState::error:
        break;
    }
    // Reached for `error` and for any value outside the enum, so every input gets a name.
    return "error";
}

const char* toString(ActionOutcome outcome)
{
    switch (outcome) {
    case ActionOutcome::done:
        return "done";
    case ActionOutcome::failed:
        return "failed";
    case ActionOutcome::unknown:
        break;
    }
    // A value outside the enum also lands here and reads as "unknown".
    return "unknown";
}

} // namespace stelmar
