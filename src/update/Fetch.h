// Fetching one file: stream it into "<target>.part" while hashing, and move it over the target
// only when its digest is the index's, so a game file is always old or complete and verified.
#pragma once

#include "platform/Files.h"
#include "platform/Utf.h"
#include "update/Index.h"

namespace launcher {

// One attempt from one base. Throws std::runtime_error "cannot write ", "checksum " or
// "cannot replace " + the entry's path, HttpError or Cancelled; on any failure the ".part" file
// is deleted and its bytes are taken back out of ProgressDoneBytes.
void Fetch(const Entry& entry, WideView base);

// Moves the verified temporary file over the target. A target that refuses (in use, protected)
// is first set aside as "<target>.old", or "<target>.<ticks>.old" when that name is taken.
bool MoveIntoPlace(const Path& temporary, const Path& target);

}  // namespace launcher
