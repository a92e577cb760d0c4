// A fresh folder under the system's temporary folder, removed with everything in it at the end.
#pragma once

#include <string>
#include <string_view>

#include "platform/Files.h"

namespace launcher::test {

class TempFolder {
public:
    TempFolder();
    // One under `parent` instead, another file system for instance.
    explicit TempFolder(const Path& parent);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const Path& path() const { return path_; }
    Path operator/(std::string_view name) const { return path_ / name; }

private:
    Path path_;
};

// Writes a file with the given bytes, creating its folders.
void WriteFile(const Path& path, std::string_view bytes);
// The whole file; empty when it cannot be read.
std::string ReadFile(const Path& path);

}  // namespace launcher::test
