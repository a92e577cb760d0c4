// What a run trusts of the server, checked in the order that keeps each step safe: the chain of
// roots from the one built in, the timestamp under the newest root's timestamp keys, then the
// release the timestamp names under its release keys. The game folder keeps what it has verified
// in ".launcher/" as soon as each document verifies, not once the run succeeds, so that a run cut
// short cannot be followed by an older release:
//   .launcher/root/N.txt     every root after the built-in one, as verified
//   .launcher/timestamp      the highest timestamp version seen
//   .launcher/release        the highest release number accepted
//   .launcher/release.txt    the last release document verified, so an unchanged release is not
//                            fetched again
// A root that drops a key of the release or timestamp role resets that role's floor: a stolen key
// may have signed a number no genuine document reaches.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/Utf.h"
#include "update/Release.h"
#include "update/Root.h"

namespace launcher {

// The release the run may use, or nothing when the build trusts no root, or when
// `allowUnsigned` and the server publishes no timestamp (then a "/content/release.txt" that is
// there is still checked under the release keys). Throws HttpError (server unreachable, or no game
// at all at this address) or std::runtime_error with a text for the player.
std::optional<Release> ReadRelease(WideView base, bool allowUnsigned);

// The newest root the game folder has verified, starting from the built-in one; null for a build
// that trusts none.
std::optional<Root> TrustedRoot();

// The floors: the highest release number and timestamp version this game folder has accepted, 0
// when none. Keeping a lower number than the one kept changes nothing.
int64_t HighestAcceptedRelease();
void KeepAcceptedRelease(int64_t number);
int64_t HighestSeenTimestamp();

// True when the release document the folder kept from its last verified release is `listed`.
bool IsKeptRelease(const ListedFile& listed);

}  // namespace launcher
