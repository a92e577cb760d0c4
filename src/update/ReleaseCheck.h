// Whether the server has published a release other than the one this game folder installed, as
// a launcher left open asks when PLAY is pressed and from time to time: one small request, for
// the timestamp, read under the newest root the folder has verified. It only decides whether an
// update runs first; the update run itself checks everything as always.
#pragma once

#include <atomic>

#include "platform/Utf.h"

namespace launcher {

enum class ReleaseNews {
    Same,     // the timestamp names the release document the folder keeps
    New,      // it names another one, or it does not verify under the kept root (the root may
              // have moved on): the update run, which follows the roots, decides
    Unsigned, // the build trusts no root: nothing tells a release in one request
};

// Throws HttpError (the server does not answer, or publishes no timestamp), Cancelled once
// `stop` rises, or std::runtime_error with a text for the player when the timestamp verifies but
// is older than one this folder has seen or has expired.
ReleaseNews CheckForNewRelease(WideView base, const std::atomic<bool>* stop = nullptr);

}  // namespace launcher
