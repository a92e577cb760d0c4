// The names a published tree gives its objects: "/content/objects/ab/<digest>" is also the file
// its indexes list under that digest ("/content/Data/big.pak"), the pack its pack list names, the
// document its release lists, or the release document its timestamp names. The dev server bends
// and counts a request for an object under those names too, so a fault set on a file's name holds
// however a launcher asks for it. An object keeps every name the tree has given it.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"

namespace launcher::dev {

class ObjectNames {
public:
    explicit ObjectNames(Path root) : root_(std::move(root)) {}

    // The names of the object at `path`; none when it is not an object the tree names.
    std::vector<std::string> NamesOf(std::string_view path);
    // The objects the tree names `name`.
    std::vector<std::string> ObjectsNamed(std::string_view name);

private:
    // Reads the tree's documents again when one of them changed. Called with lock_ held.
    void Refresh();

    Path root_;
    std::mutex lock_;
    std::string stamp_;  // the documents' sizes and change times when last read
    std::multimap<std::string, std::string, std::less<>> names_;    // object -> name
    std::multimap<std::string, std::string, std::less<>> objects_;  // name -> object
};

}  // namespace launcher::dev
