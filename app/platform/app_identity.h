#pragma once

#include "bundle_info.h"

namespace stelmar {

// The application's identifier in reverse-domain form. It names the per-user
// application-support folder, the login item's label and property list, and
// the host program's bundle; every one of them must use this constant. Its
// value is set once, in the build (bundle_info.h).
inline constexpr const auto& kAppIdentifier = bundle_info::kAppIdentifier;

// The application's display name.
inline constexpr const auto& kAppName = bundle_info::kAppName;

} // namespace stelmar
