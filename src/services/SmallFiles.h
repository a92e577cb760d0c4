// Reading and safely replacing the launcher's small text files.
#pragma once

#include <cstdint>
#include <functional>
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

// Reads 64 KiB pieces until at least `limit` bytes are gathered or the file ends; the result may
// exceed the limit by less than one piece. Empty when the file cannot be opened.
std::string ReadFileUpTo(const Path& path, uint64_t limit);

}  // namespace launcher
