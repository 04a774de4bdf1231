#pragma once

namespace stelmar {

// The application's identifier in reverse-domain form. It names the per-user
// application-support folder, the login item's label and property list, and
// the host program's bundle; every one of them must use this constant.
inline constexpr char kAppIdentifier[] = "com.stelmar.app";

// The application's display name.
inline constexpr char kAppName[] = "Stelmar";

} // namespace stelmar
