// Fetching one file: stream it into "<target>.part" while hashing, and move it over the target
// only when its digest is the index's, so a game file is always old or complete and verified.
#pragma once

#include <string>

#include "platform/Beneath.h"
#include "platform/Files.h"
#include "platform/Utf.h"
#include "services/Errors.h"
#include "update/Attempts.h"
#include "update/Index.h"

namespace launcher {

// A ".part" of at least this many bytes is kept when an attempt fails or is stopped, with what
// the next attempt needs to ask for the rest; a smaller one is fetched again whole.
inline constexpr int64_t ResumeThreshold = 1048576;

// A file of at most this many bytes is gathered in memory and written once it all arrived.
inline constexpr int64_t GatheredFileLimit = 262144;

// One attempt from one source: by chunks when the running update can patch the file
// (update/Delta.h), else as follows. The bytes go to "<target>.part", beside which a kept part has its
// note "<target>.part.tmp": the digest it is for, the source and that source's ETag and
// Last-Modified. A kept part for the same digest is hashed first and the rest asked for with
// Range (and If-Range, from the same source); a 206 is appended, a 200 starts over, and so does a
// refused range (416, or a part that starts elsewhere), once the part is deleted. Throws
// CannotWrite, ChecksumMismatch or CannotReplace, or a ShownError for a link that leads out of
// the game folder; HttpError (among them "too large: " + the request's path, for an answer longer
// than the entry's size) or Cancelled. On a failure the part is kept when it is large enough and
// not known to be wrong, else deleted; either way its bytes are taken back out of
// Progress.doneBytes.
void Fetch(const Entry& entry, const TransferAttempt& attempt);

// The failures of placing a downloaded file, in both languages, naming the entry's path and,
// where the system says, why it could not be written.
ShownError CannotWrite(const std::string& path, FileFault fault = FileFault::Other);
ShownError ChecksumMismatch(const std::string& path);
ShownError CannotReplace(const std::string& path);

// The folder that holds the entry's file, opened beneath the game folder with the folders that
// are missing made. Throws std::runtime_error naming the path when a link leads out of the game
// folder, else "cannot write " + path.
BeneathFolder OpenFolderOf(const Entry& entry);

// The entry's file name inside the folder OpenFolderOf gives.
std::string FileNameOf(const Entry& entry);

// Moves the verified temporary file over the target, both in `folder`. A target that refuses (in
// use, protected) is first set aside as "<target>.old", or "<target>.<ticks>.old" when that name
// is taken.
bool MoveIntoPlace(BeneathFolder& folder, const std::string& temporary, const std::string& target);

}  // namespace launcher
