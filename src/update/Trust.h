// What a run trusts of the server, checked in the order that keeps each step safe: the chain of
// roots from the one built in, the timestamp under the newest root's timestamp keys, then the
// release the timestamp names under its release keys. The game folder keeps what it has verified
// in ".launcher/" as soon as each document verifies, not once the run succeeds, so that a run cut
// short cannot be followed by an older release:
//   .launcher/root/N.txt     every root after the built-in one, as verified
//   .launcher/root/verified  "N<TAB>SHA256" of each kept root once verified, so that a start
//                            reads a kept root again without checking its signatures again (the
//                            file is as trusted as the folder's floors and the launcher beside them)
//   .launcher/timestamp      the highest timestamp version seen
//   .launcher/release        the highest release number accepted
//   .launcher/release.txt    the last release document verified, so an unchanged release is not
//                            fetched again
// The floors only rise, with the documents and with the floors a root names; only a root followed
// for the first time can set one lower, by a reset line (see Root.h). Neither the timestamp nor the
// release may last longer than the root lets them, measured on the launcher's clock.
// A folder that holds floors or kept roots never takes an unsigned server.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/Utf.h"
#include "update/Release.h"
#include "update/Root.h"

namespace launcher {

// The release the run may use, or nothing when the build trusts no root, or when
// `allowUnsigned`, the server publishes no timestamp and no "/content/release.txt" (one that is
// there is still checked under the release keys), and the folder has never held a signed release.
// Throws HttpError (server unreachable, or no game at all at this address) or std::runtime_error
// with a text for the player.
std::optional<Release> ReadRelease(WideView base, bool allowUnsigned);

// The newest root the game folder has verified, starting from the built-in one; null for a build
// that trusts none.
std::optional<Root> TrustedRoot();

// The floors: the highest release number and timestamp version this game folder has accepted, 0
// when none. Keeping a lower number than the one kept changes nothing.
int64_t HighestAcceptedRelease();
void KeepAcceptedRelease(int64_t number);
int64_t HighestSeenTimestamp();

// Seconds added to the system clock wherever trust reads it (expiries); tests move the clock with
// it, nothing else sets it.
extern std::atomic<int64_t> TrustClockShift;

// True when the release document the folder kept from its last verified release is `listed`.
bool IsKeptRelease(const ListedFile& listed);

}  // namespace launcher
