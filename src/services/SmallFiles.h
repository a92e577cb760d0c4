// Reading and safely replacing the launcher's small text files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher {

// Writes the bytes to `path` + ".tmp" and moves that over `path`, creating missing folders first.
// A reader sees the old or the new file, never a part. False on any failure.
bool WriteFileAtomic(const Path& path, std::string_view bytes);

// The same for a file of the game folder's own state: `relative` is resolved beneath `root`, so
// that no link in the folder can lead the write out of it.
bool WriteFileAtomicBeneath(const Path& root, const Path& relative, std::string_view bytes);

// The file's lines split at LF, one trailing CR removed from each, a leading byte order mark
// removed; empty when the file cannot be opened.
std::vector<std::string> ReadLines(const Path& path);
// The same lines, each given as a view into the file's text, which is read once.
void ForEachLineOf(const Path& path, const std::function<void(std::string_view line)>& line);
// The same lines of a text.
void ForEachLineIn(std::string_view text, const std::function<void(std::string_view line)>& line);

// A file of the game folder's own state, read as any file there is: `relative` is resolved beneath
// `root` without following a link, and only a regular file is read, never waiting on a FIFO.
// Nothing when it is missing, anything else, or longer than `limit`, the most its format allows.
std::optional<std::string> ReadStateFile(const Path& root, const Path& relative, uint64_t limit);

// Reads 64 KiB pieces until at least `limit` bytes are gathered or the file ends; the result may
// exceed the limit by less than one piece. Empty when the file cannot be opened.
std::string ReadFileUpTo(const Path& path, uint64_t limit);

}  // namespace launcher
