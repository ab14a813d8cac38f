#pragma once
// The platform label under which the update server publishes our packages. It is a label in the
// server's documents, not a statement about the machine we run on, so it stays the same on every
// system and both the launcher and the updater match release entries against this one constant.

namespace platform {

inline constexpr const char* kReleasePlatform = "windows-x64";

} // namespace platform
