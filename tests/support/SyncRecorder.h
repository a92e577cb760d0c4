// Sees what the program flushes to the disk: while a SyncRecorder lives, every fsync of the process
// is noted with the path of the file or folder it flushed.
#pragma once

#include <vector>

#include "platform/Files.h"

namespace launcher::test {

class SyncRecorder {
public:
    SyncRecorder();
    ~SyncRecorder();
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    // What was flushed since the recorder started, in order.
    std::vector<Path> Flushed() const;
};

}  // namespace launcher::test
