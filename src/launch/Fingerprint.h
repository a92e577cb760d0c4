// The two identities sent with a game start: the build hash, a fingerprint of the game client's
// program and libraries as they lie in the game folder, and the device id, a pseudonym of the
// computer.
#pragma once

#include <string>
#include <string_view>

namespace launcher {

// Put in front of the machine identifier before hashing. Every build that must give the same
// device ids uses the same text.
inline constexpr std::string_view DevicePrefix = "ZeVelorDevId:";

// SHA-256 (lower-case hex) of the sorted lines "name<TAB>sha256<LF>" of "main.exe" and every
// "*.dll" lying directly in GameFolder as regular files, names lowered. A file that cannot be read
// contributes an empty digest. A folder that cannot be opened counts as empty; an error while
// listing it part-way throws std::filesystem::filesystem_error.
std::string ComputeBuildHash();

// SHA-256 (lower-case hex) of DevicePrefix and the machine identifier exactly as stored.
std::string DeviceIdOf(std::string_view machineIdentifier);

// The device id of this computer; empty when it has no readable machine identifier. Never throws.
std::string ComputeDeviceId();

}  // namespace launcher
