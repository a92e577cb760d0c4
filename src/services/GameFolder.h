// The launcher's own folder, which is also the install folder: every file the launcher touches is
// found from it. Set once at start-up, before any task starts.
#pragma once

#include "platform/Files.h"

namespace launcher {

extern Path GameFolder;

}  // namespace launcher
